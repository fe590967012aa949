/* The chunked text builder: chunk shapes, joins, and the null cases. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_builder.h"

static std::vector<int> chunk_shape(TextBuilder builder)
{
    std::vector<int> used;
    for (TextChunk *chunk = builder; chunk != NULL; chunk = chunk->next)
        used.push_back(chunk->used);
    return used;
}

static std::string joined(TextBuilder builder)
{
    char *text = text_join(builder);
    std::string result = text != NULL ? std::string(text) : std::string("<null>");
    free(text);
    return result;
}

TEST(TextBuilder, ChunkShapesFollowTheAppends)
{
    struct Row {
        const char *name;
        std::vector<int> appends;
        std::vector<int> shape;
    };
    static const Row rows[] = {
        {"600 at once", {600}, {256, 256, 88}},
        {"100 then 200", {100, 200}, {256, 44}},
        {"exactly one chunk", {256}, {256}},
        {"one chunk and a byte", {256, 1}, {256, 1}},
        {"empty append on null", {0}, {0}},
        {"negative count on null", {-5}, {0}},
        {"bytes then empty", {10, 0}, {10}},
        {"a byte at a time", std::vector<int>(513, 1), {256, 256, 1}},
    };
    for (const Row &row : rows) {
        TextBuilder builder = NULL;
        std::string expected;
        int serial = 0;
        for (int count : row.appends) {
            std::string bytes;
            for (int i = 0; i < count; i++)
                bytes.push_back((char)('a' + (serial++ % 26)));
            builder = text_append(builder, bytes.data(), count);
            expected += bytes;
        }
        EXPECT_EQ(row.shape, chunk_shape(builder)) << row.name;
        EXPECT_EQ((int32_t)expected.size(), text_length(builder)) << row.name;
        EXPECT_EQ(expected, joined(builder)) << row.name;
        text_free(builder);
    }
}

TEST(TextBuilder, NullBuilderAndNullBytes)
{
    EXPECT_EQ("", joined(NULL));
    EXPECT_EQ(0, text_length(NULL));
    EXPECT_EQ(NULL, text_append(NULL, NULL, 10));

    TextBuilder builder = text_append(NULL, "abc", 3);
    EXPECT_EQ(builder, text_append(builder, NULL, 3));
    EXPECT_EQ("abc", joined(builder));
    text_free(builder);
    text_free(NULL);
}

TEST(TextBuilder, NulBytesAreStoredLikeOthers)
{
    TextBuilder builder = text_append(NULL, "a\0b", 3);
    EXPECT_EQ(3, text_length(builder));
    char *text = text_join(builder);
    EXPECT_EQ(0, memcmp(text, "a\0b\0", 4));
    free(text);
    text_free(builder);
}

TEST(TextBuilder, LongChainKeepsItsBytesInOrder)
{
    /* A megabyte in appends of 7 bytes: chunks stay full but the last, and
     * the join matches what was appended. */
    std::string expected;
    TextBuilder builder = NULL;
    for (int i = 0; i < 150000; i++) {
        char piece[7];
        for (int k = 0; k < 7; k++)
            piece[k] = (char)('A' + (i + k) % 23);
        builder = text_append(builder, piece, 7);
        expected.append(piece, 7);
    }
    std::vector<int> shape = chunk_shape(builder);
    for (size_t i = 0; i + 1 < shape.size(); i++)
        ASSERT_EQ(256, shape[i]) << "chunk " << i;
    EXPECT_EQ(expected, joined(builder));
    text_free(builder);
}
