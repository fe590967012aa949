/*
 * NIRUShare's sender under Wine, captured by the Python peer: the exact
 * bytes of a request, which format TYPE picks (BITMAP sent as DIB), a busy
 * client getting the newest copy once its send ends, an unreachable client
 * delaying nobody else, the echo guard keyed to the content it put there,
 * contents marked as not to be shared, and a send that stalls past the
 * idle limit.
 */
#include <string.h>

#include "tests/win/helpers/share_test_base.h"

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

/* Waits until the listeners together have count connections ended. */
static int captured_together(const PeerListener &a, const PeerListener &b, size_t count,
                             DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    size_t got = 0;
    do {
        got = peer_captures(a, 1000, 0, 64).size() + peer_captures(b, 1000, 0, 64).size();
        if (got >= count)
            break;
        Sleep(20);
    } while (GetTickCount() - start < timeout_ms);
    return (int)got;
}

/* Copies made while a client is still reading a long one (16 MiB): the newest
 * waits for it and goes as soon as that send ends; one in between that was
 * replaced is never sent. Both clients end with the newest copy. */
TEST_F(ShareSender, BusyClientGetsTheNewestCopy)
{
    /* The slow client reads nothing until released: busy for as long as
     * the copies after the first take. */
    PeerListener slow = peer_listen("gate", 65536);
    PeerListener fast = peer_listen("capture");
    start("share_sender_busy",
          {{"TYPE", "TEXT"}, {"CLIENT", client_at(slow) + ";" + client_at(fast)}});
    /* Longer than the two sides' socket buffers hold (4 MiB asked for on
     * each, which Linux doubles): the send stays under way. */
    std::string big(16 << 20, 'b');
    copy(big);
    ASSERT_EQ(1, peer_accepted(slow, 1, 10000));
    std::vector<Capture> first = peer_captures(fast, 1, 30000, 64);
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(share_request("TEXT", z(big.c_str())).size(), first[0].length);

    copy("second");
    std::vector<Capture> fast_got = peer_captures(fast, 2, 10000);
    ASSERT_EQ(2u, fast_got.size());
    EXPECT_EQ(share_request("TEXT", z("second")), fast_got[1].bytes);
    copy("third");
    fast_got = peer_captures(fast, 3, 10000);
    ASSERT_EQ(3u, fast_got.size());
    EXPECT_EQ(share_request("TEXT", z("third")), fast_got[2].bytes);
    EXPECT_EQ(1, peer_accepted(slow, 2, 300)) << "the slow client's first send is still on";

    ASSERT_TRUE(peer_release(slow));
    /* Both connections end once released, in either order: the long one's
     * last read may come after the short one's. */
    std::vector<Capture> slow_got = peer_captures(slow, 2, 60000, 200);
    ASSERT_EQ(2u, slow_got.size()) << "expected the newest copy after the long one";
    Sleep(300); /* a third connection would be a fault */
    ASSERT_EQ(2u, peer_captures(slow, 3, 0, 200).size())
        << "expected \"second\" never sent to the slow client";
    const size_t long_one = slow_got[0].length > slow_got[1].length ? 0 : 1;
    EXPECT_EQ(share_request("TEXT", z(big.c_str())).size(), slow_got[long_one].length);
    EXPECT_EQ("eof", slow_got[long_one].end);
    EXPECT_EQ(share_request("TEXT", z("third")), slow_got[1 - long_one].bytes)
        << "expected the slow client to end with the newest copy";
    EXPECT_EQ(3, watch_counts().threads_created) << "the listener and one sender per client";
    stop_and_check();
    peer_unlisten(slow);
    peer_unlisten(fast);
}

/* A client whose machine never answers (a listener that does not accept,
 * its backlog full) holds only its own sender: the other client gets every
 * copy while that connect still waits. */
