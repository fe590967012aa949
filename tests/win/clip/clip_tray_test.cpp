/*
 * The tray icon animation, observed where the plug-in hands it to the
 * system: LoadImageA and Shell_NotifyIconA are hooked in NIRUClip's imports
 * and every call is recorded with its time. The sample icons installed in
 * bin/icons are the files loaded.
 */
#include "tests/win/helpers/clip_fixture.h"

#include <shellapi.h>
#include <stdio.h>

#include "support/host_interface_win.h"
#include "tests/win/helpers/test_util.h"

struct TrayEvent {
    std::string file; /* the file whose icon was shown */
    DWORD tick;
};

static CRITICAL_SECTION tray_lock;
static std::vector<std::string> loads;  /* "file flags=... size=WxH type=..." */
static std::vector<TrayEvent> shows;    /* in order */
static std::vector<std::string> faults; /* anything unexpected in a call */
static std::vector<std::pair<HANDLE, std::string>> loaded_icons;
static HWND expected_window;
static HMODULE expected_module;
static decltype(&LoadImageA) real_load_image;
static decltype(&Shell_NotifyIconA) real_notify_icon;

static HANDLE WINAPI recording_load_image(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy,
                                          UINT flags)
{
    HANDLE icon = real_load_image(module, name, type, cx, cy, flags);
    char event[400];
    snprintf(event, sizeof event, "%s type=%u size=%dx%d flags=%X", name, type, cx, cy, flags);
    EnterCriticalSection(&tray_lock);
    loads.push_back(event);
    if (module != expected_module)
        faults.push_back(std::string("icon loaded with another module: ") + name);
    if (icon != NULL)
        loaded_icons.push_back(std::make_pair(icon, std::string(name)));
    LeaveCriticalSection(&tray_lock);
    return icon;
}

static BOOL WINAPI recording_notify_icon(DWORD message, PNOTIFYICONDATAA data)
{
    DWORD tick = GetTickCount();
    EnterCriticalSection(&tray_lock);
    std::string file = "(unknown icon)";
    for (auto &loaded : loaded_icons)
        if (loaded.first == data->hIcon)
            file = loaded.second;
    shows.push_back(TrayEvent{file, tick});
    if (message != NIM_MODIFY || data->cbSize != 88 || data->uID != 1 || data->uFlags != NIF_ICON ||
        data->hWnd != expected_window)
        faults.push_back("tray update for " + file + " is not NIM_MODIFY of the icon image");
    LeaveCriticalSection(&tray_lock);
    return real_notify_icon(message, data);
}

class ClipTray : public ClipTest
{
  protected:
    void SetUp() override
    {
        ClipTest::SetUp();
        static bool once = false;
        if (!once) {
            InitializeCriticalSection(&tray_lock);
            once = true;
        }
        icons = test_bin_dir() + "icons\\";
        ASSERT_TRUE(test_file_exists(icons + "clip-idle.ico")) << "sample icons not installed";
    }
    /* Starts the host over tray settings and hooks the two imports. */
    void start_tray(const std::string &ini)
    {
        write_settings("[clip_tray]\r\n" + ini);
        start_host();
        EnterCriticalSection(&tray_lock);
        loads.clear();
        shows.clear();
        faults.clear();
        loaded_icons.clear();
        expected_window = window;
        expected_module = plugin();
        LeaveCriticalSection(&tray_lock);
        real_load_image =
            (decltype(&LoadImageA))hook("USER32.dll", "LoadImageA", (void *)recording_load_image);
        real_notify_icon = (decltype(&Shell_NotifyIconA))hook("SHELL32.dll", "Shell_NotifyIconA",
                                                              (void *)recording_notify_icon);
    }
    void start_tray(const std::string &change, int count, int interval)
    {
        char numbers[80];
        snprintf(numbers, sizeof numbers, "ChangeCount=%d\r\nChangeInterval=%d\r\n", count,
                 interval);
        start_tray("SleepIconName=" + icons + "clip-idle.ico\r\n" + "QueueIconName=" + icons +
                   "clip-queue.ico\r\n" + "ChangeIconName=" + change + "\r\n" + numbers);
    }
    /* Waits for count images shown (bounded); the images shown so far. */
    std::vector<TrayEvent> wait_shows(size_t count)
    {
        DWORD start = GetTickCount();
        for (;;) {
            EnterCriticalSection(&tray_lock);
            std::vector<TrayEvent> copy = shows;
            LeaveCriticalSection(&tray_lock);
            if (copy.size() >= count || GetTickCount() - start > 10000)
                return copy;
            Sleep(10);
        }
    }
    /* Read once the host is stopped, when every animation thread has ended. */
    std::vector<std::string> loaded_files()
    {
        EnterCriticalSection(&tray_lock);
        std::vector<std::string> names;
        for (const std::string &load : loads)
            names.push_back(load.substr(0, load.find(" type=")));
        LeaveCriticalSection(&tray_lock);
        return names;
    }
    /* The file names shown, without their folder, and any fault seen. */
    std::string shown_files()
    {
        std::string names;
        EnterCriticalSection(&tray_lock);
        for (const TrayEvent &event : shows)
            names += (names.empty() ? "" : " ") + event.file.substr(event.file.rfind('\\') + 1);
        for (const std::string &fault : faults)
            ADD_FAILURE() << fault;
        LeaveCriticalSection(&tray_lock);
        return names;
    }
    std::string icons;
};

