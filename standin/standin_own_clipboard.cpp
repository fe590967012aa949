/*
 * The stand-in host as the clipboard's owner, as NIRU is: with the switch
 * on, the host puts each entry it has taken up back on the clipboard from
 * its window once the CALL_HISTORY_ADDED round has returned, so that its
 * window owns the clipboard, and any program's EmptyClipboard then sends
 * WM_DESTROYCLIPBOARD to it and waits for the host thread. And a shut-down
 * made to come while a plug-in's thread is putting something on the
 * clipboard: the plug-in's EmptyClipboard (through its import) waits until
 * standin_shutdown has begun and a moment more, so that the shut-down call
 * is inside whatever wait it makes when the owner's message is sent.
 */
#include "standin/standin_internal.h"

void standin_set_own_clipboard(StandinHost *host, int on)
{
    if (host != NULL)
        InterlockedExchange(&host->own_clipboard, on ? 1 : 0);
}

void put_back_owned(StandinHost *host, HostRecord *entry, DWORD seq)
{
    if (!InterlockedCompareExchange(&host->own_clipboard, 0, 0))
        return;
    /* Only when nothing changed the clipboard meanwhile and the entry is
     * still alive (a tool may have freed or replaced it). */
    HostRecord *record = find_record(host, &entry->item);
    if (record == NULL || !record->alive || GetClipboardSequenceNumber() != seq)
        return;
    if (item_to_clipboard_now(host, &entry->item))
        host->taken_seq = GetClipboardSequenceNumber(); /* the put makes no entry */
}

namespace
{

typedef BOOL(WINAPI *EmptyClipboardFn)(void);

/* One armed shut-down in the process at a time, as the import hooks are
 * process-wide. */
struct HeldEmpty {
    StandinHost *volatile host;
    volatile LONG armed;
    volatile LONG reached;
    DWORD hold_ms;
    void *real;
};
HeldEmpty held;

/* How long the held EmptyClipboard waits at most for the shut-down. */
const DWORD HELD_EMPTY_WAIT_MS = 10000;

BOOL WINAPI held_empty_clipboard(void)
{
    StandinHost *host = held.host;
    if (host != NULL && GetCurrentThreadId() != host->thread_id &&
        InterlockedExchange(&held.armed, 0)) {
        InterlockedExchange(&held.reached, 1);
        DWORD start = GetTickCount();
        while (!*(volatile int *)&host->shut_down && GetTickCount() - start < HELD_EMPTY_WAIT_MS)
            Sleep(5);
        Sleep(held.hold_ms);
    }
    return ((EmptyClipboardFn)held.real)();
}

} // namespace

int standin_shutdown_during_empty(StandinHost *host, const char *dll_name, DWORD hold_ms)
{
    HMODULE module = standin_plugin_module(host, dll_name);
    if (module == NULL)
        return 0;
    held.hold_ms = hold_ms;
    held.host = host;
    InterlockedExchange(&held.reached, 0);
    void *original = NULL;
    if (standin_hook_import(module, "USER32.dll", "EmptyClipboard", (void *)held_empty_clipboard,
                            &original) != 1)
        return 0;
    /* Armed again on a module hooked before: the import leads here already. */
    if (original != (void *)held_empty_clipboard)
        held.real = original;
    InterlockedExchange(&held.armed, 1);
    return 1;
}

int standin_empty_held(StandinHost *host)
{
    return host != NULL && held.host == host && InterlockedCompareExchange(&held.reached, 0, 0);
}
