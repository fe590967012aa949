/*
 * Threads that keep their plug-in loaded (support/plugin_thread_win.h), seen
 * from a host that unloads at once: NIRUShare unloaded while its server
 * listens, and after NIRU's shut-down stopped it. Detach must neither wait
 * for a thread nor clean Winsock up (the host's rule checks report both),
 * and no code of an unloaded plug-in may go on running. The same for the
 * other plug-ins' threads is in their own tests (tray animation, picker).
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "standin/standin.h"
#include "tests/win/helpers/host_violations.h"
#include "tests/win/helpers/test_util.h"

namespace
{

/* Whether something accepts connections on the loopback port, tried for up
 * to timeout_ms. */
bool listening_on(uint16_t port, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    do {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = connect(s, (sockaddr *)&address, sizeof address) == 0;
        closesocket(s);
        if (connected)
            return true;
        Sleep(50);
    } while (GetTickCount() - start < timeout_ms);
    return false;
}

class ShareUnload : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(0x0202, &data));
        /* NIRUShare in a folder of its own, over a settings file that names
         * a free port and no client. */
        /* One folder per test: a library that a thread keeps loaded cannot be
         * copied over. */
        std::string name = std::string("plugin-thread-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string folder = test_make_dir(name.c_str());
        dll = folder + "NIRUShare.dll";
        ASSERT_TRUE(CopyFileA(test_bin_file("NIRUShare.dll").c_str(), dll.c_str(), FALSE));
        char user[260];
        DWORD size = sizeof user;
        ASSERT_TRUE(GetUserNameA(user, &size));
        port = test_free_port();
        ASSERT_NE(0, port);
        ASSERT_TRUE(test_write_file(folder + user + ".ini",
                                    "[NIRUShare]\r\nSERVERPORT=" + std::to_string(port) +
                                        "\r\nSERVERADDRESS=127.0.0.1\r\nCLIENT=\r\nTYPE=TEXT\r\n"));
        host = standin_start();
        ASSERT_TRUE(host != NULL);
        standin_set_unload_at_once(host, 1);
        ASSERT_GT(standin_load_plugin(host, dll.c_str()), 0);
        standin_startup(host);
        ASSERT_TRUE(listening_on(port, 5000)) << "the server did not start on port " << port;
    }
    void TearDown() override
    {
        standin_shutdown(host);
        expect_no_host_violations(host);
        standin_stop(host);
        WSACleanup();
    }
    StandinHost *host = NULL;
    std::string dll;
    uint16_t port = 0;
};

} // namespace

/* Unloaded while the server listens, without CALL_SHUTDOWN: the listener
 * holds the library, so no detach runs under it and nothing of the
 * library's code runs unmapped; the server goes on serving. */
TEST_F(ShareUnload, UnloadWhileServingDetachesNothingUnderTheListener)
{
    ASSERT_EQ(1, standin_unload_plugin(host, "NIRUShare.dll"));
    EXPECT_EQ(0, standin_check_unloaded(host, 500));
    EXPECT_TRUE(listening_on(port, 2000)) << "the listener went with the unload";
}

/* NIRU's shut-down stops the server on NIRU's thread (waiting there is
 * fine); the unload after it detaches at once, without a wait or WSACleanup
 * under the loader lock, and the library is gone. */
TEST_F(ShareUnload, UnloadAfterShutdownDetachesWithoutWaiting)
{
    ASSERT_EQ(1, standin_call_tool_items(host, "clipbord_share", CALL_SHUTDOWN, 1));
    EXPECT_FALSE(listening_on(port, 200)) << "the server still listens after shut-down";
    ASSERT_EQ(1, standin_unload_plugin(host, "NIRUShare.dll"));
    EXPECT_EQ(0, standin_check_unloaded(host, 500));
    EXPECT_EQ(NULL, GetModuleHandleA(dll.c_str())) << "the library stayed loaded";
}
