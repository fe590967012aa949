/* Sealing and opening transfer bodies (see seal.h). */
#include "share/wire/seal.h"
#include "support/ascii_case.h"

#include <string.h>

// Seals and opens bodies inside the caller's buffer, laid out as header, ciphertext and tag, with
// nothing allocated. Sealing completes the header first, so that it and the total size are
// authenticated along with the encrypted text. Receiving goes from cheap to costly: size, version,
// salt and timestamp, then a key, then the tag, the inner type name and last the replay cache.
// receive_sealed_body does all of this in one call; its two halves can also be called separately,
// in that order. The keyring and the replay cache are passed in and carry the state between calls.
static void put_u64(unsigned char *at, uint64_t value)
{
    // Filled from the last byte back, so the most significant byte comes first whatever the
    // machine's byte order: 258 ends in the bytes 1, 2.
    for (int i = 7; i >= 0; i--) {
        at[i] = (unsigned char)(value & 0xFF);
        value >>= 8;
    }
}

static uint64_t get_u64(const unsigned char *at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = (value << 8) | at[i];
    return value;
}

/* The additional authenticated data of a body of size bytes under the outer
 * type name (name_length bytes, at most SEAL_OUTER_NAME_MAX); returns its
 * length. */
static size_t build_aad(const char *name, size_t name_length, const unsigned char *body,
                        size_t size, unsigned char *aad)
{
    // Needs a finished header in body. For SEAL_TYPE_NAME the result is 16 + 37 + 8 = 61 bytes.
    // Encryption leaves the first 37 bytes alone, so sealer and opener build the same AAD from the
    // same body.
    memcpy(aad, name, name_length);
    memcpy(aad + name_length, body, SEAL_HEADER_BYTES);
    put_u64(aad + name_length + SEAL_HEADER_BYTES, (uint64_t)size);
    return name_length + SEAL_HEADER_BYTES + 8;
}

enum { SEAL_AAD_MAX = SEAL_OUTER_NAME_MAX + SEAL_HEADER_BYTES + 8 };

/* The length of an outer type name, or 0 when it is null, empty or longer
 * than SEAL_OUTER_NAME_MAX. */
static size_t outer_name_length(const char *name)
{
    // An overlong name is read no further than its first 33 bytes: a count of 33 means too long
    // and becomes 0.
    size_t length = 0;
    while (name != NULL && length <= SEAL_OUTER_NAME_MAX && name[length] != '\0')
        length++;
    return length <= SEAL_OUTER_NAME_MAX ? length : 0;
}

/* Writes the header (the key's salt, a fresh nonce, the timestamp) and
 * encrypts the plain text that follows it under the outer type name.
 * Returns 1, or 0 when a primitive failed (the caller wipes). */
static int seal_in_place(const char *name, size_t name_length, const SealKey *key,
                         unsigned char *body, size_t body_size, uint64_t now)
{
    body[0] = SEAL_VERSION;
    memcpy(body + SEAL_OFFSET_SALT, key->salt, SEAL_SALT_BYTES);
    put_u64(body + SEAL_OFFSET_TIMESTAMP, now);
    // GCM loses its protection when a nonce repeats under one key, so there is no fallback:
    // without random bytes nothing is encrypted.
    if (!seal_crypto_random(body + SEAL_OFFSET_NONCE, SEAL_NONCE_BYTES))
        return 0;
    unsigned char aad[SEAL_AAD_MAX];
    // Must follow the header writes, since the AAD copies salt, nonce and timestamp; changing one
    // afterwards would make the tag fail at the receiver.
    size_t aad_length = build_aad(name, name_length, body, body_size, aad);
    unsigned char *plain = body + SEAL_HEADER_BYTES;
    // Callers have checked that header and tag fit; a smaller body_size would wrap round to a huge
    // length. Of 158 bytes, 105 are encrypted from offset 37 and the tag goes to offset 142.
    size_t plain_length = body_size - SEAL_HEADER_BYTES - SEAL_TAG_BYTES;
    return seal_crypto_gcm_seal(key->key, body + SEAL_OFFSET_NONCE, aad, aad_length, plain,
                                plain_length, plain + plain_length);
}

/* Checks the tag of a body (of a size already checked) under the outer
 * type name; on SEAL_OPENED the plain text is in place. */
static SealOutcome open_in_place(const char *name, size_t name_length, const SealKey *key,
                                 unsigned char *body, size_t size)
{
    if (key == NULL || !key->ready)
        return SEAL_NO_KEY;
    unsigned char aad[SEAL_AAD_MAX];
    size_t aad_length = build_aad(name, name_length, body, size, aad);
    unsigned char *plain = body + SEAL_HEADER_BYTES;
    size_t plain_length = size - SEAL_HEADER_BYTES - SEAL_TAG_BYTES;
    if (!seal_crypto_gcm_open(key->key, body + SEAL_OFFSET_NONCE, aad, aad_length, plain,
                              plain_length, plain + plain_length))
        return SEAL_FORGED;
    return SEAL_OPENED;
}

