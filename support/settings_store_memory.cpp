/*
 * Keeps settings in a growing array of entries, each owning heap copies of its section, key and
 * value. Reads and writes made through the SettingsStore callbacks receive the MemorySettings as
 * their context and end in the same linear lookup that direct access uses. A store has to be
 * initialised before any other call, and must stay at its address while a SettingsStore made from
 * it is in use.
 */
#include "support/settings_store_memory.h"

#include <stdlib.h>
#include <string.h>

#include "support/ascii_case.h"

static char *copy_text(const char *text)
{
    size_t length = strlen(text);
    char *copy = (char *)malloc(length + 1);
    if (copy != NULL)
        memcpy(copy, text, length + 1);
    return copy;
}

// Returns the index of the matching entry, or -1. Setting a value looks here first and overwrites
// a match, so a section and key pair occurs at most once whatever its case.
static int32_t find_entry(const MemorySettings *settings, const char *section, const char *key)
{
    for (int32_t i = 0; i < settings->count; i++) {
        if (ascii_equal_nocase_text(settings->entries[i].section, section) &&
            ascii_equal_nocase_text(settings->entries[i].key, key))
            return i;
    }
    return -1;
}

// Drops the entry pointers without freeing them, so it is meant for a store that holds no entries.
void memory_settings_init(MemorySettings *settings)
{
    memset(settings, 0, sizeof *settings);
}

void memory_settings_free(MemorySettings *settings)
{
    for (int32_t i = 0; i < settings->count; i++) {
        free(settings->entries[i].section);
        free(settings->entries[i].key);
        free(settings->entries[i].value);
    }
    free(settings->entries);
    // Zeroing again leaves an empty store that can be reused; refuse_writes and the write count
    // are reset too.
    memory_settings_init(settings);
}

const char *memory_settings_value(const MemorySettings *settings, const char *section,
                                  const char *key)
{
    int32_t at = find_entry(settings, section, key);
    // The pointer belongs to the store and is good only until that value is set again or removed,
    // or the store is freed.
    return at < 0 ? NULL : settings->entries[at].value;
}

int memory_settings_set(MemorySettings *settings, const char *section, const char *key,
                        const char *value)
{
    int32_t at = find_entry(settings, section, key);
    if (value == NULL) {
        if (at >= 0) {
            // The last entry moves into the gap, so removal does not keep the order and indexes
            // found earlier may no longer hold.
            MemorySetting *entry = &settings->entries[at];
            free(entry->section);
            free(entry->key);
            free(entry->value);
            *entry = settings->entries[--settings->count];
        }
        return 1;
    }
    // Copied before anything is changed or freed: when memory runs out the old value survives, and
    // value may itself point into the entry being replaced.
    char *copy = copy_text(value);
    if (copy == NULL)
        return 0;
    if (at >= 0) {
        free(settings->entries[at].value);
        settings->entries[at].value = copy;
        return 1;
    }
    if (settings->count == settings->capacity) {
        // Capacity goes 16, 32, 64 and so on. A failed realloc leaves the old array intact, so
        // only the new copy has to be freed.
        int32_t capacity = settings->capacity == 0 ? 16 : settings->capacity * 2;
        void *grown = realloc(settings->entries, (size_t)capacity * sizeof *settings->entries);
        if (grown == NULL) {
            free(copy);
            return 0;
        }
        settings->entries = (MemorySetting *)grown;
        settings->capacity = capacity;
    }
    MemorySetting entry = {copy_text(section), copy_text(key), copy};
    // Either copy may be null here, which free accepts. The count has not been raised yet, so the
    // store's contents are unchanged.
    if (entry.section == NULL || entry.key == NULL) {
        free(entry.section);
        free(entry.key);
        free(copy);
        return 0;
    }
    settings->entries[settings->count++] = entry;
    return 1;
}

static uint32_t memory_read_string(void *context, const char *section, const char *key,
                                   const char *fallback, char *buffer, uint32_t bytes)
{
    const char *value = memory_settings_value((const MemorySettings *)context, section, key);
    if (value == NULL)
        value = fallback != NULL ? fallback : "";
    size_t length = strlen(value);
    // With bytes 4, the value "hello" is stored as "hel" and 3 is returned. bytes must be at least
    // 1, or the subtraction wraps.
    if (length > bytes - 1)
        length = bytes - 1;
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    return (uint32_t)length;
}

static int32_t memory_read_int(void *context, const char *section, const char *key,
                               int32_t fallback)
{
    const char *value = memory_settings_value((const MemorySettings *)context, section, key);
    // An empty value gives the fallback, but one without leading digits, such as "abc", is parsed
    // and gives 0.
    if (value == NULL || value[0] == '\0')
        return fallback;
    return settings_parse_int(value);
}

static int memory_write_string(void *context, const char *section, const char *key,
                               const char *value)
{
    MemorySettings *settings = (MemorySettings *)context;
    settings->writes++;
    if (settings->refuse_writes)
        return 0;
    return memory_settings_set(settings, section, key, value);
}

SettingsStore memory_settings_store(MemorySettings *settings)
{
    SettingsStore store = {settings, memory_read_string, memory_read_int, memory_write_string};
    return store;
}
