/* The private-profile settings store against a real settings file: it
 * reads every value as the in-memory store used by the native tests does. */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/settings_store_memory.h"
#include "support/settings_store_win.h"
#include "tests/unit/settings_store_cases.h"

// Runs one table of values through the file-backed store and the in-memory one and expects the
// same answers, then writes and removes keys through the file-backed store alone. Both tests use
// the path below and delete the file at their end. It is a full path because the private-profile
// functions look for a bare file name in the Windows directory.
static const char STORE_FILE[] = "C:\\settings-store-test.ini";

static void write_file(const std::string &text)
{
    HANDLE file = CreateFileA(STORE_FILE, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
    // Checked after the handle is closed, since a failing ASSERT returns at once. It leaves only
    // this helper: the calling test goes on.
    ASSERT_EQ(text.size(), written);
}

TEST(PrivateProfileStore, ReadsAsTheMemoryStoreDoes)
{
    SettingsStore file_store = private_profile_store(STORE_FILE);
    MemorySettings memory;
    memory_settings_init(&memory);
    SettingsStore memory_store = memory_settings_store(&memory);
    for (const SettingsIntCase &row : SETTINGS_INT_CASES) {
        write_file(std::string("[S]\r\nK=") + row.value + "\r\nEmpty=\r\n");
        ASSERT_EQ(1, memory_settings_set(&memory, "S", "K", row.value));
        ASSERT_EQ(1, memory_settings_set(&memory, "S", "Empty", ""));
        for (const SettingsStore *store : {&file_store, &memory_store}) {
            const char *name = store == &file_store ? "file" : "memory";
            // Stored under S and K but asked for as s and k: both stores must ignore case in
            // names.
            EXPECT_EQ(row.number, settings_read_int(store, "s", "k", 7))
                << name << " " << row.value;
            EXPECT_EQ(7, settings_read_int(store, "S", "Empty", 7)) << name;
            EXPECT_EQ(7, settings_read_int(store, "S", "Absent", 7)) << name;
            // Room for seven characters and the NUL, so a longer value must come back cut:
            // 123456789 would read as 1234567.
            char buffer[8];
            settings_read_string(store, "S", "K", "dflt", buffer, sizeof buffer);
            EXPECT_EQ(std::string(row.value).substr(0, 7), buffer) << name;
            // An empty value counts as present here and hides the default, while the integer read
            // above falls back to 7.
            settings_read_string(store, "S", "Empty", "dflt", buffer, sizeof buffer);
            EXPECT_STREQ("", buffer) << name;
            settings_read_string(store, "S", "Absent", "dflt", buffer, sizeof buffer);
            EXPECT_STREQ("dflt", buffer) << name;
        }
    }
    memory_settings_free(&memory);
    DeleteFileA(STORE_FILE);
}

TEST(PrivateProfileStore, WritesAndRemovesKeys)
{
    DeleteFileA(STORE_FILE);
    SettingsStore store = private_profile_store(STORE_FILE);
    ASSERT_EQ(1, settings_write_string(&store, "S", "A", "one"));
    ASSERT_EQ(1, settings_write_string(&store, "S", "B", "two"));
    // A null value removes A alone; B in the same section must survive.
    ASSERT_EQ(1, settings_write_string(&store, "S", "A", NULL));
    char buffer[16];
    settings_read_string(&store, "S", "A", "gone", buffer, sizeof buffer);
    EXPECT_STREQ("gone", buffer);
    settings_read_string(&store, "S", "B", "", buffer, sizeof buffer);
    EXPECT_STREQ("two", buffer);
    DeleteFileA(STORE_FILE);
}
