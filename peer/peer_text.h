/*
 * Text of the user's side: telling the user where a UTF-8 text went wrong
 * (the character at a byte offset, as its line and code point), and UTF-8
 * to and from the UTF-16LE of a UNICODE TEXT body. Portable; no platform
 * header (the code page 932 conversion comes through peer_system.h).
 */
#ifndef PEER_PEER_TEXT_H
#define PEER_PEER_TEXT_H

#include <stddef.h>

#include "peer/peer_system.h"

/* Writes "line L: 'C' (U+XXXX)" for the UTF-8 character that starts at
 * byte where of text[0..count) (lines counted from 1 at LF), or "line L:
 * byte 0xNN" when no valid character starts there. where past the text is
 * taken as its end ("line L: the end of the text"). Returns the length
 * written, cut to out_size - 1 and NUL-terminated; 0 for a null out or an
 * out_size of 0. */
int describe_utf8_at(const char *text, size_t count, size_t where, char *out, size_t out_size);

/* 3 when text[0..count) begins with the UTF-8 byte order mark (EF BB BF),
 * else 0. */
size_t utf8_bom_length(const char *text, size_t count);

/* UTF-8 to UTF-16LE, strictly: overlong forms, surrogates and values past
 * U+10FFFF are invalid (*where is the byte offset of the first). Same
 * contract as peer_utf8_to_cp932; *out has room for 2 bytes more than
 * *out_count (a NUL unit). */
PeerConvert peer_utf8_to_utf16le(const char *in, size_t count, char **out, size_t *out_count,
                                 size_t *where);

/* UTF-16LE to UTF-8, strictly: an odd byte count or a surrogate without
 * its other half is invalid (*where is its byte offset). Same contract. */
PeerConvert peer_utf16le_to_utf8(const char *in, size_t count, char **out, size_t *out_count,
                                 size_t *where);

/* Bytes of a UNICODE TEXT body up to its first NUL unit (at an even
 * offset), or all of them without one. */
size_t utf16le_text_length(const unsigned char *bytes, size_t count);

/* send --utf8: the UTF-8 input, without a byte order mark at its start, in
 * the encoding of type_name: UTF-16LE for UNICODE TEXT, code page 932 for
 * TEXT and OEM TEXT. Same contract as peer_utf8_to_cp932; *where is an
 * offset in the input as given (its mark included), and *out has room for
 * 2 bytes more than *out_count (the text's NUL). */
PeerConvert convert_utf8_input(const char *type_name, const char *in, size_t count, char **out,
                               size_t *out_count, size_t *where);

/* 1 for UNICODE TEXT (ASCII case ignored). */
int is_unicode_text_name(const char *name);

#endif