/* A type name that a request can carry and a receiver can use: 1 to 127
 * bytes, none of them NUL, CR or LF. */
static int usable_type_name(const char *name, size_t length)
{
    // The length is passed in because a name inside an opened body has no terminator: the data
    // follows it directly.
    if (length < 1 || length > SHARE_TYPE_NAME_MAX)
        return 0;
    for (size_t i = 0; i < length; i++)
        if (name[i] == '\0' || name[i] == '\r' || name[i] == '\n')
            return 0;
    return 1;
}

size_t sealed_body_size(size_t type_length, size_t data_size)
{
    if (type_length < 1 || type_length > SHARE_TYPE_NAME_MAX)
        return 0;
    size_t overhead = SEAL_HEADER_BYTES + 1 + type_length + SEAL_TAG_BYTES;
    // Subtracting from the limit, rather than adding to data_size, keeps a huge data_size from
    // overflowing past the check. A 4-byte type and 100 bytes of data give 37 + 1 + 4 + 16 = 58 of
    // overhead, 158 in all.
    if (data_size > (size_t)SHARE_BODY_MAX - overhead)
        return 0;
    return overhead + data_size;
}

unsigned char *sealed_body_data(unsigned char *body, size_t type_length)
{
    return body + SEAL_HEADER_BYTES + 1 + type_length;
}

int seal_body(const SealKey *key, const char *type_name, unsigned char *body, size_t body_size,
              uint64_t now)
{
    size_t type_length = 0;
    while (type_name != NULL && type_length <= SHARE_TYPE_NAME_MAX &&
           type_name[type_length] != '\0')
        type_length++;
    if (body == NULL)
        return 0;
    // With no data, sealed_body_size gives the smallest body for this name, 58 bytes for "TEXT";
    // anything beyond that counts as data. It returns 0 for a bad length, so usable_type_name has
    // to come earlier in the chain.
    if (key == NULL || !key->ready || !usable_type_name(type_name, type_length) ||
        body_size < SEAL_BODY_MIN || sealed_body_size(type_length, 0) > body_size) {
        // The caller's data already lies here unencrypted, so a refused body is wiped before it
        // can be sent by mistake.
        seal_crypto_wipe(body, body_size);
        return 0;
    }
    unsigned char *plain = body + SEAL_HEADER_BYTES;
    plain[0] = (unsigned char)type_length;
    /* A null name has length 0, which usable_type_name refused. */
    memcpy(plain + 1, type_name, type_length); /* NOLINT(clang-analyzer-core.NonNullParamChecker) */
    if (!seal_in_place(SEAL_TYPE_NAME, sizeof SEAL_TYPE_NAME - 1, key, body, body_size, now)) {
        seal_crypto_wipe(body, body_size);
        return 0;
    }
    return 1;
}

SealOutcome open_sealed_body(const SealKey *key, unsigned char *body, size_t size,
                             SealOpened *opened)
{
    if (body == NULL || size < SEAL_BODY_MIN || size > SHARE_BODY_MAX || body[0] != SEAL_VERSION)
        return SEAL_MALFORMED;
    // Passes the constant, not the request's own spelling, so a type name that is_sealed_type
    // matched in another case still yields the sealer's AAD.
    SealOutcome outcome = open_in_place(SEAL_TYPE_NAME, sizeof SEAL_TYPE_NAME - 1, key, body, size);
    if (outcome != SEAL_OPENED)
        return outcome;
    unsigned char *plain = body + SEAL_HEADER_BYTES;
    size_t plain_length = size - SEAL_HEADER_BYTES - SEAL_TAG_BYTES;
    size_t type_length = plain[0];
    // The tag proves who wrote the length byte, not that it fits. In 5 bytes of plain text, a
    // length of 4 is a name without data, while 5 would reach into the tag and is refused.
    if (type_length + 1 > plain_length || !usable_type_name((const char *)plain + 1, type_length))
        return SEAL_BAD_TYPE;
    memcpy(opened->type_name, plain + 1, type_length);
    opened->type_name[type_length] = '\0';
    // For a 158-byte body with a 4-byte name, the data starts at 42 and has 105 - 1 - 4 = 100
    // bytes.
    opened->data_offset = SEAL_HEADER_BYTES + 1 + type_length;
    opened->data_size = plain_length - 1 - type_length;
    opened->timestamp = get_u64(body + SEAL_OFFSET_TIMESTAMP);
    return SEAL_OPENED;
}

