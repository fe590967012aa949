/* The receiving core driven natively with a simulated clock: each row is a
 * script of connections, bytes, ends of stream and ticks at given
 * milliseconds, and the verdicts it must come to. The orderings that need
 * real sockets and sleeps elsewhere (a connection accepted early and
 * judged late, deadlines at their edges, eight slots full and one ending,
 * one address holding its share) run here in milliseconds. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "share/receive_core.h"
#include "share/seal.h"

// On a little-endian host this value lies in memory as 7F 00 00 02, the order in which a socket
// address holds 127.0.0.2.
static const uint32_t ADDRESS_A = 0x0200007F; /* 127.0.0.2, network order */
static const uint32_t ADDRESS_B = 0x0300007F; /* 127.0.0.3 */
// The wall clock that seals are stamped with and judged against. It is separate from the
// millisecond clock of the scripts, which starts near 0, so a test can age a seal without moving
// any deadline.
static const uint64_t WALL = 1800000000;

// Announces exactly the bytes it appends. The body is taken with its size, so callers can pass a
// trailing NUL, as in std::string("abc", 4), and have it counted.
static std::string request(const std::string &type, const std::string &body)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length =
        format_request_header(type.c_str(), (int32_t)body.size(), header, sizeof header);
    return std::string(header, (size_t)length) + body;
}

// The announced length is free of what is sent later, so a script can leave a body unfinished or
// let it arrive piece by piece under its own control.
static std::string header_only(const std::string &type, int32_t announced)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length = format_request_header(type.c_str(), announced, header, sizeof header);
    return std::string(header, (size_t)length);
}

/* A core with heap sinks and the rules of a receiver of TEXT from A and B. */
struct CoreFixture {
    struct Sink {
        std::vector<unsigned char> bytes;
    };
    // Growing the vector keeps the bytes already received but may move them, so the new address
    // has to be handed back on each call. It always reports success; a failing sink is tried in
    // the tests of the request reader.
    static int resize(void *context, int32_t size, unsigned char **storage)
    {
        Sink *sink = (Sink *)context;
        sink->bytes.resize((size_t)size);
        *storage = sink->bytes.data();
        return 1;
    }

    // The policy holds pointers to these arrays, so they live in the fixture as long as the core
    // does. The order matters: a test that sets allow_count to 1 leaves only A listed.
    uint32_t allow[2] = {ADDRESS_A, ADDRESS_B};
    // An array and not a literal, because the list of types takes pointers to non-const char.
    char text[5] = "TEXT";
    char *types[1] = {text};
    ReceivePolicy policy;
    // Slot i writes through request_sinks[i] into sinks[i], which is why taken() can use the slot
    // number for both the core and the sink.
    Sink sinks[SHARE_MAX_CONNECTIONS];
    RequestSink request_sinks[SHARE_MAX_CONNECTIONS];
    ReceiveCore *core = new ReceiveCore;

    CoreFixture()
    {
        // Everything not set below starts at zero, so sealing, AUTOREG and admission of any
        // address are off until a test turns them on.
        memset(&policy, 0, sizeof policy);
        policy.allow = allow;
        policy.allow_count = 2;
        policy.allow_settled = 1;
        policy.type_rule = RECEIVE_TYPES_LISTED;
        policy.types = types;
        policy.type_count = 1;
        policy.header_timeout_ms = SHARE_HEADER_TIMEOUT_MS;
        policy.idle_timeout_ms = SHARE_IDLE_TIMEOUT_MS;
        for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
            request_sinks[i] = RequestSink{resize, &sinks[i]};
        // The core is given the address of the policy, and tests change the policy's fields after
        // this call. They count on the core reading it afresh through the pointer.
        receive_core_init(core, &policy, request_sinks);
    }
    ~CoreFixture()
    {
        delete core;
    }

