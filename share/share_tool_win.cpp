/*
 * The tool function through which NIRU's events reach NIRUShare, the
 * property function that runs the settings dialog, and the stop routine.
 */
#include "share/share_tool_win.h"
#include "share/discovery_win.h"
#include "share/sender_win.h"
#include "share/server_win.h"
#include "share/share_dialog_win.h"
#include "share/share_settings_win.h"
#include "support/host_interface_win.h"
#include "support/plugin_module_win.h"
#include "support/settings_path.h"

#include <stdio.h>

void stop_sharing(ShareRunning *record)
{
    /* Neither waits in a way that keeps NIRU's windows from answering:
     * stop_server answers messages sent to this thread while it waits for
     * the listener (which may be inside EmptyClipboard, waiting for NIRU's
     * window, the clipboard's owner), and stop_sends waits for nobody. */
    /* The discovery worker first: once it is stopped, nothing adds members
     * or writes the settings file while the record is cleared. */
    stop_discovery();
    stop_server(record);
    stop_sends(record);
    release_share_running(record);
}

/* Exported as "clipbord_share" (sic) and "clipbord_share_property": the
 * names NIRU binds by, which must not be corrected (share_main_win.cpp). */
extern "C" int WINAPI clipbord_share(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)host;
    if (invocation == NULL)
        return 1;
    ShareRunning *record = share_running();
    /* The call type is compared for equality: a combination of bits is no
     * event of ours. */
    if (items != NULL && invocation->call_type == CALL_HISTORY_ADDED) {
        if (record->server_thread == SHARE_NO_THREAD)
            start_server(record);
        if (!discovery_running())
            start_discovery(record->settings); /* nothing without AUTOREG and a passphrase */
        send_clipboard(record);
    } else if (items == NULL && invocation->call_type == CALL_STARTUP) {
        stop_sharing(record);
        /* Cleared first: settings that cannot be loaded are none, not
         * those of before. */
        clear_share_settings(record->settings);
        load_share_settings(record->settings);
        start_server(record);
        start_discovery(record->settings);
    } else if (items == NULL && invocation->call_type == CALL_SHUTDOWN) {
        stop_sharing(record);
        clear_share_settings(record->settings);
    }
    return 1;
}

#define SAVED_NOTICE                                                                               \
    "\x90\xdd\x92\xe8\x82\xf0\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n"                   \
    "\x8e\x9f\x89\xf1"                                                                             \
    "NIRU"                                                                                         \
    "\x8b\x4e\x93\xae\x8e\x9e\x82\xa9\x82\xe7\x90\xdd\x92\xe8\x82\xaa\x94\xbd\x89\x66\x82\xb3\x82" \
    "\xea"                                                                                         \
    "\x82\xdc\x82\xb7\n"                                                                           \
    "NIRU"                                                                                         \
    "\x82\xf0\x8d\xc4\x8b\x4e\x93\xae\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2"
/* 設定を保存しました / 次回NIRU起動時から設定が反映されます / NIRUを再起動して下さい */

/* 設定を保存できませんでした, then 設定ファイル: and the path. */
#define NOT_SAVED_TEXT                                                                             \
    "\x90\xdd\x92\xe8\x82\xf0\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82" \
    "\xb5"                                                                                         \
    "\x82\xbd"
#define SETTINGS_FILE_LABEL "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b: "

/* Tells the user that the settings could not be written, and where they
 * were to go; the record keeps the edited values for this run. */
static void show_not_saved(HWND parent)
{
    char path[SHARE_PATH_BYTES];
    char text[SHARE_PATH_BYTES + 128];
    if (get_settings_path(path, sizeof path))
        snprintf(text, sizeof text, "%s\n%s%s", NOT_SAVED_TEXT, SETTINGS_FILE_LABEL, path);
    else
        snprintf(text, sizeof text, "%s", NOT_SAVED_TEXT);
    MessageBoxA(parent, text, "NIRUShare", MB_OK | MB_ICONWARNING);
}

extern "C" int WINAPI clipbord_share_property(HWND parent, void *host_data)
{
    (void)host_data;
    /* NIRU's window keeps running its messages under the modal dialog, so
     * the property function can be called again while the dialog is open:
     * reloading the record under it would lose what the user is editing,
     * and a second dialog would edit the same record. The open one comes
     * to the front instead. */
    if (share_dialog_raise())
        return 1;
    ShareRunning *record = share_running();
    stop_sharing(record);
    clear_share_settings(record->settings);
    load_share_settings(record->settings);
    /* The dialog edits a copy; the settings in force stay in force (a
     * copy made meanwhile starts the server with them) until OK. A copy
     * that cannot be had is a dialog that cannot be made. */
    ShareSettings edited;
    if (!copy_share_settings(&edited, record->settings))
        return 1;
    /* -1 (the dialog could not be made) is no OK. */
    if (show_share_dialog(get_plugin_module(), parent, &edited) != 1) {
        clear_share_settings(&edited);
        return 1;
    }
    /* OK: the copy replaces the settings in force once nothing runs on
     * them; sharing starts again with the next copy. */
    stop_sharing(record);
    clear_share_settings(record->settings);
    *record->settings = edited;
    if (save_share_settings(record->settings))
        MessageBoxA(parent, SAVED_NOTICE, "NIRUShare", MB_OK);
    else
        show_not_saved(parent);
    return 1;
}
