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
 * "NNNNNN-TYPE.EXT" with the type's first 63 bytes, its ASCII letters and
 * digits kept and every other byte (a space, "/", "\\", ".", a byte of a
 * double-byte character) as "_", so that no type name reaches the path;
 * .txt for TEXT and OEM TEXT (and UNICODE TEXT when utf8: it is written
 * as UTF-8), .dib for DIB, .bin otherwise (ASCII case ignored). Returns the
 * length, 0 when it does not fit out_size. */
int transfer_file_name(int32_t sequence, const char *type_name, int utf8, char *out,
                       size_t out_size);

/* listen --folder, before it listens: 1 when new files can be made in
 * folder, else 0 with a message naming it in error. */
int check_output_folder(const char *folder, char *error, size_t error_size);

/* Writes one body as args asks (output, raw, utf8). In a folder the file
 * is made new, never over or through an existing name (a file, a folder
 * or a link of that name is passed over): it takes the first number from
 * *sequence on whose name is free, and *sequence moves past it. On a
 * terminal, unless raw, the body is shown escaped (peer_terminal.h). With
 * utf8, TEXT and OEM TEXT are converted from code page 932 and UNICODE
 * TEXT from UTF-16LE (up to its NUL unit unless raw). Returns 1, or 0 with
 * a message in error (a file that cannot be made, a command that fails, a
 * text that does not convert). */
int write_body(const PeerArgs *args, int32_t *sequence, const char *type_name,
               const unsigned char *bytes, int32_t size, char *error, size_t error_size);

#endif
