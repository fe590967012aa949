/*
 * ASCII case folding of code page 932 text: only the 26 letters A-Z and a-z
 * are taken as one letter in two cases, whatever the C library's locale
 * says (tolower would fold Latin-1 letters in some locales and knows
 * nothing of double-byte characters). Portable; no Windows header.
 */
#ifndef SUPPORT_ASCII_CASE_H
#define SUPPORT_ASCII_CASE_H

#include <stddef.h>

/* c with A-Z turned into a-z; every other byte as it is. */
static inline unsigned char ascii_lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

/* 1 when the count bytes at a and at b are the same once A-Z is folded to
 * a-z on both sides, else 0. Bytes, not characters: a trail byte in the
 * letter range is folded too, and a NUL is compared like any byte. Each of
 * a and b must hold count bytes; a null one gives 0 unless count is 0. */
int ascii_equal_nocase_bytes(const char *a, const char *b, size_t count);

/* 1 when the NUL-ended texts a and b are equal with A-Z and a-z taken as
 * equal to their other case, 0 otherwise (and when either is null). Every
 * other byte must match exactly, and so must both bytes of a double-byte
 * character (first byte 0x81-0x9F or 0xE0-0xFC), whose second byte may fall
 * in the letter range without being a letter: 0x83 0x41 and 0x83 0x61 are
 * two different katakana. */
int ascii_equal_nocase_text(const char *a, const char *b);

#endif
