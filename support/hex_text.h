/*
 * Bytes as text: lower-case hexadecimal digits, two per byte, as binary
 * values are kept in the settings file (NIRUShare's protected passphrase).
 * Portable; no Windows header.
 */
#ifndef SUPPORT_HEX_TEXT_H
#define SUPPORT_HEX_TEXT_H

#include <stddef.h>

/* Writes the length bytes as 2 * length hex digits and a NUL into out.
 * Returns 1, or 0 when out is smaller than 2 * length + 1 bytes (out is
 * then "" when out_size is at least 1). */
int hex_encode(const unsigned char *bytes, size_t length, char *out, size_t out_size);

/* Reads a NUL-terminated text of hex digits (either case) into out.
 * Returns the number of bytes, or -1 when the text is empty, has an odd
 * number of digits, holds anything else, or needs more than out_size
 * bytes. */
long hex_decode(const char *text, unsigned char *out, size_t out_size);

#endif
