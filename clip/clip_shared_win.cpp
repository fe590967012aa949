/* Win32 pieces shared by NIRUClip's tools (see clip_shared_win.h). */
#include "clip/clip_shared_win.h"

#include <mmsystem.h>
#include <string.h>

#include "clip/clip_settings.h"
#include "support/items_win.h"
#include "support/plugin_module_win.h"
#include "support/plugin_thread_win.h"
#include "support/settings_notice_win.h"

enum { CLIP_SOUND_FLAGS = SND_FILENAME | SND_NOWAIT | SND_ASYNC };
static_assert(CLIP_SOUND_FLAGS == 0x22001, "sound flags");

char *copy_entry_text(HWND host, HostItem *entry)
{
    uint32_t count = 0;
    char *copy = (char *)copy_entry_format(host, entry, "TEXT", &count);
    if (copy == NULL)
        return NULL;
    /* Clipboard text from another program need not end with its NUL; the
     * tools read it as a string, so one is made sure of. */
    if (count > 0 && memchr(copy, '\0', count) != NULL)
        return copy;
    char *ended = (char *)LocalAlloc(LMEM_FIXED, (SIZE_T)count + 1);
    if (ended != NULL) {
        memcpy(ended, copy, count);
        ended[count] = '\0';
    }
    LocalFree(copy);
    return ended;
}

uint32_t entry_fingerprint(HWND host, HostItem *entry)
{
    if (entry == NULL)
        return 0;
    /* TEXT wherever it stands (a history may keep the formats in another
     * order or add its own), else the first format that holds data. */
    HostItem *format = find_format_item(host, entry, "TEXT");
    if (format == NULL || format->data == NULL) {
        format = entry->child;
        while (format != NULL && (format->kind != ITEM_KIND_FORMAT || format->data == NULL))
            format = format->next;
    }
    uint32_t count = 0;
    unsigned char *bytes = (unsigned char *)copy_format_item(host, format, &count);
    if (bytes == NULL)
        return 0;
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < 4; i++)
        hash = (hash ^ ((count >> (8 * i)) & 0xFF)) * 16777619u;
    for (uint32_t i = 0; i < count; i++)
        hash = (hash ^ bytes[i]) * 16777619u;
    LocalFree(bytes);
    return hash;
}

void play_tool_sound(const char *sound_file)
{
    /* The sound plays on winmm's own thread, which may still start or run
     * when NIRU unloads this library; were winmm imported by nobody else, it
     * would go with this library and that thread would run into unmapped
     * code. */
    pin_system_library("winmm.dll");
    PlaySoundA(sound_file, NULL, CLIP_SOUND_FLAGS);
}

int run_clip_property(HWND parent, int dialog_id, DLGPROC proc)
{
    /* The dialog edits a copy: the tools go on reading the record as it
     * was while the dialog is open, and Cancel has nothing to undo. */
    ClipSettings edited = *clip_settings();
    INT_PTR result = DialogBoxParamA(get_plugin_module(), MAKEINTRESOURCEA(dialog_id), parent, proc,
                                     (LPARAM)&edited);
    /* -1 means the dialog could not be made: that is no OK. */
    if (result > 0) {
        *clip_settings() = edited;
        if (!save_clip_settings(clip_settings()))
            show_settings_not_saved(parent);
    }
    return 1;
}

ClipSettings *clip_property_record(HWND dialog, UINT message, LPARAM lparam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
    return (ClipSettings *)GetWindowLongPtrA(dialog, DWLP_USER);
}
