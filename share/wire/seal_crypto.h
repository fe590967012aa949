/*
 * The few cryptographic primitives that sealed transfers are built from,
 * as plain functions over byte arrays: PBKDF2-HMAC-SHA256, AES-256-GCM
 * sealing and opening in place, random bytes from the system's generator,
 * the wall clock, and wiping. Portable interface; implemented once over
 * the Windows CNG functions (seal_crypto_win.cpp, bcrypt.dll) and once over
 * OpenSSL's libcrypto (seal_crypto_openssl.cpp, for the native tests and
 * the Linux peer). The choice is made at link time.
 *
 * Every function is safe to call from several threads at once.
 */
#ifndef SHARE_SEAL_CRYPTO_H
#define SHARE_SEAL_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

enum {
    SEAL_KEY_BYTES = 32,   /* AES-256 */
    SEAL_NONCE_BYTES = 12, /* the GCM nonce length that needs no hashing */
    SEAL_TAG_BYTES = 16    /* the full GCM tag */
};

/* PBKDF2 with HMAC-SHA256 (RFC 8018): derives out_length bytes into out
 * from the password and the salt with the given iteration count (at least
 * 1). Returns 1, or 0 when the primitive failed (out is then wiped). */
int seal_crypto_pbkdf2_sha256(const unsigned char *password, size_t password_length,
                              const unsigned char *salt, size_t salt_length, uint32_t iterations,
                              unsigned char *out, size_t out_length);

/* AES-256-GCM encryption of bytes[0..length) in place under key and nonce,
 * authenticating aad[0..aad_length) as well (aad may be null when
 * aad_length is 0, bytes when length is 0); the 16-byte tag goes to tag.
 * Returns 1, or 0 when the primitive failed. */
int seal_crypto_gcm_seal(const unsigned char key[SEAL_KEY_BYTES],
                         const unsigned char nonce[SEAL_NONCE_BYTES], const unsigned char *aad,
                         size_t aad_length, unsigned char *bytes, size_t length,
                         unsigned char tag[SEAL_TAG_BYTES]);

/* AES-256-GCM decryption in place, the counterpart of seal_crypto_gcm_seal.
 * Returns 1 only when the tag verifies over aad and the ciphertext; the
 * bytes are then the plain text. On 0 the bytes are undefined and must be
 * thrown away unread. */
int seal_crypto_gcm_open(const unsigned char key[SEAL_KEY_BYTES],
                         const unsigned char nonce[SEAL_NONCE_BYTES], const unsigned char *aad,
                         size_t aad_length, unsigned char *bytes, size_t length,
                         const unsigned char tag[SEAL_TAG_BYTES]);

/* Fills out with length bytes from the system's cryptographic random
 * generator. Returns 1, or 0 when it failed (nothing may then be sealed). */
int seal_crypto_random(unsigned char *out, size_t length);

/* The wall clock: whole seconds since 1970-01-01 00:00 UTC. */
uint64_t seal_crypto_now(void);

/* Overwrites length bytes with zeros in a way the compiler keeps. */
void seal_crypto_wipe(void *bytes, size_t length);

#endif
