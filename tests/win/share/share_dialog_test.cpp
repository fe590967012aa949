/*
 * NIRUShare's settings dialog, opened through the stand-in host as NIRU
 * opens it and driven from the test's thread with real clicks and key
 * strokes (SendInput) while the host's thread runs the dialog: the
 * controls and the state shown, the in-place editors of both lists, the
 * port-cell editor, OK, Cancel, a settings file that cannot be written, a
 * second property call, and what the next history entry does after OK.
 *
 * Every key goes to a window that is first seen to have the focus, and
 * every step waits for its effect, so that a key that went elsewhere fails
 * the step that needed it rather than a later one.
 */
#include "tests/win/helpers/share_test_base.h"

#include <commctrl.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "share/passphrase_store_win.h"
#include "share/share_resource.h"
#include "tests/win/helpers/input_drive.h"
#include "tests/win/helpers/share_seal_fixture.h"
#include "tests/win/helpers/test_util.h"

namespace
{

const char *const DIALOG_CAPTION = "NIRU Datenaustausch";

/* One key stroke, with a modifier held around it when modifier is not 0. */
void press(WORD vk, WORD modifier = 0)
{
    EXPECT_EQ(1, press_key(vk, modifier)) << "SendInput refused a key stroke";
}

std::string text_of(HWND window)
{
    char text[2048];
    text[0] = '\0';
    GetWindowTextA(window, text, sizeof text);
    return text;
}

/* --- list views, read from the test's thread --- */

std::string cell_text(HWND list, int row, int column)
{
    char text[512];
    text[0] = '\0';
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
    return text;
}

int row_count(HWND list)
{
    return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
}

/* Every row as "name|value", the blank row included. */
std::vector<std::string> rows_of(HWND list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < row_count(list); i++)
        rows.push_back(cell_text(list, i, 0) + "|" + cell_text(list, i, 1));
    return rows;
}

std::string joined(const std::vector<std::string> &rows)
{
    std::string all;
    for (const std::string &row : rows)
        all += "[" + row + "]";
    return all;
}

int selected_row(HWND list)
{
    return (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

int focused_row(HWND list)
{
    return (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED);
}

/* A cell's rectangle in screen coordinates, as the list view gives it. */
RECT cell_rect(HWND list, int row, int column)
{
    RECT box = {};
    box.top = column;
    box.left = column == 0 ? LVIR_LABEL : LVIR_BOUNDS;
    SendMessageA(list, LVM_GETSUBITEMRECT, (WPARAM)row, (LPARAM)&box);
    MapWindowPoints(list, NULL, (POINT *)&box, 2);
    return box;
}

HWND label_editor(HWND list)
{
    HWND editor = (HWND)SendMessageA(list, LVM_GETEDITCONTROL, 0, 0);
    return editor != NULL && IsWindowVisible(editor) ? editor : NULL;
}

BOOL CALLBACK collect_visible_edit(HWND window, LPARAM found)
{
    char name[32];
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, "Edit") == 0 && IsWindowVisible(window))
        ((std::vector<HWND> *)found)->push_back(window);
    return TRUE;
}

/* The port-cell editors: the visible top-level Edit windows of the
 * dialog's thread (one at most). */
std::vector<HWND> cell_editors(HWND dialog)
{
    std::vector<HWND> found;
    EnumThreadWindows(GetWindowThreadProcessId(dialog, NULL), collect_visible_edit, (LPARAM)&found);
    return found;
}

HWND cell_editor(HWND dialog)
{
    std::vector<HWND> found = cell_editors(dialog);
    return found.empty() ? NULL : found[0];
}

struct PropertyCall {
    StandinHost *host;
    int result;
};

DWORD WINAPI call_property(LPVOID data)
{
    PropertyCall *call = (PropertyCall *)data;
    call->result = standin_call_property(call->host, "clipbord_share");
    return 0;
}

/* The visible dialogs (#32770) owned by owner with that caption. */
std::vector<HWND> dialogs_of(HWND owner, const char *caption)
{
    std::vector<HWND> found;
    HWND window = NULL;
    while ((window = FindWindowExA(NULL, window, "#32770", NULL)) != NULL)
        if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == owner &&
            text_of(window) == caption)
            found.push_back(window);
    return found;
}

/* The texts of a message box's static controls, joined. */
std::string box_text(HWND box)
{
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child != NULL;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char name[32];
        GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, "Static") == 0)
            text += text_of(child);
    }
    return text;
}

/* --- the fixture --- */

class ShareDialog : public ShareTest
{
  protected:
    void TearDown() override
    {
        /* A test that failed half-way may leave windows open: close them so
         * that the property call returns before the host goes. */
        if (machine.host != NULL) {
            HWND host_window = standin_window(machine.host);
            for (int round = 0; round < 3; round++) {
                for (HWND box : dialogs_of(host_window, "NIRUShare"))
                    PostMessageA(box, WM_CLOSE, 0, 0);
                for (HWND open : dialogs_of(host_window, DIALOG_CAPTION))
                    PostMessageA(open, WM_COMMAND, IDCANCEL, 0);
                if (standin_wait_call(machine.host, 1000, NULL) || !opened)
                    break;
            }
        }
        ShareTest::TearDown();
    }

    /* Opens the dialog with the property function and waits for it. */
    void open_dialog()
    {
        ASSERT_EQ(1, standin_call_property_async(machine.host, "clipbord_share"));
        opened = true;
        HWND host_window = standin_window(machine.host);
        ASSERT_TRUE(wait_until([&] { return !dialogs_of(host_window, DIALOG_CAPTION).empty(); }))
            << "the dialog did not open";
        dialog = dialogs_of(host_window, DIALOG_CAPTION)[0];
        types = GetDlgItem(dialog, IDC_SHARE_TYPE_LIST);
        clients = GetDlgItem(dialog, IDC_SHARE_CLIENT_LIST);
        ASSERT_TRUE(bring_to_front(dialog));
    }

    /* Gives a control the focus by clicking at a point (repeated: under
     * Wine a window coming up can take the front back). */
    void focus_by_click(HWND control, POINT at)
    {
        ASSERT_TRUE(click_until_focused(dialog, control, at))
            << "the click did not focus control " << GetDlgCtrlID(control);
    }

    bool has_focus(HWND control)
    {
        return ::has_focus(dialog, control);
    }

    /* Selects a row of a list as a user does: a click on a row that is not
     * the focused one (a click on the focused row would start a label edit),
     * then Home and Down. */
    void select(HWND list, int row)
    {
        if (!has_focus(list)) {
            int other = focused_row(list) == 0 ? row_count(list) - 1 : 0;
            RECT box = cell_rect(list, other, 0);
            focus_by_click(list, {box.left + 8, (box.top + box.bottom) / 2});
        }
        press(VK_HOME);
        ASSERT_TRUE(wait_until([&] { return selected_row(list) == 0; })) << "Home";
        for (int i = 1; i <= row; i++) {
            press(VK_DOWN);
            ASSERT_TRUE(wait_until([&] { return selected_row(list) == i; })) << "Down to " << i;
        }
    }

    /* Presses a key in a list with row selected; the list must have the focus. */
    void press_in(HWND list, WORD vk, WORD modifier = 0)
    {
        ASSERT_TRUE(has_focus(list)) << "the list lost the focus";
        press(vk, modifier);
    }

