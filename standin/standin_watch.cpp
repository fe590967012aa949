/*
 * The stand-in host's clipboard watch: each clipboard change taken up as a
 * new top entry (once no call runs), the round of CALL_HISTORY_ADDED calls
 * after it, synchronising with callers on other threads, and copies made
 * from other threads as another program would make them.
 */
#include "standin/standin_internal.h"

#include <stdlib.h>
#include <string.h>

/* The first entry in depth-first order: what the history shows on top. */
static HostItem *newest_entry(HostItem *item)
{
    for (; item != NULL; item = item->next) {
        if (item->kind != ITEM_KIND_FOLDER && item->kind != ITEM_KIND_CONTAINER)
            return item;
        HostItem *inner = newest_entry(item->child);
        if (inner != NULL)
            return inner;
    }
    return NULL;
}

HostItem *standin_newest_entry(StandinHost *host)
{
    return newest_entry(host->root->item.child);
}

static int same_block(const HostItem *a, const HostItem *b)
{
    if (a->size != b->size || (a->data == NULL) != (b->data == NULL))
        return 0;
    if (a->data == NULL || a->size == 0)
        return 1;
    const void *pa = GlobalLock(a->data);
    const void *pb = GlobalLock(b->data);
    int same = pa != NULL && pb != NULL && memcmp(pa, pb, a->size) == 0;
    GlobalUnlock(a->data);
    GlobalUnlock(b->data);
    return same;
}

/* Whether a change holds exactly what the newest entry holds (a tool putting
 * that entry back on the clipboard, or the same copy twice): histories that
 * skip such repeats make no entry of it. */
static int same_as_newest(StandinHost *host, HostItem *entry)
{
    HostItem *newest = newest_entry(host->root->item.child);
    if (newest == NULL)
        return 0;
    const HostItem *a = entry->child, *b = newest->child;
    for (; a != NULL && b != NULL; a = a->next, b = b->next) {
        const HostRecord *ra = (const HostRecord *)a, *rb = (const HostRecord *)b;
        if (compare_names(ra->name, rb->name) != 0 || !same_block(a, b))
            return 0;
    }
    return a == NULL && b == NULL;
}

void take_up_clipboard(StandinHost *host)
{
    if (host->busy > 0 || host->taking_up) {
        /* Taken up once the call that caused it has returned. */
        host->clipboard_pending = 1;
        return;
    }
    host->taking_up = 1;
    do {
        host->clipboard_pending = 0;
        if (GetClipboardSequenceNumber() == host->taken_seq && !host->take_up_failed)
            continue;
        const char *saved = host->context;
        host->context = "the clipboard watch";
        DWORD seq = 0;
        int opened = 0;
        HostRecord *entry = capture_clipboard(host, &seq, &opened);
        host->context = saved;
        host->take_up_failed = !opened;
        if (!opened)
            break;
        host->taken_seq = seq;
        if (entry == NULL)
            continue; /* an emptied clipboard makes no entry */
        if (InterlockedCompareExchange(&host->skip_repeats, 0, 0) &&
            same_as_newest(host, &entry->item)) {
            discard_items(host, &entry->item);
            continue;
        }
        entry->item.next = host->root->item.child;
        host->root->item.child = &entry->item;
        ToolItemList list = {HOST_LIST_WORD, &entry->item};
        run_declared(host, CALL_HISTORY_ADDED, &list);
        put_back_owned(host, entry, seq);
    } while (host->clipboard_pending);
    host->taking_up = 0;
}

static void release_sync(HostSync *sync)
{
    if (InterlockedDecrement(&sync->references) == 0) {
        CloseHandle(sync->done);
        free(sync);
    }
}

void handle_sync(StandinHost *host, HostSync *sync)
{
    int idle = host->busy == 0 && !host->taking_up;
    if (idle && (sync->force || host->take_up_failed) &&
        GetClipboardSequenceNumber() != host->taken_seq) {
        take_up_clipboard(host);
    }
    sync->idle = host->busy == 0 && !host->taking_up && !host->clipboard_pending;
    sync->taken_seq = host->taken_seq;
    SetEvent(sync->done);
    release_sync(sync);
}

int standin_wait_plugin_threads(StandinHost *host, DWORD timeout_ms)
{
    if (host == NULL || on_host_thread(host))
        return 0;
    DWORD start = GetTickCount();
    for (int i = 0; i < host->plugin_count; i++) {
        DWORD elapsed = GetTickCount() - start;
        if (!wait_plugin_threads(host->plugins[i].module,
                                 elapsed < timeout_ms ? timeout_ms - elapsed : 0))
            return 0;
    }
    return 1;
}

int standin_sync(StandinHost *host, DWORD timeout_ms)
{
    if (host == NULL || on_host_thread(host))
        return 0;
    DWORD start = GetTickCount();
    int unequal = 0;
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed > timeout_ms)
            return 0;
        DWORD seq = GetClipboardSequenceNumber();
        HostSync *sync = (HostSync *)calloc(1, sizeof *sync);
        if (sync == NULL)
            return 0;
        sync->references = 2;
        sync->done = CreateEventA(NULL, TRUE, FALSE, NULL);
        /* The watch is told through its queue; only when the numbers stay
         * apart for long is it asked to look itself. */
        sync->force = unequal >= 20;
        if (sync->done == NULL || !PostMessageA(host->window, WM_STANDIN_SYNC, 0, (LPARAM)sync)) {
            if (sync->done != NULL)
                CloseHandle(sync->done);
            free(sync);
            return 0;
        }
        int handled = wait_handling_messages(sync->done, timeout_ms - elapsed, 1);
        int idle = sync->idle;
        DWORD taken = sync->taken_seq;
        if (!handled) {
            release_sync(sync);
            return 0;
        }
        release_sync(sync);
        if (idle && taken == seq && GetClipboardSequenceNumber() == seq)
            return 1;
        unequal = idle && taken != seq ? unequal + 1 : 0;
        Sleep(idle ? 2 : 10);
    }
}

int standin_copy_formats(StandinHost *host, const char *const *format_names,
                         const void *const *datas, const uint32_t *sizes, int count)
{
    (void)host;
    /* No owner window: a copy made by "another application". */
    if (!open_clipboard_retrying(NULL))
        return 0;
    EmptyClipboard();
    int ok = 1;
    for (int i = 0; i < count; i++) {
        UINT format = format_number(format_names[i]);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizes[i]);
        void *to = block != NULL ? GlobalLock(block) : NULL;
        if (format == 0 || to == NULL) {
            if (block != NULL)
                GlobalFree(block);
            ok = 0;
            continue;
        }
        memcpy(to, datas[i], sizes[i]);
        GlobalUnlock(block);
        if (SetClipboardData(format, block) == NULL) {
            GlobalFree(block);
            ok = 0;
        }
    }
    CloseClipboard();
    return ok;
}

int standin_copy_text(StandinHost *host, const char *text)
{
    const char *name = "TEXT";
    const void *data = text;
    uint32_t size = (uint32_t)strlen(text) + 1;
    return standin_copy_formats(host, &name, &data, &size, 1);
}
