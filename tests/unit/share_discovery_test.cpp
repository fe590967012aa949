/* What a member makes of the datagrams at its announcement socket (its
 * own, stale, forged, replayed, the bounds on derivations per address and
 * in all, keys kept only once verified), and the settings file's CLIENT
 * and AUTOCLIENT as members are heard. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "share/auto_entries.h"
#include "share/discovery_judge.h"

// Feeds sealed datagrams from made-up machines to a discovery receiver and checks the verdict, the
// keys it keeps and the derivations it counts. Machine plays the sender and Receiver wraps the
// judge, each with a keyring of its own, so a key met for the first time has to be derived from
// the salt in the datagram. Two clocks are passed in: wall seconds for the stamps, and
// milliseconds for the derivation and answer limits. The later tests turn members heard into new
// values of the two settings keys as plain strings, and check the limit on answers per source.
static const uint64_t WALL = 1800000000;
// The bytes read the same in both directions, so the value holds on either byte order.
static const uint32_t MEMBER = 0x0A00000A; /* 10.0.0.10, network order */

typedef std::vector<unsigned char> Bytes;

struct Machine {
    SealKeyring ring;
    explicit Machine(const char *passphrase)
    {
        EXPECT_EQ(1,
                  seal_keyring_init(&ring, (const unsigned char *)passphrase, strlen(passphrase)));
        EXPECT_NE(nullptr, seal_keyring_own_key(&ring));
    }
    Bytes datagram(AnnounceKind kind, uint16_t port, const char *name, uint64_t at = WALL)
    {
        Bytes out(ANNOUNCE_DATAGRAM_BYTES);
        EXPECT_EQ(1, announce_seal(&ring.own, kind, port, name, at, out.data()));
        return out;
    }
};

// The receiver works on the ring it was started with: keys it learns turn up in ring. Keep the
// object where it was built, since a copy's receiver would still refer to the first object's ring.
struct Receiver {
    SealKeyring ring;
    DiscoveryReceiver receiver;
    explicit Receiver(const char *passphrase)
    {
        EXPECT_EQ(1,
                  seal_keyring_init(&ring, (const unsigned char *)passphrase, strlen(passphrase)));
        // Starts the replay memory ten seconds before WALL, so a datagram stamped WALL opens and
        // one stamped WALL - 60 counts as replayed.
        discovery_receiver_start(&receiver, &ring, WALL - 10);
    }
    // now_ms places the call in a derivation window and wall judges the stamp; the two are
    // independent. Without out, the opened announcement is dropped.
    DiscoveryTake take(Bytes datagram, uint32_t from, int64_t now_ms, SealOutcome *outcome,
                       Announcement *out = NULL, uint64_t wall = WALL)
    {
        Announcement scratch;
        return discovery_judge(&receiver, datagram.data(), datagram.size(), from, now_ms, wall,
                               out != NULL ? out : &scratch, outcome);
    }
};

TEST(DiscoveryJudge, OpensAMembersAnnouncementAndKeepsItsKey)
{
    Machine member("desk group");
    Receiver r("desk group");
    SealOutcome outcome;
    Announcement heard;
    // The first datagram from this member: its key is derived, proved by the tag and then kept, as
    // the lookup below confirms.
    EXPECT_EQ(DISCOVERY_OPENED, r.take(member.datagram(ANNOUNCE_KIND_ANNOUNCE, 10001, "desk-2"),
                                       MEMBER, 0, &outcome, &heard));
    EXPECT_EQ(ANNOUNCE_KIND_ANNOUNCE, heard.kind);
    EXPECT_EQ(10001, heard.port);
    EXPECT_STREQ("desk-2", heard.name);
    EXPECT_NE(nullptr, seal_keyring_find(&r.ring, member.ring.own.salt));
    /* The same datagram again: a replay, and no new derivation. */
    int32_t counted = r.receiver.window_count;
    Bytes again = member.datagram(ANNOUNCE_KIND_ANSWER, 10001, "desk-2");
    EXPECT_EQ(DISCOVERY_OPENED, r.take(again, MEMBER, 1, &outcome));
    // The very bytes that opened one line earlier, so only the replay memory can refuse them.
    EXPECT_EQ(DISCOVERY_REFUSED, r.take(again, MEMBER, 2, &outcome));
    EXPECT_EQ(SEAL_REPLAYED, outcome);
    EXPECT_EQ(counted, r.receiver.window_count);
}

