/*
 * rep_dic without a command line: the picker pop-up, driven with real keys
 * and clicks under Xvfb. Its list, the release of Enter and Escape, closing
 * on loss of activation and by the close box, and one picker at a time.
 */
#include "tests/win/helpers/replace_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "replace/replace_resource.h"
#include "tests/win/helpers/test_util.h"

namespace
{

// Invokes the tool with an empty command line and works the picker as a user would, then checks
// what reached the host. open_picker begins most of the tests: it waits for the focus and fills
// combo and edit, which the typing and the checks then rely on. Applying happens on worker threads
// after the picker has closed, so the tests wait for a new entry, or for the workers to end when
// no entry is expected. Counts of entries, shown dialogs and foreground calls are taken before a
// step and compared after it, since they run on through the test.
std::vector<std::string> combo_items(HWND combo)
{
    std::vector<std::string> items;
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        char text[MAX_PATH];
        if (SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text) != CB_ERR)
            items.push_back(text);
    }
    return items;
}

// One string per list lets a failed comparison print both lists in full. The separator goes in
// only once there is text, so a.dic and b.dic give "a.dic, b.dic" and an empty list gives "".
std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string window_text(HWND window)
{
    char text[MAX_PATH];
    text[0] = '\0';
    GetWindowTextA(window, text, sizeof text);
    return text;
}

/* The point of a window's close box, found by asking the window itself. */
bool close_box_point(HWND window, POINT *point)
{
    RECT frame;
    GetWindowRect(window, &frame);
    // The search covers the top 40 pixel rows from right to left, because the close box sits at
    // the right end of the caption and its place depends on the theme or window manager.
    for (LONG y = frame.top; y < frame.top + 40 && y < frame.bottom; y++)
        for (LONG x = frame.right - 1; x > frame.left; x--)
            if (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                // The first hit is on the rim of the box, so the point moves 2 pixels left and 2
                // down: a hit at 500, 10 gives 498, 12. That point is then asked about again, as a
                // very small box might not contain it.
                point->x = x - 2;
                point->y = y + 2;
                return SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(point->x, point->y)) ==
                       HTCLOSE;
            }
    return false;
}

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

/* A window of another application, for clicking outside the picker. */
HWND make_other_window(void)
{
    static ATOM atom = 0;
    // A class name can be registered only once per module, so the atom is kept and later calls go
    // straight to creating the window.
    if (atom == 0) {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = plain_window_proc;
        window_class.hInstance = GetModuleHandleA(NULL);
        window_class.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        window_class.lpszClassName = "ReplaceTestOther";
        atom = RegisterClassA(&window_class);
    }
    HWND other = CreateWindowExA(0, "ReplaceTestOther", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 800, 600, 300, 200, NULL, NULL, GetModuleHandleA(NULL), NULL);
    pump_for(50);
    return other;
}

class ReplacePicker : public ReplaceTest
{
  protected:
    /* Invokes the tool without a command line and waits until the picker is
     * in front with the keyboard focus in its edit field. */
    HWND open_picker()
    {
        // Taken before the call, so that exactly one more dialog is expected however many the test
        // has shown already.
        int shown = dialogs_shown(IDD_REPLACE_PICKER);
        EXPECT_EQ(1, invoke(""));
        HWND dialog = wait_dialog();
        if (dialog == NULL)
            return NULL;
        EXPECT_EQ(shown + 1, dialogs_shown(IDD_REPLACE_PICKER));
        combo = GetDlgItem(dialog, IDC_PICKER_COMBO);
        // The edit field of a drop-down combo box is its child window; keys go there and not to
        // the combo box itself.
        edit = GetWindow(combo, GW_CHILD);
        DWORD thread = GetWindowThreadProcessId(dialog, NULL);
        bool ready = wait_until(
            [&] {
                // GetFocus would report only this thread's focus, so the picker's thread is asked
                // by its id. cbSize has to be set, or the call fails.
                GUITHREADINFO info = {};
                info.cbSize = sizeof info;
                return GetForegroundWindow() == dialog && GetGUIThreadInfo(thread, &info) &&
                       info.hwndFocus == edit;
            },
            5000);
        EXPECT_TRUE(ready) << "the picker did not come to the front with the focus in its field";
        // NULL here stops the calling test before it types keys into whatever window has the focus
        // instead.
        return ready ? dialog : NULL;
    }
    /* Waits until the host window has been brought forward count times
     * after the first `since` calls of SetForegroundWindow. */
    bool wait_host_forward(size_t since, long count)
    {
        return wait_until(
            [&] {
                std::vector<HWND> now = foreground_calls();
                // The size is checked first because begin() + since must not pass the end. With
                // since 4, the calls at index 4 and later are counted, and of those only the ones
                // for the host window.
                return now.size() >= since &&
                       std::count(now.begin() + (ptrdiff_t)since, now.end(), window) >= count;
            },
            5000);
    }
    bool wait_closed(HWND dialog)
    {
        return wait_until([&] { return !IsWindow(dialog); }, 5000);
    }
    HWND combo = NULL;
    HWND edit = NULL;
};

} // namespace

