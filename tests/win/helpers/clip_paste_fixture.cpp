/* Fixture of the paste tests (see clip_paste_fixture.h). */
#include "tests/win/helpers/clip_paste_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/win/helpers/paste_target.h"
#include "tests/win/helpers/test_util.h"
#include "tests/win/helpers/host_violations.h"

// The target program and its windows are static because SetUpTestSuite starts them once for all
// tests of the suite, while each test gets a host of its own.
HWND PasteTest::target;
HWND PasteTest::target_edit;
HWND PasteTest::target_log_field;
PROCESS_INFORMATION PasteTest::target_process;

/* The hooks run on whatever thread the plug-in runs on; all they share is
 * here, under one lock. Only calls from the threads that run the tool under
 * test are noted: the host's own thread runs the CALL_HISTORY_ADDED tools
 * of the same DLL, whose calls are not what a test looks at. */
static CRITICAL_SECTION noted_lock;
// The calls in the order they were noted, across all registered threads.
static std::vector<NotedCall> noted;
// Each key passed to GetAsyncKeyState, repeats included. Kept apart from noted, so polling does
// not show up in call_list.
static std::vector<int> polled;
// Filled by register_tool_thread; while it is empty, as during SetUp, the hooks pass calls on
// without noting them.
static std::vector<DWORD> tool_threads;
static std::vector<HANDLE> paste_mutexes;
// The hooks are plain functions without access to the fixture object, so SetUp leaves the host
// here for hook_send_message.
static StandinHost *hooked_host;

// The original functions, filled in when SetUp patches the imports. Each hook ends up calling its
// original, so the plug-in really sends keys, sleeps and locks.
static UINT(WINAPI *real_send_input)(UINT, LPINPUT, int);
static VOID(WINAPI *real_sleep)(DWORD);
static DWORD(WINAPI *real_msg_wait)(DWORD, const HANDLE *, DWORD, DWORD, DWORD);
static SHORT(WINAPI *real_get_async_key_state)(int);
static LRESULT(WINAPI *real_send_message)(HWND, UINT, WPARAM, LPARAM);
static HANDLE(WINAPI *real_open_mutex)(DWORD, BOOL, LPCSTR);
static DWORD(WINAPI *real_wait)(HANDLE, DWORD);
static BOOL(WINAPI *real_release_mutex)(HANDLE);

static bool on_tool_thread(void)
{
    DWORD self = GetCurrentThreadId();
    EnterCriticalSection(&noted_lock);
    bool found = false;
    for (DWORD id : tool_threads)
        found = found || id == self;
    LeaveCriticalSection(&noted_lock);
    return found;
}

// Drops the entry unless the calling thread is registered, so hooks can call it without checking
// first.
static void note(const std::string &what)
{
    if (!on_tool_thread())
        return;
    EnterCriticalSection(&noted_lock);
    noted.push_back(NotedCall{GetCurrentThreadId(), what});
    LeaveCriticalSection(&noted_lock);
}

// Writes one token per record: virtual key 17 with scan code 29 becomes " D17/29" when pressed and
// " U17/29" when released. A count of 0 leaves plain "keys", which key_calls does not pick up, as
// it looks for "keys " with the space.
static UINT WINAPI hook_send_input(UINT count, LPINPUT records, int size)
{
    std::string what = "keys";
    for (UINT i = 0; i < count; i++) {
        const INPUT &r = records[i];
        // A record counts as valid only with the 32-bit size of INPUT and with flags 1 (extended
        // key) or 3 (extended key and key up). Anything else, such as flags 0, is shown as X, so a
        // test comparing the list fails on it.
        bool valid = size == 28 && r.type == INPUT_KEYBOARD && r.ki.time == 0 &&
                     r.ki.dwExtraInfo == 0 && (r.ki.dwFlags == 1 || r.ki.dwFlags == 3);
        char token[32];
        if (valid)
            snprintf(token, sizeof token, " %c%u/%u", r.ki.dwFlags == 1 ? 'D' : 'U',
                     (unsigned)r.ki.wVk, (unsigned)r.ki.wScan);
        else
            snprintf(token, sizeof token, " X");
        what += token;
    }
    // Noted before the keys are sent, so the entry stands ahead of whatever the keys set off.
    note(what);
    return real_send_input(count, records, size);
}

static VOID WINAPI hook_sleep(DWORD ms)
{
    note("sleep " + std::to_string(ms));
    real_sleep(ms);
}

static DWORD WINAPI hook_msg_wait(DWORD count, const HANDLE *handles, DWORD ms, DWORD wake,
                                  DWORD flags)
{
    note("wait " + std::to_string(ms));
    return real_msg_wait(count, handles, ms, wake, flags);
}

