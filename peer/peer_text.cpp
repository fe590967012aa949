/* Where a text went wrong (see peer_text.h). */
#include "peer/peer_text.h"
#include "support/ascii_case.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The code point of a well-formed UTF-8 sequence at text[0..left), and its
 * length in *length; -1 when none starts there (overlong forms, surrogates
 * and values past U+10FFFF included). */
static int32_t decode_utf8(const unsigned char *text, size_t left, size_t *length)
{
    unsigned char lead = text[0];
    size_t n;
    int32_t value, least;
    if (lead < 0x80) {
        *length = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte, C0 or C1 (which could only start overlong forms), or F5 and above.
        return -1;
    }
    // Checked before the loop, so that a sequence cut off by the end of the text fails without a
    // read past it.
    if (n > left)
        return -1;
    for (size_t i = 1; i < n; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        value = (value << 6) | (text[i] & 0x3F);
    }
    // Catches what the lead byte lets through: E0 80 80 gives 0, below its least of 0x800; ED A0
    // 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    *length = n;
    return value;
}

int describe_utf8_at(const char *text, size_t count, size_t where, char *out, size_t out_size)
{
    if (out == NULL || out_size == 0)
        return 0;
    if (where > count)
        where = count;
    const unsigned char *bytes = (const unsigned char *)text;
    long line = 1;
    for (size_t i = 0; i < where; i++)
        if (bytes[i] == '\n')
            line++;
    int length;
    size_t n = 0;
    // decode_utf8 reads its first byte without looking at left, so it must not be called at the
    // end of the text.
    int32_t value = where < count ? decode_utf8(bytes + where, count - where, &n) : -1;
    if (where == count)
        length = snprintf(out, out_size, "line %ld: the end of the text", line);
    else if (value < 0)
        length = snprintf(out, out_size, "line %ld: byte 0x%02X", line, bytes[where]);
    else if (value < 0x20 || value == 0x7F)
        length = snprintf(out, out_size, "line %ld: U+%04lX", line, (long)value);
    else
        length = snprintf(out, out_size, "line %ld: '%.*s' (U+%04lX)", line, (int)n, text + where,
                          (long)value);
    if (length < 0)
        return 0;
    // snprintf returns the length the whole text needs, so a cut result is reported as what out
    // holds: a need of 30 with out_size 16 gives 15.
    return (size_t)length >= out_size ? (int)(out_size - 1) : length;
}

