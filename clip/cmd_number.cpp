/* The number on a tool's command line (see cmd_number.h). */
#include "clip/cmd_number.h"

#include <stddef.h>

int32_t read_cmd_number(const char *cmd_line)
{
    if (cmd_line == NULL)
        return 0;
    const char *p = cmd_line;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    /* Accumulated as a magnitude and held at the 32-bit limits. */
    int64_t value = 0;
    const int64_t limit = negative ? -(int64_t)INT32_MIN : (int64_t)INT32_MAX;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
    }
    return (int32_t)(negative ? -value : value);
}
