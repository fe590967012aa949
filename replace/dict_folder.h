/*
 * NIRUReplace's one setting, the dictionary folder: a process-wide buffer
 * read at attach, edited by the property dialog and written back on OK.
 */
#ifndef REPLACE_DICT_FOLDER_H
#define REPLACE_DICT_FOLDER_H

enum { DICT_FOLDER_BYTES = 260 };

/* The process-wide folder buffer (DICT_FOLDER_BYTES bytes). */
char *dict_folder(void);

/* Reads "rep_dic"/DictFolder (default empty) into buffer (260 bytes). 1, or
 * 0 for a null buffer or when the settings path cannot be built (buffer
 * unchanged). */
int load_dict_folder(char *buffer);

/* Writes value as "rep_dic"/DictFolder. 1, or 0 for a null value or when
 * the settings path cannot be built. */
int save_dict_folder(const char *value);

#endif
