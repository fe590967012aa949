/* Fuzzes the receiving core with sequences of events from several
 * connections. The input's first byte picks the rules (sealing, the type
 * rule, whether the address list is settled); then each event is an
 * opcode byte and its operands:
 *
 *   connect (address 1 of 4: two let in, one not, one named later),
 *   bytes (connection, length, the bytes from the input),
 *   a piece of a genuine request (connection, which of a few sealed or
 *     plain requests made ahead, how much of it),
 *   end of stream (connection), tick (milliseconds forward),
 *   a derivation's end (connection: the key of its salt, derived ahead).
 *
 * After every event it checks the bounds: no address holds more than
 * SHARE_ADDRESS_CONNECTIONS slots, no body grows past its announced
 * length. Whatever is taken must be what the rules allow: from an address
 * let in, with a header complete within its deadline, exactly the
 * announced bytes after the request line's header, a type the rules
 * admit, and, sealed, a genuine transfer taken at most once. Keys are
 * derived once, ahead of the runs (share_seal_fuzz_harness.h). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "share/wire/receive_core.h"
#include "tests/fuzz/share_seal_fuzz_harness.h"

static const uint32_t ADDRESSES[4] = {0x0200007F, 0x0300007F, 0x0400007F, 0x0500007F};
enum { SINK_MAX = 1 << 16 };

struct Sink {
    std::vector<unsigned char> bytes;
};

static int resize(void *context, int32_t size, unsigned char **storage)
{
    Sink *sink = (Sink *)context;
    if (size > SINK_MAX)
        return 0;
    sink->bytes.resize((size_t)size);
    *storage = sink->bytes.data();
    return 1;
}

static std::string request(const char *type, const std::string &body)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length = format_request_header(type, (int32_t)body.size(), header, sizeof header);
    return std::string(header, (size_t)length) + body;
}

/* Genuine requests, made once: sealed ones (under the sender's key, two
 * fresh, one stale) and plain ones. */
static const std::vector<std::string> &genuine(FuzzKeys *keys)
{
    static std::vector<std::string> requests;
    if (requests.empty()) {
        const char *texts[3] = {"first", "second", "stale"};
        for (int i = 0; i < 3; i++) {
            std::string data(texts[i]);
            std::vector<unsigned char> body(sealed_body_size(4, data.size()));
            memcpy(sealed_body_data(body.data(), 4), data.data(), data.size());
            uint64_t stamp = i == 2 ? FUZZ_SEAL_NOW - 1000 : FUZZ_SEAL_NOW;
            if (!seal_body(&keys->sender, "TEXT", body.data(), body.size(), stamp))
                abort();
            requests.push_back(
                request(SEAL_TYPE_NAME, std::string((const char *)body.data(), body.size())));
        }
        requests.push_back(request("TEXT", std::string("plain", 6)));
        requests.push_back(request("DIB", std::string(40, 'd')));
        requests.push_back(request("Rich Text Format", "{\\rtf}"));
    }
    return requests;
}

struct Stream {
    std::string bytes; /* everything the connection was fed */
    int open;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzKeys *keys = fuzz_keys(0x77);
    const std::vector<std::string> &requests = genuine(keys);
    static SealReplayCache replay;
    seal_replay_init(&replay, FUZZ_SEAL_NOW - 10);

    char text[] = "TEXT", rtf[] = "Rich Text Format";
    char *types[2] = {text, rtf};
    ReceivePolicy policy;
    memset(&policy, 0, sizeof policy);
    policy.allow = ADDRESSES;
    policy.allow_count = 2;
    policy.allow_settled = (data[0] & 4) != 0;
    policy.type_rule = (ReceiveTypeRule)((data[0] >> 1) % 3);
    policy.types = types;
    policy.type_count = 2;
    policy.header_timeout_ms = 2000;
    policy.idle_timeout_ms = 3000;
    policy.sealing = data[0] & 1;
    policy.seal = policy.sealing ? &keys->ring : NULL;
    policy.replay = &replay;

