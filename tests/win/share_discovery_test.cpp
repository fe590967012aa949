/*
 * A group found by passphrase, at the level of NIRUShare.dll under Wine:
 * the test program plays another member with the portable announcement
 * code (a socket of its own joined to nothing, sending to the group and
 * taking answers). Without AUTOREG or without a passphrase the plug-in
 * opens no socket beyond its listener, answers nobody and never changes
 * its client list; with both it answers a query and an announcement,
 * adds the member heard (running list, CLIENT and AUTOCLIENT) and sends
 * it the next copy sealed, takes a stranger's sealed transfer and adds
 * its sender, and refuses a stranger's plain one. Every test ends with
 * the fixture's checks of threads, sockets and Winsock.
 */
#include "tests/win/share_test_base.h"

#include <ws2tcpip.h>
#include <stdio.h>

#include <string>

#include "share/announce.h"
#include "share/auto_clients.h"
#include "share/seal_crypto.h"
#include "tests/win/share_seal_fixture.h"

namespace
{

/* A passphrase of this run alone, so that members of other runs on this
 * host (the group reaches every process here) never answer. */
std::string run_passphrase(const char *what)
{
    char text[96];
    snprintf(text, sizeof text, "discovery %s %lu %lu", what, (unsigned long)GetCurrentProcessId(),
             (unsigned long)GetTickCount());
    return text;
}

/* Another member, in the test program. */
struct Member {
    SealKeyring ring;
    SealReplayCache replay;
    SOCKET socket = INVALID_SOCKET;

    explicit Member(const std::string &passphrase)
    {
        EXPECT_EQ(1, seal_keyring_init(&ring, (const unsigned char *)passphrase.data(),
                                       passphrase.size()));
        seal_replay_init(&replay, seal_crypto_now() - 10);
        socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in any = {};
        any.sin_family = AF_INET;
        EXPECT_EQ(0, bind(socket, (sockaddr *)&any, sizeof any));
        DWORD ttl = ANNOUNCE_TTL, loop = 1;
        setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, (const char *)&ttl, sizeof ttl);
        setsockopt(socket, IPPROTO_IP, IP_MULTICAST_LOOP, (const char *)&loop, sizeof loop);
    }
    ~Member()
    {
        closesocket(socket);
        seal_keyring_wipe(&ring);
    }
    /* One sealed datagram of kind to the group. */
    bool send(AnnounceKind kind, uint16_t port, const char *name)
    {
        unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES];
        const SealKey *key = seal_keyring_own_key(&ring);
        if (key == NULL || !announce_seal(key, kind, port, name, seal_crypto_now(), datagram))
            return false;
        sockaddr_in group = {};
        group.sin_family = AF_INET;
        group.sin_port = htons(ANNOUNCE_UDP_PORT);
        group.sin_addr.s_addr = htonl(ANNOUNCE_GROUP_ADDRESS);
        return sendto(socket, (const char *)datagram, sizeof datagram, 0, (sockaddr *)&group,
                      sizeof group) == (int)sizeof datagram;
    }
    /* The first answer that opens within timeout_ms, with the port it names
     * and where it came from; false when none came. */
    bool answer(DWORD timeout_ms, uint16_t *port, uint32_t *from)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < timeout_ms) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket, &readable);
            timeval wait = {0, 100000};
            if (select(0, &readable, NULL, NULL, &wait) <= 0)
                continue;
            unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES + 1];
            sockaddr_in source = {};
            int length = sizeof source;
            int n = recvfrom(socket, (char *)datagram, sizeof datagram, 0, (sockaddr *)&source,
                             &length);
            Announcement heard;
            if (n > 0 &&
                announce_receive(&ring, &replay, datagram, (size_t)n, seal_crypto_now(), &heard) ==
                    SEAL_OPENED &&
                heard.kind == ANNOUNCE_KIND_ANSWER) {
                *port = heard.port;
                *from = source.sin_addr.s_addr;
                return true;
            }
        }
        return false;
    }
};

