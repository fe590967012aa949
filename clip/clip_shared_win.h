/*
 * Small Win32 pieces that several NIRUClip tools share: reading an entry's
 * text safely, the tools' sound, and running a property dialog.
 */
#ifndef CLIP_CLIP_SHARED_WIN_H
#define CLIP_CLIP_SHARED_WIN_H

#include <windows.h>

#include "clip/clip_settings.h"
#include "support/host_interface_win.h"

/* A copy of entry's "TEXT" data, read through the host, or null when entry
 * is null, has no text or the copy fails. The copy always ends with a NUL
 * within the bytes the host handed out (data without one gets one added),
 * so it can be read as a string. The caller frees it with LocalFree. */
char *copy_entry_text(HWND host, HostItem *entry);

/* A 32-bit hash (FNV-1a) of the size and bytes of entry's TEXT, or of its
 * first format item that holds data when it has no TEXT, read through the
 * host: the same for an entry and for the entry NIRU records when that
 * entry is put back on the clipboard. 0 for a null entry or one without
 * data. */
uint32_t entry_fingerprint(HWND host, HostItem *entry);

/* Plays the sound file sound_file asynchronously (PlaySoundA with
 * SND_FILENAME | SND_NOWAIT | SND_ASYNC); the result is not used. */
void play_tool_sound(const char *sound_file);

/* Runs NIRUClip's dialog dialog_id modally over parent with proc on a copy
 * of the ClipSettings record (the dialog's lParam); when it ends with OK
 * the copy becomes the record and the whole record is saved; a save that
 * fails is told to the user (show_settings_not_saved). Cancel, or a dialog
 * that cannot be made, leaves the record and the file as they were.
 * Returns 1. */
int run_clip_property(HWND parent, int dialog_id, DLGPROC proc);

/* For a dialog procedure run by run_clip_property: the copy it edits,
 * kept in DWLP_USER from WM_INITDIALOG on; null for the messages that come
 * before it. */
ClipSettings *clip_property_record(HWND dialog, UINT message, LPARAM lparam);

#endif
