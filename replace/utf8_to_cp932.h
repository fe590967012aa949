/*
 * The conversion of one dictionary line from UTF-8 to code page 932, for
 * dictionaries saved as UTF-8 (dictionary_utf8.h). An interface: the DLL's
 * implementation (utf8_to_cp932_win.cpp) uses the system's tables; the
 * native tests give the reader conversions of their own.
 */
#ifndef REPLACE_UTF8_TO_CP932_H
#define REPLACE_UTF8_TO_CP932_H

#include <stdint.h>

/* A DictionaryConvertFn (context unused): converts length UTF-8 bytes into
 * code page 932 at out (room for length bytes) and returns the bytes
 * written; -1 when the bytes are not UTF-8, when a character has no code
 * page 932 form of its own (no best-fit stand-in such as a plain letter for
 * an accented one, no default character "?"), or when memory ran out. */
int32_t utf8_line_to_cp932(void *context, const char *utf8, int32_t length, char *out);

#endif
