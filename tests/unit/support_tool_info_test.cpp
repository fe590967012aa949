/* Filling a descriptor from a tool table. */
#include <gtest/gtest.h>

#include <string.h>

#include "support/plugin_abi.h"

// Presets a descriptor with a byte pattern and fills it from a one-row table to see which bytes
// change. A valid index returns 1 and writes the four tool fields, a bad one returns 0 and changes
// no byte, and an overlong string ends inside its own field.
TEST(ToolInfo, FillsTheFourFieldsOnly)
{
    static const ToolRow rows[] = {{"T", "f", "c", 0x91}};
    ToolDescriptor d;
    memset(&d, 0xAB, sizeof d);
    ASSERT_EQ(1, fill_tool_descriptor(rows, 1, 0, &d));
    EXPECT_EQ(0xABABABABu, d.host_word);
    EXPECT_STREQ("T", d.title);
    // "T" and its terminator take bytes 0 and 1; the pattern surviving in byte 2 shows that the
    // rest is not padded.
    EXPECT_EQ((char)0xAB, d.title[2]);
    EXPECT_STREQ("f", d.func_name);
    EXPECT_STREQ("c", d.cmd_line);
    EXPECT_EQ(0x91u, d.call_flags);
}

TEST(ToolInfo, IndexPastTheTableLeavesTheDescriptor)
{
    static const ToolRow rows[] = {{"T", "f", "", 1}};
    // One row makes 1 the first bad index. 0xFFFFFFFF would be -1 in a signed comparison and would
    // wrap to 0 if 1 were added.
    for (uint32_t index : {1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        ToolDescriptor d;
        memset(&d, 0xCD, sizeof d);
        ToolDescriptor before = d;
        EXPECT_EQ(0, fill_tool_descriptor(rows, 1, index, &d)) << index;
        EXPECT_EQ(0, memcmp(&before, &d, sizeof d)) << index;
    }
}

TEST(ToolInfo, LongStringsAreCutInsideTheirField)
{
    static char long_title[400];
    memset(long_title, 'x', sizeof long_title - 1);
    const ToolRow rows[] = {{long_title, "f", "", 1}};
    ToolDescriptor d;
    memset(&d, 0, sizeof d);
    ASSERT_EQ(1, fill_tool_descriptor(rows, 1, 0, &d));
    EXPECT_EQ(255u, strlen(d.title));
    EXPECT_STREQ("f", d.func_name);
}
