/* NIRUClip's settings record and the settings file (see clip_settings.h):
 * the file's path and its private-profile store around the portable
 * loading and saving. */
#include "clip/clip_settings.h"
#include "support/settings_path.h"
#include "support/settings_store_win.h"

static ClipSettings settings;

ClipSettings *clip_settings(void)
{
    return &settings;
}

int load_clip_settings(ClipSettings *record)
{
    char path[256];
    if (record == NULL || !get_settings_path(path, sizeof path))
        return 0;
    SettingsStore store = private_profile_store(path);
    load_clip_settings_from(&store, record);
    return 1;
}

int save_clip_settings(const ClipSettings *record)
{
    char path[256];
    if (record == NULL || !get_settings_path(path, sizeof path))
        return 0;
    SettingsStore store = private_profile_store(path);
    return save_clip_settings_to(&store, record);
}
