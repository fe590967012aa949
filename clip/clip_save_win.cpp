/*
 * The save tool clip_save and its property dialog: one clipboard format of
 * the newest entry written byte for byte to a file named from a template
 * (save_template.h does the naming) under the SaveFolder text.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clip/clip_resource.h"
#include "clip/clip_settings.h"
#include "clip/clip_shared_win.h"
#include "clip/save_template.h"
#include "support/items_win.h"
#include "support/text_builder.h"

/* 保存に失敗しました */
static const char SAVE_FAILED_TEXT[] =
    "\x95\xDB\x91\xB6\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
/* ファイル作成に失敗しました */
static const char CREATE_FAILED_TEXT[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD";

static void read_local_clock(void *ctx, SaveClock *out)
{
    (void)ctx;
    SYSTEMTIME now;
    GetLocalTime(&now);
    out->year = now.wYear;
    out->month = now.wMonth;
    out->day = now.wDay;
    out->hour = now.wHour;
    out->minute = now.wMinute;
    out->second = now.wSecond;
}

/* The only messages the tool shows, owned by NIRU's window. */
static void show_failure(HWND host, const char *text, const char *caption)
{
    force_foreground(host);
    MessageBoxA(host, text, caption, MB_OK);
}

/* folder + the expanded template, as one heap string (free()), or null. */
static char *build_template_path(const char *folder, const char *template_text, const void *data,
                                 uint32_t size)
{
    TextBuilder builder = text_append(NULL, folder, (int32_t)strlen(folder));
    builder = expand_save_template(builder, template_text, read_local_clock, NULL, data, size);
    /* Null for a builder that lost bytes: a name with a gap would be some
     * other file. */
    char *path = text_join(builder);
    text_free(builder);
    return path;
}

/* A new temporary file in folder, or else in the current directory, as a
 * heap string (free()); null when neither gives one. */
static char *make_temporary_path(const char *folder)
{
    char name[MAX_PATH];
    if (GetTempFileNameA(folder, "TMP", 0, name) == 0 &&
        GetTempFileNameA(".\\", "TMP", 0, name) == 0)
        return NULL;
    size_t length = strlen(name);
    char *path = (char *)malloc(length + 1);
    if (path != NULL)
        memcpy(path, name, length + 1);
    return path;
}

extern "C" int WINAPI clip_save(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (!(invocation->call_type & (CALL_USER | CALL_HISTORY_ADDED)))
        return 1;
    /* A format name over 255 bytes is used cut (no format has such a name, so
     * the file comes out empty); a digit run of any length is read without a
     * buffer. */
    SaveCommand command;
    if (!split_save_command(invocation->cmd_line, &command))
        return 1;
    const char *folder = clip_settings()->SaveFolder;
    HostItem *entry = get_first_entry(host);
    void *copy = get_format_bytes(host, command.format_name);
    uint32_t size = get_format_size(host, command.format_name);
    if (entry == NULL || (size != 0 && copy == NULL)) {
        show_failure(host, SAVE_FAILED_TEXT, command.format_name);
        if (copy != NULL)
            LocalFree(copy);
        return 1;
    }
    /* An entry without the format gives an empty file. */
    if (copy == NULL)
        size = 0;

    char *path = command.template_text != NULL
                     ? build_template_path(folder, command.template_text, copy, size)
                     : make_temporary_path(folder);
    FILE *file = path != NULL ? fopen(path, "wb") : NULL;
    if (file != NULL) {
        int written = size == 0 || fwrite(copy, 1, size, file) == size;
        /* fclose flushes what is still buffered: its failure is a write
         * failure too. */
        written = fclose(file) == 0 && written;
        if (!written) {
            /* A file cut short would pass for a saved copy: it goes, and the
             * user is told that saving failed, naming the file. */
            DeleteFileA(path);
            show_failure(host, SAVE_FAILED_TEXT, path);
        }
    } else {
        /* Without a path (no temporary name anywhere, or no memory) the
         * message names the folder that was asked for. */
        const char *caption = path != NULL ? path : (folder[0] != '\0' ? folder : ".\\");
        show_failure(host, CREATE_FAILED_TEXT, caption);
    }
    if (copy != NULL)
        LocalFree(copy);
    free(path);
    return 1;
}

static INT_PTR CALLBACK save_property_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                                  LPARAM lparam)
{
    ClipSettings *settings = clip_property_record(dialog, message, lparam);
    if (settings == NULL)
        return FALSE;
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_SAVE_FOLDER, settings->SaveFolder);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        GetDlgItemTextA(dialog, IDC_SAVE_FOLDER, settings->SaveFolder, CLIP_NAME_BYTES);
        EndDialog(dialog, 1);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}

extern "C" int WINAPI clip_save_property(HWND parent, void *host_data)
{
    (void)host_data;
    return run_clip_property(parent, IDD_CLIP_SAVE, save_property_dialog_proc);
}
