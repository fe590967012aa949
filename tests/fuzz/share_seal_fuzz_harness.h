/* What the fuzz targets of sealing share: the receiver's keyring, a peer's
 * body taken through the receiving judgement, and the sealing form of an
 * input (a type name length byte, the name, the data) made into a sealed
 * body. Each target keeps its own input format around these. */
#ifndef TESTS_FUZZ_SHARE_SEAL_FUZZ_HARNESS_H
#define TESTS_FUZZ_SHARE_SEAL_FUZZ_HARNESS_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "share/seal.h"

/* The clock of a harness that seals: any fixed moment will do. */
static const uint64_t FUZZ_SEAL_NOW = 1800000000;

/* The receiver's keyring of this target (one file, so one ring): one key
 * in place, made without PBKDF2 so that the fuzzer runs fast, its bytes
 * key_fill and its salt's salt_fill (the same at every call). */
static inline SealKeyring *fuzz_receiver_ring(unsigned char key_fill, unsigned char salt_fill)
{
    static SealKeyring ring;
    static int ready = 0;
    if (!ready) {
        seal_keyring_init(&ring, (const unsigned char *)"fuzz", 4);
        memset(ring.cache[0].key, key_fill, SEAL_KEY_BYTES);
        memset(ring.cache[0].salt, salt_fill, SEAL_SALT_BYTES);
        ring.cache[0].ready = 1;
        ring.own = ring.cache[0];
        ready = 1;
    }
    return &ring;
}

/* A body as a peer might send it: its salt is replaced by that of the
 * ring's one cached key (so no input costs a key derivation) and the clock
 * read from its timestamp (so the window passes), then it goes through the
 * whole receiving judgement. It must never open: the key is not the
 * fuzzer's to know. The body is left as the judgement left it. */
static inline void fuzz_peer_body_refused(SealKeyring *ring, std::vector<unsigned char> *body)
{
    uint64_t now = FUZZ_SEAL_NOW;
    if (body->size() >= SEAL_HEADER_BYTES) {
        memcpy(body->data() + SEAL_OFFSET_SALT, ring->cache[0].salt, SEAL_SALT_BYTES);
        now = 0;
        for (int i = 0; i < 8; i++)
            now = (now << 8) | (*body)[SEAL_OFFSET_TIMESTAMP + i];
    }
    static SealReplayCache replay;
    seal_replay_init(&replay, 0);
    SealOpened opened;
    if (receive_sealed_body(ring, &replay, body->data(), body->size(), now, &opened) == SEAL_OPENED)
        abort();
}

/* The sealing form of an input, sealed. */
struct FuzzSealed {
    char type_name[SHARE_TYPE_NAME_MAX + 1];
    const uint8_t *payload; /* the data, inside the input */
    size_t payload_size;
    std::vector<unsigned char> body; /* sealed with key at FUZZ_SEAL_NOW */
};

/* Reads a type name length (one byte, modulo SHARE_TYPE_NAME_MAX + 1), the
 * type name and the data from the input and seals them with key. False
 * when they make no sealed body: an empty name, a name with NUL, CR or LF,
 * or too little input for the name. */
static inline bool fuzz_seal_input(const SealKey *key, const uint8_t *data, size_t size,
                                   FuzzSealed *sealed)
{
    if (size < 1)
        return false;
    size_t type_length = data[0] % (SHARE_TYPE_NAME_MAX + 1);
    if (type_length == 0 || size < 1 + type_length || memchr(data + 1, 0, type_length) != NULL)
        return false;
    memcpy(sealed->type_name, data + 1, type_length);
    sealed->type_name[type_length] = '\0';
    sealed->payload = data + 1 + type_length;
    sealed->payload_size = size - 1 - type_length;
    size_t body_size = sealed_body_size(type_length, sealed->payload_size);
    if (body_size == 0)
        return false;
    sealed->body.assign(body_size, 0);
    memcpy(sealed_body_data(sealed->body.data(), type_length), sealed->payload,
           sealed->payload_size);
    return seal_body(key, sealed->type_name, sealed->body.data(), sealed->body.size(),
                     FUZZ_SEAL_NOW) != 0;
}

#endif
