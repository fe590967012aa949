/*
 * The notice a property function shows when the user confirmed a dialog
 * with OK but the settings file could not be written: without it the user
 * would take the new values for saved. Win32.
 */
#ifndef SUPPORT_SETTINGS_NOTICE_WIN_H
#define SUPPORT_SETTINGS_NOTICE_WIN_H

#include <windows.h>

/* The text of the notice, code page 932: 設定を保存できませんでした (The
 * settings could not be saved). */
extern const char SETTINGS_NOT_SAVED_TEXT[];

/* Shows SETTINGS_NOT_SAVED_TEXT in a message box owned by owner (NIRU's
 * window, the parent of the property dialog), captioned with the settings
 * file's path (the plug-in's file name when there is no path), OK alone. */
void show_settings_not_saved(HWND owner);

#endif
