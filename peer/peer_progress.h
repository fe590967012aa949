/*
 * The progress line that niru-share writes to a terminal during a large
 * transfer, and the rule for when to write it. Portable; no platform
 * header.
 */
#ifndef PEER_PEER_PROGRESS_H
#define PEER_PEER_PROGRESS_H

#include <stddef.h>
#include <stdint.h>

enum {
    /* Bodies from this size on show progress. */
    PEER_PROGRESS_MIN_BYTES = 1 << 20,
    /* The line is redrawn at most this often. */
    PEER_PROGRESS_INTERVAL_MS = 200
};

/* Writes "VERB D of T (P%)" into out with D and T as sizes (bytes below
 * 1 KiB, then KiB or MiB with one decimal) and P the whole percentage,
 * rounded down (100 only when done equals total; a total of 0 counts as
 * done). done above total is taken as total. Returns the length written
 * (the line is cut to out_size - 1 bytes, NUL-terminated); 0 when out is
 * null or out_size 0. */
int format_progress(const char *verb, int64_t done, int64_t total, char *out, size_t out_size);

/* Writes a byte count as format_progress does ("512 bytes", "1.5 KiB",
 * "32.0 MiB"). Returns the length written, as above. */
int format_size(int64_t bytes, char *out, size_t out_size);

/* 1 when the line should be redrawn now: the body is large enough, and
 * either it is the last piece (done == total) or at least
 * PEER_PROGRESS_INTERVAL_MS passed since last_ms (the time of the previous
 * drawing, or -1 before the first). */
int progress_due(int64_t total, int64_t done, int64_t now_ms, int64_t last_ms);

#endif
