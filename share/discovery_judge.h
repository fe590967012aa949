/*
 * What a member of a group found by passphrase makes of each datagram that
 * reaches its announcement socket: the checks that cost no key work, its
 * own datagrams known by its salt, the key for the salt from the keys that
 * verified before or derived within bounds, the tag and layout, and the
 * replay memory of announcements. The bounds are the receiving core's per
 * address (receive_derive_allowed) and, since the source address of a UDP
 * datagram is whatever its sender wrote, one more over every address
 * together. Portable; one thread owns the record; the clocks are
 * parameters.
 */
#ifndef SHARE_DISCOVERY_JUDGE_H
#define SHARE_DISCOVERY_JUDGE_H

#include <stddef.h>
#include <stdint.h>

#include "share/announce.h"
#include "share/receive_core.h"
#include "share/seal_keys.h"
#include "share/seal_replay.h"

enum {
    /* Derivations for salts never met, all source addresses together,
     * within RECEIVE_DERIVE_WINDOW_MS: every member of a full group of
     * added clients restarting twice, and no more work than that out of
     * forged salts under made-up source addresses. */
    DISCOVERY_DERIVES_MAX = 32
};

struct DiscoveryReceiver {
    /* The worker's keyring: the passphrase, this machine's salt and key
     * (the same salt as its transfers), and the keys of members heard. */
    SealKeyring *ring;
    SealReplayCache replay;
    ReceiveDeriveCount derives[RECEIVE_DERIVE_ADDRESSES];
    int64_t window_since; /* the start of the window of all derivations */
    int32_t window_count;
    /* Keys derived whose tag did not verify: a datagram resent with the
     * same salt costs no second derivation, and forged salts never push a
     * member's key out of the ring. */
    SealKey tried[RECEIVE_TRIED_KEYS];
    int32_t tried_next;
};

enum DiscoveryTake {
    DISCOVERY_OPENED,     /* *out holds the announcement */
    DISCOVERY_OWN,        /* this machine's own, come back through the group */
    DISCOVERY_REFUSED,    /* *outcome says why */
    DISCOVERY_OVER_BUDGET /* a salt never met, past the bounds on derivations */
};

/* Starts a receiver with ring (the caller's, its passphrase set) at the
 * wall clock wall_seconds: announcements stamped before it are refused. */
void discovery_receiver_start(DiscoveryReceiver *receiver, SealKeyring *ring,
                              uint64_t wall_seconds);

/* Judges one datagram from address (network byte order) at now_ms (a
 * monotonic clock, for the bounds) and wall_seconds (for the timestamp),
 * opening it in place. *outcome gets the seal's outcome. */
DiscoveryTake discovery_judge(DiscoveryReceiver *receiver, unsigned char *datagram, size_t size,
                              uint32_t address, int64_t now_ms, uint64_t wall_seconds,
                              Announcement *out, SealOutcome *outcome);

/* Wipes the tried keys (the ring is the caller's to wipe). */
void discovery_receiver_wipe(DiscoveryReceiver *receiver);

#endif
