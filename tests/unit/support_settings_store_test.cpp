/* The in-memory settings store: the private-profile reading rules (absent
 * and empty keys, integers, case of names, cut values), removal, and
 * refused writes. */
#include <gtest/gtest.h>

#include "support/settings_store_memory.h"
#include "tests/unit/settings_store_cases.h"

// Each test gets a fresh MemorySettings and a SettingsStore made from its address, so memory is
// set up first and freed at the end. Tests write and read through the store, and look into memory
// directly for the stored values, the counters and the switch that refuses writes. The read helper
// also checks that the returned length matches the text.
struct MemoryStore : ::testing::Test {
    MemorySettings memory;
    SettingsStore store;
    void SetUp() override
    {
        memory_settings_init(&memory);
        store = memory_settings_store(&memory);
    }
    void TearDown() override
    {
        memory_settings_free(&memory);
    }
    std::string read(const char *key, const char *fallback = "dflt")
    {
        char buffer[64];
        uint32_t length = settings_read_string(&store, "S", key, fallback, buffer, sizeof buffer);
        EXPECT_EQ(strlen(buffer), length);
        return buffer;
    }
};

TEST_F(MemoryStore, AbsentKeysReadAsTheirDefaultsEmptyOnesOnlyAsIntegers)
{
    EXPECT_EQ("dflt", read("K"));
    EXPECT_EQ(7, settings_read_int(&store, "S", "K", 7));
    ASSERT_EQ(1, settings_write_string(&store, "S", "K", ""));
    EXPECT_EQ("", read("K"));
    // The empty value is present, so the string read gives "", but it has no digits and the
    // integer read falls back to 7.
    EXPECT_EQ(7, settings_read_int(&store, "S", "K", 7));
}

TEST_F(MemoryStore, IntegersAreTheLeadingDecimalDigits)
{
    for (const SettingsIntCase &row : SETTINGS_INT_CASES) {
        ASSERT_EQ(1, settings_write_string(&store, "S", "K", row.value));
        EXPECT_EQ(row.number, settings_read_int(&store, "S", "K", 7)) << row.value;
        // The integer read leaves the stored text as it was written, trailing characters included.
        EXPECT_EQ(row.value, read("K"));
    }
}

TEST_F(MemoryStore, NamesCompareWithoutAsciiCaseAndSectionsApart)
{
    ASSERT_EQ(1, settings_write_string(&store, "Sec", "Key", "one"));
    ASSERT_EQ(1, settings_write_string(&store, "Other", "Key", "two"));
    // This differs from the first write only in case, so it replaces "one" and the count stays 2.
    ASSERT_EQ(1, settings_write_string(&store, "SEC", "KEY", "three"));
    EXPECT_STREQ("three", memory_settings_value(&memory, "sec", "key"));
    EXPECT_STREQ("two", memory_settings_value(&memory, "other", "KEY"));
    EXPECT_EQ(2, memory.count);
}

TEST_F(MemoryStore, LongValuesAreCutToTheBuffer)
{
    ASSERT_EQ(1, settings_write_string(&store, "S", "K", "abcdefgh"));
    char buffer[5];
    // Five bytes hold four characters and the NUL; the result is the length copied, 4, not the
    // full 8.
    EXPECT_EQ(4u, settings_read_string(&store, "S", "K", "", buffer, sizeof buffer));
    EXPECT_STREQ("abcd", buffer);
    // With one byte there is room for the NUL only.
    EXPECT_EQ(0u, settings_read_string(&store, "S", "K", "", buffer, 1));
    EXPECT_STREQ("", buffer);
}

TEST_F(MemoryStore, NullRemovesAndRefusedWritesChangeNothing)
{
    ASSERT_EQ(1, settings_write_string(&store, "S", "A", "1"));
    ASSERT_EQ(1, settings_write_string(&store, "S", "B", "2"));
    ASSERT_EQ(1, settings_write_string(&store, "S", "A", NULL));
    EXPECT_EQ(nullptr, memory_settings_value(&memory, "S", "A"));
    EXPECT_STREQ("2", memory_settings_value(&memory, "S", "B"));
    memory.refuse_writes = 1;
    EXPECT_EQ(0, settings_write_string(&store, "S", "B", "3"));
    EXPECT_EQ(0, settings_write_string(&store, "S", "B", NULL));
    EXPECT_STREQ("2", memory_settings_value(&memory, "S", "B"));
    // Refused writes are counted too: two values and one removal accepted, then two refused, make
    // 5.
    EXPECT_EQ(5, memory.writes);
}
