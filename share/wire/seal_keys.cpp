/* Keys of sealed transfers (see seal_keys.h). */
#include "share/wire/seal_keys.h"

#include <string.h>

// Derives keys from a passphrase and holds them in a SealKeyring: one sender key under the ring's
// own salt, and a small cache searched by salt. A receiver looks in the cache first and on a miss
// derives into the caller's scratch; seal_keyring_keep is a separate, later step, so deriving
// leaves the cache alone. A passphrase_length of 0 marks an empty or wiped ring, from which no key
// can be had.
int seal_derive_key(const unsigned char *passphrase, size_t length,
                    const unsigned char salt[SEAL_SALT_BYTES], SealKey *key)
{
    // The salt is read after this, so it must not lie inside *key.
    memset(key, 0, sizeof *key);
    if (!seal_crypto_pbkdf2_sha256(passphrase, length, salt, SEAL_SALT_BYTES,
                                   SEAL_PBKDF2_ITERATIONS, key->key, SEAL_KEY_BYTES)) {
        seal_crypto_wipe(key, sizeof *key);
        return 0;
    }
    memcpy(key->salt, salt, SEAL_SALT_BYTES);
    key->ready = 1;
    return 1;
}

int seal_keyring_init(SealKeyring *ring, const unsigned char *passphrase, size_t length)
{
    // Clears the cache and own.ready too, so no key of an earlier passphrase is served under the
    // new one.
    seal_keyring_wipe(ring);
    if (passphrase == NULL || length == 0 || length > SEAL_PASSPHRASE_MAX)
        return 0;
    memcpy(ring->passphrase, passphrase, length);
    ring->passphrase_length = (uint32_t)length;
    if (!seal_crypto_random(ring->own.salt, SEAL_SALT_BYTES)) {
        seal_keyring_wipe(ring);
        return 0;
    }
    return 1;
}

const SealKey *seal_keyring_own_key(SealKeyring *ring)
{
    if (ring->passphrase_length == 0)
        return NULL;
    if (!ring->own.ready) {
        unsigned char salt[SEAL_SALT_BYTES];
        // seal_derive_key clears its target before it reads the salt, so own.salt has to go in as
        // a copy.
        memcpy(salt, ring->own.salt, sizeof salt);
        if (!seal_derive_key(ring->passphrase, ring->passphrase_length, salt, &ring->own)) {
            // The failure wiped own, salt included; restoring it lets the next call retry under
            // the salt drawn at init.
            memcpy(ring->own.salt, salt, sizeof salt);
            return NULL;
        }
    }
    return &ring->own;
}

const SealKey *seal_keyring_find(SealKeyring *ring, const unsigned char salt[SEAL_SALT_BYTES])
{
    if (ring->passphrase_length == 0)
        return NULL;
    for (int i = 0; i < SEAL_KEY_CACHE; i++) {
        SealKey *key = &ring->cache[i];
        if (key->ready && memcmp(key->salt, salt, SEAL_SALT_BYTES) == 0) {
            key->last_use = ++ring->uses;
            return key;
        }
    }
    return NULL;
}

int seal_keyring_derive(const SealKeyring *ring, const unsigned char salt[SEAL_SALT_BYTES],
                        SealKey *key)
{
    if (ring->passphrase_length == 0) {
        seal_crypto_wipe(key, sizeof *key);
        return 0;
    }
    return seal_derive_key(ring->passphrase, ring->passphrase_length, salt, key);
}

const SealKey *seal_keyring_key_to_try(SealKeyring *ring, const unsigned char salt[SEAL_SALT_BYTES],
                                       SealKey *scratch)
{
    const SealKey *key = seal_keyring_find(ring, salt);
    if (key != NULL)
        return key;
    return seal_keyring_derive(ring, salt, scratch) ? scratch : NULL;
}

void seal_keyring_keep(SealKeyring *ring, const SealKey *key)
{
    if (key == NULL || !key->ready)
        return;
    SealKey *slot = &ring->cache[0];
    for (int i = 0; i < SEAL_KEY_CACHE; i++) {
        SealKey *cached = &ring->cache[i];
        if (cached->ready && memcmp(cached->salt, key->salt, SEAL_SALT_BYTES) == 0) {
            slot = cached;
            break;
        }
        // An unready entry beats a ready one, then the smallest last_use wins: of 5, 2 and 9, the
        // 2. The loop goes on past a free entry because the same salt may be cached further along.
        if (!cached->ready || (slot->ready && cached->last_use < slot->last_use))
            slot = cached;
    }
    // key may itself be the entry seal_keyring_find returned; then only its stamp is renewed.
    if (slot != key)
        *slot = *key;
    slot->last_use = ++ring->uses;
}

void seal_keyring_wipe(SealKeyring *ring)
{
    seal_crypto_wipe(ring, sizeof *ring);
}
