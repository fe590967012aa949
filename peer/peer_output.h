/*
 * Where a received body goes: standard output, a new file per transfer in a
 * folder, or a command's standard input; and how a text is written (up to
 * its NUL, in UTF-8 when asked). Portable; commands through peer_system.h.
 */
#ifndef PEER_PEER_OUTPUT_H
#define PEER_PEER_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "peer/peer_args.h"

/* The bytes of a received body that are written out: with raw, all of
 * them; otherwise, for a TEXT or OEM TEXT body, the text before its first
 * NUL (the block's terminator), and for other types all of them. */
int32_t written_length(const char *type_name, const unsigned char *bytes, int32_t size, int raw);

/* The name of the file for transfer number sequence (from 1) of this type:
 * "NNNNNN-TYPE.EXT" with the type's letters and digits kept and every other
 * byte as "_", .txt for TEXT and OEM TEXT, .dib for DIB, .bin otherwise.
 * Returns the length, 0 when it does not fit out_size. */
int transfer_file_name(int32_t sequence, const char *type_name, char *out, size_t out_size);

/* Writes one body as args asks (output, raw, utf8). In a folder the file
 * takes the first number from *sequence on whose file does not exist yet,
 * and *sequence moves past it. Returns 1, or 0 with a message in error (a
 * file that cannot be made, a command that fails, a text that does not
 * convert). */
int write_body(const PeerArgs *args, int32_t *sequence, const char *type_name,
               const unsigned char *bytes, int32_t size, char *error, size_t error_size);

#endif
