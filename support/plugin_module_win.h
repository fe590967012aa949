/*
 * Per-library state of every plug-in: its own module handle (the instance of
 * its dialog templates and the way to find its own file) and the profile
 * name used when the Windows user name cannot be read.
 */
#ifndef SUPPORT_PLUGIN_MODULE_WIN_H
#define SUPPORT_PLUGIN_MODULE_WIN_H

#include <windows.h>

/* Kept at process attach; fallback_user must be a static string.
 *
 * fallback_user is the plug-in's fallback profile name: the name that
 * stands in for the Windows user name when GetUserNameA fails, so that the
 * settings file is then <plug-in folder><fallback_user>.ini. It is a fixed
 * name per plug-in, "Velkin" for NIRUClip and NIRUReplace (which then share
 * one file, as they share the user's file) and "Marbo" for NIRUShare; files
 * already written under those names are read again only while the names
 * stay as they are. */
void set_plugin_module(HMODULE module, const char *fallback_user);
HMODULE get_plugin_module(void);
const char *get_plugin_fallback_user(void);

#endif
