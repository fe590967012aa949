/* String work of the settings-file path (portable). */
#include "support/settings_path.h"
#include "support/cp932.h"

#include <string.h>

int get_module_folder(const char *full_path, char *folder, size_t size)
{
    if (folder == NULL || size == 0)
        return 0;
    folder[0] = '\0';
    if (full_path == NULL)
        return 0;
    /* The folder runs up to and including the last separator; a path with a
     * drive but no separator ("C:x.dll") keeps its drive. Lead bytes of code
     * page 932 take their trail byte with them, so that the 0x5C trail byte
     * of a character such as 0x95 0x5C is not taken for a separator. */
    size_t end = 0;
    for (size_t i = 0; full_path[i] != '\0'; i++) {
        unsigned char c = (unsigned char)full_path[i];
        if (is_cp932_lead(c)) {
            if (full_path[i + 1] != '\0')
                i++; /* skip the trail byte of a double-byte character */
            continue;
        }
        if (c == '\\' || c == '/' || (c == ':' && i == 1))
            end = i + 1;
    }
    if (end + 1 > size)
        return 0;
    memcpy(folder, full_path, end);
    folder[end] = '\0';
    return 1;
}

int build_settings_path(const char *folder, const char *user, char *buffer, size_t size)
{
    if (buffer == NULL || size == 0)
        return 0;
    buffer[0] = '\0';
    if (folder == NULL || user == NULL)
        return 0;
    static const char suffix[] = ".ini";
    size_t nf = strlen(folder), nu = strlen(user), ns = sizeof suffix - 1;
    /* A path cut to fit would name some other file, so it is refused whole. */
    if (nf + nu + ns + 1 > size)
        return 0;
    memcpy(buffer, folder, nf);
    memcpy(buffer + nf, user, nu);
    memcpy(buffer + nf + nu, suffix, ns + 1);
    return 1;
}
