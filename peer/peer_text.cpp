/* Where a text went wrong (see peer_text.h). */
#include "peer/peer_text.h"

#include <stdint.h>
#include <stdio.h>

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
        return -1;
    }
    if (n > left)
        return -1;
    for (size_t i = 1; i < n; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (text[i] & 0x3F);
    }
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
    return (size_t)length >= out_size ? (int)(out_size - 1) : length;
}
