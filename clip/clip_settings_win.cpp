/* NIRUClip's settings record and the settings file (see clip_settings.h). */
#include <windows.h>
#include <stdio.h>

#include "clip/clip_settings.h"
#include "support/settings_path.h"

/* "%1～%2": the wave dash is the code page 932 pair 81 60. */
static const char DEFAULT_FOLDER_NAME_FORMAT[] = "\x25\x31\x81\x60\x25\x32";

static ClipSettings settings;

ClipSettings *clip_settings(void)
{
    return &settings;
}

int load_clip_settings(ClipSettings *record)
{
    char path[256];
    if (record == NULL || !get_settings_path(path, sizeof path))
        return 0;
    record->HistoryMax = (int32_t)GetPrivateProfileIntA("clip_history", "HistoryMax", 10, path);
    record->FolderMax = (int32_t)GetPrivateProfileIntA("clip_history", "FolderMax", 5, path);
    record->FolderItemMax =
        (int32_t)GetPrivateProfileIntA("clip_history", "FolderItemMax", 10, path);
    GetPrivateProfileStringA("clip_history", "FolderNameFormat", DEFAULT_FOLDER_NAME_FORMAT,
                             record->FolderNameFormat, CLIP_NAME_BYTES, path);
    GetPrivateProfileStringA("clip_tray", "SleepIconName", "", record->SleepIconName,
                             CLIP_NAME_BYTES, path);
    GetPrivateProfileStringA("clip_tray", "QueueIconName", "", record->QueueIconName,
                             CLIP_NAME_BYTES, path);
    GetPrivateProfileStringA("clip_tray", "ChangeIconName", "", record->ChangeIconName,
                             CLIP_NAME_BYTES, path);
    record->ChangeCount = (int32_t)GetPrivateProfileIntA("clip_tray", "ChangeCount", 0, path);
    record->ChangeInterval = (int32_t)GetPrivateProfileIntA("clip_tray", "ChangeInterval", 0, path);
    GetPrivateProfileStringA("clip_save", "SaveFolder", "", record->SaveFolder, CLIP_NAME_BYTES,
                             path);
    return 1;
}

/* One key; 1 when it was written. */
static int write_text(const char *section, const char *key, const char *text, const char *path)
{
    return WritePrivateProfileStringA(section, key, text, path) ? 1 : 0;
}

static int write_number(const char *section, const char *key, int32_t value, const char *path)
{
    char text[16];
    snprintf(text, sizeof text, "%d", (int)value);
    return write_text(section, key, text, path);
}

int save_clip_settings(const ClipSettings *record)
{
    char path[256];
    if (record == NULL || !get_settings_path(path, sizeof path))
        return 0;
    /* Every key is tried, so that one that fails does not hold back the
     * others; the result says whether all of them were written. */
    int written = 1;
    written &= write_number("clip_history", "HistoryMax", record->HistoryMax, path);
    written &= write_number("clip_history", "FolderMax", record->FolderMax, path);
    written &= write_number("clip_history", "FolderItemMax", record->FolderItemMax, path);
    written &= write_text("clip_history", "FolderNameFormat", record->FolderNameFormat, path);
    written &= write_text("clip_tray", "SleepIconName", record->SleepIconName, path);
    written &= write_text("clip_tray", "QueueIconName", record->QueueIconName, path);
    written &= write_text("clip_tray", "ChangeIconName", record->ChangeIconName, path);
    written &= write_number("clip_tray", "ChangeCount", record->ChangeCount, path);
    written &= write_number("clip_tray", "ChangeInterval", record->ChangeInterval, path);
    written &= write_text("clip_save", "SaveFolder", record->SaveFolder, path);
    return written;
}
