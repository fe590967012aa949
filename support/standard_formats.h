/*
 * The standard Windows clipboard formats by name: the table that the
 * sharing protocol and the stand-in host both name formats by, and the
 * lookup of a name in it, ASCII case ignored (support/ascii_case.h).
 * Portable; no Windows header.
 */
#ifndef SUPPORT_STANDARD_FORMATS_H
#define SUPPORT_STANDARD_FORMATS_H

#include <stdint.h>

struct StandardFormat {
    const char *name; /* upper case, as the table lists it */
    uint32_t number;  /* the CF_ number */
};

enum { STANDARD_FORMAT_COUNT = 26 };

/* The standard formats in table order; no two rows share a name and no row
 * has number 17. */
extern const StandardFormat standard_formats[STANDARD_FORMAT_COUNT];

/* The number of the first table row whose name equals name without regard
 * to ASCII case, or 0 when no row does (also for "" and for null). */
uint32_t lookup_standard_format(const char *name);

#endif
