/*
 * Reads the leading part of a settings value as a 32-bit integer, for stores that have to do this
 * parsing themselves.
 */
#include "support/settings_store.h"

int32_t settings_parse_int(const char *value)
{
    while (*value == ' ' || *value == '\t')
        value++;
    int negative = 0;
    if (*value == '-' || *value == '+')
        negative = *value++ == '-';
    // Windows reads a base prefix too, in small letters only: 0x
    // hexadecimal, 0o octal, 0b binary.
    uint32_t base = 10;
    if (value[0] == '0' && value[1] == 'x')
        base = 16;
    else if (value[0] == '0' && value[1] == 'o')
        base = 8;
    else if (value[0] == '0' && value[1] == 'b')
        base = 2;
    if (base != 10)
        value += 2;
    // Unsigned arithmetic makes overflow wrap in a defined way: 4294967295 comes back as -1.
    uint32_t result = 0;
    for (;; value++) {
        uint32_t digit;
        char c = *value;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (uint32_t)((c | 0x20) - 'a' + 10);
        else
            break;
        // Letters count as digits only below the base, so "12ab" gives 12, "0x1F" gives 31 and
        // "0b102" gives 2.
        if (digit >= base)
            break;
        result = result * base + digit;
    }
    return (int32_t)(negative ? 0u - result : result);
}