    // Returns the slot, or -1 with the reason kept in last_refusal. The reason tells a refusal by
    // the rules from a lack of free slots, which leaves RECEIVE_PENDING there.
    int connect(uint32_t address, int64_t now, uint64_t wall = WALL)
    {
        ReceiveVerdict refusal;
        int slot = receive_core_connect(core, address, now, wall, &refusal);
        last_refusal = refusal;
        return slot;
    }
    // Plays the part of the receiving loop: ask for room, copy, report the count. All pieces carry
    // the same time, so one call counts as a single arrival however often the core splits it.
    void feed(int slot, const std::string &bytes, int64_t now)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            unsigned char *room;
            // Asked for again in each round, since storing the last piece may have moved the block
            // or changed what the core wants next.
            int32_t count = receive_core_room(core, slot, (int32_t)(bytes.size() - at), &room);
            // No room means the core wants nothing more, for example after a refusal. The rest of
            // the bytes is left unsent without an error, so tests can feed a whole transfer and
            // look at the verdict afterwards.
            if (count <= 0)
                return;
            // The copy is held to what is left of the string even if the room offered is larger.
            int32_t n = count < (int32_t)(bytes.size() - at) ? count : (int32_t)(bytes.size() - at);
            memcpy(room, bytes.data() + at, (size_t)n);
            receive_core_received(core, slot, n, now);
            at += (size_t)n;
        }
    }
    // A count of 0 stands for the end of the stream, as recv reports it. It is passed on only
    // where the core offers room, so a complete body must still be offered some, or its end could
    // never be reported and it would never be accepted.
    void end(int slot, int64_t now)
    {
        unsigned char *room;
        if (receive_core_room(core, slot, 64, &room) > 0)
            receive_core_received(core, slot, 0, now);
    }
    ReceiveAction action(int slot)
    {
        return receive_core_action(core, slot);
    }
    ReceiveVerdict verdict(int slot)
    {
        return core->slots[slot].verdict;
    }
    // Reads the data in place from the slot's sink. The offset matters for a sealed body, whose
    // data does not start at the block's first byte. Call it while the action is RECEIVE_ACT_TAKE
    // and before the slot is released.
    std::string taken(int slot)
    {
        const ReceiveSlot *s = &core->slots[slot];
        return std::string((const char *)sinks[slot].bytes.data() + s->data_offset,
                           (size_t)s->data_size);
    }
    ReceiveVerdict last_refusal = RECEIVE_PENDING;
};

/* One event of a script: at the millisecond at, on connection conn (the
 * script's own numbering). */
struct Event {
    char op; /* c connect (bytes: "A" or "B"), b bytes, e end, t tick */
    // Not looked at for c and t. Slots are appended as c events come, so a script has to number
    // its connections 0, 1 and so on in the order it opens them.
    int conn;
    std::string bytes;
    int64_t at;
};

struct ScriptRow {
    const char *name;
    std::vector<Event> events;
    // One entry for each c event: the list of verdicts seen is given this size and then indexed by
    // connection, so a missing entry would be an access past its end.
    std::vector<ReceiveVerdict> verdicts; /* per connection, after the script */
};

TEST(ReceiveCore, ScriptedOrderings)
{
    const std::string abc = request("TEXT", std::string("abc", 4));
    // One MiB announced, far more than the script sends, so the body stays incomplete and only the
    // timing can decide.
    const std::string slow_header = header_only("TEXT", 1 << 20);
    // The clock values sit on both sides of each limit. A connection opened at 0 without a header
    // outlives a tick at 19999 and falls at 20000. With its last byte at 0, a body outlives 29999
    // and falls at 30000. In the trickle the last byte comes at 29000, only 1000 ms before the
    // final tick, so the idle limit cannot be what ends it and the rate must. In the late transfer
    // the gaps of 21000 and 8000 ms both stay under the idle limit.
    const ScriptRow rows[] = {
        {"header at the deadline's last millisecond, then complete",
         {{'c', 0, "A", 0}, {'t', 0, "", 19999}, {'b', 0, abc, 19999}, {'e', 0, "", 19999}},
         {RECEIVE_ACCEPTED}},
        {"no header at the deadline",
         {{'c', 0, "A", 0}, {'b', 0, "SET CLIP", 100}, {'t', 0, "", 20000}},
         {RECEIVE_HEADER_TIMEOUT}},
        {"accepted early, header in time, judged late",
         {{'c', 0, "A", 0},
          {'b', 0, header_only("TEXT", 4), 19000},
          {'b', 0, std::string("ab", 2), 40000},
          {'b', 0, std::string("c\0", 2), 48000},
          {'e', 0, "", 48500}},
         {RECEIVE_ACCEPTED}},
        {"idle limit at its edge",
         {{'c', 0, "A", 0},
          {'b', 0, header_only("TEXT", 8) + "abcd", 0},
          {'t', 0, "", 29999},
          {'t', 0, "", 30000}},
         {RECEIVE_IDLE_TIMEOUT}},
        {"a trickle below the least rate",
         {{'c', 0, "A", 0},
          {'b', 0, slow_header, 0},
          {'b', 0, "x", 10000},
          {'b', 0, "x", 20000},
          {'b', 0, "x", 29000},
          {'t', 0, "", 30000}},
         {RECEIVE_TOO_SLOW}},
        {"a silent peer holds nobody else up, and meets its deadline",
         {{'c', 0, "A", 0},
          {'c', 1, "B", 10},
          {'b', 1, abc, 20},
          {'e', 1, "", 30},
          {'t', 0, "", 20000}},
         {RECEIVE_HEADER_TIMEOUT, RECEIVE_ACCEPTED}},
        {"a type refused as soon as the header is read",
         {{'c', 0, "A", 0}, {'b', 0, header_only("Rich Text Format", 100), 0}},
         {RECEIVE_TYPE_REFUSED}},
        {"a byte more than announced",
         {{'c', 0, "A", 0}, {'b', 0, abc + "!", 0}, {'e', 0, "", 0}},
         {RECEIVE_DROPPED}},
    };
    for (const ScriptRow &row : rows) {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        std::vector<int> slots;
        std::vector<ReceiveVerdict> seen(row.verdicts.size(), RECEIVE_PENDING);
        // Notes the verdict of a connection the first time the core wants it dropped or taken.
        // Later events leave the noted verdict alone, so a row states how each connection was
        // first judged.
        auto settle = [&]() {
            for (size_t c = 0; c < slots.size(); c++) {
                ReceiveAction a = f.action(slots[c]);
                if (seen[c] == RECEIVE_PENDING && (a == RECEIVE_ACT_DROP || a == RECEIVE_ACT_TAKE))
                    seen[c] = f.verdict(slots[c]);
            }
        };
        for (const Event &e : row.events) {
            switch (e.op) {
            case 'c':
                slots.push_back(f.connect(e.bytes == "A" ? ADDRESS_A : ADDRESS_B, e.at));
                // A refused connection would give -1, which the later events would use as an index
                // into the slots, so the test stops here.
                ASSERT_GE(slots.back(), 0);
                break;
            case 'b':
                f.feed(slots[(size_t)e.conn], e.bytes, e.at);
                break;
            case 'e':
                f.end(slots[(size_t)e.conn], e.at);
                break;
            }
            // Runs after each event, which is why t needs no case of its own. Bytes given at some
            // millisecond are therefore handled before the deadlines of that same millisecond.
            receive_core_tick(f.core, e.at);
            settle();
        }
        for (size_t c = 0; c < row.verdicts.size(); c++)
            EXPECT_EQ(row.verdicts[c], seen[c]) << "connection " << c;
    }
}

