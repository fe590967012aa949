/*
 * NIRUShare's sender under Wine, captured by the Python peer: the exact
 * bytes of a request, which format TYPE picks (BITMAP sent as DIB), a busy
 * client skipped, the echo guard skipping once, contents marked as not to
 * be shared, and a send that stalls past the idle limit.
 */
#include <string.h>

#include "tests/win/share_test_base.h"

static std::string client_at(const PeerListener &listener)
{
    return "127.0.0.1:" + std::to_string(listener.port);
}

class ShareSender : public ShareTest
{
};

TEST_F(ShareSender, SendsTheExactHeaderAndBody)
{
    PeerListener client = peer_listen("capture");
    ASSERT_NE(0, client.id);
    start("share_sender_exact", {{"TYPE", "TEXT;BITMAP"}, {"CLIENT", client_at(client)}});
    copy("abc");
    std::vector<Capture> captures = peer_captures(client, 1, 10000);
    ASSERT_EQ(1u, captures.size());
    const std::string expected = "SET CLIPBOARD TMXP/0.9\r\n"
                                 "Clipboard-type: TEXT\r\n"
                                 "Content-length: 4\r\n"
                                 "User-Agent: RUZ-Tolmix/0.01 (plugin NIRU; RUZ)\r\n"
                                 "\r\n"
                                 "abc" +
                                 std::string(1, '\0');
    EXPECT_EQ(to_hex(expected), to_hex(captures[0].bytes));
    EXPECT_EQ("eof", captures[0].end) << "the sender shuts its side down after the body";
    peer_unlisten(client);
}

struct SendRow {
    const char *name;
    const char *types;
    std::vector<std::pair<UINT, std::string>> clipboard;
    const char *wire_name; /* null: nothing is sent */
    std::string body;
};

TEST_F(ShareSender, TypeRules)
{
    const std::string dib = small_dib();
    const std::string rtf = "{\\rtf1 rich}";
    const UINT rich = RegisterClipboardFormatA("Rich Text Format");
    const SendRow rows[] = {
        {"TEXT first of a text and a bitmap",
         "TEXT;BITMAP",
         {{CF_TEXT, z("both")}, {CF_DIB, dib}},
         "TEXT",
         z("both")},
        {"BITMAP goes as the DIB block", "BITMAP;TEXT", {{CF_DIB, dib}}, "DIB", dib},
        {"lower-case bitmap goes as the DIB block too",
         "bitmap;TEXT",
         {{CF_TEXT, z("t")}, {CF_DIB, dib}},
         "DIB",
         dib},
        {"Bitmap goes as the DIB block too",
         "Bitmap;TEXT",
         {{CF_TEXT, z("t")}, {CF_DIB, dib}},
         "DIB",
         dib},
        {"a registered name goes under the TYPE entry's spelling",
         "rich text format;TEXT",
         {{CF_TEXT, z("t")}, {rich, rtf}},
         "rich text format",
         rtf},
        {"no format named in TYPE", "DIF", {{CF_TEXT, z("t")}}, NULL, ""},
        {"empty TYPE", "", {{CF_TEXT, z("t")}}, NULL, ""},
        {"DIB V5 is no name of a format", "DIB V5", {{CF_DIB, dib}}, NULL, ""},
    };
    for (const SendRow &row : rows) {
        SCOPED_TRACE(row.name);
        PeerListener client = peer_listen("capture");
        start("share_sender_types", {{"TYPE", row.types}, {"CLIENT", client_at(client)}});
        ASSERT_TRUE(clipboard_put(row.clipboard));
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
        if (row.wire_name == NULL) {
            /* Threads start inside the tool call, which the sync has seen end. */
            EXPECT_EQ(1, watch_counts().threads_created) << "expected the listener only";
        } else {
            std::vector<Capture> captures = peer_captures(client, 1, 10000);
            ASSERT_EQ(1u, captures.size());
            EXPECT_EQ(to_hex(share_request(row.wire_name, row.body)), to_hex(captures[0].bytes));
        }
        stop_and_check();
        peer_unlisten(client);
    }
}

