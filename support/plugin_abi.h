/*
 * The records that cross the plug-in boundary and do not depend on pointer
 * size: the tool descriptor that get_tool_info fills, the call flags, and the
 * static rows from which each plug-in fills its descriptors. Portable; the
 * Win32 side of the boundary (ToolInvocation, the host records) is in
 * host_interface_win.h.
 */
#ifndef SUPPORT_PLUGIN_ABI_H
#define SUPPORT_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

enum {
    CALL_USER = 0x01,
    CALL_USER_ALT = 0x02,
    CALL_HISTORY_ADDED = 0x10,
    CALL_STARTUP = 0x40,
    CALL_SHUTDOWN = 0x80,
};

enum { TOOL_TEXT_BYTES = 256 };

/* Laid out by the host; the plug-ins write title, func_name, cmd_line and
 * call_flags only. */
struct ToolDescriptor {
    uint32_t host_word;
    char title[TOOL_TEXT_BYTES];
    char func_name[TOOL_TEXT_BYTES];
    char cmd_line[TOOL_TEXT_BYTES];
    uint32_t call_flags;
};
static_assert(offsetof(ToolDescriptor, title) == 4, "ToolDescriptor.title");
static_assert(offsetof(ToolDescriptor, func_name) == 260, "ToolDescriptor.func_name");
static_assert(offsetof(ToolDescriptor, cmd_line) == 516, "ToolDescriptor.cmd_line");
static_assert(offsetof(ToolDescriptor, call_flags) == 772, "ToolDescriptor.call_flags");

/* One row of a plug-in's tool table; strings are code page 932 bytes. */
struct ToolRow {
    const char *title;
    const char *func_name;
    const char *cmd_line;
    uint32_t call_flags;
};

/* Fills the descriptor from rows[index] and returns 1, or returns 0 and
 * leaves it untouched when index is not below row_count (any value of the
 * unsigned index, 0xFFFFFFFF included). Strings are cut to 255 bytes. */
int fill_tool_descriptor(const ToolRow *rows, uint32_t row_count, uint32_t index,
                         ToolDescriptor *descriptor);

#endif
