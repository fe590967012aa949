/* The sealing primitives against published vectors: AES-256-GCM from the
 * test cases of McGrew and Viega's GCM specification (cases 13 to 16, the
 * 256-bit key ones) and PBKDF2-HMAC-SHA256 from RFC 7914, section 11. Built
 * twice: natively over OpenSSL and for Windows over bcrypt.dll, run under
 * Wine. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/wire/seal_crypto.h"

// Checks the seal_crypto functions against fixed vectors, then checks the random source and the
// clock, which have none. The vectors are stored as hex text: from_hex turns them into bytes for a
// call, and to_hex turns the result back, so a mismatch prints as readable digits. The GCM calls
// work in place on one buffer, and both GCM tests walk the same table, one sealing and one
// opening. from_hex takes two digits at a time, so "cafe" gives the bytes CA and FE, and an odd
// last digit is ignored.
static std::vector<unsigned char> from_hex(const char *hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        unsigned value = 0;
        sscanf(hex + i, "%2x", &value);
        bytes.push_back((unsigned char)value);
    }
    return bytes;
}

// The digits come out in lower case because the vectors are written so and the comparison is of
// text.
static std::string to_hex(const unsigned char *bytes, size_t length)
{
    std::string hex;
    // Two digits and the NUL that snprintf appends.
    char two[3];
    for (size_t i = 0; i < length; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// All fields but name are hex. GCM keeps the length of its input, so cipher has as many digits as
// plain, and the tag stands apart from both.
struct GcmCase {
    const char *name, *key, *nonce, *plain, *aad, *cipher, *tag;
};

static const char GCM_KEY_15[] = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
static const char GCM_PLAIN_15[] =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
static const char GCM_CIPHER_15[] =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";

// Case 15 fills four 16-byte blocks exactly. Case 16 stops at 60 bytes, so its last block holds
// only 12, and its 20 bytes of additional data are no whole number of blocks either.
static const GcmCase GCM_CASES[] = {
    {"case 13", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 15", GCM_KEY_15, "cafebabefacedbaddecaf888", GCM_PLAIN_15, "", GCM_CIPHER_15,
     "b094dac5d93471bdec1a502270e3cc6c"},
    /* Case 16: the first 60 bytes of case 15 with additional data. */
    {"case 16", GCM_KEY_15, "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(SealCrypto, AesGcmSealsThePublishedCases)
{
    for (const GcmCase &row : GCM_CASES) {
        std::vector<unsigned char> key = from_hex(row.key), nonce = from_hex(row.nonce),
                                   bytes = from_hex(row.plain), aad = from_hex(row.aad);
        unsigned char tag[SEAL_TAG_BYTES];
        // Seals in place: bytes goes in as the plaintext and holds the ciphertext afterwards.
        ASSERT_EQ(1, seal_crypto_gcm_seal(key.data(), nonce.data(), aad.data(), aad.size(),
                                          bytes.data(), bytes.size(), tag))
            << row.name;
        EXPECT_EQ(row.cipher, to_hex(bytes.data(), bytes.size())) << row.name;
        EXPECT_EQ(row.tag, to_hex(tag, sizeof tag)) << row.name;
    }
}

TEST(SealCrypto, AesGcmOpensThePublishedCasesAndNothingAltered)
{
    for (const GcmCase &row : GCM_CASES) {
        std::vector<unsigned char> key = from_hex(row.key), nonce = from_hex(row.nonce),
                                   bytes = from_hex(row.cipher), aad = from_hex(row.aad),
                                   tag = from_hex(row.tag);
        // Opening overwrites its buffer, so it gets a copy and bytes stays the ciphertext for the
        // alterations below.
        std::vector<unsigned char> work = bytes;
        ASSERT_EQ(1, seal_crypto_gcm_open(key.data(), nonce.data(), aad.data(), aad.size(),
                                          work.data(), work.size(), tag.data()))
            << row.name;
        EXPECT_EQ(row.plain, to_hex(work.data(), work.size())) << row.name;

        /* One flipped bit in each input: tag, ciphertext, AAD, nonce, key. */
        struct Flip {
            const char *what;
            std::vector<unsigned char> *target;
        };
        // Pointers to the vectors themselves, so that a flip reaches the very input the next call
        // reads.
        Flip flips[] = {
            {"tag", &tag}, {"cipher", &bytes}, {"aad", &aad}, {"nonce", &nonce}, {"key", &key}};
        for (const Flip &flip : flips) {
            // An empty input has no byte to flip; index size / 2 would lie outside it.
            if (flip.target->empty())
                continue;
            (*flip.target)[flip.target->size() / 2] ^= 0x01;
            // Must follow the flip: the previous open may have overwritten work, and an altered
            // ciphertext reaches the call only through this copy. The second XOR below restores
            // the input, so each round differs from the valid case in a single bit.
            work = bytes;
            EXPECT_EQ(0, seal_crypto_gcm_open(key.data(), nonce.data(), aad.data(), aad.size(),
                                              work.data(), work.size(), tag.data()))
                << row.name << ": " << flip.what << " altered";
            (*flip.target)[flip.target->size() / 2] ^= 0x01;
        }
    }
}

TEST(SealCrypto, Pbkdf2HmacSha256GivesTheRfc7914Vectors)
{
    struct Row {
        const char *password, *salt;
        uint32_t iterations;
        const char *derived;
    };
    const Row rows[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Row &row : rows) {
        // 64 bytes are two SHA-256 outputs, so the derivation has to go on to a second PBKDF2
        // block.
        unsigned char out[64];
        // A byte the function leaves unwritten shows up as "aa" in the comparison.
        memset(out, 0xAA, sizeof out);
        ASSERT_EQ(1,
                  seal_crypto_pbkdf2_sha256((const unsigned char *)row.password,
                                            strlen(row.password), (const unsigned char *)row.salt,
                                            strlen(row.salt), row.iterations, out, sizeof out))
            << row.password;
        EXPECT_EQ(row.derived, to_hex(out, sizeof out)) << row.password;
    }
}

TEST(SealCrypto, RandomBytesDifferFromDrawToDraw)
{
    unsigned char first[32], second[32];
    // Both buffers start equal, so a generator that reports success without writing fails the
    // first comparison.
    memset(first, 0, sizeof first);
    memset(second, 0, sizeof second);
    ASSERT_EQ(1, seal_crypto_random(first, sizeof first));
    ASSERT_EQ(1, seal_crypto_random(second, sizeof second));
    /* Equal 256-bit draws, or an all-zero one, mean no generator at all. */
    EXPECT_NE(0, memcmp(first, second, sizeof first));
    unsigned char zero[32] = {0};
    EXPECT_NE(0, memcmp(first, zero, sizeof zero));
}

TEST(SealCrypto, TheClockIsUnixTime)
{
    uint64_t now = seal_crypto_now();
    /* 2020-01-01 and 2100-01-01: a clock in another epoch or unit fails. */
    EXPECT_GT(now, 1577836800u);
    // A count of milliseconds would be about a thousand times too large and fail here. The bound
    // exceeds a signed 32-bit integer but fits an unsigned one.
    EXPECT_LT(now, 4102444800u);
}
