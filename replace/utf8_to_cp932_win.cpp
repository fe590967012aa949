/* UTF-8 to code page 932 for one dictionary line (see utf8_to_cp932.h). */
#include "replace/utf8_to_cp932.h"

#include <windows.h>

#include <stdlib.h>

enum { CP932 = 932 };

int32_t utf8_line_to_cp932(void *context, const char *utf8, int32_t length, char *out)
{
    (void)context;
    if (utf8 == NULL || out == NULL || length <= 0)
        return -1;
    /* Bytes that are not UTF-8 would turn into U+FFFD silently. */
    int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, NULL, 0);
    if (wide_length <= 0)
        return -1;
    wchar_t *wide = (wchar_t *)malloc((size_t)wide_length * sizeof(wchar_t));
    if (wide == NULL)
        return -1;
    int32_t written = -1;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, wide, wide_length) ==
        wide_length) {
        /* Without WC_NO_BEST_FIT_CHARS a character that code page 932 lacks
         * may come out as a look-alike, and a rule would search for text
         * that the user did not write; used_default tells of the "?". */
        BOOL used_default = FALSE;
        int count = WideCharToMultiByte(CP932, WC_NO_BEST_FIT_CHARS, wide, wide_length, out, length,
                                        NULL, &used_default);
        if (count > 0 && !used_default)
            written = count;
    }
    free(wide);
    return written;
}
