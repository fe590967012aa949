/* Announcements: sealing and opening, the fixed size, every byte tampered
 * with, another passphrase, the window checked before any key work, the
 * replay memory, the inner layout, and the outer type name that keeps
 * announcements and transfers apart. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "share/wire/announce.h"

// Seals announcements under a keyring shared by passphrase, then opens, alters or replays copies
// of them and compares the outcome with the expected one. Three helpers carry the common path:
// ring_for supplies the key, announcement seals a datagram with it, and open_copy opens a copy
// against a replay memory. Tests that need a key found by its salt build a receiving keyring of
// their own. Time is passed in as a number, so no result depends on the machine's clock. The rings
// in ring_for outlive a single test, so a test must leave their keys unchanged.
static const uint64_t NOW = 1800000000; /* a fixed clock reading, 2027 */

typedef std::vector<unsigned char> Bytes;

/* One keyring per passphrase for the whole file: each costs a derivation. */
static SealKeyring *ring_for(const char *passphrase)
{
    // Static arrays start zeroed and slots fill from the front, so the first null name marks the
    // first unused ring. The table keeps the passphrase pointer, not a copy: pass a literal or
    // another string that lives until the end of the run.
    static SealKeyring rings[3];
    static const char *names[3];
    for (int i = 0; i < 3; i++) {
        if (names[i] != NULL && strcmp(names[i], passphrase) == 0)
            return &rings[i];
        if (names[i] == NULL) {
            // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which compiles
            // only in a void function.
            EXPECT_EQ(1, seal_keyring_init(&rings[i], (const unsigned char *)passphrase,
                                           strlen(passphrase)));
            // Callers take the ring's own field directly, so the own key has to be made before the
            // ring is handed out.
            EXPECT_NE(nullptr, seal_keyring_own_key(&rings[i]));
            names[i] = passphrase;
            return &rings[i];
        }
    }
    // A fourth passphrase fails the test but still yields a ring, so the caller does not go on
    // with a null pointer.
    ADD_FAILURE() << "too many passphrases";
    return &rings[0];
}

// Seals one datagram stamped with at. announce_seal is given no length, so the buffer must already
// have the full fixed size.
static Bytes announcement(const char *passphrase, AnnounceKind kind, uint16_t port,
                          const char *name, uint64_t at = NOW)
{
    Bytes datagram(ANNOUNCE_DATAGRAM_BYTES);
    EXPECT_EQ(1, announce_seal(&ring_for(passphrase)->own, kind, port, name, at, datagram.data()));
    return datagram;
}

/* Opens a copy with the sender's own key (no derivation), a fresh replay
 * memory started before now unless one is given. */
static SealOutcome open_copy(const SealKey *key, Bytes datagram, Announcement *out,
                             uint64_t now = NOW, SealReplayCache *replay = NULL)
{
    // Started again at every call that gives no replay memory, so such calls do not see each
    // other's datagrams as replays. The datagram comes in by value, which leaves the caller's
    // bytes as sealed for the next attempt.
    static SealReplayCache fresh;
    if (replay == NULL) {
        seal_replay_init(&fresh, NOW - 1000);
        replay = &fresh;
    }
    return announce_open(key, replay, datagram.data(), datagram.size(), now, out);
}

TEST(Announce, OpensWhatWasSealedAndEveryDatagramHasOneSize)
{
    struct Row {
        AnnounceKind kind;
        uint16_t port;
        std::string name;
    };
    // The rows take the edges of each field: ports 1 and 65535, port 0 for a query, names of 0 and
    // 63 bytes, and bytes above 0x7F, which must come back unchanged.
    const Row rows[] = {
        {ANNOUNCE_KIND_ANNOUNCE, 10000, "desk-1"},
        {ANNOUNCE_KIND_ANSWER, 65535, std::string(63, 'n')},
        {ANNOUNCE_KIND_ANSWER, 1, ""},
        {ANNOUNCE_KIND_QUERY, 0, ""},
        {ANNOUNCE_KIND_ANNOUNCE, 10001, "\x83\x65\x83\x4C" /* code page 932 bytes */},
    };
    const SealKey *key = &ring_for("group passphrase")->own;
    for (const Row &row : rows) {
        Bytes datagram = announcement("group passphrase", row.kind, row.port, row.name.c_str());
        ASSERT_EQ((size_t)ANNOUNCE_DATAGRAM_BYTES, datagram.size());
        // Pins the number itself. The size check above follows the constant, so it would still
        // pass after a change that makes datagrams of the old size malformed.
        EXPECT_EQ(120, ANNOUNCE_DATAGRAM_BYTES);
        // An empty name is found at offset 0 of anything, and a byte or two can turn up in sealed
        // bytes by chance. From four bytes on, a match practically means the name was sent
        // readable.
        if (row.name.size() >= 4) {
            std::string seen(datagram.begin(), datagram.end());
            EXPECT_EQ(std::string::npos, seen.find(row.name)) << "the name is not in the clear";
        }
        Announcement opened;
        // Fatal on failure, because the fields compared below need not be filled when opening
        // fails.
        ASSERT_EQ(SEAL_OPENED, open_copy(key, datagram, &opened)) << row.name;
        EXPECT_EQ(row.kind, opened.kind);
        EXPECT_EQ(row.port, opened.port);
        EXPECT_EQ(row.name, opened.name);
        EXPECT_EQ(NOW, opened.timestamp);
        EXPECT_EQ(0, memcmp(key->salt, opened.salt, SEAL_SALT_BYTES));
    }
}

