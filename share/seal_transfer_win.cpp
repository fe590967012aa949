/*
 * Sealed transfers in the server and the sender (see seal_transfer.h).
 * The replay memory is the process's, not the record's: reloading the
 * settings must not forget which transfers were taken.
 */
#include "share/seal_transfer.h"
#include "share/seal.h"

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

unsigned char *make_job_data(const ShareSettings *record, const void *bytes, uint32_t size,
                             const char *wire_name, uint32_t *job_size)
{
    if (!record->seal_required) {
        unsigned char *copy = (unsigned char *)malloc(size > 0 ? size : 1);
        if (copy != NULL)
            memcpy(copy, bytes, size);
        *job_size = size;
        return copy;
    }
    size_t type_length = strlen(wire_name);
    size_t body_size = sealed_body_size(type_length, size);
    unsigned char *body = body_size > 0 ? (unsigned char *)malloc(body_size) : NULL;
    if (body != NULL)
        memcpy(sealed_body_data(body, type_length), bytes, size);
    *job_size = (uint32_t)body_size;
    return body;
}

int seal_job(SendJob *job)
{
    ShareSettings *record = job->settings;
    if (!record->seal_required)
        return 1;
    /* The key was derived on the host's thread before this job started. */
    if (record->seal == NULL || !record->seal->own.ready)
        return 0;
    if (!seal_body(&record->seal->own, job->type_name, job->data, job->size, seal_crypto_now()))
        return 0;
    lstrcpynA(job->type_name, SEAL_TYPE_NAME, sizeof job->type_name);
    return 1;
}

int sealed_header_verdict(const ShareSettings *record, const char *type_name)
{
    int sealed = is_sealed_type(type_name);
    if (record->seal_required)
        return sealed && record->seal != NULL;
    return sealed ? 0 : -1;
}

int open_received(ShareSettings *record, unsigned char *body, int32_t size, uint64_t accepted_at,
                  char *type_name, size_t type_name_size, int32_t *offset, int32_t *data_size)
{
    *offset = 0;
    *data_size = size;
    int sealed = is_sealed_type(type_name);
    if (!record->seal_required)
        return !sealed;
    if (!sealed || record->seal == NULL || size < 0)
        return 0;
    SealOpened opened;
    if (receive_sealed_body(record->seal, &replay_memory, body, (size_t)size, accepted_at,
                            &opened) != SEAL_OPENED)
        return 0;
    lstrcpynA(type_name, opened.type_name, (int)type_name_size);
    *offset = (int32_t)opened.data_offset;
    *data_size = (int32_t)opened.data_size;
    return 1;
}
