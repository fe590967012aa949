/*
 * The stand-in host and the system clipboard: names of clipboard formats,
 * taking the clipboard's contents up as a new entry, and putting an item's
 * data on the clipboard (WM_HOST_ITEM_TO_CLIPBOARD).
 */
#include "standin/standin_internal.h"
#include "support/standard_formats.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Moves data between the system clipboard and the host's items, and turns format names into
// numbers and back. capture_clipboard copies each usable memory block into a format item under one
// new entry; item_to_clipboard_now goes the other way, choosing its formats before it empties the
// clipboard. Formats whose data is not a plain memory block are left out in both directions. Both
// open the clipboard with retries and close it themselves. The refusal counters let a test have a
// set number of puts turned down.
UINT format_number(const char *name)
{
    if (name == NULL || name[0] == '\0')
        return 0;
    /* NIRU names the standard formats as the sharing protocol does. */
    UINT standard = lookup_standard_format(name);
    if (standard != 0)
        return standard;
    /* "#17": a format without a name (such as the DIB V5 that Windows
     * synthesises), kept under its number. */
    if (name[0] == '#' && name[1] >= '0' && name[1] <= '9') {
        char *end;
        unsigned long number = strtoul(name + 1, &end, 10);
        // "#17" gives 17, while "#0", "#70000" and "#12ab" fail this test and are registered as
        // ordinary names below.
        if (*end == '\0' && number > 0 && number <= 0xFFFF)
            return (UINT)number;
    }
    // Registering a name that already exists returns its existing number; a failure gives 0.
    return RegisterClipboardFormatA(name);
}

void format_name(UINT format, char *out, size_t size)
{
    // The standard names come first because the system call below has no names for predefined
    // formats. The last resort, "#" and the number, is a form that format_number reads back.
    for (int i = 0; i < STANDARD_FORMAT_COUNT; i++) {
        if (standard_formats[i].number == format) {
            lstrcpynA(out, standard_formats[i].name, (int)size);
            return;
        }
    }
    if (GetClipboardFormatNameA(format, out, (int)size) > 0)
        return;
    snprintf(out, size, "#%u", format);
}

// These formats carry handles or owner-drawn data, to which GlobalSize and GlobalLock do not
// apply. Both ends of the GDI object range count.
int is_handle_format(UINT format)
{
    switch (format) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
        return 1;
    default:
        return format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST;
    }
}

int open_clipboard_retrying(HWND window)
{
    // Another program may have the clipboard open for a moment. 100 attempts with 10 ms between
    // them block the calling thread for about a second before giving up.
    for (int attempt = 0; attempt < 100; attempt++) {
        if (OpenClipboard(window))
            return 1;
        Sleep(10);
    }
    return 0;
}

// A null entry has two meanings, told apart by *opened: the clipboard could not be opened, or it
// held nothing usable. *seq is set only if it was opened. The entry is not linked into the history
// here.
HostRecord *capture_clipboard(StandinHost *host, DWORD *seq, int *opened)
{
    *opened = open_clipboard_retrying(host->window);
    if (!*opened)
        return NULL;
    HostRecord *entry = NULL;
    HostItem **link = NULL;
    UINT format = 0;
    while ((format = EnumClipboardFormats(format)) != 0) {
        if (is_handle_format(format))
            continue;
        // The handle still belongs to the clipboard, so it is unlocked after use but not freed.
        HANDLE data = GetClipboardData(format);
        SIZE_T size = data != NULL ? GlobalSize(data) : 0;
        const void *bytes = size > 0 ? GlobalLock(data) : NULL;
        if (bytes == NULL)
            continue; /* not a memory block, or an empty one */
        // The entry is made at the first usable format, so a clipboard without one leaves no empty
        // entry behind.
        if (entry == NULL) {
            entry = new_record(host, HOST_KIND_ENTRY, "");
            link = entry != NULL ? &entry->item.child : NULL;
        }
        char name[HOST_NAME_BYTES];
        format_name(format, name, sizeof name);
        HostRecord *item = link != NULL ? new_format(host, name, bytes, (uint32_t)size) : NULL;
        GlobalUnlock(data);
        if (item != NULL) {
            *link = &item->item;
            // link moves on only after a success, so a format that could not be made is skipped
            // without breaking the chain or its order.
            link = &item->item.next;
        }
    }
    /* Read while the clipboard is still open: nothing can change it before. */
    *seq = GetClipboardSequenceNumber();
    CloseClipboard();
    return entry;
}

