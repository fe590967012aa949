/* The number on a tool's command line: white space, sign, the digits up to
 * the first other byte, and the 32-bit limits. */
#include <gtest/gtest.h>

#include <stdint.h>

#include "clip/cmd_number.h"

TEST(CmdNumber, Table)
{
    struct Row {
        const char *cmd_line;
        int32_t expected;
    };
    static const Row rows[] = {
        {"", 0},
        {"500", 500},
        {"0", 0},
        {"007", 7},
        {"+7", 7},
        {"-3", -3},
        {"-0", 0},
        /* The white space that atoi skips, and no other. */
        {" \t\n\v\f\r12", 12},
        {"\x81\x40"
         "12",
         0}, /* a full-width space is no white space */
        /* Digits up to the first other byte. */
        {"12abc", 12},
        {"1 2", 1},
        {"3.9", 3},
        {"0x10", 0},
        {"\x82\x4F", 0}, /* a full-width zero is no digit */
        {"abc", 0},
        /* A sign without digits, or two signs. */
        {"-", 0},
        {" +", 0},
        {"+-5", 0},
        {"- 5", 0},
        /* Held at the limits of the 32-bit range, however long. */
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999999999", INT32_MIN},
        {"000000000000000000000000000000042", 42},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.expected, read_cmd_number(row.cmd_line)) << "\"" << row.cmd_line << "\"";
    EXPECT_EQ(0, read_cmd_number(NULL));
}
