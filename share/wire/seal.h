/*
 * Sealed transfers: the body of a transfer request encrypted and
 * authenticated with AES-256-GCM under a key derived from the group's
 * passphrase (seal_keys.h), with a timestamp and a nonce against replays
 * (seal_replay.h). The request travels under the type name SEAL_TYPE_NAME,
 * which no receiver takes as text; the real type name is inside the sealed
 * part. Portable; the primitives come from seal_crypto.h.
 *
 * The sealed body, integers big-endian:
 *
 *   offset  bytes  field
 *        0      1  format version, SEAL_VERSION
 *        1     16  salt: the sender's, for the key derivation
 *       17     12  nonce: random, fresh for every transfer
 *       29      8  timestamp: the sender's clock, seconds since 1970 UTC
 *       37      n  ciphertext of: 1 byte t (1 to 127), t bytes of the real
 *                  type name, then the clipboard data
 *     37+n     16  GCM tag
 *
 * The additional authenticated data is SEAL_TYPE_NAME (without NUL), the
 * 37 bytes at offset 0, and the whole body's length as 8 bytes: every byte
 * of the body and its length are covered by the tag.
 */
#ifndef SHARE_SEAL_H
#define SHARE_SEAL_H

#include <stddef.h>
#include <stdint.h>

#include "share/wire/protocol.h"
#include "share/wire/seal_keys.h"
#include "share/wire/seal_replay.h"

/* The Clipboard-type of every sealed request. */
#define SEAL_TYPE_NAME "NIRUShare-Sealed"

enum {
    SEAL_VERSION = 1,
    SEAL_OFFSET_SALT = 1,
    SEAL_OFFSET_NONCE = SEAL_OFFSET_SALT + SEAL_SALT_BYTES,
    SEAL_OFFSET_TIMESTAMP = SEAL_OFFSET_NONCE + SEAL_NONCE_BYTES,
    SEAL_HEADER_BYTES = SEAL_OFFSET_TIMESTAMP + 8,
    /* The smallest body: a one-byte type name and no data. */
    SEAL_BODY_MIN = SEAL_HEADER_BYTES + 2 + SEAL_TAG_BYTES,
    /* AAD: the type name, the header, the length. */
    SEAL_AAD_BYTES = (int)sizeof SEAL_TYPE_NAME - 1 + SEAL_HEADER_BYTES + 8,
    /* The longest outer type name that seal_body_under takes. */
    SEAL_OUTER_NAME_MAX = 32
};

/* How a sealed body was judged. */
enum SealOutcome {
    SEAL_OPENED,    /* authentic, fresh, not seen before */
    SEAL_MALFORMED, /* too short, or another version */
    SEAL_STALE,     /* timestamp outside the window of the receiver's clock */
    SEAL_NO_KEY,    /* no passphrase, or the key derivation failed */
    SEAL_FORGED,    /* the tag does not verify: another passphrase, or a byte changed */
    SEAL_BAD_TYPE,  /* authentic, but the inner type name is not a sendable one */
    SEAL_REPLAYED,  /* authentic, but seen before or below the replay floor */
    SEAL_REFLECTED  /* bears the salt of this machine's own sender: its own transfer sent back */
};

/* What an opened body holds: the real type name and where the data lies
 * within the body (decrypted in place). */
struct SealOpened {
    char type_name[SHARE_VALUE_BYTES];
    size_t data_offset;
    size_t data_size;
    uint64_t timestamp;
};

/* The body size for data_size bytes under a type name of type_length bytes,
 * or 0 when the type name is not 1 to SHARE_TYPE_NAME_MAX bytes or the body
 * would pass SHARE_BODY_MAX. */
size_t sealed_body_size(size_t type_length, size_t data_size);

/* Where the data goes in a body of sealed_body_size(type_length, ...)
 * bytes, before seal_body encrypts it in place. */
unsigned char *sealed_body_data(unsigned char *body, size_t type_length);

/* Seals the body in place: the caller has put the data at
 * sealed_body_data(body, strlen(type_name)) of a body of
 * sealed_body_size(strlen(type_name), data size) bytes; this writes the
 * header (the key's salt, a fresh random nonce, the timestamp now), the
 * type name, and encrypts. Returns 1, or 0 (nothing to send; the body is
 * wiped) when the type name cannot be sent (1 to 127 bytes, no CR or LF),
 * body_size is too small for it, the key is not ready, or a primitive
 * failed. */
