/*
 * The stand-in host: its thread and main window, the answers to the host
 * messages, loading and calling the plug-ins, the clipboard watch that turns
 * each clipboard change into a new top entry and calls the
 * CALL_HISTORY_ADDED tools, synchronisation with callers on other threads,
 * the paste option block and the tray icon.
 */
#include "host/standin_internal.h"

#include <shellapi.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char HOST_WINDOW_CLASS[] = "NiruStandinHost";
// host->context points at one of these texts or at a buffer of the running call, and violation
// reports quote it to say who was acting. Code that changes it saves the old pointer first and
// puts it back afterwards, so nested calls each report under their own name.
static const char HOST_IDLE_CONTEXT[] = "the host";
static const char OTHER_THREAD_CONTEXT[] = "another thread";

enum {
    // standin_start stores the same value in host->host_word, whose address is handed to
    // get_tool_info and to the property functions.
    HOST_DESCRIPTOR_WORD = 0x52534544, /* the host's word in a ToolDescriptor */
    HOST_LIST_WORD = 0x5453494C,       /* and in a ToolItemList */
};

/* --- waiting for the host thread --- */

/* Waits for event while handling the calling thread's own messages, so that
 * a caller that owns windows keeps answering them. 1 when it was set. */
static int wait_pumping(HANDLE event, DWORD timeout_ms)
{
    // The elapsed time is an unsigned difference, so it stays right when the tick count wraps: a
    // start of 0xFFFFFFF0 and a present count of 0x10 give 0x20, which is 32 ms.
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (timeout_ms != INFINITE) {
            DWORD elapsed = GetTickCount() - start;
            left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
        }
        // With one handle, WAIT_OBJECT_0 means the event and WAIT_OBJECT_0 + 1 means that messages
        // have arrived. Other answers are a timeout or a failed wait, and both are reported as 0.
        DWORD woke = MsgWaitForMultipleObjects(1, &event, FALSE, left, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0)
            return 1;
        if (woke != WAIT_OBJECT_0 + 1)
            return 0;
        MSG message;
        // The queue is emptied before waiting again, because the wait wakes only for input that is
        // new since the queue was last looked at. A message left behind could lie there until
        // another one came.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

static int on_host_thread(StandinHost *host)
{
    return GetCurrentThreadId() == host->thread_id;
}

LRESULT run_on_host(StandinHost *host, LRESULT (*function)(StandinHost *, void *), void *data)
{
    // On the host thread the function is called directly. From elsewhere SendMessage blocks until
    // the host has run it, so data may point into the caller's stack frame and results can be
    // written back through it. A sent message is also handled while a tool's dialog loop runs, so
    // function can run in the middle of a tool call.
    if (on_host_thread(host))
        return function(host, data);
    return SendMessageA(host->window, WM_STANDIN_RUN, (WPARAM)function, (LPARAM)data);
}

/* --- tool calls --- */

static const char *call_type_name(uint32_t call_type)
{
    switch (call_type) {
    case CALL_USER:
        return "user";
    case CALL_USER_ALT:
        return "alt";
    case CALL_HISTORY_ADDED:
        return "added";
    case CALL_STARTUP:
        return "startup";
    case CALL_SHUTDOWN:
        return "shutdown";
    default:
        return "other";
    }
}

static int call_type_slot(uint32_t call_type)
{
    // Turns a single-bit call type into an index for HostTool::calls: 0x04 gives slot 2. Zero, a
    // combination such as 0x03, or a bit above the eighth gives -1, and such a call is run but not
    // counted.
    for (int bit = 0; bit < 8; bit++) {
        if (call_type == (1u << bit))
            return bit;
    }
    return -1;
}

// Declared ahead because the two depend on each other: leave_busy calls it, and it reaches
// leave_busy again through run_declared and run_tool.
static void take_up_clipboard(StandinHost *host);

/* --- tree churn --- */

enum { CHURN_TOPS = 64 };

/* What the tree churn needs from the start of an outermost call: the
 * top-level items then, and the last plug-in thread started before it. */
struct ChurnStart {
    int active;
    int thread_serial;
    int top_count;
    // Plain pointers that may go stale during the call, so churn_if_workers looks each one up with
    // find_record again before it reads the item.
    HostItem *tops[CHURN_TOPS];
};

static void begin_churn_watch(StandinHost *host, ChurnStart *churn)
{
    // Has to run before the caller raises host->busy, since busy == 0 is what marks an outermost
    // call. The tools that run_declared calls see busy at 1 and get an inactive watch, so one
    // clipboard change churns the tree at most once. The compare-exchange with 0 and 0 is an
    // atomic read, here and elsewhere in the file.
    churn->active = host->busy == 0 && InterlockedCompareExchange(&host->tree_churn, 0, 0);
    churn->top_count = 0;
    if (!churn->active)
        return;
    churn->thread_serial = plugin_thread_serial_now();
    for (HostItem *at = host->root->item.child; at != NULL && churn->top_count < CHURN_TOPS;
         at = at->next) {
        // The pointer is checked before its next field is read. The walk ends at the first unknown
        // or freed item, because what follows such an item cannot be relied on.
        HostRecord *record = find_record(host, at);
        if (record == NULL || !record->alive)
            break;
        churn->tops[churn->top_count++] = at;
    }
}

/* The user deletes the entries that were on top when the call began and a
 * new copy arrives, while a worker of the call still runs: done on the host
 * thread before it answers anything else. */
static void churn_if_workers(StandinHost *host, ChurnStart *churn)
{
    // Runs while the caller still holds host->busy, so a clipboard change cannot be taken up
    // halfway through the rearrangement.
    if (!churn->active || !plugin_threads_running_since(churn->thread_serial))
        return;
    const char *saved = host->context;
    host->context = "the tree churn";
    for (int i = 0; i < churn->top_count; i++) {
        HostItem *item = churn->tops[i];
        HostRecord *record = find_record(host, item);
        if (record == NULL || !record->alive)
            continue;
        /* Only what is still in the top-level list is deleted there. */
        HostItem **link = &host->root->item.child;
        // Bounds the walk in case a plug-in has linked the list into a ring. A list without
        // repeats cannot be longer than the number of records, so more steps than that mean a
        // ring; the item then counts as not found and is left alone.
        int steps = host->record_count + 1;
        while (*link != NULL && *link != item && steps-- > 0)
            link = &(*link)->next;
        if (*link != item)
            continue;
        *link = item->next;
        // discard_items is given whole sibling lists elsewhere, as in set_history_on_host. Cutting
        // the item off first makes sure that the entries below it stay.
        item->next = NULL;
        discard_items(host, item);
    }
    LONG round = InterlockedIncrement(&host->churn_count);
    char text[32];
    snprintf(text, sizeof text, "churn %ld", (long)round);
    HostRecord *entry = new_record(host, HOST_KIND_ENTRY, "");
    if (entry != NULL) {
        // The size counts the terminating null: "churn 1" is stored as 8 bytes. If the format
        // cannot be made, the entry still goes on top, without a child.
        HostRecord *format = new_format(host, "TEXT", text, (uint32_t)strlen(text) + 1);
        entry->item.child = format != NULL ? &format->item : NULL;
        entry->item.next = host->root->item.child;
        host->root->item.child = &entry->item;
    }
    host->context = saved;
}

void standin_set_tree_churn(StandinHost *host, int on)
{
    // May be called from other threads. begin_churn_watch reads the switch when an outermost call
    // starts, so a call that is already running keeps the setting it began with.
    if (host != NULL)
        InterlockedExchange(&host->tree_churn, on != 0);
}

int standin_churn_count(StandinHost *host)
{
    return host != NULL ? (int)InterlockedCompareExchange(&host->churn_count, 0, 0) : 0;
}

/* --- refused clipboard puts --- */

void standin_refuse_puts(StandinHost *host, int count, int answer)
{
    if (host == NULL)
        return;
    // The answer is stored before the count, so once the host thread sees puts to refuse, the
    // matching answer is already there. A negative count refuses without end and 0 switches
    // refusing off.
    InterlockedExchange(&host->refuse_answer, answer);
    InterlockedExchange(&host->refuse_puts, count < 0 ? -1 : count);
}

int standin_refused_put_count(StandinHost *host)
{
    return host != NULL ? (int)InterlockedCompareExchange(&host->refused_puts, 0, 0) : 0;
}

/* Whether this put is to be refused (host thread). */
static int refuse_this_put(StandinHost *host)
{
    LONG left = InterlockedCompareExchange(&host->refuse_puts, 0, 0);
    if (left == 0)
        return 0;
    // Only a positive count is used up: 2 refuses two puts and then lets them through, while -1
    // stays as it is. The total in refused_puts grows in both cases.
    if (left > 0)
        InterlockedDecrement(&host->refuse_puts);
    InterlockedIncrement(&host->refused_puts);
    return 1;
}

/* After the outermost call: a clipboard change that came during it. */
static void leave_busy(StandinHost *host)
{
    host->busy--;
    // While taking_up is set, the loop in take_up_clipboard looks at clipboard_pending itself.
    // Starting a take-up from here as well would only meet its guard.
    if (host->busy == 0 && host->clipboard_pending && !host->taking_up)
        take_up_clipboard(host);
}

/* Calls tool index on this (the host) thread and checks the tree after it. */
static int run_tool(StandinHost *host, int index, uint32_t call_type, ToolItemList *items)
{
    HostTool *tool = &host->tools[index];
    if (tool->function == NULL)
        return -1;
    // The call works on its own copy of the command line, because a plug-in that handles messages
    // during the call lets set_cmd_line_on_host free the stored one. If the copy fails, the tool
    // is given an empty line.
    char *line = _strdup(tool->cmd_line != NULL ? tool->cmd_line : "");
    // Starts at 1 for the first call and is shared by the hosts of this process, so a host started
    // later goes on counting instead of beginning again.
    static uint32_t serial;
    ToolInvocation invocation = {++serial, call_type, line != NULL ? line : ""};
    // The second buffer is 8 bytes longer so that "after ", six characters, fits in front of a
    // context that fills the first one completely.
    char context[HOST_ORIGIN_BYTES], after[HOST_ORIGIN_BYTES + 8];
    snprintf(context, sizeof context, "%s (%s)", tool->descriptor.func_name,
             call_type_name(call_type));
    // The context text lives in this stack frame, so host->context has to be put back before the
    // function returns or it would point at dead memory.
    const char *saved = host->context;
    host->context = context;
    ChurnStart churn;
    begin_churn_watch(host, &churn);
    host->busy++;
    int result = tool->function(host->window, &invocation, items);
    /* The table may have grown during the call (a plug-in loaded meanwhile). */
    tool = &host->tools[index];
    int slot = call_type_slot(call_type);
    // Counted after the tool has returned, so standin_tool_call_count covers finished calls and
    // leaves out one that is still running.
    if (slot >= 0)
        InterlockedIncrement(&tool->calls[slot]);
    snprintf(after, sizeof after, "after %s", context);
    // The order matters from here on. The tree is checked while it is still as the tool left it,
    // under the tool's name. Then the churn may rearrange it, and leave_busy comes last because it
    // may take up a clipboard change and so run further tools.
    check_tree(host, after);
    host->context = saved;
    free(line);
    churn_if_workers(host, &churn);
    leave_busy(host);
    return result;
}

static int run_property(StandinHost *host, int index)
{
    HostTool *tool = &host->tools[index];
    // The property call goes the same way as run_tool but has no invocation record, no call count
    // and no churn watch. It still raises busy, so clipboard changes made from a property dialog
    // wait until the dialog's function returns.
    if (tool->property == NULL)
        return -1;
    char context[HOST_ORIGIN_BYTES], after[HOST_ORIGIN_BYTES + 8];
    snprintf(context, sizeof context, "%s_property", tool->descriptor.func_name);
    const char *saved = host->context;
    host->context = context;
    host->busy++;
    int result = tool->property(host->window, &host->host_word);
    snprintf(after, sizeof after, "after %s", context);
    check_tree(host, after);
    host->context = saved;
    leave_busy(host);
    return result;
}

static int run_call(StandinHost *host, HostCall *call)
{
    if (call->is_property)
        return run_property(host, call->tool);
    // The list lives on this stack frame, so a plug-in may use it only during the call. With an
    // empty history the tool still gets a list, whose entry is null; a null list pointer is passed
    // only when items_null is set.
    ToolItemList list = {HOST_LIST_WORD, NULL};
    if (host->root->item.child != NULL)
        list.entry = host->root->item.child;
    return run_tool(host, call->tool, call->call_type, call->items_null ? NULL : &list);
}

/* Every tool that declared flag, in load order and table order. */
static void run_declared(StandinHost *host, uint32_t flag, ToolItemList *items)
{
    ChurnStart churn;
    // The watch begins before busy is raised, which makes this series the outermost call. Holding
    // busy over the whole loop also delays a clipboard change made by one tool until the last tool
    // has seen the present entry.
    begin_churn_watch(host, &churn);
    host->busy++;
    // tool_count is read again on each round and the tools are reached by index, so the loop stays
    // right when a plug-in loaded during a call moves or lengthens the table.
    for (int i = 0; i < host->tool_count; i++) {
        if ((host->tools[i].descriptor.call_flags & flag) && host->tools[i].function != NULL)
            run_tool(host, i, flag, items);
    }
    churn_if_workers(host, &churn);
    leave_busy(host);
}

/* --- the clipboard watch --- */

/* The first entry in depth-first order: what the history shows on top. */
static HostItem *newest_entry(HostItem *item)
{
    for (; item != NULL; item = item->next) {
        // Folders and containers are only searched, not returned, and one without entries is
        // passed over. For an empty folder, a folder holding A and then B, the result is A.
        if (item->kind != ITEM_KIND_FOLDER && item->kind != ITEM_KIND_CONTAINER)
            return item;
        HostItem *inner = newest_entry(item->child);
        if (inner != NULL)
            return inner;
    }
    return NULL;
}

static int same_block(const HostItem *a, const HostItem *b)
{
    // The sizes compared are those recorded in the items, because GlobalSize may report more than
    // was asked for. Two items without data, or two of size 0 that both have a block, count as
    // equal; a block that cannot be locked makes them unequal.
    if (a->size != b->size || (a->data == NULL) != (b->data == NULL))
        return 0;
    if (a->data == NULL || a->size == 0)
        return 1;
    const void *pa = GlobalLock(a->data);
    const void *pb = GlobalLock(b->data);
    int same = pa != NULL && pb != NULL && memcmp(pa, pb, a->size) == 0;
    GlobalUnlock(a->data);
    GlobalUnlock(b->data);
    return same;
}

/* Whether a change holds exactly what the newest entry holds (a tool putting
 * that entry back on the clipboard, or the same copy twice): histories that
 * skip such repeats make no entry of it. */
static int same_as_newest(StandinHost *host, HostItem *entry)
{
    HostItem *newest = newest_entry(host->root->item.child);
    if (newest == NULL)
        return 0;
    const HostItem *a = entry->child, *b = newest->child;
    for (; a != NULL && b != NULL; a = a->next, b = b->next) {
        // The cast relies on item being the first member of HostRecord. Formats are compared
        // pairwise in list order, so the same formats in another order count as a different copy.
        const HostRecord *ra = (const HostRecord *)a, *rb = (const HostRecord *)b;
        if (compare_names(ra->name, rb->name) != 0 || !same_block(a, b))
            return 0;
    }
    // Both lists must end together: an entry with one more format than the other is not a repeat,
    // even if the formats before it agree.
    return a == NULL && b == NULL;
}

static void take_up_clipboard(StandinHost *host)
{
    if (host->busy > 0 || host->taking_up) {
        /* Taken up once the call that caused it has returned. */
        host->clipboard_pending = 1;
        return;
    }
    // Tools called from this loop may change the clipboard themselves. The notice for that comes
    // in while taking_up is set, so it only marks clipboard_pending, and the loop goes round again
    // instead of recursing. A continue in here jumps to the loop condition and therefore respects
    // that mark too.
    host->taking_up = 1;
    do {
        // Cleared before the clipboard is read, so a change that is reported during the capture or
        // during the tools sets it again and is not lost.
        host->clipboard_pending = 0;
        // An unchanged sequence number means this state has already been taken up, for instance by
        // handle_sync before the window message arrived. After a failed open the check is skipped,
        // so the clipboard is tried again.
        if (GetClipboardSequenceNumber() == host->taken_seq && !host->take_up_failed)
            continue;
        const char *saved = host->context;
        host->context = "the clipboard watch";
        DWORD seq = 0;
        int opened = 0;
        HostRecord *entry = capture_clipboard(host, &seq, &opened);
        host->context = saved;
        // When the clipboard could not be opened, taken_seq keeps its old value and this flag
        // stays set. The next sync marker then tries again even without force.
        host->take_up_failed = !opened;
        if (!opened)
            break;
        // Stored before the entry is examined, so an emptied clipboard or a skipped repeat also
        // counts as dealt with, and standin_sync does not wait for it.
        host->taken_seq = seq;
        if (entry == NULL)
            continue; /* an emptied clipboard makes no entry */
        if (InterlockedCompareExchange(&host->skip_repeats, 0, 0) &&
            same_as_newest(host, &entry->item)) {
            discard_items(host, &entry->item);
            continue;
        }
        // The entry is linked in on top before the tools are called, so they find it in the
        // history as well as in their list.
        entry->item.next = host->root->item.child;
        host->root->item.child = &entry->item;
        ToolItemList list = {HOST_LIST_WORD, &entry->item};
        run_declared(host, CALL_HISTORY_ADDED, &list);
    } while (host->clipboard_pending);
    host->taking_up = 0;
}

/* A sync marker: shared by the waiting caller and the host thread; the
 * last of the two to let go frees it. */
struct HostSync {
    // Starts at 2, one for the waiting caller and one for the host thread. A caller that times out
    // can leave while the marker is still in the queue, and the host can still write to it later.
    LONG references;
    HANDLE done;
    int force;
    // This and taken_seq are written by the host before it sets done, and mean something to the
    // caller only after that.
    int idle;
    DWORD taken_seq;
};

static void release_sync(HostSync *sync)
{
    if (InterlockedDecrement(&sync->references) == 0) {
        CloseHandle(sync->done);
        free(sync);
    }
}

static void handle_sync(StandinHost *host, HostSync *sync)
{
    int idle = host->busy == 0 && !host->taking_up;
    // Normally the change arrives through WM_CLIPBOARDUPDATE and nothing is done here. The marker
    // looks for itself only when the caller forces it or when the last attempt to open the
    // clipboard failed, and not while a call is running.
    if (idle && (sync->force || host->take_up_failed) &&
        GetClipboardSequenceNumber() != host->taken_seq) {
        take_up_clipboard(host);
    }
    // Worked out afresh, because the take-up above may have run tools and left another change
    // pending.
    sync->idle = host->busy == 0 && !host->taking_up && !host->clipboard_pending;
    sync->taken_seq = host->taken_seq;
    // Set after the results are written and before this side lets go: once the event is set the
    // caller reads the fields, and after release_sync the marker may be gone.
    SetEvent(sync->done);
    release_sync(sync);
}

int standin_wait_plugin_threads(StandinHost *host, DWORD timeout_ms)
{
    if (host == NULL || on_host_thread(host))
        return 0;
    // The timeout is one budget for all plug-ins together: with 1000 ms, if the first takes 700,
    // the next gets 300. Once it is used up, the remaining ones are only asked with a wait of 0.
    DWORD start = GetTickCount();
    for (int i = 0; i < host->plugin_count; i++) {
        DWORD elapsed = GetTickCount() - start;
        if (!wait_plugin_threads(host->plugins[i].module,
                                 elapsed < timeout_ms ? timeout_ms - elapsed : 0))
            return 0;
    }
    return 1;
}

int standin_sync(StandinHost *host, DWORD timeout_ms)
{
    // On the host thread this gives up at once, since the marker could not be handled while that
    // same thread waits for it.
    if (host == NULL || on_host_thread(host))
        return 0;
    DWORD start = GetTickCount();
    int unequal = 0;
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed > timeout_ms)
            return 0;
        // The host counts as settled when three things agree: the number read here, the number the
        // idle host has taken up, and the number read again after its answer. If the clipboard
        // changes in between, the round is repeated with a new marker.
        DWORD seq = GetClipboardSequenceNumber();
        HostSync *sync = (HostSync *)calloc(1, sizeof *sync);
        if (sync == NULL)
            return 0;
        sync->references = 2;
        sync->done = CreateEventA(NULL, TRUE, FALSE, NULL);
        /* The watch is told through its queue; only when the numbers stay
         * apart for long is it asked to look itself. */
        sync->force = unequal >= 20;
        if (sync->done == NULL || !PostMessageA(host->window, WM_STANDIN_SYNC, 0, (LPARAM)sync)) {
            // The host did not get the marker, so its share of the references will not be
            // released. The marker is therefore freed directly; release_sync would only bring the
            // count down to 1 and leave it allocated.
            if (sync->done != NULL)
                CloseHandle(sync->done);
            free(sync);
            return 0;
        }
        int handled = wait_pumping(sync->done, timeout_ms - elapsed);
        // Copied out before release_sync, which may free the marker. After a timeout the copies
        // are not used.
        int idle = sync->idle;
        DWORD taken = sync->taken_seq;
        if (!handled) {
            release_sync(sync);
            return 0;
        }
        release_sync(sync);
        if (idle && taken == seq && GetClipboardSequenceNumber() == seq)
            return 1;
        // Counts successive rounds in which the host was idle but had taken up another number than
        // the one seen here. After 20 of them, some 40 ms of sleeping, the next marker is sent
        // with force. A busy host sets the count back to 0, since it will still come to its
        // pending change.
        unequal = idle && taken != seq ? unequal + 1 : 0;
        Sleep(idle ? 2 : 10);
    }
}

