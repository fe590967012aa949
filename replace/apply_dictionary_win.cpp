/*
 * apply_dictionary: the Win32 side of a replacement run (see
 * apply_dictionary_win.h). The file is read by the portable engine, which does
 * the text-mode translation itself, so it is opened in binary mode; a file
 * saved as UTF-8 with its mark is converted on the way (dictionary_utf8.h).
 */
#include "replace/apply_dictionary_win.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "replace/dictionary_folder.h"
#include "replace/dictionary.h"
#include "replace/dictionary_notice_win.h"
#include "replace/dictionary_utf8.h"
#include "replace/dictionary_path.h"
#include "replace/utf8_to_cp932.h"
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
    if (file == NULL) {
        free(path);
        return 1;
    }

    /* A file that begins with the UTF-8 mark reaches the reader as code
     * page 932; any other file as it is. */
    Utf8Dictionary source;
    utf8_dictionary_init(&source, dictionary_read_stream, file, utf8_line_to_cp932, NULL);
    DictionaryReader reader;
    dictionary_reader_init(&reader, utf8_dictionary_read, &source);
    TextBuilder result = NULL;
    int complete = apply_dictionary_rules(text, size, &reader, &result) && !source.failed;
    fclose(file);
    int32_t skipped = source.skipped_count, first_skipped = source.first_skipped;
    utf8_dictionary_free(&source);

    if (complete) {
        char *joined = text_join(result);
        if (joined != NULL)
            put_text_on_clipboard(host, joined, (uint32_t)text_length(result));
        free(joined);
    }
    text_free(result);
    /* Told after the result is on its way, so that the box holds up
     * nothing; once per run, however many lines were left out. */
    if (complete && skipped > 0)
        show_lines_skipped(host, path, first_skipped, skipped);
    free(path);
    return 1;
}