SealOutcome seal_judge_before_key(const SealKeyring *ring, const unsigned char *body, size_t size,
                                  uint64_t now)
{
    if (body == NULL || size < SEAL_BODY_MIN || size > SHARE_BODY_MAX || body[0] != SEAL_VERSION)
        return SEAL_MALFORMED;
    /* Nothing in a sealed body names its receiver: one recorded on its way
     * out of this machine would otherwise open here as well. */
    if (ring != NULL && ring->passphrase_length != 0 &&
        memcmp(body + SEAL_OFFSET_SALT, ring->own.salt, SEAL_SALT_BYTES) == 0)
        return SEAL_REFLECTED;
    // The timestamp is not authenticated yet, but one altered to pass here makes the tag fail
    // later, as it is part of the AAD.
    if (!seal_timestamp_in_window(get_u64(body + SEAL_OFFSET_TIMESTAMP), now))
        return SEAL_STALE;
    return SEAL_OPENED;
}

const unsigned char *sealed_body_salt(const unsigned char *body)
{
    return body + SEAL_OFFSET_SALT;
}

SealOutcome seal_judge_with_key(SealKeyring *ring, SealReplayCache *replay, const SealKey *key,
                                unsigned char *body, size_t size, uint64_t now, SealOpened *opened)
{
    if (key == NULL || !key->ready)
        return SEAL_NO_KEY;
    unsigned char nonce[SEAL_NONCE_BYTES];
    // This reads the body before open_sealed_body checks its size, so the body must have passed
    // seal_judge_before_key.
    memcpy(nonce, body + SEAL_OFFSET_NONCE, sizeof nonce);
    SealOutcome outcome = open_sealed_body(key, body, size, opened);
    /* The tag has verified from SEAL_BAD_TYPE on: the key is genuine. */
    if (outcome == SEAL_OPENED || outcome == SEAL_BAD_TYPE)
        seal_keyring_keep(ring, key);
    if (outcome != SEAL_OPENED)
        return outcome;
    // Comes last so that only nonces from verified, usable bodies reach the cache. A second copy
    // of a genuine body passes every check before this one.
    if (!seal_replay_admit(replay, nonce, opened->timestamp, now))
        return SEAL_REPLAYED;
    return SEAL_OPENED;
}

SealOutcome receive_sealed_body(SealKeyring *ring, SealReplayCache *replay, unsigned char *body,
                                size_t size, uint64_t now, SealOpened *opened)
{
    SealOutcome before = seal_judge_before_key(ring, body, size, now);
    if (before != SEAL_OPENED)
        return before;
    SealKey derived;
    const SealKey *key = seal_keyring_key_to_try(ring, sealed_body_salt(body), &derived);
    if (key == NULL)
        return SEAL_NO_KEY;
    SealOutcome outcome = seal_judge_with_key(ring, replay, key, body, size, now, opened);
    // key may point at derived, so the wipe has to wait until the judgement is over.
    seal_crypto_wipe(&derived, sizeof derived);
    return outcome;
}

int seal_body_under(const char *outer_name, const SealKey *key, unsigned char *body,
                    size_t body_size, uint64_t now)
{
    if (body == NULL)
        return 0;
    size_t name_length = outer_name_length(outer_name);
    // Sealing stands last in the chain, so it runs only once the name, key and size (at least 54
    // bytes) have passed, and every failure shares one wipe.
    if (name_length == 0 || key == NULL || !key->ready ||
        body_size < SEAL_HEADER_BYTES + 1 + SEAL_TAG_BYTES || body_size > SHARE_BODY_MAX ||
        !seal_in_place(outer_name, name_length, key, body, body_size, now)) {
        seal_crypto_wipe(body, body_size);
        return 0;
    }
    return 1;
}

SealOutcome open_body_under(const char *outer_name, const SealKey *key, unsigned char *body,
                            size_t size)
{
    size_t name_length = outer_name_length(outer_name);
    // The 54-byte minimum keeps the length subtraction in open_in_place from wrapping round.
    if (name_length == 0 || body == NULL || size < SEAL_HEADER_BYTES + 1 + SEAL_TAG_BYTES ||
        size > SHARE_BODY_MAX || body[0] != SEAL_VERSION)
        return SEAL_MALFORMED;
    return open_in_place(outer_name, name_length, key, body, size);
}

uint64_t sealed_body_timestamp(const unsigned char *body)
{
    return get_u64(body + SEAL_OFFSET_TIMESTAMP);
}

int is_sealed_type(const char *type_name)
{
    return ascii_equal_nocase_text(type_name, SEAL_TYPE_NAME);
}

int sealed_type_verdict(int sealing, int have_key, const char *type_name)
{
    // Compare the result with 0 and 1 explicitly, since -1 also counts as true. With sealing set
    // but no key, every type gives 0.
    int sealed = is_sealed_type(type_name);
    if (sealing)
        return sealed && have_key;
    return sealed ? 0 : -1;
}
