/* Standard clipboard format names (see format_table.h). */
#include "share/format_table.h"
#include "support/ascii_case.h"

#include <string.h>

// Maps the names of standard clipboard formats to their numbers and tells which of those formats
// travel as a plain memory block. A name goes through lookup_standard_format first and the number
// it gives through format_takes_memory_block, where 0 stands for a name the table does not hold.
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

uint32_t lookup_standard_format(const char *name)
{
    if (name == NULL)
        return 0;
    for (int i = 0; i < STANDARD_FORMAT_COUNT; i++)
        if (ascii_equal_nocase_text(standard_formats[i].name, name))
            return standard_formats[i].number;
    return 0;
}

// Swaps BITMAP, a handle with no bytes to copy, for DIB, which is a memory block. The match is
// exact, so "bitmap" comes back unchanged, as does null.
const char *wire_type_name(const char *type_name)
{
    if (type_name != NULL && strcmp(type_name, "BITMAP") == 0)
        return "DIB";
    return type_name;
}

int format_takes_memory_block(uint32_t number)
{
    switch (number) {
    case 0:
    case 2:    /* BITMAP */
    case 3:    /* METAFILE PICTURE */
    case 9:    /* PALETTE */
    case 14:   /* ENHANCED METAFILE */
    case 0x80: /* OWNER DISPLAY */
    case 0x82: /* PRIVATE BITMAP */
    case 0x83: /* PRIVATE METAFILE PICTURE */
    case 0x8E: /* PRIVATE ENHANCED METAFILE */
        return 0;
    default:
        // For example 13 gives 1, while 0x2FF and 0x300 give 0.
        return !(number >= 0x200 && number <= 0x3FF); /* private and GDI object ranges */
    }
}
