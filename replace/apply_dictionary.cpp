/*
 * apply_dictionary: the Win32 side of a replacement run (see
 * apply_dictionary.h). The file is read by the portable engine, which does
 * the text-mode translation itself, so it is opened in binary mode.
 */
#include "replace/apply_dictionary.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "replace/dict_folder.h"
#include "replace/dictionary.h"
#include "support/cp932.h"
#include "support/items.h"
#include "support/text_builder.h"

/* Whether path ends with a separator. A 0x5C that is the trail byte of a
 * double-byte character (the last byte of a folder named 表, 95 5C) is not
 * one, so the string is walked character by character. */
static int ends_with_separator(const char *path)
{
    int separator = 0;
    for (const unsigned char *p = (const unsigned char *)path; *p != '\0'; p++) {
        separator = *p == '\\' || *p == '/';
        if (is_cp932_lead(*p) && p[1] != '\0') {
            p++;
            separator = 0;
        }
    }
    return separator;
}

static int is_absolute(const char *name)
{
    if (name[0] == '\\' || name[0] == '/')
        return 1;
    unsigned char drive = (unsigned char)(name[0] | 0x20);
    return drive >= 'a' && drive <= 'z' && name[1] == ':';
}

char *resolve_dictionary_name(const char *name)
{
    if (name == NULL)
        return NULL;
    char folder[DICT_FOLDER_BYTES];
    read_dict_folder(folder);

    size_t name_length = strlen(name);
    size_t folder_length = 0;
    if (!is_absolute(name) && folder[0] != '\0') {
        DWORD attributes = GetFileAttributesA(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            folder_length = strlen(folder);
    }
    int add_separator = folder_length > 0 && !ends_with_separator(folder);
    char *path = (char *)malloc(folder_length + (size_t)add_separator + name_length + 1);
    if (path == NULL)
        return NULL;
    memcpy(path, folder, folder_length);
    if (add_separator)
        path[folder_length] = '\\';
    memcpy(path + folder_length + add_separator, name, name_length + 1);
    return path;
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
