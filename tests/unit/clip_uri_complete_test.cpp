/* URI completion: the completions the default prefix makes and refuses,
 * idempotence on its own output, and the arguments that disable it. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "clip/uri_complete.h"

static const char NO_COMPLETION[] = "<none>";

static std::string completed(const char *text, const char *prefix = "http://")
{
    TextBuilder builder = complete_uri(text, prefix);
    if (builder == NULL)
        return NO_COMPLETION;
    char *joined = text_join(builder);
    std::string result = joined != NULL ? std::string(joined) : "<join failed>";
    free(joined);
    text_free(builder);
    return result;
}

struct UriRow {
    const char *text;
    const char *expected; /* NO_COMPLETION when nothing is completed */
};

static const UriRow DEFAULT_PREFIX_ROWS[] = {
    {"ttp://x/y", "http://x/y"},
    {"see ttp://x/y now", "see http://x/y now"},
    {"tp://x/y", "http://x/y"},
    /* Two bytes missing need two white-space bytes before the fragment. */
    {"see tp://x/y", NO_COMPLETION},
    {"x  tp://a", "x  http://a"},
    {"abc\r\ntp://x", "abc\r\nhttp://x"},
    {"//server/share", "http://server/share"},
    {"/x", "http://x"},
    {"ttp://a ttp://b", "http://a http://b"},
    {"ttp://a,ttp://b", "http://a,ttp://b"},
    {"http://a", NO_COMPLETION},
    {"TTP://a", NO_COMPLETION},
    {"ttp:/", NO_COMPLETION},
    /* A fragment that runs to the end of the text ends the scan there. */
    {"see ttp://", "see http://"},
    {"a ttp://b", "a http://b"},
    /* Tab and form feed are white space; vertical tab and the double-byte
     * ideographic space (81 40) are not. */
    {"x\t\x0Ctp://a", "x\t\x0Chttp://a"},
    {"x\x0B\x0Btp://a", NO_COMPLETION},
    {"x\x81\x40tp://a", NO_COMPLETION},
    {"x\t\t\t\t\t\t/a", "x\t\t\t\t\t\thttp://a"},
    {"x\t\t\t\t\t/a", NO_COMPLETION},
    /* The start of the text counts like white space. */
    {"\t\t/a", "\t\thttp://a"},
    /* Longer fragments are tried first: "ttp://" before "tp://". */
    {" ttp://a", " http://a"},
    /* The scan resumes after the white space that ends a completed address. */
    {"ttp://a\n\n\n\n\n\n/b", "http://a\n\n\n\n\n\nhttp://b"},
    {"ttp://a\n\n\n\n\n/b", "http://a\n\n\n\n\n/b"},
    {"xttp://a", NO_COMPLETION},
    {"\x83\x41ttp://a", NO_COMPLETION},
};

TEST(UriComplete, DefaultPrefix)
{
    for (const UriRow &row : DEFAULT_PREFIX_ROWS)
        EXPECT_EQ(std::string(row.expected), completed(row.text)) << row.text;
}

TEST(UriComplete, OwnResultCompletesNothingMore)
{
    for (const UriRow &row : DEFAULT_PREFIX_ROWS) {
        std::string once = completed(row.text);
        if (once == NO_COMPLETION)
            continue;
        EXPECT_EQ(NO_COMPLETION, completed(once.c_str())) << row.text;
    }
}

TEST(UriComplete, OtherPrefixes)
{
    struct Row {
        const char *prefix;
        const char *text;
        const char *expected;
    };
    static const Row rows[] = {
        {"ftp://", "tp://a", "ftp://a"},
        {"ftp://", "ttp://a", NO_COMPLETION},
        /* The shortest prefix that works: one byte can be missing. */
        {"ab", "b", "ab"},
        {"ab", "x b", "x ab"},
        {"ab", "xb", NO_COMPLETION},
        /* One byte or none disables completion whatever the text. */
        {"h", "ttp://a", NO_COMPLETION},
        {"h", " ", NO_COMPLETION},
        {"", "ttp://a", NO_COMPLETION},
    };
    for (const Row &row : rows)
        EXPECT_EQ(std::string(row.expected), completed(row.text, row.prefix))
            << row.prefix << " on " << row.text;
}

TEST(UriComplete, MissingArguments)
{
    EXPECT_EQ(nullptr, complete_uri(NULL, "http://"));
    EXPECT_EQ(nullptr, complete_uri("ttp://a", NULL));
    EXPECT_EQ(nullptr, complete_uri("", "http://"));
}

TEST(UriComplete, LongTextCrossesChunks)
{
    std::string text, expected;
    for (int i = 0; i < 300; i++) {
        text += "ttp://site/" + std::to_string(i) + " ";
        expected += "http://site/" + std::to_string(i) + " ";
    }
    EXPECT_EQ(expected, completed(text.c_str()));
}
