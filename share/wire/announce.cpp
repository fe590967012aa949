/* Sealing and opening announcements (see announce.h). */
#include "share/wire/announce.h"

#include <string.h>

// Packs a port and machine name into a fixed-size sealed datagram and takes such datagrams apart
// again. Sealing and opening apply the same port and name checks, so what one refuses the other
// refuses too. On receipt the checks run from cheap to costly: size, version and time window, then
// the key and the tag, then the plain layout, and the replay cache last. Callers keep the keyring
// and replay cache from one datagram to the next, and a new key or nonce enters them only after a
// tag has verified.
int announce_name_usable(const char *name, size_t length)
{
    if (length > ANNOUNCE_NAME_MAX || (length > 0 && name == NULL))
        return 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)name[i];
        // The unsigned copy matters: bytes from 0x80 up pass, where a signed char would make them
        // negative and refuse them.
        if (c < 0x20 || c == 0x7F)
            return 0;
    }
    return 1;
}

/* A query names no port (it is not a receiver); the others must. */
static int port_suits(int kind, uint16_t port)
{
    if (kind == ANNOUNCE_KIND_QUERY)
        return port == 0;
    return (kind == ANNOUNCE_KIND_ANNOUNCE || kind == ANNOUNCE_KIND_ANSWER) && port != 0;
}

int announce_seal(const SealKey *key, int kind, uint16_t port, const char *name, uint64_t now,
                  unsigned char out[ANNOUNCE_DATAGRAM_BYTES])
{
    // Clearing first leaves zeros behind the name, which announce_open insists on, and leaves only
    // zeros in out on the refusals below.
    memset(out, 0, ANNOUNCE_DATAGRAM_BYTES);
    size_t length = 0;
    while (name != NULL && length < ANNOUNCE_NAME_MAX && name[length] != '\0')
        length++;
    if (key == NULL || !key->ready || !port_suits(kind, port) ||
        !announce_name_usable(name, length))
        return 0;
    unsigned char *plain = out + SEAL_HEADER_BYTES;
    plain[0] = (unsigned char)kind;
    // High byte first: port 10000 is 0x2710 and goes out as 0x27, 0x10.
    plain[1] = (unsigned char)(port >> 8);
    plain[2] = (unsigned char)(port & 0xFF);
    plain[3] = (unsigned char)length;
    if (length > 0)
        memcpy(plain + 4, name, length);
    return seal_body_under(ANNOUNCE_TYPE_NAME, key, out, ANNOUNCE_DATAGRAM_BYTES, now);
}

SealOutcome announce_precheck(const unsigned char *datagram, size_t size, uint64_t now)
{
    if (datagram == NULL || size != ANNOUNCE_DATAGRAM_BYTES || datagram[0] != SEAL_VERSION)
        return SEAL_MALFORMED;
    if (!seal_timestamp_in_window(sealed_body_timestamp(datagram), now))
        return SEAL_STALE;
    return SEAL_OPENED;
}

const unsigned char *announce_salt(const unsigned char *datagram)
{
    return datagram + SEAL_OFFSET_SALT;
}

SealOutcome announce_open(const SealKey *key, SealReplayCache *replay, unsigned char *datagram,
                          size_t size, uint64_t now, Announcement *out)
{
    // Made again even when announce_receive has just done it, because the fixed offsets read below
    // rely on the exact size.
    SealOutcome outcome = announce_precheck(datagram, size, now);
    if (outcome != SEAL_OPENED)
        return outcome;
    unsigned char nonce[SEAL_NONCE_BYTES];
    memcpy(nonce, datagram + SEAL_OFFSET_NONCE, sizeof nonce);
    uint64_t timestamp = sealed_body_timestamp(datagram);
    outcome = open_body_under(ANNOUNCE_TYPE_NAME, key, datagram, size);
    if (outcome != SEAL_OPENED)
        return outcome;
    const unsigned char *plain = datagram + SEAL_HEADER_BYTES;
    int kind = plain[0];
    uint16_t port = (uint16_t)((plain[1] << 8) | plain[2]);
    size_t length = plain[3];
    // The length byte can say up to 255, so it is bounded before the name is read.
    if (!port_suits(kind, port) || length > ANNOUNCE_NAME_MAX ||
        !announce_name_usable((const char *)plain + 4, length))
        return SEAL_BAD_TYPE;
    // With a 5-byte name, plain[9] to plain[66] must be zero.
    for (size_t i = 4 + length; i < ANNOUNCE_PLAIN_BYTES; i++)
        if (plain[i] != 0)
            return SEAL_BAD_TYPE;
    /* Last, so that only an authentic, well-formed announcement takes a
     * place in the replay memory. */
    if (!seal_replay_admit(replay, nonce, timestamp, now))
        return SEAL_REPLAYED;
    out->kind = (AnnounceKind)kind;
    out->port = port;
    memcpy(out->name, plain + 4, length);
    out->name[length] = '\0';
    out->timestamp = timestamp;
    memcpy(out->salt, datagram + SEAL_OFFSET_SALT, SEAL_SALT_BYTES);
    return SEAL_OPENED;
}

SealOutcome announce_receive(SealKeyring *ring, SealReplayCache *replay, unsigned char *datagram,
                             size_t size, uint64_t now, Announcement *out)
{
    SealOutcome outcome = announce_precheck(datagram, size, now);
    if (outcome != SEAL_OPENED)
        return outcome;
    /* A key for a salt not met before is derived into a temporary and kept
     * only once a tag has verified under it, so that forged salts never push
     * out the keys of genuine members. */
    SealKey derived;
    const SealKey *key = seal_keyring_key_to_try(ring, announce_salt(datagram), &derived);
    if (key == NULL)
        return SEAL_NO_KEY;
    outcome = announce_open(key, replay, datagram, size, now, out);
    // These three outcomes lie beyond the tag check, so even a replayed or badly laid out datagram
    // proves the key right.
    if (outcome == SEAL_OPENED || outcome == SEAL_BAD_TYPE || outcome == SEAL_REPLAYED)
        seal_keyring_keep(ring, key);
    // Wiped only after the keep, since key may point at derived.
    seal_crypto_wipe(&derived, sizeof derived);
    return outcome;
}
