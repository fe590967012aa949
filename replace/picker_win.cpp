/*
 * The dictionary picker (see picker_win.h): dialog 101 on a worker thread, its
 * edit field's key handling, and the apply step after it closes.
 */
#include "replace/picker_win.h"

#include <stdlib.h>

#include "replace/apply_dictionary_win.h"
#include "replace/replace_resource.h"
#include "replace/replace_tool_win.h"
#include "support/items_win.h"
#include "support/plugin_module_win.h"
#include "support/plugin_thread_win.h"

static PickerState picker_state;

/* 1 while a picker thread runs its picker, from its first step until its
 * choice has been applied. Taken with one atomic exchange, so that two
 * invocations starting at once cannot both pass the test and share
 * picker_state. */
static volatile LONG picker_claimed;

/* Adds the file names that match "*.dic" in the dictionary folder to the
 * combo box's list. The folder is not made current (see apply_dictionary_win.h). */
static void list_dictionaries(HWND combo)
{
    char *pattern = resolve_dictionary_name("*.dic");
    if (pattern == NULL)
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    free(pattern);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)found.cFileName) == CB_ERR)
            break;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

/* Window procedure put on the picker's edit field: the release of Enter
 * confirms the field's text, the release of Escape closes the picker.
 * Returns what the field's own procedure returns. */
static LRESULT CALLBACK picker_edit_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_KEYUP && wparam == VK_RETURN) {
        int length = GetWindowTextLengthA(edit);
        char *copy = (char *)malloc((size_t)length + 1);
        if (copy != NULL)
            GetWindowTextA(edit, copy, length + 1);
        /* The picker takes the copy and frees it. */
        SendMessageA(picker_state.open_picker, WM_APP, 0, (LPARAM)copy);
    } else if (message == WM_KEYUP && wparam == VK_ESCAPE) {
        PostMessageA(picker_state.open_picker, WM_CLOSE, 0, 0);
    }
    /* NOLINTNEXTLINE(clang-analyzer-unix.Malloc): the copy went to the picker. */
    return CallWindowProcA(picker_state.saved_edit_proc, edit, message, wparam, lparam);
}

static void init_picker(HWND dialog)
{
    picker_state.open_picker = dialog;
    HWND combo = GetDlgItem(dialog, IDC_PICKER_COMBO);
    HWND edit = GetWindow(combo, GW_CHILD);
    if (edit != NULL) {
        picker_state.saved_edit_proc =
            (WNDPROC)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)picker_edit_proc);
        /* Typing starts in the field. */
        SetFocus(edit);
    }
    list_dictionaries(combo);
    force_foreground(dialog);
}

/* Dialog procedure of the picker; answers FALSE to every message. */
static INT_PTR CALLBACK picker_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        init_picker(dialog);
        break;
    case WM_APP:
        free(picker_state.chosen_name);
        picker_state.chosen_name = (char *)lparam;
        EndDialog(dialog, 1);
        break;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE)
            EndDialog(dialog, 0);
        break;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        break;
    }
    return FALSE;
}

DWORD WINAPI picker_thread(LPVOID parameter)
{
    ReplaceJob *job = (ReplaceJob *)parameter;
    HWND host = job->host;
    if (InterlockedCompareExchange(&picker_claimed, 1, 0) != 0) {
        force_foreground(host);
        free_replace_job(job);
        end_plugin_thread(0);
    }
    DialogBoxParamA(get_plugin_module(), MAKEINTRESOURCEA(IDD_REPLACE_PICKER), host,
                    picker_dialog_proc, 0);
    if (picker_state.chosen_name != NULL)
        apply_dictionary(host, picker_state.chosen_name, job->text, job->text_size);
    free(picker_state.chosen_name);
    picker_state.chosen_name = NULL;
    picker_state.saved_edit_proc = NULL;
    picker_state.open_picker = NULL;
    InterlockedExchange(&picker_claimed, 0);
    free_replace_job(job);
    end_plugin_thread(0);
}
