/* The transfer request's header: the sender's formatting, the receiver's
 * field lookup, and the check of an announced length. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/wire/protocol.h"

/* The header as the sender's format string gives it. */
static std::string expected_header(const char *type, int32_t size)
{
    // Larger than any header the tests build here and independent of SHARE_HEADER_BYTES, so the
    // expected text does not share the limit under test.
    char text[2048];
    snprintf(text, sizeof text,
             "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: %s\r\nContent-length: %d\r\n"
             "User-Agent: %s\r\n\r\n",
             type, (int)size, "RUZ-Tolmix/0.01 (plugin NIRU; RUZ)");
    return text;
}

TEST(RequestHeader, FormatsTheSendersHeader)
{
    struct Row {
        std::string type;
        int32_t size;
    };
    // The row with 127 letters and INT32_MAX, which has ten digits, is the longest header the
    // formatter accepts. It shows that SHARE_HEADER_BYTES leaves room for the worst case and its
    // NUL. An empty type and a size of 0 are accepted too.
    const Row rows[] = {
        {"TEXT", 4},
        {"DIB", 0},
        {"Rich Text Format", 1000000},
        {"UNICODE TEXT", INT32_MAX},
        {std::string(127, 'x'), INT32_MAX},
        {"", 7},
        {"\x83\x65\x83\x4C\x83\x58\x83\x67" /* テキスト */, 12},
    };
    for (const Row &row : rows) {
        char out[SHARE_HEADER_BYTES];
        // Filling the buffer with '#' makes a missing terminator or an unwritten byte show up in
        // the comparison below.
        memset(out, '#', sizeof out);
        int32_t length = format_request_header(row.type.c_str(), row.size, out, sizeof out);
        std::string want = expected_header(row.type.c_str(), row.size);
        // The returned length leaves out the NUL, so it is the number of header bytes to send.
        EXPECT_EQ((int32_t)want.size(), length) << "type " << row.type << " size " << row.size;
        EXPECT_EQ(want, std::string(out)) << "type " << row.type << " size " << row.size;
        EXPECT_LE(length, SHARE_HEADER_BYTES - 1);
    }
}

TEST(RequestHeader, ATextOfThreeLettersAnnouncesItsNul)
{
    char out[SHARE_HEADER_BYTES];
    // The formatter writes the size it is given and adds nothing, so the caller has to count the
    // NUL: three letters make 4.
    ASSERT_GT(format_request_header("TEXT", 4, out, sizeof out), 0);
    // The line breaks on both sides make this match the whole line; a length such as 40 would not
    // pass.
    EXPECT_NE(nullptr, strstr(out, "\r\nContent-length: 4\r\n"));
}

TEST(RequestHeader, RefusesWhatCannotBeSentAsOneHeader)
{
    struct Row {
        const char *why;
        std::string type;
        int32_t size;
    };
    // 128 is the first type length refused. The limit of 127 is also the longest value that
    // find_header can return in a buffer of SHARE_VALUE_BYTES, so an accepted name is not cut on
    // the receiving side.
    const Row rows[] = {
        {"type name of 128 bytes", std::string(128, 'x'), 4},
        {"type name far too long", std::string(5000, 'x'), 4},
        {"CR LF in the type would add a header line", "TEXT\r\nContent-length: 9", 4},
        {"lone LF", "TE\nXT", 4},
        {"lone CR", "TE\rXT", 4},
        {"negative size", "TEXT", -1},
        {"most negative size", "TEXT", INT32_MIN},
    };
    for (const Row &row : rows) {
        char out[SHARE_HEADER_BYTES];
        memset(out, '#', sizeof out);
        EXPECT_EQ(0, format_request_header(row.type.c_str(), row.size, out, sizeof out)) << row.why;
        // A refusal still leaves an empty string, so no part of a header remains in the buffer.
        EXPECT_EQ('\0', out[0]) << row.why;
    }
    char out[8];
    // A NULL type or a NULL buffer is refused with 0, the latter even when a size is given with
    // it.
    EXPECT_EQ(0, format_request_header(NULL, 4, out, sizeof out));
    EXPECT_EQ(0, format_request_header("TEXT", 4, NULL, 100));
}

