/*
 * Sealed transfers in niru-share: where its passphrase comes from (a file,
 * a prompt on the terminal, or the environment variable
 * NIRU_SHARE_PASSPHRASE; never the command line, which other users of the
 * machine can read), sealing a body to send and opening one received, with
 * NIRUShare's own sealing code. Portable; the prompt comes through
 * peer_system.h.
 */
#ifndef PEER_PEER_SEAL_H
#define PEER_PEER_SEAL_H

#include <stddef.h>
#include <stdint.h>

#include "peer/peer_args.h"
#include "share/wire/seal.h"

#define PEER_PASSPHRASE_VARIABLE "NIRU_SHARE_PASSPHRASE"

/* Takes the passphrase that the command line points to: --passphrase-file
 * (its first line, without the line end), --passphrase-prompt, or else the
 * environment variable, which is taken out of the environment in every
 * case. Returns 1 with the keyring made, 0 when none is
 * given (the keyring is wiped: transfers go unsealed), -1 with a message
 * in error when the one named cannot be read or is empty or too long. */
int peer_take_passphrase(const PeerArgs *args, SealKeyring *ring, char *error, size_t error_size);

/* The sealed body of size bytes of type_name under the keyring's own key,
 * stamped now (malloc'd; *sealed_size its length), or null when it cannot
 * be sealed (the data too large, no key). */
unsigned char *peer_seal_body(SealKeyring *ring, const char *type_name, const unsigned char *bytes,
                              int32_t size, int32_t *sealed_size);

/* Opens a received sealed body in place as a receiver does, judged at the
 * clock reading now; on SEAL_OPENED the data has been moved to the start
 * of bytes, *size is its length and type_name (SHARE_VALUE_BYTES) its real
 * type. */
SealOutcome peer_open_body(SealKeyring *ring, SealReplayCache *replay, unsigned char *bytes,
                           int32_t *size, char *type_name, uint64_t now);

/* A short text for a refusal, for the log line. */
const char *seal_outcome_text(SealOutcome outcome);

#endif
