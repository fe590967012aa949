/*
 * clip_select: pastes the Nth entry of the history, counted from the newest
 * through folders in walk order, into the foreground application. The
 * history is left as it is; no lock, no wait.
 */
#include <windows.h>

#include "clip/cmd_number.h"
#include "clip/paste_keys.h"
#include "support/host_interface.h"
#include "support/items.h"

/* Carried through walk_entries. */
struct SelectWalk {
    HWND host;
    int32_t counter; /* entries seen so far */
    int32_t wanted;  /* number of the entry to paste, from 1 */
};

/* Pastes the entry whose number is wanted and ends the walk there. */
static int select_visitor(HostItem *entry, void *data)
{
    SelectWalk *walk = (SelectWalk *)data;
    walk->counter++;
    if (walk->counter != walk->wanted)
        return 1;
    item_to_clipboard(walk->host, entry);
    send_paste_keys(walk->host, GetForegroundWindow());
    return 0;
}

extern "C" int WINAPI clip_select(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (invocation == NULL || (invocation->call_type & CALL_USER) == 0)
        return 1;
    SelectWalk walk = {host, 0, read_cmd_number(invocation->cmd_line)};
    if (walk.wanted <= 0)
        return 1;
    walk_entries(host, select_visitor, &walk);
    return 1;
}
