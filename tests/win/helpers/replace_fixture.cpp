/* The fixture of NIRUReplace's Win32 tests (see replace_fixture.h). */
#include "tests/win/helpers/replace_fixture.h"

#include <stdio.h>
#include <string.h>

#include "tests/win/helpers/test_util.h"
#include "tests/win/helpers/host_violations.h"

const char *const REPLACE_CAPTION = "NIRU Ersetzen";

namespace
{

typedef HANDLE(WINAPI *CreateThreadFn)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                       LPVOID, DWORD, LPDWORD);
typedef BOOL(WINAPI *SetForegroundWindowFn)(HWND);
typedef FILE *(__cdecl *FopenFn)(const char *, const char *);
typedef LRESULT(WINAPI *SendMessageFn)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(WINAPI *DialogBoxParamFn)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
typedef int(WINAPI *MessageBoxFn)(HWND, LPCSTR, LPCSTR, UINT);

/* What the hooks saw; the hooks run on the host's and the workers' threads. */
struct HookRecord {
    // Guards the lists, thread_total, take_down_boxes and hold_suffix. It is not held across a
    // call to a real function or a wait, since either can last long and other threads' hooks need
    // it meanwhile. held_waiting is changed with interlocked calls instead.
    CRITICAL_SECTION lock;
    std::vector<HANDLE> threads; /* duplicates, closed by wait_workers */
    int thread_total;
    std::vector<HWND> foregrounds;
    std::vector<UINT_PTR> dialogs; /* template ids of DialogBoxParamA calls */
    std::vector<std::pair<HostItem *, std::string>> created; /* items and their names */
    std::vector<Handover> handovers;
    std::vector<Notice> notices;
    bool take_down_boxes;
    std::string hold_suffix;
    HANDLE hold_gate; /* manual reset; set = opens go ahead */
    LONG held_waiting;
    CreateThreadFn create_thread;
    SetForegroundWindowFn set_foreground_window;
    FopenFn fopen;
    DialogBoxParamFn dialog_box_param;
    SendMessageFn send_message;
    MessageBoxFn message_box;
};

// Makes the record on first use and does not delete it, because a module that stays loaded between
// tests can still call the hooks. The parentheses in new HookRecord() zero the function pointers,
// which hook relies on to tell that no real function was found yet. The gate starts open, so
// nothing is held until hold_open.
HookRecord *hooks(void)
{
    static HookRecord *record = [] {
        HookRecord *r = new HookRecord();
        InitializeCriticalSection(&r->lock);
        r->hold_gate = CreateEventA(NULL, TRUE, TRUE, NULL);
        return r;
    }();
    return record;
}

HANDLE WINAPI recording_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                      LPTHREAD_START_ROUTINE body, LPVOID parameter, DWORD flags,
                                      LPDWORD id)
{
    HookRecord *r = hooks();
    HANDLE thread = r->create_thread(security, stack, body, parameter, flags, id);
    if (thread != NULL) {
        // The plug-in may close its own handle at any time; a duplicate stays valid for
        // wait_workers to wait on.
        HANDLE copy = NULL;
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        EnterCriticalSection(&r->lock);
        r->threads.push_back(copy);
        r->thread_total++;
        LeaveCriticalSection(&r->lock);
    }
    return thread;
}

BOOL WINAPI recording_set_foreground_window(HWND target)
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    r->foregrounds.push_back(target);
    LeaveCriticalSection(&r->lock);
    return r->set_foreground_window(target);
}

INT_PTR WINAPI recording_dialog_box_param(HINSTANCE instance, LPCSTR template_name, HWND owner,
                                          DLGPROC procedure, LPARAM parameter)
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    // Noted before the call, which returns only when the dialog closes, so that dialogs_shown
    // counts open dialogs too. The template name is kept as a number, which fits templates named
    // by resource id.
    r->dialogs.push_back((UINT_PTR)template_name);
    LeaveCriticalSection(&r->lock);
    return r->dialog_box_param(instance, template_name, owner, procedure, parameter);
}

