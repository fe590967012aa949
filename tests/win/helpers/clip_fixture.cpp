/* The fixture of NIRUClip's Win32 tests (see clip_fixture.h). */
#include "tests/win/helpers/clip_fixture.h"

#include <stdlib.h>
#include <string.h>

#include "support/host_interface_win.h"
#include "tests/win/helpers/test_util.h"
#include "tests/win/helpers/host_violations.h"

/* Every thread the plug-in starts, so that none still runs in its code
 * when the host unloads it. */
static CRITICAL_SECTION thread_lock;
// The handles here are duplicates owned by this list; wait_plugin_threads takes them out and
// closes them.
static std::vector<HANDLE> plugin_threads;
static decltype(&CreateThread) real_create_thread;

static HANDLE WINAPI recording_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                             LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                             DWORD flags, LPDWORD id)
{
    HANDLE thread = real_create_thread(security, stack, start, parameter, flags, id);
    HANDLE copy = NULL;
    // The plug-in may close its own handle at any time, so a duplicate is kept for the wait.
    // SYNCHRONIZE is the only right that waiting needs.
    if (thread != NULL && DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy,
                                          SYNCHRONIZE, FALSE, 0)) {
        EnterCriticalSection(&thread_lock);
        plugin_threads.push_back(copy);
        LeaveCriticalSection(&thread_lock);
    }
    return thread;
}

// Takes the whole list over under the lock but waits outside it, because a plug-in thread that
// itself starts a thread needs the lock in recording_create_thread and would otherwise block until
// the wait gave up.
static void wait_plugin_threads(void)
{
    EnterCriticalSection(&thread_lock);
    std::vector<HANDLE> threads;
    threads.swap(plugin_threads);
    LeaveCriticalSection(&thread_lock);
    for (HANDLE thread : threads) {
        // Each thread gets up to 10 seconds of its own. A timeout fails the test but does not end
        // the loop, so the remaining handles are still waited for and closed.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000))
            << "a thread of the plug-in is still running";
        CloseHandle(thread);
    }
}

void ClipTest::SetUp()
{
    // SetUp runs before each test, while a critical section may be initialised only once, hence
    // the flag that outlives the fixture object.
    static bool once = false;
    if (!once) {
        InitializeCriticalSection(&thread_lock);
        once = true;
    }
    write_settings("");
}

void ClipTest::TearDown()
{
    // The host is still set when a test left early through a failed ASSERT or simply did not stop
    // it. It has to be gone before the settings file is removed below.
    if (host != NULL)
        stop_host();
    write_settings("");
}

std::string ClipTest::settings_path(void)
{
    char user[260];
    DWORD size = sizeof user;
    // Without a user name a fixed one is used. A user named tester gives tester.ini in the test
    // bin directory.
    if (!GetUserNameA(user, &size))
        lstrcpyA(user, "Velkin");
    return test_bin_dir() + user + ".ini";
}

void ClipTest::write_settings(const std::string &ini)
{
    /* The profile functions cache files; a flush makes the next reader see
     * the file as it is on disk. */
    WritePrivateProfileStringA(NULL, NULL, NULL, settings_path().c_str());
    // With no file there the delete fails, which is fine, so its result is not looked at. An empty
    // ini ends here, with no file.
    DeleteFileA(settings_path().c_str());
    if (!ini.empty()) {
        ASSERT_TRUE(test_write_file(settings_path(), ini));
    }
}

void ClipTest::start_host(void)
{
    host = standin_start();
    ASSERT_TRUE(host != NULL);
    window = standin_window(host);
    ASSERT_EQ(10, standin_load_plugin(host, test_bin_file("NIRUClip.dll").c_str()));
    ASSERT_TRUE(plugin() != NULL);
    // Imports can be patched only once the module is loaded, so threads started during loading are
    // not recorded. The returned original is what recording_create_thread calls through.
    real_create_thread = (decltype(&CreateThread))hook("KERNEL32.dll", "CreateThread",
                                                       (void *)recording_create_thread);
    ASSERT_TRUE(real_create_thread != NULL);
    ASSERT_EQ(1, standin_set_history(host, ""));
}

void ClipTest::stop_host(void)
{
    // The order matters: the host first finishes its pending work, which may start threads, then
    // those threads end, and only then are leaks counted and the host stopped. If this sync fails,
    // host stays set and TearDown tries again.
    ASSERT_TRUE(standin_sync(host, 10000));
    wait_plugin_threads();
    expect_no_host_violations(host);
    standin_stop(host);
    // Tells TearDown that nothing is left to stop, and lets a test start another host, as those
    // that loop over rows do.
    host = NULL;
}

