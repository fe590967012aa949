/* Fuzzes the joining of a dictionary name to the dictionary folder. Input:
 * a length byte, that many bytes of folder, then the name (each ends at its
 * first NUL, as the C strings they come in as). The joined path must be the
 * folder, at most one added backslash and the name, the backslash exactly
 * when the folder is not empty and does not end with a separator, judged
 * character by character. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "replace/dictionary_path.h"

static int is_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/* Whether the last character of text is a one-byte "\" or "/". */
static int reference_ends_with_separator(const std::string &text)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size();
         i += (is_lead((unsigned char)text[i]) && i + 1 < text.size()) ? 2 : 1)
        last = i;
    return last != std::string::npos && last == text.size() - 1 &&
           (text[last] == '\\' || text[last] == '/');
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size < 1)
        return 0;
    size_t folder_size = input[0] < size - 1 ? input[0] : size - 1;
    std::string folder((const char *)input + 1, folder_size);
    std::string name((const char *)input + 1 + folder_size, size - 1 - folder_size);
    folder = folder.c_str();
    name = name.c_str();

    int separator = ends_with_path_separator(folder.c_str());
    if (separator != reference_ends_with_separator(folder))
        abort();
    std::string expected = folder + (folder.empty() || separator ? "" : "\\") + name;
    char *path = join_dictionary_path(folder.c_str(), name.c_str());
    if (path == NULL || expected != path)
        abort();
    free(path);

    int absolute = is_absolute_dictionary_name(name.c_str());
    unsigned char first = name.empty() ? 0 : (unsigned char)name[0];
    int drive = ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) &&
                name.size() > 1 && name[1] == ':';
    if (absolute != (first == '\\' || first == '/' || drive))
        abort();
    return 0;
}
