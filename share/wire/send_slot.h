/*
 * One client's sending as decisions, apart from sockets and threads: the
 * copy being sent and the newest copy waiting behind it (one at most: a
 * copy made while the client is busy replaces the one waiting, so that the
 * client ends with the newest copy and never works through old ones), what
 * the client's worker does next, and how long its waits may last.
 *
 * Copies are opaque pointers whose references the caller counts; every
 * function that lets go of a copy hands it back for the caller to release.
 * The calls on one slot are serialised by the caller (a lock per client).
 */
#ifndef SHARE_SEND_SLOT_H
#define SHARE_SEND_SLOT_H

#include <stdint.h>

enum SendStep {
    SEND_STEP_WAIT = 0, /* nothing to send: wait for an offer or the stop */
    SEND_STEP_SEND = 1, /* send the copy handed out */
    SEND_STEP_END = 2   /* stopped: the worker ends */
};

struct SendSlot {
    void *pending;     /* the newest copy not yet started; null when none */
    void *current;     /* the copy being sent; null while idle */
    int32_t stopping;  /* set once: no copy is taken or handed out again */
    uint32_t replaced; /* copies dropped unsent because a newer one came */
};

/* An idle slot with nothing waiting. */
void send_slot_init(SendSlot *slot);

/* A new copy for the client. It becomes the pending one; the copy that was
 * pending before is returned for release (null when there was none). A
 * stopping slot takes nothing: copy itself is returned. */
void *send_slot_offer(SendSlot *slot, void *copy);

/* What an idle worker does next: SEND_STEP_END once the slot is stopping;
 * SEND_STEP_SEND with the pending copy in *copy, which becomes the current
 * one; SEND_STEP_WAIT when nothing waits. *copy is null unless SEND. */
int send_slot_next(SendSlot *slot, void **copy);

/* The worker's connection is ready and nothing of the current copy has
 * gone yet: a copy offered since it was taken is sent instead. Returns the
 * copy given up (for release) and puts the one to send in *copy; returns
 * null and leaves *copy the current one when nothing newer waits. */
void *send_slot_newer(SendSlot *slot, void **copy);

/* The current send has ended (sent, given up or cut): the slot is idle and
 * the current copy is returned for release (null when there was none). */
void *send_slot_done(SendSlot *slot);

/* Stops the slot: no copy is handed out from now on. Returns the pending
 * copy for release (null when none); the current one stays the worker's,
 * which gives it back with send_slot_done. */
void *send_slot_stop(SendSlot *slot);

/* Whether the slot is stopping. */
int send_slot_stopping(const SendSlot *slot);

/* How long a wait may still last that is allowed limit_ms from since, at
 * now: the milliseconds left, 0 once the limit has passed. since and now
 * are readings of one 32-bit millisecond clock, which may wrap between
 * them. */
uint32_t send_wait_left(uint32_t since, uint32_t now, uint32_t limit_ms);

/* The echo guard. The listener marks the peer whose request it put on the
 * clipboard with the clipboard's sequence number read while the clipboard
 * was still open; closing it may count changes of its own (Wine adds the
 * formats it synthesises there: two changes more for a text), so until
 * the listener has looked again after the close the mark is tolerant: it
 * names that number and up to ECHO_CLOSE_CHANGES_MAX after it. */
enum { ECHO_CLOSE_CHANGES_MAX = 4 };

/* The number the mark settles on once the clipboard is closed: the one
 * read after the close when it is at most ECHO_CLOSE_CHANGES_MAX more than
 * the one read before (the close's own changes: the few microseconds
 * between the two readings leave no room for another program's copy),
 * else the one read before (another program has changed the clipboard
 * since, which must not be taken for the peer's content). */
uint32_t echo_mark_after_close(uint32_t set_sequence, uint32_t closed_sequence);

/* The address (network order) whose client the copy must skip, given the
 * mark (the peer's address, 0 when none; the sequence number; whether it
 * is still tolerant) and the sequence number of the clipboard being sent.
 * Only that very clipboard content is kept from its peer: 0 (skip nobody)
 * for any other sequence number. */
uint32_t echo_skip_address(uint32_t peer_address, uint32_t peer_sequence, int tolerant,
                           uint32_t clipboard_sequence);

#endif
