/* Fuzzes niru-share discover's judgement of the datagrams it receives
 * (discover_take) and its list of members. The input is a run of events;
 * each begins with an event byte and an address byte:
 *
 * event even: the next ANNOUNCE_DATAGRAM_BYTES bytes (or fewer) are a
 *   datagram as anyone might send it, stamped at the run's clock; bit 1
 *   gives it the salt of the one key the run knows, else this run's own.
 *   It must never list anybody.
 *
 * event odd: a kind, a port (2 bytes), a name length and the name, sealed
 *   properly with the known key. A member's announcement or answer lists
 *   its address and port once; a second take of the same datagram is a
 *   replay and changes nothing.
 *
 * Datagrams with salts the run does not know find the derivations spent,
 * so that no input costs a key derivation. The list stays within its bound
 * with no address and port twice; the sanitizers watch every access. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "peer/peer_discover.h"

static const uint64_t NOW = 1800000000;

static void check_members(const DiscoverState *state)
{
    if (state->member_count < 0 || state->member_count > PEER_DISCOVER_MEMBERS_MAX)
        abort();
    for (int32_t i = 0; i < state->member_count; i++)
        for (int32_t j = i + 1; j < state->member_count; j++)
            if (state->members[i].address == state->members[j].address &&
                state->members[i].port == state->members[j].port)
                abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SealKeyring ring;
    static SealKey known;
    static int ready = 0;
    if (!ready) {
        seal_keyring_init(&ring, (const unsigned char *)"fuzz", 4);
        memset(known.key, 0x61, SEAL_KEY_BYTES);
        memset(known.salt, 0x62, SEAL_SALT_BYTES);
        known.ready = 1;
        ready = 1;
    }
    static DiscoverState state;
    discover_start(&state, &ring, NOW);
    state.keys[0] = known;
    state.key_count = 1;
    state.derivations = PEER_DISCOVER_DERIVATIONS_MAX;
    while (size >= 2) {
        uint8_t event = data[0];
        uint32_t address = data[1] % 16;
        data += 2;
        size -= 2;
        SealOutcome outcome;
        int32_t before = state.member_count;
        if ((event & 1) == 0) {
            size_t take = size < ANNOUNCE_DATAGRAM_BYTES ? size : ANNOUNCE_DATAGRAM_BYTES;
            std::vector<unsigned char> datagram(data, data + take);
            data += take;
            size -= take;
            if (datagram.size() >= SEAL_HEADER_BYTES)
                memcpy(datagram.data() + SEAL_OFFSET_SALT, event & 2 ? known.salt : ring.own.salt,
                       SEAL_SALT_BYTES);
            DiscoverTake took =
                discover_take(&state, datagram.data(), datagram.size(), address, NOW, &outcome);
            if (took == DISCOVER_MEMBER_ADDED || took == DISCOVER_MEMBER_AGAIN ||
                state.member_count != before)
                abort();
            continue;
        }
        if (size < 4)
            break;
        int kind = data[0] % 5;
        uint16_t port = (uint16_t)((data[1] << 8) | data[2]);
        size_t length = data[3] % (ANNOUNCE_NAME_MAX + 1);
        data += 4;
        size -= 4;
        if (length > size)
            length = size;
        char name[ANNOUNCE_NAME_MAX + 1];
        memcpy(name, data, length);
        name[length] = '\0';
        data += length;
        size -= length;
        unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES], copy[ANNOUNCE_DATAGRAM_BYTES];
        if (!announce_seal(&known, kind, port, name, NOW, datagram))
            continue;
        memcpy(copy, datagram, sizeof copy);
        DiscoverTake took =
            discover_take(&state, datagram, sizeof datagram, address, NOW, &outcome);
        int member = kind == ANNOUNCE_KIND_ANNOUNCE || kind == ANNOUNCE_KIND_ANSWER;
        if (outcome != SEAL_OPENED ||
            (member && took != DISCOVER_MEMBER_ADDED && took != DISCOVER_MEMBER_AGAIN &&
             took != DISCOVER_LIST_FULL) ||
            (!member && took != DISCOVER_NOT_A_MEMBER))
            abort();
        int32_t after = state.member_count;
        if (discover_take(&state, copy, sizeof copy, address, NOW, &outcome) != DISCOVER_REFUSED ||
            outcome != SEAL_REPLAYED || state.member_count != after)
            abort();
        check_members(&state);
    }
    discover_sort(&state);
    check_members(&state);
    return 0;
}
