/* Fuzzes the opener of announcements and the group's decisions on what it
 * opens. The input is a run of events; each begins with a byte whose low
 * bit picks the form:
 *
 * even: the next ANNOUNCE_DATAGRAM_BYTES bytes (or fewer, at the end) are a
 *   datagram as anyone might send it. Its salt is replaced by that of a
 *   peer's key the receiver holds (so no input costs a derivation) and the
 *   clock read from its timestamp (so the window passes); it goes through
 *   the whole judgement and must never open.
 *
 * odd: the next bytes give a kind, a port (2), a name length and the name,
 *   an address byte and a clock step, which the harness seals properly with
 *   the sender's key; bit 1 of the event byte flips one byte of it. A flipped one
 *   must not open; an untouched one opens to exactly what was sealed when
 *   the sealer took it, once (a second time is a replay), and goes to the
 *   group's decisions, whose list must stay within its bound and hold no
 *   address and port twice.
 *
 * The sanitizers watch every read and write. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "share/wire/announce.h"
#include "share/wire/auto_clients.h"
#include "tests/fuzz/share_seal_fuzz_harness.h"

static void check_list(const AutoClients *list)
{
    if (list->count < 0 || list->count > AUTO_CLIENTS_MAX)
        abort();
    for (int32_t i = 0; i < list->count; i++)
        for (int32_t j = i + 1; j < list->count; j++)
            if (list->entries[i].address == list->entries[j].address &&
                list->entries[i].port == list->entries[j].port)
                abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKeys *keys = fuzz_keys(0x96);
    SealKeyring *ring = &keys->ring;
    static SealReplayCache replay;
    static AutoGroup group;
    seal_replay_init(&replay, 0);
    auto_group_start(&group, 0);
    int64_t clock_ms = 0;
    while (size > 0) {
        uint8_t event = data[0];
        data++;
        size--;
        if ((event & 1) == 0) {
            size_t take = size < ANNOUNCE_DATAGRAM_BYTES ? size : ANNOUNCE_DATAGRAM_BYTES;
            std::vector<unsigned char> datagram(data, data + take);
            data += take;
            size -= take;
            uint64_t now = FUZZ_SEAL_NOW;
            if (datagram.size() >= SEAL_HEADER_BYTES) {
                memcpy(datagram.data() + SEAL_OFFSET_SALT, keys->peer.salt, SEAL_SALT_BYTES);
                now = sealed_body_timestamp(datagram.data());
            }
            Announcement heard;
            if (announce_receive(ring, &replay, datagram.data(), datagram.size(), now, &heard) ==
                SEAL_OPENED)
                abort();
            continue;
        }
        if (size < 5)
            break;
        int kind = data[0] % 5;
        uint16_t port = (uint16_t)((data[1] << 8) | data[2]);
        size_t length = data[3] % (ANNOUNCE_NAME_MAX + 2);
        data += 4;
        size -= 4;
        if (length > size)
            length = size;
        char name[ANNOUNCE_NAME_MAX + 2];
        memcpy(name, data, length);
        name[length] = '\0';
        data += length;
        size -= length;
        if (size < 2)
            break;
        uint32_t address = data[0] % 8;
        clock_ms += data[1] * 10000;
        data += 2;
        size -= 2;
        uint64_t stamp = FUZZ_SEAL_NOW + (uint64_t)(clock_ms / 1000);
        unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES];
        if (!announce_seal(&keys->sender, kind, port, name, stamp, datagram))
            continue;
        if (event & 2) {
            datagram[(event >> 2) % ANNOUNCE_DATAGRAM_BYTES] ^= (unsigned char)(event | 1);
            Announcement heard;
            if (announce_open(&keys->sender, &replay, datagram, sizeof datagram, stamp, &heard) ==
                SEAL_OPENED)
                abort();
            continue;
        }
        unsigned char copy[ANNOUNCE_DATAGRAM_BYTES];
        memcpy(copy, datagram, sizeof copy);
        Announcement heard;
        if (announce_open(&keys->sender, &replay, datagram, sizeof datagram, stamp, &heard) !=
                SEAL_OPENED ||
            heard.kind != kind || heard.port != port ||
            strncmp(heard.name, name, ANNOUNCE_NAME_MAX) != 0)
            abort();
        if (announce_open(&keys->sender, &replay, copy, sizeof copy, stamp, &heard) !=
            SEAL_REPLAYED)
            abort();
        auto_group_heard(&group, address, &heard, address == 7, clock_ms);
        if (address == 6)
            auto_clients_heard_transfer(&group.clients, address, 10000, clock_ms);
        auto_clients_age(&group.clients, clock_ms, NULL);
        check_list(&group.clients);
    }
    return 0;
}
