/* The dictionary folder key read from and written to a settings store (see
 * dictionary_folder.h). */
#include "replace/dictionary_folder.h"

static const char SECTION[] = "rep_dic";
static const char KEY[] = "DictFolder";

void load_dict_folder_from(const SettingsStore *store, char *buffer)
{
    settings_read_string(store, SECTION, KEY, "", buffer, DICT_FOLDER_BYTES);
}

int save_dict_folder_to(const SettingsStore *store, const char *value)
{
    return settings_write_string(store, SECTION, KEY, value);
}
