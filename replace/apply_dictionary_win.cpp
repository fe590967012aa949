/*
 * apply_dictionary: the Win32 side of a replacement run (see
 * apply_dictionary_win.h). The file is read by the portable engine, which does
 * the text-mode translation itself, so it is opened in binary mode.
 */
#include "replace/apply_dictionary_win.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "replace/dict_folder.h"
#include "replace/dictionary.h"
#include "replace/dictionary_path.h"
#include "support/items_win.h"
#include "support/text_builder.h"

/* Whether folder names an existing directory ("" does not). */
static int is_directory(const char *folder)
{
    if (folder[0] == '\0')
        return 0;
    DWORD attributes = GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char *resolve_dictionary_name(const char *name)
{
    if (name == NULL)
        return NULL;
    char folder[DICT_FOLDER_BYTES];
    read_dict_folder(folder);
    /* A folder that names no directory is not joined: the name then stays
     * relative to the current directory, as after a failed switch. */
    if (is_absolute_dictionary_name(name) || !is_directory(folder))
        folder[0] = '\0';
    return join_dictionary_path(folder, name);
}

int apply_dictionary(HWND host, const char *dictionary_name, const char *text, uint32_t size)
{
    if (text == NULL || dictionary_name == NULL || dictionary_name[0] == '\0')
        return 1;
    char *path = resolve_dictionary_name(dictionary_name);
    FILE *file = path != NULL ? fopen(path, "rb") : NULL;
    free(path);
    if (file == NULL)
        return 1;

    DictionaryReader reader;
    dictionary_reader_init(&reader, dictionary_read_stream, file);
    TextBuilder result = NULL;
    int complete = apply_dictionary_rules(text, size, &reader, &result);
    fclose(file);

    if (complete) {
        char *joined = text_join(result);
        if (joined != NULL)
            put_text_on_clipboard(host, joined, (uint32_t)text_length(result));
        free(joined);
    }
    text_free(result);
    return 1;
}
