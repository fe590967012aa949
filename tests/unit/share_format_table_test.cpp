/* Clipboard format names: the standard table by name and the wire name of
 * a TYPE entry. The case rule itself is tested with support/ascii_case.h. */
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <string>

#include "share/format_table.h"
#include "support/ascii_case.h"

// Checks two pure lookups and one rule about format names. lookup_standard_format turns a name
// into its number, with 0 for a name the table lacks, and format_takes_memory_block judges that
// number. wire_type_name works on the name alone. The tests pin sample names first, then walk
// standard_formats itself, so a new row is checked without being listed here.
TEST(FormatTable, LookupByName)
{
    struct Row {
        const char *name;
        uint32_t number;
    };
    // The whole name has to match: a shorter, longer or padded one gives 0. In the last row 0xC5
    // is 'E' (0x45) with the top bit set, so a comparison that masks that bit or folds beyond
    // ASCII would wrongly find TEXT.
    static const Row rows[] = {
        {"text", 1},
        {"Text", 1},
        {"TEXT", 1},
        {"MAX", 18},
        {"max", 18},
        {"DIB", 8},
        {"dib", 8},
        {"Metafile Picture", 3},
        {"oem text", 7},
        {"Drop File List", 15},
        {"Owner Display", 0x80},
        {"private enhanced metafile", 0x8E},
        {"PRIVATE FIRST", 0x200},
        {"Private Last", 0x2FF},
        {"gdi object first", 0x300},
        {"GDI OBJECT LAST", 0x3FF},
        /* not in the table */
        {"DIB V5", 0},
        {"", 0},
        {"TEXT ", 0},
        {" TEXT", 0},
        {"TEX", 0},
        {"TEXTS", 0},
        {"METAFILEPICTURE", 0},
        {"Rich Text Format", 0},
        {"CF_TEXT", 0},
        {"T\xC5XT", 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.number, lookup_standard_format(row.name))
            << "name \"" << row.name << "\": expected " << row.number;
    EXPECT_EQ(0u, lookup_standard_format(NULL));
}

TEST(FormatTable, EveryRowIsFoundByItsOwnNameInAnyCase)
{
    for (int i = 0; i < STANDARD_FORMAT_COUNT; i++) {
        const StandardFormat &row = standard_formats[i];
        std::string lower = row.name;
        // tolower is undefined for a negative char, hence the cast to unsigned char first.
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        EXPECT_EQ(row.number, lookup_standard_format(lower.c_str())) << "row " << i;
        EXPECT_NE(17u, row.number) << "row " << i;
        // Comparing with earlier rows only covers each pair once. Names are compared without case
        // because the lookup ignores case, so two rows differing only in case would be ambiguous.
        for (int j = 0; j < i; j++) {
            EXPECT_FALSE(ascii_equal_nocase_text(row.name, standard_formats[j].name))
                << "rows " << j << " and " << i << " share a name";
            EXPECT_NE(row.number, standard_formats[j].number) << "rows " << j << " and " << i;
        }
    }
    // Pins both ends of the table, so a row added before the first or after the last must be
    // reflected here.
    EXPECT_STREQ("TEXT", standard_formats[0].name);
    EXPECT_STREQ("GDI OBJECT LAST", standard_formats[STANDARD_FORMAT_COUNT - 1].name);
}

TEST(FormatTable, OnlyExactBitmapTravelsAsDib)
{
    EXPECT_STREQ("DIB", wire_type_name("BITMAP"));
    const char *others[] = {"Bitmap", "bitmap", "BITMAP ", "DIB", "TEXT", "Rich Text Format", ""};
    // EXPECT_EQ on two char pointers compares addresses: an unchanged name comes back as the
    // caller's own pointer, not as a copy.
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
    // An unknown name would become 0 and be refused, so this loop also proves that these names are
    // in the table.
    for (const char *name : blocks)
        EXPECT_EQ(1, format_takes_memory_block(lookup_standard_format(name))) << name;
    // Both sides of each range edge: 0x200 to 0x3FF take no block, while 0x1FF and 0x400 do. The 0
    // that stands for an unknown name takes none either.
    const uint32_t numbers[][2] = {{0, 0},     {0x1FF, 1}, {0x200, 0},  {0x2FF, 0},  {0x300, 0},
                                   {0x3FF, 0}, {0x400, 1}, {0xC000, 1}, {0xC123, 1}, {0xFFFF, 1}};
    for (const auto &row : numbers)
        EXPECT_EQ((int)row[1], format_takes_memory_block(row[0])) << std::hex << row[0];
}
