/*
 * The sealing primitives over OpenSSL's libcrypto (see seal_crypto.h):
 * PKCS5_PBKDF2_HMAC, the EVP AES-256-GCM cipher, RAND_bytes. Linux only:
 * the native tests and the command-line peer.
 */
#include "share/wire/seal_crypto.h"

#include <limits.h>
#include <time.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

// Maps the sealing primitives onto libcrypto and turns its results into 1 or 0. Sealing and
// opening share gcm_pass, which takes the direction as a flag and runs set-up, AAD, data and tag
// in the order that EVP requires. Lengths are size_t here but int in libcrypto, so each is checked
// or split before its cast. No state is kept between calls.
int seal_crypto_pbkdf2_sha256(const unsigned char *password, size_t password_length,
                              const unsigned char *salt, size_t salt_length, uint32_t iterations,
                              unsigned char *out, size_t out_length)
{
    if (iterations < 1 || iterations > INT_MAX || password_length > INT_MAX ||
        salt_length > INT_MAX || out_length > INT_MAX)
        return 0;
    // Stands in for the pointer of an empty password, which may be null; the length passed stays
    // 0, so this byte is not hashed.
    static const char empty[1] = {0};
    if (PKCS5_PBKDF2_HMAC(password_length > 0 ? (const char *)password : empty,
                          (int)password_length, salt, (int)salt_length, (int)iterations,
                          EVP_sha256(), (int)out_length, out) == 1)
        return 1;
    OPENSSL_cleanse(out, out_length);
    return 0;
}

/* One GCM pass in place; open checks the tag at the end. EVP updates take
 * an int length, so long inputs go through in pieces. */
static int gcm_pass(int encrypt, const unsigned char *key, const unsigned char *nonce,
                    const unsigned char *aad, size_t aad_length, unsigned char *bytes,
                    size_t length, unsigned char *tag)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    if (context == NULL)
        return 0;
    // The nonce length must be set after the cipher is chosen and before the nonce is given, hence
    // two init calls. Later steps run only while ok holds, and all paths reach the one free below.
    int ok = EVP_CipherInit_ex(context, EVP_aes_256_gcm(), NULL, NULL, NULL, encrypt) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, SEAL_NONCE_BYTES, NULL) == 1 &&
             EVP_CipherInit_ex(context, NULL, NULL, key, nonce, encrypt) == 1;
    int n = 0;
    // A null output marks the input as AAD, which GCM takes before any data.
    if (ok && aad_length > 0)
        ok =
            aad_length <= INT_MAX && EVP_CipherUpdate(context, NULL, &n, aad, (int)aad_length) == 1;
    // 1 GiB fits an int: 2.5 GiB goes through as 1, 1 and 0.5 GiB. Length 0 skips the loop and
    // yields a tag over the AAD alone.
    const size_t piece_max = (size_t)1 << 30;
    for (size_t done = 0; ok && done < length;) {
        size_t piece = length - done < piece_max ? length - done : piece_max;
        ok = EVP_CipherUpdate(context, bytes + done, &n, bytes + done, (int)piece) == 1 &&
             (size_t)n == piece;
        done += piece;
    }
    // Opening needs the expected tag before the final call, which compares it. By then bytes
    // already holds unverified output.
    if (ok && !encrypt)
        ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, SEAL_TAG_BYTES, tag) == 1;
    unsigned char rest[16];
    // GCM has no padding, so the final call must produce no further bytes.
    if (ok)
        ok = EVP_CipherFinal_ex(context, rest, &n) == 1 && n == 0;
    // When sealing, the tag exists only after the final call.
    if (ok && encrypt)
        ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, SEAL_TAG_BYTES, tag) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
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
    // gcm_pass takes a writable tag because sealing stores into it, so the const tag is copied
    // first.
    unsigned char expected[SEAL_TAG_BYTES];
    for (int i = 0; i < SEAL_TAG_BYTES; i++)
        expected[i] = tag[i];
    return gcm_pass(0, key, nonce, aad, aad_length, bytes, length, expected);
}

int seal_crypto_random(unsigned char *out, size_t length)
{
    return length <= INT_MAX && RAND_bytes(out, (int)length) == 1;
}

uint64_t seal_crypto_now(void)
{
    time_t now = time(NULL);
    // time gives -1 on failure, which would turn into an enormous unsigned value; 0 is returned
    // instead.
    return now < 0 ? 0 : (uint64_t)now;
}

void seal_crypto_wipe(void *bytes, size_t length)
{
    OPENSSL_cleanse(bytes, length);
}
