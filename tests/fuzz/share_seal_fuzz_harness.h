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

#include "share/wire/seal.h"

/* The clock of a harness that seals: any fixed moment will do. */
static const uint64_t FUZZ_SEAL_NOW = 1800000000;

/* The receiver's keyring of this target (one file, so one ring) and the
 * keys it works with, all derived once, ahead of the runs, with the real
 * PBKDF2: the sender's key (salt salt_fill), which seals the harness's
 * bodies; a peer's key, under whose salt the fuzzer's own bodies arrive
 * and with which nothing is ever sealed (so that a sealed body the fuzzer
 * has seen cannot serve as one of its own); both held in the ring's cache
 * as a receiver that has met them does; and a stranger's key, which
 * stands in for the derivation of every salt the ring has not met (a
 * forged or altered one), so that no run pays a derivation. The ring's own
 * sender salt is yet another. */
struct FuzzKeys {
    SealKeyring ring;
    SealKey sender;
    SealKey peer;
    SealKey stranger;
};

static inline FuzzKeys *fuzz_keys(unsigned char salt_fill)
{
    static FuzzKeys keys;
    static int ready = 0;
    if (!ready) {
        const unsigned char *passphrase = (const unsigned char *)"fuzz";
        unsigned char salt[SEAL_SALT_BYTES];
        seal_keyring_init(&keys.ring, passphrase, 4);
        memset(salt, salt_fill, sizeof salt);
        memset(keys.ring.own.salt, (unsigned char)(salt_fill ^ 0xFF), SEAL_SALT_BYTES);
        if (!seal_derive_key(passphrase, 4, salt, &keys.sender))
            abort();
        salt[0] ^= 0x01;
        if (!seal_derive_key(passphrase, 4, salt, &keys.peer))
            abort();
        salt[0] ^= 0x03;
        if (!seal_derive_key(passphrase, 4, salt, &keys.stranger))
            abort();
        seal_keyring_keep(&keys.ring, &keys.sender);
        seal_keyring_keep(&keys.ring, &keys.peer);
        ready = 1;
    }
    return &keys;
}

/* The receiving judgement as receive_sealed_body makes it, with the
 * stranger's key in place of a derivation for a salt not met. */
static inline SealOutcome fuzz_receive(FuzzKeys *keys, SealReplayCache *replay, unsigned char *body,
                                       size_t size, uint64_t now, SealOpened *opened)
{
    SealOutcome before = seal_judge_before_key(&keys->ring, body, size, now);
    if (before != SEAL_OPENED)
        return before;
    const SealKey *key = seal_keyring_find(&keys->ring, sealed_body_salt(body));
    return seal_judge_with_key(&keys->ring, replay, key != NULL ? key : &keys->stranger, body, size,
                               now, opened);
}

/* A body as a peer might send it: its salt is replaced by that of the
 * peer's key (so the cached key is tried) and the clock read from its
 * timestamp (so the window passes), then it goes through the whole
 * receiving judgement. It must never open: the key is not the fuzzer's to
 * know. The body is left as the judgement left it. */
static inline void fuzz_peer_body_refused(FuzzKeys *keys, std::vector<unsigned char> *body)
{
    uint64_t now = FUZZ_SEAL_NOW;
    if (body->size() >= SEAL_HEADER_BYTES) {
        memcpy(body->data() + SEAL_OFFSET_SALT, keys->peer.salt, SEAL_SALT_BYTES);
        now = 0;
        for (int i = 0; i < 8; i++)
            now = (now << 8) | (*body)[SEAL_OFFSET_TIMESTAMP + i];
    }
    static SealReplayCache replay;
    seal_replay_init(&replay, 0);
    SealOpened opened;
    if (fuzz_receive(keys, &replay, body->data(), body->size(), now, &opened) == SEAL_OPENED)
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
