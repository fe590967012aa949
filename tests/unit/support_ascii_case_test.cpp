/* ASCII case folding: A-Z alone is folded, bytes against texts of
 * double-byte characters, and the null and empty edges. */
#include <gtest/gtest.h>

#include "support/ascii_case.h"

TEST(AsciiCase, LowerFoldsOnlyCapitalLetters)
{
    for (int c = 0; c < 256; c++) {
        int expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        EXPECT_EQ(expected, ascii_lower((unsigned char)c)) << "byte " << c;
    }
}

TEST(AsciiCase, BytesCompareFoldsEveryByteInTheLetterRange)
{
    struct Row {
        const char *a;
        const char *b;
        size_t count;
        int equal;
    };
    static const Row rows[] = {
        {"Content-Length", "content-length", 14, 1},
        {"TYPE:", "type:", 5, 1},
        {"TYPE:", "typo:", 5, 0},
        /* Only the first count bytes are read. */
        {"TYPEx", "typey", 4, 1},
        {"abc", "xyz", 0, 1},
        /* A NUL is one more byte to compare. */
        {"a\0b", "A\0B", 3, 1},
        {"a\0b", "a\0c", 3, 0},
        {"[", "{", 1, 0},
        {"@", "`", 1, 0},
        {"\xC1", "\xE1", 1, 0},
        /* Bytes, not characters: the trail bytes 41 and 61 are folded. */
        {"\x83\x41", "\x83\x61", 2, 1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.equal, ascii_equal_nocase_bytes(row.a, row.b, row.count))
            << "\"" << row.a << "\" vs \"" << row.b << "\", " << row.count << " bytes";
        EXPECT_EQ(row.equal, ascii_equal_nocase_bytes(row.b, row.a, row.count))
            << "\"" << row.b << "\" vs \"" << row.a << "\", " << row.count << " bytes";
    }
    EXPECT_EQ(0, ascii_equal_nocase_bytes(NULL, "a", 1));
    EXPECT_EQ(0, ascii_equal_nocase_bytes("a", NULL, 1));
    EXPECT_EQ(1, ascii_equal_nocase_bytes(NULL, NULL, 0));
}

TEST(AsciiCase, TextCompareKeepsDoubleByteCharactersExact)
{
    struct Row {
        const char *a;
        const char *b;
        int equal;
    };
    static const Row rows[] = {
        {"Rich Text Format", "RICH TEXT FORMAT", 1},
        {"ico", "ICO", 1},
        {"ico", "iCo", 1},
        {"abc", "abc", 1},
        {"", "", 1},
        {"abc", "abcd", 0},
        {"abcd", "abc", 0},
        {"", "a", 0},
        {"[", "{", 0}, /* 0x5B and 0x7B differ by the case bit but are no letters */
        {"@", "`", 0},
        {"\xC1", "\xE1", 0}, /* Latin-1 letters are not folded */
        /* 0x83 0x41 and 0x83 0x61 are two katakana, not a letter in two cases */
        {"\x83\x41", "\x83\x61", 0},
        {"\x83\x41", "\x83\x41", 1},
        {"\x83\x41x", "\x83\x41X", 1},
        {"\x83\x41", "\x83", 0},
        /* A lead byte at the end of the text stands alone. */
        {"\x83", "\x83", 1},
        {"A\x83", "a\x83", 1},
        /* 表 (95 5C) then a letter. */
        {"\x95\x5C"
         "a",
         "\x95\x5C"
         "A",
         1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.equal, ascii_equal_nocase_text(row.a, row.b))
            << "\"" << row.a << "\" vs \"" << row.b << "\"";
        EXPECT_EQ(row.equal, ascii_equal_nocase_text(row.b, row.a))
            << "\"" << row.b << "\" vs \"" << row.a << "\"";
    }
    EXPECT_EQ(0, ascii_equal_nocase_text(NULL, "a"));
    EXPECT_EQ(0, ascii_equal_nocase_text("a", NULL));
    EXPECT_EQ(0, ascii_equal_nocase_text(NULL, NULL));
}