static SHORT WINAPI hook_get_async_key_state(int key)
{
    if (on_tool_thread()) {
        EnterCriticalSection(&noted_lock);
        polled.push_back(key);
        LeaveCriticalSection(&noted_lock);
    }
    return real_get_async_key_state(key);
}

/* The TEXT of an entry or of a TEXT format item, "?" when it has none. */
static std::string item_text(HWND host, HostItem *item)
{
    if (item == NULL)
        return "(null)";
    // This SendMessageA is the test program's own import and not the patched one of the plug-in,
    // so the lookup does not appear among the noted calls.
    HostItem *format = item->kind == ITEM_KIND_FORMAT
                           ? item
                           : (HostItem *)SendMessageA(host, WM_HOST_ITEM_FIND_FORMAT,
                                                      (WPARAM) "TEXT", (LPARAM)item);
    if (format == NULL || format->data == NULL)
        return "?";
    const char *bytes = (const char *)GlobalLock(format->data);
    // The length is bounded by the size of the format, so text without a terminator is not read
    // past its end.
    std::string text = bytes != NULL ? std::string(bytes, strnlen(bytes, format->size)) : "?";
    GlobalUnlock(format->data);
    return text;
}

static LRESULT WINAPI hook_send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The item's text has to be read before the message goes out, since WM_HOST_ITEM_FREE gives
    // the item up. Freeing an entry whose TEXT is A is noted as "free A".
    if (message == WM_HOST_ITEM_TO_CLIPBOARD || message == WM_HOST_ITEM_FREE)
        note((message == WM_HOST_ITEM_FREE ? "free " : "clip ") +
             item_text(window, (HostItem *)lparam));
    else if (message == WM_HOST_HISTORY_CHANGED)
        note("changed");
    LRESULT result = real_send_message(window, message, wparam, lparam);
    /* The tools run on threads of the test, not on the host's: let the host
     * take the clipboard change up before the tool goes on, as NIRU would
     * have done by the time its thread looked at the tree again. */
    if (message == WM_HOST_ITEM_TO_CLIPBOARD && on_tool_thread())
        standin_sync(hooked_host, 5000);
    return result;
}

static HANDLE WINAPI hook_open_mutex(DWORD access, BOOL inherit, LPCSTR name)
{
    HANDLE mutex = real_open_mutex(access, inherit, name);
    // Only handles opened under this name are remembered; hook_wait and hook_release_mutex see
    // just a handle and use the list to tell this mutex from other objects.
    if (mutex != NULL && name != NULL && strcmp(name, "NIRU_Paste") == 0) {
        EnterCriticalSection(&noted_lock);
        paste_mutexes.push_back(mutex);
        LeaveCriticalSection(&noted_lock);
    }
    return mutex;
}

static bool is_paste_mutex(HANDLE handle)
{
    EnterCriticalSection(&noted_lock);
    bool found = false;
    for (HANDLE mutex : paste_mutexes)
        found = found || mutex == handle;
    LeaveCriticalSection(&noted_lock);
    return found;
}

static DWORD WINAPI hook_wait(HANDLE handle, DWORD ms)
{
    // Noted after the wait has returned, so the entry stands where the wait ended and not where it
    // began. The result is not checked: a wait of 500 ms is noted as "lock 500" even when it times
    // out.
    DWORD result = real_wait(handle, ms);
    if (is_paste_mutex(handle))
        note(ms == INFINITE ? "lock" : "lock " + std::to_string(ms));
    return result;
}

static BOOL WINAPI hook_release_mutex(HANDLE handle)
{
    // Noted before the release. Afterwards another thread could take the mutex and note its "lock"
    // first, and the list would show the two in the wrong order.
    if (is_paste_mutex(handle))
        note("unlock");
    return real_release_mutex(handle);
}

// Runs once per suite. If the program does not start or its window does not appear, target stays
// NULL and SetUp then fails at its first check for each test.
void PasteTest::SetUpTestSuite()
{
    InitializeCriticalSection(&noted_lock);
    std::string program = test_bin_file("paste_target.exe");
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // A process handle of NULL tells TearDownTestSuite that no program was started.
    memset(&target_process, 0, sizeof target_process);
    ASSERT_TRUE(CreateProcessA(program.c_str(), NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                               &target_process))
        << "cannot start " << program;
    // The result is not checked, because the wait for the window below decides whether the program
    // is ready.
    WaitForInputIdle(target_process.hProcess, 10000);
    target = test_wait_window(PASTE_TARGET_CLASS, NULL, 0, 10000);
    ASSERT_TRUE(target != NULL) << "the target window did not appear";
    target_edit = GetDlgItem(target, PASTE_TARGET_EDIT_ID);
    target_log_field = GetDlgItem(target, PASTE_TARGET_LOG_ID);
    ASSERT_TRUE(target_edit != NULL && target_log_field != NULL);
}

