/* Bytes as hexadecimal text (see hex_text.h). */
#include "support/hex_text.h"

// Converts bytes to hex digits and back, high nibble first, within the caller's buffer; decoding
// takes each digit's value from digit_value.
int hex_encode(const unsigned char *bytes, size_t length, char *out, size_t out_size)
{
    static const char digits[] = "0123456789abcdef";
    if (out_size < 1)
        return 0;
    out[0] = '\0';
    // Dividing the room avoids the overflow that doubling length could cause: out_size 8 allows 7
    // / 2 = 3 bytes.
    if (length > (out_size - 1) / 2)
        return 0;
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[2 * length] = '\0';
    return 1;
}

static int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

long hex_decode(const char *text, unsigned char *out, size_t out_size)
{
    if (text == NULL || text[0] == '\0')
        return -1;
    size_t count = 0;
    for (size_t i = 0; text[i] != '\0'; i += 2) {
        int high = digit_value(text[i]);
        // After an odd digit count this reads the NUL, which digit_value rejects, so i never steps
        // past the end.
        int low = high < 0 ? -1 : digit_value(text[i + 1]);
        // On failure, bytes decoded so far remain in out.
        if (low < 0 || count == out_size)
            return -1;
        out[count++] = (unsigned char)(high << 4 | low);
    }
    return (long)count;
}
