/*
 * Helpers over NIRU's history tree and the clipboard. They send the host
 * messages to NIRU's window (host below) and walk and relink HostItem
 * records directly; NIRU leaves its tree alone while a tool call runs.
 * Containers (folders and other containers) are descended; any other item
 * is an entry, returned by the walks and never looked into.
 */
#ifndef SUPPORT_ITEMS_H
#define SUPPORT_ITEMS_H

#include <windows.h>
#include <stdint.h>

#include "support/host_interface.h"

/* The first entry under and after item in depth-first order, or null. When
 * container_slot is given it must hold null; it receives the container whose
 * child or next field points straight at the entry (it stays null when item
 * itself is the entry or nothing is found). */
HostItem *find_first_entry(HostItem *item, HostItem **container_slot);

/* The newest entry of the history, or null. */
HostItem *get_first_entry(HWND host);

/* Unlinks the newest entry and returns it with next cleared (its formats
 * untouched); the caller owns it. Null when there is none. A folder emptied
 * this way stays in the tree. */
HostItem *take_first_entry(HWND host);

/* Hangs item and whatever follows it after the last item of the root's
 * top-level list (or as its first child). 1, or 0 when there is no root. */
int append_entries(HWND host, HostItem *item);

/* Visitor of walk_entries: non-zero goes on, 0 stops the whole walk. */
typedef int (*EntryVisitor)(HostItem *entry, void *data);

/* Calls visitor with each entry in depth-first order. 0 when visitor is null
 * or there is no root, else 1 (also when the visitor stopped the walk). */
int walk_entries(HWND host, EntryVisitor visitor, void *data);

/* size of the newest entry's format item of that name; 0 when none. */
uint32_t get_format_size(HWND host, const char *format_name);

/* A copy of the newest entry's data in that format, or null. Each plug-in
 * links one form: through the host (NIRUClip: free with LocalFree), or a
 * copy of the whole global block (NIRUReplace: free with free()). */
void *get_format_bytes(HWND host, const char *format_name);

/* WM_HOST_ITEM_CREATE: a new unlinked item of that kind and name, or null. */
HostItem *create_item(HWND host, uint32_t kind, const char *name);

/* Stores a copy of count bytes in a new movable global block of the item.
 * 0 when item is null, else 1 (also when the block cannot be had: the item
 * then has no data and its size is unchanged). */
int set_item_data(HWND host, HostItem *item, const void *bytes, uint32_t count);

/* WM_HOST_ITEM_TO_CLIPBOARD; passes NIRU's result through. */
LRESULT item_to_clipboard(HWND host, HostItem *item);

/* WM_HOST_ITEM_FREE; 0 when item is null, else 1. */
int free_item(HWND host, HostItem *item);

/* WM_HOST_HISTORY_CHANGED; 0 when host is null, else 1. */
int notify_history_changed(HWND host);

/* Makes window the foreground window, also when another process owns the
 * foreground. */
void force_foreground(HWND window);

/* The text sequence the tools use: a "TEXT" item holding text and its NUL,
 * put on the clipboard through NIRU and freed. 1 when an item was made. */
int put_text_on_clipboard(HWND host, const char *text, uint32_t length);

#endif
