/*
 * The receiver's memory of sealed transfers already taken, so that a
 * recorded transfer sent again is refused. A transfer carries its sender's
 * timestamp and a random nonce, both authenticated; the receiver takes it
 * only when the timestamp lies within SEAL_CLOCK_SKEW_SECONDS of its own
 * clock and the nonce is not among those it remembers. A nonce has to be
 * remembered only while its timestamp could still pass, so memory is
 * bounded by the window; when more transfers than SEAL_REPLAY_MAX arrive
 * within it, the oldest is forgotten and every timestamp up to it is
 * refused from then on (the floor), so that forgetting never lets a replay
 * in. Portable; one cache per receiving thread, no locking.
 */
#ifndef SHARE_SEAL_REPLAY_H
#define SHARE_SEAL_REPLAY_H

#include <stdint.h>

#include "share/wire/seal_crypto.h"

enum {
    /* How far the sender's clock may be from the receiver's, either way:
     * five minutes, the bound Kerberos uses for machines of one network by
     * default. Clocks that follow a time server are well within it. */
    SEAL_CLOCK_SKEW_SECONDS = 300,
    /* Nonces remembered at most: 24 bytes each. A transfer every 0.6 s for
     * the whole ten-minute span of the window still fits. */
    SEAL_REPLAY_MAX = 1024
};

struct SealReplayEntry {
    unsigned char nonce[SEAL_NONCE_BYTES];
    uint64_t timestamp;
};

struct SealReplayCache {
    int32_t count;
    /* Timestamps below it are refused: the cache's start (transfers taken
     * before it are not remembered) or just past a forgotten entry. */
    uint64_t floor;
    SealReplayEntry entries[SEAL_REPLAY_MAX];
};

/* Starts an empty cache at the clock reading now: transfers stamped before
 * now are refused, since whatever this receiver took before it (say before
 * a restart) is not remembered. A sender whose clock is behind is thus
 * refused for at most its lag after a start. */
void seal_replay_init(SealReplayCache *cache, uint64_t now);

/* 1 when the timestamp lies within SEAL_CLOCK_SKEW_SECONDS of now, either
 * way, else 0. Needs no cache: a receiver checks it before it spends work
 * on a transfer. */
int seal_timestamp_in_window(uint64_t timestamp, uint64_t now);

/* Judges an authenticated transfer's timestamp and nonce at the clock
 * reading now (the time its connection was accepted, which need not grow
 * from call to call): 0 when the timestamp is outside the window (its edge,
 * exactly SEAL_CLOCK_SKEW_SECONDS away, is inside) or below the floor as it
 * stands before this call, or the nonce is remembered; a refusal changes
 * nothing. Otherwise remembers the nonce and returns 1: entries whose
 * timestamps have left the window at now are forgotten first, and the
 * oldest (smallest timestamp) when the cache is full, each raising the
 * floor past its timestamp, never past the one just taken. */
int seal_replay_admit(SealReplayCache *cache, const unsigned char nonce[SEAL_NONCE_BYTES],
                      uint64_t timestamp, uint64_t now);

#endif
