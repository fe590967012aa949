/* The standard clipboard formats by name (see standard_formats.h). */
#include "support/standard_formats.h"
#include "support/ascii_case.h"

#include <stddef.h>

// The array has a fixed size, so adding or removing a row means changing STANDARD_FORMAT_COUNT
// too: with too few rows the rest would have null names, which the lookup would pass to the
// comparison.
const StandardFormat standard_formats[STANDARD_FORMAT_COUNT] = {
    {"TEXT", 1},
    {"BITMAP", 2},
    {"METAFILE PICTURE", 3},
    {"SYLK", 4},
    {"DIF", 5},
    {"TIFF", 6},
    {"OEM TEXT", 7},
    {"DIB", 8},
    {"PALETTE", 9},
    {"PEN DATA", 10},
    {"RIFF", 11},
    {"WAVE DATA", 12},
    {"UNICODE TEXT", 13},
    {"ENHANCED METAFILE", 14},
    {"DROP FILE LIST", 15},
    {"LOCALE", 16},
    {"MAX", 18},
    {"OWNER DISPLAY", 0x80},
    {"PRIVATE TEXT", 0x81},
    {"PRIVATE BITMAP", 0x82},
    {"PRIVATE METAFILE PICTURE", 0x83},
    {"PRIVATE ENHANCED METAFILE", 0x8E},
    {"PRIVATE FIRST", 0x200},
    {"PRIVATE LAST", 0x2FF},
    {"GDI OBJECT FIRST", 0x300},
    {"GDI OBJECT LAST", 0x3FF},
};

// Scans from the top, so "dib" gives 8. No row has number 0, which keeps 0 free to mean not found.
uint32_t lookup_standard_format(const char *name)
{
    if (name == NULL)
        return 0;
    for (int i = 0; i < STANDARD_FORMAT_COUNT; i++)
        if (ascii_equal_nocase_text(standard_formats[i].name, name))
            return standard_formats[i].number;
    return 0;
}
