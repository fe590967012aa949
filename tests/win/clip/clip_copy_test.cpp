/*
 * Forced copy (clip_copy) at real pointer positions over real windows: a
 * scene of labels, fields, a group box, a plain top-level window and an
 * owned pop-up, run by a thread of its own as another application's
 * windows would be; and a window whose thread has stopped answering.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "standin/standin.h"
#include "tests/win/helpers/test_util.h"
#include "tests/win/helpers/host_violations.h"

enum { HANG_NOW = WM_APP + 5 };

/* Windows of the scene, made and served by the scene thread. */
struct Scene {
    HWND main;
    HWND label;
    HWND disabled_field;
    HWND group_box;
    HWND group_field;
    HWND edge_label;
    HWND hidden_label;
    HWND long_field;
    HWND plain;
    HWND owner;
    HWND behind_popup;
    HWND popup;
    HWND hung;
    DWORD thread_id;
    DWORD hung_thread_id;
    // Shared by both threads in turn, so the wait for the first must be over before the second is
    // started.
    HANDLE ready;
    HANDLE release_hung; /* set to let the hung window answer again */
};

// Longer than the 1023 bytes a copy is expected to keep: 42 rounds of 36 characters give 1512, cut
// here to 1500.
static std::string long_text(void)
{
    std::string text;
    while (text.size() < 1500)
        text += "0123456789abcdefghijklmnopqrstuvwxyz";
    return text.substr(0, 1500);
}

