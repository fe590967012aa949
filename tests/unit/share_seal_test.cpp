/* Sealed transfer bodies: sealing and opening round trips, every byte
 * tampered with, wrong passphrases, the timestamp window, replays, and the
 * keyring's cache of keys by salt. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "share/wire/seal.h"

// Drives sealing and opening with passphrases, type names and clock readings set by the tests, so
// no result hangs on the real time. The seal helper sizes a body, puts the data in its place and
// has seal_body encrypt it there with the ring's own key. A Receiver opens such a body with its
// own keyring and replay cache and answers with a SealOutcome. Other tests go below that path:
// they call open_sealed_body with a key in hand, which leaves out clock and replays, or work the
// key cache and the replay cache alone.
static const uint64_t NOW = 1800000000; /* a fixed clock reading, 2027 */

// The caller owns the ring and deletes it. EXPECT stands here because a failing ASSERT returns
// without a value, which a function with a result cannot do.
static SealKeyring *make_ring(const char *passphrase)
{
    SealKeyring *ring = new SealKeyring;
    EXPECT_EQ(1, seal_keyring_init(ring, (const unsigned char *)passphrase, strlen(passphrase)));
    return ring;
}

/* A sealed body of data under type, by the ring's own key, stamped at. */
static std::vector<unsigned char> seal(SealKeyring *ring, const char *type, const std::string &data,
                                       uint64_t at = NOW)
{
    // A size of 0 is the refusal for a type name or data that cannot travel.
    size_t size = sealed_body_size(strlen(type), data.size());
    EXPECT_NE(0u, size);
    std::vector<unsigned char> body(size);
    // The data has to be in place before seal_body runs, since that encrypts the buffer where it
    // lies.
    memcpy(sealed_body_data(body.data(), strlen(type)), data.data(), data.size());
    const SealKey *key = seal_keyring_own_key(ring);
    EXPECT_NE(nullptr, key);
    EXPECT_EQ(1, seal_body(key, type, body.data(), body.size(), at));
    return body;
}

// One receiving side: a keyring it owns and the replay cache that goes with it, which remembers
// nonces from one take to the next.
struct Receiver {
    SealKeyring *ring;
    SealReplayCache replay;
    // The default start must lie no later than the oldest stamp the window admits, or the window
    // test would meet SEAL_REPLAYED where it expects SEAL_OPENED.
    explicit Receiver(const char *passphrase, uint64_t start = NOW - 1000)
        : ring(make_ring(passphrase))
    {
        seal_replay_init(&replay, start);
    }
    ~Receiver()
    {
        // Wiping does not free the ring, so the delete must still follow, and in this order.
        seal_keyring_wipe(ring);
        delete ring;
    }
    /* Opens a copy of the body at the clock reading now. */
    SealOutcome take(std::vector<unsigned char> body, SealOpened *opened, uint64_t now = NOW)
    {
        // Since body came by value, a test can offer the same sealed bytes again. The opened data
        // goes with the copy on return, so callers of take can use the outcome but not the data.
        return receive_sealed_body(ring, &replay, body.data(), body.size(), now, opened);
    }
};

TEST(SealBody, OpensWhatWasSealedWithTheSamePassphrase)
{
    SealKeyring *sender = make_ring("correct horse battery staple");
    Receiver receiver("correct horse battery staple");
    struct Row {
        std::string type;
        std::string data;
    };
    // The edges of the format: data with a NUL in it, no data, data of many blocks, a name with
    // bytes above 0x7F, and a name of 127 bytes, the longest allowed.
    const Row rows[] = {
        {"TEXT", std::string("abc\0", 4)},
        {"DIB", std::string()},
        {"Rich Text Format", std::string(100000, 'r')},
        {"\x83\x65\x83\x4C\x83\x58\x83\x67" /* テキスト */, "x"},
        {std::string(127, 't'), std::string(3, '\0')},
    };
    for (const Row &row : rows) {
        std::vector<unsigned char> body = seal(sender, row.type.c_str(), row.data);
        /* The data is not in the body as it was (a short one is too short
         * to say). */
        if (row.data.size() > 8) {
            // Looks for the first eight bytes only; finding them by chance in ciphertext is
            // negligibly likely.
            EXPECT_EQ(body.end(),
                      std::search(body.begin(), body.end(), row.data.begin(), row.data.begin() + 8))
                << row.type;
        }
        std::vector<unsigned char> work = body;
        SealOpened opened;
        // Called directly and not through take, because the data is read out of work afterwards at
        // data_offset.
        ASSERT_EQ(SEAL_OPENED, receive_sealed_body(receiver.ring, &receiver.replay, work.data(),
                                                   work.size(), NOW, &opened))
            << row.type;
        EXPECT_EQ(row.type, opened.type_name);
        EXPECT_EQ(NOW, opened.timestamp);
        ASSERT_EQ(row.data.size(), opened.data_size) << row.type;
        EXPECT_EQ(row.data,
                  std::string((const char *)work.data() + opened.data_offset, opened.data_size))
            << row.type;
    }
    seal_keyring_wipe(sender);
    delete sender;
}

