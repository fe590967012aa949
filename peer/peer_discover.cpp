/* niru-share discover (see peer_discover.h). */
#include "peer/peer_discover.h"
#include "peer/peer_net.h"
#include "peer/peer_seal.h"
#include "peer/peer_system.h"
#include "peer/peer_receive.h"
#include "peer/peer_udp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Finds the members of a passphrase's group by sending a sealed query over UDP and listing those
// that answer. run_discover obtains the passphrase, sets up the state with discover_start, sends
// the query and lets listen_for_answers pass each datagram to discover_take, which identifies the
// key, opens the datagram and records the member. The DiscoverState carries keys, derivation
// counts, replay record and members from one datagram to the next, so it must be started before
// the first is taken. It borrows the keyring, which has to outlive it. Results go to standard
// output and complaints to standard error, which keeps the list usable in a pipe.
void discover_start(DiscoverState *state, SealKeyring *ring, uint64_t now)
{
    memset(state, 0, sizeof *state);
    state->ring = ring;
    // The floor lies a little before the start of the run. When now is not above the slack it
    // becomes 0, because the unsigned subtraction would otherwise wrap to a huge time.
    seal_replay_init(&state->replay,
                     now > PEER_DISCOVER_FLOOR_SLACK_S ? now - PEER_DISCOVER_FLOOR_SLACK_S : 0);
}

/* The verified key for the salt, or null. */
static const SealKey *known_key(const DiscoverState *state, const unsigned char *salt)
{
    for (int32_t i = 0; i < state->key_count; i++)
        if (memcmp(state->keys[i].salt, salt, SEAL_SALT_BYTES) == 0)
            return &state->keys[i];
    return NULL;
}

/* 1 when one more derivation for a datagram from address is within the
 * bounds (and counts it), else 0. */
static int may_derive(DiscoverState *state, uint32_t address)
{
    // The total is tested first, so once it is spent no further address gets an entry.
    if (state->derivations >= PEER_DISCOVER_DERIVATIONS_MAX)
        return 0;
    DiscoverAddressCount *count = NULL;
    for (int32_t i = 0; i < state->address_count && count == NULL; i++)
        if (state->per_address[i].address == address)
            count = &state->per_address[i];
    if (count == NULL) {
        /* No more addresses than derivations: there is always room. */
        count = &state->per_address[state->address_count++];
        count->address = address;
        count->derivations = 0;
    }
    // An address at its own bound is turned away without drawing on the shared total.
    if (count->derivations >= PEER_DISCOVER_DERIVATIONS_PER_ADDRESS)
        return 0;
    // Counted before the derivation is tried, so a datagram that later fails to open has used up
    // its share as well.
    count->derivations++;
    state->derivations++;
    return 1;
}

DiscoverTake discover_take(DiscoverState *state, unsigned char *datagram, size_t size,
                           uint32_t address, uint64_t now, SealOutcome *outcome)
{
    *outcome = announce_precheck(datagram, size, now);
    if (*outcome != SEAL_OPENED)
        return DISCOVER_REFUSED;
    const unsigned char *salt = announce_salt(datagram);
    /* This run's own query comes back from the group: known by its salt
     * before any key work (a forgery naming it is dropped as well). */
    if (memcmp(salt, state->ring->own.salt, SEAL_SALT_BYTES) == 0)
        return DISCOVER_OWN;
    // A salt that has verified before costs no derivation, so repeated answers from a member do
    // not use up the budget.
    const SealKey *key = known_key(state, salt);
    SealKey fresh;
    memset(&fresh, 0, sizeof fresh);
    if (key == NULL) {
        if (!may_derive(state, address))
            return DISCOVER_OVER_BUDGET;
        /* Into a temporary, kept only once a tag verified under it: forged
         * salts never take a place among the keys. */
        if (!seal_derive_key(state->ring->passphrase, state->ring->passphrase_length, salt,
                             &fresh)) {
            *outcome = SEAL_NO_KEY;
            return DISCOVER_REFUSED;
        }
        key = &fresh;
    }
    Announcement heard;
    *outcome = announce_open(key, &state->replay, datagram, size, now, &heard);
    // key == &fresh singles out a key derived just now; a known one is already stored. With the
    // list full the datagram still counts, but the next one with this salt needs another
    // derivation.
    if (*outcome == SEAL_OPENED && key == &fresh && state->key_count < PEER_DISCOVER_MEMBERS_MAX)
        state->keys[state->key_count++] = fresh;
    // Has to follow the copy above, and key may point at fresh, so it must not be used from here
    // on. Wiping before the outcome is tested covers a failed opening too.
    seal_crypto_wipe(&fresh, sizeof fresh);
    if (*outcome != SEAL_OPENED)
        return DISCOVER_REFUSED;
    // An authentic query comes from another machine that is asking, not answering, so it adds no
    // member, although its key has been kept.
    if (heard.kind == ANNOUNCE_KIND_QUERY)
        return DISCOVER_NOT_A_MEMBER;
    // Address and port together identify a member: two ports on one address are two entries, and a
    // repeated answer only refreshes the name. Searching before the test for a full list lets
    // known members be refreshed even then.
    for (int32_t i = 0; i < state->member_count; i++) {
        DiscoverMember *member = &state->members[i];
        if (member->address == address && member->port == heard.port) {
            memcpy(member->name, heard.name, sizeof member->name);
            return DISCOVER_MEMBER_AGAIN;
        }
    }
    if (state->member_count == PEER_DISCOVER_MEMBERS_MAX)
        return DISCOVER_LIST_FULL;
    DiscoverMember *member = &state->members[state->member_count++];
    member->address = address;
    member->port = heard.port;
    memcpy(member->name, heard.name, sizeof member->name);
    return DISCOVER_MEMBER_ADDED;
}

