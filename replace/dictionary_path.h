/*
 * The path under which a dictionary name is opened: the string work of
 * joining a name to the dictionary folder. Whether the folder names a
 * directory is asked of Windows by the caller (resolve_dictionary_name in
 * apply_dictionary_win.cpp). Portable; no Windows header.
 */
#ifndef REPLACE_DICTIONARY_PATH_H
#define REPLACE_DICTIONARY_PATH_H

/* 1 when name is used as it is, whatever the folder: it starts with a
 * backslash or slash (C:-less absolute, or \\server\share), or with a drive
 * letter and colon (C:\x.dic, also C:x.dic). 0 otherwise, and for null. */
int is_absolute_dictionary_name(const char *name);

/* 1 when path ends with a backslash or slash, else 0 (also for null and
 * ""). A 0x5C that is the trail byte of a double-byte character (the last
 * byte of a folder named 表, 95 5C) is no separator. */
int ends_with_path_separator(const char *path);

/* folder, then a backslash unless folder is empty or already ends with a
 * separator, then name, as a new heap string (free()). A null folder counts
 * as empty, which gives a copy of name. Returns null when name is null or
 * memory ran out. */
char *join_dictionary_path(const char *folder, const char *name);

#endif
