/* Bytes as hexadecimal text: round trips, digits of either case on the way
 * in, odd lengths and other characters refused, and the buffer limits of
 * both directions. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/hex_text.h"

// The first two tests go through encode, which gives hex_encode a buffer eight bytes longer than
// the size it states and fills it with '#', so a write of up to eight bytes past that size shows.
// It returns the text up to the NUL. For size 0 no NUL can have been written, so it returns
// "(untouched)" while the guard bytes are still checked. The later tests call hex_decode directly,
// and the last joins both directions.
static std::string encode(const std::string &bytes, size_t out_size, int *ok)
{
    std::string out(out_size + 8, '#');
    *ok = hex_encode((const unsigned char *)bytes.data(), bytes.size(), &out[0], out_size);
    for (size_t i = out_size; i < out.size(); i++)
        EXPECT_EQ('#', out[i]) << "byte " << i << " written past " << out_size;
    return out_size > 0 ? std::string(out.c_str()) : std::string("(untouched)");
}

TEST(HexText, EncodesTwoLowerCaseDigitsPerByte)
{
    struct Row {
        std::string bytes;
        const char *text;
    };
    const Row rows[] = {
        {"", ""},
        {std::string("\0", 1), "00"},
        {"\x01\x23\x45\x67\x89\xAB\xCD\xEF", "0123456789abcdef"},
        {"\xFF\x10", "ff10"},
        {"NIRU", "4e495255"},
    };
    for (const Row &row : rows) {
        int ok = 0;
        // Two digits per byte and the NUL are an exact fit: "NIRU" gets 9 bytes, the empty input
        // 1.
        EXPECT_EQ(row.text, encode(row.bytes, 2 * row.bytes.size() + 1, &ok)) << row.text;
        EXPECT_EQ(1, ok) << row.text;
    }
}

TEST(HexText, EncodeRefusesAShortBufferAndLeavesItEmpty)
{
    const std::string bytes = "\x01\x02\x03";
    // Three bytes need 6 digits and a NUL, so 7 is the first size that fits; 6 would hold the
    // digits alone.
    for (size_t size : {1u, 2u, 5u, 6u}) {
        int ok = 1;
        EXPECT_EQ("", encode(bytes, size, &ok)) << size;
        EXPECT_EQ(0, ok) << size;
    }
    int ok = 1;
    EXPECT_EQ("(untouched)", encode(bytes, 0, &ok));
    EXPECT_EQ(0, ok);
    EXPECT_EQ("010203", encode(bytes, 7, &ok));
    EXPECT_EQ(1, ok);
}

TEST(HexText, DecodesEitherCaseAndRefusesWhatIsNotWholeDigits)
{
    struct Row {
        const char *text;
        long count; /* -1: refused */
        std::string bytes;
    };
    // The refused characters '/', ':', '@', 'G', '`' and 'g' are the direct neighbours of the
    // digit and letter ranges, so a range check that is off by one fails here.
    const Row rows[] = {
        {"00", 1, std::string("\0", 1)},
        {"0123456789abcdef", 8, "\x01\x23\x45\x67\x89\xAB\xCD\xEF"},
        {"ABCDEF", 3, "\xAB\xCD\xEF"},
        {"aBcD", 2, "\xAB\xCD"},
        {"", -1, ""},
        {"0", -1, ""},
        {"abc", -1, ""},
        {"0g", -1, ""},
        {"g0", -1, ""},
        {"12 34", -1, ""},
        {" 1234", -1, ""},
        {"1234 ", -1, ""},
        {"0x12", -1, ""},
        {"-1", -1, ""},
        {"\x81\x60", -1, ""},
        {"1G", -1, ""},
        {"@0", -1, ""},
        {"`0", -1, ""},
        {"/0", -1, ""},
        {":0", -1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        unsigned char out[16];
        long count = hex_decode(row.text, out, sizeof out);
        ASSERT_EQ(row.count, count);
        // A refusal returns -1, which as a size_t would be a huge length.
        if (count > 0) {
            EXPECT_EQ(row.bytes, std::string((const char *)out, (size_t)count));
        }
    }
    unsigned char out[4];
    EXPECT_EQ(-1, hex_decode(NULL, out, sizeof out));
}

TEST(HexText, DecodeRefusesMoreBytesThanTheBufferHolds)
{
    unsigned char out[8];
    for (size_t size : {0u, 1u, 2u, 3u, 4u}) {
        // 0xEE is none of the decoded values 01 to 04, so a stray write shows. Bytes below size
        // are not checked after a refusal.
        memset(out, 0xEE, sizeof out);
        long count = hex_decode("01020304", out, size);
        EXPECT_EQ(size == 4 ? 4 : -1, count) << size;
        for (size_t i = size; i < sizeof out; i++)
            ASSERT_EQ(0xEE, out[i]) << "byte " << i << " written past " << size;
    }
}

TEST(HexText, EveryByteRoundTrips)
{
    unsigned char bytes[256];
    for (int i = 0; i < 256; i++)
        bytes[i] = (unsigned char)i;
    char text[2 * sizeof bytes + 1];
    ASSERT_EQ(1, hex_encode(bytes, sizeof bytes, text, sizeof text));
    EXPECT_EQ(2 * sizeof bytes, strlen(text));
    unsigned char back[sizeof bytes];
    // The 512 digits fill back exactly, with no spare byte.
    ASSERT_EQ((long)sizeof bytes, hex_decode(text, back, sizeof back));
    EXPECT_EQ(0, memcmp(bytes, back, sizeof bytes));
}