/* --- plug-ins --- */

/* The ids of the process's threads, for telling the threads that a
 * DllMain started at attach. */
struct ThreadSet {
    // Allocated by list_threads and freed by its caller. It stays null, with a count of 0, when no
    // snapshot could be taken.
    DWORD *ids;
    int count;
};

static void list_threads(ThreadSet *set)
{
    set->ids = NULL;
    set->count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    int capacity = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is asked for, so the
        // threads of other processes have to be sorted out here.
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        if (set->count == capacity) {
            // Room grows 64, 128, 256 and so on. If it cannot grow, the ids gathered so far are
            // kept and the list is merely shorter.
            capacity = capacity ? capacity * 2 : 64;
            DWORD *grown = (DWORD *)realloc(set->ids, (size_t)capacity * sizeof *grown);
            if (grown == NULL)
                break;
            set->ids = grown;
        }
        set->ids[set->count++] = entry.th32ThreadID;
    }
    CloseHandle(snapshot);
}

typedef LONG(WINAPI *QueryThreadFunction)(HANDLE, int, void *, ULONG, ULONG *);

/* Where a thread began (ThreadQuerySetWin32StartAddress), or null. */
static void *thread_start_address(DWORD id)
{
    static QueryThreadFunction query;
    if (query == NULL)
        query = (QueryThreadFunction)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                            "NtQueryInformationThread");
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    void *start = NULL;
    // A nonzero status is a failure, and the address is then treated as unknown. The same null
    // comes back when the thread has ended in the meantime and cannot be opened.
    if (thread != NULL && query != NULL && query(thread, 9, &start, sizeof start, NULL) != 0)
        start = NULL;
    if (thread != NULL)
        CloseHandle(thread);
    return start;
}

