/*
 * Queue-mode state (see queue_state_win.h): four plain module variables, zero
 * when the library is loaded.
 */
#include "clip/queue_state_win.h"

// Each setter stores its one value and touches no other, so callers must keep mode, saved chain,
// skip flag and fingerprint consistent.
static int queue_mode;
static HostItem *queue_saved_history;
static int queue_skip_next;
static uint32_t queue_skip_fingerprint;

int get_queue_mode(void)
{
    return queue_mode;
}

void set_queue_mode(int mode)
{
    queue_mode = mode;
}

HostItem *get_queue_saved_history(void)
{
    return queue_saved_history;
}

void set_queue_saved_history(HostItem *chain)
{
    // Only the pointer changes; a chain stored before is neither freed nor walked.
    queue_saved_history = chain;
}

int get_queue_skip_next(void)
{
    return queue_skip_next;
}

void set_queue_skip_next(int value)
{
    queue_skip_next = value;
}

uint32_t get_queue_skip_fingerprint(void)
{
    return queue_skip_fingerprint;
}

void set_queue_skip_fingerprint(uint32_t fingerprint)
{
    // Clearing the skip flag leaves this value behind, so read it only while the flag is set.
    queue_skip_fingerprint = fingerprint;
}