TEST(Announce, TheSealerRefusesWhatAnAnnouncementCannotCarry)
{
    const SealKey *key = &ring_for("group passphrase")->own;
    struct Row {
        // An int, so that rows can hold 0 and 4, the values on either side of the valid kinds 1 to
        // 3.
        int kind;
        uint16_t port;
        const char *name;
        int sealed;
    };
    const Row rows[] = {
        {ANNOUNCE_KIND_QUERY, 10000, "", 0},  /* a query names no port */
        {ANNOUNCE_KIND_ANNOUNCE, 0, "pc", 0}, /* an announcement must */
        {ANNOUNCE_KIND_ANSWER, 0, "pc", 0},
        {0, 10000, "pc", 0},
        {4, 10000, "pc", 0},
        {ANNOUNCE_KIND_ANNOUNCE, 10000, "line\nend", 0},
        {ANNOUNCE_KIND_ANNOUNCE, 10000, "tab\there", 0},
        {ANNOUNCE_KIND_ANNOUNCE, 10000, "del\x7f", 0},
        {ANNOUNCE_KIND_ANNOUNCE, 10000, "spaces are fine", 1},
    };
    for (const Row &row : rows) {
        unsigned char out[ANNOUNCE_DATAGRAM_BYTES];
        // Filled with a non-zero pattern first, so the zeros expected after a refusal can only
        // have been written by the sealer.
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(row.sealed, announce_seal(key, row.kind, row.port, row.name, NOW, out))
            << row.kind << " " << row.port << " " << row.name;
        if (!row.sealed) {
            EXPECT_EQ(Bytes(sizeof out, 0), Bytes(out, out + sizeof out)) << "wiped";
        }
    }
    // A zeroed key has its ready flag at 0 and must be refused, as a null key is.
    SealKey unready;
    memset(&unready, 0, sizeof unready);
    unsigned char out[ANNOUNCE_DATAGRAM_BYTES];
    EXPECT_EQ(0, announce_seal(&unready, ANNOUNCE_KIND_ANNOUNCE, 1, "pc", NOW, out));
    EXPECT_EQ(0, announce_seal(NULL, ANNOUNCE_KIND_ANNOUNCE, 1, "pc", NOW, out));

    /* A longer name is cut at 63 bytes. */
    std::string long_name(100, 'x');
    // Length is treated differently from content: a control character refuses the whole
    // announcement, while 100 bytes of name are sealed and 63 come back.
    Bytes datagram = announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 5, long_name.c_str());
    Announcement opened;
    ASSERT_EQ(SEAL_OPENED, open_copy(key, datagram, &opened));
    EXPECT_EQ(std::string(63, 'x'), opened.name);
}

