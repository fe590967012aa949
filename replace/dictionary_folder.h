/*
 * NIRUReplace's one setting, the dictionary folder: a process-wide value
 * read at attach, edited by the property dialog on NIRU's thread and read
 * by the worker threads. Readers always get a whole value, the old or the
 * new one, never one half written.
 * Reading and writing the key over any settings store are portable
 * (dictionary_folder.cpp); the process-wide value and the settings file
 * are the Windows side (dictionary_folder_win.cpp).
 */
#ifndef REPLACE_DICTIONARY_FOLDER_H
#define REPLACE_DICTIONARY_FOLDER_H

#include "support/settings_store.h"

enum { DICT_FOLDER_BYTES = 260 };

/* Reads "rep_dic"/DictFolder from store into buffer (DICT_FOLDER_BYTES
 * bytes), empty when absent, cut to 259 bytes. */
void load_dict_folder_from(const SettingsStore *store, char *buffer);

/* Writes value (not null) as "rep_dic"/DictFolder to store. 1, or 0 when
 * the store refused it. */
int save_dict_folder_to(const SettingsStore *store, const char *value);

/* Copies the folder setting into buffer (DICT_FOLDER_BYTES bytes). */
void read_dict_folder(char *buffer);

/* Sets the folder setting to value, cut to 259 bytes (null: empty). */
void set_dict_folder(const char *value);

/* Reads "rep_dic"/DictFolder (default empty) from the settings file into
 * buffer (260 bytes). 1, or 0 for a null buffer or when the settings path
 * cannot be built (buffer unchanged). */
int load_dict_folder(char *buffer);

/* Writes value as "rep_dic"/DictFolder to the settings file. 1, or 0 for a
 * null value, when the settings path cannot be built, or when the file
 * could not be written. */
int save_dict_folder(const char *value);

#endif