TEST(DiscoveryJudge, ItsOwnStaleForgedAndForeignDatagramsAreRefused)
{
    Receiver r("desk group");
    SealOutcome outcome;
    /* Its own, come back through the group: no key work at all. */
    ASSERT_NE(nullptr, seal_keyring_own_key(&r.ring));
    Bytes own(ANNOUNCE_DATAGRAM_BYTES);
    ASSERT_EQ(1, announce_seal(&r.ring.own, ANNOUNCE_KIND_ANNOUNCE, 10000, "me", WALL, own.data()));
    EXPECT_EQ(DISCOVERY_OWN, r.take(own, MEMBER, 0, &outcome));
    // Still zero: its own datagram does not use up the budget meant for other members.
    EXPECT_EQ(0, r.receiver.window_count);

    Machine member("desk group");
    /* Stale, or stamped before the receiver started: refused before any key. */
    EXPECT_EQ(DISCOVERY_REFUSED, r.take(member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, "", WALL - 3600),
                                        MEMBER, 0, &outcome));
    // An hour old is outside the window, which is judged on the readable stamp, so nothing is
    // derived.
    EXPECT_EQ(SEAL_STALE, outcome);
    EXPECT_EQ(0, r.receiver.window_count);
    // A minute old is inside the window but below the start of the replay memory. That is judged
    // after the tag, so this refusal does cost a derivation.
    EXPECT_EQ(DISCOVERY_REFUSED, r.take(member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, "", WALL - 60),
                                        MEMBER, 0, &outcome));
    EXPECT_EQ(SEAL_REPLAYED, outcome) << "before the replay memory began";
    /* Its tag verified all the same: the key is the member's. */
    EXPECT_NE(nullptr, seal_keyring_find(&r.ring, member.ring.own.salt));
    /* Wrong size. */
    Bytes short_one = member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, "");
    short_one.pop_back();
    EXPECT_EQ(DISCOVERY_REFUSED, r.take(short_one, MEMBER, 0, &outcome));
    EXPECT_EQ(SEAL_MALFORMED, outcome);
    /* Another passphrase, and a byte altered: derived for, never kept. */
    Machine stranger("another group");
    // The receiver derives from its own passphrase and the stranger's salt, which gives another
    // key than the stranger's, so the tag fails.
    EXPECT_EQ(DISCOVERY_REFUSED,
              r.take(stranger.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, ""), MEMBER, 0, &outcome));
    EXPECT_EQ(SEAL_FORGED, outcome);
    // Keeping unproven keys would let strangers fill the ring and displace those of real members.
    EXPECT_EQ(nullptr, seal_keyring_find(&r.ring, stranger.ring.own.salt));
    Bytes altered = member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, "");
    altered[60] ^= 0x01;
    EXPECT_EQ(DISCOVERY_REFUSED, r.take(altered, MEMBER, 0, &outcome));
    EXPECT_EQ(SEAL_FORGED, outcome);
    /* The genuine one then opens without a second derivation of its salt. */
    int32_t counted = r.receiver.window_count;
    EXPECT_EQ(DISCOVERY_OPENED,
              r.take(member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, ""), MEMBER, 0, &outcome));
    // The failed copy neither removed the member's key nor marked the genuine datagram as seen.
    EXPECT_EQ(counted, r.receiver.window_count);
}

/* Forged salts: RECEIVE_DERIVES_PER_ADDRESS per source address, and
 * DISCOVERY_DERIVES_MAX over every address together (a UDP source address
 * is whatever the sender wrote), each within its window. */
