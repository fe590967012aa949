/*
 * One replacement run: a copy of the newest entry's text, taken during the
 * tool call, through a dictionary file, the result handed to NIRU as a new
 * clipboard item that carries only text. Runs on NIRUReplace's worker
 * threads.
 *
 * Names resolve against the dictionary folder without switching the
 * process's current directory: runs and picker listings overlap on their
 * worker threads, and a switched directory is process-wide, so one of them
 * could leave the process in the dictionary folder. A relative name is
 * joined to the folder when the folder can be entered (it names an existing
 * directory); with an empty folder setting, or one that names no directory,
 * the name stays relative to the current directory, as it would after a
 * failed switch.
 */
#ifndef REPLACE_APPLY_DICTIONARY_WIN_H
#define REPLACE_APPLY_DICTIONARY_WIN_H

#include <windows.h>
#include <stdint.h>

/* The path under which name is opened (or searched, for a pattern such as
 * "*.dic"), as a new heap string (free()), or null when name is null or
 * memory ran out. A name that starts with a backslash or slash, or with a
 * drive letter and colon, is used as it is; any other name is joined to the
 * dictionary folder when that is not empty and names a directory, else used
 * as it is. Reads the folder setting once. */
char *resolve_dictionary_name(const char *name);

/* Rewrites text (size bytes, used up to the first NUL among them; the
 * caller's) through the dictionary file dictionary_name (see
 * resolve_dictionary_name) and puts the result on the clipboard through NIRU
 * as a new "TEXT" item with its NUL, also when no rule matched. Does nothing
 * when text is null, the name is null or empty, or the file cannot be
 * opened; a run that runs out of memory puts nothing on the clipboard rather
 * than a damaged text. A file that begins with the UTF-8 byte order mark is
 * read as UTF-8 and converted to code page 932; a line that code page 932
 * cannot hold gives no rule, and once the result is handed over a message
 * box owned by host names the first such line (dictionary_notice_win.h).
 * Otherwise shows nothing. Reads nothing of NIRU's tree, so it may run on a
 * worker thread while NIRU changes the history. Returns 1. */
int apply_dictionary(HWND host, const char *dictionary_name, const char *text, uint32_t size);

#endif