size_t utf8_bom_length(const char *text, size_t count)
{
    return count >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

int is_unicode_text_name(const char *name)
{
    return ascii_equal_nocase_text(name, "UNICODE TEXT");
}

PeerConvert peer_utf8_to_utf16le(const char *in, size_t count, char **out, size_t *out_count,
                                 size_t *where)
{
    *out = NULL;
    /* A unit (2 bytes) per byte at most: 4 bytes give 2 units. */
    if (count > ((size_t)-1 - 2) / 2)
        return PEER_CONVERT_NO_MEMORY;
    // The 2 extra bytes are room only, nothing is written there; they also keep the size above
    // zero for an empty input.
    unsigned char *buffer = (unsigned char *)malloc(count * 2 + 2);
    if (buffer == NULL)
        return PEER_CONVERT_NO_MEMORY;
    const unsigned char *bytes = (const unsigned char *)in;
    size_t at = 0, n = 0;
    while (at < count) {
        size_t length = 0;
        int32_t value = decode_utf8(bytes + at, count - at, &length);
        if (value < 0) {
            // *out is still null here, so after a failure the caller has nothing to free.
            free(buffer);
            *where = at;
            return PEER_CONVERT_INVALID;
        }
        if (value >= 0x10000) {
            // A surrogate pair carries the 20 bits above 0x10000, ten in each half. U+1F600 leaves
            // 0xF600, which gives D83D and DE00, stored low byte first as 3D D8 00 DE.
            int32_t rest = value - 0x10000;
            int32_t high = 0xD800 + (rest >> 10), low = 0xDC00 + (rest & 0x3FF);
            buffer[n++] = (unsigned char)(high & 0xFF);
            buffer[n++] = (unsigned char)(high >> 8);
            buffer[n++] = (unsigned char)(low & 0xFF);
            buffer[n++] = (unsigned char)(low >> 8);
        } else {
            buffer[n++] = (unsigned char)(value & 0xFF);
            buffer[n++] = (unsigned char)(value >> 8);
        }
        at += length;
    }
    *out = (char *)buffer;
    *out_count = n;
    return PEER_CONVERT_OK;
}

PeerConvert peer_utf16le_to_utf8(const char *in, size_t count, char **out, size_t *out_count,
                                 size_t *where)
{
    *out = NULL;
    // Refused before any decoding, so an odd count is reported at its last byte even when a lone
    // surrogate comes earlier.
    if (count % 2 != 0) {
        *where = count - 1;
        return PEER_CONVERT_INVALID;
    }
    /* 3 bytes per unit at most (a pair of units gives 4). */
    if (count > (size_t)-1 / 2 - 1)
        return PEER_CONVERT_NO_MEMORY;
    // The extra byte keeps the size above zero for an empty input; the result has no terminator.
    unsigned char *buffer = (unsigned char *)malloc(count / 2 * 3 + 1);
    if (buffer == NULL)
        return PEER_CONVERT_NO_MEMORY;
    const unsigned char *bytes = (const unsigned char *)in;
    size_t n = 0;
    for (size_t at = 0; at < count; at += 2) {
        uint32_t value = (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8;
        if (value >= 0xD800 && value <= 0xDFFF) {
            // Zero stands for a missing second unit. It lies outside DC00 to DFFF, so a high
            // surrogate at the very end fails the next test.
            uint32_t low =
                at + 3 < count ? (uint32_t)bytes[at + 2] | (uint32_t)bytes[at + 3] << 8 : 0;
            // Refuses a low surrogate that comes first as well as a high one without a low one
            // after it; *where is the first unit of the two.
            if (value >= 0xDC00 || low < 0xDC00 || low > 0xDFFF) {
                free(buffer);
                *where = at;
                return PEER_CONVERT_INVALID;
            }
            // The reverse of the split in peer_utf8_to_utf16le: D83D and DE00 give 0x10000 +
            // 0xF400 + 0x200, which is U+1F600. The second unit is then stepped over.
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        if (value < 0x80) {
            buffer[n++] = (unsigned char)value;
        } else if (value < 0x800) {
            buffer[n++] = (unsigned char)(0xC0 | value >> 6);
            buffer[n++] = (unsigned char)(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            buffer[n++] = (unsigned char)(0xE0 | value >> 12);
            buffer[n++] = (unsigned char)(0x80 | (value >> 6 & 0x3F));
            buffer[n++] = (unsigned char)(0x80 | (value & 0x3F));
        } else {
            buffer[n++] = (unsigned char)(0xF0 | value >> 18);
            buffer[n++] = (unsigned char)(0x80 | (value >> 12 & 0x3F));
            buffer[n++] = (unsigned char)(0x80 | (value >> 6 & 0x3F));
            buffer[n++] = (unsigned char)(0x80 | (value & 0x3F));
        }
    }
    *out = (char *)buffer;
    *out_count = n;
    return PEER_CONVERT_OK;
}

size_t utf16le_text_length(const unsigned char *bytes, size_t count)
{
    // Steps by whole units, so the zero bytes in 41 00 00 42 do not count as a NUL. An odd last
    // byte is never tested, but is counted when no NUL is found.
    for (size_t at = 0; at + 1 < count; at += 2)
        if (bytes[at] == 0 && bytes[at + 1] == 0)
            return at;
    return count;
}

PeerConvert convert_utf8_input(const char *type_name, const char *in, size_t count, char **out,
                               size_t *out_count, size_t *where)
{
    /* Editors (Notepad among them) may begin a UTF-8 file with the mark;
     * it is no part of the text. */
    size_t skip = utf8_bom_length(in, count);
    PeerConvert result;
    if (is_unicode_text_name(type_name)) {
        result = peer_utf8_to_utf16le(in + skip, count - skip, out, out_count, where);
    } else {
        // The conversion goes to a pointer of its own because the buffer has to grow by 2 bytes
        // for the NUL, and a failed realloc leaves the old block to be freed. The UTF-16 branch
        // already has that room.
        char *converted = NULL;
        result = peer_utf8_to_cp932(in + skip, count - skip, &converted, out_count, where);
        if (result == PEER_CONVERT_OK) {
            *out = (char *)realloc(converted, *out_count + 2);
            if (*out == NULL) {
                free(converted);
                result = PEER_CONVERT_NO_MEMORY;
            }
        } else {
            *out = NULL;
        }
    }
    // The converters count from after the mark: a fault they report at 5 is at 8 in an input that
    // begins with one. Other results leave *where alone.
    if (result == PEER_CONVERT_INVALID || result == PEER_CONVERT_UNMAPPABLE)
        *where += skip;
    return result;
}