TEST(ReceiveCore, EightSlotsFullAndOneEnding)
{
    CoreFixture f;
    // The addresses used below are in no list. They all differ, so the share of a single address
    // cannot be what fills the core.
    f.policy.allow_any = 1;
    int slots[SHARE_MAX_CONNECTIONS];
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        slots[i] = f.connect(0x0A00000A + (uint32_t)i, i);
        ASSERT_GE(slots[i], 0) << i;
    }
    EXPECT_EQ(0, receive_core_free_slots(f.core));
    // B would be admitted by the rules, so only the lack of a slot can give -1 here.
    EXPECT_EQ(-1, f.connect(ADDRESS_B, 10));
    EXPECT_EQ(RECEIVE_PENDING, f.last_refusal) << "no slot: the loop should not have accepted";
    f.feed(slots[5], request("TEXT", std::string("hi", 3)), 20);
    f.end(slots[5], 20);
    ASSERT_EQ(RECEIVE_ACT_TAKE, f.action(slots[5]));
    EXPECT_EQ(std::string("hi", 3), f.taken(slots[5]));
    // The slot stays occupied after its data was taken; only the release makes it available again.
    receive_core_release(f.core, slots[5]);
    EXPECT_EQ(1, receive_core_free_slots(f.core));
    // Exactly one slot is free, so the new connection has to get the one just released.
    EXPECT_EQ(slots[5], f.connect(ADDRESS_B, 30));
}

TEST(ReceiveCore, OneAddressHoldsAtMostItsShare)
{
    CoreFixture f;
    for (int i = 0; i < SHARE_ADDRESS_CONNECTIONS; i++)
        ASSERT_GE(f.connect(ADDRESS_A, i), 0) << i;
    // Slots are still free, as B's connection shows just after, so this refusal comes from the
    // count held by A alone.
    EXPECT_EQ(-1, f.connect(ADDRESS_A, 10));
    EXPECT_EQ(RECEIVE_ADDRESS_FULL, f.last_refusal);
    int b = f.connect(ADDRESS_B, 10);
    ASSERT_GE(b, 0) << "another address is served while A holds its share";
    f.feed(b, request("TEXT", std::string("b", 2)), 10);
    f.end(b, 10);
    EXPECT_EQ(RECEIVE_ACT_TAKE, f.action(b));
}