TEST(DiscoveryJudge, DerivationsAreBoundedPerAddressAndInAll)
{
    Receiver r("desk group");
    SealOutcome outcome;
    // One template for all attempts; the loops change only the salt, which saves deriving a sender
    // key for each.
    Bytes forged = Machine("desk group").datagram(ANNOUNCE_KIND_ANNOUNCE, 1, "");
    forged[50] ^= 0x80; /* fails its tag whatever the key */
    int derived = 0;
    for (int i = 0; i < RECEIVE_DERIVES_PER_ADDRESS + 3; i++) {
        Bytes d = forged;
        // A different salt each time, so no attempt can find a key in the ring and each one would
        // need its own derivation.
        memset(d.data() + SEAL_OFFSET_SALT, 0x30 + i, SEAL_SALT_BYTES);
        // A refusal for a bad tag means a key was derived; only DISCOVERY_OVER_BUDGET means the
        // work was declined.
        if (r.take(d, MEMBER, i, &outcome) != DISCOVERY_OVER_BUDGET)
            derived++;
    }
    EXPECT_EQ(RECEIVE_DERIVES_PER_ADDRESS, derived);

    Receiver all("desk group");
    derived = 0;
    // The attempts are one millisecond apart, so they all fall within a single window.
    for (int i = 0; i < DISCOVERY_DERIVES_MAX + 10; i++) {
        Bytes d = forged;
        memset(d.data() + SEAL_OFFSET_SALT, i, SEAL_SALT_BYTES);
        // Only the first salt byte is fixed; the others still carry i and keep the salts distinct.
        d[SEAL_OFFSET_SALT] = 0xEE;
        uint32_t made_up = 0x0100000A + ((uint32_t)i << 24); /* 10.0.0.x */
        if (all.take(d, made_up, i, &outcome) != DISCOVERY_OVER_BUDGET)
            derived++;
    }
    EXPECT_EQ(DISCOVERY_DERIVES_MAX, derived);
    /* A new window lets the genuine member in. */
    Machine member("desk group");
    // The price of the total bound: once it is spent, a genuine member whose key is not yet known
    // has to wait as well.
    EXPECT_EQ(DISCOVERY_OVER_BUDGET,
              all.take(member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, ""), MEMBER, 100, &outcome));
    EXPECT_EQ(DISCOVERY_OPENED, all.take(member.datagram(ANNOUNCE_KIND_ANNOUNCE, 1, ""), MEMBER,
                                         100 + RECEIVE_DERIVE_WINDOW_MS, &outcome));
}

/* --- the settings file --- */

struct FileRow {
    const char *name;
    // The values of CLIENT and AUTOCLIENT before the call. The second marks which entries of the
    // first were added automatically.
    const char *clients, *autos;
    const char *host;
    // old_port is the one the member was listed under so far, port the one it is heard on now;
    // they differ when an assumed port is corrected.
    uint16_t old_port, port;
    // When 0, nothing is to be written and the two values after are not compared.
    int changed;
    const char *clients_after, *autos_after;
};

TEST(AutoEntries, MembersHeardInTheSettingsFile)
{
    const FileRow rows[] = {
        {"a first member", "", "", "10.0.0.2", 10000, 10000, 1, "10.0.0.2", "10.0.0.2"},
        {"beside the user's", "desk-1;10.0.0.3:10002", "", "10.0.0.2", 10001, 10001, 1,
         "desk-1;10.0.0.3:10002;10.0.0.2:10001", "10.0.0.2:10001"},
        {"known already", "10.0.0.2", "10.0.0.2", "10.0.0.2", 10000, 10000, 0, "", ""},
        {"the user's own entry stays unmarked", "10.0.0.2", "", "10.0.0.2", 10000, 10000, 0, "",
         ""},
        {"a guessed port learnt", "a;10.0.0.2;b", "10.0.0.2", "10.0.0.2", 10000, 10005, 1,
         "a;b;10.0.0.2:10005", "10.0.0.2:10005"},
        {"a guessed port of the user's entry is not moved", "10.0.0.2", "", "10.0.0.2", 10000,
         10005, 1, "10.0.0.2;10.0.0.2:10005", "10.0.0.2:10005"},
        {"the default list", "client.invalid", "", "10.0.0.2", 10000, 10000, 1,
         "client.invalid;10.0.0.2", "10.0.0.2"},
        {"heard again: the newest", "10.0.0.2;10.0.0.3", "10.0.0.2;10.0.0.3", "10.0.0.2", 10000,
         10000, 1, "10.0.0.2;10.0.0.3", "10.0.0.3;10.0.0.2"},
        {"marks of entries gone from CLIENT, and second copies, dropped", "10.0.0.3",
         "10.0.0.2;10.0.0.3;10.0.0.3", "10.0.0.3", 10000, 10000, 1, "10.0.0.3", "10.0.0.3"},
        {"a host the list syntax would split", "", "", "10.0.0.2;x", 10000, 10000, 0, "", ""},
    };
    for (const FileRow &row : rows) {
        SCOPED_TRACE(row.name);
        // One size is passed for both results, so the two buffers must be equally large.
        char clients[512] = "", autos[512] = "";
        EXPECT_EQ(row.changed,
                  auto_entries_heard(row.clients, row.autos, 10000, row.host, row.old_port,
                                     row.port, clients, autos, sizeof clients));
        if (row.changed) {
            EXPECT_STREQ(row.clients_after, clients);
            EXPECT_STREQ(row.autos_after, autos);
        }
    }
}