/* Records the plug-in's message boxes; while take_down is set, answers as
 * if OK were pressed at once instead of showing them (a modal box would
 * hold a worker until someone closed it). */
int WINAPI recording_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    HookRecord *r = hooks();
    // A null text or caption is recorded as empty, since a std::string cannot be built from a null
    // pointer.
    Notice notice = {owner, text != NULL ? text : "", caption != NULL ? caption : "", type};
    EnterCriticalSection(&r->lock);
    r->notices.push_back(notice);
    // The flag is copied so that a box that is really shown does not keep the lock while it is
    // open.
    bool take_down = r->take_down_boxes;
    LeaveCriticalSection(&r->lock);
    return take_down ? IDOK : r->message_box(owner, text, caption, type);
}

/* Watches the plug-in's requests to NIRU: which items it makes and what it
 * hands over for the clipboard, as it is at that moment. */
LRESULT WINAPI recording_send_message(HWND target, UINT message, WPARAM wparam, LPARAM lparam)
{
    HookRecord *r = hooks();
    // Recorded before the message is passed on, while the item is still as the plug-in handed it
    // over; afterwards its data may have changed hands.
    if (message == WM_HOST_ITEM_TO_CLIPBOARD && lparam != 0) {
        HostItem *item = (HostItem *)lparam;
        Handover handover;
        handover.kind = item->kind;
        // True for a single item, without children or a following sibling.
        handover.alone = item->child == NULL && item->next == NULL;
        handover.size = item->size;
        if (item->data != NULL) {
            const char *bytes = (const char *)GlobalLock(item->data);
            // Takes size bytes, not a C string, so a closing NUL or zeros inside the data stay
            // visible to the test.
            if (bytes != NULL)
                handover.bytes.assign(bytes, item->size);
            GlobalUnlock(item->data);
        }
        EnterCriticalSection(&r->lock);
        // The search runs to the end, so the latest match wins: an address can be used again for a
        // newer item, and that item's name is the right one. An item not made through this hook
        // keeps an empty name.
        for (auto &made : r->created)
            if (made.first == item)
                handover.name = made.second;
        r->handovers.push_back(handover);
        LeaveCriticalSection(&r->lock);
    }
    LRESULT result = r->send_message(target, message, wparam, lparam);
    // A new item's address is known only from the result, so creation is recorded after the call.
    if (message == WM_HOST_ITEM_CREATE && result != 0) {
        EnterCriticalSection(&r->lock);
        r->created.push_back({(HostItem *)result, lparam != 0 ? (const char *)lparam : ""});
        LeaveCriticalSection(&r->lock);
    }
    return result;
}

// Stops an open of a file whose path ends in hold_suffix until the gate is set, so that a test can
// act while a worker is in the middle of loading. Other paths go straight to the real fopen.
FILE *__cdecl holding_fopen(const char *path, const char *mode)
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    std::string suffix = r->hold_suffix;
    LeaveCriticalSection(&r->lock);
    size_t n = strlen(path);
    // The length test keeps the pointer inside the path. With suffix "a.dic" and path
    // "C:\d\A.DIC", n is 10, the comparison starts at offset 5 and matches, as case is ignored.
    if (!suffix.empty() && n >= suffix.size() &&
        lstrcmpiA(path + n - suffix.size(), suffix.c_str()) == 0) {
        InterlockedIncrement(&r->held_waiting);
        // Waits without the lock, which release_open needs in order to set the gate. The limit of
        // 20 seconds lets the worker go on if the gate is not opened.
        WaitForSingleObject(r->hold_gate, 20000);
        InterlockedDecrement(&r->held_waiting);
    }
    return r->fopen(path, mode);
}

// Goes to collect_dialog through the LPARAM of EnumWindows: the process to look in, and the
// windows found.
struct DialogSearch {
    DWORD process;
    std::vector<HWND> found;
};

