/* The skipped-lines notice of a replacement run (see dictionary_notice_win.h). */
#include "replace/dictionary_notice_win.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 辞書の N 行目には Shift_JIS (コードページ 932) で表せない文字があるため、
 * この行の規則を使いませんでした。 */
static const char LINE_BEFORE[] = "\x8E\xAB\x8F\x91\x82\xCC ";
static const char LINE_AFTER[] =
    " \x8D\x73\x96\xDA\x82\xC9\x82\xCD Shift_JIS (\x83\x52\x81\x5B\x83\x68\x83\x79\x81\x5B"
    "\x83\x57 932) \x82\xC5\x95\x5C\x82\xB9\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x82\xAA\x82\xA0"
    "\x82\xE9\x82\xBD\x82\xDF\x81\x41\x82\xB1\x82\xCC\x8D\x73\x82\xCC\x8B\x4B\x91\xA5\x82\xF0"
    "\x8E\x67\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42";
/* ほかにも同じ理由で N 行を使いませんでした。 */
static const char OTHERS_BEFORE[] =
    "\x82\xD9\x82\xA9\x82\xC9\x82\xE0\x93\xAF\x82\xB6\x97\x9D\x97\x52\x82\xC5 ";
static const char OTHERS_AFTER[] =
    " \x8D\x73\x82\xF0\x8E\x67\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"
    "\x81\x42";
/* 辞書ファイル: */
static const char FILE_LABEL[] = "\x8E\xAB\x8F\x91\x83\x74\x83\x40\x83\x43\x83\x8B: ";

void show_lines_skipped(HWND owner, const char *path, int32_t first_line, int32_t skipped_count)
{
    if (path == NULL)
        path = "";
    size_t size = strlen(path) + 512;
    char *text = (char *)malloc(size);
    if (text == NULL)
        return;
    int length = snprintf(text, size, "%s%ld%s\n", LINE_BEFORE, (long)first_line, LINE_AFTER);
    if (length > 0 && skipped_count > 1)
        length += snprintf(text + length, size - (size_t)length, "%s%ld%s\n", OTHERS_BEFORE,
                           (long)(skipped_count - 1), OTHERS_AFTER);
    if (length > 0)
        snprintf(text + length, size - (size_t)length, "%s%s", FILE_LABEL, path);
    /* The run is on a worker thread: the box comes to the front by itself. */
    MessageBoxA(owner, text, "NIRUReplace", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    free(text);
}
