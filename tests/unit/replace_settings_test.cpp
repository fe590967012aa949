/* NIRUReplace's dictionary folder setting through the in-memory store: the
 * one key read with its default, empty and long values, its section and
 * name, and saving with refused writes. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "replace/dictionary_folder.h"
#include "tests/unit/settings_store_log.h"

// Loads and saves the dictionary folder through a settings store kept in memory, with no settings
// file involved. Each test gets a fresh logged store and a folder buffer filled with 'x'. Tests
// put values straight into logged.memory or save them through store, then compare the loaded
// folder, the logged reads and writes, and the spare bytes behind the buffer. The store works on
// logged, so both must live until TearDown frees the memory.
struct ReplaceSettingsStore : ::testing::Test {
    LoggedSettings logged;
    SettingsStore store;
    // The 16 extra bytes are a guard zone: a load that writes past its limit changes them instead
    // of other memory.
    char folder[DICT_FOLDER_BYTES + 16];
    void SetUp() override
    {
        store = logged_settings_start(&logged);
        memset(folder, 'x', sizeof folder);
    }
    void TearDown() override
    {
        memory_settings_free(&logged.memory);
    }
    /* The buffer's bytes past DICT_FOLDER_BYTES stay as they were. */
    void expect_within_buffer()
    {
        for (size_t i = DICT_FOLDER_BYTES; i < sizeof folder; i++)
            ASSERT_EQ('x', folder[i]) << "byte " << i << " written";
    }
};

TEST_F(ReplaceSettingsStore, AbsentFolderIsEmptyAndOnlyItsKeyIsRead)
{
    load_dict_folder_from(&store, folder);
    EXPECT_STREQ("", folder);
    expect_within_buffer();
    EXPECT_EQ(std::vector<std::string>{"string rep_dic/DictFolder"}, logged.reads);
    // Loading an absent value must not write the default back.
    EXPECT_EQ(0, logged.memory.writes);
}

TEST_F(ReplaceSettingsStore, ValuesAreReadAsTheFileHoldsThem)
{
    struct Row {
        const char *name;
        const char *section, *key;
        std::string value;
        std::string expected;
    };
    const Row rows[] = {
        {"a folder", "rep_dic", "DictFolder", "C:\\dic", "C:\\dic"},
        {"code page 932 bytes", "rep_dic", "DictFolder", "C:\\\x8E\xAB\x8F\x91",
         "C:\\\x8E\xAB\x8F\x91"},
        {"empty", "rep_dic", "DictFolder", "", ""},
        {"names in other case", "REP_DIC", "dictfolder", "D:\\d", "D:\\d"},
        {"259 bytes kept", "rep_dic", "DictFolder", std::string(259, 'f'), std::string(259, 'f')},
        {"260 bytes cut", "rep_dic", "DictFolder", std::string(260, 'f'), std::string(259, 'f')},
        {"4000 bytes cut", "rep_dic", "DictFolder", std::string(4000, 'g'), std::string(259, 'g')},
        {"another section", "clip_save", "DictFolder", "C:\\no", ""},
        {"another key", "rep_dic", "SaveFolder", "C:\\no", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Start each row from an empty store. A folder left by an earlier row would be found by
        // the last two rows, which expect none.
        memory_settings_free(&logged.memory);
        memory_settings_init(&logged.memory);
        ASSERT_EQ(1, memory_settings_set(&logged.memory, row.section, row.key, row.value.c_str()));
        memset(folder, 'x', sizeof folder);
        load_dict_folder_from(&store, folder);
        // The fill holds no NUL, so this proves that the load ended the string itself, before
        // folder is compared as one. A value of 260 bytes must lose its last byte to make room for
        // the NUL.
        ASSERT_TRUE(memchr(folder, '\0', DICT_FOLDER_BYTES) != NULL);
        EXPECT_EQ(row.expected, folder);
        expect_within_buffer();
    }
}

TEST_F(ReplaceSettingsStore, SaveWritesTheKeyAndLoadsBack)
{
    for (const std::string &value :
         {std::string("C:\\dic"), std::string(""), std::string("C:\\\x8E\xAB\x8F\x91;=x"),
          std::string(259, 'f')}) {
        // The log is compared whole, so writes from the value before must go.
        logged.writes.clear();
        ASSERT_EQ(1, save_dict_folder_to(&store, value.c_str()));
        EXPECT_EQ(std::vector<std::string>{"rep_dic/DictFolder=" + value}, logged.writes);
        load_dict_folder_from(&store, folder);
        EXPECT_EQ(value, folder);
    }
}

TEST_F(ReplaceSettingsStore, RefusedWriteIsReported)
{
    ASSERT_EQ(1, memory_settings_set(&logged.memory, "rep_dic", "DictFolder", "C:\\old"));
    // Set after the old value is stored. The refused save is still counted as one write, but must
    // leave that value in place.
    logged.memory.refuse_writes = 1;
    EXPECT_EQ(0, save_dict_folder_to(&store, "C:\\new"));
    EXPECT_EQ(1, logged.memory.writes);
    EXPECT_STREQ("C:\\old", memory_settings_value(&logged.memory, "rep_dic", "DictFolder"));
}
