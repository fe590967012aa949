/*
 * niru-share discover: asks the group of the passphrase who is there and
 * lists the members that answer (address, port, machine name). It sends
 * one sealed query to the announcement group (announce.h), takes the
 * members' sealed answers and announcements for the time it is given, and
 * lists each member once. The judgement of each datagram is portable and
 * apart from the sockets, so that it can be tested and fuzzed alone.
 */
#ifndef PEER_PEER_DISCOVER_H
#define PEER_PEER_DISCOVER_H

#include <stddef.h>
#include <stdint.h>

#include "peer/peer_args.h"
#include "share/wire/announce.h"

enum {
    PEER_DISCOVER_TIMEOUT_MS = 2000, /* --timeout's default */
    PEER_DISCOVER_MEMBERS_MAX = 64,
    /* Key derivations of one run at most, and per source address: each
     * member has one salt, so a datagram with a salt not met costs one
     * derivation; a flood of forged salts costs no more than these. */
    PEER_DISCOVER_DERIVATIONS_MAX = 32,
    PEER_DISCOVER_DERIVATIONS_PER_ADDRESS = 8,
    /* The replay memory starts this much before the run: a member whose
     * clock is a few seconds behind still counts, a recording older than
     * that is refused. */
    PEER_DISCOVER_FLOOR_SLACK_S = 10
};

struct DiscoverMember {
    uint32_t address; /* network byte order */
    uint16_t port;
    char name[ANNOUNCE_NAME_MAX + 1];
};

struct DiscoverAddressCount {
    uint32_t address;
    int32_t derivations;
};

/* One run's state: the keyring (the caller's), the keys whose tags have
 * verified, the replay memory of announcements and the members found. */
struct DiscoverState {
    SealKeyring *ring;
    SealReplayCache replay;
    SealKey keys[PEER_DISCOVER_MEMBERS_MAX];
    int32_t key_count;
    int32_t derivations;
    DiscoverAddressCount per_address[PEER_DISCOVER_DERIVATIONS_MAX];
    int32_t address_count;
    DiscoverMember members[PEER_DISCOVER_MEMBERS_MAX];
    int32_t member_count;
};

/* How one datagram was taken. */
enum DiscoverTake {
    DISCOVER_MEMBER_ADDED, /* a member not listed yet */
    DISCOVER_MEMBER_AGAIN, /* a member listed already */
    DISCOVER_OWN,          /* this run's own query, come back */
    DISCOVER_NOT_A_MEMBER, /* a query of another run: no receiver to list */
    DISCOVER_REFUSED,      /* outcome says why */
    DISCOVER_OVER_BUDGET,  /* a salt not met, past the bound on derivations */
    DISCOVER_LIST_FULL
};

/* Starts a run at the wall clock reading now (seconds) with a keyring
 * holding the passphrase (its own key derived already or not). */
void discover_start(DiscoverState *state, SealKeyring *ring, uint64_t now);

/* Judges one datagram from address at now (seconds), in place: the
 * checks before key work, the key (one that verified before, or one
 * derived into a temporary within the bounds and kept only once its tag
 * verified), the tag, the layout and the replay memory. *outcome gets the
 * seal outcome (SEAL_OPENED when opened). */
DiscoverTake discover_take(DiscoverState *state, unsigned char *datagram, size_t size,
                           uint32_t address, uint64_t now, SealOutcome *outcome);

/* Sorts the members by address, then port. */
void discover_sort(DiscoverState *state);

/* The command: returns its exit status (0 members listed, 1 none answered
 * or a socket failed, 2 a usage error such as no passphrase). */
int run_discover(const PeerArgs *args);

#endif