/* A TCP listener on every local address, taking one connection's bytes. */
struct Inbox {
    SOCKET listening = INVALID_SOCKET;
    uint16_t port = 0;
    Inbox()
    {
        listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in any = {};
        any.sin_family = AF_INET;
        EXPECT_EQ(0, bind(listening, (sockaddr *)&any, sizeof any));
        EXPECT_EQ(0, listen(listening, 4));
        int length = sizeof any;
        getsockname(listening, (sockaddr *)&any, &length);
        port = ntohs(any.sin_port);
    }
    ~Inbox()
    {
        closesocket(listening);
    }
    /* The bytes of the first connection within timeout_ms, to its end. */
    std::string take(DWORD timeout_ms)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listening, &readable);
        timeval wait = {(long)(timeout_ms / 1000), (long)(timeout_ms % 1000) * 1000};
        if (select(0, &readable, NULL, NULL, &wait) <= 0)
            return "";
        SOCKET c = accept(listening, NULL, NULL);
        std::string bytes;
        char piece[4096];
        int n;
        while ((n = recv(c, piece, sizeof piece, 0)) > 0)
            bytes.append(piece, (size_t)n);
        closesocket(c);
        return bytes;
    }
};

template <typename Condition> bool poll_until(Condition condition, DWORD timeout_ms = 5000)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeout_ms)
            return false;
        Sleep(20);
    }
    return true;
}

} // namespace

class ShareDiscovery : public ShareTest
{
  protected:
    void SetUp() override
    {
        ShareTest::SetUp();
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(0x0202, &data));
    }
    void TearDown() override
    {
        ShareTest::TearDown();
        WSACleanup();
    }
    std::string key(const char *name)
    {
        char value[4096];
        GetPrivateProfileStringA("NIRUShare", name, "<absent>", value, sizeof value,
                                 machine_settings_path(&machine).c_str());
        return value;
    }
};

/* AUTOREG without a passphrase, or a passphrase without AUTOREG: no
 * socket but the listener's, no answer, no client added by a member's
 * announcement or by a stranger's transfer. */
