/*
 * clip_stack: pastes one history entry into the foreground application and
 * takes it off the history, under the paste mutex. Normal mode pastes the
 * newest entry and leaves the next one on the clipboard; queue mode puts the
 * oldest queued entry on the clipboard and pastes it.
 */
#include <windows.h>

#include "clip/clip_shared_win.h"
#include "clip/cmd_number.h"
#include "clip/paste_keys_win.h"
#include "clip/queue_state_win.h"
#include "support/host_interface_win.h"
#include "support/items_win.h"

/* Waits ms milliseconds while answering the messages that other threads
 * send to this one, NIRU's. The application in front reads the clipboard
 * during this wait, and reading it may need an answer from the clipboard's
 * owner, which is NIRU's window (a delayed-rendered format; under Wine even
 * opening the clipboard asks the owner): a plain sleep would leave the
 * reader stuck until the wait is over and the clipboard has moved on.
 * Posted messages stay queued, so no tool call can start in between. */
static void wait_answering_sent_messages(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        DWORD woken = MsgWaitForMultipleObjectsEx(0, NULL, ms - elapsed, QS_SENDMESSAGE, 0);
        if (woken == WAIT_TIMEOUT)
            return;
        if (woken != WAIT_OBJECT_0) {
            Sleep(ms - elapsed);
            return;
        }
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

/* Stack order: paste what the clipboard holds (the newest entry), let the
 * target read it, then drop that entry and offer the next one. The pasted
 * entry is taken off before the put (so that a history that makes no entry
 * of a change repeating its newest entry sees the next one as newest) and
 * freed only once the put took effect: were it dropped while the clipboard
 * kept it (another program holding the clipboard refuses the put), the
 * next press would paste it again and drop the next entry unpasted. A next
 * entry without data can never be put, and does not hold the pasted one. */
static void paste_in_stack_order(HWND host, DWORD wait)
{
    send_paste_keys(host, GetForegroundWindow());
    wait_answering_sent_messages(wait);
    HostItem *pasted = get_first_entry(host);
    HostItem **place = unlink_entry(host, pasted);
    HostItem *next = get_first_entry(host);
    if (next != NULL && !put_on_clipboard(host, next) && entry_has_data(next)) {
        if (place != NULL)
            relink_entry(place, pasted);
        return;
    }
    if (place != NULL)
        free_item(host, pasted);
}

/* Queue order: the oldest queued entry goes to the clipboard first, then is
 * pasted. The entry NIRU records for that clipboard change is ours, and
 * clip_queue discards it thanks to the skip flag. */
static void paste_in_queue_order(HWND host, DWORD wait)
{
    HostItem *oldest = get_first_entry(host);
    HostItem **place = unlink_entry(host, oldest);
    if (place == NULL) {
        /* Nothing goes to the clipboard, so no entry of ours is coming: the
         * flag must not swallow the user's next copy. The keys are not sent
         * either: they would paste the last entry once more. */
        set_queue_skip_next(0);
        return;
    }
    set_queue_skip_next(1);
    set_queue_skip_fingerprint(entry_fingerprint(host, oldest));
    if (!put_on_clipboard(host, oldest)) {
        /* The clipboard took nothing: no entry of ours is coming and no keys
         * go out (they would paste whatever the clipboard still holds). The
         * entry stays queued, unless it holds no data, which no press could
         * ever put. */
        set_queue_skip_next(0);
        if (entry_has_data(oldest))
            relink_entry(place, oldest);
        else
            free_item(host, oldest);
        return;
    }
    free_item(host, oldest);
    send_paste_keys(host, GetForegroundWindow());
    /* Still under the mutex: the next call cannot change the clipboard
     * before the target has read it. */
    wait_answering_sent_messages(wait);
}

extern "C" int WINAPI clip_stack(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (invocation == NULL || (invocation->call_type & CALL_USER) == 0)
        return 1;
    /* A negative wait would be read as an endless one while the mutex is
     * held; it means no wait. */
    int32_t wait = read_cmd_number(invocation->cmd_line);
    if (wait < 0)
        wait = 0;

    /* Not opened (the library's own handle is gone): go on without it. An
     * abandoned mutex is taken over like a released one. */
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "NIRU_Paste");
    if (mutex != NULL)
        WaitForSingleObject(mutex, INFINITE);
    if (get_queue_mode() == 1)
        paste_in_queue_order(host, (DWORD)wait);
    else
        paste_in_stack_order(host, (DWORD)wait);
    notify_history_changed(host);
    if (mutex != NULL) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return 1;
}
