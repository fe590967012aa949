/*
 * Announcements: how machines that share a passphrase find each other on
 * the local network. One announcement is one UDP datagram sealed with the
 * construction of sealed transfers (seal.h) under its own outer type name,
 * ANNOUNCE_TYPE_NAME, so that an announcement never opens as a transfer
 * and a transfer never opens as an announcement. It carries the sender's
 * TCP port and machine name and nothing else; every announcement has the
 * same size, so that without the passphrase a datagram shows only that a
 * member exists. Portable; the primitives come from seal_crypto.h.
 *
 * The datagram, integers big-endian (ANNOUNCE_DATAGRAM_BYTES in all):
 *
 *   offset  bytes  field
 *        0     37  the sealed header: version, salt, nonce, timestamp
 *       37     67  ciphertext of the plain text below
 *      104     16  GCM tag
 *
 * The plain text (ANNOUNCE_PLAIN_BYTES):
 *
 *   offset  bytes  field
 *        0      1  kind: ANNOUNCE_KIND_ANNOUNCE, _ANSWER or _QUERY
 *        1      2  the sender's TCP port (1 to 65535; 0 for a query)
 *        3      1  n, the machine name's length, 0 to ANNOUNCE_NAME_MAX
 *        4     63  n bytes of the name, then zeros
 *
 * The AAD is ANNOUNCE_TYPE_NAME, the 37 header bytes and the datagram's
 * length as 8 bytes, as for a transfer under SEAL_TYPE_NAME.
 */
#ifndef SHARE_ANNOUNCE_H
#define SHARE_ANNOUNCE_H

#include <stddef.h>
#include <stdint.h>

#include "share/wire/seal.h"

/* The outer type name of announcements, in place of SEAL_TYPE_NAME. */
#define ANNOUNCE_TYPE_NAME "NIRUShare-Announce"

/* Where announcements go: one IPv4 multicast group of the organization-
 * local scope (239.255.0.0/16, RFC 2365), sent with a TTL of 1. Multicast
 * rather than the networks' broadcast addresses: one address serves every
 * interface and subnet mask; only machines that joined the group take the
 * datagrams in (network cards and switches filter them), where a broadcast
 * interrupts every host of the subnet; a TTL of 1 keeps them off every
 * router, and the administratively scoped group is not forwarded beyond
 * the site even where a TTL is set wrong. The UDP port is the default TCP
 * port of sharing, so that one number is opened in a firewall. */
#define ANNOUNCE_GROUP "239.255.78.83"
static const uint32_t ANNOUNCE_GROUP_ADDRESS = 0xEFFF4E53u; /* the same, in host order */
enum { ANNOUNCE_UDP_PORT = 10000, ANNOUNCE_TTL = 1 };

enum AnnounceKind {
    ANNOUNCE_KIND_ANNOUNCE = 1, /* a member is here: add me, and answer */
    ANNOUNCE_KIND_ANSWER = 2,   /* a member answers: add me, answer nothing */
    ANNOUNCE_KIND_QUERY = 3     /* who is there (niru-share discover): answer, add nobody */
};

enum {
    ANNOUNCE_NAME_MAX = 63,
    ANNOUNCE_PLAIN_BYTES = 4 + ANNOUNCE_NAME_MAX,
    ANNOUNCE_DATAGRAM_BYTES = SEAL_HEADER_BYTES + ANNOUNCE_PLAIN_BYTES + SEAL_TAG_BYTES
};

/* What an opened announcement says; the address is the datagram's source,
 * which the caller knows. */
struct Announcement {
    AnnounceKind kind;
    uint16_t port;
    char name[ANNOUNCE_NAME_MAX + 1]; /* NUL-terminated */
    uint64_t timestamp;
    unsigned char salt[SEAL_SALT_BYTES]; /* the sender's, so a machine knows its own */
};

/* A machine name that an announcement can carry: 0 to ANNOUNCE_NAME_MAX
 * bytes, no byte below 0x20 nor 0x7F (it is shown as it is). Returns 1 or
 * 0. */
int announce_name_usable(const char *name, size_t length);

/* Seals an announcement of kind (an AnnounceKind), port and name under the key, stamped now,
 * into out (ANNOUNCE_DATAGRAM_BYTES). A name longer than ANNOUNCE_NAME_MAX
 * is cut there. Returns 1, or 0 (out wiped) when the key is not ready, the
 * port does not suit the kind (0 for a query, 1 to 65535 otherwise), the
 * name is not usable, or a primitive failed. */
int announce_seal(const SealKey *key, int kind, uint16_t port, const char *name, uint64_t now,
                  unsigned char out[ANNOUNCE_DATAGRAM_BYTES]);

/* The checks that cost no key work, at the clock reading now: the size,
 * the version and the timestamp window. SEAL_OPENED when the datagram may
 * be opened, SEAL_MALFORMED or SEAL_STALE. A receiver makes them before it
 * looks for a key, so that a flood of old or foreign datagrams costs no
 * derivation. */
SealOutcome announce_precheck(const unsigned char *datagram, size_t size, uint64_t now);

/* The salt the datagram names (at least SEAL_HEADER_BYTES bytes), for the
 * key lookup; not authenticated until the tag verifies. */
const unsigned char *announce_salt(const unsigned char *datagram);

/* Opens a datagram that passed announce_precheck with the key for its salt,
 * in place: the tag (SEAL_FORGED), the inner layout (SEAL_BAD_TYPE: an
 * unknown kind, a port that does not suit it, a name length past
 * ANNOUNCE_NAME_MAX, a name that is not usable, padding that is not zero),
 * and last the replay memory (SEAL_REPLAYED; the nonce of an opened
 * announcement is remembered there). On SEAL_OPENED fills *out. Every
 * receiver keeps a replay cache for announcements of its own, apart from
 * the one of transfers. */
SealOutcome announce_open(const SealKey *key, SealReplayCache *replay, unsigned char *datagram,
                          size_t size, uint64_t now, Announcement *out);

/* The whole judgement with a keyring: announce_precheck, the key for the
 * salt from the ring's cache or derived into a temporary (kept in the ring
 * only once its tag verified), then announce_open. For callers without a
 * bound of their own on derivations. */
SealOutcome announce_receive(SealKeyring *ring, SealReplayCache *replay, unsigned char *datagram,
                             size_t size, uint64_t now, Announcement *out);

#endif