// Keeps visible top-level windows of this process that have the dialog class and exactly the
// expected caption. It returns TRUE for unsuitable windows too, because FALSE would end the
// enumeration.
BOOL CALLBACK collect_dialog(HWND candidate, LPARAM data)
{
    DialogSearch *search = (DialogSearch *)data;
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    char text[64];
    if (process != search->process || !IsWindowVisible(candidate))
        return TRUE;
    GetClassNameA(candidate, text, sizeof text);
    // The system's class for dialogs. Message boxes have it as well, so one with the same caption
    // is also found.
    if (strcmp(text, "#32770") != 0)
        return TRUE;
    GetWindowTextA(candidate, text, sizeof text);
    if (strcmp(text, REPLACE_CAPTION) == 0)
        search->found.push_back(candidate);
    return TRUE;
}

std::vector<HWND> visible_dialogs(void)
{
    DialogSearch search = {GetCurrentProcessId(), {}};
    EnumWindows(collect_dialog, (LPARAM)&search);
    return search.found;
}

/* Patches one import. A module that stayed loaded from an earlier test (a
 * worker still held it) has the hook in place already: the real function
 * found then is kept, so that the hook does not call itself. */
bool hook(HMODULE module, const char *dll, const char *name, void *replacement, void **real)
{
    void *found = NULL;
    if (standin_hook_import(module, dll, name, replacement, &found) != 1)
        return false;
    if (found != replacement)
        *real = found;
    // Fails if no real function is known, as the hook would otherwise call through a null pointer.
    return *real != NULL;
}

} // namespace

void ReplaceTest::SetUp()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Names the folder after the test, so that tests do not share dictionaries. Parameterized
    // tests have slashes in their names, which would act as path separators:
    // "replace-A/ReplaceTest-Opens/0" becomes "replace-A-ReplaceTest-Opens-0".
    std::string name = std::string("replace-") + info->test_suite_name() + "-" + info->name();
    for (char &c : name)
        if (c == '/')
            c = '-';
    dir = test_make_dir(name.c_str());
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    start_directory = current;
    // Written before start, so that the setting is in place when the plug-in is loaded.
    WritePrivateProfileStringA("rep_dic", "DictFolder", dir.c_str(), settings_file().c_str());
    start();
}

void ReplaceTest::TearDown()
{
    // Comes first: a worker held in holding_fopen could not end, and stop waits for it.
    release_open();
    /* A test that failed half-way may leave a dialog open: close it so that
     * its worker ends before the host goes. */
    for (HWND dialog : visible_dialogs())
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    stop();
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(start_directory, std::string(current)) << "the process's current directory moved";
    // Put back even after a mismatch, so that one failing test does not upset the next.
    SetCurrentDirectoryA(start_directory.c_str());
    // A null key removes the whole section from the settings file.
    WritePrivateProfileStringA("rep_dic", NULL, NULL, settings_file().c_str());
}

// A failed ASSERT leaves only this function. host is set first, so stop can still shut down a host
// whose plug-in or hooks failed to come up.
void ReplaceTest::start()
{
    host = standin_start();
    ASSERT_TRUE(host != NULL);
    window = standin_window(host);
    ASSERT_EQ(1, standin_load_plugin(host, test_bin_file("NIRUReplace.dll").c_str()));
    module = standin_plugin_module(host, "NIRUReplace.dll");
    ASSERT_TRUE(module != NULL);
    // Imports can be patched only once the module is loaded, so calls the plug-in makes while
    // loading are not seen unless the module kept its hooks from before.
    HookRecord *r = hooks();
    ASSERT_TRUE(hook(module, "KERNEL32.dll", "CreateThread", (void *)recording_create_thread,
                     (void **)&r->create_thread));
    ASSERT_TRUE(hook(module, "USER32.dll", "SetForegroundWindow",
                     (void *)recording_set_foreground_window, (void **)&r->set_foreground_window));
    ASSERT_TRUE(hook(module, "msvcrt.dll", "fopen", (void *)holding_fopen, (void **)&r->fopen));
    ASSERT_TRUE(hook(module, "USER32.dll", "DialogBoxParamA", (void *)recording_dialog_box_param,
                     (void **)&r->dialog_box_param));
    ASSERT_TRUE(hook(module, "USER32.dll", "SendMessageA", (void *)recording_send_message,
                     (void **)&r->send_message));
    ASSERT_TRUE(hook(module, "USER32.dll", "MessageBoxA", (void *)recording_message_box,
                     (void **)&r->message_box));
    // Each start begins with an empty record, also within one test after restart_with_folder. Item
    // addresses from an earlier host would mean nothing now. The thread handles are left in place,
    // since wait_workers has to close them.
    EnterCriticalSection(&r->lock);
    r->notices.clear();
    r->take_down_boxes = false;
    r->thread_total = 0;
    r->foregrounds.clear();
    r->dialogs.clear();
    r->created.clear();
    r->handovers.clear();
    LeaveCriticalSection(&r->lock);
}

