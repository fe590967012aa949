/* A settings store for tests of a plug-in's loading and saving: the
 * in-memory store underneath, with every read and write logged in order
 * ("int section/key", "string section/key", "section/key=value") and the
 * writes of one key refused, as a settings file that takes some keys and
 * not others. */
#ifndef TESTS_UNIT_SETTINGS_STORE_LOG_H
#define TESTS_UNIT_SETTINGS_STORE_LOG_H

#include <string.h>

#include <string>
#include <vector>

#include "support/settings_store_memory.h"

struct LoggedSettings {
    MemorySettings memory;
    SettingsStore inner;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    std::string refused_key; /* writes of this key fail; "" refuses none */
};

static uint32_t logged_read_string(void *context, const char *section, const char *key,
                                   const char *fallback, char *buffer, uint32_t bytes)
{
    LoggedSettings *logged = (LoggedSettings *)context;
    logged->reads.push_back(std::string("string ") + section + "/" + key);
    return settings_read_string(&logged->inner, section, key, fallback, buffer, bytes);
}

static int32_t logged_read_int(void *context, const char *section, const char *key,
                               int32_t fallback)
{
    LoggedSettings *logged = (LoggedSettings *)context;
    logged->reads.push_back(std::string("int ") + section + "/" + key);
    return settings_read_int(&logged->inner, section, key, fallback);
}

static int logged_write_string(void *context, const char *section, const char *key,
                               const char *value)
{
    LoggedSettings *logged = (LoggedSettings *)context;
    logged->writes.push_back(std::string(section) + "/" + key + "=" +
                             (value != NULL ? value : "(removed)"));
    if (logged->refused_key == key)
        return 0;
    return settings_write_string(&logged->inner, section, key, value);
}

/* Sets logged up over an empty memory store and returns its store. */
static SettingsStore logged_settings_start(LoggedSettings *logged)
{
    memory_settings_init(&logged->memory);
    logged->inner = memory_settings_store(&logged->memory);
    SettingsStore store = {logged, logged_read_string, logged_read_int, logged_write_string};
    return store;
}

#endif
