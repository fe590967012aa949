/* Folder titles of history folding: escapes, numbers at the 32-bit limits,
 * and the cut at 255 bytes that keeps double-byte characters whole. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "clip/folder_title.h"

/* "%1～%2": the default pattern, with the code page 932 wave dash 81 60. */
#define DEFAULT_PATTERN "%1\x81\x60%2"
#define WAVE "\x81\x60"

struct Title {
    int ok;
    std::string text;
};

static Title title_of(const char *pattern, int32_t history_max, int32_t folder_index,
                      int32_t folder_item_max)
{
    char title[FOLDER_TITLE_BYTES];
    memset(title, 'Q', sizeof title);
    int ok = build_folder_title(title, pattern, history_max, folder_index, folder_item_max);
    return {ok, std::string(title)};
}

TEST(FolderTitle, PatternsOfTheSettingsDialog)
{
    struct Row {
        const char *pattern;
        int32_t folder;
        const char *expected;
    };
    static const Row rows[] = {
        {DEFAULT_PATTERN, 0, "11" WAVE "20"},
        {DEFAULT_PATTERN, 1, "21" WAVE "30"},
        {DEFAULT_PATTERN, 4, "51" WAVE "60"},
        {"Box %A (%1-%2)%x", 0, "Box A (11-20)%x"},
        {"Box %A (%1-%2)%x", 1, "Box B (21-30)%x"},
        {"Box %A (%1-%2)%x", 4, "Box E (51-60)%x"},
        {"%a: %1", 0, "a: 11"},
        {"%a: %1", 1, "b: 21"},
        {"%a: %1", 4, "e: 51"},
        /* A "%" that starts no escape stands for itself; the byte after it
         * is read afresh. */
        {"%%1", 0, "%11"},
        {"%%", 0, "%%"},
        {"100%", 0, "100%"},
        {"%", 0, "%"},
        {"%%%2", 0, "%%20"},
        {"%b%B%3", 0, "%b%B%3"},
        {"", 0, ""},
        /* Double-byte text passes through, trail bytes that look like
         * ASCII included (表 is 95 5C, ア is 83 41). */
        {"\x95\x5C%1\x83\x41", 0,
         "\x95\x5C"
         "11\x83\x41"},
        /* The letters go on past Z and z through the codes that follow. */
        {"%A%a", 25, "Zz"},
        {"%A%a", 26, "[{"},
        {"%A", 0x40, "\x81"},
    };
    for (const Row &row : rows) {
        Title got = title_of(row.pattern, 10, row.folder, 10);
        EXPECT_EQ(1, got.ok) << row.pattern << " folder " << row.folder;
        EXPECT_EQ(std::string(row.expected), got.text) << row.pattern << " folder " << row.folder;
    }
}

TEST(FolderTitle, NumbersAreExactDecimalsWithoutWrapping)
{
    struct Row {
        int32_t history_max, folder, item_max;
        const char *expected;
    };
    static const Row rows[] = {
        {0, 0, 3, "1-3"},
        {0, 1, 3, "4-6"},
        /* The last slot is shown whether or not the folder is full. */
        {10, 1, 10, "21-30"},
        {-5, 0, 10, "-4-5"},
        {10, 0, 0, "11-10"},
        {2147483647, 0, 1, "2147483648-2147483648"},
        {2147483647, 2147483646, 2147483647, "4611686014132420610-4611686016279904256"},
        {-2147483647 - 1, 0, -2147483647 - 1, "-2147483647--4294967296"},
    };
    for (const Row &row : rows) {
        Title got = title_of("%1-%2", row.history_max, row.folder, row.item_max);
        EXPECT_EQ(1, got.ok) << row.expected;
        EXPECT_EQ(std::string(row.expected), got.text)
            << row.history_max << " " << row.folder << " " << row.item_max;
    }
}

TEST(FolderTitle, LetterByteOfZeroEndsTheTitle)
{
    /* 0x41 + 191 = 0x100: the byte kept is 0, which ends the string. */
    Title got = title_of("Box %A tail", 10, 191, 10);
    EXPECT_EQ(1, got.ok);
    EXPECT_EQ("Box ", got.text);
    EXPECT_EQ("\xFF", title_of("%a", 10, 0x9E, 10).text);
}

TEST(FolderTitle, LongExpansionsAreCutAt255BytesKeepingCharactersWhole)
{
    const std::string x253(253, 'x'), x254(254, 'x'), x252(252, 'x');
    std::string repeated_default, default_42;
    for (int i = 0; i < 60; i++)
        repeated_default += DEFAULT_PATTERN;
    for (int i = 0; i < 42; i++)
        default_42 += "11" WAVE "20";
    struct Row {
        const char *name;
        std::string pattern;
        int32_t folder;
        int ok;
        std::string expected;
    };
    const Row rows[] = {
        {"255 bytes fit", std::string(255, 'x'), 0, 1, std::string(255, 'x')},
        {"256 bytes are cut", std::string(256, 'x'), 0, 0, std::string(255, 'x')},
        {"300 bytes are cut", std::string(300, 'x'), 0, 0, std::string(255, 'x')},
        {"a character ending at byte 255 fits", x253 + WAVE, 0, 1, x253 + WAVE},
        {"a character across the end is dropped whole", x254 + WAVE + "y", 0, 0, x254},
        /* 81 81 is one character, so the second 81 is a trail byte and not
         * dropped; the 81 after it opens a character that cannot fit. */
        {"a trail byte in the lead range stays", x253 + "\x81\x81" + "z", 0, 0, x253 + "\x81\x81"},
        {"lead after a lead-range trail", x252 + "\x81\x81" + "\x81\x60", 0, 0, x252 + "\x81\x81"},
        /* A lead byte made by an escape counts like one from the pattern. */
        {"escape letter that is a lead byte", x254 + "%Ay", 0x40, 0, x254},
        {"number cut at the end", x254 + "%1", 0, 0, x254 + "1"},
        /* "11～20" is six bytes: 42 copies make 252, then "11" and the
         * wave dash's lead byte as byte 255, which is dropped. */
        {"the default pattern repeated", repeated_default, 0, 0, default_42 + "11"},
    };
    for (const Row &row : rows) {
        char title[FOLDER_TITLE_BYTES + 64];
        memset(title, 'Q', sizeof title);
        int ok = build_folder_title(title, row.pattern.c_str(), 10, row.folder, 10);
        EXPECT_EQ(row.ok, ok) << row.name;
        EXPECT_EQ(row.expected, std::string(title)) << row.name;
        for (size_t i = FOLDER_TITLE_BYTES; i < sizeof title; i++)
            ASSERT_EQ('Q', title[i]) << row.name << ": byte " << i << " written";
    }
}

TEST(FolderTitle, NullArguments)
{
    char title[FOLDER_TITLE_BYTES] = "old";
    EXPECT_EQ(0, build_folder_title(title, NULL, 10, 0, 10));
    EXPECT_STREQ("", title);
    EXPECT_EQ(0, build_folder_title(NULL, DEFAULT_PATTERN, 10, 0, 10));
}
