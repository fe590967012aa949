/*
 * The stand-in host's thread and main window: the answers to the host
 * messages, the private messages that carry calls and syncs, the tray icon,
 * and starting and stopping the host (unloading the plug-ins at the end).
 */
#include "standin/standin_internal.h"

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs one host on a thread of its own, with the main window as the way in. standin_start creates
// the thread and waits until the window exists; other threads then reach the host by messages, and
// standin_stop posts the last of them and waits for the thread to end. The window procedure runs
// on the host thread, so requests are taken in turn and nest only when a handler itself sends or
// pumps messages. host->context says on whose behalf the host is acting and goes into the
// violation texts. The host's memory is released only while no host thread runs.
static const char HOST_WINDOW_CLASS[] = "NiruStandinHost";
static const char HOST_IDLE_CONTEXT[] = "the host";
static const char OTHER_THREAD_CONTEXT[] = "another thread";

/* Wine takes a visible notification-area icon off the display only after
 * about two seconds, and holds the next icon request back meanwhile; a
 * hidden icon goes at once. Tests keep it hidden, standin.exe shows it. */
static LONG tray_visible;

// Holds for the whole process and is read when a host adds its icon, so it has to be set before
// standin_start; a running host keeps the icon it has.
void standin_set_tray_visible(int visible)
{
    InterlockedExchange(&tray_visible, visible ? 1 : 0);
}

static void add_tray_icon(StandinHost *host)
{
    NOTIFYICONDATAA icon;
    memset(&icon, 0, sizeof icon);
    icon.cbSize = sizeof icon;
    icon.hWnd = host->window;
    icon.uID = HOST_TRAY_ICON_ID;
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.uCallbackMessage = WM_STANDIN_TRAY;
    icon.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    lstrcpynA(icon.szTip, "NIRU stand-in", sizeof icon.szTip);
    // Exchanging 0 for 0 only reads the setting atomically. The answer is kept with the host
    // because remove_tray_icon must go by how this icon was added, even if the setting has changed
    // since.
    host->tray_hidden = !InterlockedCompareExchange(&tray_visible, 0, 0);
    if (host->tray_hidden) {
        icon.uFlags |= NIF_STATE;
        icon.dwState = NIS_HIDDEN;
        // The mask names the state bits that the shell is to apply; without it dwState would have
        // no effect.
        icon.dwStateMask = NIS_HIDDEN;
    }
    host->tray_added = Shell_NotifyIconA(NIM_ADD, &icon) ? 1 : 0;
}

// Owns the icon data it is given and frees it. It also runs as a plain call on the host thread
// when the icon is hidden.
static DWORD WINAPI remove_tray_icon_thread(void *data)
{
    NOTIFYICONDATAA *icon = (NOTIFYICONDATAA *)data;
    Shell_NotifyIconA(NIM_DELETE, icon);
    free(icon);
    return 0;
}

static void remove_tray_icon(StandinHost *host)
{
    if (!host->tray_added)
        return;
    host->tray_added = 0;
    // On the heap, not the stack: the removing thread may still be using it after the short wait
    // below has run out and this function has returned.
    NOTIFYICONDATAA *icon = (NOTIFYICONDATAA *)calloc(1, sizeof *icon);
    if (icon == NULL)
        return;
    icon->cbSize = NOTIFYICONDATAA_V1_SIZE;
    icon->hWnd = host->window;
    icon->uID = HOST_TRAY_ICON_ID;
    if (host->tray_hidden) {
        remove_tray_icon_thread(icon);
        return;
    }
    /* A visible icon: the request goes from a thread of its own, which gets
     * a moment to hand it over while the window still exists. */
    HANDLE thread = CreateThread(NULL, 0, remove_tray_icon_thread, icon, 0, NULL);
    if (thread == NULL) {
        free(icon);
        return;
    }
    // Running out of time is accepted. Closing the handle does not end the thread, which still
    // finishes its request and frees the data.
    WaitForSingleObject(thread, 100);
    CloseHandle(thread);
}

