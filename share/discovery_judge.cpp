/* The judgement of announcement datagrams (see discovery_judge.h). */
#include "share/discovery_judge.h"

#include <string.h>

void discovery_receiver_start(DiscoveryReceiver *receiver, SealKeyring *ring, uint64_t wall_seconds)
{
    memset(receiver, 0, sizeof *receiver);
    receiver->ring = ring;
    seal_replay_init(&receiver->replay, wall_seconds);
}

/* Counts one derivation against the bound of every address together. */
static int window_allows(DiscoveryReceiver *receiver, int64_t now_ms)
{
    if (receiver->window_count > 0 && (now_ms < receiver->window_since ||
                                       now_ms - receiver->window_since >= RECEIVE_DERIVE_WINDOW_MS))
        receiver->window_count = 0;
    if (receiver->window_count == 0)
        receiver->window_since = now_ms;
    if (receiver->window_count >= DISCOVERY_DERIVES_MAX)
        return 0;
    receiver->window_count++;
    return 1;
}

static const SealKey *tried_key(const DiscoveryReceiver *receiver, const unsigned char *salt)
{
    for (int i = 0; i < RECEIVE_TRIED_KEYS; i++)
        if (receiver->tried[i].ready && memcmp(receiver->tried[i].salt, salt, SEAL_SALT_BYTES) == 0)
            return &receiver->tried[i];
    return NULL;
}

DiscoveryTake discovery_judge(DiscoveryReceiver *receiver, unsigned char *datagram, size_t size,
                              uint32_t address, int64_t now_ms, uint64_t wall_seconds,
                              Announcement *out, SealOutcome *outcome)
{
    *outcome = announce_precheck(datagram, size, wall_seconds);
    if (*outcome != SEAL_OPENED)
        return DISCOVERY_REFUSED;
    SealKeyring *ring = receiver->ring;
    const unsigned char *salt = announce_salt(datagram);
    /* The group brings every datagram back to its sender: known by the
     * salt before any key work (a stranger may send this salt too, but
     * gains nothing: the datagram is dropped unopened). */
    if (memcmp(salt, ring->own.salt, SEAL_SALT_BYTES) == 0)
        return DISCOVERY_OWN;
    const SealKey *key = seal_keyring_find(ring, salt);
    if (key == NULL)
        key = tried_key(receiver, salt);
    if (key == NULL) {
        /* Both bounds are looked at first, and only counted together, so
         * that an address over its own bound uses none of the others'. */
        if (receiver->window_count >= DISCOVERY_DERIVES_MAX && now_ms >= receiver->window_since &&
            now_ms - receiver->window_since < RECEIVE_DERIVE_WINDOW_MS) {
            *outcome = SEAL_NO_KEY;
            return DISCOVERY_OVER_BUDGET;
        }
        if (!receive_derive_allowed(receiver->derives, address, now_ms) ||
            !window_allows(receiver, now_ms)) {
            *outcome = SEAL_NO_KEY;
            return DISCOVERY_OVER_BUDGET;
        }
        SealKey *slot = &receiver->tried[receiver->tried_next];
        if (!seal_keyring_derive(ring, salt, slot)) {
            *outcome = SEAL_NO_KEY;
            return DISCOVERY_REFUSED;
        }
        receiver->tried_next = (receiver->tried_next + 1) % RECEIVE_TRIED_KEYS;
        key = slot;
    }
    *outcome = announce_open(key, &receiver->replay, datagram, size, wall_seconds, out);
    /* A tag that verified makes the key the group's: kept in the ring. */
    if (*outcome == SEAL_OPENED || *outcome == SEAL_BAD_TYPE || *outcome == SEAL_REPLAYED)
        seal_keyring_keep(ring, key);
    return *outcome == SEAL_OPENED ? DISCOVERY_OPENED : DISCOVERY_REFUSED;
}

void discovery_receiver_wipe(DiscoveryReceiver *receiver)
{
    seal_crypto_wipe(receiver->tried, sizeof receiver->tried);
}