TEST_F(ShareSender, NoClientsStartNoThread)
{
    start("share_sender_none", {{"CLIENT", ""}});
    copy("alone");
    EXPECT_EQ(1, watch_counts().threads_created) << "expected the listener only";
}

/* A second entry while the first is still on its way to a client that does
 * not read: that client is skipped, the other gets it. */
TEST_F(ShareSender, BusyClientIsSkipped)
{
    PeerListener slow = peer_listen("noread", 4096);
    PeerListener fast = peer_listen("capture");
    start("share_sender_busy",
          {{"TYPE", "TEXT"}, {"CLIENT", client_at(slow) + ";" + client_at(fast)}});
    std::string big(6 << 20, 'b');
    copy(big);
    ASSERT_EQ(1, peer_accepted(slow, 1, 10000));
    std::vector<Capture> first = peer_captures(fast, 1, 30000, 64);
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(share_request("TEXT", z(big.c_str())).size(), first[0].length);
    int threads = watch_counts().threads_created; /* listener and two sends */
    EXPECT_EQ(3, threads);

    copy("second");
    EXPECT_EQ(threads + 1, watch_counts().threads_created) << "one send: the slow client is busy";
    std::vector<Capture> both = peer_captures(fast, 2, 10000, 256);
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ(share_request("TEXT", z("second")), both[1].bytes);
    EXPECT_EQ(1, peer_accepted(slow, 1, 0));
    stop_and_check(); /* cuts the stalled send */
    peer_unlisten(slow);
    peer_unlisten(fast);
}

/* Contents that came from a peer are not sent back to its address once;
 * the next entry goes there again. */
TEST_F(ShareSender, EchoGuardSkipsOnce)
{
    PeerListener client = peer_listen("capture");
    start(
        "share_sender_echo",
        {{"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"SAMETYPE", "1"}, {"CLIENT", client_at(client)}});
    PeerSend sent = peer_send(port, share_request("TEXT", z("from peer")));
    ASSERT_GE(sent.closed_ms, 0);
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    EXPECT_EQ(z("from peer"), machine_newest_text(&machine));
    /* Its send thread compared, skipped and ended. */
    ASSERT_EQ(2, watch_counts().threads_created);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch_thread(1), 5000));

    copy("local 1");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch_thread(2), 5000));
    copy("local 2");
    std::vector<Capture> captures = peer_captures(client, 2, 10000);
    ASSERT_EQ(2u, captures.size());
    EXPECT_EQ(share_request("TEXT", z("local 1")), captures[0].bytes)
        << "expected the peer's own contents skipped";
    EXPECT_EQ(share_request("TEXT", z("local 2")), captures[1].bytes);
    peer_unlisten(client);
}

/* Two clients at the peer's address: the first send thread to compare
 * skips, the other sends. */
TEST_F(ShareSender, EchoGuardSkipsOneOfTwoClientsAtThePeersAddress)
{
    PeerListener a = peer_listen("capture");
    PeerListener b = peer_listen("capture");
    start("share_sender_echo_two",
          {{"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", client_at(a) + ";" + client_at(b)}});
    PeerSend sent = peer_send(port, share_request("TEXT", z("from peer")));
    ASSERT_GE(sent.closed_ms, 0);
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    ASSERT_TRUE(watch_threads_ended_from(1, 10000));
    copy("local");
    ASSERT_TRUE(watch_threads_ended_from(1, 10000));
    /* Every send has ended: what each client got is what it will have. */
    std::vector<Capture> got_a = peer_captures(a, 2, 500);
    std::vector<Capture> got_b = peer_captures(b, 2, 500);
    ASSERT_EQ(3u, got_a.size() + got_b.size()) << "one of the two skipped once";
    EXPECT_EQ(share_request("TEXT", z("local")), got_a.back().bytes);
    EXPECT_EQ(share_request("TEXT", z("local")), got_b.back().bytes);
    const std::vector<Capture> &twice = got_a.size() == 2 ? got_a : got_b;
    EXPECT_EQ(share_request("TEXT", z("from peer")), twice[0].bytes);
    peer_unlisten(a);
    peer_unlisten(b);
}

