/* niru-share's receiver and sender over loopback, through the POSIX socket
 * layer: what the receiver refuses (the table every receiver's tests
 * share), what it takes, its peer and type rules, a large transfer from the
 * sender, and the text conversion of the Linux build. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "peer/peer_args.h"
#include "peer/peer_net.h"
#include "peer/peer_receive.h"
#include "peer/peer_send.h"
#include "peer/peer_system.h"
#include "tests/share_refused_requests.h"

// Plays both ends of a transfer in one process. The PeerReceive fixture opens a loopback listener
// on a port the system picks. Its receive() starts raw_peer on a second thread, accepts the
// connection, runs receive_transfer on it and copies the outcome into a Received that outlives the
// freed body. The table tests compare that outcome row by row, and the large transfer puts the
// real sender in raw_peer's place. The later tests open no connection: they call send_transfer,
// the rule functions and the code page conversion directly.
static uint32_t loopback(void)
{
    return htonl(INADDR_LOOPBACK);
}

/* A raw peer, sharing no code with the one under test: connects, sends
 * bytes in pieces of at most piece bytes, then ends its half (or holds the
 * connection open until the receiver closes, at most 10 s). */
static void raw_peer(uint16_t port, std::string bytes, RefusedEnd end, size_t piece)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = loopback();
    if (connect(fd, (struct sockaddr *)&to, sizeof to) != 0) {
        close(fd);
        return;
    }
    size_t at = 0;
    if (end == REFUSED_END_TRICKLE) {
        // A trickled request must contain the blank line that ends its header: without it find
        // returns npos, and adding 4 would wrap round to 3.
        size_t header = bytes.find("\r\n\r\n") + 4;
        // The receiver may refuse and close while bytes are still going out. MSG_NOSIGNAL turns
        // that into a failed send; otherwise SIGPIPE would end the whole test process.
        if (send(fd, bytes.data(), header, MSG_NOSIGNAL) == (ssize_t)header) {
            struct pollfd closed = {fd, POLLIN, 0};
            // The poll doubles as the pause between bytes: it waits up to 100 ms for the receiver
            // to close, then one more byte goes out. A body of 64 bytes would thus take about 6.4
            // s.
            for (at = header; at < bytes.size(); at++) {
                /* Stops once the receiver has closed. */
                if (poll(&closed, 1, 100) > 0 || send(fd, &bytes[at], 1, MSG_NOSIGNAL) != 1)
                    break;
            }
        }
        // Skips the loop below, which would otherwise send the body a second time.
        at = bytes.size();
    }
    // piece must be above 0 or the loop would not advance. With 8 bytes and a piece of 3 the sends
    // are 3, 3 and 2 bytes.
    for (; at < bytes.size(); at += piece) {
        size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
        if (send(fd, bytes.data() + at, n, MSG_NOSIGNAL) != (ssize_t)n)
            break;
    }
    // Under REFUSED_END_HOLD the receiver gets no end of stream, so a timeout of its own has to
    // end the transfer.
    if (end != REFUSED_END_HOLD)
        shutdown(fd, SHUT_WR);
    // Waits for the receiver's close before closing this side. An earlier close would show a held
    // connection as ended, and the timeout rows would test something else.
    struct pollfd entry = {fd, POLLIN, 0};
    char drain[4096];
    while (poll(&entry, 1, 10000) > 0 && recv(fd, drain, sizeof drain, 0) > 0) {
    }
    close(fd);
}

// What is left of one transfer after its buffers are freed. kept is held apart from body because
// body is "" both when no bytes were handed over and when zero bytes were.
struct Received {
    ReceiveVerdict verdict;
    RequestDrop drop;
    std::string type;
    std::string body;
    bool kept; /* body.bytes was handed over */
};

// GoogleTest builds a new fixture for each test, so each gets its own listener and port. Within a
// test, repeated receive() calls share the listener, which shows that it outlasts a refused peer.
class PeerReceive : public ::testing::Test
{
  protected:
    PeerSocket listener = PEER_NO_SOCKET;
    uint16_t port = 0;

