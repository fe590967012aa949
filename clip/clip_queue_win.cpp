/*
 * The queue tool clip_queue: switches queue mode, in which NIRU's history
 * holds only the entries copied since the switch, oldest first, while the
 * history from before is set aside (queue_state_win.h); clip_stack pastes the
 * queued entries.
 */
#include <windows.h>

#include "clip/clip_shared_win.h"
#include "clip/clip_tray_win.h"
#include "clip/queue_state_win.h"
#include "support/items_win.h"

static void switch_on(HWND host, const char *sound_file)
{
    /* Without a root there is no history to set aside, and a queue could not
     * be kept either: queue mode stays off, silently, as every failure. */
    HostItem *root = (HostItem *)SendMessageA(host, WM_HOST_GET_HISTORY, 0, 0);
    if (root == NULL)
        return;
    play_tool_sound(sound_file);
    set_queue_mode(1);
    set_queue_saved_history(root->child);
    root->child = NULL;
    refresh_tray_icon(host);
    notify_history_changed(host);
}

/* Puts the set-aside history after the queued entries. The chain is let go
 * of only once it is back in the tree; 0 when there was no root. */
static int hand_back_history(HWND host)
{
    if (!append_entries(host, get_queue_saved_history()))
        return 0;
    set_queue_saved_history(NULL);
    return 1;
}

static void switch_off(HWND host)
{
    /* Without a root the set-aside history has nowhere to go: the mode stays
     * on and the history stays set aside. */
    if (!hand_back_history(host))
        return;
    set_queue_mode(0);
    refresh_tray_icon(host);
    notify_history_changed(host);
}

/* NIRU has just put a new entry first: it goes to the end of the queue, or
 * is dropped when it is the queued entry that clip_stack put back on the
 * clipboard. An entry with other contents is the user's copy: no entry of
 * clip_stack's came (it put nothing, or the history made none of a change
 * repeating its first entry), so the flag is spent and the copy queued. */
static void queue_new_entry(HWND host, const char *sound_file)
{
    play_tool_sound(sound_file);
    HostItem *entry = take_first_entry(host);
    int ours = get_queue_skip_next() && entry != NULL &&
               entry_fingerprint(host, entry) == get_queue_skip_fingerprint();
    set_queue_skip_next(0);
    if (ours) {
        free_item(host, entry);
    } else if (entry != NULL && !append_entries(host, entry)) {
        free_item(host, entry);
    }
    notify_history_changed(host);
}

extern "C" int WINAPI clip_queue(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    uint32_t call = invocation->call_type;
    if (call & CALL_USER) {
        if (get_queue_mode())
            switch_off(host);
        else
            switch_on(host, invocation->cmd_line);
        return 1;
    }
    if (!get_queue_mode())
        return 1;
    if (call & CALL_HISTORY_ADDED) {
        queue_new_entry(host, invocation->cmd_line);
    } else if (call & CALL_SHUTDOWN) {
        /* NIRU keeps the whole history; the mode itself stays on. */
        hand_back_history(host);
        notify_history_changed(host);
    } else {
        notify_history_changed(host);
    }
    return 1;
}
