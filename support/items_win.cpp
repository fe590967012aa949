/* Helpers over NIRU's history tree and the clipboard (see items_win.h). */
#include "support/items_win.h"

#include <string.h>

static bool is_container(const HostItem *item)
{
    return item->kind == ITEM_KIND_FOLDER || item->kind == ITEM_KIND_CONTAINER;
}

static HostItem *history_root(HWND host)
{
    return (HostItem *)SendMessageA(host, WM_HOST_GET_HISTORY, 0, 0);
}

HostItem *find_first_entry(HostItem *item, HostItem **container_slot)
{
    /* Iterative over next (lists can be long), recursive over child (depth
     * is the nesting of folders, which is small). */
    for (; item != NULL; item = item->next) {
        if (!is_container(item))
            return item;
        HostItem *found = find_first_entry(item->child, container_slot);
        if (found != NULL) {
            if (container_slot != NULL && *container_slot == NULL)
                *container_slot = item;
            return found;
        }
        /* Not in the child list: the entry, if any, lies along next. Whether
         * it is item->next itself decides the slot. */
        HostItem *next = item->next;
        if (next != NULL && !is_container(next)) {
            if (container_slot != NULL && *container_slot == NULL)
                *container_slot = item;
            return next;
        }
    }
    return NULL;
}

HostItem *get_first_entry(HWND host)
{
    return find_first_entry(history_root(host), NULL);
}

HostItem *take_first_entry(HWND host)
{
    HostItem *container = NULL;
    HostItem *entry = find_first_entry(history_root(host), &container);
    if (container == NULL)
        return NULL;
    if (container->next == entry)
        container->next = entry->next;
    else
        container->child = entry->next;
    entry->next = NULL;
    return entry;
}

/* The child or next field, in the list at link or under its containers,
 * that points at entry; null when none does. */
static HostItem **find_link(HostItem **link, const HostItem *entry)
{
    for (; *link != NULL; link = &(*link)->next) {
        if (*link == entry)
            return link;
        if (is_container(*link)) {
            HostItem **found = find_link(&(*link)->child, entry);
            if (found != NULL)
                return found;
        }
    }
    return NULL;
}

HostItem **unlink_entry(HWND host, HostItem *entry)
{
    HostItem *root = history_root(host);
    if (root == NULL || entry == NULL)
        return NULL;
    HostItem **link = find_link(&root->child, entry);
    if (link == NULL)
        return NULL;
    *link = entry->next;
    entry->next = NULL;
    return link;
}

void relink_entry(HostItem **place, HostItem *entry)
{
    entry->next = *place;
    *place = entry;
}

int entry_has_data(const HostItem *item)
{
    if (item == NULL)
        return 0;
    if (item->kind == ITEM_KIND_FORMAT)
        return item->data != NULL;
    for (const HostItem *format = item->child; format != NULL; format = format->next)
        if (format->kind == ITEM_KIND_FORMAT && format->data != NULL)
            return 1;
    return 0;
}

int append_entries(HWND host, HostItem *item)
{
    HostItem *root = history_root(host);
    if (root == NULL)
        return 0;
    HostItem **link = &root->child;
    while (*link != NULL)
        link = &(*link)->next;
    *link = item;
    return 1;
}

/* Walks one list and the lists of its containers; 0 once the visitor stopped. */
static int walk_list(HostItem *item, EntryVisitor visitor, void *data)
{
    for (; item != NULL; item = item->next) {
        if (is_container(item)) {
            if (!walk_list(item->child, visitor, data))
                return 0;
        } else if (!visitor(item, data)) {
            return 0;
        }
    }
    return 1;
}

int walk_entries(HWND host, EntryVisitor visitor, void *data)
{
    if (visitor == NULL)
        return 0;
    HostItem *root = history_root(host);
    if (root == NULL)
        return 0;
    walk_list(root->child, visitor, data);
    return 1;
}

