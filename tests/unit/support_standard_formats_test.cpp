/* The standard clipboard formats: lookup by name in any ASCII case, and
 * the table's own shape (names and numbers each once, no 17). */
#include <gtest/gtest.h>

#include <ctype.h>

#include <string>

#include "support/ascii_case.h"
#include "support/standard_formats.h"

// Lookup turns a name into its format number and gives 0 for a null or unknown name. The first
// test uses fixed names, while the second walks the table itself, so a new row is covered without
// a change here.
TEST(StandardFormats, LookupByName)
{
    struct Row {
        const char *name;
        uint32_t number;
    };
    // The names that give 0 are mostly near misses: an added or missing space, a letter too few or
    // too many. In the last one 0xC5 is 'E' (0x45) with the high bit set, which must not match
    // TEXT.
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

TEST(StandardFormats, EveryRowIsFoundByItsOwnNameInAnyCase)
{
    for (int i = 0; i < STANDARD_FORMAT_COUNT; i++) {
        const StandardFormat &row = standard_formats[i];
        std::string lower = row.name;
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        // Finding the row's own number also shows that no other row answers to its name.
        EXPECT_EQ(row.number, lookup_standard_format(lower.c_str())) << "row " << i;
        EXPECT_NE(17u, row.number) << "row " << i;
        // Comparing with earlier rows only meets each pair once.
        for (int j = 0; j < i; j++) {
            EXPECT_FALSE(ascii_equal_nocase_text(row.name, standard_formats[j].name))
                << "rows " << j << " and " << i << " share a name";
            EXPECT_NE(row.number, standard_formats[j].number) << "rows " << j << " and " << i;
        }
    }
    // The end rows are pinned by name, so a row added before the first or after the last fails
    // here.
    EXPECT_STREQ("TEXT", standard_formats[0].name);
    EXPECT_STREQ("GDI OBJECT LAST", standard_formats[STANDARD_FORMAT_COUNT - 1].name);
}