/* A thread started inside DllMain at attach: one that did not run before
 * LoadLibrary and began in the module's code. */
static void threads_started_in_attach(StandinHost *host, HMODULE module, const ThreadSet *before,
                                      const char *path)
{
    if (!strict_rule_checks_on())
        return;
    ThreadSet after;
    list_threads(&after);
    uintptr_t base = (uintptr_t)module, size = module_image_size(module);
    for (int i = 0; i < after.count; i++) {
        int known = 0;
        // Threads from the earlier list are left out, so a DLL that was already loaded and has
        // running threads is not reported for them.
        for (int k = 0; k < before->count && !known; k++)
            known = before->ids[k] == after.ids[i];
        uintptr_t start = known ? 0 : (uintptr_t)thread_start_address(after.ids[i]);
        // The range excludes its end: with a base of 0x10000000 and a size of 0x5000, a start at
        // 0x10004FFF belongs to the module and one at 0x10005000 does not. Known threads and
        // unreadable addresses have start 0 and drop out.
        if (start >= base && start < base + size && start != 0)
            add_violation(host,
                          "%s: a thread started inside DllMain (attach): Windows forbids it "
                          "under the loader lock (thread %lu at 0x%08lX)",
                          path, (unsigned long)after.ids[i], (unsigned long)start);
    }
    free(after.ids);
}