    void SetUp() override
    {
        ASSERT_EQ(1, peer_net_start());
        // Port 0 lets the system choose a free port, which comes back in port for the peers to
        // connect to. Runs side by side therefore do not collide.
        listener = peer_listen(loopback(), 0, &port);
        ASSERT_NE(PEER_NO_SOCKET, listener) << peer_net_error_text();
    }
    void TearDown() override
    {
        peer_close(listener);
    }

    /* Rules as "listen --type TYPES --header-timeout 500 --idle-timeout 500"
     * gives them. */
    static void make_rules(const char *types, ReceiveRules *rules)
    {
        std::vector<std::string> words = {"niru-share",       "listen", "--type",         types,
                                          "--header-timeout", "500",    "--idle-timeout", "500"};
        // argv points into the strings of words, so words must not grow or change once this is
        // filled.
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(&word[0]);
        PeerArgs args;
        // ASSERT_EQ compiles only in a function that returns void, so the rules go back through
        // the pointer.
        ASSERT_EQ(1, parse_peer_args((int)argv.size(), argv.data(), &args)) << args.error;
        char error[128];
        ASSERT_EQ(1, make_receive_rules(&args, rules, error, sizeof error)) << error;
    }

    // Serves one peer from connect to close under rules built afresh from types. The default piece
    // of 1 MiB sends a small request in a single call.
    Received receive(const char *types, const std::string &bytes, RefusedEnd end,
                     size_t piece = 1 << 20)
    {
        ReceiveRules rules;
        make_rules(types, &rules);
        std::thread peer(raw_peer, port, bytes, end, piece);
        uint32_t from = 0;
        PeerSocket connection = peer_accept(listener, &from);
        // Starts as a refusal, so that a failed accept cannot pass for an accepted transfer.
        Received result = {RECEIVE_DROPPED, REQUEST_DROP_NONE, "", "", false};
        if (connection != PEER_NO_SOCKET) {
            EXPECT_EQ(loopback(), from);
            ReceivedBody body;
            result.verdict = receive_transfer(connection, &rules, &body, &result.drop);
            result.type = body.type_name;
            result.kept = body.bytes != NULL;
            // Copies by size, not up to a NUL, because bodies here contain NUL bytes that the
            // tests compare.
            if (body.bytes != NULL)
                result.body.assign((const char *)body.bytes, (size_t)body.size);
            // The receiver's buffer belongs to the caller. After a refusal the pointer may be
            // NULL, which free ignores.
            free(body.bytes);
            // Must come before the join: raw_peer stays in its drain loop until this side closes,
            // or until 10 s have passed.
            peer_close(connection);
        } else {
            // Records the failure and carries on, since leaving here would destroy a thread not
            // yet joined, and that ends the process.
            ADD_FAILURE() << "accept failed: " << peer_net_error_text();
        }
        peer.join();
        free_rules(&rules);
        return result;
    }
};

// A request whose Content-length matches its body, NUL bytes included. Rows that need a false
// length call refused_header themselves.
static std::string request(const std::string &type, const std::string &body)
{
    return refused_header(type, std::to_string(body.size())) + body;
}

// Each refused request is followed by a good one on the same listener, so a refusal that spoils
// the listener fails here too. The second request is of type TEXT, so the types of every shared
// row must admit TEXT.
TEST_F(PeerReceive, RefusesWhatNIRUShareRefuses)
{
    for (const RefusedRequest &row : refused_requests()) {
        SCOPED_TRACE(row.name);
        Received got = receive(row.types, row.bytes, row.end);
        EXPECT_NE(RECEIVE_ACCEPTED, got.verdict);
        EXPECT_FALSE(got.kept) << "expected no body kept";
        /* The next peer is served. */
        Received next =
            receive(row.types, request("TEXT", std::string("next\0", 5)), REFUSED_END_SHUTDOWN);
        EXPECT_EQ(RECEIVE_ACCEPTED, next.verdict);
        EXPECT_EQ(std::string("next\0", 5), next.body);
    }
}

