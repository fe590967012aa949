/*
 * The per-user settings file: its path from the plug-in's folder and the
 * user name (with the fallback names), the buffer limit, NIRUClip's record
 * and NIRUReplace's folder sharing one file, and saves that cannot write. The support code is
 * linked into this program and pointed at a plug-in DLL copied into the folder under test, so the
 * module path is the one Windows reports for a loaded plug-in.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "clip/clip_settings.h"
#include "replace/dictionary_folder.h"
#include "standin/standin.h"
#include "support/plugin_module_win.h"
#include "support/settings_path.h"
#include "tests/win/helpers/test_util.h"

static const char *fake_user = NULL; /* null: the lookup fails */

static BOOL WINAPI fake_get_user_name(LPSTR buffer, LPDWORD size)
{
    if (fake_user == NULL) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    lstrcpynA(buffer, fake_user, (int)*size);
    *size = (DWORD)lstrlenA(fake_user) + 1;
    return TRUE;
}

class SettingsFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectoryA("C:\\Tools", NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
        DeleteFileA("C:\\Tools\\u1.ini");
        DeleteFileA("C:\\Tools\\Velkin.ini");
        DeleteFileA("C:\\Tools\\Marbo.ini");
        ASSERT_TRUE(
            CopyFileA(test_bin_file("NIRUClip.dll").c_str(), "C:\\Tools\\NIRUClip.dll", FALSE) ||
            test_file_exists("C:\\Tools\\NIRUClip.dll"));
        plugin = LoadLibraryA("C:\\Tools\\NIRUClip.dll");
        ASSERT_TRUE(plugin != NULL);
        set_plugin_module(plugin, "Velkin");
        ASSERT_EQ(1, standin_hook_import(GetModuleHandleA(NULL), "advapi32.dll", "GetUserNameA",
                                         (void *)fake_get_user_name, &real_get_user_name));
    }
    void TearDown() override
    {
        standin_hook_import(GetModuleHandleA(NULL), "advapi32.dll", "GetUserNameA",
                            real_get_user_name, NULL);
        set_plugin_module(NULL, "");
        FreeLibrary(plugin);
    }
    HMODULE plugin = NULL;
    void *real_get_user_name = NULL;
};

TEST_F(SettingsFile, PathIsFolderUserIni)
{
    char path[256];
    fake_user = "u1";
    ASSERT_EQ(1, get_settings_path(path, sizeof path));
    EXPECT_STREQ("C:\\Tools\\u1.ini", path);

    fake_user = NULL;
    ASSERT_EQ(1, get_settings_path(path, sizeof path));
    EXPECT_STREQ("C:\\Tools\\Velkin.ini", path);

    set_plugin_module(plugin, "Marbo");
    char wide[1024];
    ASSERT_EQ(1, get_settings_path(wide, sizeof wide));
    EXPECT_STREQ("C:\\Tools\\Marbo.ini", wide);
}

TEST_F(SettingsFile, RealUserNameIsUsed)
{
    standin_hook_import(GetModuleHandleA(NULL), "advapi32.dll", "GetUserNameA", real_get_user_name,
                        NULL);
    char user[260];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    char path[256];
    ASSERT_EQ(1, get_settings_path(path, sizeof path));
    EXPECT_EQ(std::string("C:\\Tools\\") + user + ".ini", path);
}

TEST_F(SettingsFile, BufferTooSmallIsNotOverrun)
{
    fake_user = "u1";
    /* C:\Tools\u1.ini needs 16 bytes with its NUL. */
    for (size_t size : {1u, 8u, 15u}) {
        char buffer[64];
        memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(0, get_settings_path(buffer, size)) << size;
        for (size_t i = size; i < sizeof buffer; i++)
            ASSERT_EQ('X', buffer[i]) << "byte " << i << " written for size " << size;
    }
    char exact[16];
    EXPECT_EQ(1, get_settings_path(exact, sizeof exact));
    EXPECT_STREQ("C:\\Tools\\u1.ini", exact);
}

TEST_F(SettingsFile, ClipDefaultsWithoutFileAndAllTenKeysSaved)
{
    fake_user = "u1";
    ClipSettings record;
    memset(&record, 0x7F, sizeof record);
    ASSERT_EQ(1, load_clip_settings(&record));
    EXPECT_EQ(10, record.HistoryMax);
    EXPECT_EQ(5, record.FolderMax);
    EXPECT_EQ(10, record.FolderItemMax);
    EXPECT_EQ("25 31 81 60 25 32", test_hex(record.FolderNameFormat));
    EXPECT_STREQ("", record.SleepIconName);
    EXPECT_STREQ("", record.QueueIconName);
    EXPECT_STREQ("", record.ChangeIconName);
    EXPECT_EQ(0, record.ChangeCount);
    EXPECT_EQ(0, record.ChangeInterval);
    EXPECT_STREQ("", record.SaveFolder);
    EXPECT_FALSE(test_file_exists("C:\\Tools\\u1.ini")) << "loading must not write";

    record.HistoryMax = -3;
    record.ChangeCount = 4;
    record.ChangeInterval = 250;
    lstrcpyA(record.ChangeIconName, "C:\\icons\\clip.ico");
    lstrcpyA(record.SaveFolder, "C:\\Clips\\");
    ASSERT_EQ(1, save_clip_settings(&record));
    std::string ini = test_read_file("C:\\Tools\\u1.ini");
    for (const char *key :
         {"[clip_history]", "HistoryMax=-3", "FolderMax=5", "FolderItemMax=10", "FolderNameFormat=",
          "[clip_tray]", "SleepIconName=", "QueueIconName=", "ChangeIconName=C:\\icons\\clip.ico",
          "ChangeCount=4", "ChangeInterval=250", "[clip_save]", "SaveFolder=C:\\Clips\\"})
        EXPECT_NE(std::string::npos, ini.find(key)) << key << " missing from:\n" << ini;

    ClipSettings again;
    memset(&again, 0, sizeof again);
    ASSERT_EQ(1, load_clip_settings(&again));
    EXPECT_EQ(0, memcmp(&record.HistoryMax, &again.HistoryMax, 3 * sizeof(int32_t)));
    EXPECT_STREQ(record.FolderNameFormat, again.FolderNameFormat);
    EXPECT_STREQ(record.ChangeIconName, again.ChangeIconName);
    EXPECT_EQ(4, again.ChangeCount);
    EXPECT_EQ(250, again.ChangeInterval);
    EXPECT_STREQ("C:\\Clips\\", again.SaveFolder);
}

