/* The settings-not-saved notice (see settings_notice_win.h). */
#include "support/settings_notice_win.h"

#include "support/plugin_module_win.h"
#include "support/settings_path.h"

// External linkage comes from the extern declaration in the header; without that include, a const
// array would be local to this file.
const char SETTINGS_NOT_SAVED_TEXT[] =
    "\x90\xDD\x92\xE8\x82\xF0\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
    "\xB5\x82\xBD";

void show_settings_not_saved(HWND owner)
{
    char caption[1024];
    // The module's file name is tried only when no settings path can be had; if that fails too,
    // the caption is empty.
    if (!get_settings_path(caption, sizeof caption) &&
        GetModuleFileNameA(get_plugin_module(), caption, sizeof caption) == 0)
        caption[0] = '\0';
    caption[sizeof caption - 1] = '\0';
    MessageBoxA(owner, SETTINGS_NOT_SAVED_TEXT, caption, MB_OK);
}
