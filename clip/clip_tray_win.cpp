/*
 * The tray icon tool clip_tray, its property dialog and the animation
 * thread (see clip_tray_win.h). Only the image of NIRU's existing tray icon is
 * changed (NIM_MODIFY with NIF_ICON), never its tip or its messages.
 */
#include "clip/clip_tray_win.h"

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#include "clip/clip_resource.h"
#include "clip/clip_settings.h"
#include "clip/clip_shared_win.h"
#include "clip/queue_state_win.h"
#include "support/host_interface_win.h"
#include "support/plugin_module_win.h"
#include "support/plugin_thread_win.h"

static_assert(NOTIFYICONDATAA_V1_SIZE == 88, "first NOTIFYICONDATA version");

static const char TRAY_MUTEX_NAME[] = "change_clip_tray";

/* The icon that stays after an animation, as the settings say now. */
static const char *resting_icon_name(const ClipSettings *settings)
{
    return get_queue_mode() ? settings->QueueIconName : settings->SleepIconName;
}

/* Thread body; record is a malloc'd TrayAnimation, freed here. Ends through
 * end_plugin_thread (never returns). */
static DWORD WINAPI tray_animation_thread(LPVOID record);

int start_tray_animation(HWND host, HMODULE module, const char *frame_base, int32_t frame_count,
                         uint32_t interval, const char *resting_icon)
{
    TrayAnimation *record = (TrayAnimation *)malloc(sizeof *record);
    if (record == NULL)
        return 0;
    /* A name too long for the record is not used at all: a cut name would
     * name another file. */
    make_frame_base_name(record->frame_base_name, frame_base);
    copy_tray_name(record->resting_icon_name, resting_icon);
    record->module = module;
    record->host = host;
    record->icon_id = HOST_TRAY_ICON_ID;
    record->frame_count = frame_count;
    /* The thread holds the tray mutex for the whole animation: an endless
     * interval (the dialog's 4294967295, stored as -1) would hold it, and
     * keep the plug-in loaded, for ever. */
    record->interval = interval < TRAY_INTERVAL_MAX_MS ? interval : (uint32_t)TRAY_INTERVAL_MAX_MS;
    if (!start_plugin_thread(tray_animation_thread, record, 0, NULL)) {
        free(record);
        return 0;
    }
    return 1;
}

int refresh_tray_icon(HWND host)
{
    return start_tray_animation(host, get_plugin_module(), NULL, 0, 0,
                                resting_icon_name(clip_settings()));
}

/* Loads an icon file at 16 x 16, shows it in the tray and destroys it; a
 * file that does not load leaves the previous image. */
static void show_icon_file(const TrayAnimation *record, NOTIFYICONDATAA *update, const char *file)
{
    /* Not shared: a shared icon must not be destroyed, and one loaded from a
     * file has no module to be shared through anyway. */
    HICON icon = (HICON)LoadImageA(record->module, file, IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
    if (icon == NULL)
        return;
    update->hIcon = icon;
    Shell_NotifyIconA(NIM_MODIFY, update);
    DestroyIcon(icon);
}

static DWORD WINAPI tray_animation_thread(LPVOID parameter)
{
    TrayAnimation *record = (TrayAnimation *)parameter;
    HANDLE mutex = CreateMutexA(NULL, FALSE, TRAY_MUTEX_NAME);
    if (mutex != NULL) {
        /* Time-out 0: while another animation runs this one is dropped. An
         * animation thread that died holding the mutex leaves it abandoned,
         * which counts as taken. */
        DWORD wait = WaitForSingleObject(mutex, 0);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
            NOTIFYICONDATAA update;
            memset(&update, 0, sizeof update);
            update.cbSize = NOTIFYICONDATAA_V1_SIZE;
            update.hWnd = record->host;
            update.uID = record->icon_id;
            update.uFlags = NIF_ICON;
            for (int32_t frame = 0; frame < record->frame_count; frame++) {
                char file[TRAY_NAME_BYTES];
                if (make_frame_file_name(file, record->frame_base_name, frame))
                    show_icon_file(record, &update, file);
                Sleep(record->interval);
            }
            if (record->resting_icon_name[0] != '\0')
                show_icon_file(record, &update, record->resting_icon_name);
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
    }
    free(record);
    end_plugin_thread(0);
}

extern "C" int WINAPI clip_tray(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    const ClipSettings *settings = clip_settings();
    if (invocation->call_type & CALL_HISTORY_ADDED)
        start_tray_animation(host, get_plugin_module(), settings->ChangeIconName,
                             settings->ChangeCount, (uint32_t)settings->ChangeInterval,
                             resting_icon_name(settings));
    else
        refresh_tray_icon(host);
    return 1;
}

/* Dialog procedure of dialog 102; answers FALSE to every message. */
static INT_PTR CALLBACK tray_property_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                                  LPARAM lparam)
{
    ClipSettings *settings = clip_property_record(dialog, message, lparam);
    if (settings == NULL)
        return FALSE;
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_SLEEP_ICON_NAME, settings->SleepIconName);
        SetDlgItemTextA(dialog, IDC_QUEUE_ICON_NAME, settings->QueueIconName);
        SetDlgItemTextA(dialog, IDC_CHANGE_ICON_NAME, settings->ChangeIconName);
        SetDlgItemInt(dialog, IDC_CHANGE_COUNT, (UINT)settings->ChangeCount, FALSE);
        SetDlgItemInt(dialog, IDC_CHANGE_INTERVAL, (UINT)settings->ChangeInterval, FALSE);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        GetDlgItemTextA(dialog, IDC_SLEEP_ICON_NAME, settings->SleepIconName, CLIP_NAME_BYTES);
        GetDlgItemTextA(dialog, IDC_QUEUE_ICON_NAME, settings->QueueIconName, CLIP_NAME_BYTES);
        GetDlgItemTextA(dialog, IDC_CHANGE_ICON_NAME, settings->ChangeIconName, CLIP_NAME_BYTES);
        /* An empty or unreadable field reads as 0. */
        settings->ChangeCount = (int32_t)GetDlgItemInt(dialog, IDC_CHANGE_COUNT, NULL, FALSE);
        settings->ChangeInterval = (int32_t)GetDlgItemInt(dialog, IDC_CHANGE_INTERVAL, NULL, FALSE);
        EndDialog(dialog, 1);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}

extern "C" int WINAPI clip_tray_property(HWND parent, void *host_data)
{
    (void)host_data;
    return run_clip_property(parent, IDD_CLIP_TRAY, tray_property_dialog_proc);
}