TEST_F(SettingsFile, ClipAndReplaceShareOneFile)
{
    fake_user = "u1";
    ClipSettings record;
    ASSERT_EQ(1, load_clip_settings(&record));
    record.FolderMax = 2;
    ASSERT_EQ(1, save_clip_settings(&record));
    ASSERT_EQ(1, save_dict_folder("C:\\dic"));
    /* Each keeps to its own section of the one file. */
    std::string ini = test_read_file("C:\\Tools\\u1.ini");
    EXPECT_NE(std::string::npos, ini.find("[rep_dic]"));
    EXPECT_NE(std::string::npos, ini.find("DictFolder=C:\\dic"));
    EXPECT_NE(std::string::npos, ini.find("FolderMax=2"));

    char folder[DICT_FOLDER_BYTES] = "unchanged";
    ASSERT_EQ(1, load_dict_folder(folder));
    EXPECT_STREQ("C:\\dic", folder);
    ClipSettings again;
    ASSERT_EQ(1, load_clip_settings(&again));
    EXPECT_EQ(2, again.FolderMax);
}

TEST_F(SettingsFile, NoPathLeavesRecordAndWritesNothing)
{
    /* A user name so long that folder, name and ".ini" do not fit 256 bytes. */
    static char long_user[300];
    memset(long_user, 'u', 250);
    long_user[250] = '\0';
    fake_user = long_user;
    ClipSettings record;
    memset(&record, 0x11, sizeof record);
    ClipSettings before = record;
    EXPECT_EQ(0, load_clip_settings(&record));
    EXPECT_EQ(0, memcmp(&before, &record, sizeof record));
    EXPECT_EQ(0, save_clip_settings(&record));
    char folder[DICT_FOLDER_BYTES] = "kept";
    EXPECT_EQ(0, load_dict_folder(folder));
    EXPECT_STREQ("kept", folder);
    EXPECT_EQ(0, save_dict_folder("x"));
    EXPECT_EQ(0, load_clip_settings(NULL));
    EXPECT_EQ(0, save_clip_settings(NULL));
    EXPECT_EQ(0, load_dict_folder(NULL));
    EXPECT_EQ(0, save_dict_folder(NULL));
}

TEST_F(SettingsFile, SavesThatCannotWriteTheFileSaySo)
{
    /* A folder where the settings file should be: the path is built, but
     * no key can be written to it. */
    fake_user = "u1";
    ASSERT_TRUE(CreateDirectoryA("C:\\Tools\\u1.ini", NULL) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    ClipSettings record;
    memset(&record, 0, sizeof record);
    record.HistoryMax = 3;
    EXPECT_EQ(0, save_clip_settings(&record));
    EXPECT_EQ(0, save_dict_folder("C:\\dic"));
    ASSERT_TRUE(RemoveDirectoryA("C:\\Tools\\u1.ini"));
    /* The same saves to a file that can be written answer 1. */
    EXPECT_EQ(1, save_clip_settings(&record));
    EXPECT_EQ(1, save_dict_folder("C:\\dic"));
}

static DWORD WINAPI flip_dict_folder(LPVOID stop)
{
    static const std::string a(259, 'a'), b(259, 'b');
    for (unsigned i = 0; !*(volatile LONG *)stop; i++)
        set_dict_folder(i % 2 ? a.c_str() : b.c_str());
    return 0;
}

/* The property dialog sets the folder on NIRU's thread while workers read
 * it: a reader gets one whole value, never a mix of the old and the new. */
TEST(DictFolder, ReadersGetWholeValues)
{
    volatile LONG stop = 0;
    HANDLE writer = CreateThread(NULL, 0, flip_dict_folder, (LPVOID)&stop, 0, NULL);
    ASSERT_TRUE(writer != NULL);
    int mixed = 0, reads = 0;
    for (; reads < 200000; reads++) {
        char folder[DICT_FOLDER_BYTES];
        read_dict_folder(folder);
        size_t length = strlen(folder);
        if (length == 0)
            continue; /* before the first write */
        EXPECT_EQ(259u, length);
        if (strspn(folder, folder[0] == 'a' ? "a" : "b") != length)
            mixed++;
    }
    InterlockedExchange(&stop, 1);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    EXPECT_EQ(0, mixed) << "of " << reads << " reads";
    set_dict_folder(NULL);
    char folder[DICT_FOLDER_BYTES] = "x";
    read_dict_folder(folder);
    EXPECT_STREQ("", folder);
}
