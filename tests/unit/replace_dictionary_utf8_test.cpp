/*
 * Dictionaries saved as UTF-8: the mark decides, lines are converted one
 * by one, a line that does not convert gives no rule and is counted, and a
 * file without the mark reaches the reader byte for byte. The conversion
 * here is a small table of its own (the DLL uses the system's).
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "replace/dictionary.h"
#include "replace/dictionary_utf8.h"

#define BYTES(literal) std::string(literal, sizeof(literal) - 1)
#define BOM "\xEF\xBB\xBF"

namespace
{

struct MemoryFile {
    std::string bytes;
    size_t at;
};

int32_t read_memory(void *context, char *buffer, int32_t max)
{
    MemoryFile *file = (MemoryFile *)context;
    size_t count = file->bytes.size() - file->at;
    if (count > (size_t)max)
        count = (size_t)max;
    memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return (int32_t)count;
}

/* UTF-8 to code page 932 for a few characters: ASCII, あ, い, 表 (whose
 * second byte is 0x5C) and the half-width ｱ; é and the emoji have no code
 * page 932 form, and broken UTF-8 fails too. Counts its calls. */
int32_t convert_table(void *context, const char *utf8, int32_t length, char *out)
{
    ++*(int *)context;
    static const struct {
        const char *utf8;
        const char *cp932;
    } table[] = {{"\xE3\x81\x82", "\x82\xA0"},
                 {"\xE3\x81\x84", "\x82\xA2"},
                 {"\xE8\xA1\xA8", "\x95\x5C"},
                 {"\xEF\xBD\xB1", "\xB1"}};
    int32_t written = 0;
    for (int32_t i = 0; i < length;) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            out[written++] = (char)c;
            i++;
            continue;
        }
        bool found = false;
        for (const auto &row : table) {
            size_t n = strlen(row.utf8);
            if ((size_t)(length - i) >= n && memcmp(utf8 + i, row.utf8, n) == 0) {
                memcpy(out + written, row.cp932, strlen(row.cp932));
                written += (int32_t)strlen(row.cp932);
                i += (int32_t)n;
                found = true;
                break;
            }
        }
        if (!found)
            return -1;
    }
    return written;
}

struct Converted {
    std::vector<std::string> lines; /* as the dictionary reader reads them */
    int32_t skipped_count;
    int32_t first_skipped;
    int calls;
};

Converted read_lines(const std::string &bytes)
{
    MemoryFile file = {bytes, 0};
    Converted got = {{}, 0, 0, 0};
    Utf8Dictionary source;
    utf8_dictionary_init(&source, read_memory, &file, convert_table, &got.calls);
    DictionaryReader reader;
    dictionary_reader_init(&reader, utf8_dictionary_read, &source);
    int32_t length = 0;
    while (char *line = read_dictionary_line(&reader, &length)) {
        got.lines.push_back(std::string(line, (size_t)length));
        free(line);
    }
    EXPECT_EQ(0, source.failed);
    got.skipped_count = source.skipped_count;
    got.first_skipped = source.first_skipped;
    utf8_dictionary_free(&source);
    return got;
}

} // namespace

