/*
 * Per-library state of every plug-in: its own module handle (the instance of
 * its dialog templates and the way to find its own file) and the profile
 * name used when the Windows user name cannot be read.
 */
#ifndef SUPPORT_PLUGIN_MODULE_H
#define SUPPORT_PLUGIN_MODULE_H

#include <windows.h>

/* Kept at process attach; fallback_user must be a static string. */
void set_plugin_module(HMODULE module, const char *fallback_user);
HMODULE get_plugin_module(void);
const char *get_plugin_fallback_user(void);

#endif