TEST_F(ShareDiscovery, NothingWithoutBothAutoregAndAPassphrase)
{
    const std::string passphrase = run_passphrase("off");
    struct Row {
        const char *what;
        bool autoreg, with_passphrase;
    } rows[] = {{"AUTOREG without a passphrase", true, false},
                {"a passphrase without AUTOREG", false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        SettingsKeys keys = {{"TYPE", "TEXT"},
                             {"DENYCLIENT", "1"},
                             {"CLIENT", ""},
                             {"AUTOREG", row.autoreg ? "1" : "0"}};
        if (row.with_passphrase)
            keys.push_back({"PASSPHRASE", seal_protected(passphrase)});
        start(row.autoreg ? "share-discovery-no-passphrase" : "share-discovery-no-autoreg", keys);
        Member member(passphrase);
        Inbox inbox;
        ASSERT_TRUE(member.send(ANNOUNCE_KIND_QUERY, 0, ""));
        ASSERT_TRUE(member.send(ANNOUNCE_KIND_ANNOUNCE, inbox.port, "member"));
        uint16_t named = 0;
        uint32_t from = 0;
        EXPECT_FALSE(member.answer(3000, &named, &from)) << "answered on port " << named;
        /* A stranger's sealed transfer (127.0.0.5 is in no list). */
        PeerSend sent =
            peer_send(port, seal_request(passphrase, "TEXT", z("stranger")), "src=127.0.0.5");
        EXPECT_TRUE(sent.connected);
        copy("a copy here");
        EXPECT_EQ("", inbox.take(1500)) << "a copy went to the member";
        /* The listener's, and the stranger's connection it accepted. */
        EXPECT_EQ(2, watch_counts().sockets_opened) << "a socket beyond the listener's";
        EXPECT_EQ(0, watch_counts().clipboard_sets);
        EXPECT_EQ("", key("CLIENT"));
        EXPECT_EQ("<absent>", key("AUTOCLIENT"));
        stop_and_check();
        machine = ShareMachine();
    }
}

/* Both: the plug-in answers a query and an announcement, adds the member
 * at the source address and announced port (CLIENT and AUTOCLIENT too),
 * and its next copy reaches the member sealed. */
TEST_F(ShareDiscovery, AMemberHeardIsAnsweredAddedAndSentTo)
{
    const std::string passphrase = run_passphrase("member");
    start("share-discovery-member", {{"TYPE", "TEXT"},
                                     {"DENYCLIENT", "1"},
                                     {"CLIENT", ""},
                                     {"AUTOREG", "1"},
                                     {"PASSPHRASE", seal_protected(passphrase)}});
    Member member(passphrase);
    Inbox inbox;
    uint16_t named = 0;
    uint32_t from = 0;
    /* The first datagrams may come before the worker has joined: asked
     * again until it answers. */
    bool answered = false;
    for (int i = 0; i < 10 && !answered; i++) {
        ASSERT_TRUE(member.send(ANNOUNCE_KIND_QUERY, 0, ""));
        answered = member.answer(2000, &named, &from);
    }
    ASSERT_TRUE(answered) << "no answer to a query";
    EXPECT_EQ(port, named) << "the answer names the machine's SERVERPORT";
    EXPECT_EQ("", key("CLIENT")) << "a query adds nobody";

    /* One answer a second to a source: the announcement after that. */
    Sleep(AUTO_ANSWER_INTERVAL_MS + 100);
    ASSERT_TRUE(member.send(ANNOUNCE_KIND_ANNOUNCE, inbox.port, "member"));
    EXPECT_TRUE(member.answer(5000, &named, &from)) << "no answer to an announcement";
    /* Whichever address the group brought the announcement from: the
     * member's entry is that address and the announced port. */
    std::string entry;
    ASSERT_TRUE(poll_until([&] {
        entry = key("AUTOCLIENT");
        return entry != "<absent>" && entry != "";
    })) << "the member was not written";
    EXPECT_NE(std::string::npos, entry.find(":" + std::to_string(inbox.port))) << entry;
    EXPECT_EQ(entry, key("CLIENT"));

    copy("to the member");
    std::string request = inbox.take(15000);
    ASSERT_NE("", request) << "the copy did not reach the member";
    std::string type, data;
    ASSERT_TRUE(seal_open_request(passphrase, request, &type, &data));
    EXPECT_EQ("TEXT", type);
    EXPECT_EQ(z("to the member"), data);
}

/* Both, and DENYCLIENT=1: a stranger's sealed transfer is taken and its
 * sender added on this machine's port; a plain one is refused. */
TEST_F(ShareDiscovery, AStrangersSealedTransferAddsItsSender)
{
    const std::string passphrase = run_passphrase("stranger");
    start("share-discovery-stranger", {{"TYPE", "TEXT"},
                                       {"DENYCLIENT", "1"},
                                       {"CLIENT", "desk-1"},
                                       {"AUTOREG", "1"},
                                       {"PASSPHRASE", seal_protected(passphrase)}});
    PeerSend plain = peer_send(port, share_request("TEXT", z("plain")), "src=127.0.0.6");
    EXPECT_TRUE(plain.connected);
    PeerSend other =
        peer_send(port, seal_request("another passphrase", "TEXT", z("other")), "src=127.0.0.7");
    EXPECT_TRUE(other.connected);
    EXPECT_EQ(0, watch_counts().clipboard_sets);
    PeerSend sealed =
        peer_send(port, seal_request(passphrase, "TEXT", z("sealed")), "src=127.0.0.5");
    EXPECT_GE(sealed.closed_ms, 0);
    ASSERT_TRUE(wait_clipboard_text(z("sealed"), 5000));
    ASSERT_TRUE(poll_until([&] { return key("AUTOCLIENT") == "127.0.0.5"; })) << key("AUTOCLIENT");
    EXPECT_EQ("desk-1;127.0.0.5", key("CLIENT"));
}

/* A shut-down right after the start, while the worker derives its key and
 * announces, and one after a copy: every thread ends, every socket is
 * closed once, Winsock is released as often as it was started. */
TEST_F(ShareDiscovery, StopsCleanlyWhileAnnouncing)
{
    const std::string passphrase = run_passphrase("stop");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        start("share-discovery-stop", {{"TYPE", "TEXT"},
                                       {"CLIENT", ""},
                                       {"AUTOREG", "1"},
                                       {"PASSPHRASE", seal_protected(passphrase)}});
        if (round == 2)
            copy("one copy");
        stop_and_check();
        machine = ShareMachine();
    }
}
