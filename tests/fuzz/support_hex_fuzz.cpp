/* Hexadecimal text as the settings file may hold it: any bytes as the text
 * to decode, into a buffer sized from the first byte, must never be
 * written past and is taken exactly when it is whole pairs of digits that
 * fit; a decoded value must encode back to the text folded to
 * lower case, and the bytes themselves must round-trip through encode and
 * decode. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t out_size = data[0] % 64;
    data++;
    size--;

    /* The text as a string of its own (up to its first NUL), in a heap
     * block of its exact size, so that a read past it is seen. */
    size_t length = strnlen((const char *)data, size);
    char *text = (char *)malloc(length + 1);
    if (text == NULL)
        return 0;
    memcpy(text, data, length);
    text[length] = '\0';
    /* Exactly out_size bytes (none at all for 0), so that a write past them is seen. */
    unsigned char *out = (unsigned char *)malloc(out_size);
    if (out == NULL && out_size > 0) {
        free(text);
        return 0;
    }
    long count = hex_decode(text, out, out_size);
    /* Taken exactly when the text is whole pairs of digits of either case
     * that fit the buffer. */
    int digits_only = length > 0 && length % 2 == 0 && length / 2 <= out_size;
    for (size_t i = 0; digits_only && i < length; i++)
        digits_only = strchr("0123456789abcdefABCDEF", text[i]) != NULL;
    if ((count >= 0) != digits_only)
        abort();
    if (count >= 0) {
        if (count == 0 || (size_t)count > out_size || (size_t)count * 2 != length)
            abort();
        char *again = (char *)malloc(length + 1);
        if (again == NULL || !hex_encode(out, (size_t)count, again, length + 1))
            abort();
        for (size_t i = 0; i < length; i++) {
            char c = text[i];
            if (c >= 'A' && c <= 'F')
                c = (char)(c - 'A' + 'a');
            if (again[i] != c)
                abort();
        }
        free(again);
    }
    free(out);
    free(text);

    /* Every input's bytes round-trip, into buffers of their exact size. */
    char *encoded = (char *)malloc(2 * size + 1);
    /* One byte at least: malloc(0) may answer null or not. */
    unsigned char *decoded = (unsigned char *)malloc(size > 0 ? size : 1);
    if (encoded != NULL && decoded != NULL) {
        if (!hex_encode(data, size, encoded, 2 * size + 1) || strlen(encoded) != 2 * size)
            abort();
        if (size > 0 &&
            (hex_decode(encoded, decoded, size) != (long)size || memcmp(decoded, data, size) != 0))
            abort();
        /* One byte short is refused, not overrun. */
        if (size > 0 && hex_encode(data, size, encoded, 2 * size) != 0)
            abort();
    }
    free(encoded);
    free(decoded);
    return 0;
}
