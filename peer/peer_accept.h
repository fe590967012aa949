/*
 * What listen does when an accept fails. Most failures concern one
 * connection, not the listening socket: a peer that reset before it was
 * taken, a network error passed on from it, nothing to take after all on a
 * non-blocking listener, or no descriptor free for a moment. Those are
 * retried; only a broken listener ends listen. Portable; the kind of the
 * error comes from the platform (peer_accept_posix.cpp,
 * peer_accept_winsock.cpp), the clock from the caller.
 */
#ifndef PEER_PEER_ACCEPT_H
#define PEER_PEER_ACCEPT_H

#include <stdint.h>

enum PeerAcceptError {
    /* Try again at the listener's next readiness: interrupted, nothing
     * to take after all, or the connection went (reset, aborted, its
     * network error) before it was taken. */
    PEER_ACCEPT_AGAIN,
    /* Out of descriptors, buffers or memory for a moment: the connection
     * stays in the backlog, and the listener stays readable, so the next
     * try waits a little rather than spinning. */
    PEER_ACCEPT_RESOURCES,
    /* The listening socket itself is no use any more: the end of listen. */
    PEER_ACCEPT_BROKEN
};

/* The kind of the error of the peer_accept that has just failed. Call it
 * before anything else that may set errno or the Winsock error. */
PeerAcceptError peer_accept_error_kind(void);

enum {
    /* The first wait after running out of resources, doubled at each
     * failure in a row up to the longest. */
    ACCEPT_PAUSE_FIRST_MS = 50,
    ACCEPT_PAUSE_MAX_MS = 1000
};

/* The listener's state between accepts. */
struct AcceptPacing {
    int32_t failures;     /* failed accepts in a row */
    int32_t pause_ms;     /* the last pause for resources in this run; 0 none yet */
    int64_t resume_at_ms; /* the listener is waited on again from then */
};

void accept_pacing_init(AcceptPacing *pacing);

/* An accept failed with kind at now_ms. Returns 0 when listen must end
 * (PEER_ACCEPT_BROKEN), else 1, with the listener to be left out of the
 * wait until resume_at_ms: now for PEER_ACCEPT_AGAIN, and for
 * PEER_ACCEPT_RESOURCES ACCEPT_PAUSE_FIRST_MS doubling with each failure
 * of that kind in a row up to ACCEPT_PAUSE_MAX_MS. pacing->failures == 1 after it
 * marks the first of a run (worth a log line; the rest are not). */
int accept_pacing_failed(AcceptPacing *pacing, PeerAcceptError kind, int64_t now_ms);

/* An accept succeeded: the next failure starts a new run. */
void accept_pacing_accepted(AcceptPacing *pacing);

/* The milliseconds from now_ms until the listener is to be waited on
 * again; 0 when it is now. */
int32_t accept_pacing_wait_ms(const AcceptPacing *pacing, int64_t now_ms);

#endif