TEST(SealBody, TheSameDataSealsDifferentlyEveryTime)
{
    SealKeyring *sender = make_ring("pass");
    std::vector<unsigned char> first = seal(sender, "TEXT", "same"),
                               second = seal(sender, "TEXT", "same");
    ASSERT_EQ(first.size(), second.size());
    // The salt belongs to the ring, not to the body, so one derived key serves all that a sender
    // seals.
    EXPECT_EQ(0, memcmp(first.data() + SEAL_OFFSET_SALT, second.data() + SEAL_OFFSET_SALT,
                        SEAL_SALT_BYTES));
    // With one key for many bodies the nonce must change each time: a repeated one under GCM
    // reveals the XOR of the two plaintexts and breaks the authentication.
    EXPECT_NE(0, memcmp(first.data() + SEAL_OFFSET_NONCE, second.data() + SEAL_OFFSET_NONCE,
                        SEAL_NONCE_BYTES));
    EXPECT_NE(0, memcmp(first.data() + SEAL_HEADER_BYTES, second.data() + SEAL_HEADER_BYTES,
                        first.size() - SEAL_HEADER_BYTES));
    /* Two senders with one passphrase draw different salts. */
    SealKeyring *other = make_ring("pass");
    // Different salts give different keys even for one passphrase, so nonces need not be unique
    // across senders.
    EXPECT_NE(0, memcmp(sender->own.salt, other->own.salt, SEAL_SALT_BYTES));
    delete sender;
    delete other;
}

TEST(SealBody, NoByteCanBeChangedAddedOrTakenAway)
{
    SealKeyring *sender = make_ring("pass");
    std::vector<unsigned char> body = seal(sender, "TEXT", std::string("hello\0", 6));
    const SealKey *key = seal_keyring_own_key(sender);
    SealOpened opened;
    std::vector<unsigned char> work = body;
    ASSERT_EQ(SEAL_OPENED, open_sealed_body(key, work.data(), work.size(), &opened));

    for (size_t i = 0; i < body.size(); i++)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            work = body;
            work[i] ^= flip;
            SealOutcome outcome = open_sealed_body(key, work.data(), work.size(), &opened);
            // Byte 0 is the version, refused as malformed. The rest of the header travels in the
            // clear but is part of the authenticated data, so a change there fails the tag just as
            // one in the ciphertext does.
            EXPECT_EQ(i == 0 ? SEAL_MALFORMED : SEAL_FORGED, outcome)
                << "byte " << i << " xor " << (int)flip;
        }
    for (size_t length = 0; length < body.size(); length++) {
        work.assign(body.begin(), body.begin() + (ptrdiff_t)length);
        // Asks only that it does not open, because the outcome may depend on how much is left.
        EXPECT_NE(SEAL_OPENED, open_sealed_body(key, work.data(), work.size(), &opened))
            << "cut to " << length;
    }
    work = body;
    work.push_back(0);
    // The extra byte shifts where the tag is read from and changes the body length, which is
    // authenticated too.
    EXPECT_EQ(SEAL_FORGED, open_sealed_body(key, work.data(), work.size(), &opened));
    delete sender;
}

TEST(SealBody, AnotherPassphraseOpensNothing)
{
    SealKeyring *sender = make_ring("first passphrase");
    // A changed last letter, a changed case, a trailing space and a mere first letter: the
    // passphrase is taken byte for byte, without trimming or folding.
    const char *others[] = {"first passphrasf", "First passphrase", "first passphrase ", "f"};
    std::vector<unsigned char> body = seal(sender, "TEXT", "secret");
    for (const char *other : others) {
        Receiver receiver(other);
        SealOpened opened;
        // A wrong passphrase looks the same as tampering, since a failed tag does not tell which
        // it was.
        EXPECT_EQ(SEAL_FORGED, receiver.take(body, &opened)) << other;
    }
    delete sender;
}

