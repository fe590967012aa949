/* The dictionary folder dialog (see folder_dialog.h). */
#include "replace/folder_dialog.h"

#include <string.h>

#include "replace/dict_folder.h"
#include "replace/replace_resource.h"

INT_PTR CALLBACK dict_folder_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    (void)lparam;
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, dict_folder());
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        /* Read into a buffer of its own first: worker threads read the
         * folder buffer meanwhile and should see the old or the new value,
         * not the field's text arriving piecemeal. */
        char folder[DICT_FOLDER_BYTES];
        folder[0] = '\0';
        GetDlgItemTextA(dialog, IDC_FOLDER_EDIT, folder, sizeof folder);
        folder[sizeof folder - 1] = '\0';
        memcpy(dict_folder(), folder, sizeof folder);
        EndDialog(dialog, 1);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}
