/* What a received body looks like on a terminal (see peer_terminal.h). */
#include "peer/peer_terminal.h"

#include <stdio.h>
#include <stdlib.h>

// Turns bytes from a peer into printable output in one pass, copying what may be shown and writing
// the rest as hexadecimal escapes. escape_for_terminal sizes a heap buffer for the worst growth up
// front, while escape_name_for_log fills the caller's fixed buffer and stops when it is full.
// Neither keeps state between calls.
char *escape_for_terminal(const char *bytes, size_t count, TerminalText kind, size_t *out_count)
{
    /* "\xNN" for one byte and "\u00NN" for two are the most it grows. */
    if (count > ((size_t)-1 - 1) / 4)
        return NULL;
    char *out = (char *)malloc(count * 4 + 1);
    if (out == NULL)
        return NULL;
    const unsigned char *in = (const unsigned char *)bytes;
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = in[i];
        int shown;
        if (kind == TERMINAL_BYTES)
            shown = c == '\n' || (c >= 0x20 && c < 0x7F);
        else
            shown = c == '\t' || c == '\n' || (c == '\r' && i + 1 < count && in[i + 1] == '\n') ||
                    (c >= 0x20 && c != 0x7F);
        if (kind == TERMINAL_UTF8_TEXT && c == 0xC2 && i + 1 < count && in[i + 1] >= 0x80 &&
            in[i + 1] <= 0x9F) {
            n += (size_t)snprintf(out + n, 7, "\\u%04X", (unsigned)in[i + 1]);
            i++;
        } else if (shown) {
            out[n++] = (char)c;
        } else {
            n += (size_t)snprintf(out + n, 5, "\\x%02X", (unsigned)c);
        }
    }
    *out_count = n;
    return out;
}

size_t escape_name_for_log(const char *name, char *out, size_t out_size)
{
    if (out == NULL || out_size == 0)
        return 0;
    size_t n = 0;
    for (const unsigned char *c = (const unsigned char *)name; *c != '\0'; c++) {
        int control = *c < 0x20 || *c == 0x7F;
        size_t need = control ? 4 : 1;
        // Keeps one byte for the NUL: with out_size 5 one escape fits, and a second ends the loop.
        if (n + need >= out_size)
            break;
        if (control)
            n += (size_t)snprintf(out + n, 5, "\\x%02X", (unsigned)*c);
        else
            out[n++] = (char)*c;
    }
    out[n] = '\0';
    return n;
}