TEST(AutoEntries, TheOldestAutomaticEntryLeavesBothKeysPastTheBound)
{
    std::string clients = "desk-1", autos;
    // Runs two past the bound, and each result is the input of the next call, as if the file were
    // read back every time. Hosts 0 and 1 are the oldest and should be gone at the end.
    for (int i = 0; i < AUTO_CLIENTS_MAX + 2; i++) {
        std::string host = "10.0.1." + std::to_string(i);
        char c[2048], a[2048];
        ASSERT_EQ(1, auto_entries_heard(clients.c_str(), autos.c_str(), 10000, host.c_str(), 10000,
                                        10000, c, a, sizeof c));
        clients = c;
        autos = a;
    }
    EXPECT_EQ(0u, autos.find("10.0.1.2;")) << autos;
    EXPECT_EQ(0u, clients.find("desk-1;10.0.1.2;")) << clients << ": the user's entry stays";
    EXPECT_EQ(std::string::npos, clients.find("10.0.1.1;"));
    EXPECT_NE(std::string::npos, autos.find("10.0.1.17"));
    char too_small[8];
    // The host has ten characters and the buffer holds seven and a terminator, so the call reports
    // no change instead of a shortened list.
    EXPECT_EQ(0, auto_entries_heard("", "", 10000, "10.0.0.200", 10000, 10000, too_small, too_small,
                                    sizeof too_small))
        << "a value that would not fit leaves the file alone";
}

TEST(AutoEntries, ListedEntriesCompareHostsWithoutCase)
{
    char a[] = "Desk-1", b[] = "10.0.0.2";
    char *hosts[] = {a, b};
    uint16_t ports[] = {10000, 10001};
    EXPECT_EQ(1, client_entry_listed(hosts, ports, 2, "desk-1", 10000));
    // Port 10001 is in the list but belongs to the other host: host and port are compared as a
    // pair at the same index.
    EXPECT_EQ(0, client_entry_listed(hosts, ports, 2, "desk-1", 10001));
    EXPECT_EQ(1, client_entry_listed(hosts, ports, 2, "10.0.0.2", 10001));
    // The count decides, not the arrays: with 0 nothing is listed.
    EXPECT_EQ(0, client_entry_listed(hosts, ports, 0, "10.0.0.2", 10001));
    char text[16];
    // On a little-endian machine the bytes in memory are C0 A8 01 0A, that is 192, 168, 1, 10.
    // Sixteen characters hold the longest dotted address and its terminator.
    auto_format_address(0x0A01A8C0, text);
    EXPECT_STREQ("192.168.1.10", text);
}

/* Members behind one address (one host) announce from ports of their own:
 * each is answered, once a second; the bound in all stays AUTO_RATE_SLOTS. */
TEST(DiscoveryAnswers, BoundedPerSourceAddressAndPort)
{
    AutoGroup group;
    auto_group_start(&group, 0);
    Announcement announce = {};
    announce.kind = ANNOUNCE_KIND_ANNOUNCE;
    announce.port = 10001;
    // Two ports are in play: 40001 is where the datagram came from and limits the answers, 10001
    // is the announced one and identifies the list entry.
    EXPECT_EQ(1, auto_group_heard_from(&group, MEMBER, 40001, &announce, 0, 10).answer);
    announce.port = 10002;
    EXPECT_EQ(1, auto_group_heard_from(&group, MEMBER, 40002, &announce, 0, 20).answer)
        << "another member on the same address";
    EXPECT_EQ(0, auto_group_heard_from(&group, MEMBER, 40002, &announce, 0, 30).answer)
        << "the same source within the interval";
    // Same address, two announced ports: two members. The refused answer at 30 did not affect the
    // list.
    EXPECT_EQ(2, group.clients.count);
    // Counted from the answer at 20; the refusal at 30 did not extend the wait.
    EXPECT_EQ(
        1, auto_group_heard_from(&group, MEMBER, 40002, &announce, 0, 20 + AUTO_ANSWER_INTERVAL_MS)
               .answer);
    AutoRate rate;
    auto_rate_init(&rate);
    int allowed = 0;
    // Three times as many sources as slots, differing only in port and all within one interval, so
    // no slot can be taken over.
    for (int i = 0; i < 3 * AUTO_RATE_SLOTS; i++)
        allowed += auto_rate_allow_source(&rate, MEMBER, (uint16_t)(1000 + i), 100 + i % 7, 1000);
    EXPECT_EQ(AUTO_RATE_SLOTS, allowed) << "sources made up by port cost no more than by address";
}
