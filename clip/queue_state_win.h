/*
 * Queue-mode state shared by the queue tool, the stack tool and the tray
 * icon: plain module data, all zero when the library is loaded, never saved,
 * guarded by no lock (all of it is used on the thread NIRU calls tools on).
 */
#ifndef CLIP_QUEUE_STATE_WIN_H
#define CLIP_QUEUE_STATE_WIN_H

#include "support/host_interface_win.h"

/* 1 while queue mode is on. */
int get_queue_mode(void);
/* Written by clip_queue alone. */
void set_queue_mode(int mode);

/* The history set aside when queue mode was switched on; null when none.
 * Written by clip_queue alone; the items stay NIRU's. */
HostItem *get_queue_saved_history(void);
void set_queue_saved_history(HostItem *chain);

/* 1 when the next entry NIRU adds in queue mode is discarded instead of
 * queued: set by clip_stack before it puts a queued entry on the clipboard,
 * cleared by clip_queue when it discards that entry. */
int get_queue_skip_next(void);
void set_queue_skip_next(int value);

/* A fingerprint (entry_fingerprint) of the entry clip_stack put back on the
 * clipboard when it set the skip flag. No entry comes back when that entry
 * had no data, or from a history that makes no entry of a change repeating
 * its first entry (two equal entries queued one after the other); the flag
 * discards only an entry with these contents, never the user's next copy. */
uint32_t get_queue_skip_fingerprint(void);
void set_queue_skip_fingerprint(uint32_t fingerprint);

#endif
