/* The save tool's command line and file-name template, with a fixed clock
 * (5 March 2003, 09:07:02) and the save folder C:\Clips\. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "clip/save_template.h"

static const SaveClock FIXED_CLOCK = {2003, 3, 5, 9, 7, 2};

static void fixed_clock(void *ctx, SaveClock *out)
{
    if (ctx != NULL)
        ++*(int *)ctx;
    *out = FIXED_CLOCK;
}

/* A clock that moves on by one second at each reading. */
static void ticking_clock(void *ctx, SaveClock *out)
{
    int *readings = (int *)ctx;
    *out = FIXED_CLOCK;
    out->second += (*readings)++;
}

/* SaveFolder, then the expansion of the command line's template, joined. */
static std::string saved_path(const char *cmd_line, const std::string &data,
                              SaveClockReader now = fixed_clock, void *ctx = NULL)
{
    SaveCommand command;
    if (split_save_command(cmd_line, &command) != 1 || command.template_text == NULL)
        return "<no template>";
    TextBuilder builder = text_append(NULL, "C:\\Clips\\", 9);
    builder = expand_save_template(builder, command.template_text, now, ctx,
                                   data.empty() ? NULL : data.data(), (uint32_t)data.size());
    int32_t length = text_length(builder);
    char *joined = text_join(builder);
    std::string path = joined != NULL ? std::string(joined) : "<null>";
    free(joined);
    text_free(builder);
    /* The path holds no NUL before its end: data NULs became spaces. */
    EXPECT_EQ((size_t)length, path.size()) << cmd_line;
    return path;
}

TEST(SaveTemplate, SplitsFormatNameFromTemplate)
{
    struct Row {
        const char *cmd_line;
        int ok;
        const char *format;
        const char *template_text; /* null: no ":" */
    };
    static const Row rows[] = {
        {"TEXT:${16}.txt", 1, "TEXT", "${16}.txt"},
        {"TEXT", 1, "TEXT", NULL},
        {"TEXT:", 1, "TEXT", ""},
        {":x.txt", 1, "", "x.txt"},
        {"Rich Text Format:a:b", 1, "Rich Text Format", "a:b"},
        {"", 0, "", NULL},
    };
    for (const Row &row : rows) {
        SaveCommand command;
        EXPECT_EQ(row.ok, split_save_command(row.cmd_line, &command)) << row.cmd_line;
        EXPECT_STREQ(row.format, command.format_name) << row.cmd_line;
        if (row.template_text == NULL)
            EXPECT_EQ(NULL, command.template_text) << row.cmd_line;
        else
            EXPECT_STREQ(row.template_text, command.template_text) << row.cmd_line;
    }
    SaveCommand command;
    EXPECT_EQ(0, split_save_command(NULL, &command));
    EXPECT_EQ(0, split_save_command("TEXT", NULL));
}

TEST(SaveTemplate, LongFormatNamesAreCutToWholeCharacters)
{
    struct Row {
        const char *name;
        std::string cmd_line;
        std::string format;
    };
    const Row rows[] = {
        {"255 bytes", std::string(255, 'N') + ":t", std::string(255, 'N')},
        {"256 bytes", std::string(256, 'N') + ":t", std::string(255, 'N')},
        {"1000 bytes, no colon", std::string(1000, 'N'), std::string(255, 'N')},
        {"character across byte 255", std::string(254, 'N') + "\x81\x60:t", std::string(254, 'N')},
        {"character ending at byte 255",
         std::string(253, 'N') + "\x81\x60"
                                 "N:t",
         std::string(253, 'N') + "\x81\x60"},
    };
    for (const Row &row : rows) {
        SaveCommand command;
        ASSERT_EQ(1, split_save_command(row.cmd_line.c_str(), &command)) << row.name;
        EXPECT_EQ(row.format, std::string(command.format_name)) << row.name;
        size_t colon = row.cmd_line.find(':');
        if (colon == std::string::npos)
            EXPECT_EQ(NULL, command.template_text) << row.name;
        else
            EXPECT_EQ(row.cmd_line.c_str() + colon + 1, command.template_text) << row.name;
    }
}