struct LoadRequest {
    const char *path;
    // -1 when the DLL could not be taken in, otherwise the number of its tools whose function was
    // found, which may be 0.
    int result;
};

static LRESULT load_on_host(StandinHost *host, void *data)
{
    LoadRequest *request = (LoadRequest *)data;
    request->result = -1;
    ThreadSet before;
    // Has to be listed before LoadLibrary, because DllMain runs inside that call and the threads
    // it starts can be told apart only by comparison.
    list_threads(&before);
    HMODULE module = LoadLibraryA(request->path);
    if (module == NULL) {
        free(before.ids);
        return 0;
    }
    threads_started_in_attach(host, module, &before, request->path);
    free(before.ids);
    GetToolInfoFunction get_tool_info =
        (GetToolInfoFunction)(void *)GetProcAddress(module, "get_tool_info");
    HostPlugin *plugins =
        (HostPlugin *)realloc(host->plugins, (size_t)(host->plugin_count + 1) * sizeof *plugins);
    // A successful realloc may have moved the table, so the new pointer is kept even when the DLL
    // is turned away. plugin_count is not raised in that case, and the additional slot is simply
    // reused by the next load.
    if (get_tool_info == NULL || plugins == NULL) {
        if (plugins != NULL)
            host->plugins = plugins;
        FreeLibrary(module);
        return 0;
    }
    host->plugins = plugins;
    HostPlugin *plugin = &plugins[host->plugin_count];
    memset(plugin, 0, sizeof *plugin);
    plugin->module = module;
    // Both steps come before the first call of get_tool_info, so they are in place before the
    // plug-in is asked for its tools.
    watch_plugin_threads(module);
    strict_hook_module(host, module);
    // Keeps what follows the last separator of either kind: "dir\sub/a.dll" becomes "a.dll".
    // standin_plugin_module compares with this name, ignoring case.
    const char *base = request->path;
    for (const char *at = request->path; *at != '\0'; at++) {
        if (*at == '\\' || *at == '/')
            base = at + 1;
    }
    lstrcpynA(plugin->file_name, base, sizeof plugin->file_name);
    // Tools remember their plug-in by index and not by address, because the plug-in table may move
    // when another one is loaded.
    int plugin_index = host->plugin_count++;

    int bound = 0;
    /* Enumeration ends at the first 0; the bound only stops a plug-in that
     * never answers 0. */
    for (uint32_t index = 0; index < 4096; index++) {
        ToolDescriptor descriptor;
        memset(&descriptor, 0, sizeof descriptor);
        descriptor.host_word = HOST_DESCRIPTOR_WORD;
        if (!get_tool_info(&host->host_word, index, &descriptor))
            break;
        HostTool *tools =
            (HostTool *)realloc(host->tools, (size_t)(host->tool_count + 1) * sizeof *tools);
        if (tools == NULL)
            break;
        host->tools = tools;
        // The tool is added even when its function is not exported, so it still shows up in the
        // tool count and the descriptors. run_tool answers -1 for it, and bound leaves it out.
        HostTool *tool = &tools[host->tool_count++];
        memset(tool, 0, sizeof *tool);
        // The plug-in filled these arrays and may have left no terminating null. They are closed
        // here because the code below treats them as strings.
        descriptor.title[TOOL_TEXT_BYTES - 1] = '\0';
        descriptor.func_name[TOOL_TEXT_BYTES - 1] = '\0';
        descriptor.cmd_line[TOOL_TEXT_BYTES - 1] = '\0';
        tool->descriptor = descriptor;
        tool->plugin = plugin_index;
        tool->function = (ToolFunction)(void *)GetProcAddress(module, descriptor.func_name);
        char property_name[TOOL_TEXT_BYTES + 16];
        snprintf(property_name, sizeof property_name, "%s_property", descriptor.func_name);
        tool->property = (PropertyFunction)(void *)GetProcAddress(module, property_name);
        // A copy of its own that standin_set_cmd_line can replace, while the descriptor keeps the
        // line the plug-in declared.
        tool->cmd_line = _strdup(descriptor.cmd_line);
        if (tool->function != NULL)
            bound++;
    }
    request->result = bound;
    return 0;
}

int standin_load_plugin(StandinHost *host, const char *dll_path)
{
    if (host == NULL || dll_path == NULL)
        return -1;
    LoadRequest request = {dll_path, -1};
    run_on_host(host, load_on_host, &request);
    return request.result;
}

