/*
 * The dictionary picker: a small pop-up (dialog 101) with an editable
 * drop-down list of the dictionary folder's "*.dic" files. It runs on a
 * worker thread of its own, which applies the chosen dictionary after the
 * pop-up has closed. One picker at a time for the whole process.
 */
#ifndef REPLACE_PICKER_WIN_H
#define REPLACE_PICKER_WIN_H

#include <windows.h>

/* The process-wide picker values; all empty while no picker runs. Written
 * only by the picker thread that holds the claim (see picker_thread). */
struct PickerState {
    HWND open_picker;        /* the dialog, from its initialisation until the
                                chosen dictionary has been applied */
    WNDPROC saved_edit_proc; /* the edit field's own procedure */
    char *chosen_name;       /* heap copy of the text confirmed with Enter */
};

/* Thread body of an invocation without a command line; parameter: its
 * ReplaceJob (replace_tool_win.h), which the thread frees. When another picker
 * is open or still applying its choice, brings NIRU's window to the front
 * and ends. Otherwise shows the picker modally (owner: NIRU's window) and
 * applies the confirmed name, if any, to the job's text (the newest entry's
 * text when the tool was invoked). Ends the thread through
 * end_plugin_thread (never returns). */
DWORD WINAPI picker_thread(LPVOID job);

#endif
