/*
 * Helpers over NIRU's history tree and the clipboard. They send the host
 * messages to NIRU's window (host below) and walk and relink HostItem
 * records directly; NIRU leaves its tree alone while a tool call runs.
 * Containers (folders and other containers) are descended; any other item
 * is an entry, returned by the walks and never looked into.
 */
#ifndef SUPPORT_ITEMS_WIN_H
#define SUPPORT_ITEMS_WIN_H

#include <windows.h>
#include <stdint.h>

#include "support/host_interface_win.h"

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

/* Unlinks entry from wherever it lies in the history (it keeps its formats;
 * next is cleared) and returns the field that pointed at it, for
 * relink_entry; null when entry is null or not in the tree. The caller owns
 * the entry until it links it back or frees it. */
HostItem **unlink_entry(HWND host, HostItem *entry);

/* Links entry (next clear) back in front of whatever place, from
 * unlink_entry, points at now: where it was, when the tree around it has
 * not changed since. */
void relink_entry(HostItem **place, HostItem *entry);

/* 1 when item is a format item with data, or an entry with at least one
 * such format item: something that a put can bring to the clipboard. */
int entry_has_data(const HostItem *item);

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

/* WM_HOST_ITEM_FIND_FORMAT: entry's format item of that name, or null (also
 * for a null entry). */
HostItem *find_format_item(HWND host, HostItem *entry, const char *format_name);

/* NIRU's copy of a format item's data (WM_HOST_ITEM_GET_BYTES with the
 * item's size), or null for a null item or when NIRU gives none. *size
 * (when not null) receives the byte count NIRU reports (0 with a null
 * result). The caller frees the copy with LocalFree. */
void *copy_format_item(HWND host, HostItem *format, uint32_t *size);

/* The one way the tools get an entry's data: copy_format_item of entry's
 * format item of that name (find_format_item). Same results and freeing. */
void *copy_entry_format(HWND host, HostItem *entry, const char *format_name, uint32_t *size);

/* copy_entry_format of the newest entry, without the count: a copy of its
 * data in that format, or null when the entry or the format is missing or
 * the copy fails. Freed with LocalFree. */
void *get_format_bytes(HWND host, const char *format_name);

/* WM_HOST_ITEM_CREATE: a new unlinked item of that kind and name, or null. */
HostItem *create_item(HWND host, uint32_t kind, const char *name);

/* Stores a copy of count bytes in a new movable global block of the item.
 * 1 when the item holds the bytes; 0 when item is null or the block cannot
 * be had or locked (the item then has no data and its size is unchanged). */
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

/* item_to_clipboard, and whether it took effect: 1 when the clipboard
 * changed during the request, 0 when it did not (another program held the
 * clipboard open, the item had no data) or item is null. Callers change the
 * history and send keys only after a put that took effect. */
int put_on_clipboard(HWND host, HostItem *item);

/* The text sequence the tools use: a "TEXT" item holding text and its NUL,
 * put on the clipboard through NIRU and freed. 1 when the text reached the
 * clipboard; 0 when no item or block could be had or the put did not take
 * effect (nothing was handed over in the first two cases). */
int put_text_on_clipboard(HWND host, const char *text, uint32_t length);

/* The entry with that number in walk order (1: the newest), or null when
 * number is 0 or less or the walk hands over fewer entries. */
HostItem *get_nth_entry(HWND host, int32_t number);

#endif
