/*
 * Sealed transfers in the server and the sender (see seal_transfer_win.h).
 * The replay memory is the process's, not the record's: reloading the
 * settings must not forget which transfers were taken.
 */
#include "share/seal_transfer_win.h"
#include "share/wire/seal.h"

#include <stdlib.h>
#include <string.h>

static SealReplayCache replay_memory;
static LONG replay_started;

void start_replay_memory(void)
{
    if (InterlockedCompareExchange(&replay_started, 1, 0) == 0)
        seal_replay_init(&replay_memory, seal_crypto_now());
}

int sends_may_go(ShareSettings *record)
{
    if (!record->seal_required)
        return 1;
    return record->seal != NULL && seal_keyring_own_key(record->seal) != NULL;
}

int sealed_request_shape(const ShareSettings *record, const char *wire_name, const char **name,
                         uint32_t *size)
{
    if (!record->seal_required)
        return 1;
    size_t sealed = sealed_body_size(strlen(wire_name), *size);
    if (sealed == 0)
        return 0;
    *name = SEAL_TYPE_NAME;
    *size = (uint32_t)sealed;
    return 1;
}

int seal_request(const ShareSettings *record, SharedRequest *request, const char *wire_name,
                 const unsigned char *bytes, uint32_t size)
{
    if (!record->seal_required)
        return 1;
    /* The key was derived by sends_may_go on this thread. */
    if (record->seal == NULL || !record->seal->own.ready)
        return 0;
    unsigned char *body = request->bytes + request->header_length;
    memcpy(sealed_body_data(body, strlen(wire_name)), bytes, size);
    if (!seal_body(&record->seal->own, wire_name, body, request->size, seal_crypto_now()))
        return 0;
    InterlockedExchange(&request->copied, (LONG)request->size);
    return 1;
}

SealReplayCache *received_replay_memory(void)
{
    return &replay_memory;
}
