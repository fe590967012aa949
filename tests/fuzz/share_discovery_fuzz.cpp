/* Fuzzes what a member reads from outside: the datagrams at its
 * announcement socket (discovery_judge) and the CLIENT and AUTOCLIENT
 * values of the settings file as members are heard (auto_entries_heard).
 * The first byte's low bit picks the form:
 *
 * even: the rest is a datagram from an address (the second byte). Its salt
 *   is replaced by one whose key the ring keeps (bit 1 of the first byte
 *   clear) or by this machine's own (set), so that no input costs a
 *   derivation; the clock is read from its timestamp. Made up by the
 *   fuzzer, it must never open; its own salt is always known as its own.
 *
 * odd: the rest is "clients", NUL, "autos", NUL, "host", NUL, then two
 *   ports. The values after a hearing must parse again, hold at most
 *   AUTO_CLIENTS_MAX automatic entries, each of them a client, and the
 *   host on its port among the clients whenever anything changed.
 *
 * The sanitizers watch every read and write. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/auto_entries.h"
#include "share/discovery_judge.h"
#include "share/share_lists.h"
#include "tests/fuzz/share_seal_fuzz_harness.h"

static void judge(const uint8_t *data, size_t size, int own)
{
    FuzzKeys *keys = fuzz_keys(0x5A);
    static DiscoveryReceiver receiver;
    discovery_receiver_start(&receiver, &keys->ring, 0);
    uint32_t address = size > 0 ? data[0] : 0;
    if (size > 0) {
        data++;
        size--;
    }
    std::vector<unsigned char> datagram(data, data + size);
    uint64_t now = FUZZ_SEAL_NOW;
    if (datagram.size() >= SEAL_HEADER_BYTES) {
        memcpy(datagram.data() + SEAL_OFFSET_SALT, own ? keys->ring.own.salt : keys->peer.salt,
               SEAL_SALT_BYTES);
        now = sealed_body_timestamp(datagram.data());
    }
    Announcement out;
    SealOutcome outcome;
    DiscoveryTake take = discovery_judge(&receiver, datagram.data(), datagram.size(), address, 0,
                                         now, &out, &outcome);
    if (take == DISCOVERY_OPENED || take == DISCOVERY_OVER_BUDGET)
        abort();
    if (own && datagram.size() == ANNOUNCE_DATAGRAM_BYTES && datagram[0] == SEAL_VERSION &&
        take != DISCOVERY_OWN && outcome != SEAL_STALE)
        abort();
}

static std::string next_text(const uint8_t **data, size_t *size)
{
    const uint8_t *end = (const uint8_t *)memchr(*data, 0, *size);
    size_t length = end != NULL ? (size_t)(end - *data) : *size;
    std::string text((const char *)*data, length);
    size_t used = end != NULL ? length + 1 : length;
    *data += used;
    *size -= used;
    return text;
}

static void entries(const uint8_t *data, size_t size)
{
    std::string clients = next_text(&data, &size);
    std::string autos = next_text(&data, &size);
    std::string host = next_text(&data, &size);
    uint16_t old_port = size >= 2 ? (uint16_t)(data[0] << 8 | data[1]) : 10000;
    uint16_t port = size >= 4 ? (uint16_t)(data[2] << 8 | data[3]) : old_port;
    static char clients_out[1 << 16], autos_out[1 << 16];
    if (!auto_entries_heard(clients.c_str(), autos.c_str(), 10000, host.c_str(), old_port, port,
                            clients_out, autos_out, sizeof clients_out))
        return;
    char **c_hosts, **a_hosts;
    uint16_t *c_ports, *a_ports;
    int32_t c_count, a_count;
    if (!parse_client_list(clients_out, 10000, &c_hosts, &c_ports, &c_count))
        abort();
    if (!parse_client_list(autos_out, 10000, &a_hosts, &a_ports, &a_count))
        abort();
    if (a_count > AUTO_CLIENTS_MAX)
        abort();
    for (int32_t i = 0; i < a_count; i++)
        if (!client_entry_listed(c_hosts, c_ports, c_count, a_hosts[i], a_ports[i]))
            abort();
    if (!client_entry_listed(c_hosts, c_ports, c_count, host.c_str(), port))
        abort();
    free_string_list(c_hosts, c_count);
    free_string_list(a_hosts, a_count);
    free(c_ports);
    free(a_ports);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t form = data[0];
    if (form & 1)
        entries(data + 1, size - 1);
    else
        judge(data + 1, size - 1, (form & 2) != 0);
    return 0;
}
