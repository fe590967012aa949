/* Web-search addresses: the byte encoding of one line and the split of a
 * text into lines. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "clip/line_encoding.h"

static std::string encoded(const std::string &line, const char *before = "")
{
    TextBuilder builder = text_append(NULL, before, (int32_t)strlen(before));
    builder = append_encoded_line(builder, line.data(), (int32_t)line.size());
    char *joined = text_join(builder);
    std::string result = joined != NULL ? std::string(joined) : "<null>";
    free(joined);
    text_free(builder);
    return result;
}

TEST(LineEncoding, EncodesEachByte)
{
    struct Row {
        std::string line;
        const char *expected;
    };
    static const Row rows[] = {
        {"a b", "a+b"},
        {"1+1", "1%2B1"},
        {"3.5-inch_x*y", "3.5-inch_x*y"},
        {"a/b?c=d", "a%2Fb%3Fc%3Dd"},
        {"~", "%7E"},
        {"%", "%25"},
        {"abc\r", "abc%0D"},
        {"\t\x7F", "%09%7F"},
        /* Letters after a lead byte are taken for its trail byte. */
        {"\x83\x41", "%83%41"},               /* ア */
        {"\x93\x8C\x8B\x9E", "%93%8C%8B%9E"}, /* 東京 */
        {"\x81\x81x", "%81%81%78"},           /* the trail 81 looks like a lead */
        {"\xE0_\xFCz\x9Fq", "%E0%5F%FC%7A%9F%71"},
        /* Bytes outside both lead ranges leave the letter after them alone. */
        {"\x80x\xA0y\xDFz\xFDw\xFFv", "%80x%A0y%DFz%FDw%FFv"},
        /* Only letters and underscore follow the rule: digits and the marks
         * stay after a lead byte. */
        {"\x82\x30\x81-\x81.\x81*", "%820%81-%81.%81*"},
        {"\x81 ", "%81+"},
        /* Hex digits are upper case. */
        {"\xAB\xCD\xEF", "%AB%CD%EF"},
        {"_", "_"},
        {"Z", "Z"},
        {"", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(std::string(row.expected), encoded(row.line))
            << "line of " << row.line.size() << " bytes: " << row.expected;
}

TEST(LineEncoding, AppendsAfterWhatTheBuilderHolds)
{
    EXPECT_EQ("http://s/?q=a+b", encoded("a b", "http://s/?q="));
    /* The byte before the line is not looked at: a line starts afresh. */
    EXPECT_EQ("\x81x", encoded("x", "\x81"));
}

TEST(LineEncoding, LongLinesCrossChunks)
{
    std::string line, expected;
    for (int i = 0; i < 500; i++) {
        line += "\x93\x8C a";
        expected += "%93%8C+a";
    }
    EXPECT_EQ(expected, encoded(line));
}

static int collect(void *ctx, const char *address)
{
    ((std::vector<std::string> *)ctx)->push_back(address);
    return 1;
}

static int stop_after_first(void *ctx, const char *address)
{
    ((std::vector<std::string> *)ctx)->push_back(address);
    return 0;
}

TEST(LineEncoding, OneAddressPerNonEmptyLine)
{
    struct Row {
        const char *name;
        const char *text;
        std::vector<std::string> addresses;
    };
    static const Row rows[] = {
        /* The CR of a CR LF line end is no part of the search; the empty
         * line between is skipped as with LF alone. */
        {"CR LF line ends", "abc\r\n\r\ndef", {"P=abc", "P=def"}},
        {"CR LF at the end", "abc\r\n", {"P=abc"}},
        {"only CR LF", "\r\n\r\n", {}},
        {"mixed line ends", "a\nb\r\nc", {"P=a", "P=b", "P=c"}},
        {"CR inside a line is text", "a\rb\r\n", {"P=a%0Db"}},
        {"CR CR LF keeps the first CR", "a\r\r\n", {"P=a%0D"}},
        {"CR before a CR LF", "\r\r\nx", {"P=%0D", "P=x"}},
        {"CR ending the text", "abc\r", {"P=abc%0D"}},
        {"CR after LF starts a line", "a\n\rb", {"P=a", "P=%0Db"}},
        {"double-byte character then CR LF", "\x83\x41\r\n", {"P=%83%41"}},
        {"only line feeds", "\n\n\n", {}},
        {"trailing line feed", "abc\n", {"P=abc"}},
        {"leading and doubled feeds", "\na\n\nb", {"P=a", "P=b"}},
        {"one line", "a b", {"P=a+b"}},
        {"lone CR", "\r", {"P=%0D"}},
        {"empty text", "", {}},
        {"three searches", "1\n2\n3", {"P=1", "P=2", "P=3"}},
    };
    for (const Row &row : rows) {
        std::vector<std::string> got;
        int count = build_search_addresses(row.text, "P=", collect, &got);
        EXPECT_EQ(row.addresses, got) << row.name;
        EXPECT_EQ((int)row.addresses.size(), count) << row.name;
    }
}

TEST(LineEncoding, PrefixIsTakenUnencodedAndVisitorCanStop)
{
    std::vector<std::string> got;
    EXPECT_EQ(1, build_search_addresses(
                     "x y\nz", "http://h/search?num=50&lr=lang_ja&q=", stop_after_first, &got));
    EXPECT_EQ(std::vector<std::string>{"http://h/search?num=50&lr=lang_ja&q=x+y"}, got);

    got.clear();
    EXPECT_EQ(2, build_search_addresses("a\nb", NULL, collect, &got));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), got);

    EXPECT_EQ(0, build_search_addresses(NULL, "P=", collect, &got));
    EXPECT_EQ(0, build_search_addresses("a", "P=", NULL, NULL));
}
