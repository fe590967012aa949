/* Fuzzes the number on a tool's command line against strtoll, which reads
 * the same form (C locale white space, a sign, decimal digits) and is then
 * held at the 32-bit limits. Input: the command line; a NUL ends it, as it
 * would in NIRU's 256-byte field. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "clip/cmd_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    char *cmd_line = (char *)malloc(size + 1);
    memcpy(cmd_line, input, size);
    cmd_line[size] = '\0';

    errno = 0;
    long long wide = strtoll(cmd_line, NULL, 10);
    int32_t expected = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : (int32_t)wide;
    if (read_cmd_number(cmd_line) != expected)
        abort();
    free(cmd_line);
    return 0;
}