HMODULE standin_plugin_module(StandinHost *host, const char *dll_name)
{
    for (int i = 0; host != NULL && i < host->plugin_count; i++) {
        if (lstrcmpiA(host->plugins[i].file_name, dll_name) == 0)
            return host->plugins[i].module;
    }
    return NULL;
}

int standin_tool_count(StandinHost *host)
{
    return host != NULL ? host->tool_count : 0;
}

int standin_tool_descriptor(StandinHost *host, int index, ToolDescriptor *out)
{
    if (host == NULL || out == NULL || index < 0 || index >= host->tool_count)
        return 0;
    *out = host->tools[index].descriptor;
    return 1;
}

int standin_tool_exports(StandinHost *host, int index)
{
    if (host == NULL || index < 0 || index >= host->tool_count)
        return 0;
    // Bit 1 stands for the tool function and bit 2 for the property function, so 3 means that both
    // are exported.
    return (host->tools[index].function != NULL ? 1 : 0) |
           (host->tools[index].property != NULL ? 2 : 0);
}

static int find_tool(StandinHost *host, const char *func_name)
{
    // The first match in load order wins, so a later tool of the same name is not reached by name.
    // Case matters. A null host or name gives -1, which lets the callers use host without a test
    // of their own once they have an index.
    for (int i = 0; host != NULL && func_name != NULL && i < host->tool_count; i++) {
        if (strcmp(host->tools[i].descriptor.func_name, func_name) == 0)
            return i;
    }
    return -1;
}

struct CmdLineRequest {
    int tool;
    const char *cmd_line;
    int result;
};

static LRESULT set_cmd_line_on_host(StandinHost *host, void *data)
{
    CmdLineRequest *request = (CmdLineRequest *)data;
    // The copy is made before the old line is freed, so a failed allocation leaves the tool with
    // its previous line and the request at 0.
    char *copy = _strdup(request->cmd_line != NULL ? request->cmd_line : "");
    if (copy == NULL)
        return 0;
    /* A running call has its own copy of the old line. */
    free(host->tools[request->tool].cmd_line);
    host->tools[request->tool].cmd_line = copy;
    request->result = 1;
    return 0;
}

int standin_set_cmd_line(StandinHost *host, const char *func_name, const char *cmd_line)
{
    int tool = find_tool(host, func_name);
    if (tool < 0)
        return 0;
    CmdLineRequest request = {tool, cmd_line, 0};
    run_on_host(host, set_cmd_line_on_host, &request);
    return request.result;
}

const char *standin_cmd_line(StandinHost *host, const char *func_name)
{
    // The returned pointer is the stored line itself, not a copy. The next standin_set_cmd_line
    // for this tool frees it, so it must not be kept beyond that.
    int tool = find_tool(host, func_name);
    return tool >= 0 ? host->tools[tool].cmd_line : NULL;
}

int standin_tool_call_count(StandinHost *host, const char *func_name, uint32_t call_type)
{
    int tool = find_tool(host, func_name);
    int slot = call_type_slot(call_type);
    if (tool < 0 || slot < 0)
        return 0;
    return (int)InterlockedCompareExchange(&host->tools[tool].calls[slot], 0, 0);
}

/* Posts a call to the host thread and waits for it to return. */
static int call_and_wait(StandinHost *host, HostCall *call)
{
    if (on_host_thread(host))
        return run_call(host, call);
    // The call is posted rather than sent. While it runs, InSendMessage is then false on the host
    // thread, which is how host_window_proc tells a tool's own messages from those of other
    // threads.
    call->done = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (call->done == NULL)
        return -1;
    if (!PostMessageA(host->window, WM_STANDIN_CALL, 0, (LPARAM)call)) {
        CloseHandle(call->done);
        return -1;
    }
    // Waits without a limit because the host holds a pointer to the caller's HostCall until it
    // sets done. Leaving earlier would let it write into a stack frame that is gone.
    wait_pumping(call->done, INFINITE);
    CloseHandle(call->done);
    return call->result;
}

enum { SYNC_AFTER_CALL_MS = 10000 };

int standin_call_tool_items(StandinHost *host, const char *func_name, uint32_t call_type,
                            int items_null)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].function == NULL)
        return -1;
    // The members are is_property, tool, call_type, items_null, result and done. The result starts
    // at -1, the same value that call_and_wait gives when the call cannot be posted.
    HostCall call = {0, tool, call_type, items_null, -1, NULL};
    int result = call_and_wait(host, &call);
    // Lets clipboard changes made by the tool become entries before the caller looks at the
    // history. Its outcome is not used: the tool's result is returned even if the host has not
    // settled in time.
    standin_sync(host, SYNC_AFTER_CALL_MS);
    return result;
}

int standin_call_tool(StandinHost *host, const char *func_name, uint32_t call_type)
{
    int items_null = call_type == CALL_STARTUP || call_type == CALL_SHUTDOWN;
    return standin_call_tool_items(host, func_name, call_type, items_null);
}

int standin_call_property(StandinHost *host, const char *func_name)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].property == NULL)
        return -1;
    HostCall call = {1, tool, 0, 1, -1, NULL};
    int result = call_and_wait(host, &call);
    standin_sync(host, SYNC_AFTER_CALL_MS);
    return result;
}

static int start_async(StandinHost *host, int tool, int is_property, uint32_t call_type)
{
    // The done event stays set after a call has finished, so this test with a wait of 0 lets a new
    // call in only when the previous one is over.
    if (host->async_started && WaitForSingleObject(host->async_call.done, 0) != WAIT_OBJECT_0)
        return 0; /* one at a time */
    if (host->async_call.done == NULL)
        host->async_call.done = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (host->async_call.done == NULL)
        return 0;
    // Reset before the call is posted; otherwise standin_wait_call could see the event of the
    // previous call and return at once with a result that is not ready. The HostCall is kept in
    // the host because this function returns before the call has run.
    ResetEvent(host->async_call.done);
    host->async_call.is_property = is_property;
    host->async_call.tool = tool;
    host->async_call.call_type = call_type;
    host->async_call.items_null = call_type == CALL_STARTUP || call_type == CALL_SHUTDOWN;
    host->async_call.result = -1;
    host->async_started = 1;
    return PostMessageA(host->window, WM_STANDIN_CALL, 0, (LPARAM)&host->async_call) ? 1 : 0;
}

int standin_call_tool_async(StandinHost *host, const char *func_name, uint32_t call_type)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].function == NULL || on_host_thread(host))
        return 0;
    return start_async(host, tool, 0, call_type);
}

int standin_call_property_async(StandinHost *host, const char *func_name)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].property == NULL || on_host_thread(host))
        return 0;
    return start_async(host, tool, 1, 0);
}

int standin_wait_call(StandinHost *host, DWORD timeout_ms, int *result)
{
    if (host == NULL || !host->async_started)
        return 0;
    // After a timeout the call goes on and may be waited for again. A finished call can also be
    // asked for repeatedly and gives the same result until the next one is started. Unlike
    // standin_call_tool, this does not wait for clipboard changes to be taken up.
    if (!wait_pumping(host->async_call.done, timeout_ms))
        return 0;
    if (result != NULL)
        *result = host->async_call.result;
    return 1;
}

/* Calls the tools that declared flag, one posted call each, with a null
 * item list. */
static void call_declared(StandinHost *host, uint32_t flag)
{
    for (int i = 0; i < host->tool_count; i++) {
        if (!(host->tools[i].descriptor.call_flags & flag) || host->tools[i].function == NULL)
            continue;
        // Each tool gets a call of its own, so a host on another thread goes back to its message
        // loop between two tools. run_declared, in contrast, runs its tools without returning
        // there.
        HostCall call = {0, i, flag, 1, -1, NULL};
        call_and_wait(host, &call);
    }
    standin_sync(host, SYNC_AFTER_CALL_MS);
}

