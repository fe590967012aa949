/* Fuzzes the opener of sealed bodies. The input's first byte picks the form:
 *
 * even: the rest is a body as a peer might send it. Its salt is replaced by
 *   that of the receiver's one cached key (so no input costs a key
 *   derivation) and the receiver's clock is read from its timestamp (so the
 *   window passes), then it goes through the whole receiving judgement.
 *   It must never open: the key is not the fuzzer's to know.
 *
 * odd: the rest gives a type name length (one byte), the type name and the
 *   data, which the harness seals properly; then pairs of bytes (taken from
 *   the end of the input while its second-to-last byte is 0xA5) give a
 *   position and an XOR mask for tampering. A body tampered with must not
 *   open; an untouched one must open to exactly what was sealed, once, and
 *   be refused as a replay the second time.
 *
 * Either way nothing may read or write outside the body (the sanitizers
 * watch). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "share/seal.h"

static SealKeyring *receiver_ring(void)
{
    static SealKeyring ring;
    static int ready = 0;
    if (!ready) {
        seal_keyring_init(&ring, (const unsigned char *)"fuzz", 4);
        /* One key in place, made without PBKDF2 so that the fuzzer runs fast. */
        memset(ring.cache[0].key, 0x5A, SEAL_KEY_BYTES);
        memset(ring.cache[0].salt, 0xC3, SEAL_SALT_BYTES);
        ring.cache[0].ready = 1;
        ring.own = ring.cache[0];
        ready = 1;
    }
    return &ring;
}

static uint64_t read_timestamp(const unsigned char *body)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = (value << 8) | body[SEAL_OFFSET_TIMESTAMP + i];
    return value;
}

static void peer_body(const uint8_t *data, size_t size)
{
    SealKeyring *ring = receiver_ring();
    std::vector<unsigned char> body(data, data + size);
    uint64_t now = 1800000000;
    if (body.size() >= SEAL_HEADER_BYTES) {
        memcpy(body.data() + SEAL_OFFSET_SALT, ring->cache[0].salt, SEAL_SALT_BYTES);
        now = read_timestamp(body.data());
    }
    static SealReplayCache replay;
    seal_replay_init(&replay, 0);
    SealOpened opened;
    if (receive_sealed_body(ring, &replay, body.data(), body.size(), now, &opened) == SEAL_OPENED)
        abort();
    if (open_sealed_body(&ring->own, body.data(), body.size(), &opened) == SEAL_OPENED)
        abort();
}

static void tampered_body(const uint8_t *data, size_t size)
{
    std::vector<std::pair<size_t, unsigned char>> flips;
    while (size >= 3 && data[size - 3] == 0xA5) {
        flips.push_back({data[size - 2], data[size - 1]});
        size -= 3;
    }
    if (size < 1)
        return;
    size_t type_length = data[0] % (SHARE_TYPE_NAME_MAX + 1);
    if (type_length == 0 || size < 1 + type_length || memchr(data + 1, 0, type_length) != NULL)
        return;
    char type_name[SHARE_TYPE_NAME_MAX + 1];
    memcpy(type_name, data + 1, type_length);
    type_name[type_length] = '\0';
    const uint8_t *payload = data + 1 + type_length;
    size_t payload_size = size - 1 - type_length;
    size_t body_size = sealed_body_size(type_length, payload_size);
    if (body_size == 0)
        return;
    std::vector<unsigned char> body(body_size);
    memcpy(sealed_body_data(body.data(), type_length), payload, payload_size);
    SealKeyring *ring = receiver_ring();
    const uint64_t now = 1800000000;
    if (!seal_body(&ring->own, type_name, body.data(), body.size(), now))
        return; /* a name with NUL, CR or LF */
    int changed = 0;
    std::vector<unsigned char> sealed = body;
    for (const auto &flip : flips) {
        size_t at = flip.first * 131 % body.size();
        body[at] ^= flip.second;
    }
    changed = body != sealed;

    static SealReplayCache replay;
    seal_replay_init(&replay, 0);
    std::vector<unsigned char> work = body;
    SealOpened opened;
    SealOutcome outcome =
        receive_sealed_body(ring, &replay, work.data(), work.size(), now, &opened);
    if (changed) {
        if (outcome == SEAL_OPENED)
            abort();
        return;
    }
    if (outcome != SEAL_OPENED || strcmp(opened.type_name, type_name) != 0 ||
        opened.data_size != payload_size ||
        memcmp(work.data() + opened.data_offset, payload, payload_size) != 0)
        abort();
    work = body;
    if (receive_sealed_body(ring, &replay, work.data(), work.size(), now, &opened) != SEAL_REPLAYED)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        tampered_body(data + 1, size - 1);
    else
        peer_body(data + 1, size - 1);
    return 0;
}
