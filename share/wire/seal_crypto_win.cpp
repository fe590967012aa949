/*
 * The sealing primitives over the Windows CNG functions of bcrypt.dll (see
 * seal_crypto.h): BCryptDeriveKeyPBKDF2 with an HMAC-SHA256 provider, the
 * AES provider in GCM chaining mode, BCryptGenRandom with the system's
 * preferred generator. Providers are opened per call: opening costs
 * microseconds against milliseconds of work, and nothing then has to be
 * released at unload, where DllMain must not call into other libraries.
 */
#include <windows.h>
#include <bcrypt.h>
#include <limits.h>

#include "share/wire/seal_crypto.h"

static int succeeded(NTSTATUS status)
{
    return status >= 0;
}

int seal_crypto_pbkdf2_sha256(const unsigned char *password, size_t password_length,
                              const unsigned char *salt, size_t salt_length, uint32_t iterations,
                              unsigned char *out, size_t out_length)
{
    if (iterations < 1 || password_length > ULONG_MAX || salt_length > ULONG_MAX ||
        out_length > ULONG_MAX)
        return 0;
    BCRYPT_ALG_HANDLE hmac = NULL;
    if (!succeeded(BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, NULL,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return 0;
    int ok = succeeded(BCryptDeriveKeyPBKDF2(hmac, (PUCHAR)password, (ULONG)password_length,
                                             (PUCHAR)salt, (ULONG)salt_length, iterations, out,
                                             (ULONG)out_length, 0));
    BCryptCloseAlgorithmProvider(hmac, 0);
    if (!ok)
        SecureZeroMemory(out, out_length);
    return ok;
}

/* An AES-256 key object in GCM mode; *provider and *key to be released by
 * release_gcm_key. Returns 1 when both were made. */
static int make_gcm_key(const unsigned char *key_bytes, BCRYPT_ALG_HANDLE *provider,
                        BCRYPT_KEY_HANDLE *key)
{
    *provider = NULL;
    *key = NULL;
    if (!succeeded(BCryptOpenAlgorithmProvider(provider, BCRYPT_AES_ALGORITHM, NULL, 0)))
        return 0;
    if (succeeded(BCryptSetProperty(*provider, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_GCM,
                                    sizeof BCRYPT_CHAIN_MODE_GCM, 0)) &&
        succeeded(BCryptGenerateSymmetricKey(*provider, key, NULL, 0, (PUCHAR)key_bytes,
                                             SEAL_KEY_BYTES, 0)))
        return 1;
    BCryptCloseAlgorithmProvider(*provider, 0);
    *provider = NULL;
    return 0;
}

static void release_gcm_key(BCRYPT_ALG_HANDLE provider, BCRYPT_KEY_HANDLE key)
{
    if (key != NULL)
        BCryptDestroyKey(key);
    if (provider != NULL)
        BCryptCloseAlgorithmProvider(provider, 0);
}

/* One GCM call in place over the whole buffer: on a 32-bit process a body
 * never passes ULONG. */
static int gcm_pass(int encrypt, const unsigned char *key_bytes, const unsigned char *nonce,
                    const unsigned char *aad, size_t aad_length, unsigned char *bytes,
                    size_t length, unsigned char *tag)
{
    if (length > ULONG_MAX || aad_length > ULONG_MAX)
        return 0;
    BCRYPT_ALG_HANDLE provider;
    BCRYPT_KEY_HANDLE key;
    if (!make_gcm_key(key_bytes, &provider, &key))
        return 0;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = (PUCHAR)nonce;
    info.cbNonce = SEAL_NONCE_BYTES;
    info.pbAuthData = aad_length > 0 ? (PUCHAR)aad : NULL;
    info.cbAuthData = (ULONG)aad_length;
    info.pbTag = tag;
    info.cbTag = SEAL_TAG_BYTES;
    ULONG written = 0;
    NTSTATUS status = encrypt ? BCryptEncrypt(key, bytes, (ULONG)length, &info, NULL, 0, bytes,
                                              (ULONG)length, &written, 0)
                              : BCryptDecrypt(key, bytes, (ULONG)length, &info, NULL, 0, bytes,
                                              (ULONG)length, &written, 0);
    release_gcm_key(provider, key);
    return succeeded(status) && written == (ULONG)length;
}

int seal_crypto_gcm_seal(const unsigned char key[SEAL_KEY_BYTES],
                         const unsigned char nonce[SEAL_NONCE_BYTES], const unsigned char *aad,
                         size_t aad_length, unsigned char *bytes, size_t length,
                         unsigned char tag[SEAL_TAG_BYTES])
{
    return gcm_pass(1, key, nonce, aad, aad_length, bytes, length, tag);
}

int seal_crypto_gcm_open(const unsigned char key[SEAL_KEY_BYTES],
                         const unsigned char nonce[SEAL_NONCE_BYTES], const unsigned char *aad,
                         size_t aad_length, unsigned char *bytes, size_t length,
                         const unsigned char tag[SEAL_TAG_BYTES])
{
    unsigned char expected[SEAL_TAG_BYTES];
    CopyMemory(expected, tag, SEAL_TAG_BYTES);
    if (length > 0)
        return gcm_pass(0, key, nonce, aad, aad_length, bytes, length, expected);
    /* Wine's BCryptDecrypt takes an empty ciphertext without checking the
     * tag at all. With nothing to decrypt, opening is computing the tag and
     * comparing it, which holds on every implementation. */
    unsigned char computed[SEAL_TAG_BYTES];
    if (!gcm_pass(1, key, nonce, aad, aad_length, bytes, 0, computed))
        return 0;
    unsigned char difference = 0;
    for (int i = 0; i < SEAL_TAG_BYTES; i++)
        difference |= (unsigned char)(computed[i] ^ expected[i]);
    return difference == 0;
}

int seal_crypto_random(unsigned char *out, size_t length)
{
    return length <= ULONG_MAX &&
           succeeded(BCryptGenRandom(NULL, out, (ULONG)length, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

uint64_t seal_crypto_now(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    /* 100 ns ticks since 1601-01-01; 1970 is 11,644,473,600 s later. */
    const uint64_t unix_epoch = 116444736000000000ull;
    return ticks < unix_epoch ? 0 : (ticks - unix_epoch) / 10000000ull;
}

void seal_crypto_wipe(void *bytes, size_t length)
{
    SecureZeroMemory(bytes, length);
}
