/*
 * NIRUShare's settings dialog (dialog 101): the flags, the server port and
 * the TYPE and CLIENT lists of the settings, edited in two list views that
 * take new entries in a blank last row and port numbers in a small editor
 * laid over the cell. Win32 side.
 */
#ifndef SHARE_SHARE_DIALOG_WIN_H
#define SHARE_SHARE_DIALOG_WIN_H

#include <windows.h>

#include "share/share_settings.h"

/* Sent by the port-cell editor to the dialog as it is destroyed: wParam is
 * the editor's final text (const char *), lParam the list view. */
#define WM_CELL_EDITED WM_APP

/* Runs dialog 101 of module modally, owned by parent, on settings: a copy
 * of the settings in force that the caller owns and applies. Returns 1
 * after OK (settings then hold the edited flags, port and lists and a
 * passphrase set in the passphrase dialog, marked for saving; the hidden
 * keys as they were), 0 after Cancel (settings untouched), -1 when the
 * dialog could not be made. Only one dialog runs at a time: while one is
 * open this returns -1 at once and brings the open one to the front. Host
 * thread only. */
INT_PTR show_share_dialog(HINSTANCE module, HWND parent, ShareSettings *settings);

/* 1 when show_share_dialog runs now, after bringing its dialog to the
 * front; 0 when no dialog is open. */
int share_dialog_raise(void);

#endif
