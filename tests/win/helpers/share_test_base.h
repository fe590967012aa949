/*
 * The fixture of NIRUShare's Wine tests: one machine in this process on a
 * free loopback port, the watch on its imports, and the checks every test
 * ends with: no host violation, no thread terminated, every thread ended,
 * every socket closed exactly once, Winsock started as often as cleaned up.
 */
#ifndef TESTS_WIN_SHARE_TEST_BASE_H
#define TESTS_WIN_SHARE_TEST_BASE_H

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "tests/win/helpers/share_fixture.h"

/* The bytes of a text with its NUL, as a TEXT block holds them. */
inline std::string z(const char *text)
{
    return std::string(text, strlen(text) + 1);
}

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

    /* Sends bytes to the server as a peer would (peer_send's options) and
     * checks that nothing came back; when server_closes, that the server
     * closed the connection and set nothing. Then the next peer is served:
     * its "next N" (N from *served, counted up) is set, and only it. */
    void refused_then_next_served(const std::string &bytes, const std::string &options,
                                  bool server_closes, int *served)
    {
        int sets_before = watch_counts().clipboard_sets;
        std::string before = clipboard_bytes(CF_TEXT);
        PeerSend sent = peer_send(port, bytes, options);
        ASSERT_TRUE(sent.connected);
        EXPECT_EQ("", sent.received);
        if (server_closes) {
            EXPECT_GE(sent.closed_ms, 0) << "expected the server to close the connection";
            EXPECT_EQ(sets_before, watch_counts().clipboard_sets) << "expected nothing set";
            EXPECT_EQ(before, clipboard_bytes(CF_TEXT));
        }
        std::string next = z(("next " + std::to_string((*served)++)).c_str());
        PeerSend next_sent = peer_send(port, share_request("TEXT", next));
        ASSERT_GE(next_sent.closed_ms, 0);
        EXPECT_EQ(next, clipboard_bytes(CF_TEXT)) << "expected the next peer served";
        EXPECT_EQ(sets_before + 1, watch_counts().clipboard_sets) << "expected one set only";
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

/* Two machines: the one of ShareTest in this process and a second one
 * (share_machine.exe in the second Wine prefix, in a folder named
 * remote_name there) on a free port of its own, remote_port. Ended after
 * this process's machine. */
class ShareTwoMachinesTest : public ShareTest
{
  protected:
    explicit ShareTwoMachinesTest(const char *name) : remote_name(name)
    {
    }

    void SetUp() override
    {
        ShareTest::SetUp();
        ASSERT_TRUE(remote_start(&remote, remote_name, 120000))
            << "the second machine did not start (SHARE_SECOND_PREFIX, SHARE_AGENT)";
        remote_port = share_free_port();
        ASSERT_NE(remote_port, port);
    }
    void TearDown() override
    {
        ShareTest::TearDown();
        EXPECT_EQ(0, remote_end(&remote)) << "the second machine's host violations";
    }

    const char *remote_name;
    RemoteMachine remote;
    uint16_t remote_port = 0;
};

#endif