TEST_F(ClipTray, FramesThenRestingIconOneIntervalApart)
{
    start_tray(icons + "clip-change.ico", 3, 200);
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    std::vector<TrayEvent> seen = wait_shows(4);
    stop_host();
    ASSERT_EQ(4u, seen.size());
    for (size_t i = 1; i < seen.size(); i++) {
        DWORD gap = seen[i].tick - seen[i - 1].tick;
        /* Sleep never ends early; the tick count moves in steps of up to
         * about 16 ms. */
        EXPECT_GE(gap, 180u) << "image " << i << " came too soon";
        EXPECT_LT(gap, 2000u) << "image " << i << " came far too late";
    }
    EXPECT_EQ("clip-change0.ico clip-change1.ico clip-change2.ico clip-idle.ico", shown_files());
    EnterCriticalSection(&tray_lock);
    std::string first_load = loads.empty() ? "" : loads[0];
    LeaveCriticalSection(&tray_lock);
    EXPECT_EQ(icons + "clip-change0.ico type=1 size=16x16 flags=10", first_load);
}

struct BaseNameRow {
    std::string setting;
    std::string first_frame;
};

TEST_F(ClipTray, FinalIcoEndingIsDropped)
{
    const BaseNameRow rows[] = {
        {"C:\\icons\\clip.ico", "C:\\icons\\clip0.ico"},
        {"C:\\icons\\clip.ICO", "C:\\icons\\clip0.ico"},
        {"C:\\icons\\clip.IcO", "C:\\icons\\clip0.ico"},
        {"C:\\icons\\clip", "C:\\icons\\clip0.ico"},
        {"C:\\icons\\clip.icon", "C:\\icons\\clip.icon0.ico"},
        {"C:\\icons.d\\clip", "C:\\icons.d\\clip0.ico"},
    };
    for (const BaseNameRow &row : rows) {
        SCOPED_TRACE(row.setting);
        start_tray(row.setting, 2, 0);
        ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
        stop_host();
        std::vector<std::string> names = loaded_files();
        ASSERT_EQ(3u, names.size()) << join_lines(names);
        EXPECT_EQ(row.first_frame, names[0]);
        EXPECT_EQ(icons + "clip-idle.ico", names[2]) << "the resting icon, unaltered";
    }
}

TEST_F(ClipTray, SecondAnimationWhileOneRunsIsDropped)
{
    start_tray(icons + "clip-change", 3, 150);
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    ASSERT_EQ(1u, wait_shows(1).size()) << "the first animation runs";
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    /* Queue mode switched on meanwhile: its refresh is dropped too, and the
     * animation ends on the icon chosen when it started. */
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    stop_host();
    EXPECT_EQ("clip-change0.ico clip-change1.ico clip-change2.ico clip-idle.ico", shown_files());
}

TEST_F(ClipTray, StartupAndQueueSwitchShowTheRestingIconAtOnce)
{
    start_tray(icons + "clip-change", 3, 100);
    standin_startup(host);
    ASSERT_EQ(1u, wait_shows(1).size());
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    ASSERT_EQ(2u, wait_shows(2).size());
    ASSERT_EQ(1, call("clip_queue", CALL_USER));
    ASSERT_EQ(3u, wait_shows(3).size());
    stop_host();
    EXPECT_EQ("clip-idle.ico clip-queue.ico clip-idle.ico", shown_files());
}