static LRESULT CALLBACK scene_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The event handle travels in lparam. The wait pumps no messages, so texts asked of this
    // window by other threads stay unanswered until it ends.
    if (message == HANG_NOW) {
        /* Stops answering, as a hung application does, until released (or
         * 30 s have passed, so that a failed test cannot hang). */
        WaitForSingleObject((HANDLE)lparam, 30000);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Topmost, so that ordinary windows on the desktop do not cover the points the tests aim at.
static HWND top_level(const char *caption, DWORD style, int x, int y, int w, int h, HWND owner)
{
    return CreateWindowExA(WS_EX_TOPMOST, "NiruCopyScene", caption, style | WS_VISIBLE, x, y, w, h,
                           owner, NULL, GetModuleHandleA(NULL), NULL);
}

// WS_VISIBLE is left to the caller, because the scene also needs a hidden control.
static HWND control(HWND parent, const char *cls, const char *text, DWORD style, int x, int y,
                    int w, int h)
{
    return CreateWindowExA(0, cls, text, WS_CHILD | style, x, y, w, h, parent, NULL,
                           GetModuleHandleA(NULL), NULL);
}

static void pump_until_quit(void)
{
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static DWORD WINAPI hung_thread(LPVOID data)
{
    Scene *scene = (Scene *)data;
    // A window's messages are handled by the thread that made it, so this one has its own:
    // blocking it leaves the other scene windows answering.
    scene->hung = top_level("Hung window", WS_OVERLAPPED | WS_CAPTION, 60, 60, 300, 150, NULL);
    SetEvent(scene->ready);
    pump_until_quit();
    return 0;
}

static DWORD WINAPI scene_thread(LPVOID data)
{
    Scene *scene = (Scene *)data;
    const DWORD frame = WS_OVERLAPPED | WS_CAPTION;
    scene->main = top_level("Scene caption", frame, 600, 60, 500, 400, NULL);
    HWND m = scene->main;
    scene->label = control(m, "STATIC", "Label text", WS_VISIBLE, 10, 10, 120, 20);
    scene->disabled_field =
        control(m, "EDIT", "Disabled field", WS_VISIBLE | WS_BORDER | WS_DISABLED, 10, 40, 150, 22);
    scene->group_box =
        control(m, "BUTTON", "Group box", WS_VISIBLE | BS_GROUPBOX, 10, 80, 300, 120);
    scene->group_field =
        control(m, "EDIT", "Inside group", WS_VISIBLE | WS_BORDER, 30, 110, 150, 22);
    scene->edge_label = control(m, "STATIC", "Edge label", WS_VISIBLE, 350, 20, 100, 20);
    scene->hidden_label = control(m, "STATIC", "Hidden label", 0, 350, 100, 100, 20);
    scene->long_field =
        control(m, "EDIT", "", WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 220, 300, 22);
    // Zero stands for the control's largest limit, not for an empty field.
    SendMessageA(scene->long_field, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextA(scene->long_field, long_text().c_str());

    scene->plain = top_level("Plain window", frame, 600, 520, 200, 100, NULL);
    scene->owner = top_level("Owner window", frame, 60, 520, 400, 200, NULL);
    scene->behind_popup =
        control(scene->owner, "STATIC", "Behind popup", WS_VISIBLE, 20, 20, 200, 30);
    // A pop-up is placed in screen coordinates, so the client point is converted first. In the
    // owner's client area the pop-up then spans 10 to 310 across and 10 to 130 down, around the
    // label at 20 to 220 and 20 to 50.
    POINT corner = {10, 10};
    ClientToScreen(scene->owner, &corner);
    /* Covers the owner's label and reaches beyond the owner's children. */
    scene->popup =
        top_level("Popup", WS_POPUP | WS_BORDER, corner.x, corner.y, 300, 120, scene->owner);
    // Signalled only after the last handle is stored, since the waiting thread reads the scene
    // right afterwards.
    SetEvent(scene->ready);
    pump_until_quit();
    return 0;
}

class ForcedCopy : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = scene_proc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = "NiruCopyScene";
        RegisterClassA(&wc);
        memset(&scene, 0, sizeof scene);
        // Auto-reset: the wait that sees the first thread's signal also clears it, so the second
        // wait cannot pass on an old one.
        scene.ready = CreateEventA(NULL, FALSE, FALSE, NULL);
        // Manual-reset: once set it stays set, and the hang test has to reset it before use.
        scene.release_hung = CreateEventA(NULL, TRUE, FALSE, NULL);
        HANDLE thread = CreateThread(NULL, 0, scene_thread, &scene, 0, &scene.thread_id);
        ASSERT_TRUE(thread != NULL);
        // Closing the handle does not end the thread; it is reached later through its id.
        CloseHandle(thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(scene.ready, 10000));
        thread = CreateThread(NULL, 0, hung_thread, &scene, 0, &scene.hung_thread_id);
        ASSERT_TRUE(thread != NULL);
        CloseHandle(thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(scene.ready, 10000));
        ASSERT_TRUE(scene.main && scene.label && scene.long_field && scene.popup && scene.hung);
    }
    static void TearDownTestSuite()
    {
        // Released before WM_QUIT is posted, because a window procedure still waiting would keep
        // its thread from fetching that message.
        SetEvent(scene.release_hung);
        PostThreadMessageA(scene.thread_id, WM_QUIT, 0, 0);
        PostThreadMessageA(scene.hung_thread_id, WM_QUIT, 0, 0);
    }
    void SetUp() override
    {
        host = standin_start();
        ASSERT_TRUE(host != NULL);
        ASSERT_GT(standin_load_plugin(host, test_bin_file("NIRUClip.dll").c_str()), 0);
        ASSERT_EQ(1, standin_set_history(host, ""));
    }
    void TearDown() override
    {
        // The host is synced before its violations are read, and stopped last because both steps
        // still use it.
        standin_sync(host, 5000);
        expect_no_host_violations(host);
        standin_stop(host);
    }

    // Sets the position again every 10 ms until it reads back as asked, for at most 3 s. A failed
    // assertion here returns from this helper only, not from the calling test.
    static void point_at(POINT p)
    {
        DWORD start = GetTickCount();
        POINT now = {-1, -1};
        do {
            SetCursorPos(p.x, p.y);
            Sleep(10);
            GetCursorPos(&now);
        } while ((now.x != p.x || now.y != p.y) && GetTickCount() - start < 3000);
        ASSERT_TRUE(now.x == p.x && now.y == p.y)
            << "expected the pointer at " << p.x << "," << p.y << ", got " << now.x << "," << now.y;
    }
    static RECT rect_of(HWND window)
    {
        RECT r;
        GetWindowRect(window, &r);
        return r;
    }
    // Screen coordinates, as SetCursorPos takes them: a window from 600 to 800 across and 520 to
    // 620 down gives 700, 570.
    static POINT centre(HWND window)
    {
        RECT r = rect_of(window);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    /* Marks the clipboard so that a copy that does not happen shows. */
    void mark_clipboard()
    {
        ASSERT_EQ(1, standin_copy_text(host, "(before)"));
        // Without this wait the marker could still be under way when the tool runs and be mistaken
        // for its result.
        ASSERT_EQ(1, standin_sync(host, 5000));
    }
    static std::string clipboard_text()
    {
        return test_clipboard_text();
    }

    StandinHost *host = NULL;
    // Static, since the threads keep writing to and reading from it across tests, while the
    // fixture object is made anew for each one.
    static Scene scene;
};
Scene ForcedCopy::scene;

TEST_F(ForcedCopy, CopiesTheSmallestWindowAtThePointer)
{
    // The right and bottom of a window rectangle lie just outside the window. A label 100 wide
    // from x covers x to x + 99, yet the cases below expect x + 100 to count as the label too, and
    // only x + 101 to fall to the window around it.
    RECT edge = rect_of(scene.edge_label);
    POINT edge_mid = centre(scene.edge_label);
    // The point 20 in from the lower right corner is 290, 180 in the main window's client area,
    // inside the group box but clear of the field, which ends at 180, 132.
    RECT group = rect_of(scene.group_box);
    RECT popup = rect_of(scene.popup);
    const struct {
        const char *name;
        POINT point;
        std::string text;
    } cases[] = {
        {"static label, not the caption", centre(scene.label), "Label text"},
        {"disabled edit field", centre(scene.disabled_field), "Disabled field"},
        {"edit field inside a group box: the smaller wins", centre(scene.group_field),
         "Inside group"},
        {"group box beside the field", {group.right - 20, group.bottom - 20}, "Group box"},
        {"right edge line", {edge.right, edge_mid.y}, "Edge label"},
        {"bottom edge line", {edge_mid.x, edge.bottom}, "Edge label"},
        {"one pixel beyond the right edge: the window itself",
         {edge.right + 1, edge_mid.y},
         "Scene caption"},
        {"hidden label", centre(scene.hidden_label), "Hidden label"},
        {"text cut to 1023 bytes", centre(scene.long_field), long_text().substr(0, 1023)},
        {"top-level window without children", centre(scene.plain), "Plain window"},
        {"owned pop-up: the owner's label behind it", centre(scene.behind_popup), "Behind popup"},
        {"owned pop-up where the owner has no child",
         {popup.right - 10, popup.bottom - 10},
         "Popup"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mark_clipboard();
        point_at(c.point);
        // All cases share one host, so the count is taken before the call and must rise by exactly
        // one.
        int put = standin_message_count(host, WM_HOST_ITEM_TO_CLIPBOARD);
        EXPECT_EQ(1, standin_call_tool(host, "clip_copy", CALL_USER));
        EXPECT_EQ(c.text, clipboard_text());
        EXPECT_EQ(put + 1, standin_message_count(host, WM_HOST_ITEM_TO_CLIPBOARD));
    }
}

TEST_F(ForcedCopy, OnlyTheUserStartsIt)
{
    // The pointer rests on a label with text, so a copy started by mistake would replace the
    // marker with "Label text".
    point_at(centre(scene.label));
    static const uint32_t other_calls[] = {CALL_USER_ALT, CALL_HISTORY_ADDED, CALL_STARTUP,
                                           CALL_SHUTDOWN};
    for (uint32_t call_type : other_calls) {
        SCOPED_TRACE(call_type);
        mark_clipboard();
        int created = standin_message_count(host, WM_HOST_ITEM_CREATE);
        int put = standin_message_count(host, WM_HOST_ITEM_TO_CLIPBOARD);
        // The call still returns 1 for these types; that nothing was done shows only in the
        // clipboard and the two counts.
        EXPECT_EQ(1, standin_call_tool(host, "clip_copy", call_type));
        EXPECT_EQ("(before)", clipboard_text());
        EXPECT_EQ(created, standin_message_count(host, WM_HOST_ITEM_CREATE));
        EXPECT_EQ(put, standin_message_count(host, WM_HOST_ITEM_TO_CLIPBOARD));
    }
}

/* A window whose thread does not answer: the copy gives up and copies an
 * empty text instead of holding NIRU's thread until the window wakes. */
TEST_F(ForcedCopy, WindowThatDoesNotAnswerGivesAnEmptyText)
{
    mark_clipboard();
    point_at(centre(scene.hung));
    ResetEvent(scene.release_hung);
    // Posted, not sent: sending would hold this test until the window's wait was over.
    ASSERT_TRUE(PostMessageA(scene.hung, HANG_NOW, 0, (LPARAM)scene.release_hung));
    // Asynchronous, so that this thread stays free to time the call and release the window.
    ASSERT_EQ(1, standin_call_tool_async(host, "clip_copy", CALL_USER));
    int result = 0;
    /* Well before the window's 30 s hang would end. */
    bool returned = standin_wait_call(host, 15000, &result) == 1;
    // Set before the assertion, so that the window is freed even when the test fails there.
    SetEvent(scene.release_hung);
    ASSERT_TRUE(returned) << "clip_copy waited for the hung window";
    EXPECT_EQ(1, result);
    ASSERT_EQ(1, standin_sync(host, 5000));
    EXPECT_EQ("", clipboard_text());
    // An absolute count is enough here, as this test has its own host and makes a single copy.
    EXPECT_EQ(1, standin_message_count(host, WM_HOST_ITEM_TO_CLIPBOARD));
    /* The window answers again and its late reply harms nothing. */
    DWORD_PTR answer = 0;
    char caption[64] = "";
    EXPECT_TRUE(SendMessageTimeoutA(scene.hung, WM_GETTEXT, sizeof caption, (LPARAM)caption,
                                    SMTO_NORMAL, 10000, &answer));
    EXPECT_STREQ("Hung window", caption);
}
