/* The replay cache of sealed transfers (see seal_replay.h). */
#include "share/seal_replay.h"

#include <string.h>

void seal_replay_init(SealReplayCache *cache, uint64_t now)
{
    memset(cache, 0, sizeof *cache);
    // Nonces seen before this start are not remembered, so anything stamped earlier than now is
    // refused rather than risk taking it twice.
    cache->floor = now;
}

int seal_timestamp_in_window(uint64_t timestamp, uint64_t now)
{
    // The smaller value is subtracted from the larger because unsigned subtraction the other way
    // would wrap to a huge distance.
    uint64_t distance = timestamp > now ? timestamp - now : now - timestamp;
    return distance <= SEAL_CLOCK_SKEW_SECONDS;
}

/* Drops the entries that no timestamp check would let through again. */
static void forget_expired(SealReplayCache *cache, uint64_t now)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < cache->count; i++) {
        const SealReplayEntry *entry = &cache->entries[i];
        // Equality keeps the entry, matching the inclusive window test: at exactly the skew limit
        // its timestamp would still pass.
        if (entry->timestamp + SEAL_CLOCK_SKEW_SECONDS >= now)
            cache->entries[kept++] = *entry;
    }
    cache->count = kept;
}

int seal_replay_admit(SealReplayCache *cache, const unsigned char nonce[SEAL_NONCE_BYTES],
                      uint64_t timestamp, uint64_t now)
{
    if (!seal_timestamp_in_window(timestamp, now) || timestamp < cache->floor)
        return 0;
    // Expired entries go first, so that a live one is evicted only when the cache is full of live
    // ones.
    forget_expired(cache, now);
    for (int32_t i = 0; i < cache->count; i++)
        if (memcmp(cache->entries[i].nonce, nonce, SEAL_NONCE_BYTES) == 0)
            return 0;
    if (cache->count == SEAL_REPLAY_MAX) {
        int32_t oldest = 0;
        for (int32_t i = 1; i < cache->count; i++)
            if (cache->entries[i].timestamp < cache->entries[oldest].timestamp)
                oldest = i;
        /* Forgotten, so refused from now on, with every older timestamp. */
        if (cache->entries[oldest].timestamp + 1 > cache->floor)
            cache->floor = cache->entries[oldest].timestamp + 1;
        // The last entry fills the gap; order does not matter, since every lookup scans the whole
        // array.
        cache->entries[oldest] = cache->entries[cache->count - 1];
        cache->count--;
        if (timestamp < cache->floor)
            return 0;
    }
    SealReplayEntry *entry = &cache->entries[cache->count++];
    memcpy(entry->nonce, nonce, SEAL_NONCE_BYTES);
    entry->timestamp = timestamp;
    return 1;
}