TEST_F(ClipTray, NoFramesMissingFilesAndDefaults)
{
    /* A count of 0 or less: the resting icon at once. */
    start_tray(icons + "clip-change", -1, 5000);
    DWORD start = GetTickCount();
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    ASSERT_EQ(1u, wait_shows(1).size());
    EXPECT_LT(GetTickCount() - start, 2000u) << "no interval passes";
    stop_host();
    EXPECT_EQ("clip-idle.ico", shown_files());

    /* Missing frames are skipped; a resting icon that does not load leaves
     * the last frame that did. */
    start_tray("ChangeIconName=" + icons + "clip-change\r\nChangeCount=6\r\n" +
               "SleepIconName=" + icons + "missing.ico\r\n");
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    stop_host();
    EXPECT_EQ("clip-change0.ico clip-change1.ico clip-change2.ico clip-change3.ico", shown_files());
    EXPECT_EQ(7u, loaded_files().size()) << "six frames tried and the resting icon";

    /* The default settings: nothing is loaded or shown. */
    start_tray("");
    standin_startup(host);
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    stop_host();
    EXPECT_EQ("", shown_files());
    EXPECT_EQ("", join_lines(loaded_files()));
}

/* NIRU may unload the plug-in at once, while an animation still runs: the
 * thread keeps the code loaded until it has shown its last image, and no
 * code of the plug-in runs once it is gone. */
TEST_F(ClipTray, UnloadDuringAnAnimationLeavesNoCodeRunning)
{
    start_tray(icons + "clip-change.ico", 3, 300);
    standin_set_unload_at_once(host, 1);
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    ASSERT_EQ(1u, wait_shows(1).size());
    ASSERT_EQ(1, standin_unload_plugin(host, "NIRUClip.dll"));
    EXPECT_EQ(0, standin_check_unloaded(host, 1500));
    EXPECT_EQ(4u, wait_shows(4).size()) << "the animation did not run to its end";
    EXPECT_EQ(0, standin_check_unloaded(host, 200));
    EXPECT_EQ("clip-change0.ico clip-change1.ico clip-change2.ico clip-idle.ico", shown_files());
}

static CRITICAL_SECTION sleep_lock;
static std::vector<DWORD> sleeps;

static void WINAPI recording_sleep(DWORD ms)
{
    EnterCriticalSection(&sleep_lock);
    sleeps.push_back(ms);
    LeaveCriticalSection(&sleep_lock);
}

/* A ChangeInterval beyond the longest pause (the dialog's 4294967295, read
 * back as -1, would sleep for ever holding the tray mutex) is taken as the
 * longest pause: 10 seconds. Sleep is recorded, not waited. */
TEST_F(ClipTray, IntervalsAreBoundedToTenSeconds)
{
    InitializeCriticalSection(&sleep_lock);
    static const struct {
        int interval;
        DWORD slept;
    } rows[] = {{-1, 10000}, {-5, 10000}, {10001, 10000}, {10000, 10000}, {250, 250}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.interval);
        start_tray(icons + "clip-change.ico", 2, row.interval);
        hook("KERNEL32.dll", "Sleep", (void *)recording_sleep);
        EnterCriticalSection(&sleep_lock);
        sleeps.clear();
        LeaveCriticalSection(&sleep_lock);
        ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
        EXPECT_EQ(3u, wait_shows(3).size());
        stop_host();
        EnterCriticalSection(&sleep_lock);
        EXPECT_EQ(std::vector<DWORD>(2, row.slept), sleeps);
        LeaveCriticalSection(&sleep_lock);
    }
    DeleteCriticalSection(&sleep_lock);
}

/* NIRU may change its tree as soon as clip_tray has returned (here: the
 * entries are deleted and a new copy arrives while the animation runs): the
 * animation needs nothing of the tree, runs to its end and leaves the
 * history as NIRU made it. */
TEST_F(ClipTray, AnimationRunsToItsEndWhileTheHistoryChanges)
{
    start_tray(icons + "clip-change.ico", 3, 500);
    set_history("A B");
    standin_set_tree_churn(host, 1);
    ASSERT_EQ(1, call("clip_tray", CALL_HISTORY_ADDED));
    EXPECT_EQ(4u, wait_shows(4).size()) << "the animation did not run to its end";
    EXPECT_EQ(1, standin_churn_count(host)) << "the tree did not change under the animation";
    EXPECT_EQ(1, standin_entry_count(host)) << history();
    stop_host();
    EXPECT_EQ("clip-change0.ico clip-change1.ico clip-change2.ico clip-idle.ico", shown_files());
}