static int member_order(const void *a, const void *b)
{
    const DiscoverMember *x = (const DiscoverMember *)a, *y = (const DiscoverMember *)b;
    const unsigned char *xa = (const unsigned char *)&x->address,
                        *ya = (const unsigned char *)&y->address;
    int by_address = memcmp(xa, ya, sizeof x->address); /* network order sorts as numbers */
    if (by_address != 0)
        return by_address;
    return (int)x->port - (int)y->port;
}

void discover_sort(DiscoverState *state)
{
    qsort(state->members, (size_t)state->member_count, sizeof state->members[0], member_order);
}

// Hands status back so that a caller can complain and return at once; it is an exit status in
// run_discover but the 0 of failure in listen_for_answers.
static int complain(int status, const char *message)
{
    fprintf(stderr, "niru-share: %s\n", message);
    return status;
}

/* Sends this run's query to the group. Returns 1, or 0 (message given). */
static int send_query(PeerSocket socket, SealKeyring *ring)
{
    // Sealed anew at each call, so a repeated query carries the current time instead of that of
    // the first.
    unsigned char query[ANNOUNCE_DATAGRAM_BYTES];
    const SealKey *key = seal_keyring_own_key(ring);
    if (key == NULL || !announce_seal(key, ANNOUNCE_KIND_QUERY, 0, "", seal_crypto_now(), query)) {
        complain(1, "cannot seal the query: no key could be made");
        return 0;
    }
    uint32_t group;
    if (!peer_resolve_ipv4(ANNOUNCE_GROUP, &group) ||
        !peer_udp_send(socket, query, sizeof query, group, ANNOUNCE_UDP_PORT)) {
        char message[160];
        snprintf(message, sizeof message, "cannot send to the group %s port %u: %s", ANNOUNCE_GROUP,
                 (unsigned)ANNOUNCE_UDP_PORT, peer_udp_error_text());
        complain(1, message);
        return 0;
    }
    return 1;
}

// Returns null for what needs no message: a member added or heard again, another machine's query,
// or this run's own. outcome is consulted only for DISCOVER_REFUSED; over budget, it still holds
// the success of the precheck.
static const char *take_text(DiscoverTake take, SealOutcome outcome)
{
    switch (take) {
    case DISCOVER_REFUSED:
        if (outcome == SEAL_MALFORMED)
            return "not an announcement";
        if (outcome == SEAL_REPLAYED)
            return "a replay of an earlier announcement, or one recorded before this run";
        if (outcome == SEAL_BAD_TYPE)
            return "an authentic announcement of another layout";
        return seal_outcome_text(outcome);
    case DISCOVER_OVER_BUDGET:
        return "too many unknown senders (key derivations bounded)";
    case DISCOVER_LIST_FULL:
        return "too many members to list";
    default:
        return NULL;
    }
}

/* Waits for datagrams until the deadline; the query goes again halfway
 * through a run of 2 s or more, for one lost on the way. */
