/*
 * The replace tool and its property function. The replacement run is not
 * written yet: both do nothing.
 */
#include <windows.h>

#include "support/host_interface.h"

extern "C" int WINAPI rep_dic(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)host;
    (void)invocation;
    (void)items;
    return 1;
}

extern "C" int WINAPI rep_dic_property(HWND parent, void *host_data)
{
    (void)parent;
    (void)host_data;
    return 1;
}
