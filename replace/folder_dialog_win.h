/* The property dialog of the replace tool (dialog 103): the dictionary folder. */
#ifndef REPLACE_FOLDER_DIALOG_WIN_H
#define REPLACE_FOLDER_DIALOG_WIN_H

#include <windows.h>

/* Dialog procedure of dialog 103. Its lParam is a copy of the folder
 * setting (DICT_FOLDER_BYTES bytes), kept in DWLP_USER: the field shows it;
 * OK sets it to the field's text (at most 259 bytes) and ends with 1;
 * Cancel ends with 0 and changes nothing. Answers FALSE to every message. */
INT_PTR CALLBACK dict_folder_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

#endif