static int listen_for_answers(PeerSocket socket, DiscoverState *state, int32_t timeout_ms)
{
    int64_t start = peer_clock_ms();
    int64_t deadline = start + timeout_ms;
    // With 2000 ms the repeat is due 1000 ms after the start; with 1999 ms it never comes, as
    // INT64_MAX is not reached.
    int64_t again = timeout_ms >= 2000 ? start + timeout_ms / 2 : INT64_MAX;
    // The extra byte lets a datagram that is too long show a different size instead of looking
    // like one of exactly the right length.
    unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES + 1];
    for (;;) {
        int64_t now = peer_clock_ms();
        if (now >= again) {
            // Cleared before sending, so the query is repeated at most once.
            again = INT64_MAX;
            if (!send_query(socket, state->ring))
                return 0;
        }
        if (now >= deadline)
            return 1;
        // Both times still lie ahead here, so the wait is positive, and it is never longer than
        // timeout_ms, which keeps the cast exact.
        int64_t until = again < deadline ? again : deadline;
        int ready = peer_wait_readable(socket, (int32_t)(until - now));
        if (ready < 0)
            return complain(0, "cannot wait for answers");
        // The wait ran out; the top of the loop decides whether the repeat or the deadline was
        // due.
        if (ready == 0)
            continue;
        uint32_t from = 0;
        uint16_t from_port = 0;
        int32_t size = peer_udp_receive(socket, datagram, sizeof datagram, &from, &from_port);
        if (size < 0) {
            char message[160];
            snprintf(message, sizeof message, "cannot receive: %s", peer_udp_error_text());
            return complain(0, message);
        }
        SealOutcome outcome;
        DiscoverTake take =
            discover_take(state, datagram, (size_t)size, from, seal_crypto_now(), &outcome);
        const char *why = take_text(take, outcome);
        if (why != NULL) {
            char peer_text[16];
            format_ipv4(from, peer_text);
            fprintf(stderr, "niru-share: ignored a datagram from %s: %s\n", peer_text, why);
        }
    }
}

int run_discover(const PeerArgs *args)
{
    SealKeyring *ring = (SealKeyring *)malloc(sizeof *ring);
    DiscoverState *state = (DiscoverState *)malloc(sizeof *state);
    char error[400];
    // Positive means the passphrase was taken, 0 that none was given, and negative that error
    // already holds the reason. The comma expression fits running out of memory into the same
    // scheme.
    int sealed = ring != NULL && state != NULL
                     ? peer_take_passphrase(args, ring, error, sizeof error)
                     : (snprintf(error, sizeof error, "out of memory"), -1);
    if (sealed <= 0) {
        if (sealed == 0)
            snprintf(error, sizeof error,
                     "discover needs the group's passphrase: --passphrase-file, "
                     "--passphrase-prompt or %s",
                     PEER_PASSPHRASE_VARIABLE);
        if (ring != NULL)
            seal_keyring_wipe(ring);
        free(ring);
        free(state);
        return complain(2, error);
    }
    // Failure is assumed, and only a printed member turns it into 0. The calls that fail below
    // have given their own message.
    int status = 1;
    discover_start(state, ring, seal_crypto_now());
    PeerSocket socket = peer_udp_open(0, 0, 0, ANNOUNCE_TTL, NULL);
    if (socket == PEER_NO_SOCKET) {
        snprintf(error, sizeof error, "cannot open a UDP socket: %s", peer_udp_error_text());
        complain(1, error);
    } else if (send_query(socket, ring) && listen_for_answers(socket, state, args->timeout_ms)) {
        discover_sort(state);
        for (int32_t i = 0; i < state->member_count; i++) {
            char address[16];
            format_ipv4(state->members[i].address, address);
            printf("%s:%u %s\n", address, (unsigned)state->members[i].port, state->members[i].name);
        }
        fflush(stdout);
        if (state->member_count > 0) {
            status = 0;
        } else {
            snprintf(error, sizeof error, "no member answered within %d ms", (int)args->timeout_ms);
            complain(1, error);
        }
    }
    peer_close(socket);
    // The state holds derived keys and the ring the passphrase, so both are overwritten before
    // free gives the memory back.
    seal_crypto_wipe(state, sizeof *state);
    seal_keyring_wipe(ring);
    free(state);
    free(ring);
    return status;
}
