/*
 * Fixture of the paste tests: the stand-in host with NIRUClip.dll loaded,
 * paste_target.exe running in a process of its own as the application in
 * front, and a record of what the plug-in asks of the system. The record
 * comes from hooks on the plug-in's imports (SendInput, Sleep,
 * GetAsyncKeyState, the paste mutex calls and the host messages that change
 * the clipboard or the tree); each hook notes the call and then calls the
 * real function.
 */
#ifndef TESTS_WIN_CLIP_PASTE_FIXTURE_H
#define TESTS_WIN_CLIP_PASTE_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/standin.h"

/* One noted call, in the order the calls were made:
 *   "keys D17/29 D86/47 U86/47 U17/29"  one SendInput call: per record press
 *       (D) or release (U), virtual key / scan code; a record that is not a
 *       keyboard record with flags 1 or 3, time 0 and extra 0 shows as "X"
 *   "sleep 100"    Sleep(100)
 *   "wait 100"     MsgWaitForMultipleObjectsEx with a time-out of 100 ms
 *   "lock"         WaitForSingleObject on the paste mutex returned
 *   "unlock"       ReleaseMutex
 *   "clip C"       WM_HOST_ITEM_TO_CLIPBOARD of an item whose TEXT is C
 *   "free C"       WM_HOST_ITEM_FREE of such an item
 *   "changed"      WM_HOST_HISTORY_CHANGED */
struct NotedCall {
    DWORD thread;
    std::string what;
};

class PasteTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    /* Empties the target's field and log and brings it to the front; then
     * forgets the calls noted so far. */
    void reset_target();
    /* The target's edit text and key log (see paste_target.h). */
    std::string target_text();
    std::string target_log();
    /* Poll until the text or log equals expected (5 s at most); the last
     * value read. */
    std::string wait_target_text(const std::string &expected);
    std::string wait_target_log(const std::string &expected);

    /* Noted calls, all or the "keys", "sleep" and "wait" ones only, joined
     * by ", ". */
    std::vector<NotedCall> calls();
    std::string call_list();
    std::string key_calls();
    /* Virtual keys passed to GetAsyncKeyState, in order. */
    std::vector<int> polled_keys();
    /* Number of "sleep 100" calls noted so far. */
    int poll_sleeps();

    /* History described as in docs/standin.md; text of the real clipboard. */
    std::string history();
    static std::string clipboard_text();

    /* Calls the exported tool on the calling thread, as NIRU calls tools on
     * its own thread, with that command line and call type (null item
     * list), then waits for the host to take up what it put on the
     * clipboard. The tool's result. */
    int call(const char *tool, const char *cmd_line, uint32_t call_type = CALL_USER);
    ToolFunction tool(const char *name);

    StandinHost *host = NULL;
    HWND window = NULL;
    HMODULE plugin = NULL;
    static HWND target;
    static HWND target_edit;
    static HWND target_log_field;
    static PROCESS_INFORMATION target_process;
};

/* Lets the hooks note the plug-in's calls made on the calling thread (the
 * test's main thread is registered by PasteTest::call). */
void register_tool_thread(void);

/* Puts text on the clipboard as the user's copy and waits for the host to
 * take it up. */
void copy_text(StandinHost *host, const char *text);

#endif
