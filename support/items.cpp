/* Helpers over NIRU's history tree and the clipboard (see items.h). */
#include "support/items.h"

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

uint32_t get_format_size(HWND host, const char *format_name)
{
    HostItem *format = (HostItem *)SendMessageA(host, WM_HOST_ITEM_FIND_FORMAT, (WPARAM)format_name,
                                                (LPARAM)get_first_entry(host));
    return format != NULL ? format->size : 0;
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
    item->data = block;
    if (block != NULL) {
        item->size = count;
        void *to = GlobalLock(block);
        if (to != NULL) {
            memcpy(to, bytes, count);
            GlobalUnlock(block);
        }
    }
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

int put_text_on_clipboard(HWND host, const char *text, uint32_t length)
{
    HostItem *item = create_item(host, ITEM_KIND_FORMAT, "TEXT");
    if (item == NULL)
        return 0;
    set_item_data(host, item, text, length + 1);
    /* An item whose block could not be had would empty the clipboard and
     * lose what the user had there; it is freed instead of handed over. */
    int has_data = item->data != NULL;
    if (has_data)
        item_to_clipboard(host, item);
    free_item(host, item);
    return has_data;
}
