/* Filling a tool descriptor from a plug-in's static table. */
#include "support/plugin_abi.h"

#include <string.h>

// Copies the table row at a given index into the caller's descriptor, cutting each text to its
// fixed-size field.
static void copy_field(char *field, const char *text)
{
    size_t n = strlen(text);
    // Keeps the last byte free for the NUL written below.
    if (n > TOOL_TEXT_BYTES - 1)
        n = TOOL_TEXT_BYTES - 1;
    memcpy(field, text, n);
    field[n] = '\0';
}

int fill_tool_descriptor(const ToolRow *rows, uint32_t row_count, uint32_t index,
                         ToolDescriptor *descriptor)
{
    // An empty table (row_count 0) refuses every index, and a refusal leaves the descriptor
    // untouched.
    if (rows == NULL || descriptor == NULL || index >= row_count)
        return 0;
    const ToolRow *row = &rows[index];
    copy_field(descriptor->title, row->title);
    copy_field(descriptor->func_name, row->func_name);
    copy_field(descriptor->cmd_line, row->cmd_line);
    descriptor->call_flags = row->call_flags;
    return 1;
}
