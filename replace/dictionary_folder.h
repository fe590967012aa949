/*
 * NIRUReplace's one setting, the dictionary folder: a process-wide value
 * read at attach, edited by the property dialog on NIRU's thread and read
 * by the worker threads. Readers always get a whole value, the old or the
 * new one, never one half written.
 */
#ifndef REPLACE_DICTIONARY_FOLDER_H
#define REPLACE_DICTIONARY_FOLDER_H

enum { DICT_FOLDER_BYTES = 260 };

/* Copies the folder setting into buffer (DICT_FOLDER_BYTES bytes). */
void read_dict_folder(char *buffer);

/* Sets the folder setting to value, cut to 259 bytes (null: empty). */
void set_dict_folder(const char *value);

/* Reads "rep_dic"/DictFolder (default empty) into buffer (260 bytes). 1, or
 * 0 for a null buffer or when the settings path cannot be built (buffer
 * unchanged). */
int load_dict_folder(char *buffer);

/* Writes value as "rep_dic"/DictFolder. 1, or 0 for a null value, when the
 * settings path cannot be built, or when the file could not be written. */
int save_dict_folder(const char *value);

#endif
