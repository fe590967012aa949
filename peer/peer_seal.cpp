/* Sealed transfers in niru-share (see peer_seal.h). */
#include "peer/peer_seal.h"
#include "peer/peer_system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The first line of the file (at most out_size bytes), without its LF
 * and a CR just before it (or a CR that ends a file without LF). Returns
 * its length, or -1 when the file cannot be read or its first line is too
 * long. The stream reads through a buffer of ours, wiped afterwards, not
 * one of its own that would be freed with the secret in it. */
static long read_first_line(const char *path, char *out, size_t out_size)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return -1;
    char buffer[512];
    long length = -1;
    if (setvbuf(file, buffer, _IOFBF, sizeof buffer) == 0) {
        size_t kept = 0;
        int c, too_long = 0;
        while ((c = fgetc(file)) != EOF && c != '\n') {
            if (kept == out_size) {
                too_long = 1;
                break;
            }
            out[kept++] = (char)c;
        }
        if (!too_long && !ferror(file)) {
            if (kept > 0 && out[kept - 1] == '\r')
                kept--;
            length = (long)kept;
        }
    }
    fclose(file);
    seal_crypto_wipe(buffer, sizeof buffer);
    return length;
}

int peer_take_passphrase(const PeerArgs *args, SealKeyring *ring, char *error, size_t error_size)
{
    seal_keyring_wipe(ring);
    char text[SEAL_PASSPHRASE_MAX + 2];
    /* The variable leaves the environment whichever source is used, so
     * that no command listen runs can read it. */
    long length = peer_take_environment(PEER_PASSPHRASE_VARIABLE, text, sizeof text);
    const char *source = PEER_PASSPHRASE_VARIABLE;
    if (args->passphrase_file != NULL) {
        source = args->passphrase_file;
        length = read_first_line(args->passphrase_file, text, sizeof text);
        if (length < 0) {
            seal_crypto_wipe(text, sizeof text);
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
            seal_crypto_wipe(text, sizeof text);
            snprintf(error, error_size, "--passphrase-prompt: no terminal to ask on");
            return -1;
        }
    } else if (length < 0) {
        return 0;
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