TEST(SealBody, TheTimestampMustLieWithinTheWindow)
{
    SealKeyring *sender = make_ring("pass");
    Receiver receiver("pass");
    struct Row {
        int64_t offset; /* sender's clock minus the receiver's */
        SealOutcome expected;
    };
    // Both ends of the window are inclusive, and one second beyond is stale. The row a day back is
    // also older than the receiver's start, yet expects SEAL_STALE, so the window is judged before
    // the start.
    const Row rows[] = {
        {0, SEAL_OPENED},
        {-SEAL_CLOCK_SKEW_SECONDS, SEAL_OPENED},
        {SEAL_CLOCK_SKEW_SECONDS, SEAL_OPENED},
        {-SEAL_CLOCK_SKEW_SECONDS - 1, SEAL_STALE},
        {SEAL_CLOCK_SKEW_SECONDS + 1, SEAL_STALE},
        {-86400, SEAL_STALE},
        {(int64_t)1 << 40, SEAL_STALE},
    };
    for (const Row &row : rows) {
        // A negative offset wraps in the cast and the unsigned sum wraps back: for -86400 the
        // stamp is 1800000000 - 86400 = 1799913600.
        std::vector<unsigned char> body = seal(sender, "TEXT", "t", NOW + (uint64_t)row.offset);
        SealOpened opened;
        EXPECT_EQ(row.expected, receiver.take(body, &opened)) << "offset " << row.offset;
    }
    delete sender;
}

TEST(SealBody, AReplayIsRefusedAslongAsItsTimestampCouldPass)
{
    SealKeyring *sender = make_ring("pass");
    Receiver receiver("pass");
    std::vector<unsigned char> body = seal(sender, "TEXT", "once");
    SealOpened opened;
    EXPECT_EQ(SEAL_OPENED, receiver.take(body, &opened, NOW));
    EXPECT_EQ(SEAL_REPLAYED, receiver.take(body, &opened, NOW));
    // The last second at which the stamp still passes, so the cache must still hold the nonce. One
    // second later the timestamp alone refuses the body.
    EXPECT_EQ(SEAL_REPLAYED, receiver.take(body, &opened, NOW + SEAL_CLOCK_SKEW_SECONDS));
    EXPECT_EQ(SEAL_STALE, receiver.take(body, &opened, NOW + SEAL_CLOCK_SKEW_SECONDS + 1));
    /* Another body of the same sender is not taken for a replay. */
    EXPECT_EQ(SEAL_OPENED, receiver.take(seal(sender, "TEXT", "once"), &opened, NOW));
    delete sender;
}

TEST(SealBody, TransfersStampedBeforeTheReceiverStartedAreRefused)
{
    SealKeyring *sender = make_ring("pass");
    // A new cache knows no nonces from before its start, so it cannot tell whether an older body
    // was taken already and refuses it as a replay. A stamp equal to the start passes.
    Receiver receiver("pass", NOW);
    SealOpened opened;
    EXPECT_EQ(SEAL_REPLAYED, receiver.take(seal(sender, "TEXT", "x", NOW - 1), &opened, NOW));
    EXPECT_EQ(SEAL_OPENED, receiver.take(seal(sender, "TEXT", "x", NOW), &opened, NOW));
    delete sender;
}

TEST(SealBody, ABodyThatAuthenticatesButNamesNoUsableTypeIsRefused)
{
    /* Built by hand: the sealer refuses such type names itself. */
    SealKey key;
    memset(&key, 0, sizeof key);
    memset(key.key, 0x42, sizeof key.key);
    // No derivation ran to set this, and seal_body, for one, refuses a key whose ready is 0.
    key.ready = 1;
    struct Row {
        const char *why;
        std::string plain; /* length byte, name, data */
    };
    // Explicit lengths keep the NULs. In the fourth row the length byte says 7 but four bytes
    // follow; in the last all 200 are there, so only the 127 limit can refuse it.
    const Row rows[] = {
        {"empty name", std::string("\0abc", 4)},
        {"NUL in the name", std::string("\2A\0", 3)},
        {"LF in the name", std::string("\2A\n", 3)},
        {"name past the end", std::string("\7TEXT", 5)},
        {"name above 127 bytes", std::string(1, (char)200) + std::string(200, 'x')},
    };
    for (const Row &row : rows) {
        // Salt, nonce and timestamp stay zero; open_sealed_body takes no clock or cache to judge
        // them by.
        std::vector<unsigned char> body(SEAL_HEADER_BYTES + row.plain.size() + SEAL_TAG_BYTES);
        body[0] = SEAL_VERSION;
        memcpy(body.data() + SEAL_HEADER_BYTES, row.plain.data(), row.plain.size());
        /* The AAD as the format defines it. */
        const std::string sealed_type = SEAL_TYPE_NAME;
        // Type name without its NUL, the whole header, then the body size as eight bytes, highest
        // first: 300 would end in 01 2C. A difference from the opener's own view gives SEAL_FORGED
        // before the name is ever looked at.
        std::vector<unsigned char> aad(sealed_type.begin(), sealed_type.end());
        aad.insert(aad.end(), body.begin(), body.begin() + SEAL_HEADER_BYTES);
        for (int i = 7; i >= 0; i--)
            aad.push_back((unsigned char)((uint64_t)body.size() >> (8 * i)));
        ASSERT_EQ(1, seal_crypto_gcm_seal(key.key, body.data() + SEAL_OFFSET_NONCE, aad.data(),
                                          aad.size(), body.data() + SEAL_HEADER_BYTES,
                                          row.plain.size(),
                                          body.data() + SEAL_HEADER_BYTES + row.plain.size()));
        SealOpened opened;
        EXPECT_EQ(SEAL_BAD_TYPE, open_sealed_body(&key, body.data(), body.size(), &opened))
            << row.why;
    }
}