    /* Starts the label editor with a key and waits for it to hold first. */
    HWND start_label(HWND list, WORD vk, WORD modifier, const std::string &first)
    {
        press_in(list, vk, modifier);
        HWND editor = NULL;
        bool shown = wait_until([&] {
            editor = label_editor(list);
            return editor != NULL && text_of(editor) == first && focus_of(dialog) == editor;
        });
        EXPECT_TRUE(shown) << "label editor "
                           << (editor != NULL ? "holds " + text_of(editor) : "not open")
                           << ", expected " << first;
        return shown ? editor : NULL;
    }

    /* Types into the focused editor and waits for its text. */
    void type_into(HWND editor, const std::string &typed, const std::string &expected)
    {
        ASSERT_EQ(editor, focus_of(dialog)) << "the editor has no focus";
        type_text(typed);
        EXPECT_TRUE(wait_until([&] { return text_of(editor) == expected; }))
            << "typed " << typed << ", the editor holds " << text_of(editor);
    }

    /* Ends a label edit with Enter (or Escape) and waits for the editor to go. */
    void end_label(HWND list, HWND editor, WORD vk = VK_RETURN)
    {
        ASSERT_EQ(editor, focus_of(dialog));
        press(vk);
        ASSERT_TRUE(wait_until([&] { return label_editor(list) == NULL; }))
            << "the label editor stayed";
        pump_for(100); /* the row work posted at the edit's end */
    }

    /* Clicks a client's port cell and waits for the editor over it. */
    HWND open_port_editor(int row)
    {
        HWND editor = NULL;
        for (int tries = 0; tries < 3 && editor == NULL; tries++) {
            bring_to_front(dialog);
            click_at(middle_of(cell_rect(clients, row, 1)));
            wait_until(
                [&] {
                    editor = cell_editor(dialog);
                    return editor != NULL && focus_of(editor) == editor;
                },
                1500);
        }
        EXPECT_TRUE(editor != NULL) << "no port editor after clicking row " << row;
        return editor;
    }

