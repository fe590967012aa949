/*
 * Folder titles of history folding: the title pattern (FolderNameFormat)
 * expanded for one folder into a fixed 256-byte buffer. Portable; no Windows
 * header. clip_history's Win32 part hands the title to create_item.
 */
#ifndef CLIP_FOLDER_TITLE_H
#define CLIP_FOLDER_TITLE_H

#include <stdint.h>

enum { FOLDER_TITLE_BYTES = 256 };

/* Expands pattern for folder folder_index (0 for the first folder) into
 * title, which holds FOLDER_TITLE_BYTES bytes and always comes back
 * NUL-terminated:
 *   "%1"  history_max + folder_index * folder_item_max + 1, signed decimal
 *   "%2"  history_max + (folder_index + 1) * folder_item_max, signed decimal
 *   "%A"  the byte 0x41 + folder_index, "%a" the byte 0x61 + folder_index
 *   "%" before any other byte or the end: "%", and the walk goes on at the
 *         byte after it; every other byte is copied.
 * The numbers are computed in 64 bits and written exactly, so settings near
 * the 32-bit limits give the true positions, not wrapped ones. The letter
 * byte keeps the low 8 bits of its sum; a letter byte of 0 ends the title
 * there, as it would for anyone reading the title as a string.
 * An expansion longer than 255 bytes is cut at 255 bytes, one byte earlier
 * when the 255th would be the lead byte of a code page 932 character whose
 * trail byte no longer fits.
 * Returns 1 when the whole expansion fits, 0 when it was cut or an argument
 * is null (title, when given, is then empty or holds the cut expansion). */
int build_folder_title(char *title, const char *pattern, int32_t history_max, int32_t folder_index,
                       int32_t folder_item_max);

#endif