TEST(RequestHeader, NeedsRoomForHeaderAndNul)
{
    std::string want = expected_header("TEXT", 4);
    // One byte more than the text, for the NUL: the smallest buffer that works.
    std::vector<char> exact(want.size() + 1, '#');
    EXPECT_EQ((int32_t)want.size(), format_request_header("TEXT", 4, exact.data(), exact.size()));
    EXPECT_EQ(want, std::string(exact.data()));

    /* One byte short: nothing but an empty string, and nothing past the end. */
    std::vector<char> shorter(want.size(), '#');
    EXPECT_EQ(0, format_request_header("TEXT", 4, shorter.data(), shorter.size()));
    EXPECT_EQ('\0', shorter[0]);
    // The second byte is untouched, so a header that does not fit is not written in part and then
    // cut.
    EXPECT_EQ('#', shorter[1]);
    EXPECT_EQ(0, format_request_header("TEXT", 4, shorter.data(), 0));
}

// The text after the empty line is the body. "abc" and the literal's own NUL make up the 4 bytes
// announced, but the test string below drops that NUL.
static const char SENDER_HEADER[] = "SET CLIPBOARD TMXP/0.9\r\nClipboard-type: TEXT\r\n"
                                    "Content-length: 4\r\nUser-Agent: RUZ-Tolmix/0.01 "
                                    "(plugin NIRU; RUZ)\r\n\r\nabc";

TEST(FindHeader, FindsFieldsAtLineStarts)
{
    struct Row {
        const char *why;
        std::string bytes;
        size_t length; /* 0: all of bytes */
        const char *name;
        long position; /* offset after the name, -1 for not found */
        const char *value;
    };
    // The offsets follow from the text: the first line is 22 bytes and its CR LF ends at 24, and
    // "Clipboard-type: " is 16 more, so the type starts at 40. Searching for "\r\n" finds the
    // empty line and returns 115, where the body begins.
    const std::string sender(SENDER_HEADER, sizeof SENDER_HEADER - 1);
    const Row rows[] = {
        {"sender's length", sender, 0, "Content-length: ", 62, "4"},
        {"sender's type", sender, 0, "Clipboard-type: ", 40, "TEXT"},
        {"sender's agent", sender, 0, "User-Agent: ", 77, "RUZ-Tolmix/0.01 (plugin NIRU; RUZ)"},
        {"request line", sender, 0, "set clipboard ", 14, "TMXP/0.9"},
        {"end of header", sender, 0, "\r\n", 115, "abc"},
        {"other letter case", "X\r\ncontent-LENGTH: 4\r\nCLIPBOARD-TYPE: dib\r\n", 0,
         "Content-length: ", 19, "4"},
        {"other letter case, type", "X\r\ncontent-LENGTH: 4\r\nCLIPBOARD-TYPE: dib\r\n", 0,
         "Clipboard-type: ", 38, "dib"},
        {"no space after the colon", "X\r\nContent-length:4\r\n\r\n", 0, "Content-length: ", -1,
         NULL},
        {"name not at a line start", "X-Content-length: 4\r\n", 0, "Content-length: ", -1, NULL},
        {"name inside the first line", "SET Content-length: 4\r\n", 0, "Content-length: ", -1,
         NULL},
        {"first line wins", "Content-length: 1\r\nContent-length: 2\r\n", 0, "Content-length: ", 16,
         "1"},
        {"lone LF is no line break", "X\nContent-length: 1\r\n", 0, "Content-length: ", -1, NULL},
        {"lone CR is no line break", "X\rContent-length: 1\r\n", 0, "Content-length: ", -1, NULL},
        {"lone CR stays in the value", "Content-length: 1\r2\n3\r\n", 0, "Content-length: ", 16,
         "1\r2\n3"},
        {"value up to the end without CR LF", "Content-length: 12", 0, "Content-length: ", 16,
         "12"},
        {"value cut at the length", "Content-length: 12345\r\n", 18, "Content-length: ", 16, "12"},
        {"CR at the length is part of the value", "Content-length: 1\r\n", 18,
         "Content-length: ", 16, "1\r"},
        {"name running past the length", "Content-length: 5\r\n", 10, "Content-length: ", -1, NULL},
        {"empty value", "Content-length: \r\n", 0, "Content-length: ", 16, ""},
        {"NUL bytes do not end the lines", std::string("\0\0\r\nContent-length: 3\r\n", 23), 0,
         "Content-length: ", 20, "3"},
        {"empty line first", "\r\nContent-length: 3\r\n", 0, "\r\n", 2, "Content-length: 3"},
        {"empty line after CR CR LF", "A\r\r\n\r\nB", 0, "\r\n", 6, "B"},
        {"no empty line", "A\r\nB\r\n", 0, "\r\n", -1, NULL},
        {"empty line cut by the length", "A\r\n\r\n", 4, "\r\n", -1, NULL},
        {"nothing at all", "", 0, "Content-length: ", -1, NULL},
        {"empty name matches the first line", "abc", 0, "", 0, "abc"},
    };
    for (const Row &row : rows) {
        // The length is passed separately and find_header must stay within it: 18 bytes of
        // "Content-length: 12345" hold the 16 of the name and "12". Only CR and LF together end a
        // line, so a CR that is the last byte counts as part of the value.
        size_t length = row.length != 0 ? row.length : row.bytes.size();
        char value[SHARE_VALUE_BYTES];
        // A recognisable text shows that the value buffer is left alone when the field is not
        // found.
        strcpy(value, "untouched");
        const char *at = find_header(row.bytes.data(), length, row.name, value, sizeof value);
        // The returned pointer lies inside the bytes searched, just after the name, so subtracting
        // the start gives the offset.
        long position = at != NULL ? (long)(at - row.bytes.data()) : -1;
        EXPECT_EQ(row.position, position) << row.why;
        EXPECT_STREQ(row.value != NULL ? row.value : "untouched", value) << row.why;
        /* Without a value buffer the position is the same. */
        EXPECT_EQ(at, find_header(row.bytes.data(), length, row.name, NULL, 0)) << row.why;
    }
}