void ReplaceTest::stop()
{
    // Makes a second call harmless, as when TearDown follows a start that got no host.
    if (host == NULL)
        return;
    // Workers still use the host's window and items, so they must end before the leak check and
    // before the host goes.
    EXPECT_TRUE(wait_workers()) << "a worker thread of NIRUReplace did not end";
    expect_no_host_violations(host);
    standin_stop(host);
    host = NULL;
    module = NULL;
}

// Changes the folder while no host runs, so that the next load meets the new value. Counts and
// lists from before the restart are gone afterwards.
void ReplaceTest::restart_with_folder(const std::string &folder)
{
    stop();
    WritePrivateProfileStringA("rep_dic", "DictFolder", folder.c_str(), settings_file().c_str());
    start();
}

std::string ReplaceTest::settings_file()
{
    char user[260];
    DWORD size = sizeof user;
    if (!GetUserNameA(user, &size))
        strcpy(user, "Velkin");
    return test_bin_dir() + user + ".ini";
}

std::string ReplaceTest::folder_setting()
{
    char value[300];
    GetPrivateProfileStringA("rep_dic", "DictFolder", "<none>", value, sizeof value,
                             settings_file().c_str());
    return value;
}

void ReplaceTest::write_dictionary(const std::string &name, const std::string &bytes)
{
    // A name with a drive or a leading backslash is used as it is; any other is appended to dir,
    // which must therefore end in a separator. The size test keeps name[1] in range.
    bool full = name.size() > 1 && (name[1] == ':' || name[0] == '\\');
    ASSERT_TRUE(test_write_file(full ? name : dir + name, bytes)) << name;
}

void ReplaceTest::copy_text(const std::string &text)
{
    /* The same copy again would make no entry. */
    if (standin_entry_count(host) > 0 && newest_text() == text)
        return;
    // Counted before the copy; counted later, the new entry might already be included and the wait
    // would run out.
    int before = standin_entry_count(host);
    ASSERT_EQ(1, standin_copy_text(host, text.c_str()));
    ASSERT_TRUE(wait_entries_above(before)) << "the copied text did not become an entry";
}

int ReplaceTest::invoke(const std::string &cmd_line, uint32_t call_type)
{
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(1, standin_set_cmd_line(host, "rep_dic", cmd_line.c_str()));
    return standin_call_tool(host, "rep_dic", call_type);
}

bool ReplaceTest::wait_entries_above(int count, DWORD timeout_ms)
{
    if (!wait_until([&] { return standin_entry_count(host) > count; }, timeout_ms))
        return false;
    // The sync gets the full timeout again, so the whole call can take about twice timeout_ms.
    return standin_sync(host, timeout_ms) == 1;
}

// Waits for every recorded worker, then syncs the host. The list is swapped out under the lock and
// waited on without it, because running workers need the lock in their hooks. The outer loop looks
// again until the list is empty, as a worker may have started another meanwhile.
bool ReplaceTest::wait_workers(DWORD timeout_ms)
{
    HookRecord *r = hooks();
    DWORD start_tick = GetTickCount();
    bool all = true;
    for (;;) {
        EnterCriticalSection(&r->lock);
        std::vector<HANDLE> threads;
        threads.swap(r->threads);
        LeaveCriticalSection(&r->lock);
        if (threads.empty())
            break;
        for (HANDLE thread : threads) {
            while (thread != NULL && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
                // One time limit covers all threads together. The break leaves only the inner
                // loop, so after a time-out the remaining handles are still checked once and
                // closed.
                if (GetTickCount() - start_tick > timeout_ms) {
                    all = false;
                    break;
                }
                // Messages must run during the wait: a worker that sends one to a window of this
                // thread would otherwise block, and the wait with it.
                pump_for(10);
            }
            if (thread != NULL)
                CloseHandle(thread);
        }
        if (!all)
            break;
    }
    if (host != NULL && standin_sync(host, timeout_ms) != 1)
        all = false;
    return all;
}

