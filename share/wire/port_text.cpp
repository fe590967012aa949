/*
 * Port numbers and list labels as the settings dialog takes them from the
 * user. Portable; no Windows header.
 */
#include "share/wire/port_text.h"

#include <stddef.h>

// Checks text typed by the user before it serves as a port or a list entry; the two functions
// share no state and work byte by byte.
int parse_port_text(const char *text, uint16_t *port)
{
    if (text == NULL || text[0] == '\0')
        return 0;
    uint32_t value = 0;
    size_t length = 0;
    for (const char *p = text; *p != '\0'; p++, length++) {
        // At most five digits keep value within 99999, far from overflow; "000080" is refused.
        if (*p < '0' || *p > '9' || length >= 5)
            return 0;
        value = value * 10 + (uint32_t)(*p - '0');
    }
    if (value < 1 || value > 65535)
        return 0;
    *port = (uint16_t)value;
    return 1;
}

int label_is_acceptable(const char *text, int is_client)
{
    if (text == NULL)
        return 0;
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
        if ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) {
            // A lone lead byte at the end must not carry p past the NUL.
            if (p[1] == '\0')
                break;
            p++;
            continue;
        }
        if (*p == ';' || (is_client && *p == ':'))
            return 0;
    }
    return 1;
}
