/* Joining a dictionary name to the dictionary folder: which names are used
 * as they are, where a separator goes, and trail bytes that look like one. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "replace/dictionary_path.h"

TEST(DictionaryPath, AbsoluteNames)
{
    struct Row {
        const char *name;
        int absolute;
    };
    static const Row rows[] = {
        {"C:\\dics\\a.dic", 1},
        {"c:\\a.dic", 1},
        {"Z:a.dic", 1},
        {"\\dics\\a.dic", 1},
        {"/dics/a.dic", 1},
        {"\\\\server\\share\\a.dic", 1},
        {"a.dic", 0},
        {"dics\\a.dic", 0},
        {"*.dic", 0},
        {".\\a.dic", 0},
        {"", 0},
        {"1:a.dic", 0},
        {"@:a.dic", 0}, /* 0x40 | 0x20 is 0x60, no letter */
        {"[:a.dic", 0}, /* 0x5B | 0x20 is 0x7B, no letter */
        {"\x95\x5C"
         "a.dic",
         0}, /* 表 opens the name; its trail byte is no backslash */
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.absolute, is_absolute_dictionary_name(row.name)) << "\"" << row.name << "\"";
    EXPECT_EQ(0, is_absolute_dictionary_name(NULL));
}

TEST(DictionaryPath, EndsWithSeparator)
{
    struct Row {
        const char *path;
        int separator;
    };
    static const Row rows[] = {
        {"C:\\dics\\", 1},
        {"C:/dics/", 1},
        {"C:\\dics", 0},
        {"\\", 1},
        {"", 0},
        /* A folder named 表 (95 5C): its last byte is a trail byte. */
        {"C:\\\x95\x5C", 0},
        {"C:\\\x95\x5C\\", 1},
        {"\x95\x5C", 0},
        /* A lead byte with nothing after it, then nothing: no separator. */
        {"C:\\\x95", 0},
        /* 5C after a single-byte character is a separator. */
        {"C:\\a\\", 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.separator, ends_with_path_separator(row.path)) << "\"" << row.path << "\"";
    EXPECT_EQ(0, ends_with_path_separator(NULL));
}

TEST(DictionaryPath, Join)
{
    struct Row {
        const char *folder;
        const char *name;
        const char *path;
    };
    static const Row rows[] = {
        {"C:\\dics", "a.dic", "C:\\dics\\a.dic"},
        {"C:\\dics\\", "a.dic", "C:\\dics\\a.dic"},
        {"C:/dics/", "a.dic", "C:/dics/a.dic"},
        {"C:\\dics", "*.dic", "C:\\dics\\*.dic"},
        {"", "a.dic", "a.dic"},
        {NULL, "a.dic", "a.dic"},
        {"C:\\dics", "", "C:\\dics\\"},
        /* 表 ends the folder: a separator is still needed. */
        {"C:\\\x95\x5C", "a.dic", "C:\\\x95\x5C\\a.dic"},
        {"C:\\\x95\x5C\\", "a.dic", "C:\\\x95\x5C\\a.dic"},
        /* Names are not read: a relative path inside the name is kept. */
        {"C:\\dics", "..\\b.dic", "C:\\dics\\..\\b.dic"},
    };
    for (const Row &row : rows) {
        char *path = join_dictionary_path(row.folder, row.name);
        ASSERT_NE(nullptr, path) << row.path;
        EXPECT_STREQ(row.path, path);
        free(path);
    }
    EXPECT_EQ(nullptr, join_dictionary_path("C:\\dics", NULL));
}