// The two loops exclude each other through host->busy: above 0, each plug-in is only reported; at
// 0, those still loaded are unloaded, last one first. The window goes after the tray icon and the
// clipboard listener, since both are removed by its handle. The quit message then ends the loop in
// host_thread.
static void stop_on_host(StandinHost *host)
{
    /* Stopped from inside a call (a dialog's loop): the plug-in's code is
     * still on this thread's stack. */
    for (int i = host->plugin_count - 1; i >= 0 && host->busy > 0; i--)
        fprintf(stderr, "standin: %s left loaded: stopped during one of its calls\n",
                host->plugins[i].file_name);
    int at_once = InterlockedCompareExchange(&host->unload_at_once, 0, 0) != 0;
    for (int i = host->plugin_count - 1; i >= 0 && host->busy == 0; i--) {
        if (host->plugins[i].unloaded)
            continue;
        /* A plug-in whose worker still runs stays loaded, unless the host
         * behaves as one that does not wait. */
        if (at_once || wait_plugin_threads(host->plugins[i].module, 5000))
            unload_module(host, &host->plugins[i]);
        else
            fprintf(stderr, "standin: %s left loaded: a thread it started still runs\n",
                    host->plugins[i].file_name);
    }
    remove_tray_icon(host);
    RemoveClipboardFormatListener(host->window);
    DestroyWindow(host->window);
    PostQuitMessage(0);
}

static StandinHost *window_host(HWND window)
{
    return (StandinHost *)GetWindowLongPtrA(window, GWLP_USERDATA);
}

// Gives the index of a host message in the table, which is also its index in message_counts:
// WM_HOST_GET_HISTORY gives 2. Reordering the table moves the counters. The window procedure takes
// -1 to mean that the message is not one of these.
int message_slot(UINT message)
{
    static const UINT MESSAGES[8] = {
        WM_HOST_GET_OPTIONS,       WM_HOST_HISTORY_CHANGED,  WM_HOST_GET_HISTORY,
        WM_HOST_ITEM_TO_CLIPBOARD, WM_HOST_ITEM_CREATE,      WM_HOST_ITEM_FREE,
        WM_HOST_ITEM_GET_BYTES,    WM_HOST_ITEM_FIND_FORMAT,
    };
    for (int i = 0; i < 8; i++) {
        if (MESSAGES[i] == message)
            return i;
    }
    return -1;
}

/* Reports a bad item pointer handed with a message; 1 when it is a live item. */
static int usable_item(StandinHost *host, HostRecord *record, const void *pointer,
                       const char *message)
{
    // The caller passes what find_record gave for the pointer: no record means the pointer is
    // unknown, a record that is not alive means an item already freed, and the violation text
    // tells the two apart.
    if (record != NULL && record->alive)
        return 1;
    char label[160];
    item_label(host, (const HostItem *)pointer, label, sizeof label);
    add_violation(host, "%s with %s%s by %s", message, record != NULL ? "freed " : "", label,
                  host->context);
    return 0;
}

// Answers with a copy from LocalAlloc that is not kept track of here, so it belongs to the
// receiver. The count is written before the data is looked at, so it can be set although the
// answer is 0.
static LRESULT get_bytes(StandinHost *host, uint32_t *count, HostItem *item)
{
    HostRecord *record = find_record(host, item);
    if (!usable_item(host, record, item, "WM_HOST_ITEM_GET_BYTES"))
        return 0;
    if (count != NULL)
        *count = record->item.size;
    if (record->item.data == NULL || record->item.size == 0)
        return 0;
    char *copy = (char *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, record->item.size);
    if (copy == NULL)
        return 0;
    SIZE_T have = GlobalSize(record->item.data);
    const void *from = GlobalLock(record->item.data);
    if (from == NULL) {
        LocalFree(copy);
        return 0;
    }
    // Copies the smaller of the two sizes. With an item size of 10 and a block of 6, 6 bytes are
    // copied and the last 4 stay zero; with a block of 16, only 10 are copied.
    memcpy(copy, from, have < record->item.size ? have : record->item.size);
    GlobalUnlock(record->item.data);
    return (LRESULT)copy;
}

static LRESULT find_format(StandinHost *host, const char *name, HostItem *entry)
{
    // A null entry or name is a plain "not found"; only a pointer that is no live item counts as a
    // violation.
    if (entry == NULL || name == NULL)
        return 0;
    HostRecord *record = find_record(host, entry);
    if (!usable_item(host, record, entry, "WM_HOST_ITEM_FIND_FORMAT"))
        return 0;
    return (LRESULT)entry_format(host, entry, name);
}

