/*
 * The Win32 side of the plug-in boundary: what NIRU passes to a tool, the
 * messages a plug-in sends to NIRU's main window, and NIRU's records that
 * the plug-ins read by byte offset (history items, the paste option block).
 * Every layout here is NIRU's; the static_asserts pin the 32-bit offsets.
 */
#ifndef SUPPORT_HOST_INTERFACE_WIN_H
#define SUPPORT_HOST_INTERFACE_WIN_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "support/plugin_abi.h"

/* Second argument of a tool function; valid only during the call. */
struct ToolInvocation {
    uint32_t host_word;
    uint32_t call_type;   /* the one CALL_* bit of this call */
    const char *cmd_line; /* never null */
};

/* Third argument of a tool function; its contents are NIRU's alone. */
struct ToolItemList;

typedef int(WINAPI *ToolFunction)(HWND host, ToolInvocation *invocation, ToolItemList *items);
typedef int(WINAPI *PropertyFunction)(HWND parent, void *host_data);
typedef int(WINAPI *GetToolInfoFunction)(void *host_data, uint32_t index,
                                         ToolDescriptor *descriptor);

/* Messages to NIRU's main window, all sent with SendMessageA. */
enum {
    WM_HOST_GET_OPTIONS = WM_APP + 201,       /* -> HostOptions * */
    WM_HOST_HISTORY_CHANGED = WM_APP + 300,   /* the tree was reshaped; no result */
    WM_HOST_GET_HISTORY = WM_APP + 301,       /* -> root container HostItem *, or 0 */
    WM_HOST_ITEM_TO_CLIPBOARD = WM_APP + 400, /* lParam: entry or format item */
    WM_HOST_ITEM_CREATE = WM_APP + 401,       /* wParam: kind, lParam: name -> new item */
    WM_HOST_ITEM_FREE = WM_APP + 403,         /* lParam: item, with its children and its next */
    WM_HOST_ITEM_GET_BYTES = WM_APP + 406,    /* wParam: &count, lParam: item -> LocalAlloc copy */
    WM_HOST_ITEM_FIND_FORMAT = WM_APP + 411, /* wParam: format name, lParam: entry -> format item */
};

/* Item kinds; any other value marks an entry. */
enum {
    ITEM_KIND_FORMAT = 0,
    ITEM_KIND_FOLDER = 2,
    ITEM_KIND_CONTAINER = 3,
};

/* A node of NIRU's history tree. Only these fields are the plug-ins'; the
 * padding is NIRU's own. */
struct HostItem {
    uint32_t host_0;
    uint32_t kind;
    uint8_t host_8[16];
    HGLOBAL data;  /* movable global block with a format item's bytes */
    uint32_t size; /* byte count of data */
    uint8_t host_32[60];
    HostItem *child; /* first item inside a container */
    HostItem *next;  /* next item of the same list */
};
static_assert(offsetof(HostItem, kind) == 4, "HostItem.kind");
static_assert(offsetof(HostItem, data) == 24, "HostItem.data");
static_assert(offsetof(HostItem, size) == 28, "HostItem.size");
static_assert(offsetof(HostItem, child) == 92, "HostItem.child");
static_assert(offsetof(HostItem, next) == 96, "HostItem.next");

/* Modifier bits of a paste combination (the hot-key modifier flags). */
enum {
    PASTE_MOD_ALT = 0x1,
    PASTE_MOD_CONTROL = 0x2,
    PASTE_MOD_SHIFT = 0x4,
    PASTE_MOD_WIN = 0x8,
};

/* One per-window paste rule of NIRU's options; 32 bytes, back to back. */
struct PasteRule {
    const char *title_pattern; /* null or "" = any title */
    const char *class_pattern; /* null or "" = any class */
    uint8_t host_8[12];
    int32_t modifiers;
    int32_t key;   /* virtual-key code; 0 = none */
    uint32_t wait; /* milliseconds before the combination */
};
static_assert(sizeof(PasteRule) == 32, "PasteRule size");
static_assert(offsetof(PasteRule, modifiers) == 20, "PasteRule.modifiers");
static_assert(offsetof(PasteRule, key) == 24, "PasteRule.key");
static_assert(offsetof(PasteRule, wait) == 28, "PasteRule.wait");

/* NIRU's option block; the plug-ins read the paste configuration only. */
struct HostOptions {
    uint8_t host_0[240];
    int32_t default_modifiers;
    int32_t default_key;
    uint32_t default_wait;
    PasteRule *rules;
    int32_t rule_count; /* 0 or less = no rules */
};
static_assert(offsetof(HostOptions, default_modifiers) == 0xF0, "HostOptions.default_modifiers");
static_assert(offsetof(HostOptions, default_key) == 0xF4, "HostOptions.default_key");
static_assert(offsetof(HostOptions, default_wait) == 0xF8, "HostOptions.default_wait");
static_assert(offsetof(HostOptions, rules) == 0xFC, "HostOptions.rules");
static_assert(offsetof(HostOptions, rule_count) == 0x100, "HostOptions.rule_count");

/* NIRU registers its notification-area icon under its window with this id. */
enum { HOST_TRAY_ICON_ID = 1 };

#endif