TEST(FindHeader, LongValuesAreCutToTheBuffer)
{
    std::string value200(200, 'v');
    std::string bytes = "Clipboard-type: " + value200 + "\r\n\r\n";
    char value[SHARE_VALUE_BYTES];
    memset(value, '#', sizeof value);
    ASSERT_NE(nullptr,
              find_header(bytes.data(), bytes.size(), "Clipboard-type: ", value, sizeof value));
    // 127 letters and the NUL fill the 128 bytes. Cutting the value is no failure: the field still
    // counts as found, and a caller cannot tell from the pointer that the value was longer.
    EXPECT_EQ(std::string(127, 'v'), std::string(value));

    // A buffer of one byte has room for the NUL only.
    char one = '#';
    ASSERT_NE(nullptr, find_header(bytes.data(), bytes.size(), "Clipboard-type: ", &one, 1));
    EXPECT_EQ('\0', one);

    // With a size of 0 even the NUL is left out, though the field is found all the same.
    char untouched = '#';
    ASSERT_NE(nullptr, find_header(bytes.data(), bytes.size(), "Clipboard-type: ", &untouched, 0));
    EXPECT_EQ('#', untouched);
}

TEST(ContentLength, ReadLikeAtoiWithChecks)
{
    struct Row {
        const char *value;
        int ok;
        int32_t length;
    };
    // Blanks, one sign and digits are read up to the first other character, so "0x10" is 0. Unlike
    // parse_port_number, nothing wraps: a value without digits, below 0 or above SHARE_BODY_MAX
    // (268435456) is refused. The size of the number counts, not that of the text, so a long run
    // of leading zeros is accepted.
    static const Row rows[] = {
        {"4", 1, 4},
        {"0", 1, 0},
        {" \t 12", 1, 12},
        {"+7", 1, 7},
        {"-0", 1, 0},
        {"007", 1, 7},
        {"12abc", 1, 12},
        {"12 34", 1, 12},
        {"0x10", 1, 0},
        {"268435456", 1, SHARE_BODY_MAX},
        {"000000000000000000000000000000268435456", 1, SHARE_BODY_MAX},
        /* dropped */
        {"268435457", 0, 0},
        {"2147483647", 0, 0},
        {"2147483648", 0, 0},
        {"4294967297", 0, 0}, /* 1 modulo 2^32 */
        {"99999999999999999999999999999999", 0, 0},
        {"-1", 0, 0},
        {"-2147483648", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"abc", 0, 0},
        {"+", 0, 0},
        {"- 5", 0, 0},
        {"+-5", 0, 0},
        {"--5", 0, 0},
    };
    for (const Row &row : rows) {
        // The output is written only on success, so the start value has to survive a refusal.
        // Callers must look at the result before using the length.
        int32_t length = -12345;
        int ok = parse_content_length(row.value, &length);
        EXPECT_EQ(row.ok, ok) << "\"" << row.value << "\"";
        EXPECT_EQ(row.ok ? row.length : -12345, length) << "\"" << row.value << "\"";
    }
    int32_t length = -12345;
    EXPECT_EQ(0, parse_content_length(NULL, &length));
}