TEST_F(ShareSender, UnreachableClientDelaysNoOther)
{
    PeerListener dead = peer_listen("noaccept");
    PeerListener fast = peer_listen("capture");
    ASSERT_NE(0, dead.id);
    start("share_sender_unreachable", {{"TYPE", "TEXT"},
                                       {"CLIENT", client_at(dead) + ";" + client_at(fast)},
                                       {"IDLETIMEOUT", "60000"}});
    const char *texts[] = {"one", "two", "three"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(texts[i]);
        copy(texts[i]);
        /* Well inside the dead client's connect limit of 60 s. */
        std::vector<Capture> got = peer_captures(fast, i + 1, 10000);
        ASSERT_EQ((size_t)i + 1, got.size());
        EXPECT_EQ(share_request("TEXT", z(texts[i])), got[(size_t)i].bytes);
    }
    EXPECT_EQ(0, peer_accepted(dead, 1, 0));
    /* The stop cuts the waiting connect at once. */
    double before = counter_ms();
    stop_and_check();
    EXPECT_LT(counter_ms() - before, 5000.0);
    peer_unlisten(dead);
    peer_unlisten(fast);
}

/* Contents that came from a peer are not sent back to its address; the
 * next copy goes there again. */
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

    copy("local 1");
    std::vector<Capture> captures = peer_captures(client, 1, 10000);
    ASSERT_EQ(1u, captures.size());
    EXPECT_EQ(share_request("TEXT", z("local 1")), captures[0].bytes)
        << "expected the peer's own contents skipped";
    copy("local 2");
    captures = peer_captures(client, 2, 10000);
    ASSERT_EQ(2u, captures.size());
    EXPECT_EQ(share_request("TEXT", z("local 2")), captures[1].bytes);
}

/* The guard is keyed to the content it put on the clipboard, not to a
 * send: when the echo's send never happened (here: the peer's type is not
 * one that TYPE sends), the user's next copy still goes to that peer. */
TEST_F(ShareSender, EchoGuardLetsTheNextCopyGoWhenTheEchoWasNotSent)
{
    PeerListener client = peer_listen("capture");
    start(
        "share_sender_echo_unsent",
        {{"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"SAMETYPE", "0"}, {"CLIENT", client_at(client)}});
    PeerSend sent = peer_send(port, share_request("Rich Text Format", "{\\rtf1 peer}"));
    ASSERT_GE(sent.closed_ms, 0);
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    ASSERT_EQ(1, watch_counts().clipboard_sets) << "expected the peer's request applied";
    EXPECT_EQ(1, watch_counts().threads_created) << "expected nothing sent for it";
    copy("mine");
    std::vector<Capture> captures = peer_captures(client, 1, 10000);
    ASSERT_EQ(1u, captures.size()) << "expected the next copy sent to the peer";
    EXPECT_EQ(share_request("TEXT", z("mine")), captures[0].bytes);
}

/* Two clients at the peer's address: one of them (the first sender to
 * compare) skips the peer's contents, the other gets them. */
TEST_F(ShareSender, EchoGuardSkipsOneOfTwoClientsAtThePeersAddress)
{
    PeerListener a = peer_listen("capture");
    PeerListener b = peer_listen("capture");
    start("share_sender_echo_two",
          {{"TYPE", "TEXT"}, {"DENYCLIENT", "0"}, {"CLIENT", client_at(a) + ";" + client_at(b)}});
    PeerSend sent = peer_send(port, share_request("TEXT", z("from peer")));
    ASSERT_GE(sent.closed_ms, 0);
    ASSERT_EQ(1, standin_sync(machine.host, 10000));
    /* The one that did not skip has it before the next copy is made. */
    ASSERT_EQ(1, captured_together(a, b, 1, 10000));
    copy("local");
    ASSERT_EQ(3, captured_together(a, b, 3, 10000));
    Sleep(300); /* a fourth connection would be a fault */
    std::vector<Capture> got_a = peer_captures(a, 2, 0);
    std::vector<Capture> got_b = peer_captures(b, 2, 0);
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

/* A client that accepts and never reads holds its sender only for the idle
 * limit: the send gives up by itself and the copy made meanwhile goes. */
TEST_F(ShareSender, StalledSendEndsAfterTheIdleLimit)
{
    PeerListener stuck = peer_listen("noread", 4096);
    start("share_sender_idle",
          {{"TYPE", "TEXT"}, {"CLIENT", client_at(stuck)}, {"IDLETIMEOUT", "500"}});
    copy(std::string(6 << 20, 's'));
    ASSERT_EQ(1, peer_accepted(stuck, 1, 10000));
    copy("again");
    EXPECT_EQ(2, peer_accepted(stuck, 2, 10000))
        << "expected the stalled send to end by itself and the next copy to go";
    EXPECT_EQ(2, watch_counts().threads_created) << "the listener and the one sender";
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
