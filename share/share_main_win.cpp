/*
 * NIRUShare's entry points: library attach and detach, and its one tool row.
 */
#include "share/discovery_win.h"
#include "share/share_tool_win.h"
#include "support/host_interface_win.h"
#include "support/plugin_module_win.h"

#include <string.h>

/* "clipbord_share" is spelt so on purpose: it is the function name that
 * NIRU records for the tool and binds by (with "clipbord_share_property"
 * for its settings); share.def exports it under the same name. */
static const ToolRow SHARE_TOOLS[] = {
    {"\x83\x4E\x83\x8A\x83\x62\x83\x76\x83\x7B\x81\x5B\x83\x68\x8B\xA4\x97\x4C\x28\x26\x53\x29"
     /* クリップボード共有(&S) */,
     "clipbord_share", "", CALL_HISTORY_ADDED | CALL_STARTUP | CALL_SHUTDOWN},
};

extern "C" int WINAPI get_tool_info(void *host_data, uint32_t index, ToolDescriptor *descriptor)
{
    (void)host_data;
    return fill_tool_descriptor(SHARE_TOOLS, 1, index, descriptor);
}

/* Detach through FreeLibrary, under the loader lock, where nothing may wait
 * for a thread or call Winsock (WSACleanup above all): stop_sharing runs at
 * CALL_SHUTDOWN on NIRU's thread instead. Every thread of NIRUShare (the
 * listener, the clients' senders, the resolver) holds a reference to this
 * library until it ends (support/plugin_thread_win.h), so a FreeLibrary
 * detaches it only once the last of them has ended. What is left here is
 * to raise the listener's stop flag, so that nothing could go on, and to
 * release the lists when nothing uses them: no listener and no sender (a
 * sender left means NIRU unloads without its shut-down; its worker keeps
 * the library, so this is not reached while it lives). Nothing waits. */
static void release_at_detach(ShareRunning *record)
{
    InterlockedExchange(&record->server_stopping, 1);
    /* The discovery worker, too, is only told; it uses nothing of the
     * record. */
    discovery_signal_stop();
    if (record->server_thread != SHARE_NO_THREAD)
        return;
    for (int32_t i = 0; i < record->sender_count; i++)
        if (record->client_senders != NULL && record->client_senders[i] != NULL)
            return;
    release_share_running(record);
    clear_share_settings(record->settings);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        set_plugin_module(instance, "Marbo");
        /* Cleared first, so that stopping finds sockets and threads none
         * rather than 0, and has nothing to stop. */
        ShareSettings *settings = share_settings();
        memset(settings, 0, sizeof *settings);
        init_share_running(share_running(), settings);
        stop_sharing(share_running());
    } else if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
        release_at_detach(share_running());
    }
    /* At process exit (reserved not null) the other threads are gone
     * already and the process takes everything back: nothing to do. */
    return TRUE;
}
