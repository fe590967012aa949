/*
 * The fixture of NIRUShare's Wine tests: one machine in this process on a
 * free loopback port, the watch on its imports, and the checks every test
 * ends with: no host violation, no thread terminated, every thread ended,
 * every socket closed exactly once, Winsock started as often as cleaned up.
 */
#ifndef TESTS_WIN_SHARE_TEST_BASE_H
#define TESTS_WIN_SHARE_TEST_BASE_H

#include <gtest/gtest.h>

#include "tests/win/share_fixture.h"

class ShareTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(share_peer() != NULL) << "the Python peer is not running";
        port = share_free_port();
        ASSERT_NE(0, port);
    }

    /* Loads a machine with these keys beside the server's port on
     * 127.0.0.1, watches it, and unless told otherwise sends CALL_STARTUP
     * and waits until the server listens. */
    void start(const char *name, SettingsKeys keys, bool startup = true)
    {
        keys.push_back({"SERVERPORT", std::to_string(port)});
        keys.push_back({"SERVERADDRESS", "127.0.0.1"});
        ASSERT_TRUE(machine_start(&machine, name, keys));
        ASSERT_TRUE(watch_install(machine.module));
        if (startup) {
            standin_startup(machine.host);
            ASSERT_TRUE(share_wait_listening(port, true, 5000)) << "server on port " << port;
        }
    }

    /* Copies text (NUL included) as another application would and waits
     * until the host has taken it up and called the tools. */
    void copy(const std::string &text)
    {
        ASSERT_EQ(1, standin_copy_text(machine.host, text.c_str()));
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
    }

    /* Stops the machine (CALL_SHUTDOWN, unload) and checks what it left. */
    void stop_and_check()
    {
        if (machine.host != NULL) {
            EXPECT_EQ(0, machine_stop(&machine)) << "stand-in host violations";
        }
        WatchCounts counts = watch_counts();
        EXPECT_EQ(0, counts.threads_terminated) << "threads terminated";
        EXPECT_TRUE(watch_threads_ended(2000)) << "a thread of the plug-in still runs";
        EXPECT_EQ(counts.winsock_started, counts.winsock_cleaned) << "WSAStartup vs WSACleanup";
        EXPECT_EQ(0, counts.bad_closes) << "sockets closed twice";
        EXPECT_EQ(0, counts.sockets_open_now) << "sockets left open";
    }

    void TearDown() override
    {
        stop_and_check();
    }

    ShareMachine machine;
    uint16_t port = 0;
};

/* The bytes of a text with its NUL, as a TEXT block holds them. */
inline std::string z(const char *text)
{
    return std::string(text, strlen(text) + 1);
}

#endif
