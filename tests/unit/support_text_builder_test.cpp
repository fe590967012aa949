/* The chunked text builder: chunk shapes, joins, the null cases, and what
 * a failed allocation leaves. */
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

/* Fails the allocation with this number (1 = the next one); 0 fails none. */
static int allocations_before_failure;
static int allocations_made;

static void *failing_allocator(size_t size)
{
    allocations_made++;
    if (allocations_made == allocations_before_failure)
        return NULL;
    return malloc(size);
}

struct AllocatorGuard {
    explicit AllocatorGuard(int fail_at)
    {
        allocations_before_failure = fail_at;
        allocations_made = 0;
        text_set_allocator(failing_allocator);
    }
    ~AllocatorGuard()
    {
        text_set_allocator(NULL);
    }
};

TEST(TextBuilder, AFailedAllocationIsStickyAndLosesNothingSilently)
{
    /* Three appends of 300 bytes need chunks 1 to 4 (the join is the
     * fifth allocation). Whichever chunk fails, the builder says so, later
     * appends (whose chunks could be had) add nothing, and the join gives
     * null instead of a text with a gap. */
    struct Row {
        int fail_at;
        int32_t length_after; /* bytes the builder holds at the end */
    };
    static const Row rows[] = {
        {1, 0},   /* the first chunk: a shared failed builder */
        {2, 256}, /* the second chunk of the first append */
        {3, 512},
        {4, 768},
    };
    std::string piece(300, 'x');
    for (const Row &row : rows) {
        AllocatorGuard guard(row.fail_at);
        TextBuilder builder = NULL;
        for (int i = 0; i < 3; i++) {
            builder = text_append(builder, piece.data(), (int32_t)piece.size());
            ASSERT_TRUE(builder != NULL) << "failing allocation " << row.fail_at;
        }
        EXPECT_EQ(1, text_failed(builder)) << "failing allocation " << row.fail_at;
        EXPECT_EQ(row.length_after, text_length(builder)) << "failing allocation " << row.fail_at;
        int made = allocations_made;
        EXPECT_EQ(NULL, text_join(builder)) << "failing allocation " << row.fail_at;
        EXPECT_EQ(made, allocations_made) << "a failed builder allocates no joined string";
        builder = text_append(builder, "more", 4);
        EXPECT_EQ(1, text_failed(builder)) << "failing allocation " << row.fail_at;
        text_free(builder);
    }
}

TEST(TextBuilder, AFailedJoinLeavesTheBuilderWhole)
{
    AllocatorGuard guard(3); /* chunks 1 and 2, then the join */
    TextBuilder builder = text_append(NULL, std::string(300, 'y').data(), 300);
    EXPECT_EQ(0, text_failed(builder));
    EXPECT_EQ(NULL, text_join(builder));
    EXPECT_EQ(0, text_failed(builder));
    EXPECT_EQ(std::string(300, 'y'), joined(builder));
    text_free(builder);
}

TEST(TextBuilder, BuildersThatNeverFailSayNot)
{
    EXPECT_EQ(0, text_failed(NULL));
    TextBuilder builder = text_append(NULL, "", 0);
    EXPECT_EQ(0, text_failed(builder));
    builder = text_append(builder, std::string(1000, 'z').data(), 1000);
    EXPECT_EQ(0, text_failed(builder));
    text_free(builder);
}
