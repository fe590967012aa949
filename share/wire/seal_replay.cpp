/* The replay cache of sealed transfers (see seal_replay.h). */
#include "share/wire/seal_replay.h"

#include <string.h>

void seal_replay_init(SealReplayCache *cache, uint64_t now)
{
    memset(cache, 0, sizeof *cache);
    cache->floor = now;
}

int seal_timestamp_in_window(uint64_t timestamp, uint64_t now)
{
    uint64_t distance = timestamp > now ? timestamp - now : now - timestamp;
    return distance <= SEAL_CLOCK_SKEW_SECONDS;
}

/* Whether an entry's timestamp has left the window of the clock reading
 * now. */
static int expired(const SealReplayEntry *entry, uint64_t now)
{
    return entry->timestamp + SEAL_CLOCK_SKEW_SECONDS < now;
}

/* Drops the entries whose window has passed at now. Clock readings come
 * from each connection's accept, which need not come in order: a later
 * judgement may use an earlier reading, in whose window a forgotten entry
 * would lie again, so every entry forgotten raises the floor past its
 * timestamp. */
static void forget_expired(SealReplayCache *cache, uint64_t now)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < cache->count; i++) {
        const SealReplayEntry *entry = &cache->entries[i];
        if (!expired(entry, now))
            cache->entries[kept++] = *entry;
        else if (entry->timestamp + 1 > cache->floor)
            cache->floor = entry->timestamp + 1;
    }
    cache->count = kept;
}

int seal_replay_admit(SealReplayCache *cache, const unsigned char nonce[SEAL_NONCE_BYTES],
                      uint64_t timestamp, uint64_t now)
{
    /* Every refusal comes before any change: a refused transfer leaves the
     * memory as it was. */
    if (!seal_timestamp_in_window(timestamp, now) || timestamp < cache->floor)
        return 0;
    int32_t oldest = -1;
    int any_expired = 0;
    for (int32_t i = 0; i < cache->count; i++) {
        const SealReplayEntry *entry = &cache->entries[i];
        if (memcmp(entry->nonce, nonce, SEAL_NONCE_BYTES) == 0)
            return 0;
        any_expired |= expired(entry, now);
        if (oldest < 0 || entry->timestamp < cache->entries[oldest].timestamp)
            oldest = i;
    }
    /* Full, nothing to forget by time: the oldest (smallest timestamp) has
     * to go and its timestamp becomes refused; a transfer no newer than it
     * would be refused by that very floor. */
    if (cache->count == SEAL_REPLAY_MAX && !any_expired &&
        timestamp <= cache->entries[oldest].timestamp)
        return 0;
    forget_expired(cache, now);
    if (cache->count == SEAL_REPLAY_MAX) {
        oldest = 0;
        for (int32_t i = 1; i < cache->count; i++)
            if (cache->entries[i].timestamp < cache->entries[oldest].timestamp)
                oldest = i;
        /* Forgotten, so refused from now on, with every older timestamp. */
        if (cache->entries[oldest].timestamp + 1 > cache->floor)
            cache->floor = cache->entries[oldest].timestamp + 1;
        cache->entries[oldest] = cache->entries[cache->count - 1];
        cache->count--;
    }
    SealReplayEntry *entry = &cache->entries[cache->count++];
    memcpy(entry->nonce, nonce, SEAL_NONCE_BYTES);
    entry->timestamp = timestamp;
    return 1;
}