void PasteTest::TearDownTestSuite()
{
    if (target_process.hProcess == NULL)
        return;
    // Asks the program to close and ends it by force after 5 seconds, so that it does not outlive
    // the tests.
    if (target != NULL)
        PostMessageA(target, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(target_process.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(target_process.hProcess, 1);
    CloseHandle(target_process.hProcess);
    CloseHandle(target_process.hThread);
    memset(&target_process, 0, sizeof target_process);
}

void PasteTest::SetUp()
{
    ASSERT_TRUE(target != NULL);
    host = standin_start();
    ASSERT_TRUE(host != NULL);
    window = standin_window(host);
    ASSERT_GT(standin_load_plugin(host, test_bin_file("NIRUClip.dll").c_str()), 0);
    plugin = standin_plugin_module(host, "NIRUClip.dll");
    ASSERT_TRUE(plugin != NULL);
    hooked_host = host;
    // Each row pairs a hook with the variable that receives the original. A new hook needs both,
    // and the two must have the same signature, as the casts hide any mismatch from the compiler.
    struct {
        const char *dll;
        const char *name;
        void *hook;
        void **real;
    } hooks[] = {
        {"USER32.dll", "SendInput", (void *)hook_send_input, (void **)&real_send_input},
        {"KERNEL32.dll", "Sleep", (void *)hook_sleep, (void **)&real_sleep},
        {"USER32.dll", "MsgWaitForMultipleObjectsEx", (void *)hook_msg_wait,
         (void **)&real_msg_wait},
        {"USER32.dll", "GetAsyncKeyState", (void *)hook_get_async_key_state,
         (void **)&real_get_async_key_state},
        {"USER32.dll", "SendMessageA", (void *)hook_send_message, (void **)&real_send_message},
        {"KERNEL32.dll", "OpenMutexA", (void *)hook_open_mutex, (void **)&real_open_mutex},
        {"KERNEL32.dll", "WaitForSingleObject", (void *)hook_wait, (void **)&real_wait},
        {"KERNEL32.dll", "ReleaseMutex", (void *)hook_release_mutex, (void **)&real_release_mutex},
    };
    for (const auto &h : hooks)
        ASSERT_EQ(1, standin_hook_import(plugin, h.dll, h.name, h.hook, h.real)) << h.name;
    // Paste rules are cleared and the default set to Ctrl+V, so each test starts from the same
    // settings whatever an earlier one chose.
    standin_clear_paste_rules(host);
    standin_set_default_paste(host, PASTE_MOD_CONTROL, 'V', 0);
    ASSERT_EQ(1, standin_set_history(host, ""));
    reset_target();
}

void PasteTest::TearDown()
{
    // SetUp may have failed before a host existed, and then there is nothing to stop.
    if (host == NULL)
        return;
    standin_sync(host, 5000);
    expect_no_host_violations(host);
    standin_stop(host);
    host = NULL;
    // Cleared only after the host has stopped, so its threads can add nothing more. The thread ids
    // and mutex handles must go too, since Windows may reuse their values in a later test.
    EnterCriticalSection(&noted_lock);
    noted.clear();
    polled.clear();
    tool_threads.clear();
    paste_mutexes.clear();
    LeaveCriticalSection(&noted_lock);
}

void PasteTest::reset_target()
{
    // SendMessageA returns once the target has handled the reset, so its fields can be read right
    // afterwards.
    ASSERT_EQ(1, (int)SendMessageA(target, PASTE_TARGET_RESET, 0, 0));
    /* The target brings itself forward from its own thread; Wine may take
     * a moment to make it the foreground window. */
    DWORD start = GetTickCount();
    while (GetForegroundWindow() != target && GetTickCount() - start < 5000) {
        SetForegroundWindow(target);
        Sleep(20);
    }
    ASSERT_EQ(target, GetForegroundWindow()) << "the target did not come to the front";
    // Forgets the calls made so far, so a test sees only what follows. The registered threads and
    // mutex handles are kept, as they still hold when a test resets the target halfway.
    EnterCriticalSection(&noted_lock);
    noted.clear();
    polled.clear();
    LeaveCriticalSection(&noted_lock);
}

static std::string window_text(HWND window)
{
    std::vector<char> text(70000);
    DWORD_PTR answer = 0;
    // WM_GETTEXT is sent directly because GetWindowText does not read the text of a control in
    // another process. The time limit keeps a hung target from blocking the tests. The buffer
    // starts zeroed and holds up to 69999 characters and the terminator; longer text is cut.
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), (LPARAM)text.data(), SMTO_ABORTIFHUNG,
                             5000, &answer))
        return "(no answer)";
    return std::string(text.data());
}