void standin_startup(StandinHost *host)
{
    if (host != NULL)
        call_declared(host, CALL_STARTUP);
}

static LRESULT final_check_on_host(StandinHost *host, void *data)
{
    (void)data;
    check_leaks(host);
    return 0;
}

int standin_shutdown(StandinHost *host)
{
    if (host == NULL)
        return 0;
    if (!host->shut_down) {
        // Set before the calls, so the shutdown round runs once even if standin_shutdown is called
        // again, as standin_stop does. Later calls only return the violation count.
        host->shut_down = 1;
        call_declared(host, CALL_SHUTDOWN);
        // The leak check comes after the shutdown calls, so tools can still free their items in
        // them.
        run_on_host(host, final_check_on_host, NULL);
    }
    return standin_violation_count(host);
}

/* --- start and stop --- */

/* Wine takes a visible notification-area icon off the display only after
 * about two seconds, and holds the next icon request back meanwhile; a
 * hidden icon goes at once. Tests keep it hidden, niruhost shows it. */
static LONG tray_visible;

void standin_set_tray_visible(int visible)
{
    // Read when a host adds its icon at start, so a change affects hosts started later and not one
    // that is already running.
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
    // Remembered per host, because remove_tray_icon has to act on how this icon was added, even if
    // the setting has changed since.
    host->tray_hidden = !InterlockedCompareExchange(&tray_visible, 0, 0);
    if (host->tray_hidden) {
        icon.uFlags |= NIF_STATE;
        icon.dwState = NIS_HIDDEN;
        icon.dwStateMask = NIS_HIDDEN;
    }
    host->tray_added = Shell_NotifyIconA(NIM_ADD, &icon) ? 1 : 0;
}

static DWORD WINAPI remove_tray_icon_thread(void *data)
{
    // This function owns the block and frees it, whether it runs on a thread of its own or is
    // called directly for a hidden icon.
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
    // Allocated on the heap because the removing thread may outlast this function, which waits for
    // it only for a short time.
    NOTIFYICONDATAA *icon = (NOTIFYICONDATAA *)calloc(1, sizeof *icon);
    if (icon == NULL)
        return;
    // The first version of the structure is enough here: an icon is identified for deletion by its
    // window and id.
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
    // If the time runs out, stopping simply continues. Closing the handle does not end the thread,
    // which still frees the block itself.
    WaitForSingleObject(thread, 100);
    CloseHandle(thread);
}

static void stop_on_host(StandinHost *host)
{
    /* Stopped from inside a call (a dialog's loop): the plug-in's code is
     * still on this thread's stack. */
    for (int i = host->plugin_count - 1; i >= 0 && host->busy > 0; i--)
        fprintf(stderr, "standin: %s left loaded: stopped during one of its calls\n",
                host->plugins[i].file_name);
    // The two loops exclude each other through busy: during a call the plug-ins are only named and
    // stay loaded, otherwise they are unloaded in reverse load order.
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
    // The icon and the clipboard listener both refer to the window, so they go before it is
    // destroyed. The quit message then ends the loop in host_thread, and the end of that thread is
    // what standin_stop waits for.
    remove_tray_icon(host);
    RemoveClipboardFormatListener(host->window);
    DestroyWindow(host->window);
    PostQuitMessage(0);
}

static StandinHost *window_host(HWND window)
{
    return (StandinHost *)GetWindowLongPtrA(window, GWLP_USERDATA);
}

static int message_slot(UINT message)
{
    static const UINT MESSAGES[8] = {
        WM_HOST_GET_OPTIONS,       WM_HOST_HISTORY_CHANGED,  WM_HOST_GET_HISTORY,
        WM_HOST_ITEM_TO_CLIPBOARD, WM_HOST_ITEM_CREATE,      WM_HOST_ITEM_FREE,
        WM_HOST_ITEM_GET_BYTES,    WM_HOST_ITEM_FIND_FORMAT,
    };
    // The position in the table is the index into host->message_counts. Counting and
    // standin_message_count both come through here, so the order is free, but the table and the
    // counters must keep the same length.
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
    if (record != NULL && record->alive)
        return 1;
    char label[160];
    item_label(host, (const HostItem *)pointer, label, sizeof label);
    // A pointer that was handed out once and since freed is reported as "freed"; one without a
    // record is reported by its label alone.
    add_violation(host, "%s with %s%s by %s", message, record != NULL ? "freed " : "", label,
                  host->context);
    return 0;
}

static LRESULT get_bytes(StandinHost *host, uint32_t *count, HostItem *item)
{
    HostRecord *record = find_record(host, item);
    if (!usable_item(host, record, item, "WM_HOST_ITEM_GET_BYTES"))
        return 0;
    // The size is given before the data is looked at, so a caller gets the count even when the
    // item has no bytes and the answer is 0.
    if (count != NULL)
        *count = record->item.size;
    if (record->item.data == NULL || record->item.size == 0)
        return 0;
    // The copy belongs to the caller, who releases it with LocalFree; the host keeps no pointer to
    // it. Fixed memory makes the handle usable as the address itself.
    char *copy = (char *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, record->item.size);
    if (copy == NULL)
        return 0;
    SIZE_T have = GlobalSize(record->item.data);
    const void *from = GlobalLock(record->item.data);
    if (from == NULL) {
        LocalFree(copy);
        return 0;
    }
    // The recorded size may be larger than the block. With a size of 100 and a block of 64, 64
    // bytes are copied and the other 36 stay zero from the allocation, so the read does not run
    // past the block.
    memcpy(copy, from, have < record->item.size ? have : record->item.size);
    GlobalUnlock(record->item.data);
    return (LRESULT)copy;
}