TEST(SaveTemplate, ExpandsTheEscapes)
{
    struct Row {
        const char *cmd_line;
        std::string data;
        std::string path;
    };
    static const Row rows[] = {
        /* The NUL that ends a stored text is data too. */
        {"TEXT:${16}.txt", std::string("Hello", 6), "C:\\Clips\\Hello .txt"},
        {"TEXT:${16}.txt", std::string("a:b/c?d\\e", 10), "C:\\Clips\\a b c d e .txt"},
        {"TEXT:log_${Y}${M}${D}_${h}${m}${s}.txt", "x", "C:\\Clips\\log_20030305_090702.txt"},
        {"TEXT:$$${x}$", "x", "C:\\Clips\\$${x}$"},
        {"TEXT:${4}.bin", "AB", "C:\\Clips\\AB.bin"},
        {"TEXT:${0}x", "AB", "C:\\Clips\\x"},
        {"TEXT:${}x", "AB", "C:\\Clips\\x"},
        {"TEXT:${12.txt", "AB", "C:\\Clips\\${12.txt"},
        {"TEXT:", "AB", "C:\\Clips\\"},
        /* The entry has no such format: no data at all. */
        {"TEXT:x.txt", "", "C:\\Clips\\x.txt"},
        {"TEXT:${16}.txt", "", "C:\\Clips\\.txt"},
        /* Letters are case-sensitive; unknown ones and open braces stand. */
        {"TEXT:${M}-${m}", "", "C:\\Clips\\03-07"},
        {"TEXT:${y}${S}${YY}", "", "C:\\Clips\\${y}${S}${YY}"},
        {"TEXT:${Y", "", "C:\\Clips\\${Y"},
        {"TEXT:${", "", "C:\\Clips\\${"},
        {"TEXT:$", "", "C:\\Clips\\$"},
        {"TEXT:$$$", "", "C:\\Clips\\$$"},
        {"TEXT:$x$", "", "C:\\Clips\\$x$"},
        {"TEXT:$${Y}", "", "C:\\Clips\\${Y}"},
        {"TEXT:${-1}", "AB", "C:\\Clips\\${-1}"},
        {"TEXT:${1 }", "AB", "C:\\Clips\\${1 }"},
        /* Leading zeros are part of the value. */
        {"TEXT:${0002}", "ABC", "C:\\Clips\\AB"},
        {"TEXT:${2}${1}", "ABC", "C:\\Clips\\ABA"},
        /* Every replaced byte becomes a space; others stay. */
        {"TEXT:${20}", std::string("\x00\x09\x0A\x0D\x22\x2A\x2F\x3A\x3C\x3E\x3F\x5C\x7C", 13),
         "C:\\Clips\\" + std::string(13, ' ')},
        {"TEXT:${20}", "\x0B\x0C\x7F\x80'%.,;=[]{}~!", "C:\\Clips\\\x0B\x0C\x7F\x80'%.,;=[]{}~!"},
        /* Byte by byte: the 5C trail byte of 表 (95 5C) is replaced too, and
         * a count can cut a character after its lead byte. */
        {"TEXT:${2}", "\x95\x5C", "C:\\Clips\\\x95 "},
        {"TEXT:${1}", "\x95\x5C", "C:\\Clips\\\x95"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.path, saved_path(row.cmd_line, row.data)) << row.cmd_line;
}

TEST(SaveTemplate, HugeCountsTakeTheWholeData)
{
    std::string data;
    for (int i = 0; i < 700; i++)
        data.push_back((char)('a' + i % 26));
    struct Row {
        const char *name;
        std::string digits;
    };
    const Row rows[] = {
        {"size exactly", "700"},
        {"just above", "701"},
        {"beyond 32 bits", "4294967296"},
        {"beyond 64 bits", "99999999999999999999999999"},
        {"300 digits", std::string(300, '9')},
        {"300 digits after zeros", std::string(300, '0') + "700"},
    };
    for (const Row &row : rows) {
        std::string cmd_line = "TEXT:${" + row.digits + "}.txt";
        EXPECT_EQ("C:\\Clips\\" + data + ".txt", saved_path(cmd_line.c_str(), data)) << row.name;
    }
    std::string cmd_line = "TEXT:${" + std::string(300, '0') + "}x";
    EXPECT_EQ("C:\\Clips\\x", saved_path(cmd_line.c_str(), data));
}

TEST(SaveTemplate, EachDateOrTimeEscapeReadsTheClockAnew)
{
    int readings = 0;
    EXPECT_EQ("C:\\Clips\\02-03-04", saved_path("T:${s}-${s}-${s}", "", ticking_clock, &readings));
    EXPECT_EQ(3, readings);

    /* Other escapes do not read the clock. */
    int count = 0;
    saved_path("T:$$${1}${}${x}$", "AB", fixed_clock, &count);
    EXPECT_EQ(0, count);
    saved_path("T:${Y}${M}${D}${h}${m}${s}", "AB", fixed_clock, &count);
    EXPECT_EQ(6, count);

    /* Without a clock the fields read as zeros. */
    EXPECT_EQ("C:\\Clips\\0000-00", saved_path("T:${Y}-${s}", "", NULL));
}

TEST(SaveTemplate, BuilderResults)
{
    /* A null builder gets a first chunk even for an empty expansion. */
    TextBuilder builder = expand_save_template(NULL, "", fixed_clock, NULL, NULL, 0);
    ASSERT_NE(nullptr, builder);
    EXPECT_EQ(0, text_length(builder));
    text_free(builder);

    builder = text_append(NULL, "C:\\", 3);
    EXPECT_EQ(builder, expand_save_template(builder, NULL, fixed_clock, NULL, "AB", 2));
    EXPECT_EQ(3, text_length(builder));
    text_free(builder);

    /* A null data pointer counts as no data, whatever the size says. */
    builder = expand_save_template(NULL, "${8}x", fixed_clock, NULL, NULL, 8);
    char *joined = text_join(builder);
    EXPECT_STREQ("x", joined);
    free(joined);
    text_free(builder);
}
