/*
 * NIRUShare's tool function and its faults under Wine: which calls start
 * and stop anything, a port in use at start (the next entry starts the
 * server again), CALL_SHUTDOWN while sends to peers that never read are in
 * flight, and a stop while a peer is in the middle of a request. The
 * fixture's checks then show that every thread ended on its own (none was
 * terminated) and every socket was closed exactly once.
 */
#include "tests/win/helpers/share_test_base.h"
#include "tests/win/helpers/test_util.h"

class ShareFaults : public ShareTest
{
};

struct CallRow {
    const char *name;
    uint32_t call_type;
    int items_null;
};

TEST_F(ShareFaults, OnlyExactCallTypesAct)
{
    start("share_faults_calls", {{"CLIENT", ""}}, false);
    const CallRow idle[] = {
        {"history added without an item list", CALL_HISTORY_ADDED, 1},
        {"start-up with an item list", CALL_STARTUP, 0},
        {"start-up and history added together", CALL_STARTUP | CALL_HISTORY_ADDED, 1},
        {"shut-down with an item list", CALL_SHUTDOWN, 0},
        {"a user call", CALL_USER, 0},
    };
    for (const CallRow &row : idle) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", row.call_type,
                                             row.items_null));
        EXPECT_EQ(0, watch_counts().threads_created) << "expected nothing started";
    }
    EXPECT_FALSE(share_is_listening(port));

    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_STARTUP, 1));
    EXPECT_TRUE(share_wait_listening(port, true, 5000));
    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_SHUTDOWN, 0));
    EXPECT_TRUE(share_is_listening(port)) << "a shut-down with an item list is no shut-down";
    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_SHUTDOWN, 1));
    EXPECT_FALSE(share_is_listening(port));
    EXPECT_TRUE(watch_threads_ended(0));
}

/* When the user name cannot be read, the loaded DLL takes its settings
 * from Marbo.ini beside it: the server listens on that file's port. */
TEST_F(ShareFaults, WithoutAUserNameTheSettingsComeFromMarboIni)
{
    start("share_faults_marbo", {{"CLIENT", ""}, {"DENYCLIENT", "0"}}, false);
    uint16_t marbo_port = share_free_port();
    std::string marbo = machine.folder + "Marbo.ini";
    WritePrivateProfileStringA("NIRUShare", "SERVERPORT", std::to_string(marbo_port).c_str(),
                               marbo.c_str());
    WritePrivateProfileStringA("NIRUShare", "SERVERADDRESS", "127.0.0.1", marbo.c_str());
    WritePrivateProfileStringA("NIRUShare", "CLIENT", "", marbo.c_str());
    WritePrivateProfileStringA(NULL, NULL, NULL, marbo.c_str());
    void *real = NULL;
    ASSERT_EQ(1, standin_hook_import(machine.module, "advapi32.dll", "GetUserNameA",
                                     (void *)test_no_user_name, &real));
    standin_startup(machine.host);
    EXPECT_TRUE(share_wait_listening(marbo_port, true, 5000)) << "no server on Marbo.ini's port";
    EXPECT_FALSE(share_is_listening(port)) << "the user's file was read";
}

/* The listener cannot bind and ends by itself; the next history entry
 * starts the server again, and Winsock is released as often as taken. */
TEST_F(ShareFaults, PortInUseAtStartThenTheNextEntryStartsTheServer)
{
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(holder, (sockaddr *)&address, sizeof address));
    ASSERT_EQ(0, listen(holder, 1));

    start("share_faults_port", {{"CLIENT", ""}, {"DENYCLIENT", "0"}, {"TYPE", "TEXT"}}, false);
    standin_startup(machine.host);
    ASSERT_EQ(1, watch_counts().threads_created);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch_thread(0), 5000))
        << "expected the listener to end when the port is taken";
    closesocket(holder);
    ASSERT_TRUE(share_wait_listening(port, false, 5000));

    copy("wake up");
    ASSERT_EQ(2, watch_counts().threads_created) << "expected a new listener";
    ASSERT_TRUE(share_wait_listening(port, true, 5000));
    PeerSend sent = peer_send(port, share_request("TEXT", z("served")));
    EXPECT_GE(sent.closed_ms, 0);
    EXPECT_EQ(z("served"), clipboard_bytes(CF_TEXT));
    WatchCounts counts = watch_counts();
    EXPECT_EQ(2, counts.winsock_started);
    EXPECT_EQ(1, counts.winsock_cleaned) << "the failed listener released its start";
}

/* Two sends stall against clients that never read; CALL_SHUTDOWN signals
 * both senders and returns at once, and they end on their own. */
TEST_F(ShareFaults, ShutdownCutsSendsToPeersThatNeverRead)
{
    PeerListener a = peer_listen("noread", 4096);
    PeerListener b = peer_listen("noread", 4096);
    start("share_faults_shutdown", {{"TYPE", "TEXT"},
                                    {"CLIENT", "127.0.0.1:" + std::to_string(a.port) +
                                                   ";127.0.0.1:" + std::to_string(b.port)}});
    copy(std::string(6 << 20, 'w'));
    ASSERT_EQ(1, peer_accepted(a, 1, 10000));
    ASSERT_EQ(1, peer_accepted(b, 1, 10000));
    ASSERT_FALSE(watch_threads_ended_from(1, 200)) << "expected the sends to be stalled";

    DWORD start_ms = GetTickCount();
    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_SHUTDOWN, 1));
    DWORD took = GetTickCount() - start_ms;
    EXPECT_LT(took, 2000u) << "at most about a second per client";
    /* The stop waits for no sender: each sees its stop event at once and
     * ends on its own. */
    EXPECT_TRUE(watch_threads_ended(2000)) << "no thread left after the shut-down";
    EXPECT_EQ(0, watch_counts().threads_terminated);
    EXPECT_EQ(0, watch_counts().sockets_open_now);
    peer_unlisten(a);
    peer_unlisten(b);
}

/* A stop while a request is half read ends the listener at once; the
 * request is dropped and the peer sees its connection closed. */
TEST_F(ShareFaults, StopWhileAPeerIsMidRequest)
{
    start("share_faults_midway", {{"CLIENT", ""}, {"DENYCLIENT", "0"}, {"TYPE", "TEXT"}});
    std::string request = share_request("TEXT", std::string(100, 'm'));
    int job =
        peer_send_async(port, request.substr(0, request.size() - 50), "end=hold wait_ms=10000");
    ASSERT_NE(0, job);
    ASSERT_TRUE(peer_sent(job, 5000));

    DWORD start_ms = GetTickCount();
    EXPECT_EQ(1, standin_call_tool_items(machine.host, "clipbord_share", CALL_SHUTDOWN, 1));
    EXPECT_LT(GetTickCount() - start_ms, 2000u);
    EXPECT_TRUE(watch_threads_ended(0));
    EXPECT_EQ(0, watch_counts().clipboard_sets);
    PeerSend cut = peer_wait(job, 15000);
    EXPECT_GE(cut.closed_ms, 0) << "expected the connection closed by the stop";
    EXPECT_FALSE(share_is_listening(port));
}
