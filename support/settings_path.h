/*
 * Where a plug-in keeps its per-user settings file: the plug-in's folder,
 * the Windows user name, ".ini". The string work is portable
 * (settings_path.cpp); get_settings_path asks Windows for the two inputs
 * (settings_path_win.cpp).
 */
#ifndef SUPPORT_SETTINGS_PATH_H
#define SUPPORT_SETTINGS_PATH_H

#include <stddef.h>

/* Drive and directory of a full path, with the final backslash
 * (C:\Tools\NIRUClip.dll gives C:\Tools\). Returns 1, or 0 when the folder
 * does not fit into size bytes (folder is then the empty string when size
 * is at least 1). Both "\" and "/" separate, as in Windows paths. */
int get_module_folder(const char *full_path, char *folder, size_t size);

/* folder + user + ".ini" into buffer. Returns 1, or 0 when it does not fit
 * (nothing beyond buffer[size - 1] is written; buffer is then ""). */
int build_settings_path(const char *folder, const char *user, char *buffer, size_t size);

/* The settings file of the running plug-in: 1 and the path, or 0 when the
 * plug-in's own file name cannot be obtained or the path would not fit. A
 * user name that cannot be read gives the plug-in's fallback profile name. */
int get_settings_path(char *buffer, size_t size);

#endif
