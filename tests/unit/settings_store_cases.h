/* Values as the private-profile functions read them back, with the integer
 * they read: the in-memory store must read every one as the settings file
 * does (support_settings_store_test natively, support_win_tests under Wine
 * against a real file). */
#ifndef TESTS_UNIT_SETTINGS_STORE_CASES_H
#define TESTS_UNIT_SETTINGS_STORE_CASES_H

#include <stdint.h>

struct SettingsIntCase {
    const char *value;
    int32_t number;
};

static const SettingsIntCase SETTINGS_INT_CASES[] = {
    {"42", 42},
    {"-5", -5},
    {"+5", 5},
    {"12abc", 12},
    {"abc", 0},
    {"-", 0},
    {"0x10", 16},
    {"0x1F", 31},
    {"0X1f", 0},
    {"0o17", 15},
    {"0b101", 5},
    {"0b2", 0},
    {"0xg", 0},
    {"-0x10", -16},
    {"09", 9},
    {"007", 7},
    {"2147483647", 2147483647},
    {"4294967295", -1},
    {"4294967296", 0},
    {"1 2", 1},
};

#endif