TEST_F(ReplacePicker, ListsTheFolderDictionaries)
{
    // The last two names must stay out of the list: one has another extension, the other has .dic
    // only in the middle.
    for (const char *name : {"b.dic", "a.dic", "notes.txt", "c.dic.bak"})
        write_dictionary(name, "x\ty\n");
    write_dictionary(test_cp932("辞書.dic"), "x\ty\n");
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    std::vector<std::string> items = combo_items(combo);
    std::vector<std::string> expected = {"a.dic", "b.dic", test_cp932("辞書.dic")};
    // Sorted by bytes to match the expected order, so the check does not depend on how the combo
    // box sorts. The Japanese name comes last because its first byte lies above ASCII.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(joined(expected), joined(items));
    EXPECT_EQ("", window_text(edit)) << "the field starts empty";
    key_down(VK_ESCAPE);
    pump_for(200);
    EXPECT_TRUE(IsWindow(dialog)) << "the press of Escape alone closed the picker";
    key_up(VK_ESCAPE);
    EXPECT_TRUE(wait_closed(dialog));
}

TEST_F(ReplacePicker, EmptyOrMissingFolderListsTheCurrentDirectory)
{
    std::string current = test_make_dir("replace-picker-current");
    ASSERT_TRUE(test_write_file(current + "here.dic", "x\ty\n"));
    // This file must not appear in either round; it would show that the list still came from the
    // earlier folder.
    write_dictionary("folder.dic", "x\ty\n");
    for (const std::string &folder : {std::string(), dir + "missing"}) {
        SCOPED_TRACE("DictFolder '" + folder + "'");
        ASSERT_NO_FATAL_FAILURE(restart_with_folder(folder));
        ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
        HWND dialog = open_picker();
        ASSERT_TRUE(dialog != NULL);
        EXPECT_EQ("here.dic", joined(combo_items(combo)));
        press_key(VK_ESCAPE);
        EXPECT_TRUE(wait_closed(dialog));
        ASSERT_TRUE(wait_workers());
        // The current directory belongs to the whole process, so it is put back before the next
        // round and the tests that follow.
        SetCurrentDirectoryA(start_directory.c_str());
    }
}

TEST_F(ReplacePicker, EnterAppliesTheTypedName)
{
    write_dictionary("a.dic", "x\tA\n");
    write_dictionary("b.dic", "x\tB\n");
    copy_text("x");
    int before = standin_entry_count(host);
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    type_text("b.dic");
    EXPECT_EQ("b.dic", window_text(edit));
    EXPECT_EQ(before, standin_entry_count(host)) << "nothing is applied before Enter";
    key_down(VK_RETURN);
    // The pause gives a picker that wrongly reacts to the press time to do so before the two
    // checks below.
    pump_for(200);
    EXPECT_TRUE(IsWindow(dialog)) << "the press of Enter alone closed the picker";
    EXPECT_EQ(0u, handovers().size()) << "the press of Enter alone applied the name";
    key_up(VK_RETURN);
    EXPECT_TRUE(wait_closed(dialog));
    ASSERT_TRUE(wait_entries_above(before));
    EXPECT_EQ("B", newest_text());
    ASSERT_EQ(1u, handovers().size());
    EXPECT_EQ("TEXT", handovers()[0].name);
}