static LRESULT host_message(StandinHost *host, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_HOST_GET_OPTIONS:
        return host->options_null ? 0 : (LRESULT)&host->options;
    case WM_HOST_HISTORY_CHANGED: {
        // The fixed words take 35 characters, so the 48 extra bytes hold them and the terminator
        // beside the context; snprintf cuts off anything longer.
        char after[HOST_ORIGIN_BYTES + 48];
        snprintf(after, sizeof after, "after WM_HOST_HISTORY_CHANGED from %s", host->context);
        check_tree(host, after);
        return 0;
    }
    case WM_HOST_GET_HISTORY:
        return (LRESULT)&host->root->item;
    case WM_HOST_ITEM_TO_CLIPBOARD: {
        HostRecord *record = find_record(host, (HostItem *)lparam);
        /* A refused put changes nothing, but a bad item is still reported. */
        if (record != NULL && record->alive && refuse_this_put(host))
            return InterlockedCompareExchange(&host->refuse_answer, 0, 0);
        // Asked after the refusal, so a refused put never gets as far as strict_should_fail. A bad
        // item skips both checks and goes on to item_to_clipboard_now.
        if (record != NULL && record->alive &&
            strict_should_fail(STANDIN_FAULT_HOST_PUT, "WM_HOST_ITEM_TO_CLIPBOARD", NULL))
            return 0;
        return item_to_clipboard_now(host, (HostItem *)lparam);
    }
    case WM_HOST_ITEM_CREATE:
        if (strict_should_fail(STANDIN_FAULT_HOST_ITEMS, "WM_HOST_ITEM_CREATE", NULL))
            return 0;
        return (LRESULT)new_record(host, (uint32_t)wparam, (const char *)lparam);
    case WM_HOST_ITEM_FREE:
        if (lparam != 0)
            free_items(host, (HostItem *)lparam);
        return 0;
    case WM_HOST_ITEM_GET_BYTES:
        if (strict_should_fail(STANDIN_FAULT_HOST_ITEMS, "WM_HOST_ITEM_GET_BYTES", NULL))
            return 0;
        return get_bytes(host, (uint32_t *)wparam, (HostItem *)lparam);
    case WM_HOST_ITEM_FIND_FORMAT:
        return find_format(host, (const char *)wparam, (HostItem *)lparam);
    default:
        return 0;
    }
}

