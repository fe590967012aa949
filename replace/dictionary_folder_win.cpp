/* The dictionary folder setting (see dictionary_folder.h). */
#include <windows.h>

#include <string.h>

#include "replace/dictionary_folder.h"
#include "support/settings_path.h"
#include "support/settings_store_win.h"

// Keeps the folder setting in one static buffer behind a reader/writer lock, so a reader on
// another thread gets the old or the new value whole. load_dict_folder fills the caller's buffer;
// the value takes effect once passed to set_dict_folder.
static char folder[DICT_FOLDER_BYTES];
/* Held only for the copy in or out: no waits, no calls under it. */
static SRWLOCK folder_lock = SRWLOCK_INIT;

void read_dict_folder(char *buffer)
{
    AcquireSRWLockShared(&folder_lock);
    // Copies the whole array, not just the string: buffer must hold DICT_FOLDER_BYTES bytes.
    memcpy(buffer, folder, sizeof folder);
    ReleaseSRWLockShared(&folder_lock);
    buffer[DICT_FOLDER_BYTES - 1] = '\0';
}

void set_dict_folder(const char *value)
{
    // Null counts as empty and clears the setting; longer text is cut to leave room for the NUL.
    size_t length = value != NULL ? strnlen(value, DICT_FOLDER_BYTES - 1) : 0;
    AcquireSRWLockExclusive(&folder_lock);
    if (length > 0)
        memcpy(folder, value, length);
    folder[length] = '\0';
    ReleaseSRWLockExclusive(&folder_lock);
}

int load_dict_folder(char *buffer)
{
    char path[256];
    if (buffer == NULL || !get_settings_path(path, sizeof path))
        return 0;
    SettingsStore store = private_profile_store(path);
    load_dict_folder_from(&store, buffer);
    return 1;
}

int save_dict_folder(const char *value)
{
    char path[256];
    if (value == NULL || !get_settings_path(path, sizeof path))
        return 0;
    SettingsStore store = private_profile_store(path);
    return save_dict_folder_to(&store, value);
}
