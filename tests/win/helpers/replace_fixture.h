/*
 * The fixture of NIRUReplace's Win32 tests: a stand-in host with the DLL
 * loaded, a dictionary folder of the test's own, and hooks in the DLL's
 * imports that let a test see its worker threads (to wait for them), the
 * windows it brings to the front, and hold back the opening of a dictionary
 * file (to catch a run while it is applying).
 */
#ifndef TESTS_WIN_REPLACE_FIXTURE_H
#define TESTS_WIN_REPLACE_FIXTURE_H

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/host_interface_win.h"
#include "tests/win/helpers/input_drive.h"

/* An item the plug-in handed to NIRU for the clipboard, as it was then. */
struct Handover {
    uint32_t kind;
    std::string name;  /* the name it was made with */
    std::string bytes; /* its data, size bytes */
    uint32_t size;
    bool alone; /* no child and no next item */
};

/* A message box the plug-in asked for (taken down at once as with OK). */
struct Notice {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

/* "NIRU Ersetzen", the caption of both dialogs. */
extern const char *const REPLACE_CAPTION;

class ReplaceTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /* Stops the host (waiting for the workers first) and starts it again
     * with DictFolder set to folder in the settings file, so that the DLL
     * reads it at attach. */
    void restart_with_folder(const std::string &folder);
    /* The settings file beside the DLL, and DictFolder as written there
     * ("<none>" when the key is missing). */
    std::string settings_file();
    std::string folder_setting();

    /* A dictionary file in the test's folder (or at a full path). */
    void write_dictionary(const std::string &name, const std::string &bytes);

    /* Copies text as another application would and waits until the host has
     * made it the newest entry (nothing to do when it is that already). */
    void copy_text(const std::string &text);

    /* Calls rep_dic with that command line and call type (returns its result). */
    int invoke(const std::string &cmd_line, uint32_t call_type = CALL_USER);

    /* Waits (bounded) until the history has more than count top-level items
     * and the host is idle. */
    bool wait_entries_above(int count, DWORD timeout_ms = 10000);
    /* Waits for every worker thread the DLL started so far; then for the host. */
    bool wait_workers(DWORD timeout_ms = 10000);

    /* The newest entry's TEXT up to its NUL and its size field; the
     * clipboard's CF_TEXT. */
    std::string newest_text(uint32_t *size = NULL);
    std::string clipboard_text();

    /* Worker threads started, and windows handed to SetForegroundWindow, so far. */
    int threads_started();
    std::vector<HWND> foreground_calls();
    /* The items handed over with WM_HOST_ITEM_TO_CLIPBOARD so far. */
    std::vector<Handover> handovers();
    /* The DLL's MessageBoxA calls so far. While take_down_message_boxes
     * (true) holds, none is shown: each answers IDOK at once. */
    std::vector<Notice> notices();
    void take_down_message_boxes(bool take_down);
    /* DialogBoxParamA calls of the DLL with that template id so far. */
    int dialogs_shown(UINT_PTR template_id);

    /* While a hold is set, the DLL's fopen of a path ending in suffix waits
     * until release_open (or the test's end). */
    void hold_open(const std::string &suffix);
    void release_open();
    /* Whether a held open is waiting now. */
    bool open_is_held();

    /* The visible picker or property dialog of this process, or null after
     * timeout_ms. */
    HWND wait_dialog(DWORD timeout_ms = 5000);
    /* Number of visible dialogs with the caption. */
    int dialog_count();

    StandinHost *host = NULL;
    HWND window = NULL;
    HMODULE module = NULL;
    std::string dir; /* the test's dictionary folder, with a final backslash */
    std::string start_directory;

  private:
    void start();
    void stop();
};

#endif
