/*
 * The small dialog in which the user sets the passphrase of sealed
 * transfers (IDD_SHARE_PASSPHRASE, opened from dialog 101): typed twice in
 * password fields, handed back as UTF-8 so that every machine of the
 * group, Windows or not, derives the same key from it. Win32 side.
 */
#ifndef SHARE_PASSPHRASE_DIALOG_WIN_H
#define SHARE_PASSPHRASE_DIALOG_WIN_H

#include <windows.h>
#include <stddef.h>

/* Runs the dialog of module modally, owned by owner. Returns 1 after OK
 * with the passphrase's UTF-8 bytes in out (at most out_size) and their
 * count in *length (0: sealing off); 0 after Cancel, with out wiped. OK is
 * taken only when both fields agree and the passphrase fits out_size. */
int show_passphrase_dialog(HINSTANCE module, HWND owner, unsigned char *out, size_t out_size,
                           size_t *length);

#endif