/* The clipboard convention of password managers keeps contents at home. */
TEST_F(ShareSender, ContentsMarkedNotToBeSharedAreNeverSent)
{
    PeerListener client = peer_listen("capture");
    start("share_sender_private", {{"TYPE", "TEXT"}, {"CLIENT", client_at(client)}});
    const UINT exclude = RegisterClipboardFormatA("ExcludeClipboardContentFromMonitorProcessing");
    const UINT cloud = RegisterClipboardFormatA("CanUploadToCloudClipboard");
    const UINT history = RegisterClipboardFormatA("CanIncludeInClipboardHistory");
    const std::string no(4, '\0'), yes("\x01\x00\x00\x00", 4);
    const struct {
        const char *name;
        std::vector<std::pair<UINT, std::string>> clipboard;
    } kept[] = {
        {"exclusion format present", {{CF_TEXT, z("secret 1")}, {exclude, "x"}}},
        {"cloud upload forbidden", {{CF_TEXT, z("secret 2")}, {cloud, no}}},
        {"history forbidden", {{CF_TEXT, z("secret 3")}, {history, no}, {cloud, yes}}},
    };
    for (const auto &row : kept) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(clipboard_put(row.clipboard));
        ASSERT_EQ(1, standin_sync(machine.host, 10000));
        EXPECT_EQ(1, watch_counts().threads_created) << "expected no send thread";
    }
    ASSERT_TRUE(clipboard_put({{CF_TEXT, z("public")}, {history, yes}, {cloud, yes}}));
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    std::vector<Capture> captures = peer_captures(client, 1, 10000);
    ASSERT_EQ(1u, captures.size());
    EXPECT_EQ(share_request("TEXT", z("public")), captures[0].bytes);
    peer_unlisten(client);
}

/* A client that accepts and never reads holds its slot only for the idle
 * limit: the send gives up by itself and the next entry is sent again. */
TEST_F(ShareSender, StalledSendEndsAfterTheIdleLimit)
{
    PeerListener stuck = peer_listen("noread", 4096);
    start("share_sender_idle",
          {{"TYPE", "TEXT"}, {"CLIENT", client_at(stuck)}, {"IDLETIMEOUT", "500"}});
    copy(std::string(6 << 20, 's'));
    ASSERT_EQ(1, peer_accepted(stuck, 1, 10000));
    ASSERT_EQ(2, watch_counts().threads_created);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch_thread(1), 10000))
        << "expected the stalled send to end by itself";
    copy("again");
    EXPECT_EQ(3, watch_counts().threads_created);
    EXPECT_EQ(2, peer_accepted(stuck, 2, 10000));
    peer_unlisten(stuck);
}

/* Only a request that went onto the clipboard makes its peer the one the
 * echo guard skips: after a connection that delivers nothing the next
 * entry still goes to that machine. */
TEST_F(ShareSender, ConnectionsThatDeliverNothingDoNotSkipTheNextSend)
{
    const struct {
        const char *name;
        std::string bytes;
    } rows[] = {
        {"a port check", ""},
        {"a refused type", share_request("BITMAP", small_dib())},
        {"a type not in TYPE", share_request("Rich Text Format", "{\\rtf1}")},
        {"a dropped request", "POST / HTTP/1.1\r\nContent-length: 2\r\n\r\nab"},
        {"a header cut short", share_request("TEXT", z("cut")).substr(0, 90)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        PeerListener client = peer_listen("capture");
        start("share_sender_no_echo",
              {{"TYPE", "TEXT;BITMAP"}, {"DENYCLIENT", "0"}, {"CLIENT", client_at(client)}});
        PeerSend knock = peer_send(port, row.bytes);
        ASSERT_GE(knock.closed_ms, 0);
        EXPECT_EQ(0, watch_counts().clipboard_sets);
        copy("still sent");
        std::vector<Capture> captures = peer_captures(client, 1, 10000);
        ASSERT_EQ(1u, captures.size()) << "expected the copy sent to the peer's machine";
        EXPECT_EQ(share_request("TEXT", z("still sent")), captures[0].bytes);
        stop_and_check();
        peer_unlisten(client);
    }
}
