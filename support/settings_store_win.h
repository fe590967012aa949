/*
 * The settings store of a plug-in on Windows: the private-profile functions
 * over one settings file (settings_path_win.h gives its path).
 */
#ifndef SUPPORT_SETTINGS_STORE_WIN_H
#define SUPPORT_SETTINGS_STORE_WIN_H

/* The Win32 side: the store calls kernel32's private-profile functions. */
#include <windows.h>

#include "support/settings_store.h"

/* The store over the file at path (code page 932 bytes), which must stay
 * valid while the store is used. */
SettingsStore private_profile_store(const char *path);

#endif
