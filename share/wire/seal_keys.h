/*
 * Keys of sealed transfers, derived from the group's passphrase with
 * PBKDF2-HMAC-SHA256. Every sender draws a random salt of its own when its
 * passphrase is loaded and puts it in the clear into each transfer; a
 * receiver derives the key for each salt it meets once and keeps the last
 * few. So no two machines share a salt (a table precomputed for one salt
 * is useless for any other) and no round trip is needed to agree on one;
 * the price is one derivation at a receiver per sender start, and one per
 * forged salt in a fresh-stamped body that an admitted peer sends it
 * (bounded per address, and run off the serving thread: receive_core.h). A
 * key is kept only once a tag has verified under it, so forged salts never
 * push out the keys of genuine senders.
 * Portable; the keyring is not locked: the sender's key is made on one
 * thread, the receiver's cache belongs to one other thread.
 */
#ifndef SHARE_SEAL_KEYS_H
#define SHARE_SEAL_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "share/wire/seal_crypto.h"

enum {
    SEAL_SALT_BYTES = 16,
    /* PBKDF2 iterations of sealed format 1, paid once per salt (the seal
     * benchmark times it; Wine's bcrypt is several times slower at it than
     * OpenSSL). Fixed by the format, so that no transfer can make a
     * receiver work harder. */
    SEAL_PBKDF2_ITERATIONS = 100000,
    /* Passphrase bytes (UTF-8) taken at most. */
    SEAL_PASSPHRASE_MAX = 256,
    /* Salts whose keys a receiver keeps: a group of this many senders
     * costs each receiver no derivation after the first of each. */
    SEAL_KEY_CACHE = 8
};

struct SealKey {
    unsigned char salt[SEAL_SALT_BYTES];
    unsigned char key[SEAL_KEY_BYTES];
    int32_t ready;
    uint32_t last_use; /* for choosing which cached key to replace */
};

struct SealKeyring {
    unsigned char passphrase[SEAL_PASSPHRASE_MAX];
    uint32_t passphrase_length;
    SealKey own;                   /* the sender's: salt drawn at init, key at first use */
    SealKey cache[SEAL_KEY_CACHE]; /* the receiver's, by salt */
    uint32_t uses;
};

/* Derives the key for the passphrase and salt with SEAL_PBKDF2_ITERATIONS
 * into *key (salt copied, ready set). Returns 1, or 0 when the primitive
 * failed (*key is then wiped). */
int seal_derive_key(const unsigned char *passphrase, size_t length,
                    const unsigned char salt[SEAL_SALT_BYTES], SealKey *key);

/* Fills the keyring with a copy of the passphrase and draws the sender's
 * salt; no key is derived yet. Returns 1, or 0 for an empty passphrase, one
 * longer than SEAL_PASSPHRASE_MAX or a failed random draw (the keyring is
 * then wiped). */
int seal_keyring_init(SealKeyring *ring, const unsigned char *passphrase, size_t length);

/* The sender's key, derived at the first call. Null when the derivation
 * failed (tried again at the next call). */
const SealKey *seal_keyring_own_key(SealKeyring *ring);

/* The key for a salt met in a transfer, from the cache (null when that
 * salt's key is not kept). Derives nothing. */
const SealKey *seal_keyring_find(SealKeyring *ring, const unsigned char salt[SEAL_SALT_BYTES]);

/* Derives the key for a salt met in a transfer into *key, a temporary of
 * the caller's (the cache is not touched: only a key whose tag has
 * verified is kept, seal_keyring_keep). Returns 1, or 0 without a
 * passphrase or when the derivation failed (*key wiped). */
int seal_keyring_derive(const SealKeyring *ring, const unsigned char salt[SEAL_SALT_BYTES],
                        SealKey *key);

/* The key to try on a body under salt: the kept one, or one derived now
 * into *scratch (which the caller wipes once done, and keeps with
 * seal_keyring_keep only once a tag has verified under it). Null when no key
 * is kept and the derivation failed. For callers with no bound of their own
 * on derivations. */
const SealKey *seal_keyring_key_to_try(SealKeyring *ring, const unsigned char salt[SEAL_SALT_BYTES],
                                       SealKey *scratch);

/* Keeps a key whose tag has verified, in place of the key used longest
 * ago (or refreshes the one of the same salt). */
void seal_keyring_keep(SealKeyring *ring, const SealKey *key);

/* Wipes the passphrase and every key. */
void seal_keyring_wipe(SealKeyring *ring);

#endif
