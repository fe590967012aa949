/*
 * NIRUShare's settings file: the path of this plug-in's settings file, its
 * private-profile store and the passphrase's protection for the user,
 * handed to the portable reading and writing of the section.
 */
#include "share/share_settings_win.h"
#include "share/passphrase_store_win.h"
#include "support/settings_path.h"
#include "support/settings_store_win.h"

int load_share_settings(ShareSettings *settings)
{
    char path[SHARE_PATH_BYTES];
    if (!get_settings_path(path, sizeof path))
        return 0;
    SettingsStore store = private_profile_store(path);
    SharePassphraseProtection protection = user_passphrase_protection();
    read_share_settings(settings, &store, &protection);
    return 1;
}

int save_share_settings(const ShareSettings *settings)
{
    char path[SHARE_PATH_BYTES];
    if (!get_settings_path(path, sizeof path))
        return 0;
    SettingsStore store = private_profile_store(path);
    SharePassphraseProtection protection = user_passphrase_protection();
    return write_share_settings(settings, &store, &protection);
}
