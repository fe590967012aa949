/* The dictionary folder dialog (see folder_dialog_win.h). */
#include "replace/folder_dialog_win.h"

#include "replace/dictionary_folder.h"
#include "replace/replace_resource.h"

INT_PTR CALLBACK dict_folder_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    (void)lparam;
    if (message == WM_INITDIALOG) {
        char folder[DICT_FOLDER_BYTES];
        read_dict_folder(folder);
        SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, folder);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        /* The field is read whole first and then set in one step: worker
         * threads reading the setting meanwhile get the old value or the
         * new one (see dictionary_folder.h). */
        char folder[DICT_FOLDER_BYTES];
        folder[0] = '\0';
        GetDlgItemTextA(dialog, IDC_FOLDER_EDIT, folder, sizeof folder);
        folder[sizeof folder - 1] = '\0';
        set_dict_folder(folder);
        EndDialog(dialog, 1);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}
