/*
 * NIRUShare's settings in the per-user settings file: the "NIRUShare"
 * section read into and written from the settings record
 * (share_settings.h) through the private-profile store, the passphrase
 * protected for the current user (passphrase_store_win.h).
 */
#ifndef SHARE_SHARE_SETTINGS_WIN_H
#define SHARE_SHARE_SETTINGS_WIN_H

#include <windows.h>

#include "share/share_settings.h"

enum {
    /* get_settings_path buffer of this plug-in. */
    SHARE_PATH_BYTES = 1024
};

/* Reads the section of the settings file into settings
 * (read_share_settings). Returns 1, or 0 when the settings file path
 * cannot be built (settings are then untouched). The settings must not be
 * in force while sharing runs. */
int load_share_settings(ShareSettings *settings);

/* Writes the settings to the settings file (write_share_settings). Returns
 * 1, or 0 when the path cannot be built (nothing is then written) or
 * write_share_settings failed. */
int save_share_settings(const ShareSettings *settings);

#endif