static LRESULT find_format(StandinHost *host, const char *name, HostItem *entry)
{
    // A null entry or name is quietly answered with 0, while a non-null pointer that is no live
    // item is reported as a violation.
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
        // This is the host's own structure, not a copy, so later changes to the options show
        // through a pointer that a plug-in has kept.
        return host->options_null ? 0 : (LRESULT)&host->options;
    case WM_HOST_HISTORY_CHANGED: {
        char after[HOST_ORIGIN_BYTES + 48];
        snprintf(after, sizeof after, "after WM_HOST_HISTORY_CHANGED from %s", host->context);
        check_tree(host, after);
        return 0;
    }
    case WM_HOST_GET_HISTORY:
        // Plug-ins get the live root and can relink the tree directly. This is why the tree is
        // checked after calls and after WM_HOST_HISTORY_CHANGED.
        return (LRESULT)&host->root->item;
    case WM_HOST_ITEM_TO_CLIPBOARD: {
        // refuse_this_put has side effects and therefore stands last in the condition below: a put
        // with a bad item does not use up one of the refusals.
        HostRecord *record = find_record(host, (HostItem *)lparam);
        /* A refused put changes nothing, but a bad item is still reported. */
        if (record != NULL && record->alive && refuse_this_put(host))
            return InterlockedCompareExchange(&host->refuse_answer, 0, 0);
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
        // A simulated failure gives the plug-in the same 0 that a failed allocation in get_bytes
        // would.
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
    // The host pointer comes in as the last argument of CreateWindowEx and is stored at the first
    // chance. Messages that arrive even earlier, such as WM_GETMINMAXINFO, find no host and go to
    // the default procedure.
    if (message == WM_NCCREATE) {
        CREATESTRUCTA *create = (CREATESTRUCTA *)lparam;
        SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
    }
    StandinHost *host = window_host(window);
    if (host == NULL)
        return DefWindowProcA(window, message, wparam, lparam);
    int slot = message_slot(message);
    if (slot >= 0) {
        InterlockedIncrement(&host->message_counts[slot]);
        // A tool that sends a message from the host thread itself calls this procedure directly.
        // InSendMessage is then false, and the context remains the name of the running tool.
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
        // The result is stored before the event is set. After SetEvent the waiting caller may
        // return and its HostCall may be gone, so it must not be touched any more.
        call->result = run_call(host, call);
        SetEvent(call->done);
        return 0;
    }
    case WM_STANDIN_RUN:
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
    // Created on this thread because a window's messages are delivered to the thread that made it,
    // and on_host_thread relies on that being the host thread.
    host->window =
        CreateWindowExA(0, HOST_WINDOW_CLASS, "NIRU stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 320, 200, NULL, NULL, instance, host);
    if (host->window == NULL) {
        // The event is set on failure as well, since standin_start waits for it without a limit.
        // start_ok, still 0 here, tells it what happened.
        SetEvent(host->ready);
        return 1;
    }
    // Listening starts before the number is read. A change between the two is then part of the
    // number and its message finds nothing new. In the other order, such a change would be neither
    // in the number nor announced.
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

static void free_host(StandinHost *host)
{
    // Called only when the host thread has ended or was not started, so the tables can be taken
    // down without a lock. It also serves a host that is only partly set up: the zeroed allocation
    // leaves unused pointers null and counts at 0.
    strict_forget_host(host);
    forget_freed_ranges(host);
    if (host->records != NULL)
        release_records(host);
    for (int i = 0; i < host->tool_count; i++)
        free(host->tools[i].cmd_line);
    free(host->tools);
    free(host->plugins);
    // Frees the patterns of each rule and must come before the rule array itself is freed.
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
    InitializeCriticalSection(&host->violation_lock);
    host->context = HOST_IDLE_CONTEXT;
    host->host_word = HOST_DESCRIPTOR_WORD;
    standin_set_default_paste(host, PASTE_MOD_CONTROL, 'V', 0);
    // The root is made before the thread starts, so the host's functions can use host->root
    // without testing it.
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
        // The thread has signalled but may not have returned yet, so its end is awaited before the
        // host is freed.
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
    // Starts after the highest index that standin_violation has handed out, so violations that the
    // caller has already fetched are not printed again.
    for (int i = host->violations_read; i < host->violation_count; i++)
        fprintf(stderr, "standin: unread violation: %s\n", host->violations[i]);
    LeaveCriticalSection(&host->violation_lock);
    if (on_host_thread(host))
        return; /* cannot wait for itself; the host stays */
    PostMessageA(host->window, WM_STANDIN_STOP, 0, 0);
    // Messages are handled during the wait, so windows of the calling thread can still answer
    // while the plug-ins are being unloaded.
    wait_pumping(host->thread, INFINITE);
    CloseHandle(host->thread);
    free_host(host);
}

HWND standin_window(StandinHost *host)
{
    return host != NULL ? host->window : NULL;
}

/* --- the clipboard from other threads --- */

int standin_copy_formats(StandinHost *host, const char *const *format_names,
                         const void *const *datas, const uint32_t *sizes, int count)
{
    (void)host;
    /* No owner window: a copy made by "another application". */
    if (!open_clipboard_retrying(NULL))
        return 0;
    EmptyClipboard();
    int ok = 1;
    // The formats are independent of one another: when one fails, the answer becomes 0 but the
    // rest are still put on the clipboard.
    for (int i = 0; i < count; i++) {
        UINT format = format_number(format_names[i]);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizes[i]);
        void *to = block != NULL ? GlobalLock(block) : NULL;
        if (format == 0 || to == NULL) {
            if (block != NULL)
                GlobalFree(block);
            ok = 0;
            continue;
        }
        memcpy(to, datas[i], sizes[i]);
        GlobalUnlock(block);
        // On success the block belongs to the system and must not be freed here; only after a
        // refusal is it still ours.
        if (SetClipboardData(format, block) == NULL) {
            GlobalFree(block);
            ok = 0;
        }
    }
    CloseClipboard();
    return ok;
}

int standin_copy_text(StandinHost *host, const char *text)
{
    const char *name = "TEXT";
    const void *data = text;
    // The terminating null is copied too, so "abc" goes onto the clipboard as 4 bytes.
    uint32_t size = (uint32_t)strlen(text) + 1;
    return standin_copy_formats(host, &name, &data, &size, 1);
}

/* --- history --- */

struct HistoryRequest {
    const char *spec;
    int full;
    int lines;
    char *text;
    int result;
    char error[160];
};

static LRESULT set_history_on_host(StandinHost *host, void *data)
{
    HistoryRequest *request = (HistoryRequest *)data;
    const char *saved = host->context;
    host->context = "set-history";
    HostItem *first = NULL;
    request->result =
        parse_history(host, request->spec, &first, request->error, sizeof request->error);
    // The old history is discarded only after the new one has been parsed, so a spec with an error
    // leaves the tree as it was.
    if (request->result) {
        discard_items(host, host->root->item.child);
        host->root->item.child = first;
    }
    host->context = saved;
    return 0;
}

int standin_set_history(StandinHost *host, const char *spec)
{
    if (host == NULL)
        return 0;
    HistoryRequest request = {spec, 0, 0, NULL, 0, ""};
    run_on_host(host, set_history_on_host, &request);
    // Copied after each attempt, so standin_spec_error speaks of the latest spec and not of an
    // earlier one that failed.
    lstrcpynA(host->spec_error, request.error, sizeof host->spec_error);
    return request.result;
}

static LRESULT describe_on_host(StandinHost *host, void *data)
{
    HistoryRequest *request = (HistoryRequest *)data;
    HostItem *first = host->root->item.child;
    TextBuilder text = request->lines ? describe_lines(host, NULL, first, request->full, 1)
                                      : describe_list(host, NULL, first, request->full);
    request->text = text_join(text);
    text_free(text);
    return 0;
}

char *standin_describe_history(StandinHost *host)
{
    if (host == NULL)
        return NULL;
    HistoryRequest request = {NULL, 0, 0, NULL, 0, ""};
    run_on_host(host, describe_on_host, &request);
    return request.text;
}

char *standin_describe_history_full(StandinHost *host)
{
    if (host == NULL)
        return NULL;
    HistoryRequest request = {NULL, 1, 0, NULL, 0, ""};
    run_on_host(host, describe_on_host, &request);
    return request.text;
}

char *standin_describe_history_lines(StandinHost *host, int full)
{
    if (host == NULL)
        return NULL;
    HistoryRequest request = {NULL, full, 1, NULL, 0, ""};
    run_on_host(host, describe_on_host, &request);
    return request.text;
}

static LRESULT normalise_on_host(StandinHost *host, void *data)
{
    HistoryRequest *request = (HistoryRequest *)data;
    const char *saved = host->context;
    host->context = "expect-history";
    HostItem *first = NULL;
    request->result =
        parse_history(host, request->spec, &first, request->error, sizeof request->error);
    if (request->result) {
        // The parsed items are not linked into the history; they are described and then discarded.
        // The text comes from the same describe_list as that of standin_describe_history, so an
        // expected spec and the real history can be compared as strings. After a parse error the
        // text stays null.
        TextBuilder text = describe_list(host, NULL, first, request->full);
        request->text = text_join(text);
        text_free(text);
        discard_items(host, first);
    }
    host->context = saved;
    return 0;
}

const char *standin_spec_error(StandinHost *host)
{
    return host != NULL ? host->spec_error : "";
}

char *standin_normalise_history_spec(StandinHost *host, const char *spec, int full)
{
    if (host == NULL)
        return NULL;
    HistoryRequest request = {spec, full, 0, NULL, 0, ""};
    run_on_host(host, normalise_on_host, &request);
    lstrcpynA(host->spec_error, request.error, sizeof host->spec_error);
    return request.text;
}

HostItem *standin_root(StandinHost *host)
{
    return host != NULL ? &host->root->item : NULL;
}

static LRESULT count_on_host(StandinHost *host, void *data)
{
    int *count = (int *)data;
    // A list that a plug-in has closed into a ring would otherwise be counted without end: with 3
    // records the walk stops after 4 steps. An unknown pointer ends it before its next field is
    // read.
    int steps = host->record_count + 1;
    for (HostItem *at = host->root->item.child; at != NULL && steps-- > 0; at = at->next) {
        if (find_record(host, at) == NULL)
            break;
        (*count)++;
    }
    return 0;
}

int standin_entry_count(StandinHost *host)
{
    int count = 0;
    if (host != NULL)
        run_on_host(host, count_on_host, &count);
    return count;
}

struct TextEntryRequest {
    const char *text;
    HostRecord *entry;
};

static LRESULT make_text_entry_on_host(StandinHost *host, void *data)
{
    TextEntryRequest *request = (TextEntryRequest *)data;
    const char *saved = host->context;
    host->context = "standin_make_text_entry";
    // The new entry is not linked into the history; placing it is left to the caller. If the
    // format cannot be made, the caller gets an entry without a child.
    request->entry = new_record(host, HOST_KIND_ENTRY, "");
    if (request->entry != NULL) {
        HostRecord *format =
            new_format(host, "TEXT", request->text, (uint32_t)strlen(request->text) + 1);
        request->entry->item.child = format != NULL ? &format->item : NULL;
    }
    host->context = saved;
    return 0;
}

HostItem *standin_make_text_entry(StandinHost *host, const char *text)
{
    if (host == NULL || text == NULL)
        return NULL;
    TextEntryRequest request = {text, NULL};
    run_on_host(host, make_text_entry_on_host, &request);
    return request.entry != NULL ? &request.entry->item : NULL;
}

/* --- options --- */

HostOptions *standin_options(StandinHost *host)
{
    return host != NULL ? &host->options : NULL;
}

void standin_set_default_paste(StandinHost *host, int32_t modifiers, int32_t key, uint32_t wait)
{
    host->options.default_modifiers = modifiers;
    host->options.default_key = key;
    host->options.default_wait = wait;
}

static char *copy_pattern(const char *pattern)
{
    // A null pattern stays null and does not become an empty string, so a rule can still show that
    // none was given.
    return pattern != NULL ? _strdup(pattern) : NULL;
}

int standin_add_paste_rule(StandinHost *host, const char *title_pattern, const char *class_pattern,
                           int32_t modifiers, int32_t key, uint32_t wait)
{
    HostOptions *options = &host->options;
    if (options->rule_count == host->rule_capacity) {
        int capacity = host->rule_capacity ? host->rule_capacity * 2 : 8;
        // Room grows 8, 16, 32 and so on. Growing may move the array, so a reader of the options
        // has to fetch the rules pointer again after a rule was added. If it fails, the existing
        // rules are untouched.
        PasteRule *grown = (PasteRule *)realloc(options->rules, (size_t)capacity * sizeof *grown);
        if (grown == NULL)
            return 0;
        options->rules = grown;
        host->rule_capacity = capacity;
    }
    PasteRule *rule = &options->rules[options->rule_count];
    memset(rule, 0, sizeof *rule);
    rule->title_pattern = copy_pattern(title_pattern);
    rule->class_pattern = copy_pattern(class_pattern);
    rule->modifiers = modifiers;
    rule->key = key;
    rule->wait = wait;
    // Raised last, when the rule is completely filled in.
    options->rule_count++;
    return 1;
}

void standin_clear_paste_rules(StandinHost *host)
{
    HostOptions *options = &host->options;
    for (int i = 0; i < options->rule_count; i++) {
        free((void *)options->rules[i].title_pattern);
        free((void *)options->rules[i].class_pattern);
    }
    // The array and its capacity are kept for the next rules; free_host frees the array itself.
    options->rule_count = 0;
}

void standin_set_options_null(StandinHost *host, int null_options)
{
    host->options_null = null_options;
}

void standin_set_skip_repeats(StandinHost *host, int skip)
{
    if (host != NULL)
        InterlockedExchange(&host->skip_repeats, skip != 0);
}

/* --- self-check results --- */

int standin_violation_count(StandinHost *host)
{
    if (host == NULL)
        return 0;
    EnterCriticalSection(&host->violation_lock);
    int count = host->violation_count;
    LeaveCriticalSection(&host->violation_lock);
    return count;
}

const char *standin_violation(StandinHost *host, int index)
{
    if (host == NULL)
        return NULL;
    EnterCriticalSection(&host->violation_lock);
    const char *text = index >= 0 && index < host->violation_count ? host->violations[index] : NULL;
    // Marks everything up to this index as read. Fetching only index 2 sets violations_read to 3,
    // so standin_stop will not print 0 and 1 either. The returned text stays valid until
    // free_host.
    if (text != NULL && index >= host->violations_read)
        host->violations_read = index + 1;
    LeaveCriticalSection(&host->violation_lock);
    return text;
}

struct CheckRequest {
    int final;
};

static LRESULT check_on_host(StandinHost *host, void *data)
{
    CheckRequest *request = (CheckRequest *)data;
    if (request->final)
        check_leaks(host);
    else
        check_tree(host, "at standin_check");
    return 0;
}

int standin_check(StandinHost *host, int final)
{
    if (host == NULL)
        return 0;
    int before = standin_violation_count(host);
    CheckRequest request = {final};
    run_on_host(host, check_on_host, &request);
    // Returns what was added during this check, not the total. A violation recorded by another
    // thread in the meantime is included.
    return standin_violation_count(host) - before;
}

int standin_message_count(StandinHost *host, UINT message)
{
    int slot = message_slot(message);
    if (host == NULL || slot < 0)
        return 0;
    return (int)InterlockedCompareExchange(&host->message_counts[slot], 0, 0);
}

/* --- small helpers for callers --- */

UINT standin_format_number(const char *name)
{
    return format_number(name);
}

void standin_format_name(UINT format, char *out, size_t size)
{
    format_name(format, out, size);
}

char *standin_display_text(const void *bytes, size_t count, int quoted)
{
    TextBuilder text = append_display(text_append(NULL, "", 0), (const char *)bytes, count, quoted);
    char *joined = text_join(text);
    text_free(text);
    return joined;
}

char *standin_decode_text(const char *text, size_t *length)
{
    // Takes the length when the caller does not want it, so decode_text is given a valid place to
    // write in both cases.
    size_t ignored;
    return decode_text(text, strlen(text), length != NULL ? length : &ignored);
}
