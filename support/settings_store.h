/*
 * Where a plug-in's settings are read from and written to: one section of
 * keys with string values, read with a default. Windows keeps them in the
 * per-user settings file (settings_store_win.h: the private-profile
 * functions); tests keep them in memory (settings_store_memory.h), so that
 * loading, defaults, bounds and hidden keys are tested natively. The
 * reading rules are those of the private-profile functions, which the
 * in-memory store reproduces: section and key names compare without
 * regard to ASCII case; a string reads as its default only when the key
 * is absent (an empty value is empty), an integer when the key is absent
 * or its value empty; an integer is read from the value's leading digits
 * (settings_parse_int).
 * Portable; no Windows header.
 */
#ifndef SUPPORT_SETTINGS_STORE_H
#define SUPPORT_SETTINGS_STORE_H

#include <stdint.h>

struct SettingsStore {
    void *context;
    /* Copies the value (or fallback when the key is absent) into
     * buffer, cut to bytes - 1 bytes and NUL-terminated; returns the bytes
     * copied. bytes is at least 1. */
    uint32_t (*read_string)(void *context, const char *section, const char *key,
                            const char *fallback, char *buffer, uint32_t bytes);
    /* The value read as an integer, or fallback when the key is absent or empty. */
    int32_t (*read_int)(void *context, const char *section, const char *key, int32_t fallback);
    /* Sets the value (null removes the key). 1, or 0 when refused. */
    int (*write_string)(void *context, const char *section, const char *key, const char *value);
};

static inline uint32_t settings_read_string(const SettingsStore *store, const char *section,
                                            const char *key, const char *fallback, char *buffer,
                                            uint32_t bytes)
{
    return store->read_string(store->context, section, key, fallback, buffer, bytes);
}

static inline int32_t settings_read_int(const SettingsStore *store, const char *section,
                                        const char *key, int32_t fallback)
{
    return store->read_int(store->context, section, key, fallback);
}

static inline int settings_write_string(const SettingsStore *store, const char *section,
                                        const char *key, const char *value)
{
    return store->write_string(store->context, section, key, value);
}

/* The integer the private-profile functions read from a value: optional
 * blanks, an optional sign, an optional base prefix (0x, 0o, 0b, in small
 * letters), then
 * digits up to the first other character (none: 0), wrapping as a 32-bit
 * value does. */
int32_t settings_parse_int(const char *value);

#endif