HostItem *find_format_item(HWND host, HostItem *entry, const char *format_name)
{
    if (entry == NULL)
        return NULL;
    return (HostItem *)SendMessageA(host, WM_HOST_ITEM_FIND_FORMAT, (WPARAM)format_name,
                                    (LPARAM)entry);
}

uint32_t get_format_size(HWND host, const char *format_name)
{
    HostItem *format = find_format_item(host, get_first_entry(host), format_name);
    return format != NULL ? format->size : 0;
}

void *copy_format_item(HWND host, HostItem *format, uint32_t *size)
{
    if (size != NULL)
        *size = 0;
    if (format == NULL)
        return NULL;
    uint32_t count = format->size;
    void *copy = (void *)SendMessageA(host, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)format);
    if (copy != NULL && size != NULL)
        *size = count;
    return copy;
}

void *copy_entry_format(HWND host, HostItem *entry, const char *format_name, uint32_t *size)
{
    return copy_format_item(host, find_format_item(host, entry, format_name), size);
}

void *get_format_bytes(HWND host, const char *format_name)
{
    return copy_entry_format(host, get_first_entry(host), format_name, NULL);
}

HostItem *create_item(HWND host, uint32_t kind, const char *name)
{
    return (HostItem *)SendMessageA(host, WM_HOST_ITEM_CREATE, (WPARAM)kind, (LPARAM)name);
}

int set_item_data(HWND host, HostItem *item, const void *bytes, uint32_t count)
{
    (void)host;
    if (item == NULL)
        return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
    void *to = block != NULL ? GlobalLock(block) : NULL;
    if (to == NULL) {
        /* A block that holds nothing of the bytes must not reach NIRU. */
        if (block != NULL)
            GlobalFree(block);
        item->data = NULL;
        return 0;
    }
    memcpy(to, bytes, count);
    GlobalUnlock(block);
    item->data = block;
    item->size = count;
    return 1;
}

LRESULT item_to_clipboard(HWND host, HostItem *item)
{
    return SendMessageA(host, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)item);
}

int free_item(HWND host, HostItem *item)
{
    if (item == NULL)
        return 0;
    SendMessageA(host, WM_HOST_ITEM_FREE, 0, (LPARAM)item);
    return 1;
}

int notify_history_changed(HWND host)
{
    if (host == NULL)
        return 0;
    SendMessageA(host, WM_HOST_HISTORY_CHANGED, 0, 0);
    return 1;
}

int put_on_clipboard(HWND host, HostItem *item)
{
    if (item == NULL)
        return 0;
    /* NIRU's answer to the request says nothing dependable, so the
     * clipboard's own sequence number tells whether anything was put: every
     * emptying or setting moves it, and a put that another program's open
     * clipboard refused leaves it. A system that keeps no number (0 both
     * times, no clipboard access) is taken at its word. */
    DWORD before = GetClipboardSequenceNumber();
    item_to_clipboard(host, item);
    DWORD after = GetClipboardSequenceNumber();
    return after != before || (before == 0 && after == 0);
}

int put_text_on_clipboard(HWND host, const char *text, uint32_t length)
{
    HostItem *item = create_item(host, ITEM_KIND_FORMAT, "TEXT");
    if (item == NULL)
        return 0;
    /* An item whose block could not be had would empty the clipboard and
     * lose what the user had there; it is freed instead of handed over. */
    int put = set_item_data(host, item, text, length + 1) && put_on_clipboard(host, item);
    free_item(host, item);
    return put;
}

/* Carried through walk_entries by get_nth_entry. */
struct NthEntrySearch {
    int32_t seen;
    int32_t wanted;
    HostItem *found;
};

static int visit_nth_entry(HostItem *entry, void *data)
{
    NthEntrySearch *search = (NthEntrySearch *)data;
    if (++search->seen != search->wanted)
        return 1;
    search->found = entry;
    return 0;
}

HostItem *get_nth_entry(HWND host, int32_t number)
{
    if (number <= 0)
        return NULL;
    NthEntrySearch search = {0, number, NULL};
    walk_entries(host, visit_nth_entry, &search);
    return search.found;
}