TEST(SealBody, TheSealerRefusesWhatCannotTravel)
{
    SealKeyring *sender = make_ring("pass");
    const SealKey *key = seal_keyring_own_key(sender);
    // Roomy enough that the first three refusals come from the type name, not from the size.
    std::vector<unsigned char> body(200, 0x55);
    EXPECT_EQ(0, seal_body(key, "", body.data(), body.size(), NOW));
    EXPECT_EQ(0, seal_body(key, "A\r\nB", body.data(), body.size(), NOW));
    EXPECT_EQ(0, seal_body(key, std::string(128, 'x').c_str(), body.data(), body.size(), NOW));
    // Ten bytes cannot hold even the 16-byte tag.
    EXPECT_EQ(0, seal_body(key, "TEXT", body.data(), 10, NOW));
    SealKey unready;
    memset(&unready, 0, sizeof unready);
    EXPECT_EQ(0, seal_body(&unready, "TEXT", body.data(), body.size(), NOW));
    EXPECT_EQ(0u, sealed_body_size(0, 1));
    EXPECT_EQ(0u, sealed_body_size(128, 1));
    EXPECT_EQ(0u, sealed_body_size(4, SHARE_BODY_MAX));
    // Header, length byte, four-byte name and tag are the overhead, so this much data fills the
    // limit exactly and is still accepted.
    EXPECT_EQ((size_t)SHARE_BODY_MAX,
              sealed_body_size(4, SHARE_BODY_MAX - (SEAL_HEADER_BYTES + 1 + 4 + SEAL_TAG_BYTES)));
    delete sender;
}

TEST(SealBody, OnlyTheSealedTypeNameIsSealed)
{
    EXPECT_EQ(1, is_sealed_type(SEAL_TYPE_NAME));
    // Letter case is ignored, but the length must match: a trailing space or a mere prefix is
    // another type.
    EXPECT_EQ(1, is_sealed_type("nirushare-sealed"));
    EXPECT_EQ(0, is_sealed_type("NIRUShare-Sealed "));
    EXPECT_EQ(0, is_sealed_type("NIRUShare"));
    EXPECT_EQ(0, is_sealed_type("TEXT"));
    EXPECT_EQ(0, is_sealed_type(""));
    EXPECT_EQ(0, is_sealed_type(NULL));
}

