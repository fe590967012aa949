/* Clipboard format names in transfers: the wire name of a TYPE entry and
 * the formats that take raw bytes. The standard table itself is tested with
 * support/standard_formats.h, the case rule with support/ascii_case.h. */
#include <gtest/gtest.h>

#include "share/wire/transfer_formats.h"

/* A bitmap handle cannot travel: BITMAP in any ASCII case goes as its DIB
 * block, as protocol type names are compared without regard to case. */
TEST(FormatTable, BitmapInAnyCaseTravelsAsDib)
{
    const char *bitmaps[] = {"BITMAP", "bitmap", "Bitmap", "bItMaP"};
    for (const char *name : bitmaps)
        EXPECT_STREQ("DIB", wire_type_name(name)) << "\"" << name << "\"";
    const char *others[] = {"BITMAP ", " BITMAP", "BITMAPS",          "PRIVATE BITMAP",
                            "DIB",     "TEXT",    "Rich Text Format", ""};
    for (const char *name : others)
        EXPECT_EQ(name, wire_type_name(name)) << "\"" << name << "\" must travel unchanged";
    EXPECT_EQ(NULL, wire_type_name(NULL));
}

/* Raw bytes from a peer are a memory block: the formats whose data is a
 * handle of another kind, or that the system never frees, take none. */
TEST(FormatTable, WhichFormatsTakeAMemoryBlock)
{
    static const char *const handles[] = {"BITMAP",
                                          "METAFILE PICTURE",
                                          "PALETTE",
                                          "ENHANCED METAFILE",
                                          "OWNER DISPLAY",
                                          "PRIVATE BITMAP",
                                          "PRIVATE METAFILE PICTURE",
                                          "PRIVATE ENHANCED METAFILE",
                                          "PRIVATE FIRST",
                                          "PRIVATE LAST",
                                          "GDI OBJECT FIRST",
                                          "GDI OBJECT LAST"};
    for (const char *name : handles)
        EXPECT_EQ(0, format_takes_memory_block(lookup_standard_format(name))) << name;
    static const char *const blocks[] = {
        "TEXT", "SYLK",      "DIF",          "TIFF",           "OEM TEXT", "DIB", "PEN DATA",
        "RIFF", "WAVE DATA", "UNICODE TEXT", "DROP FILE LIST", "LOCALE",   "MAX", "PRIVATE TEXT"};
    for (const char *name : blocks)
        EXPECT_EQ(1, format_takes_memory_block(lookup_standard_format(name))) << name;
    const uint32_t numbers[][2] = {{0, 0},     {0x1FF, 1}, {0x200, 0},  {0x2FF, 0},  {0x300, 0},
                                   {0x3FF, 0}, {0x400, 1}, {0xC000, 1}, {0xC123, 1}, {0xFFFF, 1}};
    for (const auto &row : numbers)
        EXPECT_EQ((int)row[1], format_takes_memory_block(row[0])) << std::hex << row[0];
}