std::string PasteTest::target_text()
{
    return window_text(target_edit);
}

std::string PasteTest::target_log()
{
    return window_text(target_log_field);
}

// Reads at least once, then every 20 ms until the text matches or 5 seconds have passed. It
// returns the last text read either way, so the caller's comparison shows what was really there.
static std::string poll_text(HWND window, const std::string &expected)
{
    std::string text;
    DWORD start = GetTickCount();
    do {
        text = window_text(window);
        if (text == expected)
            break;
        Sleep(20);
    } while (GetTickCount() - start < 5000);
    return text;
}

std::string PasteTest::wait_target_text(const std::string &expected)
{
    return poll_text(target_edit, expected);
}

std::string PasteTest::wait_target_log(const std::string &expected)
{
    return poll_text(target_log_field, expected);
}

std::vector<NotedCall> PasteTest::calls()
{
    EnterCriticalSection(&noted_lock);
    std::vector<NotedCall> copy = noted;
    LeaveCriticalSection(&noted_lock);
    return copy;
}

// Gives the noted calls as one line to compare, for example "lock, clip A, unlock".
std::string PasteTest::call_list()
{
    std::string list;
    for (const NotedCall &c : calls())
        list += (list.empty() ? "" : ", ") + c.what;
    return list;
}

std::string PasteTest::key_calls()
{
    std::string list;
    for (const NotedCall &c : calls()) {
        // Keeps key input, Sleep and MsgWaitForMultipleObjectsEx entries only: of "lock 500",
        // "sleep 100" and "free A", just "sleep 100" remains.
        if (c.what.compare(0, 5, "keys ") == 0 || c.what.compare(0, 6, "sleep ") == 0 ||
            c.what.compare(0, 5, "wait ") == 0)
            list += (list.empty() ? "" : ", ") + c.what;
    }
    return list;
}

std::vector<int> PasteTest::polled_keys()
{
    EnterCriticalSection(&noted_lock);
    std::vector<int> copy = polled;
    LeaveCriticalSection(&noted_lock);
    return copy;
}

int PasteTest::poll_sleeps()
{
    int count = 0;
    for (const NotedCall &c : calls())
        count += c.what == "sleep 100";
    return count;
}

std::string PasteTest::history()
{
    char *text = standin_describe_history(host);
    std::string described = text != NULL ? text : "(none)";
    // The description is allocated with malloc and belongs to the caller, hence the copy before it
    // is freed.
    free(text);
    return described;
}

std::string PasteTest::clipboard_text()
{
    return test_clipboard_text();
}

// Has to be called on the thread that will run the tool, as it stores the caller's own id.
// Registering twice changes nothing, because on_tool_thread only looks for a match.
void register_tool_thread(void)
{
    EnterCriticalSection(&noted_lock);
    tool_threads.push_back(GetCurrentThreadId());
    LeaveCriticalSection(&noted_lock);
}

ToolFunction PasteTest::tool(const char *name)
{
    return (ToolFunction)(void *)GetProcAddress(plugin, name);
}

// Runs the tool directly on the calling thread instead of through the host, with no item list, and
// returns the tool's own result.
int PasteTest::call(const char *name, const char *cmd_line, uint32_t call_type)
{
    ToolFunction function = tool(name);
    if (function == NULL) {
        // Reports the failure without a fatal assertion, which a function returning int cannot
        // use; -1 goes to the caller instead.
        ADD_FAILURE() << name << " is not exported";
        return -1;
    }
    ToolInvocation invocation = {0, call_type, cmd_line};
    register_tool_thread();
    int result = function(window, &invocation, NULL);
    // Lets the host take up what the tool changed before the test reads the history or the
    // clipboard.
    EXPECT_EQ(1, standin_sync(host, 5000));
    return result;
}

// Returns only after the host has caught up with the copy. The CALL_HISTORY_ADDED tools this sets
// off run on the host's thread and so are not noted.
void copy_text(StandinHost *host, const char *text)
{
    ASSERT_EQ(1, standin_copy_text(host, text));
    ASSERT_EQ(1, standin_sync(host, 5000));
}
