/* NIRUClip's three settings sections read from and written to a settings
 * store (see clip_settings.h). */
#include "clip/clip_settings.h"

#include <stdio.h>
#include <string.h>

static const char HISTORY_SECTION[] = "clip_history";
static const char TRAY_SECTION[] = "clip_tray";
static const char SAVE_SECTION[] = "clip_save";

/* "%1～%2": the wave dash is the code page 932 pair 81 60. */
static const char DEFAULT_FOLDER_NAME_FORMAT[] = "\x25\x31\x81\x60\x25\x32";

void load_clip_settings_from(const SettingsStore *store, ClipSettings *record)
{
    /* Read in the order of the record; the strings arrive cut to their
     * fields (255 bytes and the NUL). */
    record->HistoryMax = settings_read_int(store, HISTORY_SECTION, "HistoryMax", 10);
    record->FolderMax = settings_read_int(store, HISTORY_SECTION, "FolderMax", 5);
    record->FolderItemMax = settings_read_int(store, HISTORY_SECTION, "FolderItemMax", 10);
    settings_read_string(store, HISTORY_SECTION, "FolderNameFormat", DEFAULT_FOLDER_NAME_FORMAT,
                         record->FolderNameFormat, CLIP_NAME_BYTES);
    settings_read_string(store, TRAY_SECTION, "SleepIconName", "", record->SleepIconName,
                         CLIP_NAME_BYTES);
    settings_read_string(store, TRAY_SECTION, "QueueIconName", "", record->QueueIconName,
                         CLIP_NAME_BYTES);
    settings_read_string(store, TRAY_SECTION, "ChangeIconName", "", record->ChangeIconName,
                         CLIP_NAME_BYTES);
    record->ChangeCount = settings_read_int(store, TRAY_SECTION, "ChangeCount", 0);
    record->ChangeInterval = settings_read_int(store, TRAY_SECTION, "ChangeInterval", 0);
    settings_read_string(store, SAVE_SECTION, "SaveFolder", "", record->SaveFolder,
                         CLIP_NAME_BYTES);
}

/* A string field (CLIP_NAME_BYTES bytes) as the file keeps it: cut at its
 * last byte even if the record lost its NUL, so that a damaged record is
 * never read past the field. */
static int write_text(const SettingsStore *store, const char *section, const char *key,
                      const char *field)
{
    char text[CLIP_NAME_BYTES];
    size_t length = strnlen(field, CLIP_NAME_BYTES - 1);
    memcpy(text, field, length);
    text[length] = '\0';
    return settings_write_string(store, section, key, text);
}

static int write_number(const SettingsStore *store, const char *section, const char *key,
                        int32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", (int)value);
    return settings_write_string(store, section, key, text);
}

int save_clip_settings_to(const SettingsStore *store, const ClipSettings *record)
{
    /* Every key is tried, so that one that fails does not hold back the
     * others; the result says whether all of them were written. */
    int written = 1;
    written &= write_number(store, HISTORY_SECTION, "HistoryMax", record->HistoryMax);
    written &= write_number(store, HISTORY_SECTION, "FolderMax", record->FolderMax);
    written &= write_number(store, HISTORY_SECTION, "FolderItemMax", record->FolderItemMax);
    written &= write_text(store, HISTORY_SECTION, "FolderNameFormat", record->FolderNameFormat);
    written &= write_text(store, TRAY_SECTION, "SleepIconName", record->SleepIconName);
    written &= write_text(store, TRAY_SECTION, "QueueIconName", record->QueueIconName);
    written &= write_text(store, TRAY_SECTION, "ChangeIconName", record->ChangeIconName);
    written &= write_number(store, TRAY_SECTION, "ChangeCount", record->ChangeCount);
    written &= write_number(store, TRAY_SECTION, "ChangeInterval", record->ChangeInterval);
    written &= write_text(store, SAVE_SECTION, "SaveFolder", record->SaveFolder);
    return written;
}