TEST(Announce, NoByteCanBeChangedAddedOrTakenAway)
{
    const SealKey *key = &ring_for("group passphrase")->own;
    Bytes datagram = announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 10000, "desk");
    Announcement opened;
    // Two flips per byte, one of the lowest bit and one of the highest, so a small and a large
    // change are both tried at every offset.
    for (size_t i = 0; i < datagram.size(); i++)
        for (unsigned char flip : {0x01, 0x80}) {
            Bytes work = datagram;
            work[i] ^= flip;
            // The outcome tells which check caught the change. Byte 0 is judged first as format,
            // then the readable timestamp against the window, and the rest by the tag. NOW ends in
            // a zero byte, so flipping its lowest bit moves the stamp by one second: still in the
            // window, hence forged and not stale. The expected value asks the window function
            // instead of listing offsets.
            SealOutcome want = SEAL_FORGED;
            if (i == 0)
                want = SEAL_MALFORMED;
            else if (!seal_timestamp_in_window(sealed_body_timestamp(work.data()), NOW))
                want = SEAL_STALE; /* moved out of the window, and never opened */
            EXPECT_EQ(want, open_copy(key, work, &opened)) << "byte " << i << " xor " << (int)flip;
        }
    for (size_t length : {(size_t)0, (size_t)1, (size_t)SEAL_HEADER_BYTES, datagram.size() - 1,
                          datagram.size() + 1}) {
        // Cuts the datagram short, or appends one zero byte. At length 0 the copy's data pointer
        // may be null, so the size has to be judged before any byte is read.
        Bytes work = datagram;
        work.resize(length, 0);
        EXPECT_EQ(SEAL_MALFORMED, open_copy(key, work, &opened)) << "length " << length;
    }
}

TEST(Announce, AnotherPassphraseOpensNothing)
{
    Bytes datagram = announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 10000, "desk");
    Announcement opened;
    // A wrong passphrase gives the same outcome as altered bytes; the caller cannot tell the two
    // apart.
    EXPECT_EQ(SEAL_FORGED, open_copy(&ring_for("another passphrase")->own, datagram, &opened));
}

TEST(Announce, AnnouncementsAndTransfersNeverOpenAsEachOther)
{
    const SealKey *key = &ring_for("group passphrase")->own;
    /* A transfer of exactly an announcement's size, under the same key. */
    size_t data_size = ANNOUNCE_DATAGRAM_BYTES - sealed_body_size(4, 0);
    // The 4 is the length of "TEXT". The data takes what an empty transfer of that type leaves of
    // the announcement size, and this confirms that the sum comes out exactly, so the refusal
    // below cannot be due to size.
    ASSERT_EQ((size_t)ANNOUNCE_DATAGRAM_BYTES, sealed_body_size(4, data_size));
    Bytes transfer(ANNOUNCE_DATAGRAM_BYTES, 0);
    memset(sealed_body_data(transfer.data(), 4), 'a', data_size);
    // Seals in place: the data was written at its offset inside the buffer beforehand.
    ASSERT_EQ(1, seal_body(key, "TEXT", transfer.data(), transfer.size(), NOW));
    Announcement heard;
    EXPECT_EQ(SEAL_FORGED, open_copy(key, transfer, &heard));

    Bytes datagram = announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 10000, "desk");
    SealOpened opened;
    Bytes work = datagram;
    // The other direction, with the key given directly. Each attempt gets a fresh copy because
    // opening works on the buffer it is handed.
    EXPECT_EQ(SEAL_FORGED, open_sealed_body(key, work.data(), work.size(), &opened));
    SealReplayCache replay;
    seal_replay_init(&replay, NOW - 1000);
    work = datagram;
    /* Another member of the group (a receiver refuses its own salt before
     * any key work), holding the sender's key. */
    SealKeyring member;
    ASSERT_EQ(1, seal_keyring_init(&member, (const unsigned char *)"group passphrase", 16));
    // With the key already in the ring, a missing key cannot be the reason for the refusal that
    // follows.
    seal_keyring_keep(&member, key);
    EXPECT_EQ(SEAL_FORGED,
              receive_sealed_body(&member, &replay, work.data(), work.size(), NOW, &opened));
    seal_keyring_wipe(&member);

    /* The outer names are what keeps them apart: the same bytes under
     * the other name. */
    work = datagram;
    // The control for the refusals around it: the datagram is intact and the key is right, so only
    // the name given to the opener differs.
    EXPECT_EQ(SEAL_OPENED, open_body_under(ANNOUNCE_TYPE_NAME, key, work.data(), work.size()));
    work = datagram;
    EXPECT_EQ(SEAL_FORGED, open_body_under(SEAL_TYPE_NAME, key, work.data(), work.size()));
    work = datagram;
    EXPECT_EQ(SEAL_FORGED, open_body_under("NIRUShare-announce", key, work.data(), work.size()));
}