TEST_F(ReplacePicker, ChoiceFromTheListTakesEffectWithEnter)
{
    write_dictionary("a.dic", "x\tA\n");
    write_dictionary("b.dic", "x\tB\n");
    copy_text("x");
    int before = standin_entry_count(host);
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    press_key(VK_DOWN); /* first entry of the list into the field */
    press_key(VK_DOWN);
    // The second Down has to arrive before Enter, or a.dic would be applied and the result would
    // be "A".
    ASSERT_TRUE(wait_until([&] { return window_text(edit) == "b.dic"; }, 2000))
        << "field holds '" << window_text(edit) << "'";
    EXPECT_TRUE(IsWindow(dialog)) << "choosing alone does not close the picker";
    EXPECT_EQ(before, standin_entry_count(host));
    press_key(VK_RETURN);
    ASSERT_TRUE(wait_entries_above(before));
    EXPECT_EQ("B", newest_text());
}

TEST_F(ReplacePicker, AFullPathOutsideTheFolderIsApplied)
{
    std::string other = test_make_dir("replace-picker-other");
    ASSERT_TRUE(test_write_file(other + "far.dic", "x\tfar\n"));
    copy_text("x");
    int before = standin_entry_count(host);
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    type_text((other + "far.dic").c_str());
    press_key(VK_RETURN);
    ASSERT_TRUE(wait_entries_above(before));
    EXPECT_EQ("far", newest_text());
}

TEST_F(ReplacePicker, EnterOnAnEmptyFieldAppliesNothing)
{
    write_dictionary("a.dic", "x\tA\n");
    copy_text("x");
    int before = standin_entry_count(host);
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    press_key(VK_RETURN);
    EXPECT_TRUE(wait_closed(dialog));
    // Once the workers have ended no late entry can arrive, so an unchanged count proves that
    // nothing was applied.
    ASSERT_TRUE(wait_workers());
    EXPECT_EQ(before, standin_entry_count(host));
}

TEST_F(ReplacePicker, ClosesWithoutReplacing)
{
    write_dictionary("a.dic", "x\tA\n");
    copy_text("x");
    HWND other = make_other_window();
    ASSERT_TRUE(other != NULL);
    // The lambdas capture nothing, so they convert to plain function pointers; each receives all
    // three windows and uses those it needs.
    struct {
        const char *how;
        void (*close)(HWND dialog, HWND edit, HWND other);
    } rows[] = {
        {"Escape", [](HWND, HWND, HWND) { press_key(VK_ESCAPE); }},
        {"click outside",
         [](HWND, HWND, HWND outside) {
             RECT rect;
             GetWindowRect(outside, &rect);
             click_at({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
         }},
        {"close box",
         [](HWND dialog, HWND, HWND) {
             POINT point = {0, 0};
             // A failure here leaves only the lambda. The row goes on, and wait_closed then fails
             // as well.
             ASSERT_TRUE(close_box_point(dialog, &point)) << "no close box found";
             click_at(point);
         }},
        {"WM_CLOSE", [](HWND dialog, HWND, HWND) { PostMessageA(dialog, WM_CLOSE, 0, 0); }},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.how);
        // Counted anew in each row, since every row opens its own picker.
        int before = standin_entry_count(host);
        HWND dialog = open_picker();
        ASSERT_TRUE(dialog != NULL);
        type_text("a.dic"); /* a name that would replace, were it confirmed */
        row.close(dialog, edit, other);
        EXPECT_TRUE(wait_closed(dialog)) << "the picker stayed open";
        ASSERT_TRUE(wait_workers());
        EXPECT_EQ(before, standin_entry_count(host)) << "something was applied";
        EXPECT_EQ("x", newest_text());
    }
    DestroyWindow(other);
}

TEST_F(ReplacePicker, SecondInvocationWhileOpenOpensNothing)
{
    write_dictionary("a.dic", "x\tA\n");
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    // Only calls made after this point count, so foreground calls from opening the first picker
    // cannot satisfy the wait.
    size_t calls = foreground_calls().size();
    EXPECT_EQ(1, invoke(""));
    ASSERT_TRUE(wait_host_forward(calls, 1)) << "the host window was not brought forward";
    // One thread for the open picker and one for the second invocation, which ends without showing
    // a dialog.
    EXPECT_EQ(2, threads_started());
    EXPECT_EQ(1, dialogs_shown(IDD_REPLACE_PICKER)) << "a second picker was shown";
    /* The host coming forward takes the activation from the picker, which
     * then closes as on any loss of activation. */
    if (IsWindow(dialog))
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_workers());
    EXPECT_EQ(1, dialogs_shown(IDD_REPLACE_PICKER));
}

