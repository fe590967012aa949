/*
 * The conversion of one dictionary line from UTF-8 to code page 932 with
 * the system's tables, for dictionaries saved as UTF-8 (dictionary_utf8.h).
 * Win32.
 */
#ifndef REPLACE_UTF8_TO_CP932_WIN_H
#define REPLACE_UTF8_TO_CP932_WIN_H

#include <stdint.h>

/* A DictionaryConvertFn (context unused): converts length UTF-8 bytes into
 * code page 932 at out (room for length bytes) and returns the bytes
 * written; -1 when the bytes are not UTF-8, when a character has no code
 * page 932 form of its own (no best-fit stand-in such as a plain letter for
 * an accented one, no default character "?"), or when memory ran out. */
int32_t utf8_line_to_cp932(void *context, const char *utf8, int32_t length, char *out);

#endif
