/*
 * Waiting in the stand-in host: the one wait that goes on handling messages
 * while it waits, running a function on the host thread, and the locks of
 * the process-wide hooks.
 */
#include "standin/standin_internal.h"

int wait_handling_messages(HANDLE handle, DWORD timeout_ms, int all_messages)
{
    DWORD start = GetTickCount();
    DWORD mask = all_messages ? QS_ALLINPUT : QS_SENDMESSAGE;
    for (;;) {
        DWORD left = INFINITE;
        if (timeout_ms != INFINITE) {
            DWORD elapsed = GetTickCount() - start;
            left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
        }
        DWORD woke = MsgWaitForMultipleObjects(handle != NULL ? 1 : 0, &handle, FALSE, left, mask);
        if (handle != NULL && woke == WAIT_OBJECT_0)
            return 1;
        if (woke == WAIT_TIMEOUT)
            return handle == NULL;
        if (woke != WAIT_OBJECT_0 + (handle != NULL ? 1 : 0))
            return 0;
        MSG message;
        if (!all_messages) {
            /* Peeking hands the sent messages to their windows; posted ones stay queued. */
            PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

int on_host_thread(StandinHost *host)
{
    return GetCurrentThreadId() == host->thread_id;
}

LRESULT run_on_host(StandinHost *host, LRESULT (*function)(StandinHost *, void *), void *data)
{
    if (on_host_thread(host))
        return function(host, data);
    return SendMessageA(host->window, WM_STANDIN_RUN, (WPARAM)function, (LPARAM)data);
}

void enter_lazy_lock(CRITICAL_SECTION *lock, volatile LONG *ready)
{
    if (InterlockedCompareExchange(ready, 1, 0) == 0) {
        InitializeCriticalSection(lock);
        InterlockedExchange(ready, 2);
    }
    while (InterlockedCompareExchange(ready, 2, 2) != 2)
        Sleep(0);
    EnterCriticalSection(lock);
}
