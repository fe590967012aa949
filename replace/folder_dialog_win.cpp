/* The dictionary folder dialog (see folder_dialog_win.h). */
#include "replace/folder_dialog_win.h"

#include "replace/dictionary_folder.h"
#include "replace/replace_resource.h"

#include <string.h>

INT_PTR CALLBACK dict_folder_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
    char *folder = (char *)GetWindowLongPtrA(dialog, DWLP_USER);
    if (folder == NULL)
        return FALSE; /* the messages before WM_INITDIALOG */
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, folder);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        /* Read into a buffer of the dialog's own first, so that the copy
         * keeps its old value unless the whole field was read. */
        char field[DICT_FOLDER_BYTES];
        field[0] = '\0';
        GetDlgItemTextA(dialog, IDC_FOLDER_EDIT, field, sizeof field);
        field[sizeof field - 1] = '\0';
        memcpy(folder, field, sizeof field);
        EndDialog(dialog, 1);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}
