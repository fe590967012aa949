/* Joining a dictionary name to the dictionary folder (see dictionary_path.h). */
#include "replace/dictionary_path.h"

#include <stdlib.h>
#include <string.h>

#include "support/cp932.h"

// Builds dictionary paths from the bytes of the strings alone, without touching the disk.
// join_dictionary_path does not look for an absolute name, so its caller has to test for one
// first.
int is_absolute_dictionary_name(const char *name)
{
    if (name == NULL)
        return 0;
    if (name[0] == '\\' || name[0] == '/')
        return 1;
    // Setting bit 0x20 folds 'C' (0x43) to 'c' (0x63). An empty name gives 0x20, outside the
    // range, so name[1] is not read.
    unsigned char drive = (unsigned char)(name[0] | 0x20);
    return drive >= 'a' && drive <= 'z' && name[1] == ':';
}

int ends_with_path_separator(const char *path)
{
    if (path == NULL)
        return 0;
    /* Walked character by character, so that a trail byte is never taken
     * for a separator. */
    int separator = 0;
    for (const unsigned char *p = (const unsigned char *)path; *p != '\0'; p++) {
        separator = *p == '\\' || *p == '/';
        // The test of p[1] keeps a lead byte at the very end from carrying p past the NUL.
        if (is_cp932_lead(*p) && p[1] != '\0') {
            p++;
            separator = 0;
        }
    }
    return separator;
}

char *join_dictionary_path(const char *folder, const char *name)
{
    if (name == NULL)
        return NULL;
    size_t folder_length = folder != NULL ? strlen(folder) : 0;
    size_t name_length = strlen(name);
    int add_separator = folder_length > 0 && !ends_with_path_separator(folder);
    // "C:\dic" and "a.dic" need 6 + 1 + 5 + 1 = 13 bytes.
    char *path = (char *)malloc(folder_length + (size_t)add_separator + name_length + 1);
    if (path == NULL)
        return NULL;
    if (folder_length > 0)
        memcpy(path, folder, folder_length);
    if (add_separator)
        path[folder_length] = '\\';
    memcpy(path + folder_length + add_separator, name, name_length + 1);
    return path;
}
