/* The dictionary folder setting (see dict_folder.h). */
#include <windows.h>

#include "replace/dict_folder.h"
#include "support/settings_path.h"

// Starts out as an empty string; loading and saving reach this buffer only when the caller passes
// them the pointer from dict_folder.
static char folder[DICT_FOLDER_BYTES];

char *dict_folder(void)
{
    return folder;
}

int load_dict_folder(char *buffer)
{
    char path[256];
    if (buffer == NULL || !get_settings_path(path, sizeof path))
        return 0;
    // A missing key empties buffer, and a longer value is cut to 259 bytes plus its NUL.
    GetPrivateProfileStringA("rep_dic", "DictFolder", "", buffer, DICT_FOLDER_BYTES, path);
    return 1;
}

int save_dict_folder(const char *value)
{
    char path[256];
    if (value == NULL || !get_settings_path(path, sizeof path))
        return 0;
    WritePrivateProfileStringA("rep_dic", "DictFolder", value, path);
    return 1;
}