std::string ClipTest::history(void)
{
    char *text = standin_describe_history(host);
    std::string described = text != NULL ? text : "(null)";
    free(text);
    return described;
}

void ClipTest::set_history(const char *notation)
{
    ASSERT_EQ(1, standin_set_history(host, notation)) << notation;
}

void ClipTest::copy_text(const std::string &text)
{
    ASSERT_EQ(1, standin_copy_text(host, text.c_str()));
    ASSERT_EQ(1, standin_sync(host, 10000));
}

void ClipTest::copy_formats(const char *format, const std::string &bytes)
{
    const void *data = bytes.data();
    uint32_t size = (uint32_t)bytes.size();
    // The host takes parallel arrays of names, data pointers and sizes; the addresses of three
    // single variables serve as arrays of length 1.
    ASSERT_EQ(1, standin_copy_formats(host, &format, &data, &size, 1));
    ASSERT_EQ(1, standin_sync(host, 10000));
}

std::string ClipTest::clipboard_text(void)
{
    return test_clipboard_text();
}

int ClipTest::call(const char *tool, uint32_t call_type)
{
    /* NIRU passes no item list with start-up and shut-down. */
    int items_null = (call_type & (CALL_STARTUP | CALL_SHUTDOWN)) != 0;
    return standin_call_tool_items(host, tool, call_type, items_null);
}

void ClipTest::set_cmd_line(const char *tool, const char *cmd_line)
{
    ASSERT_EQ(1, standin_set_cmd_line(host, tool, cmd_line));
}

void *ClipTest::hook(const char *dll, const char *function, void *replacement)
{
    void *original = NULL;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(1, standin_hook_import(plugin(), dll, function, replacement, &original))
        << "hooking " << function;
    return original;
}

HMODULE ClipTest::plugin(void)
{
    return standin_plugin_module(host, "NIRUClip.dll");
}

// Has to run once before any other hook_log function touches the log, and before a hook that
// writes to it is installed.
void hook_log_init(HookLog *log)
{
    InitializeCriticalSection(&log->lock);
}

void hook_log_add(HookLog *log, const std::string &event)
{
    EnterCriticalSection(&log->lock);
    log->events.push_back(event);
    LeaveCriticalSection(&log->lock);
}

// Returns a copy, so the caller can go through it without the lock while hooks keep adding events.
std::vector<std::string> hook_log_events(HookLog *log)
{
    EnterCriticalSection(&log->lock);
    std::vector<std::string> copy = log->events;
    LeaveCriticalSection(&log->lock);
    return copy;
}

void hook_log_clear(HookLog *log)
{
    EnterCriticalSection(&log->lock);
    log->events.clear();
    LeaveCriticalSection(&log->lock);
}

int hook_log_wait(HookLog *log, size_t count, DWORD timeout_ms)
{
    // The unsigned difference of two tick counts stays right even when the counter wraps to 0
    // between them. A count of 0 succeeds without waiting.
    DWORD start = GetTickCount();
    while (hook_log_events(log).size() < count) {
        if (GetTickCount() - start > timeout_ms)
            return 0;
        Sleep(10);
    }
    return 1;
}

std::string utf8_of_cp932(const std::string &bytes)
{
    // Each conversion runs twice, first for the length and then for the text. Lengths are passed
    // explicitly, so no terminator is counted: the bytes 83 74 become one wide character and then
    // three bytes of UTF-8. Empty input gives lengths of 0 and an empty result.
    int wide_length = MultiByteToWideChar(932, 0, bytes.data(), (int)bytes.size(), NULL, 0);
    std::wstring wide(wide_length, L'\0');
    MultiByteToWideChar(932, 0, bytes.data(), (int)bytes.size(), &wide[0], wide_length);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, NULL, 0, NULL, NULL);
    std::string utf8(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, &utf8[0], length, NULL, NULL);
    return utf8;
}

// The separator is a bar, so "a" and "b" give "a | b". It is left out while the result is still
// empty, so a leading empty line leaves no trace.
std::string join_lines(const std::vector<std::string> &lines)
{
    std::string joined;
    for (const std::string &line : lines)
        joined += (joined.empty() ? "" : " | ") + line;
    return joined;
}
