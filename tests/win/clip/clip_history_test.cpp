/*
 * History folding through the stand-in host: the shape after a new entry for
 * several history sizes and settings, the folder titles, entries pulled out
 * of old folders and containers in depth-first order, a folder the host
 * cannot make, and the property dialog's settings taking effect.
 */
#include "tests/win/helpers/clip_fixture.h"

#include <stdio.h>

#include "support/host_interface_win.h"
#include "tests/win/helpers/test_util.h"

/* "E<from> ... E<to>" */
static std::string entries(int from, int to)
{
    std::string words;
    for (int i = from; i <= to; i++)
        words += (words.empty() ? "E" : " E") + std::to_string(i);
    return words;
}

static std::string folder(const std::string &title, int from, int to)
{
    return "[" + title + ": " + entries(from, to) + "]";
}

/* The settings file with the clip_history section only (cp932 pattern). */
static std::string history_settings(int history_max, int folder_max, int folder_item_max,
                                    const std::string &pattern)
{
    char numbers[160];
    snprintf(numbers, sizeof numbers,
             "[clip_history]\r\nHistoryMax=%d\r\nFolderMax=%d\r\n"
             "FolderItemMax=%d\r\n",
             history_max, folder_max, folder_item_max);
    std::string ini = numbers;
    if (!pattern.empty())
        ini += "FolderNameFormat=" + pattern + "\r\n";
    return ini;
}

class ClipHistory : public ClipTest
{
};

struct FoldRow {
    const char *name;
    int history_max, folder_max, folder_item_max;
    const char *pattern; /* UTF-8; "" for the default */
    std::string before;
    std::string after;
};

TEST_F(ClipHistory, FoldsByTheSettings)
{
    const FoldRow rows[] = {
        {"25 entries, defaults", 10, 5, 10, "", entries(1, 25),
         entries(1, 10) + " " + folder("11～20", 11, 20) + " " + folder("21～30", 21, 25)},
        {"70 entries: 61 to 70 deleted", 10, 5, 10, "", entries(1, 70),
         entries(1, 10) + " " + folder("11～20", 11, 20) + " " + folder("21～30", 21, 30) + " " +
             folder("31～40", 31, 40) + " " + folder("41～50", 41, 50) + " " +
             folder("51～60", 51, 60)},
        {"HistoryMax 0: folders head the list", 0, 2, 3, "", entries(1, 7),
         folder("1～3", 1, 3) + " " + folder("4～6", 4, 6)},
        {"FolderMax 0: cut to HistoryMax", 10, 0, 10, "", entries(1, 15), entries(1, 10)},
        {"FolderItemMax 0: no folders", 10, 5, 0, "", entries(1, 15), entries(1, 10)},
        {"no more than HistoryMax entries: old folders dissolve", 10, 5, 10, "",
         "E1 [old: E2 E3] E4", "E1 E2 E3 E4"},
        {"empty history", 10, 5, 10, "", "", ""},
        {"entries from old folders and containers, depth first", 2, 2, 2, "",
         "E1 [old: E2 E3] <: E4 [inner: E5]> [empty:] E6 E7", "E1 E2 [3～4: E3 E4] [5～6: E5 E6]"},
        {"letters, a stray escape kept", 10, 5, 10, "Box %A (%1-%2)%x", entries(1, 21),
         entries(1, 10) + " " + folder("Box A (11-20)%x", 11, 20) + " " +
             folder("Box B (21-30)%x", 21, 21)},
        {"small letter", 10, 5, 10, "%a: %1", entries(1, 11), entries(1, 10) + " [\"a: 11\": E11]"},
        {"doubled % and % at the end", 1, 2, 1, "%%1 %2%", entries(1, 3),
         "E1 " + folder("%2 2%", 2, 2) + " " + folder("%3 3%", 3, 3)},
    };
    for (const FoldRow &row : rows) {
        SCOPED_TRACE(row.name);
        write_settings(history_settings(row.history_max, row.folder_max, row.folder_item_max,
                                        test_cp932(row.pattern)));
        start_host();
        set_history(row.before.c_str());
        EXPECT_EQ(1, call("clip_history", CALL_HISTORY_ADDED));
        EXPECT_EQ(row.after, history()) << row.name;
        stop_host();
    }
}

TEST_F(ClipHistory, NewCopyShiftsTheFoldedHistory)
{
    start_host();
    set_history(entries(1, 25).c_str());
    ASSERT_EQ(1, call("clip_history", CALL_HISTORY_ADDED));
    /* NIRU puts the copy first and calls the tool itself. */
    copy_text("N");
    EXPECT_EQ("N " + entries(1, 9) + " " + folder("11～20", 10, 19) + " " +
                  folder("21～30", 20, 25),
              history());
}

TEST_F(ClipHistory, OtherCallsLeaveTheHistory)
{
    start_host();
    set_history(entries(1, 15).c_str());
    for (uint32_t call_type : {CALL_USER, CALL_STARTUP, CALL_SHUTDOWN}) {
        EXPECT_EQ(1, call("clip_history", call_type));
        EXPECT_EQ(entries(1, 15), history()) << "call type " << call_type;
    }
    EXPECT_EQ(0, standin_message_count(host, WM_HOST_HISTORY_CHANGED));
}

/* The host fails to make the second folder it is asked for. */
static decltype(&SendMessageA) real_send_message;
static int folders_made;

static LRESULT WINAPI failing_folder_create(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_HOST_ITEM_CREATE && wparam == ITEM_KIND_FOLDER && ++folders_made == 2)
        return 0;
    return real_send_message(window, message, wparam, lparam);
}

TEST_F(ClipHistory, FolderTheHostCannotMakeKeepsTheRest)
{
    start_host();
    set_history(("E1 E2 [old: " + entries(3, 26) + "]").c_str());
    folders_made = 0;
    real_send_message =
        (decltype(&SendMessageA))hook("USER32.dll", "SendMessageA", (void *)failing_folder_create);
    ASSERT_EQ(1, call("clip_history", CALL_HISTORY_ADDED));
    /* Folding stops before the folder that could not be made; nothing is
     * deleted for it, the rest stays as it stood and folds next time. */
    EXPECT_EQ(entries(1, 10) + " " + folder("11～20", 11, 20) + " [old: " + entries(21, 26) + "]",
              history());
    hook("USER32.dll", "SendMessageA", (void *)real_send_message);
    ASSERT_EQ(1, call("clip_history", CALL_HISTORY_ADDED));
    EXPECT_EQ(entries(1, 10) + " " + folder("11～20", 11, 20) + " " + folder("21～30", 21, 26),
              history());
}
