/* get_format_bytes through the host: NIRU hands out a LocalAlloc copy. */
#include "support/items.h"

void *get_format_bytes(HWND host, const char *format_name)
{
    HostItem *format = (HostItem *)SendMessageA(host, WM_HOST_ITEM_FIND_FORMAT, (WPARAM)format_name,
                                                (LPARAM)get_first_entry(host));
    if (format == NULL)
        return NULL;
    uint32_t count = format->size;
    return (void *)SendMessageA(host, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)format);
}