TEST_F(PeerReceive, VerdictsNameTheFault)
{
    struct Row {
        const char *name;
        std::string bytes;
        RefusedEnd end;
        ReceiveVerdict verdict;
        RequestDrop drop;
    };
    // A drop reason goes only with RECEIVE_DROPPED; the other verdicts carry REQUEST_DROP_NONE.
    // "short" announces 5 bytes and ends after 3, "long" announces 2 and sends 3. "pausing" stops
    // at 4 of 8 and runs into the 500 ms idle limit. "trickle" leaves gaps of about 100 ms, under
    // that limit, so it has to be caught by its overall pace.
    const Row rows[] = {
        {"short", refused_header("TEXT", "5") + "abc", REFUSED_END_SHUTDOWN, RECEIVE_DROPPED,
         REQUEST_DROP_BODY_TOO_SHORT},
        {"long", refused_header("TEXT", "2") + "abc", REFUSED_END_SHUTDOWN, RECEIVE_DROPPED,
         REQUEST_DROP_BODY_TOO_LONG},
        {"silent", "", REFUSED_END_HOLD, RECEIVE_HEADER_TIMEOUT, REQUEST_DROP_NONE},
        {"pausing", refused_header("TEXT", "8") + "abcd", REFUSED_END_HOLD, RECEIVE_IDLE_TIMEOUT,
         REQUEST_DROP_NONE},
        {"type", request("Rich Text Format", "{}"), REFUSED_END_SHUTDOWN, RECEIVE_TYPE_REFUSED,
         REQUEST_DROP_NONE},
        {"request line", "GET / HTTP/1.1\r\n\r\n", REFUSED_END_SHUTDOWN, RECEIVE_DROPPED,
         REQUEST_DROP_NOT_OUR_REQUEST},
        {"trickle", refused_header("TEXT", "64") + std::string(64, 'x'), REFUSED_END_TRICKLE,
         RECEIVE_TOO_SLOW, REQUEST_DROP_NONE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Received got = receive("TEXT", row.bytes, row.end);
        EXPECT_EQ(row.verdict, got.verdict);
        EXPECT_EQ(row.drop, got.drop);
        EXPECT_STRNE("", receive_verdict_text(got.verdict, got.drop));
    }
}

TEST_F(PeerReceive, TakesWhatNIRUShareTakes)
{
    const std::string abc("abc\0", 4);
    struct Row {
        const char *name;
        const char *types;
        std::string bytes;
        size_t piece;
        const char *type;
        std::string body;
    };
    // The type comes back spelled as the peer sent it: "text" stays "text" though the rule says
    // TEXT. Pieces of 1 and 3 bytes split both header and body across reads. Strings holding NUL
    // bytes are built with a length, as a plain literal would stop at the first one.
    const Row rows[] = {
        {"a text", "TEXT", request("TEXT", abc), 1 << 20, "TEXT", abc},
        {"a byte at a time", "TEXT", request("TEXT", abc), 1, "TEXT", abc},
        {"type named in another case", "TEXT", request("text", abc), 1 << 20, "text", abc},
        {"no Clipboard-type line is TEXT", "TEXT",
         "SET CLIPBOARD TMXP/0.9\r\nContent-length: 4\r\n\r\n" + abc, 1 << 20, "TEXT", abc},
        {"DIB through a BITMAP entry", "TEXT;BITMAP", request("DIB", std::string("\x28\0\0\0", 4)),
         1 << 20, "DIB", std::string("\x28\0\0\0", 4)},
        {"an empty body", "TEXT", request("TEXT", ""), 1 << 20, "TEXT", ""},
        {"a registered format", "TEXT;Rich Text Format", request("Rich Text Format", "{\\rtf1}"), 3,
         "Rich Text Format", "{\\rtf1}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Received got = receive(row.types, row.bytes, REFUSED_END_SHUTDOWN, row.piece);
        EXPECT_EQ(RECEIVE_ACCEPTED, got.verdict) << receive_verdict_text(got.verdict, got.drop);
        EXPECT_EQ(row.type, got.type);
        EXPECT_EQ(row.body, got.body);
    }
}

TEST_F(PeerReceive, LargeBodyFromTheSender)
{
    // 9 MiB, or 9437184 bytes, of repeatable pseudo-random data, so a lost, doubled or swapped
    // block shows in the comparison. Starting from 7 the first state is 3429651764, whose bits 16
    // to 23 give 108 as the first byte. The low bits are left out because they repeat after short
    // periods.
    std::string body(9 << 20, '\0');
    unsigned state = 7;
    for (char &c : body) {
        state = state * 1103515245u + 12345u;
        c = (char)(state >> 16);
    }
    ReceiveRules rules;
    make_rules("DIB", &rules);
    // Stays SEND_FAILED if the thread cannot connect. The thread writes sent and error by
    // reference, so they may be read only after the join.
    SendResult sent = SEND_FAILED;
    char error[256] = "";
    std::thread sender([&] {
        PeerSocket connection = peer_connect(loopback(), port, 5000);
        if (connection == PEER_NO_SOCKET)
            return;
        SendJob job = {"DIB", (const unsigned char *)body.data(), (int32_t)body.size(), 5000, 0};
        sent = send_transfer(connection, &job, error, sizeof error);
        peer_close(connection);
    });
    uint32_t from;
    PeerSocket connection = peer_accept(listener, &from);
    ASSERT_NE(PEER_NO_SOCKET, connection);
    ReceivedBody got;
    RequestDrop drop;
    ReceiveVerdict verdict = receive_transfer(connection, &rules, &got, &drop);
    // Closed before the join, because the sender counts the transfer as done only once the
    // receiver has closed.
    peer_close(connection);
    sender.join();
    EXPECT_EQ(SEND_DONE, sent) << error;
    ASSERT_EQ(RECEIVE_ACCEPTED, verdict) << receive_verdict_text(verdict, drop);
    EXPECT_STREQ("DIB", got.type_name);
    // Stops the test on a wrong size, so that memcmp does not read past the end of got.bytes.
    ASSERT_EQ((int32_t)body.size(), got.size);
    EXPECT_EQ(0, memcmp(body.data(), got.bytes, body.size()));
    free(got.bytes);
    free_rules(&rules);
}

TEST(PeerSend, ARefusedHeaderIsNotSent)
{
    char error[128];
    // Both jobs must fail while the header is made, before the socket or the body is touched:
    // there is no socket, and the second job announces SHARE_BODY_MAX + 1 bytes over an empty
    // literal. A line break in the type would add a line to the header.
    const SendJob bad[] = {
        {"two\r\nlines", (const unsigned char *)"", 0, 100, 0},
        {"TEXT", (const unsigned char *)"", SHARE_BODY_MAX + 1, 100, 0},
    };
    for (const SendJob &job : bad)
        EXPECT_EQ(SEND_BAD_REQUEST, send_transfer(PEER_NO_SOCKET, &job, error, sizeof error));
}

TEST(PeerRules, PeersAndTypes)
{
    ASSERT_EQ(1, peer_net_start());
    // Builds rules from the options that follow "niru-share listen". words is a copy that the
    // lambda may extend, and error must have room for 128 bytes.
    auto rules_for = [](std::vector<std::string> words, ReceiveRules *rules, char *error) {
        words.insert(words.begin(), {"niru-share", "listen"});
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(&word[0]);
        PeerArgs args;
        EXPECT_EQ(1, parse_peer_args((int)argv.size(), argv.data(), &args)) << args.error;
        return make_receive_rules(&args, rules, error, 128);
    };
    uint32_t pc_a, other;
    // Addresses from a range reserved for documentation, so they belong to no real machine.
    inet_pton(AF_INET, "192.0.2.10", &pc_a);
    inet_pton(AF_INET, "192.0.2.11", &other);
    char error[128];
    ReceiveRules rules;

    ASSERT_EQ(1, rules_for({}, &rules, error)) << error;
    EXPECT_EQ(1, address_allowed(&rules, loopback())) << "this machine by default";
    EXPECT_EQ(0, address_allowed(&rules, pc_a)) << "no other machine by default";
    EXPECT_EQ(1, type_admitted(&rules, "TEXT"));
    EXPECT_EQ(1, type_admitted(&rules, "dib"));
    EXPECT_EQ(0, type_admitted(&rules, "UNICODE TEXT"));
    free_rules(&rules);

    // The empty item in "BITMAP;;PALETTE" is skipped, and the second --type adds to the first.
    // Together they replace the default types, so TEXT is no longer admitted.
    ASSERT_EQ(1, rules_for({"--allow", "192.0.2.10", "--type", "BITMAP;;PALETTE", "--type",
                            "Rich Text Format"},
                           &rules, error))
        << error;
    EXPECT_EQ(1, address_allowed(&rules, pc_a));
    EXPECT_EQ(0, address_allowed(&rules, other));
    EXPECT_EQ(0, address_allowed(&rules, loopback())) << "--allow replaces the default";
    EXPECT_EQ(1, type_admitted(&rules, "DIB")) << "a BITMAP entry admits DIB";
    EXPECT_EQ(0, type_admitted(&rules, "BITMAP")) << "a handle format never travels";
    EXPECT_EQ(0, type_admitted(&rules, "palette"));
    EXPECT_EQ(1, type_admitted(&rules, "RICH TEXT FORMAT"));
    EXPECT_EQ(0, type_admitted(&rules, "TEXT"));
    free_rules(&rules);

    ASSERT_EQ(1, rules_for({"--allow-any"}, &rules, error)) << error;
    EXPECT_EQ(1, address_allowed(&rules, other));
    free_rules(&rules);

    // Names under .invalid are reserved and do not resolve. free_rules runs after a refusal as
    // well, so make_receive_rules must leave rules fit for it even when it returns 0.
    EXPECT_EQ(0, rules_for({"--allow", "no-such-host.invalid"}, &rules, error));
    EXPECT_NE(nullptr, strstr(error, "no-such-host.invalid: no such host")) << error;
    free_rules(&rules);
    // A list of nothing but empty items is an error, not a receiver that admits no type.
    EXPECT_EQ(0, rules_for({"--type", ";;"}, &rules, error));
    EXPECT_NE(nullptr, strstr(error, "lists no format")) << error;
    free_rules(&rules);
}

TEST(PeerSystem, CodePage932Conversion)
{
    struct Row {
        const char *name;
        std::string utf8;
        PeerConvert result;
        std::string cp932; /* or the offset at fault, as text */
    };
    // The offset at fault is that of the character's first byte: "a\xE6\x97" reports 1, not the
    // end of input at 3.
    const Row rows[] = {
        {"kana and kanji", "\xE6\x97\xA5\xE6\x9C\xAC abc", PEER_CONVERT_OK, "\x93\xFA\x96\x7B abc"},
        {"full-width tilde", "\xEF\xBD\x9E", PEER_CONVERT_OK, "\x81\x60"},
        {"wave dash as Windows' tilde", "\xE3\x80\x9C", PEER_CONVERT_OK, "\x81\x60"},
        {"half-width katakana", "\xEF\xBD\xB1", PEER_CONVERT_OK, "\xB1"},
        {"NEC special", "\xE2\x91\xA0", PEER_CONVERT_OK, "\x87\x40"},
        {"a heart has no place", "ab\xE2\x99\xA5", PEER_CONVERT_UNMAPPABLE, "2"},
        {"an accent has no place", "\xC3\xA9", PEER_CONVERT_UNMAPPABLE, "0"},
        {"an emoji has no place", "x\xF0\x9F\x98\x80", PEER_CONVERT_UNMAPPABLE, "1"},
        {"not UTF-8", "abc\xFF", PEER_CONVERT_INVALID, "3"},
        {"cut inside a character", "a\xE6\x97", PEER_CONVERT_INVALID, "1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set to something other than NULL, so the check in the failure branch proves that the
        // converter cleared it.
        char *out = (char *)"not set";
        size_t count = 0, where = 999;
        PeerConvert result =
            peer_utf8_to_cp932(row.utf8.data(), row.utf8.size(), &out, &count, &where);
        EXPECT_EQ(row.result, result);
        if (result == PEER_CONVERT_OK) {
            EXPECT_EQ(row.cp932, std::string(out, count));
            /* Back again: Windows' forms. */
            char *back = NULL;
            size_t back_count = 0;
            EXPECT_EQ(PEER_CONVERT_OK, peer_cp932_to_utf8(out, count, &back, &back_count, &where));
            char *again = NULL;
            size_t again_count = 0;
            EXPECT_EQ(PEER_CONVERT_OK,
                      peer_utf8_to_cp932(back, back_count, &again, &again_count, &where));
            // Compares code page bytes, not the UTF-8, which need not survive: the wave dash
            // becomes 81 60, comes back as the full-width tilde, and that gives 81 60 again.
            EXPECT_EQ(row.cp932, std::string(again, again_count));
            free(back);
            free(again);
            free(out);
        } else {
            EXPECT_EQ(NULL, out);
            EXPECT_EQ(row.cp932, std::to_string(where));
        }
    }
}