/* A new movable block of size bytes with the start of the item's data
 * (zero-filled where the item's block is shorter than its size). */
static HGLOBAL copy_block(const HostItem *item)
{
    // SetClipboardData needs a movable block. The size is above 0 here because puttable turned
    // empty items away.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, item->size);
    if (copy == NULL)
        return NULL;
    SIZE_T have = GlobalSize(item->data);
    const void *from = GlobalLock(item->data);
    void *to = GlobalLock(copy);
    // With a size of 10, a 6-byte block gives 6 bytes and 4 zeros, and a 16-byte block gives just
    // its first 10.
    if (from != NULL && to != NULL)
        memcpy(to, from, have < item->size ? have : item->size);
    if (from != NULL)
        GlobalUnlock(item->data);
    if (to != NULL)
        GlobalUnlock(copy);
    if (from == NULL || to == NULL) {
        GlobalFree(copy);
        return NULL;
    }
    return copy;
}

static int puttable(StandinHost *host, HostRecord *format)
{
    (void)host;
    if (format->item.kind != ITEM_KIND_FORMAT || format->item.data == NULL ||
        format->item.size == 0)
        return 0;
    UINT number = format_number(format->name);
    return number != 0 && !is_handle_format(number);
}

int item_to_clipboard_now(StandinHost *host, HostItem *item)
{
    HostRecord *record = find_record(host, item);
    char label[160];
    // An item without a record is unknown to the host; one whose record is no longer alive was
    // freed. Both are recorded as violations and put nothing.
    if (record == NULL || !record->alive) {
        item_label(host, item, label, sizeof label);
        add_violation(host, "WM_HOST_ITEM_TO_CLIPBOARD with %s%s by %s", record ? "freed " : "",
                      label, host->context);
        return 0;
    }
    // A format item puts itself, an entry puts its usable format children up to 64, and folders
    // and containers put nothing.
    HostRecord *formats[64];
    int count = 0;
    if (record->item.kind == ITEM_KIND_FORMAT) {
        if (puttable(host, record))
            formats[count++] = record;
    } else if (record->item.kind != ITEM_KIND_FOLDER && record->item.kind != ITEM_KIND_CONTAINER) {
        // The step limit ends the walk even if the next pointers form a loop.
        int steps = host->record_count + 1;
        for (HostItem *at = record->item.child; at != NULL && steps-- > 0 && count < 64;
             at = at->next) {
            HostRecord *format = find_record(host, at);
            if (format == NULL || !format->alive)
                break;
            if (puttable(host, format))
                formats[count++] = format;
        }
    }
    /* Nothing to put: the clipboard keeps what it holds. */
    if (count == 0)
        return 0;
    if (!open_clipboard_retrying(host->window))
        return 0;
    // Emptying also makes the host window the clipboard's owner, which has to happen before data
    // is set.
    EmptyClipboard();
    int put = 0;
    for (int i = 0; i < count; i++) {
        HGLOBAL copy = copy_block(&formats[i]->item);
        if (copy == NULL)
            continue;
        // After a success the system owns the block, so it is freed here only when the call fails.
        if (SetClipboardData(format_number(formats[i]->name), copy) != NULL)
            put++;
        else
            GlobalFree(copy);
    }
    CloseClipboard();
    return put > 0;
}

void standin_refuse_puts(StandinHost *host, int count, int answer)
{
    if (host == NULL)
        return;
    // The answer is stored before the count, so a put that sees the new count also finds its
    // answer. A count of 3 refuses the next three puts, 0 none, and a negative one refuses without
    // end.
    InterlockedExchange(&host->refuse_answer, answer);
    InterlockedExchange(&host->refuse_puts, count < 0 ? -1 : count);
}

int standin_refused_put_count(StandinHost *host)
{
    return host != NULL ? (int)InterlockedCompareExchange(&host->refused_puts, 0, 0) : 0;
}

/* Whether this put is to be refused (host thread). */
int refuse_this_put(StandinHost *host)
{
    LONG left = InterlockedCompareExchange(&host->refuse_puts, 0, 0);
    if (left == 0)
        return 0;
    // The endless setting, -1, is not counted down.
    if (left > 0)
        InterlockedDecrement(&host->refuse_puts);
    InterlockedIncrement(&host->refused_puts);
    return 1;
}

UINT standin_format_number(const char *name)
{
    return format_number(name);
}

void standin_format_name(UINT format, char *out, size_t size)
{
    format_name(format, out, size);
}