std::string ReplaceTest::newest_text(uint32_t *size)
{
    HostItem *entry = standin_newest_entry(host);
    if (size != NULL)
        *size = 0;
    if (entry == NULL)
        return "(no entry)";
    // Sent from the test's own module, whose imports are not patched, so this request does not
    // show up in the record.
    HostItem *format =
        (HostItem *)SendMessageA(window, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "TEXT", (LPARAM)entry);
    if (format == NULL || format->data == NULL)
        return "(no TEXT)";
    if (size != NULL)
        *size = format->size;
    const char *bytes = (const char *)GlobalLock(format->data);
    // Stops at the first NUL or at size, whichever comes first. "abc" stored with its NUL gives
    // the text "abc" and a size of 4.
    std::string text(bytes, strnlen(bytes, format->size));
    GlobalUnlock(format->data);
    return text;
}

std::string ReplaceTest::clipboard_text()
{
    return test_clipboard_text();
}

int ReplaceTest::threads_started()
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    int total = r->thread_total;
    LeaveCriticalSection(&r->lock);
    return total;
}

std::vector<HWND> ReplaceTest::foreground_calls()
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    std::vector<HWND> calls = r->foregrounds;
    LeaveCriticalSection(&r->lock);
    return calls;
}

// Returns a copy taken under the lock, so the test can go through it while workers add more.
std::vector<Handover> ReplaceTest::handovers()
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    std::vector<Handover> copy = r->handovers;
    LeaveCriticalSection(&r->lock);
    return copy;
}

std::vector<Notice> ReplaceTest::notices()
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    std::vector<Notice> copy = r->notices;
    LeaveCriticalSection(&r->lock);
    return copy;
}

// Holds until changed or until the next start, which sets it back to false.
void ReplaceTest::take_down_message_boxes(bool take_down)
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    r->take_down_boxes = take_down;
    LeaveCriticalSection(&r->lock);
}

int ReplaceTest::dialogs_shown(UINT_PTR template_id)
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    int count = 0;
    for (UINT_PTR id : r->dialogs)
        count += id == template_id;
    LeaveCriticalSection(&r->lock);
    return count;
}

// Suffix and gate change under one lock, so a hook that reads the new suffix finds the gate
// already closed.
void ReplaceTest::hold_open(const std::string &suffix)
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    r->hold_suffix = suffix;
    ResetEvent(r->hold_gate);
    LeaveCriticalSection(&r->lock);
}

void ReplaceTest::release_open()
{
    HookRecord *r = hooks();
    EnterCriticalSection(&r->lock);
    r->hold_suffix.clear();
    // The event is manual reset, so this frees all waiting opens at once and stays set for later
    // ones.
    SetEvent(r->hold_gate);
    LeaveCriticalSection(&r->lock);
}

// True while at least one worker waits at the gate; a test can poll it to know that the open has
// been reached.
bool ReplaceTest::open_is_held()
{
    return hooks()->held_waiting > 0;
}

// Polls while messages run and returns the first matching dialog, or NULL when the time is up.
HWND ReplaceTest::wait_dialog(DWORD timeout_ms)
{
    HWND found = NULL;
    wait_until(
        [&] {
            std::vector<HWND> dialogs = visible_dialogs();
            found = dialogs.empty() ? NULL : dialogs[0];
            return found != NULL;
        },
        timeout_ms);
    return found;
}

// Counts the dialogs visible now, whereas dialogs_shown counts calls since the last start.
int ReplaceTest::dialog_count()
{
    return (int)visible_dialogs().size();
}
