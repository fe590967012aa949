/* The progress line of large transfers (see peer_progress.h). */
#include "peer/peer_progress.h"

#include <inttypes.h>
#include <stdio.h>

/* snprintf's result as a length within out_size - 1. */
static int written(int length, size_t out_size)
{
    if (length < 0)
        return 0;
    // With out_size 8 and a wanted length of 12, the result is 7. Callers rule out an out_size of
    // 0, which would wrap here.
    return (size_t)length >= out_size ? (int)(out_size - 1) : length;
}

// The decimal is cut, not rounded: 1536 gives 1 and 512 * 10 / 1024 = 5, so "1.5 KiB", and 2047
// gives "1.9 KiB".
int format_size(int64_t bytes, char *out, size_t out_size)
{
    if (out == NULL || out_size == 0)
        return 0;
    int length;
    if (bytes < 1024)
        length = snprintf(out, out_size, "%" PRId64 " bytes", bytes);
    else if (bytes < 1024 * 1024)
        length = snprintf(out, out_size, "%" PRId64 ".%" PRId64 " KiB", bytes / 1024,
                          bytes % 1024 * 10 / 1024);
    else
        length = snprintf(out, out_size, "%" PRId64 ".%" PRId64 " MiB", bytes >> 20,
                          (bytes & 0xFFFFF) * 10 >> 20);
    return written(length, out_size);
}

int format_progress(const char *verb, int64_t done, int64_t total, char *out, size_t out_size)
{
    if (out == NULL || out_size == 0)
        return 0;
    if (done > total)
        done = total;
    // Comes after the upper limit, so that a negative total, which pulls done below 0, still ends
    // with done at 0.
    if (done < 0)
        done = 0;
    // Testing total first avoids a division by zero; 3 of 8 bytes gives 300 / 8 = 37.
    int64_t percent = total <= 0 ? 100 : done * 100 / total;
    char done_text[32], total_text[32];
    format_size(done, done_text, sizeof done_text);
    format_size(total, total_text, sizeof total_text);
    int length =
        snprintf(out, out_size, "%s %s of %s (%d%%)", verb, done_text, total_text, (int)percent);
    return written(length, out_size);
}

int progress_due(int64_t total, int64_t done, int64_t now_ms, int64_t last_ms)
{
    if (total < PEER_PROGRESS_MIN_BYTES)
        return 0;
    // The last piece ignores the interval, so the line ends at 100%. With last_ms 1000, a middle
    // piece waits until 1200.
    return done >= total || last_ms < 0 || now_ms - last_ms >= PEER_PROGRESS_INTERVAL_MS;
}