TEST(SealKeys, AReceiverKeepsTheKeysOfTheLastSalts)
{
    SealKeyring *ring = make_ring("pass");
    // One salt more than the cache has slots, each filled with its own value from 1 up, so that no
    // two are equal.
    unsigned char salts[SEAL_KEY_CACHE + 1][SEAL_SALT_BYTES];
    for (int i = 0; i <= SEAL_KEY_CACHE; i++)
        memset(salts[i], i + 1, SEAL_SALT_BYTES);
    /* A key is derived into the caller's temporary and kept only when the
     * caller says so (its tag verified): deriving alone keeps nothing. */
    SealKey derived;
    EXPECT_EQ(nullptr, seal_keyring_find(ring, salts[0]));
    ASSERT_EQ(1, seal_keyring_derive(ring, salts[0], &derived));
    EXPECT_EQ(nullptr, seal_keyring_find(ring, salts[0]));
    SealKey expected;
    // The same passphrase and salt derived without a ring must give the same key, or sender and
    // receiver could not meet.
    ASSERT_EQ(1, seal_derive_key((const unsigned char *)"pass", 4, salts[0], &expected));
    EXPECT_EQ(0, memcmp(expected.key, derived.key, SEAL_KEY_BYTES));
    seal_keyring_keep(ring, &derived);
    // Points into the ring's cache. Comparing this address later shows that the entry kept its
    // slot and was not derived anew.
    const SealKey *first = seal_keyring_find(ring, salts[0]);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, memcmp(expected.key, first->key, SEAL_KEY_BYTES));

    for (int i = 1; i < SEAL_KEY_CACHE; i++) {
        ASSERT_EQ(1, seal_keyring_derive(ring, salts[i], &derived));
        seal_keyring_keep(ring, &derived);
    }
    /* All eight fit: the first is still there, now the latest used. */
    EXPECT_EQ(first, seal_keyring_find(ring, salts[0]));
    /* A ninth salt takes the slot used longest ago: salt 1's, not salt 0's. */
    ASSERT_EQ(1, seal_keyring_derive(ring, salts[SEAL_KEY_CACHE], &derived));
    seal_keyring_keep(ring, &derived);
    const SealKey *ninth = seal_keyring_find(ring, salts[SEAL_KEY_CACHE]);
    ASSERT_NE(nullptr, ninth);
    EXPECT_EQ(0, memcmp(salts[SEAL_KEY_CACHE], ninth->salt, SEAL_SALT_BYTES));
    EXPECT_EQ(first, seal_keyring_find(ring, salts[0]));
    // Reads the slots directly, to show that salt 1's entry was overwritten and is not merely
    // missed by the lookup.
    for (int i = 0; i < SEAL_KEY_CACHE; i++)
        EXPECT_NE(0, memcmp(salts[1], ring->cache[i].salt, SEAL_SALT_BYTES)) << "slot " << i;
    delete ring;
}

TEST(SealKeys, AKeyringNeedsAPassphraseOfAcceptableLength)
{
    SealKeyring ring;
    EXPECT_EQ(0, seal_keyring_init(&ring, (const unsigned char *)"", 0));
    // A failed init must still leave the ring in a defined state, here one without an own key.
    EXPECT_EQ(nullptr, seal_keyring_own_key(&ring));
    std::string longest(SEAL_PASSPHRASE_MAX, 'p');
    EXPECT_EQ(1, seal_keyring_init(&ring, (const unsigned char *)longest.data(), longest.size()));
    std::string too_long(SEAL_PASSPHRASE_MAX + 1, 'p');
    EXPECT_EQ(0, seal_keyring_init(&ring, (const unsigned char *)too_long.data(), too_long.size()));
    // The ring held the longest passphrase before this failed call, so the length of 0 shows that
    // a refusal also drops the earlier one.
    EXPECT_EQ(0u, ring.passphrase_length);
}

TEST(SealReplay, ACacheFullOfFreshNoncesForgetsTheOldestAndRefusesItFromThenOn)
{
    SealReplayCache *cache = new SealReplayCache;
    seal_replay_init(cache, NOW - 100);
    unsigned char nonce[SEAL_NONCE_BYTES] = {0};
    /* Timestamps NOW-100 .. spread so that the first is the oldest. */
    for (int32_t i = 0; i < SEAL_REPLAY_MAX; i++) {
        // The counter fills the first four bytes, which makes each nonce unique.
        memcpy(nonce, &i, sizeof i);
        // Sixteen nonces share each second: 0 to 15 are stamped NOW - 100, 16 to 31 NOW - 99, and
        // so on.
        ASSERT_EQ(1, seal_replay_admit(cache, nonce, NOW - 100 + (uint64_t)(i / 16), NOW)) << i;
    }
    EXPECT_EQ(SEAL_REPLAY_MAX, cache->count);
    int32_t next = SEAL_REPLAY_MAX;
    memcpy(nonce, &next, sizeof next);
    // A full cache still admits a new nonce, at the price of an old entry, so the count stays at
    // its maximum.
    EXPECT_EQ(1, seal_replay_admit(cache, nonce, NOW, NOW));
    EXPECT_EQ(SEAL_REPLAY_MAX, cache->count);
    /* The forgotten one (nonce 0 .. stamped NOW-100) cannot come back. */
    int32_t zero = 0;
    memcpy(nonce, &zero, sizeof zero);
    // The loop admitted this very stamp at the same clock reading, so neither the window nor the
    // start is what refuses it now.
    EXPECT_EQ(0, seal_replay_admit(cache, nonce, NOW - 100, NOW));
    /* Entries whose window has passed are dropped. */
    next++;
    memcpy(nonce, &next, sizeof next);
    // With the clock 300 seconds on, the oldest entries are 400 seconds old. Admitting one nonce
    // clears out more than one entry, which brings the count below the maximum.
    EXPECT_EQ(1, seal_replay_admit(cache, nonce, NOW + 300, NOW + 300));
    EXPECT_LT(cache->count, SEAL_REPLAY_MAX);
    delete cache;
}
