/* Port numbers and list labels as the settings dialog takes them. */
#include <gtest/gtest.h>

#include "share/wire/port_text.h"

TEST(PortText, Parse)
{
    static const struct {
        const char *text;
        int taken;
        uint16_t port;
    } cases[] = {
        {"1", 1, 1},      {"8080", 1, 8080}, {"65535", 1, 65535},  {"080", 1, 80},  {"00001", 1, 1},
        {"", 0, 0},       {"0", 0, 0},       {"00000", 0, 0},      {"65536", 0, 0}, {"99999", 0, 0},
        {"100000", 0, 0}, {"000080", 0, 0},  {"+80", 0, 0},        {"-1", 0, 0},    {" 80", 0, 0},
        {"80 ", 0, 0},    {"8o8o", 0, 0},    {"4294967376", 0, 0},
    };
    for (const auto &c : cases) {
        uint16_t port = 7;
        EXPECT_EQ(c.taken, parse_port_text(c.text, &port)) << "\"" << c.text << "\"";
        EXPECT_EQ(c.taken ? c.port : 7, port) << "\"" << c.text << "\"";
    }
    uint16_t port = 7;
    EXPECT_EQ(0, parse_port_text(NULL, &port));
    EXPECT_EQ(7, port);
}

TEST(PortText, Labels)
{
    static const struct {
        const char *text;
        int type_ok, client_ok;
    } cases[] = {
        {"TEXT", 1, 1},
        {"pc1", 1, 1},
        {"", 1, 1},
        {"a;b", 0, 0},
        {";", 0, 0},
        {"pc1:80", 1, 0},
        {"HTML Format", 1, 1},
        /* 表 is 95 5C, ソ is 83 5C; a trail byte that looks like a separator
         * is none: 83 3B and 83 3A are no characters, but the pair is skipped
         * all the same. */
        {"\x95\x5c", 1, 1},
        {"\x83\x3b", 1, 1},
        {"\x83\x3a", 1, 1},
        {"\x83", 1, 1},
        {"a\x83\x3b;", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.type_ok, label_is_acceptable(c.text, 0)) << "type \"" << c.text << "\"";
        EXPECT_EQ(c.client_ok, label_is_acceptable(c.text, 1)) << "client \"" << c.text << "\"";
    }
    EXPECT_EQ(0, label_is_acceptable(NULL, 0));
}
