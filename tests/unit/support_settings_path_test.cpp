/* Folder of a module path and the settings-file path built from it. */
#include <gtest/gtest.h>

#include <string.h>

#include "support/settings_path.h"

// The tests split a module path after its last separator, which stays in the folder, and then join
// folder, name and ".ini" into the settings path. Backslash, slash and the drive colon all end a
// folder, and a bare file name gives an empty one.
TEST(SettingsPath, ModuleFolder)
{
    struct Row {
        const char *path;
        const char *folder;
    };
    static const Row rows[] = {
        {"C:\\Tools\\NIRUClip.dll", "C:\\Tools\\"},
        {"C:\\NIRUClip.dll", "C:\\"},
        {"C:x.dll", "C:"},
        {"x.dll", ""},
        {"\\\\server\\share\\NIRU\\NIRUShare.dll", "\\\\server\\share\\NIRU\\"},
        {"C:/Tools/NIRUClip.dll", "C:/Tools/"},
        /* 表 is 95 5C: its trail byte is no separator. */
        {"C:\\\x95\x5C\\a.dll", "C:\\\x95\x5C\\"},
        {"C:\\\x95\x5C.dll", "C:\\"},
    };
    for (const Row &row : rows) {
        char folder[260];
        ASSERT_EQ(1, get_module_folder(row.path, folder, sizeof folder)) << row.path;
        EXPECT_STREQ(row.folder, folder) << row.path;
    }
}

TEST(SettingsPath, BuildsFolderUserIni)
{
    char path[256];
    // The folder brings its own trailing backslash, as get_module_folder leaves it; the expected
    // path has no second one.
    ASSERT_EQ(1, build_settings_path("C:\\Tools\\", "u1", path, sizeof path));
    EXPECT_STREQ("C:\\Tools\\u1.ini", path);
    ASSERT_EQ(1, build_settings_path("C:\\Tools\\", "Velkin", path, sizeof path));
    EXPECT_STREQ("C:\\Tools\\Velkin.ini", path);
}

TEST(SettingsPath, TooSmallBufferIsRefusedWithoutOverrun)
{
    /* "C:\Tools\u1.ini" is 15 bytes and its NUL. */
    for (size_t size = 1; size <= 17; size++) {
        // The buffer is larger than any size tried, so the bytes from size on act as guards.
        char buffer[32];
        memset(buffer, 'X', sizeof buffer);
        int ok = build_settings_path("C:\\Tools\\", "u1", buffer, size);
        EXPECT_EQ(size >= 16 ? 1 : 0, ok) << "size " << size;
        for (size_t i = size; i < sizeof buffer; i++)
            ASSERT_EQ('X', buffer[i]) << "byte " << i << " written, size " << size;
        // A refusal still writes a NUL, which is why the sizes start at 1.
        if (!ok)
            EXPECT_STREQ("", buffer) << "size " << size;
    }
    // The call is told 3 of the 4 bytes, so the last one is a guard.
    char folder[4];
    memset(folder, 'X', sizeof folder);
    EXPECT_EQ(0, get_module_folder("C:\\Tools\\a.dll", folder, 3));
    EXPECT_EQ('X', folder[3]);
}
