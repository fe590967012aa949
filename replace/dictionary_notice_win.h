/*
 * The notice of a replacement run whose dictionary, saved as UTF-8, held
 * lines that code page 932 cannot hold: without it the user would see a
 * rule that never matches and nothing to say why. Win32.
 */
#ifndef REPLACE_DICTIONARY_NOTICE_WIN_H
#define REPLACE_DICTIONARY_NOTICE_WIN_H

#include <windows.h>
#include <stdint.h>

/* Shows, in one message box owned by owner (NIRU's window) and captioned
 * "NIRUReplace", OK alone, that the rule of line first_line of the
 * dictionary at path was not used because the line holds a character that
 * Shift_JIS (code page 932) cannot hold, how many more lines were left out
 * for the same reason when skipped_count is above 1, and the file's path.
 * Returns when the user has closed it. */
void show_lines_skipped(HWND owner, const char *path, int32_t first_line, int32_t skipped_count);

#endif
