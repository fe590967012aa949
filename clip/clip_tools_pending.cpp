/*
 * Tools whose behaviour has not been written yet: exported so that NIRU can
 * bind the whole table, and doing nothing. Each moves to a file of its own
 * when it is written.
 */
#include <windows.h>

#include "support/host_interface.h"

#define PENDING_TOOL(name)                                                                         \
    extern "C" int WINAPI name(HWND host, ToolInvocation *invocation, ToolItemList *items)         \
    {                                                                                              \
        (void)host;                                                                                \
        (void)invocation;                                                                          \
        (void)items;                                                                               \
        return 1;                                                                                  \
    }
#define PENDING_PROPERTY(name)                                                                     \
    extern "C" int WINAPI name(HWND parent, void *host_data)                                       \
    {                                                                                              \
        (void)parent;                                                                              \
        (void)host_data;                                                                           \
        return 1;                                                                                  \
    }

PENDING_TOOL(clip_copy)
PENDING_TOOL(clip_select)
PENDING_TOOL(clip_stack)
