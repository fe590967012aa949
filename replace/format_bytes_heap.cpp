/*
 * get_format_bytes, NIRUReplace's form: the newest entry's format data copied
 * from its global block to the general heap (see format_bytes_heap.h).
 */
#include "replace/format_bytes_heap.h"

#include <stdlib.h>
#include <string.h>

#include "support/items.h"

char *get_format_copy(HWND host, const char *format_name, uint32_t *size)
{
    HostItem *format = (HostItem *)SendMessageA(host, WM_HOST_ITEM_FIND_FORMAT, (WPARAM)format_name,
                                                (LPARAM)get_first_entry(host));
    if (format == NULL || format->data == NULL)
        return NULL;
    SIZE_T count = GlobalSize(format->data);
    if (count == 0 || count >= 0xFFFFFFFFu)
        return NULL;
    /* One byte more than the block: a block without a NUL (a host that left
     * it out) must not make readers of the text run past the copy. */
    char *copy = (char *)malloc(count + 1);
    if (copy == NULL)
        return NULL;
    const void *bytes = GlobalLock(format->data);
    if (bytes == NULL) {
        free(copy);
        return NULL;
    }
    memcpy(copy, bytes, count);
    GlobalUnlock(format->data);
    copy[count] = '\0';
    if (size != NULL)
        *size = (uint32_t)count;
    return copy;
}

void *get_format_bytes(HWND host, const char *format_name)
{
    return get_format_copy(host, format_name, NULL);
}
