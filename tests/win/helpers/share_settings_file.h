/*
 * The fixture of the tests of NIRUShare's settings file, which link
 * share_settings_win.cpp into their program: a copy of NIRUShare.dll in a
 * fresh folder of its own, set as the plug-in module, so that the settings
 * file is the user's .ini beside it (path); record cleared before and after.
 */
#ifndef TESTS_WIN_SHARE_SETTINGS_FILE_H
#define TESTS_WIN_SHARE_SETTINGS_FILE_H

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <string.h>

#include <string>

#include "share/share_settings_win.h"
#include "support/plugin_module_win.h"
#include "tests/win/helpers/test_util.h"

class ShareSettingsFileTest : public ::testing::Test
{
  protected:
    /* name: the folder's, under the prefix's temporary folder. */
    explicit ShareSettingsFileTest(const char *name) : folder_name(name)
    {
    }

    void SetUp() override
    {
        folder = test_make_dir(folder_name);
        std::string dll = folder + "NIRUShare.dll";
        ASSERT_TRUE(CopyFileA(test_bin_file("NIRUShare.dll").c_str(), dll.c_str(), FALSE));
        plugin = LoadLibraryExA(dll.c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_TRUE(plugin != NULL);
        set_plugin_module(plugin, "Marbo");
        char user[260];
        DWORD size = sizeof user;
        ASSERT_TRUE(GetUserNameA(user, &size));
        path = folder + user + ".ini";
        DeleteFileA(path.c_str()); /* should one survive the folder's clearing */
        memset(&record, 0, sizeof record);
        clear_share_settings(&record);
    }
    void TearDown() override
    {
        clear_share_settings(&record);
        set_plugin_module(NULL, "");
        FreeLibrary(plugin);
    }

    const char *folder_name;
    std::string folder, path;
    HMODULE plugin = NULL;
    ShareSettings record;
};

#endif
