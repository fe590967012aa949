/*
 * clip_select: pastes the Nth entry of the history, counted from the newest
 * through folders in walk order, into the foreground application. The
 * history is left as it is; no lock, no wait.
 */
#include <windows.h>

#include "clip/cmd_number.h"
#include "clip/paste_keys_win.h"
#include "support/host_interface_win.h"
#include "support/items_win.h"

extern "C" int WINAPI clip_select(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (invocation == NULL || (invocation->call_type & CALL_USER) == 0)
        return 1;
    /* A put that did not take effect (another program holding the
     * clipboard) would paste whatever the clipboard holds: no keys then. */
    HostItem *entry = get_nth_entry(host, read_cmd_number(invocation->cmd_line));
    if (entry != NULL && put_on_clipboard(host, entry))
        send_paste_keys(host, GetForegroundWindow());
    return 1;
}