TEST_F(ReplacePicker, SecondInvocationWhileApplyingOpensNothing)
{
    write_dictionary("a.dic", "x\tA\n");
    copy_text("x");
    int before = standin_entry_count(host);
    // Set before Enter, so that the worker stops at opening a.dic. The picker is then closed but
    // its choice not yet applied, which is the state under test.
    hold_open("a.dic");
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    type_text("a.dic");
    press_key(VK_RETURN);
    ASSERT_TRUE(wait_closed(dialog));
    ASSERT_TRUE(wait_until([&] { return open_is_held(); }, 5000)) << "a.dic was not opened";

    size_t calls = foreground_calls().size();
    EXPECT_EQ(1, invoke(""));
    ASSERT_TRUE(wait_host_forward(calls, 1)) << "the host window was not brought forward";
    EXPECT_EQ(1, dialogs_shown(IDD_REPLACE_PICKER)) << "a picker opened while applying";

    // Until this release no entry can appear, so the wait for one has to come after it.
    release_open();
    ASSERT_TRUE(wait_entries_above(before));
    EXPECT_EQ("A", newest_text());
    ASSERT_TRUE(wait_workers());

    /* Once the choice is applied the picker can open again. */
    dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ(2, dialogs_shown(IDD_REPLACE_PICKER));
    press_key(VK_ESCAPE);
    EXPECT_TRUE(wait_closed(dialog));
}

/* Invocations that start together: one claims the picker, the others bring
 * the host window forward. */
TEST_F(ReplacePicker, InvocationsAtOnceShowOnePicker)
{
    // Which invocation wins depends on timing, so the race is run five times.
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        int shown = dialogs_shown(IDD_REPLACE_PICKER);
        size_t calls = foreground_calls().size();
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(1, invoke(""));
        EXPECT_TRUE(wait_host_forward(calls, 2))
            << "expected two invocations to bring the host window forward";
        std::vector<HWND> forward = foreground_calls();
        // The wait above is also content with more than two calls; this exact count catches a
        // third, which would mean that no invocation claimed the picker.
        EXPECT_EQ(2, std::count(forward.begin() + calls, forward.end(), window));
        // The host coming forward may already have closed the picker, so NULL is no failure here.
        // The count of shown dialogs below decides.
        HWND dialog = wait_dialog(2000);
        if (dialog != NULL)
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_workers());
        EXPECT_EQ(shown + 1, dialogs_shown(IDD_REPLACE_PICKER));
    }
}

/* The picker applies its choice to the text the newest entry had when the
 * tool was called, however NIRU's tree changed while the picker was open. */
TEST_F(ReplacePicker, ChoiceAppliesToTheTextOfTheCallWhileTheHistoryChanges)
{
    // The second rule is a trap: text taken from the changed tree could turn into X, while the
    // copied "abc" can only become "1bc".
    write_dictionary("t.dic", "a\t1\nchurn\tX\n");
    copy_text("abc");
    standin_set_tree_churn(host, 1);
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    // Without at least one change the test would pass and prove nothing.
    EXPECT_GE(standin_churn_count(host), 1) << "the tree did not change under the picker";
    type_text("t.dic");
    press_key(VK_RETURN);
    ASSERT_TRUE(wait_closed(dialog));
    ASSERT_TRUE(wait_workers());
    ASSERT_EQ(1u, handovers().size());
    // The handed-over bytes include the terminator, so the length 4 is given explicitly; a string
    // built from the literal alone would stop after 3.
    EXPECT_EQ(std::string("1bc\0", 4), handovers()[0].bytes);
}

/* NIRU may unload the plug-in at once while a picker is open: the picker's
 * thread keeps the code loaded until it has ended. */
TEST_F(ReplacePicker, UnloadWhileThePickerIsOpenLeavesNoCodeRunning)
{
    HWND dialog = open_picker();
    ASSERT_TRUE(dialog != NULL);
    // Has to be set before the unload below, which it governs.
    standin_set_unload_at_once(host, 1);
    ASSERT_EQ(1, standin_unload_plugin(host, "NIRUReplace.dll"));
    EXPECT_EQ(0, standin_check_unloaded(host, 500));
    EXPECT_TRUE(IsWindow(dialog)) << "the picker went with the unload";
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_closed(dialog));
    ASSERT_TRUE(wait_workers());
    // Checked again after the picker's thread has ended, as the first check ran while it still
    // held the code.
    EXPECT_EQ(0, standin_check_unloaded(host, 300));
}