    /* Clicks OK or Cancel and waits for the property call to end; for OK,
     * the notice or failure box is left to the caller. */
    void click_button(int id)
    {
        HWND button = GetDlgItem(dialog, id);
        for (int tries = 0; tries < 3 && IsWindowVisible(dialog); tries++) {
            bring_to_front(dialog);
            click_window(button);
            wait_until([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 1500);
        }
        ASSERT_FALSE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog stayed open";
    }

    /* Waits for the message box the property function shows after OK,
     * records its text, and closes it with its OK button. */
    HWND wait_box()
    {
        HWND host_window = standin_window(machine.host);
        HWND box = NULL;
        wait_until([&] {
            std::vector<HWND> boxes = dialogs_of(host_window, "NIRUShare");
            box = boxes.empty() ? NULL : boxes[0];
            return box != NULL;
        });
        return box;
    }

    void close_box(HWND box)
    {
        for (int tries = 0; tries < 3 && IsWindow(box); tries++) {
            bring_to_front(box);
            click_window(GetDlgItem(box, IDOK));
            wait_until([&] { return !IsWindow(box); }, 1500);
        }
        ASSERT_FALSE(IsWindow(box)) << "the message box stayed";
    }

    int call_result()
    {
        int result = -1;
        EXPECT_EQ(1, standin_wait_call(machine.host, 10000, &result)) << "the property call ran on";
        opened = false;
        return result;
    }

    std::string settings_file()
    {
        return test_read_file(machine_settings_path(&machine));
    }

    /* Replaces the port field's text by typing, as a user does. */
    void type_port_field(const std::string &digits)
    {
        HWND field = GetDlgItem(dialog, IDC_SHARE_PORT);
        focus_by_click(field, middle_of([&] {
                           RECT box;
                           GetWindowRect(field, &box);
                           return box;
                       }()));
        press(VK_END);
        press(VK_HOME, VK_SHIFT);
        press(VK_DELETE);
        type_text(digits);
        EXPECT_TRUE(wait_until([&] { return text_of(field) == digits; }))
            << "the port field holds " << text_of(field);
    }

    /* Opens the passphrase dialog with the settings dialog's button; null
     * when it did not open. */
    HWND open_passphrase()
    {
        const std::string caption = test_cp932("NIRUShare 合言葉");
        HWND found = NULL;
        /* A click can be lost while the front window changes (the input
         * goes to the window under the pointer at that moment): tried again,
         * as click_button does. A click that lands once the passphrase
         * dialog is up reaches the disabled settings dialog and does nothing. */
        for (int tries = 0; tries < 3 && found == NULL; tries++) {
            bring_to_front(dialog);
            click_window(GetDlgItem(dialog, IDC_SHARE_PASSPHRASE));
            wait_until(
                [&] {
                    std::vector<HWND> open = dialogs_of(dialog, caption.c_str());
                    found = open.empty() ? NULL : open[0];
                    return found != NULL;
                },
                2500);
        }
        return found;
    }

    /* Sets the passphrase dialog's two fields as a user types them, then OK. */
    void fill_passphrase_and_ok(HWND passphrase, const std::string &first,
                                const std::string &repeat)
    {
        HWND settings = dialog;
        dialog = passphrase; /* the focus helpers work on this->dialog */
        for (auto field : {std::make_pair(IDC_PASSPHRASE_FIRST, first),
                           std::make_pair(IDC_PASSPHRASE_REPEAT, repeat)}) {
            HWND edit = GetDlgItem(passphrase, field.first);
            RECT box;
            GetWindowRect(edit, &box);
            focus_by_click(edit, middle_of(box));
            press(VK_END);
            press(VK_HOME, VK_SHIFT);
            press(VK_DELETE);
            type_text(field.second);
            EXPECT_TRUE(wait_until([&] { return text_of(edit) == field.second; }));
        }
        bring_to_front(passphrase);
        click_window(GetDlgItem(passphrase, IDOK));
        dialog = settings;
    }

    HWND dialog = NULL, types = NULL, clients = NULL;
    bool opened = false;
};

std::string at(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

struct ControlRow {
    const char *class_name;
    int id;           /* -1: no id */
    const char *text; /* UTF-8; null: not compared (edit, list) */
    int x, y, w, h;   /* dialog units */
    LONG style;       /* bits that must be set */
    LONG type;        /* for buttons, the BS_TYPEMASK value; -1 otherwise */
};

const LONG LIST_STYLE =
    WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS;

const ControlRow CONTROLS[] = {
    {"Button", IDOK, "OK", 82, 256, 50, 14, WS_TABSTOP, BS_DEFPUSHBUTTON},
    {"Button", IDCANCEL, "Abbruch", 137, 256, 50, 14, WS_TABSTOP, BS_PUSHBUTTON},
    {"Button", 1005, "どのマシンからも受信する", 13, 19, 140, 10, WS_TABSTOP, BS_AUTOCHECKBOX},
    {"Button", 1004, "接続元の自動登録(合言葉で探す)", 21, 32, 160, 10, WS_DISABLED,
     BS_AUTOCHECKBOX},
    {"Button", 1006, "一覧にない形式も受信する", 13, 45, 158, 10, WS_TABSTOP, BS_AUTOCHECKBOX},
    {"Edit", 1010, NULL, 13, 63, 25, 12, WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, -1},
    {"SysListView32", 1008, NULL, 7, 95, 180, 70, LIST_STYLE, -1},
    {"SysListView32", 1009, NULL, 7, 181, 180, 70, LIST_STYLE, -1},
    {"Button", -1, "Verbindung", 7, 7, 180, 71, 0, BS_GROUPBOX},
    {"Static", -1, "Dateityp", 7, 85, 84, 8, 0, -1},
    {"Static", -1, "Clientserver", 7, 171, 61, 8, 0, -1},
    {"Static", -1, "Port", 42, 65, 67, 8, 0, -1},
    {"Button", IDC_SHARE_PASSPHRASE, "合言葉(&P)...", 7, 256, 60, 14, WS_TABSTOP, BS_PUSHBUTTON},
};

} // namespace

/* The dialog on a settings file without the section: the controls as laid
 * out, the default flags and port, both lists with their columns and blank
 * rows, row 0 selected. */
TEST_F(ShareDialog, DefaultSettingsShown)
{
    ASSERT_TRUE(machine_start(&machine, "share-dialog-defaults", {}));
    ASSERT_TRUE(watch_install(machine.module));
    open_dialog();
    ASSERT_TRUE(dialog != NULL);

    RECT size = {0, 0, 194, 277};
    MapDialogRect(dialog, &size);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(size.right, client.right);
    EXPECT_EQ(size.bottom, client.bottom);
    LOGFONTA font = {};
    GetObjectA((HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0), sizeof font, &font);
    EXPECT_EQ(test_cp932("ＭＳ Ｐゴシック"), std::string(font.lfFaceName));

    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ControlRow &row : CONTROLS) {
        SCOPED_TRACE(std::string(row.class_name) + " " + std::to_string(row.id));
        ASSERT_TRUE(child != NULL) << "fewer controls than expected";
        char name[64];
        GetClassNameA(child, name, sizeof name);
        EXPECT_EQ(0, lstrcmpiA(row.class_name, name)) << "class " << name;
        EXPECT_EQ(row.id, (int)(short)GetDlgCtrlID(child));
        if (row.text != NULL) {
            EXPECT_EQ(test_cp932(row.text), text_of(child));
        }
        LONG style = GetWindowLongA(child, GWL_STYLE);
        /* The dialog manager turns a control's WS_BORDER into a sunken edge. */
        if (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)
            style |= WS_BORDER;
        EXPECT_EQ(row.style, style & row.style) << std::hex << "style 0x" << style;
        if (row.type >= 0) {
            EXPECT_EQ(row.type, style & BS_TYPEMASK);
        }
        /* Place and size are each turned into pixels, as the dialog
         * manager does. */
        RECT expected = {row.x, row.y, row.w, row.h};
        MapDialogRect(dialog, &expected);
        expected.right += expected.left;
        expected.bottom += expected.top;
        RECT got;
        GetWindowRect(child, &got);
        MapWindowPoints(NULL, dialog, (POINT *)&got, 2);
        EXPECT_EQ(expected.left, got.left);
        EXPECT_EQ(expected.top, got.top);
        EXPECT_EQ(expected.right, got.right);
        EXPECT_EQ(expected.bottom, got.bottom);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_TRUE(child == NULL) << "more controls than expected";

    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_ANY_CLIENT));
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_AUTOREG));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SHARE_AUTOREG)));
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_ANY_TYPE));
    EXPECT_EQ("10000", text_of(GetDlgItem(dialog, IDC_SHARE_PORT)));

    const std::string action = test_cp932("受信/送信");
    EXPECT_EQ(joined({"TEXT|" + action, "BITMAP|" + action, "|"}), joined(rows_of(types)));
    EXPECT_EQ(joined({"client.invalid|10000", "|"}), joined(rows_of(clients)));
    struct {
        HWND list;
        const char *first, *second;
    } columns[] = {{types, "タイプ名", "動作"}, {clients, "クライアント名", "ポート番号"}};
    for (auto &expected : columns) {
        EXPECT_EQ(0, selected_row(expected.list));
        EXPECT_EQ(0, focused_row(expected.list));
        const char *titles[2] = {expected.first, expected.second};
        const int widths[2] = {150, 100};
        for (int i = 0; i < 2; i++) {
            char title[64] = "";
            LVCOLUMNA column = {};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = title;
            column.cchTextMax = sizeof title;
            ASSERT_TRUE(SendMessageA(expected.list, LVM_GETCOLUMNA, i, (LPARAM)&column));
            EXPECT_EQ(test_cp932(titles[i]), std::string(title));
            EXPECT_EQ(widths[i], column.cx);
        }
        DWORD extended = (DWORD)SendMessageA(expected.list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        EXPECT_EQ((DWORD)(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES),
                  extended & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
    }
    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* Every row of both lists is drawn in the tooltip colours. The prefix's
 * colours are set to ones no default uses for the time of the test. */
TEST_F(ShareDialog, RowsInTooltipColours)
{
    struct SystemColours {
        INT which[2] = {COLOR_INFOBK, COLOR_INFOTEXT};
        COLORREF old[2] = {GetSysColor(COLOR_INFOBK), GetSysColor(COLOR_INFOTEXT)};
        ~SystemColours()
        {
            SetSysColors(2, which, old);
        }
    } restore;
    const COLORREF background = RGB(250, 230, 120), text = RGB(20, 40, 160);
    const COLORREF colours[2] = {background, text};
    ASSERT_TRUE(SetSysColors(2, restore.which, colours));
    start("share-dialog-colours", {{"CLIENT", "pc1;pc2"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    HDC screen = GetDC(NULL);
    for (HWND list : {types, clients}) {
        SCOPED_TRACE("list " + std::to_string(GetDlgCtrlID(list)));
        InvalidateRect(list, NULL, TRUE);
        pump_for(300);
        /* Row 1 is not selected: its cells are in the row colours. */
        for (int column = 0; column < 2; column++) {
            RECT cell = cell_rect(list, 1, column);
            COLORREF got = GetPixel(screen, cell.right - 4, (cell.top + cell.bottom) / 2);
            EXPECT_EQ(background, got) << std::hex << "column " << column << ": 0x" << got;
        }
    }
    ReleaseDC(NULL, screen);
    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* Letter and digit keys on the blank row open the label editor with that
 * one character: a letter upper case when exactly one of Shift and Caps
 * Lock is on; a digit whatever Shift does. Escape leaves the list as it
 * was; a name entered there becomes a client on the port the record had
 * when the dialog opened, followed by a new blank row. */
TEST_F(ShareDialog, TypingIntoTheBlankRow)
{
    start("share-dialog-blank", {{"CLIENT", "pc0:2000"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    /* The field's new port is not the port of a new client. */
    type_port_field("12345");

    const std::vector<std::string> before = rows_of(clients);
    struct {
        WORD vk, modifier;
        bool caps_lock;
        const char *first;
    } keys[] = {
        {'P', 0, false, "p"},       {'P', VK_SHIFT, false, "P"}, {'P', 0, true, "P"},
        {'P', VK_SHIFT, true, "p"}, {'7', 0, false, "7"},        {'7', VK_SHIFT, false, "7"},
    };
    for (auto &key : keys) {
        SCOPED_TRACE(std::string("key ") + (char)key.vk + (key.modifier ? " with Shift" : "") +
                     (key.caps_lock ? " under Caps Lock" : ""));
        select(clients, row_count(clients) - 1);
        if (key.caps_lock)
            press(VK_CAPITAL);
        HWND editor = start_label(clients, key.vk, key.modifier, key.first);
        if (key.caps_lock)
            press(VK_CAPITAL);
        ASSERT_TRUE(editor != NULL);
        end_label(clients, editor, VK_ESCAPE);
        EXPECT_EQ(joined(before), joined(rows_of(clients))) << "Escape changed the list";
    }
    /* Ctrl+P is no edit. */
    press_in(clients, 'P', VK_CONTROL);
    pump_for(300);
    EXPECT_TRUE(label_editor(clients) == NULL) << "Ctrl+P opened the label editor";

    select(clients, row_count(clients) - 1);
    HWND editor = start_label(clients, 'P', 0, "p");
    ASSERT_TRUE(editor != NULL);
    type_into(editor, "c1", "pc1");
    end_label(clients, editor);
    EXPECT_EQ(joined({"pc0|2000", "pc1|" + std::to_string(port), "|"}), joined(rows_of(clients)));
    EXPECT_EQ(1, selected_row(clients)) << "the new entry stays selected";

    /* F2 edits an entry's label in place. */
    select(clients, 0);
    press_in(clients, VK_F2);
    ASSERT_TRUE(wait_until([&] {
        editor = label_editor(clients);
        return editor != NULL && focus_of(dialog) == editor;
    })) << "F2 opened no editor";
    EXPECT_EQ("pc0", text_of(editor));
    press(VK_END);
    type_into(editor, "x", "pc0x");
    end_label(clients, editor);
    EXPECT_EQ(joined({"pc0x|2000", "pc1|" + std::to_string(port), "|"}), joined(rows_of(clients)));

    /* Names that the saved list would split are refused. */
    for (const char *name : {"a;b", "pc9:80"}) {
        SCOPED_TRACE(name);
        select(clients, row_count(clients) - 1);
        editor = start_label(clients, 'A', 0, "a");
        ASSERT_TRUE(editor != NULL);
        SendMessageA(editor, EM_SETSEL, 0, -1);
        type_into(editor, name, name);
        end_label(clients, editor);
        EXPECT_EQ(joined({"pc0x|2000", "pc1|" + std::to_string(port), "|"}),
                  joined(rows_of(clients)));
    }

    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* Delete on the blank row does nothing; on row 0 it removes the row and
 * selects the row now at its place. An emptied label removes its row; an
 * emptied blank row leaves one blank row. */
TEST_F(ShareDialog, DeleteAndEmptiedLabels)
{
    start("share-dialog-delete", {{"TYPE", "TEXT;BITMAP;HTML Format"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    const std::string action = test_cp932("受信/送信");

    select(types, 3);
    press_in(types, VK_DELETE);
    pump_for(200);
    EXPECT_EQ(4, row_count(types)) << "Delete on the blank row removed a row";
    EXPECT_EQ(3, selected_row(types));

    select(types, 0);
    press_in(types, VK_DELETE);
    ASSERT_TRUE(wait_until([&] { return row_count(types) == 3; })) << "row 0 not deleted";
    EXPECT_EQ(joined({"BITMAP|" + action, "HTML Format|" + action, "|"}), joined(rows_of(types)));
    EXPECT_TRUE(wait_until([&] { return selected_row(types) == 0 && focused_row(types) == 0; }))
        << "selected " << selected_row(types);

    /* BITMAP's label emptied. */
    press_in(types, VK_F2);
    HWND editor = NULL;
    ASSERT_TRUE(wait_until([&] { return (editor = label_editor(types)) != NULL; }));
    ASSERT_TRUE(wait_until([&] { return focus_of(dialog) == editor; }));
    SendMessageA(editor, EM_SETSEL, 0, -1);
    press(VK_DELETE);
    ASSERT_TRUE(wait_until([&] { return text_of(editor).empty(); }));
    end_label(types, editor);
    EXPECT_EQ(joined({"HTML Format|" + action, "|"}), joined(rows_of(types)));

    /* The blank row's label edited and left empty. */
    select(types, 1);
    press_in(types, VK_F2);
    ASSERT_TRUE(wait_until([&] { return (editor = label_editor(types)) != NULL; }));
    ASSERT_TRUE(wait_until([&] { return focus_of(dialog) == editor; }));
    end_label(types, editor);
    EXPECT_EQ(joined({"HTML Format|" + action, "|"}), joined(rows_of(types)));

    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* The port cell's editor: digits only, taken on Enter or when the focus
 * leaves it if the number lies from 1 to 65535, discarded on Escape. */
TEST_F(ShareDialog, PortCellEditor)
{
    start("share-dialog-port-cell", {{"CLIENT", "pc1:2000;pc2:3000"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    struct {
        const char *typed;
        const char *shown; /* what the editor then holds */
        WORD end;          /* VK_RETURN, VK_ESCAPE, or 0: a click elsewhere */
        const char *cell;  /* row 0's port afterwards */
    } cases[] = {
        {"65536", "65536", VK_RETURN, "2000"}, {"8080", "8080", VK_RETURN, "8080"},
        {"0", "0", VK_RETURN, "8080"},         {"", "", VK_RETURN, "8080"},
        {"80x81", "8081", VK_RETURN, "8081"},  {"9090", "9090", VK_ESCAPE, "8081"},
        {"7070", "7070", 0, "7070"},
    };
    for (auto &row : cases) {
        SCOPED_TRACE(std::string("typed \"") + row.typed + "\", ended by " +
                     (row.end == VK_RETURN   ? "Enter"
                      : row.end == VK_ESCAPE ? "Escape"
                                             : "a click"));
        std::string old = cell_text(clients, 0, 1);
        HWND editor = open_port_editor(0);
        ASSERT_TRUE(editor != NULL);
        EXPECT_EQ(old, text_of(editor));
        DWORD selection = (DWORD)SendMessageA(editor, EM_GETSEL, 0, 0);
        EXPECT_EQ(0u, LOWORD(selection));
        EXPECT_EQ(old.size(), (size_t)HIWORD(selection)) << "the text is not all selected";
        if (row.typed[0] == '\0')
            press(VK_DELETE);
        type_into(editor, row.typed, row.shown);
        if (row.end != 0) {
            press(row.end);
        } else {
            RECT box = cell_rect(types, 0, 1);
            click_at(middle_of(box));
        }
        EXPECT_TRUE(wait_until([&] { return !IsWindow(editor); })) << "the editor stayed";
        EXPECT_TRUE(cell_editor(dialog) == NULL) << "another editor is open";
        EXPECT_TRUE(wait_until([&] { return cell_text(clients, 0, 1) == row.cell; }))
            << "row 0 shows " << cell_text(clients, 0, 1);
        EXPECT_EQ("3000", cell_text(clients, 1, 1)) << "another row changed";
    }
    /* The blank row's port cell opens no editor. */
    bring_to_front(dialog);
    click_at(middle_of(cell_rect(clients, 2, 1)));
    pump_for(500);
    EXPECT_TRUE(cell_editor(dialog) == NULL) << "the blank row's port cell opened an editor";
    EXPECT_EQ("", cell_text(clients, 2, 1));

    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* Only one cell editor at a time, whatever the user does while the port
 * editor on row 0 holds typed digits: a click on another port cell closes
 * it (the digits taken) and opens one editor there; F2 and a letter, which
 * would start a label edit in the list, go to the port editor and start
 * none; a click on the row's name starts a label edit only after the port
 * editor has closed with its digits; OK takes the digits into the file;
 * Cancel saves nothing. */
TEST_F(ShareDialog, OnlyOneCellEditorAtATime)
{
    start("share-dialog-one-editor", {{"CLIENT", "pc1:2000;pc2:3000"}});
    const std::string loaded = settings_file();
    enum Step { SECOND_PORT_CELL, LABEL_BY_KEYS, LABEL_BY_CLICK, OK_BUTTON, CANCEL_BUTTON };
    struct {
        const char *what;
        Step step;
        const char *saved; /* CLIENT= in the file after OK; null: the file as loaded */
    } cases[] = {
        {"a click on row 1's port cell", SECOND_PORT_CELL, NULL},
        {"F2 and a letter key", LABEL_BY_KEYS, NULL},
        {"a click on row 0's name", LABEL_BY_CLICK, NULL},
        {"OK", OK_BUTTON, "pc1:4321;pc2:3000"},
        {"Cancel", CANCEL_BUTTON, NULL},
    };
    /* Longer than the list view waits before it starts a label edit. */
    const DWORD label_delay = GetDoubleClickTime() + 1000;
    for (auto &row : cases) {
        SCOPED_TRACE(std::string("port editor open, then ") + row.what);
        ASSERT_TRUE(test_write_file(machine_settings_path(&machine), loaded));
        open_dialog();
        ASSERT_TRUE(dialog != NULL);
        HWND editor = open_port_editor(0);
        ASSERT_TRUE(editor != NULL);
        type_into(editor, "4321", "4321");
        bool both = false; /* a label editor seen beside a port editor */
        auto one_editor = [&] {
            both = both || (cell_editor(dialog) != NULL && label_editor(clients) != NULL);
            return !both;
        };

        if (row.step == SECOND_PORT_CELL) {
            bring_to_front(dialog);
            click_at(middle_of(cell_rect(clients, 1, 1)));
            HWND second = NULL;
            EXPECT_TRUE(wait_until([&] {
                second = cell_editor(dialog);
                return !IsWindow(editor) && second != NULL && focus_of(second) == second;
            })) << "no editor on row 1 in place of row 0's";
            EXPECT_EQ(1u, cell_editors(dialog).size());
            EXPECT_EQ("4321", cell_text(clients, 0, 1)) << "row 0 lost its digits";
            if (second != NULL) {
                RECT got, cell = cell_rect(clients, 1, 1);
                GetWindowRect(second, &got);
                EXPECT_EQ(cell.top, got.top) << "the editor is not over row 1";
                EXPECT_EQ("3000", text_of(second));
                press(VK_ESCAPE);
                EXPECT_TRUE(wait_until([&] { return !IsWindow(second); }));
            }
            EXPECT_EQ("3000", cell_text(clients, 1, 1));
        } else if (row.step == LABEL_BY_KEYS) {
            ASSERT_EQ(editor, focus_of(dialog));
            press(VK_F2);
            press('P');
            /* Neither key starts a label edit: the port editor has them. */
            EXPECT_FALSE(wait_until([&] { return !one_editor() || label_editor(clients) != NULL; },
                                    label_delay))
                << "a label editor opened";
            EXPECT_TRUE(IsWindow(editor)) << "the port editor closed";
            EXPECT_EQ("4321", text_of(editor)) << "a letter went into the port editor";
            press(VK_RETURN);
            EXPECT_TRUE(wait_until([&] { return !IsWindow(editor); }));
            EXPECT_TRUE(wait_until([&] { return cell_text(clients, 0, 1) == "4321"; }))
                << "row 0 shows " << cell_text(clients, 0, 1);
        } else if (row.step == LABEL_BY_CLICK) {
            RECT name = cell_rect(clients, 0, 0);
            bring_to_front(dialog);
            click_at({name.left + 8, (name.top + name.bottom) / 2});
            EXPECT_TRUE(wait_until([&] { return !IsWindow(editor); })) << "the port editor stayed";
            EXPECT_TRUE(wait_until([&] { return cell_text(clients, 0, 1) == "4321"; }))
                << "row 0 shows " << cell_text(clients, 0, 1);
            /* A click on the selected row's name starts a label edit once
             * the double-click time has passed: it is the only editor. */
            HWND label = NULL;
            EXPECT_TRUE(
                wait_until([&] { return !one_editor() || (label = label_editor(clients)) != NULL; },
                           label_delay))
                << "no label editor after the click";
            EXPECT_TRUE(one_editor()) << "a label editor beside the port editor";
            if (label != NULL) {
                EXPECT_EQ("pc1", text_of(label));
                ASSERT_TRUE(wait_until([&] { return focus_of(dialog) == label; }));
                end_label(clients, label, VK_ESCAPE);
            }
            EXPECT_EQ(joined({"pc1|4321", "pc2|3000", "|"}), joined(rows_of(clients)));
        }
        EXPECT_TRUE(one_editor()) << "a label editor beside the port editor";

        if (row.step == OK_BUTTON) {
            click_button(IDOK);
            EXPECT_FALSE(IsWindow(editor)) << "the port editor outlived the dialog";
            HWND box = wait_box();
            ASSERT_TRUE(box != NULL) << "no notice";
            std::string file = settings_file();
            EXPECT_NE(std::string::npos, file.find(std::string("CLIENT=") + row.saved + "\r\n"))
                << file;
            close_box(box);
        } else {
            click_button(IDCANCEL);
            EXPECT_FALSE(IsWindow(editor)) << "the port editor outlived the dialog";
        }
        EXPECT_EQ(1, call_result());
        if (row.saved == NULL) {
            pump_for(300);
            EXPECT_TRUE(dialogs_of(standin_window(machine.host), "NIRUShare").empty())
                << "a message box after Cancel";
            EXPECT_EQ(loaded, settings_file()) << "Cancel saved";
        }
    }
}

/* How far a list is scrolled to the right, in pixels. */
int scrolled(HWND list)
{
    RECT row = {};
    row.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 0, (LPARAM)&row);
    return -row.left;
}

/* The horizontal scroll bar of a window, in screen coordinates; false when
 * it has none in sight. */
bool horizontal_bar(HWND window, SCROLLBARINFO *bar)
{
    *bar = {};
    bar->cbSize = sizeof *bar;
    return GetScrollBarInfo(window, OBJID_HSCROLL, bar) &&
           (bar->rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) == 0;
}

/* The port editor lies over the cell's own rectangle, however the list is
 * scrolled and its columns are sized. The list is scrolled as a user does
 * it: the scroll bar's thumb dragged back to the left end, then the right
 * arrow held down or the thumb dragged to the right end. */
TEST_F(ShareDialog, PortEditorCoversTheCell)
{
    start("share-dialog-scrolled", {{"CLIENT", "pc1:2000"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    RECT list_box;
    GetClientRect(clients, &list_box);
    enum Scroll { NOT_SCROLLED, RIGHT_ARROW_HELD, THUMB_TO_THE_END };
    struct {
        int name_width; /* pixels, column 1 */
        Scroll how;
        int scroll; /* pixels to scroll to the right, or as far as the list goes */
    } layouts[] = {{150, NOT_SCROLLED, 0},
                   {400, RIGHT_ARROW_HELD, 250},
                   {list_box.right + 50, THUMB_TO_THE_END, list_box.right - 20}};
    for (auto &layout : layouts) {
        SendMessageA(clients, LVM_SETCOLUMNWIDTH, 0, layout.name_width);
        pump_for(100);
        GetClientRect(clients, &list_box);
        /* Every column after the name's: the port, and the automatic mark. */
        int end = layout.name_width + (int)SendMessageA(clients, LVM_GETCOLUMNWIDTH, 1, 0) +
                  (int)SendMessageA(clients, LVM_GETCOLUMNWIDTH, 2, 0) - list_box.right;
        int scroll = std::min(layout.scroll, std::max(end, 0));
        SCOPED_TRACE("name column " + std::to_string(layout.name_width) + " px, scrolled " +
                     std::to_string(scroll) + " px (the end at " + std::to_string(end) + ")");
        SCROLLBARINFO bar;
        if (horizontal_bar(clients, &bar)) {
            const RECT &track = bar.rcScrollBar;
            int y = (track.top + track.bottom) / 2;
            int thumb = track.left + (bar.xyThumbTop + bar.xyThumbBottom) / 2;
            bring_to_front(dialog);
            drag_from_to({thumb, y}, {track.left, y});
            ASSERT_TRUE(wait_until([&] { return scrolled(clients) == 0; }))
                << "the thumb dragged to the left left the list at " << scrolled(clients);
            ASSERT_TRUE(horizontal_bar(clients, &bar));
            thumb = track.left + (bar.xyThumbTop + bar.xyThumbBottom) / 2;
            if (layout.how == RIGHT_ARROW_HELD) {
                /* The arrow repeats while the button is held. */
                EXPECT_EQ(1, mouse_down({track.right - bar.dxyLineButton / 2, y}));
                bool reached = wait_until([&] { return scrolled(clients) >= scroll; }, 30000);
                EXPECT_EQ(1, mouse_up());
                pump_for(100);
                ASSERT_TRUE(reached) << "holding the arrow scrolled " << scrolled(clients);
            } else if (layout.how == THUMB_TO_THE_END) {
                drag_from_to({thumb, y}, {track.right, y});
                ASSERT_TRUE(wait_until([&] { return scrolled(clients) == scroll; }))
                    << "the thumb dragged to the right scrolled " << scrolled(clients);
            }
        } else {
            ASSERT_EQ(NOT_SCROLLED, layout.how) << "no horizontal scroll bar";
        }
        pump_for(100);
        if (layout.how == NOT_SCROLLED) {
            EXPECT_EQ(0, scrolled(clients));
        }
        RECT cell = cell_rect(clients, 0, 1);
        RECT visible;
        GetWindowRect(clients, &visible);
        ASSERT_TRUE(cell.left + 10 < visible.right && cell.right - 10 > visible.left)
            << "the port cell is out of sight";
        RECT clickable = {std::max(cell.left, visible.left + 2), cell.top,
                          std::min(cell.right, visible.right - 2), cell.bottom};
        HWND editor = NULL;
        for (int tries = 0; tries < 3 && editor == NULL; tries++) {
            bring_to_front(dialog);
            click_at(middle_of(clickable));
            wait_until([&] { return (editor = cell_editor(dialog)) != NULL; }, 1500);
        }
        ASSERT_TRUE(editor != NULL) << "no port editor";
        cell = cell_rect(clients, 0, 1);
        RECT got;
        GetWindowRect(editor, &got);
        EXPECT_EQ(cell.left, got.left);
        EXPECT_EQ(cell.top, got.top);
        EXPECT_EQ(cell.right, got.right);
        EXPECT_EQ(cell.bottom, got.bottom);
        press(VK_ESCAPE);
        ASSERT_TRUE(wait_until([&] { return !IsWindow(editor); }));
    }
    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* Cancel after edits: the file as it was, the record as loaded. The
 * property call stopped the server; the next entry starts it again on the
 * loaded port and sends to the loaded client. */
TEST_F(ShareDialog, CancelKeepsRecordAndFile)
{
    PeerListener peer = peer_listen("capture");
    ASSERT_NE(0, peer.id);
    start("share-dialog-cancel", {{"TYPE", "TEXT"}, {"CLIENT", at(peer.port)}});
    const std::string file = settings_file();
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_TRUE(share_wait_listening(port, false, 5000)) << "the server still listens";

    click_window(GetDlgItem(dialog, IDC_SHARE_ANY_TYPE));
    EXPECT_TRUE(
        wait_until([&] { return IsDlgButtonChecked(dialog, IDC_SHARE_ANY_TYPE) == BST_CHECKED; }));
    uint16_t other = share_free_port();
    type_port_field(std::to_string(other));
    select(clients, 0);
    press_in(clients, VK_DELETE);
    ASSERT_TRUE(wait_until([&] { return row_count(clients) == 1; }));

    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
    pump_for(300);
    EXPECT_TRUE(dialogs_of(standin_window(machine.host), "NIRUShare").empty())
        << "a message box after Cancel";
    EXPECT_EQ(file, settings_file());

    copy("after cancel");
    EXPECT_TRUE(share_wait_listening(port, true, 5000)) << "no server on the loaded port";
    EXPECT_FALSE(share_is_listening(other));
    std::vector<Capture> sent = peer_captures(peer, 1, 10000);
    ASSERT_EQ(1u, sent.size()) << "nothing sent to the loaded client";
    EXPECT_NE(std::string::npos, sent[0].bytes.find(z("after cancel")));
    peer_unlisten(peer);
}

/* OK: the file holds the edits when the notice shows; the next entry
 * starts the server on the edited port and sends with the edited lists. */
TEST_F(ShareDialog, OkWritesEditsThenNotice)
{
    PeerListener peer = peer_listen("capture");
    ASSERT_NE(0, peer.id);
    start("share-dialog-ok", {{"TYPE", "BITMAP;TEXT"}, {"CLIENT", "client.invalid"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);

    uint16_t edited = share_free_port();
    ASSERT_NE(port, edited);
    type_port_field(std::to_string(edited));
    click_window(GetDlgItem(dialog, IDC_SHARE_ANY_TYPE));
    EXPECT_TRUE(
        wait_until([&] { return IsDlgButtonChecked(dialog, IDC_SHARE_ANY_TYPE) == BST_CHECKED; }));
    /* BITMAP out of the types; client.invalid out, 127.0.0.1 in. */
    select(types, 0);
    press_in(types, VK_DELETE);
    ASSERT_TRUE(wait_until([&] { return row_count(types) == 2; }));
    select(clients, 0);
    press_in(clients, VK_DELETE);
    ASSERT_TRUE(wait_until([&] { return row_count(clients) == 1; }));
    select(clients, 0);
    HWND editor = start_label(clients, '1', 0, "1");
    ASSERT_TRUE(editor != NULL);
    type_into(editor, "27.0.0.1", "127.0.0.1");
    end_label(clients, editor);
    ASSERT_EQ(joined({"127.0.0.1|" + std::to_string(port), "|"}), joined(rows_of(clients)));
    editor = open_port_editor(0);
    ASSERT_TRUE(editor != NULL);
    type_into(editor, std::to_string(peer.port), std::to_string(peer.port));
    press(VK_RETURN);
    ASSERT_TRUE(wait_until([&] { return cell_text(clients, 0, 1) == std::to_string(peer.port); }));

    click_button(IDOK);
    HWND box = wait_box();
    ASSERT_TRUE(box != NULL) << "no notice";
    std::string file = settings_file();
    EXPECT_EQ(test_cp932("設定を保存しました\n次回NIRU起動時から設定が反映されます\n"
                         "NIRUを再起動して下さい"),
              box_text(box));
    for (std::string key : {"SAMETYPE=0", "DENYCLIENT=1", "AUTOREG=0", "TYPE=TEXT"})
        EXPECT_NE(std::string::npos, file.find(key + "\r\n")) << key << " not in\n" << file;
    EXPECT_NE(std::string::npos, file.find("SERVERPORT=" + std::to_string(edited) + "\r\n"))
        << file;
    EXPECT_NE(std::string::npos, file.find("CLIENT=" + at(peer.port) + "\r\n")) << file;
    close_box(box);
    EXPECT_EQ(1, call_result());
    EXPECT_FALSE(share_is_listening(edited)) << "the property function started the server";

    copy("edited");
    EXPECT_TRUE(share_wait_listening(edited, true, 5000)) << "no server on the edited port";
    EXPECT_FALSE(share_is_listening(port)) << "a server on the old port";
    std::vector<Capture> sent = peer_captures(peer, 1, 10000);
    ASSERT_EQ(1u, sent.size()) << "nothing sent to the edited client";
    EXPECT_NE(std::string::npos, sent[0].bytes.find("Clipboard-type: TEXT\r\n"));
    EXPECT_NE(std::string::npos, sent[0].bytes.find(z("edited")));
    peer_unlisten(peer);
}

/* Enter with the check box 1005 focused (just unticked by a click) ends the
 * dialog through its default button: DENYCLIENT 1 is stored. */
TEST_F(ShareDialog, OkWithFocusedUntickedBox)
{
    start("share-dialog-focused-box", {{"DENYCLIENT", "0"}, {"AUTOREG", "1"}, {"CLIENT", ""}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_AUTOREG));
    HWND box = GetDlgItem(dialog, IDC_SHARE_ANY_CLIENT);
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_ANY_CLIENT));
    RECT rect;
    GetWindowRect(box, &rect);
    focus_by_click(box, middle_of(rect));
    ASSERT_TRUE(wait_until(
        [&] { return IsDlgButtonChecked(dialog, IDC_SHARE_ANY_CLIENT) == BST_UNCHECKED; }));
    ASSERT_TRUE(has_focus(box));
    press(VK_RETURN);
    HWND notice = wait_box();
    ASSERT_TRUE(notice != NULL) << "Enter did not end the dialog with OK";
    EXPECT_NE(std::string::npos, settings_file().find("DENYCLIENT=1\r\n")) << settings_file();
    EXPECT_NE(std::string::npos, settings_file().find("AUTOREG=1\r\n")) << "AUTOREG not kept";
    close_box(notice);
    EXPECT_EQ(1, call_result());
}

static INT_PTR WINAPI no_dialog(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
}

/* A dialog that could not be made (-1) is no OK: nothing is saved and no
 * notice is shown. */
TEST_F(ShareDialog, DialogThatCannotBeMadeSavesNothing)
{
    start("share-dialog-not-made", {{"CLIENT", ""}});
    const std::string file = settings_file();
    void *real = NULL;
    ASSERT_EQ(1, standin_hook_import(machine.module, "user32.dll", "DialogBoxParamA",
                                     (void *)no_dialog, &real));
    ASSERT_EQ(1, standin_call_property_async(machine.host, "clipbord_share"));
    opened = true;
    EXPECT_EQ(1, call_result());
    standin_hook_import(machine.module, "user32.dll", "DialogBoxParamA", real, NULL);
    EXPECT_TRUE(dialogs_of(standin_window(machine.host), "NIRUShare").empty()) << "a message box";
    EXPECT_EQ(file, settings_file());
}

/* The port field takes 1 to 65535 only: OK with 0 or 65536 keeps the
 * dialog open with a warning and the field selected; nothing is saved. */
TEST_F(ShareDialog, PortFieldOutOfRange)
{
    start("share-dialog-port-field", {{"CLIENT", ""}});
    const std::string file = settings_file();
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    HWND field = GetDlgItem(dialog, IDC_SHARE_PORT);
    for (const char *typed : {"0", "65536", ""}) {
        SCOPED_TRACE(std::string("port field \"") + typed + "\"");
        type_port_field(typed);
        bring_to_front(dialog);
        click_window(GetDlgItem(dialog, IDOK));
        HWND warning = NULL;
        ASSERT_TRUE(wait_until([&] {
            std::vector<HWND> boxes = dialogs_of(dialog, "NIRUShare");
            warning = boxes.empty() ? NULL : boxes[0];
            return warning != NULL;
        })) << "no warning";
        EXPECT_EQ(test_cp932("ポート番号には1から65535までの数を入力してください"),
                  box_text(warning));
        close_box(warning);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog ended";
        EXPECT_TRUE(wait_until([&] { return focus_of(dialog) == field; })) << "field not focused";
        EXPECT_EQ(file, settings_file());
    }
    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}

/* A settings file that cannot be written (its path is a folder): OK shows
 * that the settings were not saved and where, and no success notice; the
 * record keeps the edits for this run. */
TEST_F(ShareDialog, SaveFailureIsReported)
{
    start("share-dialog-unwritable", {{"CLIENT", ""}});
    std::string path = machine_settings_path(&machine);
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    uint16_t edited = share_free_port();
    type_port_field(std::to_string(edited));
    click_button(IDOK);
    HWND box = wait_box();
    ASSERT_TRUE(box != NULL) << "no message after a failed save";
    EXPECT_EQ(test_cp932("設定を保存できませんでした\n設定ファイル: ") + path, box_text(box));
    close_box(box);
    EXPECT_EQ(1, call_result());
    pump_for(300);
    EXPECT_TRUE(dialogs_of(standin_window(machine.host), "NIRUShare").empty())
        << "a second message box";
    copy("unsaved");
    EXPECT_TRUE(share_wait_listening(edited, true, 5000)) << "the edited port was lost";
    RemoveDirectoryA(path.c_str());
}

/* A second property call while the dialog is open opens no second dialog:
 * it returns 1 at once, the open dialog comes to the front and keeps what
 * the user has edited. */
TEST_F(ShareDialog, SecondPropertyCallWhileOpen)
{
    start("share-dialog-second", {{"CLIENT", ""}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    click_window(GetDlgItem(dialog, IDC_SHARE_ANY_TYPE));
    ASSERT_TRUE(
        wait_until([&] { return IsDlgButtonChecked(dialog, IDC_SHARE_ANY_TYPE) == BST_CHECKED; }));
    /* Another window at the front when NIRU is asked again. */
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 400,
                                 200, 100, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(other != NULL);
    ASSERT_TRUE(bring_to_front(other));

    PropertyCall call = {machine.host, -1};
    HANDLE thread = CreateThread(NULL, 0, call_property, &call, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    /* The stand-in's waited call returns once the host is idle again, that
     * is after the first dialog has ended: what the second call did shows
     * while the first dialog is still open. */
    EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == dialog; }))
        << "the open dialog was not brought to the front";
    pump_for(500);
    EXPECT_EQ(1u, dialogs_of(standin_window(machine.host), DIALOG_CAPTION).size());
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_ANY_TYPE)) << "the edit was lost";
    DestroyWindow(other);

    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000)) << "the second call ran on";
    EXPECT_EQ(1, call.result);
    CloseHandle(thread);
}

/* The passphrase button opens the passphrase dialog; fields that differ
 * are refused with a warning; OK of both dialogs stores the passphrase
 * protected, and the next entry goes out sealed with it. Cancel of dialog
 * 101 keeps the stored one. */
TEST_F(ShareDialog, PassphraseSetThroughItsOwnDialog)
{
    PeerListener peer = peer_listen("capture");
    ASSERT_NE(0, peer.id);
    start("share-dialog-passphrase", {{"TYPE", "TEXT"}, {"CLIENT", at(peer.port)}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    HWND passphrase = open_passphrase();
    ASSERT_TRUE(passphrase != NULL) << "no passphrase dialog";
    EXPECT_EQ(ES_PASSWORD, GetWindowLongA(GetDlgItem(passphrase, IDC_PASSPHRASE_FIRST), GWL_STYLE) &
                               ES_PASSWORD);
    fill_passphrase_and_ok(passphrase, "group secret", "group secreT");
    HWND warning = NULL;
    ASSERT_TRUE(wait_until([&] {
        std::vector<HWND> boxes = dialogs_of(passphrase, "NIRUShare");
        warning = boxes.empty() ? NULL : boxes[0];
        return warning != NULL;
    })) << "no warning for fields that differ";
    EXPECT_EQ(test_cp932("合言葉が一致しません"), box_text(warning));
    close_box(warning);
    ASSERT_TRUE(IsWindowVisible(passphrase)) << "the dialog closed on differing fields";
    fill_passphrase_and_ok(passphrase, "group secret", "group secret");
    ASSERT_TRUE(wait_until([&] { return !IsWindow(passphrase); })) << "OK did not close it";

    click_button(IDOK);
    HWND notice = wait_box();
    ASSERT_TRUE(notice != NULL) << "no notice";
    char stored[SHARE_PASSPHRASE_TEXT_BYTES];
    GetPrivateProfileStringA("NIRUShare", "PASSPHRASE", "", stored, sizeof stored,
                             machine_settings_path(&machine).c_str());
    unsigned char clear[64];
    size_t length = 0;
    ASSERT_EQ(1, unprotect_passphrase(stored, clear, sizeof clear, &length)) << stored;
    EXPECT_EQ("group secret", std::string((const char *)clear, length));
    EXPECT_EQ(std::string::npos, settings_file().find("group secret"));
    close_box(notice);
    EXPECT_EQ(1, call_result());

    copy("sealed after OK");
    std::vector<Capture> sent = peer_captures(peer, 1, 10000);
    ASSERT_EQ(1u, sent.size());
    std::string type, data;
    EXPECT_EQ(std::string::npos, sent[0].bytes.find("sealed after"));
    ASSERT_TRUE(seal_open_request("group secret", sent[0].bytes, &type, &data));
    EXPECT_EQ(z("sealed after OK"), data);
    peer_unlisten(peer);

    /* Another passphrase, then Cancel: the stored one stays. */
    const std::string file = settings_file();
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    passphrase = open_passphrase();
    ASSERT_TRUE(passphrase != NULL);
    fill_passphrase_and_ok(passphrase, "other", "other");
    ASSERT_TRUE(wait_until([&] { return !IsWindow(passphrase); }));
    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
    EXPECT_EQ(file, settings_file());
}

/* A passphrase that cannot be set (here: memory for its keys runs out at
 * OK) is reported, and nothing of the dialog's edits takes effect: the
 * settings in force stay, unsealed, and the file is not written. */
TEST_F(ShareDialog, PassphraseThatCannotBeSetIsReported)
{
    PeerListener peer = peer_listen("capture");
    ASSERT_NE(0, peer.id);
    start("share-dialog-passphrase-fails", {{"TYPE", "TEXT"}, {"CLIENT", at(peer.port)}});
    const std::string file = settings_file();
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    type_port_field(std::to_string(share_free_port()));
    HWND passphrase = open_passphrase();
    ASSERT_TRUE(passphrase != NULL) << "no passphrase dialog";
    fill_passphrase_and_ok(passphrase, "group secret", "group secret");
    ASSERT_TRUE(wait_until([&] { return !IsWindow(passphrase); })) << "OK did not close it";

    /* The first allocation of the plug-in from here on is the keyring's. */
    standin_fail_nth(machine.host, STANDIN_FAULT_MALLOC, 1, 1);
    bring_to_front(dialog);
    click_window(GetDlgItem(dialog, IDOK));
    HWND box = NULL;
    wait_until([&] {
        std::vector<HWND> boxes = dialogs_of(dialog, "NIRUShare");
        box = boxes.empty() ? NULL : boxes[0];
        return box != NULL;
    });
    standin_fail_nth(machine.host, 0, 0, 0);
    ASSERT_TRUE(box != NULL) << "no message for a passphrase that could not be set";
    EXPECT_EQ(test_cp932("合言葉を設定できませんでした\n設定は変更されていません"), box_text(box));
    close_box(box);
    EXPECT_EQ(1, call_result());
    pump_for(300);
    EXPECT_TRUE(dialogs_of(standin_window(machine.host), "NIRUShare").empty())
        << "a notice after the failure";
    EXPECT_EQ(file, settings_file()) << "nothing is to be saved";

    copy("still as before");
    EXPECT_TRUE(share_wait_listening(port, true, 5000)) << "expected the port in force";
    std::vector<Capture> sent = peer_captures(peer, 1, 10000);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(share_request("TEXT", z("still as before")), sent[0].bytes)
        << "expected the settings in force: unsealed";
    peer_unlisten(peer);
}

/* With a passphrase, 1004 is enabled and the rows added automatically say
 * 自動 in the third column; OK keeps the marks of the rows still there
 * (AUTOCLIENT), and deleting the marked row removes it from both keys. */
TEST_F(ShareDialog, AutomaticRowsMarkedAndDeletedLikeAnyOther)
{
    start("share-dialog-auto-rows", {{"PASSPHRASE", seal_protected("dialog group")},
                                     {"AUTOREG", "1"},
                                     {"CLIENT", "desk-1;10.0.0.7:10001"},
                                     {"AUTOCLIENT", "10.0.0.7:10001"}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SHARE_AUTOREG)));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_AUTOREG));
    EXPECT_EQ(test_cp932("接続元の自動登録(合言葉で探す)"),
              text_of(GetDlgItem(dialog, IDC_SHARE_AUTOREG)));
    EXPECT_EQ(joined({"desk-1|" + std::to_string(port), "10.0.0.7|10001", "|"}),
              joined(rows_of(clients)));
    EXPECT_EQ("", cell_text(clients, 0, 2));
    EXPECT_EQ(test_cp932("自動"), cell_text(clients, 1, 2));
    click_button(IDOK);
    HWND notice = wait_box();
    ASSERT_TRUE(notice != NULL);
    close_box(notice);
    EXPECT_EQ(1, call_result());
    EXPECT_NE(std::string::npos, settings_file().find("AUTOCLIENT=10.0.0.7:10001\r\n"))
        << settings_file();

    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ(test_cp932("自動"), cell_text(clients, 1, 2));
    select(clients, 1);
    press_in(clients, VK_DELETE);
    ASSERT_TRUE(wait_until([&] { return row_count(clients) == 2; }));
    click_button(IDOK);
    notice = wait_box();
    ASSERT_TRUE(notice != NULL);
    close_box(notice);
    EXPECT_EQ(1, call_result());
    EXPECT_NE(std::string::npos, settings_file().find("CLIENT=desk-1\r\n")) << settings_file();
    EXPECT_EQ(std::string::npos, settings_file().find("AUTOCLIENT")) << settings_file();
}

/* Without a passphrase 1004 stays greyed, its tick kept as stored. */
TEST_F(ShareDialog, AutoregGreyedWithoutAPassphrase)
{
    start("share-dialog-autoreg-greyed", {{"AUTOREG", "1"}, {"CLIENT", ""}});
    open_dialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SHARE_AUTOREG)));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_SHARE_AUTOREG));
    click_button(IDCANCEL);
    EXPECT_EQ(1, call_result());
}
