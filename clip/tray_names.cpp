/* Frame names of the tray icon animation (see tray_names.h). */
#include "clip/tray_names.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "support/ascii_case.h"

int copy_tray_name(char *dest, const char *name)
{
    if (dest == NULL)
        return 0;
    dest[0] = '\0';
    if (name == NULL)
        return 1;
    /* A cut name would name another file: such a name is not used at all. */
    size_t length = strlen(name);
    if (length > TRAY_NAME_BYTES - 1)
        return 0;
    memcpy(dest, name, length + 1);
    return 1;
}

int make_frame_base_name(char *dest, const char *name)
{
    int whole = copy_tray_name(dest, name);
    if (dest == NULL)
        return 0;
    /* "." (0x2E) is never a trail byte, so the last one found is a real one. */
    char *dot = strrchr(dest, '.');
    if (dot != NULL && ascii_equal_nocase_text(dot + 1, "ico"))
        *dot = '\0';
    return whole;
}

int make_frame_file_name(char *dest, const char *base, int32_t frame)
{
    if (dest == NULL)
        return 0;
    dest[0] = '\0';
    if (base == NULL)
        return 0;
    char suffix[24];
    int suffix_length = snprintf(suffix, sizeof suffix, "%d.ico", (int)frame);
    size_t base_length = strlen(base);
    if (suffix_length <= 0 || base_length + (size_t)suffix_length > TRAY_NAME_BYTES - 1)
        return 0;
    memcpy(dest, base, base_length);
    memcpy(dest + base_length, suffix, (size_t)suffix_length + 1);
    return 1;
}