int seal_body(const SealKey *key, const char *type_name, unsigned char *body, size_t body_size,
              uint64_t now);

/* Opens a body in place with one key, whatever salt the body names: checks
 * the version and the tag, then the inner type name. On SEAL_OPENED fills
 * *opened (timestamp included); the caller judges freshness. On any other
 * outcome the body's bytes are to be thrown away. */
SealOutcome open_sealed_body(const SealKey *key, unsigned char *body, size_t size,
                             SealOpened *opened);

/* The receiver's judgement before any key is looked for, so that a stale
 * or malformed body costs no derivation: the size and version, the salt
 * (a body under the salt of this machine's own sender is its own transfer
 * sent back to it, SEAL_REFLECTED), then the timestamp window at now.
 * Returns SEAL_OPENED when the body may go on to its key. */
SealOutcome seal_judge_before_key(const SealKeyring *ring, const unsigned char *body, size_t size,
                                  uint64_t now);

/* The body's salt (it has passed seal_judge_before_key). */
const unsigned char *sealed_body_salt(const unsigned char *body);

/* The rest of the judgement with key, the ring's cached key for the body's
 * salt or a temporary just derived for it: the tag and inner type, then
 * the replay cache, which remembers the nonce of an opened body. A
 * temporary key is kept in the ring only once the tag has verified, so
 * that forged salts never push out the keys of genuine senders. On
 * SEAL_OPENED fills *opened. */
SealOutcome seal_judge_with_key(SealKeyring *ring, SealReplayCache *replay, const SealKey *key,
                                unsigned char *body, size_t size, uint64_t now, SealOpened *opened);

/* The receiver's whole judgement at the clock reading now (the accept of
 * the connection), on this thread: seal_judge_before_key, the key for the
 * body's salt (from the keyring's cache or derived now into a temporary),
 * seal_judge_with_key. On SEAL_OPENED fills *opened. A receiver that
 * serves other connections meanwhile derives elsewhere (receive_core.h). */
SealOutcome receive_sealed_body(SealKeyring *ring, SealReplayCache *replay, unsigned char *body,
                                size_t size, uint64_t now, SealOpened *opened);

/* The same construction under another outer type name, for sealed
 * messages of another kind (announcements, say): the AAD begins with
 * outer_name (1 to SEAL_OUTER_NAME_MAX bytes) in place of SEAL_TYPE_NAME,
 * so that a body sealed under one name never opens under another, and the
 * plain text is the caller's own. The caller has put plain_length bytes at
 * body + SEAL_HEADER_BYTES of a body of SEAL_HEADER_BYTES + plain_length +
 * SEAL_TAG_BYTES bytes (plain_length at least 1); this writes the header
 * (salt, fresh nonce, the timestamp now) and encrypts in place. Returns 1,
 * or 0 (the body wiped) for a bad name or size, a key not ready or a failed
 * primitive. */
int seal_body_under(const char *outer_name, const SealKey *key, unsigned char *body,
                    size_t body_size, uint64_t now);

/* Opens a body sealed by seal_body_under with outer_name, in place: checks
 * the version and the tag (not the timestamp: the caller judges it, before
 * it spends work on a key). On SEAL_OPENED the plain text lies at body +
 * SEAL_HEADER_BYTES, size - SEAL_HEADER_BYTES - SEAL_TAG_BYTES bytes; on
 * SEAL_MALFORMED (too short, another version, a bad name), SEAL_NO_KEY or
 * SEAL_FORGED the bytes are to be thrown away. */
SealOutcome open_body_under(const char *outer_name, const SealKey *key, unsigned char *body,
                            size_t size);

/* The timestamp of a body of at least SEAL_HEADER_BYTES bytes, as sealed
 * (not yet authenticated). */
uint64_t sealed_body_timestamp(const unsigned char *body);

/* 1 when a request's Clipboard-type names a sealed transfer (ASCII case
 * ignored, as receivers compare type names), else 0. */
int is_sealed_type(const char *type_name);

/* A receiver's judgement of a request by its header's type name, before any
 * body byte is read. sealing: the receiver has a passphrase set (or one
 * that could not be read); have_key: it also holds the passphrase.
 * Returns 0 when the type refuses the request (a sealed type without a
 * passphrase, another type with one, anything when the passphrase could
 * not be read), 1 for a sealed request the receiver can try to open (its
 * real type is judged once opened), -1 when sealing has no say (no
 * passphrase, not the sealed type). */
int sealed_type_verdict(int sealing, int have_key, const char *type_name);

#endif