TEST(Announce, OuterTypeNamesOfTheVariantAreBounded)
{
    const SealKey *key = &ring_for("group passphrase")->own;
    // These strings must outlive the rows, which hold only their c_str pointers.
    std::string longest(SEAL_OUTER_NAME_MAX, 'o'), longer(SEAL_OUTER_NAME_MAX + 1, 'o');
    struct Row {
        const char *name;
        size_t size;
        int sealed;
    };
    // Both limits are tried from each side: a name of SEAL_OUTER_NAME_MAX bytes and one byte more,
    // a body with one byte of plain text and one with none. Empty and null names are refused too.
    const Row rows[] = {
        {longest.c_str(), 60, 1},
        {longer.c_str(), 60, 0},
        {"", 60, 0},
        {NULL, 60, 0},
        {"x", SEAL_HEADER_BYTES + SEAL_TAG_BYTES + 1, 1},
        {"x", SEAL_HEADER_BYTES + SEAL_TAG_BYTES, 0}, /* no plain text */
    };
    for (const Row &row : rows) {
        Bytes body(row.size, 'p');
        EXPECT_EQ(row.sealed, seal_body_under(row.name, key, body.data(), body.size(), NOW))
            << (row.name ? strlen(row.name) : 0) << " " << row.size;
        if (row.sealed) {
            EXPECT_EQ(SEAL_OPENED, open_body_under(row.name, key, body.data(), body.size()));
            // Opening restores the plain text in place, between header and tag. For the smallest
            // sealed row that is a single 'p'.
            EXPECT_EQ(Bytes(row.size - SEAL_HEADER_BYTES - SEAL_TAG_BYTES, 'p'),
                      Bytes(body.begin() + SEAL_HEADER_BYTES, body.end() - SEAL_TAG_BYTES));
        }
    }
}

TEST(Announce, TheWindowIsJudgedBeforeAnyKeyWork)
{
    struct Row {
        int64_t offset;
        SealOutcome outcome;
    };
    const Row rows[] = {
        {0, SEAL_OPENED},
        {SEAL_CLOCK_SKEW_SECONDS, SEAL_OPENED},
        {-SEAL_CLOCK_SKEW_SECONDS, SEAL_OPENED},
        {SEAL_CLOCK_SKEW_SECONDS + 1, SEAL_STALE},
        {-SEAL_CLOCK_SKEW_SECONDS - 1, SEAL_STALE},
        {-100000, SEAL_STALE},
    };
    for (const Row &row : rows) {
        // The sum is made in signed numbers so that a negative offset moves the stamp back:
        // -100000 gives 1799900000.
        Bytes datagram = announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 10000, "desk",
                                      (uint64_t)((int64_t)NOW + row.offset));
        /* A receiver that has never met the sender's salt. */
        SealKeyring receiver;
        // A new ring for every row. The sender's salt is the same throughout, so a shared ring
        // would still hold the key derived for the first row and the count below would be 1 for
        // stale rows as well.
        ASSERT_EQ(1, seal_keyring_init(&receiver, (const unsigned char *)"group passphrase", 16));
        SealReplayCache replay;
        // The floor must lie below the oldest stamp the window admits, or the row at
        // -SEAL_CLOCK_SKEW_SECONDS would count as replayed instead of opening.
        seal_replay_init(&replay, NOW - 1000);
        Announcement opened;
        EXPECT_EQ(row.outcome, announce_receive(&receiver, &replay, datagram.data(),
                                                datagram.size(), NOW, &opened))
            << row.offset;
        /* A stale one cost no derivation: no key was made for its salt. */
        int derived = 0;
        // Counts the ready keys in the cache, where a key derived for another member's salt is
        // kept once it opens something.
        for (const SealKey &key : receiver.cache)
            derived += key.ready;
        EXPECT_EQ(row.outcome == SEAL_OPENED ? 1 : 0, derived) << row.offset;
        seal_keyring_wipe(&receiver);
    }
}

