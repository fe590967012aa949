/*
 * The fixture of NIRUClip's Win32 tests: a stand-in host with NIRUClip
 * loaded over a settings file written by the test, and what the tests need
 * around it: copying through the real clipboard, reading the history and
 * the clipboard back, hooks on the plug-in's imports, and a wait for the
 * plug-in's worker threads before it is unloaded.
 */
#ifndef TESTS_WIN_CLIP_FIXTURE_H
#define TESTS_WIN_CLIP_FIXTURE_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "standin/standin.h"

class ClipTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /* The plug-in's settings file (beside the DLL, named after the user). */
    static std::string settings_path(void);
    /* Writes the settings file (code page 932 INI text); "" removes it. */
    static void write_settings(const std::string &ini);

    /* Starts the host and loads NIRUClip over the current settings file;
     * the history starts empty. */
    void start_host(void);
    /* Waits for the plug-in's threads, checks the host (no violation, no
     * item leaked) and stops it. Called by TearDown when still running. */
    void stop_host(void);

    /* The history in the host's language (UTF-8). */
    std::string history(void);
    void set_history(const char *notation);
    /* Copies code page 932 text as another program would, and waits until
     * the host and its CALL_HISTORY_ADDED tools have taken it up. */
    void copy_text(const std::string &text);
    void copy_formats(const char *format, const std::string &bytes);
    /* The clipboard's CF_TEXT as bytes; "(none)" when it has none. */
    static std::string clipboard_text(void);

    int call(const char *tool, uint32_t call_type);
    void set_cmd_line(const char *tool, const char *cmd_line);

    /* Patches one import of NIRUClip; the original is returned. */
    void *hook(const char *dll, const char *function, void *replacement);

    HMODULE plugin(void);

    StandinHost *host = NULL;
    HWND window = NULL;
};

/* Events recorded by hooks, from any thread. */
struct HookLog {
    CRITICAL_SECTION lock;
    std::vector<std::string> events;
};
void hook_log_init(HookLog *log);
void hook_log_add(HookLog *log, const std::string &event);
std::vector<std::string> hook_log_events(HookLog *log);
void hook_log_clear(HookLog *log);
/* Waits until the log holds at least count events; 1 when it does. */
int hook_log_wait(HookLog *log, size_t count, DWORD timeout_ms);

/* UTF-8 of code page 932 bytes, for messages and comparisons. */
std::string utf8_of_cp932(const std::string &bytes);

/* "a,b,c" joins for messages. */
std::string join_lines(const std::vector<std::string> &lines);

#endif