    static Sink sinks[SHARE_MAX_CONNECTIONS];
    RequestSink request_sinks[SHARE_MAX_CONNECTIONS];
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        sinks[i].bytes.clear();
        request_sinks[i] = RequestSink{resize, &sinks[i]};
    }
    static ReceiveCore core;
    receive_core_init(&core, &policy, request_sinks);
    Stream streams[SHARE_MAX_CONNECTIONS];
    uint32_t derive_generation[SHARE_MAX_CONNECTIONS] = {0};
    std::set<std::string> taken_nonces;
    int64_t now = 0;

    size_t at = 1;
    auto next = [&](void) -> unsigned { return at < size ? data[at++] : 0; };
    while (at < size) {
        unsigned op = next() % 7;
        int conn = (int)(next() % SHARE_MAX_CONNECTIONS);
        if (op == 0) {
            ReceiveVerdict refusal;
            uint32_t address = ADDRESSES[conn % 4];
            if (receive_core_free_slots(&core) == 0)
                continue;
            int slot = receive_core_connect(&core, address, now,
                                            FUZZ_SEAL_NOW + (uint64_t)(now / 1000), &refusal);
            if (slot >= 0) {
                streams[slot].bytes.clear();
                streams[slot].open = 1;
            } else if (refusal == RECEIVE_ACCEPTED) {
                abort();
            }
        } else if (op == 1 || op == 2) {
            std::string piece;
            if (op == 1) {
                size_t length = next() % 64;
                for (size_t i = 0; i < length && at < size; i++)
                    piece += (char)data[at++];
            } else {
                const std::string &whole = requests[next() % requests.size()];
                size_t from = streams[conn].bytes.size() % (whole.size() + 1);
                piece = whole.substr(from, 1 + next() * 2);
            }
            size_t fed = 0;
            while (fed < piece.size()) {
                unsigned char *room;
                int32_t count =
                    receive_core_room(&core, conn, (int32_t)(piece.size() - fed), &room);
                if (count <= 0)
                    break;
                int32_t n =
                    count < (int32_t)(piece.size() - fed) ? count : (int32_t)(piece.size() - fed);
                memcpy(room, piece.data() + fed, (size_t)n);
                receive_core_received(&core, conn, n, now);
                streams[conn].bytes.append(piece, fed, (size_t)n);
                fed += (size_t)n;
            }
        } else if (op == 3) {
            unsigned char *room;
            if (receive_core_room(&core, conn, 64, &room) > 0)
                receive_core_received(&core, conn, 0, now);
        } else if (op == 4) {
            now += (int64_t)next() * 40;
        } else if (op == 5) {
            policy.allow_count = 3; /* the name of the third address resolves */
        } else if (op == 6 && core.slots[conn].state == RECEIVE_SLOT_DERIVING &&
                   core.slots[conn].derive_started) {
            const unsigned char *salt = sealed_body_salt(core.slots[conn].reader.storage);
            const SealKey *key = memcmp(salt, keys->sender.salt, SEAL_SALT_BYTES) == 0
                                     ? &keys->sender
                                     : &keys->stranger;
            receive_core_key(&core, conn, derive_generation[conn], next() & 1 ? key : NULL);
        }
        receive_core_tick(&core, now);

        int held[4] = {0};
        for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
            const ReceiveSlot *slot = &core.slots[i];
            if (slot->state == RECEIVE_SLOT_FREE)
                continue;
            for (int a = 0; a < 4; a++)
                held[a] += slot->address == ADDRESSES[a];
            if (slot->reader.announced >= 0 && slot->reader.stored > slot->reader.announced)
                abort();
            ReceiveAction action = receive_core_action(&core, i);
            if (action == RECEIVE_ACT_DERIVE)
                receive_core_start_derive(&core, i, &derive_generation[i]);
            if (action != RECEIVE_ACT_TAKE && action != RECEIVE_ACT_DROP)
                continue;
            if (action == RECEIVE_ACT_TAKE) {
                /* What may be taken. */
                const std::string &stream = streams[i].bytes;
                size_t end = stream.find("\r\n\r\n");
                if (receive_address_admitted(&policy, slot->address) != 1 ||
                    stream.compare(0, strlen(SHARE_REQUEST_LINE), SHARE_REQUEST_LINE) != 0 ||
                    end == std::string::npos ||
                    slot->body_at - slot->accepted_at >= (int64_t)policy.header_timeout_ms ||
                    stream.size() - (end + 4) != (size_t)slot->reader.announced ||
                    sinks[i].bytes.size() != (size_t)slot->reader.announced ||
                    !receive_type_admitted(&policy, slot->type_name) ||
                    is_sealed_type(slot->reader.type_name) != policy.sealing)
                    abort();
                if (!policy.sealing && memcmp(sinks[i].bytes.data(), stream.data() + end + 4,
                                              sinks[i].bytes.size()) != 0)
                    abort();
                if (policy.sealing) {
                    /* A genuine one, once. */
                    std::string body = stream.substr(end + 4);
                    bool known = false;
                    for (size_t r = 0; r < 2; r++)
                        known |= requests[r].compare(requests[r].find("\r\n\r\n") + 4,
                                                     std::string::npos, body) == 0;
                    std::string nonce = body.substr(SEAL_OFFSET_NONCE, SEAL_NONCE_BYTES);
                    if (!known || !taken_nonces.insert(nonce).second)
                        abort();
                }
            }
            receive_core_release(&core, i);
            sinks[i].bytes.clear();
            streams[i].open = 0;
        }
        for (int a = 0; a < 4; a++)
            if (held[a] > SHARE_ADDRESS_CONNECTIONS)
                abort();
    }
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
        if (core.slots[i].state != RECEIVE_SLOT_FREE)
            receive_core_release(&core, i);
    return 0;
}
