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

PENDING_TOOL(clip_cat)
PENDING_TOOL(clip_copy)
PENDING_TOOL(clip_history)
PENDING_PROPERTY(clip_history_property)
PENDING_TOOL(clip_queue)
PENDING_TOOL(clip_save)
PENDING_PROPERTY(clip_save_property)
PENDING_TOOL(clip_search)
PENDING_TOOL(clip_select)
PENDING_TOOL(clip_stack)
PENDING_TOOL(clip_tray)
PENDING_PROPERTY(clip_tray_property)
PENDING_TOOL(clip_uri)
