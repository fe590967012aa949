/*
 * The tool function through which NIRU's events reach NIRUShare, and the
 * stop routine. The property function's dialog is not built yet: it does
 * nothing and returns 1.
 */
#include "share/share_tool.h"
#include "share/sender.h"
#include "share/server.h"
#include "support/host_interface.h"

void stop_sharing(ShareSettings *record)
{
    stop_server(record);
    stop_sends(record);
    clear_share_settings(record);
}

extern "C" int WINAPI clipbord_share(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)host;
    if (invocation == NULL)
        return 1;
    ShareSettings *record = share_settings();
    /* The call type is compared for equality: a combination of bits is no
     * event of ours. */
    if (items != NULL && invocation->call_type == CALL_HISTORY_ADDED) {
        if (record->server_thread == SHARE_NO_THREAD)
            start_server(record);
        send_clipboard(record);
    } else if (items == NULL && invocation->call_type == CALL_STARTUP) {
        stop_sharing(record);
        load_share_settings(record);
        start_server(record);
    } else if (items == NULL && invocation->call_type == CALL_SHUTDOWN) {
        stop_sharing(record);
    }
    return 1;
}

extern "C" int WINAPI clipbord_share_property(HWND parent, void *host_data)
{
    (void)parent;
    (void)host_data;
    return 1;
}
