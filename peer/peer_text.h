/*
 * Telling the user where a text went wrong: the character at a byte offset
 * of a UTF-8 text, as its line and code point. Portable; no platform
 * header.
 */
#ifndef PEER_PEER_TEXT_H
#define PEER_PEER_TEXT_H

#include <stddef.h>

/* Writes "line L: 'C' (U+XXXX)" for the UTF-8 character that starts at
 * byte where of text[0..count) (lines counted from 1 at LF), or "line L:
 * byte 0xNN" when no valid character starts there. where past the text is
 * taken as its end ("line L: the end of the text"). Returns the length
 * written, cut to out_size - 1 and NUL-terminated; 0 for a null out or an
 * out_size of 0. */
int describe_utf8_at(const char *text, size_t count, size_t where, char *out, size_t out_size);

#endif