TEST(DictionaryUtf8, LinesConvertedOrSkipped)
{
    struct Row {
        const char *name;
        std::string file;
        std::vector<std::string> lines;
        int32_t skipped_count, first_skipped;
    };
    const std::string a = "\x82\xA0", i = "\x82\xA2";
    const Row rows[] = {
        {"a rule in Japanese", BYTES(BOM "\xE3\x81\x82\t\xE3\x81\x84\r\n"), {a + "\t" + i}, 0, 0},
        {"the mark alone", BYTES(BOM), {}, 0, 0},
        {"the mark and an empty line", BYTES(BOM "\r\n"), {""}, 0, 0},
        /* The reader takes a lone 0x5C for an escape: a second byte 0x5C is
         * doubled, as a code page 932 file has it by hand. */
        {"second byte 0x5C and half-width kana",
         BYTES(BOM "\xE8\xA1\xA8\t\xEF\xBD\xB1"),
         {BYTES("\x95\x5C\x5C\t\xB1")},
         0,
         0},
        {"a line that cannot be held is empty",
         BYTES(BOM "a\tb\ncaf\xC3\xA9\tx\r\nc\td\n"),
         {"a\tb", "", "c\td"},
         1,
         2},
        {"the mark's own line counts as 1", BYTES(BOM "\xC3\xA9\tx\n"), {""}, 1, 1},
        {"every skipped line counted, the first named",
         BYTES(BOM "x\n\xF0\x9F\x98\x80\n\xC3\xA9\ny\n\xC3\xA9"),
         {"x", "", "", "y"},
         3,
         2},
        {"broken UTF-8", BYTES(BOM "\xE3\x81\n\xE3\x81\x82"), {"", a}, 1, 1},
        {"Ctrl-Z ends the file before a bad line",
         BYTES(BOM "a\tb\n\x1A\xC3\xA9\n"),
         {"a\tb"},
         0,
         0},
        {"Ctrl-Z inside a line", BYTES(BOM "\xE3\x81\x82\x1A\xC3\xA9"), {a}, 0, 0},
        {"bytes after a NUL are dropped unconverted",
         BYTES(BOM "\xE3\x81\x82\0\xC3\xA9\tx\nz\n"),
         {a, "z"},
         0,
         0},
        {"a backslash of its own is left alone",
         BYTES(BOM "\\t\t\xE8\xA1\xA8\xE8\xA1\xA8"),
         {BYTES("\\t\t\x95\x5C\x5C\x95\x5C\x5C")},
         0,
         0},
        {"a lone CR stays in its line", BYTES(BOM "a\rb\n"), {"a\rb"}, 0, 0},
        /* Without the mark the file is read as it always was. */
        {"no mark: code page 932 as it is", BYTES("\x82\xA0\t\x82\xA2\r\n"), {a + "\t" + i}, 0, 0},
        {"no mark: UTF-8 bytes as they are",
         BYTES("\xE3\x81\x82\t\xC3\xA9\n"),
         {BYTES("\xE3\x81\x82\t\xC3\xA9")},
         0,
         0},
        {"no mark: two bytes of it", BYTES("\xEF\xBB\n"), {BYTES("\xEF\xBB")}, 0, 0},
        {"the mark later in the file", BYTES("a\n" BOM "b"), {"a", BYTES(BOM "b")}, 0, 0},
        {"empty file", "", {}, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Converted got = read_lines(row.file);
        EXPECT_EQ(row.lines, got.lines);
        EXPECT_EQ(row.skipped_count, got.skipped_count);
        EXPECT_EQ(row.first_skipped, got.first_skipped);
    }
}

TEST(DictionaryUtf8, WithoutTheMarkNothingIsConverted)
{
    Converted got = read_lines(BYTES("\xE3\x81\x82\na\nb"));
    EXPECT_EQ(0, got.calls);
}

/* The reader takes a short block for the end of the file: every block but
 * the last must be full, however the converted lines fall. */
TEST(DictionaryUtf8, BlocksAreFullUntilTheEnd)
{
    std::string line;
    for (int k = 0; k < 300; k++)
        line += "\xE3\x81\x82"; /* 900 bytes, 600 converted */
    std::string file = BOM + line + "\t" + line + "\r\n\xC3\xA9\n" + line + "\n";
    MemoryFile memory = {file, 0};
    int calls = 0;
    Utf8Dictionary source;
    utf8_dictionary_init(&source, read_memory, &memory, convert_table, &calls);
    std::vector<int32_t> sizes;
    std::string all;
    for (;;) {
        char block[DICTIONARY_BLOCK_BYTES];
        int32_t got = utf8_dictionary_read(&source, block, DICTIONARY_BLOCK_BYTES);
        sizes.push_back(got);
        all.append(block, (size_t)got);
        if (got < DICTIONARY_BLOCK_BYTES)
            break;
    }
    std::string a600;
    for (int k = 0; k < 300; k++)
        a600 += "\x82\xA0";
    EXPECT_EQ(a600 + "\t" + a600 + "\r\n\n" + a600 + "\n", all);
    for (size_t k = 0; k + 1 < sizes.size(); k++)
        EXPECT_EQ(DICTIONARY_BLOCK_BYTES, sizes[k]) << "block " << k;
    EXPECT_EQ(1, source.skipped_count);
    EXPECT_EQ(2, source.first_skipped);
    /* Past the end it stays at the end. */
    char block[DICTIONARY_BLOCK_BYTES];
    EXPECT_EQ(0, utf8_dictionary_read(&source, block, DICTIONARY_BLOCK_BYTES));
    utf8_dictionary_free(&source);
}

/* A whole run: the rules of a UTF-8 dictionary match code page 932 text. */
TEST(DictionaryUtf8, RulesMatchCodePage932Text)
{
    MemoryFile file = {BYTES(BOM "\xE3\x81\x82\t\xE3\x81\x84\r\n\xC3\xA9\tX\r\nb\tc\r\n"
                                 "\xE8\xA1\xA8\t\\t\r\n"),
                       0};
    int calls = 0;
    Utf8Dictionary source;
    utf8_dictionary_init(&source, read_memory, &file, convert_table, &calls);
    DictionaryReader reader;
    dictionary_reader_init(&reader, utf8_dictionary_read, &source);
    TextBuilder result = NULL;
    const char text[] = "\x82\xA0"
                        "ab\x95\x5C";
    ASSERT_EQ(1, apply_dictionary_rules(text, sizeof text, &reader, &result));
    char *joined = text_join(result);
    ASSERT_TRUE(joined != NULL);
    EXPECT_STREQ("\x82\xA2"
                 "ac\t",
                 joined);
    free(joined);
    text_free(result);
    EXPECT_EQ(1, source.skipped_count);
    EXPECT_EQ(2, source.first_skipped);
    utf8_dictionary_free(&source);
}

TEST(DictionaryUtf8, MarkDetection)
{
    EXPECT_EQ(1, has_utf8_bom(BOM, 3));
    EXPECT_EQ(1, has_utf8_bom(BOM "x", 4));
    EXPECT_EQ(0, has_utf8_bom(BOM, 2));
    EXPECT_EQ(0, has_utf8_bom("\xEF\xBB\xBE", 3));
    EXPECT_EQ(0, has_utf8_bom("\xFF\xFE", 2));
    EXPECT_EQ(0, has_utf8_bom(NULL, 3));
}