TEST(Announce, AReplayAddsNothingAndOldRecordingsAreBelowTheFloor)
{
    const SealKey *key = &ring_for("group passphrase")->own;
    SealReplayCache replay;
    // The floor is inclusive: a stamp of NOW opens below, and one of NOW - 1 is refused.
    seal_replay_init(&replay, NOW);
    Bytes datagram = announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 10000, "desk");
    Announcement opened;
    EXPECT_EQ(SEAL_OPENED, open_copy(key, datagram, &opened, NOW + 1, &replay));
    EXPECT_EQ(SEAL_REPLAYED, open_copy(key, datagram, &opened, NOW + 1, &replay));
    // The entry has to be remembered for as long as its stamp is in the window. If it were dropped
    // within these 200 seconds, the recording would open again.
    EXPECT_EQ(SEAL_REPLAYED, open_copy(key, datagram, &opened, NOW + 200, &replay));
    /* Stamped before the memory began: what came before is not known. */
    Bytes earlier =
        announcement("group passphrase", ANNOUNCE_KIND_ANNOUNCE, 10000, "desk", NOW - 1);
    // Its stamp is well within the window and it was not seen before, so the floor alone refuses
    // it, with the same outcome as a true replay.
    EXPECT_EQ(SEAL_REPLAYED, open_copy(key, earlier, &opened, NOW + 1, &replay));
    /* A forged or malformed datagram takes no place in the memory: the
     * genuine one still opens after its forgery was refused. */
    Bytes genuine = announcement("group passphrase", ANNOUNCE_KIND_ANSWER, 10000, "desk", NOW + 2);
    Bytes forged = genuine;
    // Changes a byte past the header, so the stamp and salt stay those of the genuine datagram.
    forged[SEAL_HEADER_BYTES + 5] ^= 1;
    EXPECT_EQ(SEAL_FORGED, open_copy(key, forged, &opened, NOW + 2, &replay));
    // Would be SEAL_REPLAYED if the memory recorded a datagram before its tag was verified.
    EXPECT_EQ(SEAL_OPENED, open_copy(key, genuine, &opened, NOW + 2, &replay));
}

TEST(Announce, AnAuthenticDatagramOfAnotherLayoutIsRefused)
{
    const SealKey *key = &ring_for("group passphrase")->own;
    /* Plain texts sealed properly under the announcement's name. */
    auto plain = [](int kind, int port, int length, const std::string &name, int pad) {
        // Builds the inner layout by hand: kind, port with the high byte first, name length, name,
        // zero padding. Port 10000 is 0x2710 and becomes 0x27, 0x10. The stated length is
        // independent of the name copied, so a row can make them disagree.
        Bytes p(ANNOUNCE_PLAIN_BYTES, 0);
        p[0] = (unsigned char)kind;
        p[1] = (unsigned char)(port >> 8);
        p[2] = (unsigned char)port;
        p[3] = (unsigned char)length;
        memcpy(p.data() + 4, name.data(), name.size() < 63 ? name.size() : 63);
        // -1 leaves the last byte zero; any other value is written there as padding.
        if (pad >= 0)
            p[ANNOUNCE_PLAIN_BYTES - 1] = (unsigned char)pad;
        return p;
    };
    struct Row {
        const char *what;
        Bytes plain;
        SealOutcome outcome;
    };
    // Lengths 64 and 255 claim more than the 63 bytes a name may have. The row with a NUL gives
    // its size explicitly, since the string would otherwise end at "de".
    const Row rows[] = {
        {"well formed", plain(1, 10000, 4, "desk", -1), SEAL_OPENED},
        {"kind 0", plain(0, 10000, 4, "desk", -1), SEAL_BAD_TYPE},
        {"kind 4", plain(4, 10000, 4, "desk", -1), SEAL_BAD_TYPE},
        {"announce on port 0", plain(1, 0, 4, "desk", -1), SEAL_BAD_TYPE},
        {"query with a port", plain(3, 1, 0, "", -1), SEAL_BAD_TYPE},
        {"name length 64", plain(2, 1, 64, "desk", -1), SEAL_BAD_TYPE},
        {"name length 255", plain(2, 1, 255, "desk", -1), SEAL_BAD_TYPE},
        {"a NUL in the name", plain(2, 1, 5, std::string("de\0sk", 5), -1), SEAL_BAD_TYPE},
        {"padding not zero", plain(2, 1, 4, "desk", 1), SEAL_BAD_TYPE},
        {"63 bytes, no padding", plain(2, 1, 63, std::string(63, 'z'), -1), SEAL_OPENED},
    };
    for (const Row &row : rows) {
        Bytes datagram(ANNOUNCE_DATAGRAM_BYTES, 0);
        memcpy(datagram.data() + SEAL_HEADER_BYTES, row.plain.data(), row.plain.size());
        // Goes round announce_seal, which would refuse these contents. The tag is therefore valid,
        // and SEAL_BAD_TYPE can come only from the check of the opened layout.
        ASSERT_EQ(1,
                  seal_body_under(ANNOUNCE_TYPE_NAME, key, datagram.data(), datagram.size(), NOW));
        Announcement opened;
        EXPECT_EQ(row.outcome, open_copy(key, datagram, &opened)) << row.what;
    }
}