static LRESULT CALLBACK host_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The host pointer is the last argument of CreateWindowExA and arrives here. Messages that
    // Windows sends before this one find no host and get the default handling.
    if (message == WM_NCCREATE) {
        CREATESTRUCTA *create = (CREATESTRUCTA *)lparam;
        SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
    }
    StandinHost *host = window_host(window);
    if (host == NULL)
        return DefWindowProcA(window, message, wparam, lparam);
    int slot = message_slot(message);
    if (slot >= 0) {
        // Counted before the answer is worked out, so refused and failed requests count as well.
        InterlockedIncrement(&host->message_counts[slot]);
        // Saved and put back because handling can nest. A send from the host thread itself leaves
        // InSendMessage false, so the context of the running call stays in place.
        const char *saved = host->context;
        /* Tool calls arrive posted, so a sent message comes from a thread
         * other than the host's: a plug-in's worker, or a test. */
        if (InSendMessage())
            host->context = OTHER_THREAD_CONTEXT;
        LRESULT result = host_message(host, message, wparam, lparam);
        host->context = saved;
        return result;
    }
    switch (message) {
    case WM_STANDIN_CALL: {
        HostCall *call = (HostCall *)lparam;
        // The result has to be stored before the event is set, since the waiting side may read it
        // at once; the call is not touched after that.
        call->result = run_call(host, call);
        SetEvent(call->done);
        return 0;
    }
    case WM_STANDIN_RUN:
        // Unpacks what run_on_host sent: the function in wparam, its data in lparam. The sender is
        // blocked until this returns, so the data may lie on its stack.
        return ((LRESULT(*)(StandinHost *, void *))wparam)(host, (void *)lparam);
    case WM_STANDIN_SYNC:
        handle_sync(host, (HostSync *)lparam);
        return 0;
    case WM_STANDIN_STOP:
        stop_on_host(host);
        return 0;
    case WM_CLIPBOARDUPDATE:
        take_up_clipboard(host);
        return 0;
    case WM_CLOSE:
        return 0; /* only standin_stop ends the host */
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

// Creates the window here because a window's messages go to the thread that created it. The ready
// event is set on failure too, or standin_start would wait forever; start_ok tells the outcomes
// apart.
static DWORD WINAPI host_thread(void *data)
{
    StandinHost *host = (StandinHost *)data;
    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSA window_class;
    memset(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = host_window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    window_class.hCursor = LoadCursorA(NULL, IDC_ARROW);
    window_class.lpszClassName = HOST_WINDOW_CLASS;
    RegisterClassA(&window_class); /* fails harmlessly when a host ran before */
    host->window =
        CreateWindowExA(0, HOST_WINDOW_CLASS, "NIRU stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 320, 200, NULL, NULL, instance, host);
    if (host->window == NULL) {
        SetEvent(host->ready);
        return 1;
    }
    // Listening starts before the number is read. If a copy moves it from 7 to 8 in between,
    // taken_seq becomes 8 and take_up_clipboard skips the update; in the opposite order that copy
    // would bring no update and still differ from taken_seq.
    AddClipboardFormatListener(host->window);
    /* The history starts empty: only changes from now on become entries. */
    host->taken_seq = GetClipboardSequenceNumber();
    add_tray_icon(host);
    host->start_ok = 1;
    SetEvent(host->ready);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

// Also takes a half-built host: calloc left its counts at 0 and its pointers null. The violation
// lock must have been initialised and the host thread must be gone; the thread handle is the
// caller's to close. The process-wide watches drop the host first, before anything they could
// reach is freed.
static void free_host(StandinHost *host)
{
    forget_host_for_crashes(host);
    strict_forget_host(host);
    forget_freed_ranges(host);
    if (host->records != NULL)
        release_records(host);
    for (int i = 0; i < host->tool_count; i++)
        free(host->tools[i].cmd_line);
    free(host->tools);
    for (int i = 0; i < host->plugin_count; i++)
        free_module_list(&host->plugins[i].libraries);
    free(host->plugins);
    standin_clear_paste_rules(host);
    free(host->options.rules);
    for (int i = 0; i < host->violation_count; i++)
        free(host->violations[i]);
    free(host->violations);
    DeleteCriticalSection(&host->violation_lock);
    if (host->ready != NULL)
        CloseHandle(host->ready);
    if (host->async_call.done != NULL)
        CloseHandle(host->async_call.done);
    free(host);
}

StandinHost *standin_start(void)
{
    StandinHost *host = (StandinHost *)calloc(1, sizeof *host);
    if (host == NULL)
        return NULL;
    watch_host_for_crashes(host);
    InitializeCriticalSection(&host->violation_lock);
    host->context = HOST_IDLE_CONTEXT;
    host->host_word = HOST_DESCRIPTOR_WORD;
    standin_set_default_paste(host, PASTE_MOD_CONTROL, 'V', 0);
    // Made before the thread starts, so the message handlers can use the root without checking it
    // for null.
    host->root = new_record(host, ITEM_KIND_CONTAINER, "");
    host->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (host->root == NULL || host->ready == NULL) {
        free_host(host);
        return NULL;
    }
    host->thread = CreateThread(NULL, 0, host_thread, host, 0, &host->thread_id);
    if (host->thread == NULL) {
        free_host(host);
        return NULL;
    }
    WaitForSingleObject(host->ready, INFINITE);
    if (!host->start_ok) {
        // The thread has signalled but may still be returning, so the host is freed only once it
        // has ended.
        WaitForSingleObject(host->thread, INFINITE);
        CloseHandle(host->thread);
        free_host(host);
        return NULL;
    }
    return host;
}

void standin_stop(StandinHost *host)
{
    if (host == NULL)
        return;
    standin_shutdown(host);
    /* Violations that nobody read would go unseen otherwise. */
    EnterCriticalSection(&host->violation_lock);
    // Starts at the first unread one: with 5 recorded and 3 read, numbers 3 and 4 are printed.
    for (int i = host->violations_read; i < host->violation_count; i++)
        fprintf(stderr, "standin: unread violation: %s\n", host->violations[i]);
    LeaveCriticalSection(&host->violation_lock);
    if (on_host_thread(host))
        return; /* cannot wait for itself; the host stays */
    // Posted, so it queues behind calls and syncs posted earlier.
    PostMessageA(host->window, WM_STANDIN_STOP, 0, 0);
    // Handles messages during the wait, because the host thread may send one to a window of this
    // thread and would otherwise block while this thread waits for it.
    wait_handling_messages(host->thread, INFINITE, 1);
    CloseHandle(host->thread);
    free_host(host);
}

HWND standin_window(StandinHost *host)
{
    return host != NULL ? host->window : NULL;
}
