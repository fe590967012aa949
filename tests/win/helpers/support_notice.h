/*
 * What the Win32 tests need to see the settings-not-saved notice of the
 * plug-ins' property functions: a WritePrivateProfileStringA that always
 * fails, to patch into a plug-in's imports, and the notice found by its
 * owner and read back.
 */
#ifndef TESTS_WIN_SUPPORT_NOTICE_H
#define TESTS_WIN_SUPPORT_NOTICE_H

#include <windows.h>

#include <string>

/* Fails every write with ERROR_ACCESS_DENIED, as a settings file in a
 * folder the user may not write would. */
BOOL WINAPI test_unwritable_profile(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path);

/* What a message box shows. */
struct ShownBox {
    HWND window;         /* null: none was found */
    std::string caption; /* bytes as the box holds them */
    std::string text;    /* its static's text */
    int buttons;         /* number of buttons */
    int ok_button;       /* 1 when one of them is IDOK */
};

/* Waits up to timeout_ms for a visible dialog-class window owned by owner
 * other than not_this (a dialog that is closing), and reads it. */
ShownBox test_wait_box_owned_by(HWND owner, HWND not_this, DWORD timeout_ms);

/* "" when box is the settings-not-saved notice (the text 設定を保存できませんでした,
 * a caption naming a .ini file, OK alone); else what differs, as "expected
 * X, got Y" lines. */
std::string test_settings_notice_problem(const ShownBox &box);

#endif
