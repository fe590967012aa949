/*
 * Connects the SettingsStore callbacks to the private-profile functions, with the file's path as
 * the context pointer. Nothing is cached here, so each read or write names the file anew.
 */
#include "support/settings_store_win.h"

#include <windows.h>

static uint32_t profile_read_string(void *context, const char *section, const char *key,
                                    const char *fallback, char *buffer, uint32_t bytes)
{
    return (uint32_t)GetPrivateProfileStringA(section, key, fallback != NULL ? fallback : "",
                                              buffer, bytes, (const char *)context);
}

static int32_t profile_read_int(void *context, const char *section, const char *key,
                                int32_t fallback)
{
    // The API returns an unsigned value; the cast restores negative settings and fallbacks.
    return (int32_t)GetPrivateProfileIntA(section, key, fallback, (const char *)context);
}

static int profile_write_string(void *context, const char *section, const char *key,
                                const char *value)
{
    // A null value makes Windows delete the key, as the store's contract asks.
    return WritePrivateProfileStringA(section, key, value, (const char *)context) ? 1 : 0;
}

SettingsStore private_profile_store(const char *path)
{
    // The cast drops const only to fit the context field; the callbacks turn it back into a const
    // path.
    SettingsStore store = {(void *)path, profile_read_string, profile_read_int,
                           profile_write_string};
    return store;
}
