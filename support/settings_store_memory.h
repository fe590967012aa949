/*
 * A settings store held in memory, for tests: the private-profile reading
 * rules (settings_store.h) over a list of section, key and value, with a
 * switch that makes writes fail as a read-only or full settings file does.
 * Portable; no Windows header.
 */
#ifndef SUPPORT_SETTINGS_STORE_MEMORY_H
#define SUPPORT_SETTINGS_STORE_MEMORY_H

#include <stdint.h>

#include "support/settings_store.h"

struct MemorySetting {
    char *section;
    char *key;
    char *value;
};

struct MemorySettings {
    MemorySetting *entries;
    int32_t count;
    int32_t capacity;
    int32_t refuse_writes; /* 1: every write fails and changes nothing */
    int32_t writes;        /* writes asked for (refused ones too) */
};

/* An empty store; memory_settings_store gives its SettingsStore. */
void memory_settings_init(MemorySettings *settings);
void memory_settings_free(MemorySettings *settings);
SettingsStore memory_settings_store(MemorySettings *settings);

/* The value stored for section and key, or null when there is none. */
const char *memory_settings_value(const MemorySettings *settings, const char *section,
                                  const char *key);

/* Sets a value directly (null removes it), whatever refuse_writes says,
 * and without counting a write. 1, or 0 when memory ran out. */
int memory_settings_set(MemorySettings *settings, const char *section, const char *key,
                        const char *value);

#endif
