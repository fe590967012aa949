/* Sealed transfers in niru-share (see peer_seal.h). */
#include "peer/peer_seal.h"
#include "peer/peer_system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The first line of the file (at most SEAL_PASSPHRASE_MAX bytes), without
 * its CR LF or LF. Returns its length, or -1 when the file cannot be read
 * or its first line is too long. */
static long read_first_line(const char *path, char *out, size_t out_size)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return -1;
    size_t length = 0;
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
        if (length == out_size) {
            fclose(file);
            return -1;
        }
        out[length++] = (char)c;
    }
    int failed = ferror(file);
    fclose(file);
    if (failed)
        return -1;
    if (length > 0 && out[length - 1] == '\r')
        length--;
    return (long)length;
}

int peer_take_passphrase(const PeerArgs *args, SealKeyring *ring, char *error, size_t error_size)
{
    seal_keyring_wipe(ring);
    char text[SEAL_PASSPHRASE_MAX + 2];
    long length = -1;
    const char *source;
    if (args->passphrase_file != NULL) {
        source = args->passphrase_file;
        length = read_first_line(args->passphrase_file, text, sizeof text);
        if (length < 0) {
            snprintf(error, error_size,
                     "--passphrase-file %s: cannot be read, or its first line is longer than %d "
                     "bytes",
                     args->passphrase_file, SEAL_PASSPHRASE_MAX);
            return -1;
        }
    } else if (args->passphrase_prompt) {
        source = "the prompt";
        length = peer_read_secret("Passphrase: ", text, sizeof text);
        if (length < 0) {
            snprintf(error, error_size, "--passphrase-prompt: no terminal to ask on");
            return -1;
        }
    } else {
        length = peer_read_environment(PEER_PASSPHRASE_VARIABLE, text, sizeof text);
        if (length < 0)
            return 0;
        source = PEER_PASSPHRASE_VARIABLE;
    }
    int ok = length > 0 && length <= SEAL_PASSPHRASE_MAX &&
             seal_keyring_init(ring, (const unsigned char *)text, (size_t)length);
    seal_crypto_wipe(text, sizeof text);
    if (!ok) {
        snprintf(error, error_size, "the passphrase from %s is empty or longer than %d bytes",
                 source, SEAL_PASSPHRASE_MAX);
        return -1;
    }
    return 1;
}

unsigned char *peer_seal_body(SealKeyring *ring, const char *type_name, const unsigned char *bytes,
                              int32_t size, int32_t *sealed_size)
{
    size_t type_length = strlen(type_name);
    size_t body_size = size >= 0 ? sealed_body_size(type_length, (size_t)size) : 0;
    const SealKey *key = seal_keyring_own_key(ring);
    if (body_size == 0 || key == NULL)
        return NULL;
    unsigned char *body = (unsigned char *)malloc(body_size);
    if (body == NULL)
        return NULL;
    if (size > 0)
        memcpy(sealed_body_data(body, type_length), bytes, (size_t)size);
    if (!seal_body(key, type_name, body, body_size, seal_crypto_now())) {
        free(body);
        return NULL;
    }
    *sealed_size = (int32_t)body_size;
    return body;
}

SealOutcome peer_open_body(SealKeyring *ring, SealReplayCache *replay, unsigned char *bytes,
                           int32_t *size, char *type_name, uint64_t now)
{
    SealOpened opened;
    SealOutcome outcome =
        *size >= 0 ? receive_sealed_body(ring, replay, bytes, (size_t)*size, now, &opened)
                   : SEAL_MALFORMED;
    if (outcome != SEAL_OPENED)
        return outcome;
    memmove(bytes, bytes + opened.data_offset, opened.data_size);
    *size = (int32_t)opened.data_size;
    snprintf(type_name, SHARE_VALUE_BYTES, "%s", opened.type_name);
    return SEAL_OPENED;
}

const char *seal_outcome_text(SealOutcome outcome)
{
    switch (outcome) {
    case SEAL_OPENED:
        return "opened";
    case SEAL_MALFORMED:
        return "not a sealed body";
    case SEAL_STALE:
        return "sealed too long ago or too far ahead (clocks more than 5 minutes apart?)";
    case SEAL_NO_KEY:
        return "no key";
    case SEAL_FORGED:
        return "does not open with this passphrase, or was altered";
    case SEAL_BAD_TYPE:
        return "no usable type inside";
    case SEAL_REPLAYED:
        return "a replay of an earlier transfer";
    case SEAL_REFLECTED:
        return "this machine's own transfer sent back";
    }
    return "refused";
}