TEST(ReceiveCore, AdmissionWaitsForTheNamesAndKeepsTheHeaderDeadline)
{
    CoreFixture f;
    // An empty list that is not settled: the core cannot yet tell whether an address belongs to
    // it, so both connections must be held rather than refused.
    f.policy.allow_count = 0;
    f.policy.allow_settled = 0;
    int a = f.connect(ADDRESS_A, 0);
    int b = f.connect(ADDRESS_B, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(RECEIVE_ACT_WAIT, f.action(a)) << "not read while its admission is pending";
    f.policy.allow_count = 1; /* A resolved; B not yet */
    // The changed list takes effect on a waiting connection at the next tick, with no call naming
    // the connection.
    receive_core_tick(f.core, 100);
    EXPECT_EQ(RECEIVE_ACT_READ, f.action(a));
    EXPECT_EQ(RECEIVE_ACT_WAIT, f.action(b));
    // The deadline runs from the accept at 0, not from admission. B was never read, yet its time
    // is up at 20000, so names that never resolve cannot hold a slot for good.
    receive_core_tick(f.core, 20000);
    EXPECT_EQ(RECEIVE_HEADER_TIMEOUT, f.verdict(b));
    f.policy.allow_settled = 1;
    // With the list settled, an address missing from it is refused at once and takes no slot,
    // where the same address waited before.
    int c = f.connect(ADDRESS_B, 20001);
    EXPECT_EQ(-1, c);
    EXPECT_EQ(RECEIVE_NOT_ALLOWED, f.last_refusal);
}

/* Sealing: a receiver with a passphrase, a sender of the group. */
struct SealedFixture : CoreFixture {
    SealKeyring *ring = new SealKeyring;
    SealReplayCache *replay = new SealReplayCache;
    SealKey sender;

    SealedFixture()
    {
        const unsigned char *passphrase = (const unsigned char *)"group passphrase";
        // The 16 is the length of the passphrase without its closing NUL. Both calls have to pass
        // the same length, or the sender would not belong to the group.
        EXPECT_EQ(1, seal_keyring_init(ring, passphrase, 16));
        unsigned char salt[SEAL_SALT_BYTES];
        // A fixed salt makes the sender's key the same in each run. The ring does not know this
        // salt yet, so a test either derives the key or puts it there with seal_keyring_keep.
        memset(salt, 0x42, sizeof salt);
        EXPECT_EQ(1, seal_derive_key(passphrase, 16, salt, &sender));
        seal_replay_init(replay, WALL - 1000);
        // The base constructor has already initialised the core; these settings still reach it
        // through the policy pointer.
        policy.sealing = 1;
        policy.seal = ring;
        policy.replay = replay;
    }
    // Runs before the destructor of CoreFixture, so for a moment the core's policy names freed
    // objects. Nothing may call the core in between.
    ~SealedFixture()
    {
        delete ring;
        delete replay;
    }
    // Writes the data at its place in the body first and then seals the body where it lies, so the
    // order of the two calls matters. The 4 is the length of "TEXT", the real type, which travels
    // inside the body while the header names SEAL_TYPE_NAME. To make a replay, send one returned
    // string twice; a second call makes a new seal.
    static std::string sealed(const SealKey *key, const std::string &data, uint64_t stamp)
    {
        std::vector<unsigned char> body(sealed_body_size(4, data.size()));
        memcpy(sealed_body_data(body.data(), 4), data.data(), data.size());
        EXPECT_EQ(1, seal_body(key, "TEXT", body.data(), body.size(), stamp));
        return request(SEAL_TYPE_NAME, std::string((const char *)body.data(), body.size()));
    }
    /* A whole transfer on a connection of its own; returns the slot. */
    int transfer(uint32_t address, const std::string &bytes, int64_t now, uint64_t wall)
    {
        int slot = connect(address, now, wall);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_GE(slot, 0);
        feed(slot, bytes, now);
        end(slot, now);
        return slot;
    }
    /* Derives as the loop would, here on this thread. */
    void derive(int slot)
    {
        // A failure here leaves only this helper, not the test that called it, so callers check
        // the action again afterwards.
        ASSERT_EQ(RECEIVE_ACT_DERIVE, action(slot));
        uint32_t generation;
        // The generation handed out with the salt has to be given back with the key, as it ties
        // the answer to this request.
        const unsigned char *salt = receive_core_start_derive(core, slot, &generation);
        SealKey key;
        ASSERT_EQ(1, seal_keyring_derive(ring, salt, &key));
        receive_core_key(core, slot, generation, &key);
    }
};

TEST(ReceiveCore, ANewSaltIsDerivedOnceForEveryBodyUnderIt)
{
    SealedFixture f;
    // The sender's salt is not in the ring, so neither body can be judged when it ends. Both stay
    // in their slots until the key arrives.
    int first = f.transfer(ADDRESS_A, f.sealed(&f.sender, "one", WALL), 0, WALL);
    int second = f.transfer(ADDRESS_A, f.sealed(&f.sender, "two", WALL), 1, WALL);
    EXPECT_EQ(RECEIVE_ACT_DERIVE, f.action(first));
    EXPECT_EQ(RECEIVE_ACT_WAIT, f.action(second)) << "waits for the derivation of its salt";
    // One key settles both connections: the second becomes ready without a tick or a derivation of
    // its own.
    f.derive(first);
    ASSERT_EQ(RECEIVE_ACT_TAKE, f.action(first));
    ASSERT_EQ(RECEIVE_ACT_TAKE, f.action(second));
    EXPECT_EQ("one", f.taken(first));
    EXPECT_EQ("two", f.taken(second));
    // The slot now shows the type from inside the seal, not the SEAL_TYPE_NAME that the header
    // carried.
    EXPECT_STREQ("TEXT", f.core->slots[second].type_name);
    EXPECT_NE(nullptr, seal_keyring_find(f.ring, f.sender.salt)) << "kept once a tag verified";
}

TEST(ReceiveCore, ReplayAcrossConnectionsJudgedOutOfOrder)
{
    SealedFixture f;
    // With the key already in the ring each transfer is judged as soon as it ends, so the test is
    // about replays only.
    seal_keyring_keep(f.ring, &f.sender);
    const std::string recorded = f.sealed(&f.sender, "secret", WALL);
    int original = f.transfer(ADDRESS_A, recorded, 0, WALL);
    ASSERT_EQ(RECEIVE_ACT_TAKE, f.action(original));
    receive_core_release(f.core, original);
    /* The replay's connection is accepted while the recording is within
     * its window, and ends only after a later transfer was judged, at
     * whose accept the original's nonce is past the window. */
    int replay = f.connect(ADDRESS_B, 1000, WALL + 10);
    // Holds the replay back after 100 bytes, which keeps its connection open while the later
    // transfer goes through.
    f.feed(replay, recorded.substr(0, 100), 1000);
    // The wall clock moves to 400 past the recording's stamp, while the replay was accepted only
    // 10 past it.
    int later = f.transfer(ADDRESS_A, f.sealed(&f.sender, "later", WALL + 400), 2000, WALL + 400);
    ASSERT_EQ(RECEIVE_ACT_TAKE, f.action(later));
    receive_core_release(f.core, later);
    f.feed(replay, recorded.substr(100), 3000);
    f.end(replay, 3000);
    EXPECT_EQ(RECEIVE_ACT_DROP, f.action(replay));
    // Measured at its own accept the recording is still fresh, so its age cannot refuse it. Only a
    // nonce still remembered after the later transfer can, so the cache must not forget it merely
    // because a newer accept has moved the clock on.
    EXPECT_EQ(SEAL_REPLAYED, f.core->slots[replay].seal_outcome);
}

TEST(ReceiveCore, ForgedSaltsNeverPushOutGenuineKeysAndAreBoundedPerAddress)
{
    SealedFixture f;
    /* A cache full of keys of genuine senders. */
    SealKey genuine[SEAL_KEY_CACHE];
    for (int i = 0; i < SEAL_KEY_CACHE; i++) {
        // Copies of one key under different salts are enough, since the ring is only asked whether
        // it still finds each salt.
        genuine[i] = f.sender;
        memset(genuine[i].salt, 0x60 + i, SEAL_SALT_BYTES);
        seal_keyring_keep(f.ring, &genuine[i]);
    }
    SealKey forger;
    unsigned char salt[SEAL_SALT_BYTES];
    memset(salt, 0x13, sizeof salt);
    ASSERT_EQ(1, seal_derive_key((const unsigned char *)"a guess", 7, salt, &forger));
    int forged = f.transfer(ADDRESS_A, f.sealed(&forger, "x", WALL), 0, WALL);
    // Derives from the group's passphrase and the forger's salt, which gives another key than the
    // forger used, so the tag does not match. This is the first derivation charged to A.
    f.derive(forged);
    EXPECT_EQ(RECEIVE_ACT_DROP, f.action(forged));
    EXPECT_EQ(SEAL_FORGED, f.core->slots[forged].seal_outcome);
    receive_core_release(f.core, forged);
    for (int i = 0; i < SEAL_KEY_CACHE; i++)
        EXPECT_NE(nullptr, seal_keyring_find(f.ring, genuine[i].salt)) << "genuine key " << i;

    /* One derivation at a time per address: a second new salt from A while
     * one runs waits its turn, without a derivation; B's is not held up. */
    memset(forger.salt, 0x14, SEAL_SALT_BYTES);
    // Only the salt of the forger was changed, not its key. A salt the ring does not know is all
    // it takes to ask for a derivation.
    int running = f.transfer(ADDRESS_A, f.sealed(&forger, "y", WALL), 10, WALL);
    ASSERT_EQ(RECEIVE_ACT_DERIVE, f.action(running));
    uint32_t generation;
    receive_core_start_derive(f.core, running, &generation);
    memset(forger.salt, 0x15, SEAL_SALT_BYTES);
    int second = f.transfer(ADDRESS_A, f.sealed(&forger, "z", WALL), 11, WALL);
    EXPECT_EQ(RECEIVE_ACT_WAIT, f.action(second));
    memset(forger.salt, 0x16, SEAL_SALT_BYTES);
    int other = f.transfer(ADDRESS_B, f.sealed(&forger, "w", WALL), 12, WALL);
    EXPECT_EQ(RECEIVE_ACT_DERIVE, f.action(other));
    // B's request is given up before a derivation was started.
    receive_core_release(f.core, other);
    receive_core_key(f.core, running, generation, NULL); /* failed: costs nothing here */
    EXPECT_EQ(RECEIVE_ACT_DERIVE, f.action(second)) << "its turn, once A's has ended";
    receive_core_start_derive(f.core, second, &generation);
    // A NULL key ends the derivation without a result. After the forged body at 0 and the one
    // started as running, this was the third for A.
    receive_core_key(f.core, second, generation, NULL);
    receive_core_release(f.core, second);
    receive_core_release(f.core, running);

    /* And a budget: A has had 3 of its RECEIVE_DERIVES_PER_ADDRESS in this
     * window; the rest go, then none until the window has passed. */
    int asked = 0;
    for (int i = 0; i < RECEIVE_DERIVES_PER_ADDRESS; i++) {
        memset(forger.salt, 0x20 + i, SEAL_SALT_BYTES);
        int slot = f.transfer(ADDRESS_A, f.sealed(&forger, "v", WALL), 20 + i, WALL);
        if (f.action(slot) == RECEIVE_ACT_DERIVE) {
            asked++;
            receive_core_start_derive(f.core, slot, &generation);
            // Ends each derivation at once, so the rule of one at a time cannot hold back the next
            // transfer and only the budget limits the count.
            receive_core_key(f.core, slot, generation, NULL);
        }
        // Released whether or not a derivation was granted; otherwise the waiting connections
        // would use up A's share and the next connect would fail.
        receive_core_release(f.core, slot);
    }
    EXPECT_EQ(RECEIVE_DERIVES_PER_ADDRESS - 3, asked);
    memset(forger.salt, 0x30, SEAL_SALT_BYTES);
    int later =
        f.transfer(ADDRESS_A, f.sealed(&forger, "u", WALL), 20 + RECEIVE_DERIVE_WINDOW_MS, WALL);
    // A's first derivation was at about 0, so 20 ms beyond a full window lies past the one it
    // started.
    EXPECT_EQ(RECEIVE_ACT_DERIVE, f.action(later)) << "a new window";
}

TEST(ReceiveCore, ItsOwnTransferSentBackIsRefused)
{
    SealedFixture f;
    // The ring's own key opens the body without fail, so a check of the tag alone would accept it.
    // The refusal has to come from recognising the key as the receiver's own.
    const SealKey *own = seal_keyring_own_key(f.ring);
    ASSERT_NE(nullptr, own);
    int back = f.transfer(ADDRESS_A, f.sealed(own, "copied a minute ago", WALL), 0, WALL);
    EXPECT_EQ(RECEIVE_ACT_DROP, f.action(back)) << "no derivation asked for either";
    EXPECT_EQ(SEAL_REFLECTED, f.core->slots[back].seal_outcome);
}

TEST(ReceiveCore, SealedTypeRules)
{
    SealedFixture f;
    seal_keyring_keep(f.ring, &f.sender);
    /* Unsealed with a passphrase; a sealed body whose real type is the
     * sealed type; a sealed type at a receiver without one. */
    int plain = f.transfer(ADDRESS_A, request("TEXT", std::string("a", 2)), 0, WALL);
    EXPECT_EQ(RECEIVE_SEAL_REFUSED, f.verdict(plain));
    // The vector starts zeroed, so the single data byte is 0 and needs no writing before the seal.
    std::vector<unsigned char> body(sealed_body_size(strlen(SEAL_TYPE_NAME), 1));
    ASSERT_EQ(1, seal_body(&f.sender, SEAL_TYPE_NAME, body.data(), body.size(), WALL));
    int nested = f.transfer(
        ADDRESS_A, request(SEAL_TYPE_NAME, std::string((const char *)body.data(), body.size())), 0,
        WALL);
    EXPECT_EQ(RECEIVE_TYPE_REFUSED, f.verdict(nested));
    CoreFixture unsealed;
    // With any type allowed, the list of types cannot be the cause, so the refusal below must come
    // from the sealed type itself.
    unsealed.policy.type_rule = RECEIVE_TYPES_ANY;
    int slot = unsealed.connect(ADDRESS_A, 0);
    // No end of stream is sent: the verdict has to stand without one.
    unsealed.feed(slot, f.sealed(&f.sender, "a", WALL), 0);
    EXPECT_EQ(RECEIVE_TYPE_REFUSED, unsealed.verdict(slot)) << "refused at the header";
}

TEST(ReceiveCore, NamesRegisteredForPeersAreCapped)
{
    // The parentheses zero the structure, so it starts with no names counted.
    ReceiveRegisteredNames *names = new ReceiveRegisteredNames();
    for (int i = 0; i < RECEIVE_REGISTERED_NAMES_MAX; i++)
        ASSERT_EQ(1, receive_may_register(names, ("Format " + std::to_string(i)).c_str())) << i;
    EXPECT_EQ(0, receive_may_register(names, "One Too Many"));
    // The cap is already reached, but this name matches "Format 7" from the loop, so it takes no
    // new place and is still allowed.
    EXPECT_EQ(1, receive_may_register(names, "FORMAT 7")) << "counted once, ASCII case ignored";
    delete names;
}

/* Who gets in with AUTOREG: every combination of a listed or unlisted
 * address, a sealed or plain transfer, AUTOREG, a passphrase and
 * DENYCLIENT. A stranger is let in for a sealed transfer only, judged at
 * the header (before its body), and reported as a member once its seal
 * opens; without a passphrase AUTOREG changes nothing. */
TEST(ReceiveCore, AutoRegisterAdmissionTable)
{
    enum Expect { REFUSED_AT_CONNECT, REFUSED_AT_HEADER, REFUSED_SEAL, TAKEN };
    // The flags are 0 or 1; deny 1 admits listed addresses only. In heard, 1 is expected just
    // where a stranger's sealed transfer is taken under AUTOREG with a passphrase, also when deny
    // is 0. A listed sender's transfer is taken with heard 0.
    struct Row {
        int listed, sealed, autoreg, passphrase, deny;
        Expect expect;
        int heard;
    };
    const Row rows[] = {
        /* No passphrase: as before, AUTOREG or not. */
        {1, 0, 0, 0, 1, TAKEN, 0},
        {1, 0, 1, 0, 1, TAKEN, 0},
        {0, 0, 0, 0, 1, REFUSED_AT_CONNECT, 0},
        {0, 0, 1, 0, 1, REFUSED_AT_CONNECT, 0},
        {0, 0, 1, 0, 0, TAKEN, 0},
        {1, 1, 1, 0, 1, REFUSED_AT_HEADER, 0},
        {0, 1, 1, 0, 1, REFUSED_AT_CONNECT, 0},
        {0, 1, 1, 0, 0, REFUSED_AT_HEADER, 0},
        /* A passphrase, AUTOREG off: as before. */
        {1, 1, 0, 1, 1, TAKEN, 0},
        {1, 0, 0, 1, 1, REFUSED_AT_HEADER, 0},
        {0, 1, 0, 1, 1, REFUSED_AT_CONNECT, 0},
        {0, 0, 0, 1, 1, REFUSED_AT_CONNECT, 0},
        {0, 1, 0, 1, 0, TAKEN, 0},
        {0, 0, 0, 1, 0, REFUSED_AT_HEADER, 0},
        /* A passphrase and AUTOREG: strangers' sealed transfers. */
        {1, 1, 1, 1, 1, TAKEN, 0},
        {1, 0, 1, 1, 1, REFUSED_AT_HEADER, 0},
        {0, 1, 1, 1, 1, TAKEN, 1},
        {0, 0, 1, 1, 1, REFUSED_AT_HEADER, 0},
        {0, 1, 1, 1, 0, TAKEN, 1},
        {0, 0, 1, 1, 0, REFUSED_AT_HEADER, 0},
        {1, 1, 1, 1, 0, TAKEN, 0},
        {1, 0, 1, 1, 0, REFUSED_AT_HEADER, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "listed " << row.listed << " sealed " << row.sealed << " autoreg "
                     << row.autoreg << " passphrase " << row.passphrase << " deny " << row.deny);
        SealedFixture f;
        // The key is known beforehand, so a sealed transfer goes straight from its end to
        // RECEIVE_ACT_TAKE with no derivation in between.
        seal_keyring_keep(f.ring, &f.sender);
        f.policy.sealing = row.passphrase;
        // Changed together with sealing, so a row without a passphrase has neither the switch nor
        // a ring.
        f.policy.seal = row.passphrase ? f.ring : NULL;
        f.policy.auto_register = row.autoreg;
        f.policy.allow_any = row.deny == 0;
        const uint32_t stranger = 0x0900007F; /* 127.0.0.9, in no list */
        uint32_t address = row.listed ? ADDRESS_A : stranger;
        std::string bytes =
            row.sealed ? f.sealed(&f.sender, "data", WALL) : request("TEXT", std::string("da", 3));
        int slot = f.connect(address, 0, WALL);
        if (row.expect == REFUSED_AT_CONNECT) {
            EXPECT_EQ(-1, slot);
            EXPECT_EQ(RECEIVE_NOT_ALLOWED, f.last_refusal);
            // There is no slot to look at, and -1 must not reach the calls below.
            continue;
        }
        ASSERT_GE(slot, 0);
        /* The header alone first: a refusal there comes before any body. */
        size_t header_end = bytes.find("\r\n\r\n") + 4;
        f.feed(slot, bytes.substr(0, header_end), 0);
        if (row.expect == REFUSED_AT_HEADER) {
            EXPECT_EQ(RECEIVE_ACT_DROP, f.action(slot));
            // Nothing of the body was stored, so a stranger who is refused here has cost the
            // receiver no more than a header.
            EXPECT_EQ(0, f.core->slots[slot].reader.stored);
            EXPECT_EQ(0, receive_core_heard_member(f.core, slot));
            continue;
        }
        // The header alone must neither be refused nor be enough: for a stranger the core still
        // has to see the seal open before it reports a member.
        EXPECT_EQ(RECEIVE_ACT_READ, f.action(slot));
        f.feed(slot, bytes.substr(header_end), 0);
        f.end(slot, 0);
        EXPECT_EQ(RECEIVE_ACT_TAKE, f.action(slot));
        EXPECT_EQ(row.heard, receive_core_heard_member(f.core, slot));
    }
}

/* A stranger under AUTOREG whose seal does not open is no member: a
 * forged body, a replay of a member's transfer, one stamped long ago. */
TEST(ReceiveCore, AutoRegisterAddsNobodyForWhatDoesNotOpen)
{
    SealedFixture f;
    seal_keyring_keep(f.ring, &f.sender);
    f.policy.auto_register = 1;
    const uint32_t stranger = 0x0900007F;
    SealKey forger = f.sender;
    // The ring finds the member's key by the salt, so the body is judged at once without a
    // derivation, and the one flipped bit makes its tag fail.
    forger.key[0] ^= 1; /* the member's salt, another key */
    int forged = f.transfer(stranger, f.sealed(&forger, "x", WALL), 0, WALL);
    EXPECT_EQ(RECEIVE_SEAL_REFUSED, f.verdict(forged));
    EXPECT_EQ(0, receive_core_heard_member(f.core, forged));
    receive_core_release(f.core, forged);
    const std::string recorded = f.sealed(&f.sender, "y", WALL);
    // The first use, from a listed address, has to be accepted so that its nonce is remembered.
    int original = f.transfer(ADDRESS_A, recorded, 1, WALL);
    EXPECT_EQ(RECEIVE_ACT_TAKE, f.action(original));
    receive_core_release(f.core, original);
    // The same bytes from another address: the seal was made by a real member, but that does not
    // make this sender one.
    int replayed = f.transfer(stranger, recorded, 2, WALL);
    EXPECT_EQ(SEAL_REPLAYED, f.core->slots[replayed].seal_outcome);
    EXPECT_EQ(0, receive_core_heard_member(f.core, replayed));
    receive_core_release(f.core, replayed);
    // Freshly sealed with the right key, so it is neither forged nor a replay. Only its stamp,
    // 3600 behind the wall clock, can refuse it.
    int stale = f.transfer(stranger, f.sealed(&f.sender, "z", WALL - 3600), 3, WALL);
    EXPECT_EQ(RECEIVE_SEAL_REFUSED, f.verdict(stale));
    EXPECT_EQ(0, receive_core_heard_member(f.core, stale));
}
