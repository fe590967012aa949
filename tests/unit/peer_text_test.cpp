/* UTF-8 to and from the UTF-16LE of UNICODE TEXT, send --utf8's input
 * (its byte order mark dropped), and the text of a UNICODE TEXT body up
 * to its NUL unit. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "peer/peer_text.h"

// Feeds byte strings from tables to the converters and to utf16le_text_length. A successful row is
// compared with the exact output bytes, a failed one with the byte offset where the bad character
// starts. The UTF-8 table also sends each good result back through the reverse converter. Strings
// holding zero bytes are given an explicit length, without which they would end at the first zero.
static const std::string nul_unit("\0\0", 2);

TEST(PeerText, Utf8ToUtf16)
{
    struct Row {
        const char *name;
        std::string utf8;
        PeerConvert result;
        std::string utf16; /* or the offset at fault, as text */
    };
    // The emoji is U+1F600: less 0x10000 that leaves 0xF600, whose upper ten bits give D83D and
    // lower ten DE00, stored low byte first as 3D D8 00 DE. ED A0 80 would decode to the surrogate
    // U+D800, and C0 AF is a slash spread over two bytes; both are refused.
    const Row rows[] = {
        {"ASCII", "ab", PEER_CONVERT_OK, std::string("a\0b\0", 4)},
        {"kana", "\xE3\x81\x82", PEER_CONVERT_OK, "\x42\x30"},
        {"Korean", "\xED\x95\x9C", PEER_CONVERT_OK, "\x5C\xD5"},
        {"an emoji as a pair", "\xF0\x9F\x98\x80", PEER_CONVERT_OK,
         std::string("\x3D\xD8\x00\xDE", 4)},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", PEER_CONVERT_OK, "\xFF\xDB\xFF\xDF"},
        {"a NUL inside", std::string("a\0b", 3), PEER_CONVERT_OK, std::string("a\0\0\0b\0", 6)},
        {"empty", "", PEER_CONVERT_OK, ""},
        {"not UTF-8", "ab\xFF", PEER_CONVERT_INVALID, "2"},
        {"a surrogate", "x\xED\xA0\x80", PEER_CONVERT_INVALID, "1"},
        {"overlong", "\xC0\xAF", PEER_CONVERT_INVALID, "0"},
        {"cut short", "a\xF0\x9F\x98", PEER_CONVERT_INVALID, "1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char *out = NULL;
        size_t count = 0, where = 999;
        PeerConvert result =
            peer_utf8_to_utf16le(row.utf8.data(), row.utf8.size(), &out, &count, &where);
        EXPECT_EQ(row.result, result);
        if (result == PEER_CONVERT_OK) {
            EXPECT_EQ(row.utf16, std::string(out, count));
            char *back = NULL;
            size_t back_count = 0;
            ASSERT_EQ(PEER_CONVERT_OK,
                      peer_utf16le_to_utf8(out, count, &back, &back_count, &where));
            // Every valid character has exactly one form in each encoding, so the original UTF-8
            // must return byte for byte.
            EXPECT_EQ(row.utf8, std::string(back, back_count)) << "and back";
            free(back);
        } else {
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(row.utf16, std::to_string(where));
        }
        free(out);
    }
}

TEST(PeerText, Utf16ToUtf8Refusals)
{
    struct Row {
        const char *name;
        std::string utf16;
        size_t where;
    };
    // The offset is that of the unit at fault. Three bytes hold one whole unit, so the odd byte is
    // at 2. Of two high surrogates the first is reported, at 0, although the second has its
    // partner. One literal is split because the letter a would otherwise be read as part of the
    // hex escape before it.
    const Row rows[] = {
        {"an odd byte count", std::string("a\0b", 3), 2},
        {"a high surrogate alone at the end", std::string("a\0\x3D\xD8", 4), 2},
        {"a high surrogate before a letter",
         std::string("\x3D\xD8"
                     "a\0",
                     4),
         0},
        {"a low surrogate alone", std::string("a\0\x00\xDE", 4), 2},
        {"two high surrogates", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char *out = (char *)"not set";
        size_t count = 0, where = 999;
        EXPECT_EQ(PEER_CONVERT_INVALID,
                  peer_utf16le_to_utf8(row.utf16.data(), row.utf16.size(), &out, &count, &where));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(row.where, where);
    }
}

// The type, matched without regard to case, picks the target: UTF-16LE for UNICODE TEXT, code page
// 932 for TEXT.
TEST(PeerText, SendInputWithItsMark)
{
    struct Row {
        const char *name;
        const char *type;
        std::string input;
        PeerConvert result;
        std::string body; /* or the offset at fault in the input, as text */
    };
    const std::string bom = "\xEF\xBB\xBF";
    // With two marks the second is ordinary text and becomes FF FE. Offsets refer to the input as
    // given: 3 bytes of mark and the letter a put the emoji at 4.
    const Row rows[] = {
        {"UNICODE TEXT, the mark dropped", "UNICODE TEXT", bom + "\xF0\x9F\x98\x80",
         PEER_CONVERT_OK, std::string("\x3D\xD8\x00\xDE", 4)},
        {"unicode text in another case", "unicode text", "a", PEER_CONVERT_OK,
         std::string("a\0", 2)},
        {"TEXT, the mark dropped", "TEXT", bom + "\xE6\x97\xA5", PEER_CONVERT_OK, "\x93\xFA"},
        {"only the first mark", "UNICODE TEXT", bom + bom, PEER_CONVERT_OK, "\xFF\xFE"},
        {"a mark alone", "TEXT", bom, PEER_CONVERT_OK, ""},
        {"TEXT cannot hold an emoji", "TEXT", bom + "a\xF0\x9F\x98\x80", PEER_CONVERT_UNMAPPABLE,
         "4"},
        {"the offset counts the mark", "UNICODE TEXT", bom + "ab\xFF", PEER_CONVERT_INVALID, "5"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char *out = NULL;
        size_t count = 0, where = 999;
        PeerConvert result =
            convert_utf8_input(row.type, row.input.data(), row.input.size(), &out, &count, &where);
        EXPECT_EQ(row.result, result);
        if (result == PEER_CONVERT_OK) {
            EXPECT_EQ(row.body, std::string(out, count));
            // The buffer must hold two bytes more than count, for TEXT as well. After a lone mark
            // count is 0 and these writes go to out[0] and out[1], so even an empty result needs a
            // real buffer.
            out[count] = out[count + 1] = '\0'; /* the room promised for the NUL */
        } else {
            EXPECT_EQ(row.body, std::to_string(where));
        }
        free(out);
    }
}

TEST(PeerText, UnicodeTextUpToItsNul)
{
    struct Row {
        std::string bytes;
        size_t length;
    };
    // Lengths are in bytes and leave the NUL unit out: two letters before it give 4. Without such
    // a unit the whole input counts.
    const Row rows[] = {
        {std::string("a\0b\0\0\0c\0", 8), 4},
        {std::string("a\0", 2), 2},
        {nul_unit, 0},
        {std::string("\0A\0\0", 4), 2}, /* U+4100, then the NUL unit */
        {std::string("A\0\0A", 4), 4},  /* a zero pair at an odd offset is no NUL unit */
        {"", 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.length,
                  utf16le_text_length((const unsigned char *)row.bytes.data(), row.bytes.size()));
}
