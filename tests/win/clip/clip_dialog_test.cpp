/*
 * NIRUClip's three property dialogs, opened through the stand-in host as
 * NIRU opens them: the templates (caption, font, every control's class, id,
 * text, place and style), the fields filled from the settings, edits made
 * with real mouse and key input, OK writing all ten keys whichever dialog
 * it was, and Cancel writing and changing nothing, neither the file nor the
 * record the tools work with.
 */
#include "tests/win/helpers/clip_fixture.h"

#include <stdio.h>

#include "support/host_interface_win.h"
#include "tests/win/helpers/input_drive.h"
#include "tests/win/helpers/support_notice.h"
#include "tests/win/helpers/test_util.h"

struct ControlRow {
    const char *class_name;
    int id;           /* -1: a static without id */
    const char *text; /* UTF-8 */
    int x, y, w, h;   /* dialog units */
    LONG style;       /* bits that must be set */
};

static const LONG EDIT_STYLE = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
static const LONG NUMBER_STYLE = EDIT_STYLE | ES_NUMBER;
static const LONG LABEL_STYLE = WS_GROUP;
static const LONG OK_STYLE = WS_TABSTOP | BS_DEFPUSHBUTTON;
static const LONG CANCEL_STYLE = WS_TABSTOP;

static const ControlRow HISTORY_CONTROLS[] = {
    {"Static", -1, "履歴表示件数(&H):", 33, 10, 52, 8, LABEL_STYLE},
    {"Edit", 1000, NULL, 87, 6, 40, 14, NUMBER_STYLE},
    {"Static", -1, "フォルダ数(&F):", 43, 26, 42, 8, LABEL_STYLE},
    {"Edit", 1001, NULL, 87, 23, 40, 14, NUMBER_STYLE},
    {"Static", -1, "フォルダ内のアイテム数(&I):", 7, 42, 79, 8, LABEL_STYLE},
    {"Edit", 1002, NULL, 87, 39, 40, 14, NUMBER_STYLE},
    {"Static", -1, "フォルダ名の形式(&N):", 7, 58, 63, 8, LABEL_STYLE},
    {"Edit", 1003, NULL, 17, 68, 110, 14, EDIT_STYLE},
    {"Button", IDOK, "OK", 24, 88, 50, 14, OK_STYLE},
    {"Button", IDCANCEL, "ｷｬﾝｾﾙ", 77, 88, 50, 14, CANCEL_STYLE},
};

static const ControlRow TRAY_CONTROLS[] = {
    {"Button", IDOK, "OK", 24, 126, 50, 14, OK_STYLE},
    {"Button", IDCANCEL, "ｷｬﾝｾﾙ", 78, 126, 50, 14, CANCEL_STYLE},
    {"Static", -1, "アニメーションアイコン名(&N):", 7, 67, 83, 8, LABEL_STYLE},
    {"Edit", 1007, NULL, 18, 77, 110, 14, EDIT_STYLE},
    {"Static", -1, "パターン数(&P):", 42, 97, 42, 8, LABEL_STYLE},
    {"Edit", 1005, NULL, 88, 93, 40, 14, NUMBER_STYLE},
    {"Static", -1, "インターバル ミリ秒(&I):", 20, 111, 64, 8, LABEL_STYLE},
    {"Edit", 1006, NULL, 88, 109, 40, 14, NUMBER_STYLE},
    {"Edit", 1012, NULL, 18, 17, 110, 14, EDIT_STYLE},
    {"Static", -1, "待機状態アイコン名(&N):", 7, 7, 69, 8, LABEL_STYLE},
    {"Edit", 1014, NULL, 18, 44, 110, 14, EDIT_STYLE},
    {"Static", -1, "キューモード待機状態アイコン名(&N):", 7, 34, 106, 8, LABEL_STYLE},
};

static const ControlRow SAVE_CONTROLS[] = {
    {"Static", -1, "保存フォルダ名(&D):", 7, 7, 56, 8, LABEL_STYLE},
    {"Edit", 1013, NULL, 18, 17, 110, 14, EDIT_STYLE},
    {"Button", IDOK, "OK", 24, 36, 50, 14, OK_STYLE},
    {"Button", IDCANCEL, "ｷｬﾝｾﾙ", 78, 36, 50, 14, CANCEL_STYLE},
};

/* One edit field: what it shows from the settings file, what the user
 * types over it, and the key and value that OK then writes. */
struct FieldRow {
    int id;
    const char *shown;
    const char *typed;  /* ASCII; non-digits in a digits-only field are refused */
    const char *edited; /* what the field then holds */
    const char *key;
    const char *stored;
};

struct DialogRow {
    const char *tool;    /* the property function is its name and "_property" */
    const char *caption; /* UTF-8 */
    int width, height;   /* dialog units */
    const ControlRow *controls;
    size_t control_count;
    const char *ini; /* the dialog's own section, as the user left it */
    const char *section;
    std::vector<FieldRow> fields;
};

/* The ten keys and what they hold when the settings file has none. */
struct KeyRow {
    const char *section;
    const char *key;
    const char *default_value;
};

static const KeyRow ALL_KEYS[] = {
    {"clip_history", "HistoryMax", "10"},    {"clip_history", "FolderMax", "5"},
    {"clip_history", "FolderItemMax", "10"}, {"clip_history", "FolderNameFormat", "%1\x81\x60%2"},
    {"clip_tray", "SleepIconName", ""},      {"clip_tray", "QueueIconName", ""},
    {"clip_tray", "ChangeIconName", ""},     {"clip_tray", "ChangeCount", "0"},
    {"clip_tray", "ChangeInterval", "0"},    {"clip_save", "SaveFolder", ""},
};

static const DialogRow DIALOGS[] = {
    {"clip_history",
     "階層履歴化",
     134,
     109,
     HISTORY_CONTROLS,
     sizeof HISTORY_CONTROLS / sizeof HISTORY_CONTROLS[0],
     "[clip_history]\r\nHistoryMax=-1\r\nFolderMax=3\r\nFolderItemMax=7\r\n"
     "FolderNameFormat=Box %A\r\n",
     "clip_history",
     {{1000, "4294967295", "12x", "12", "HistoryMax", "12"},
      {1001, "3", "4", "4", "FolderMax", "4"},
      {1002, "7", "", "", "FolderItemMax", "0"},
      {1003, "Box %A", "%a (%1-%2)", "%a (%1-%2)", "FolderNameFormat", "%a (%1-%2)"}}},
    {"clip_tray",
     "トレイアイコン変化",
     135,
     147,
     TRAY_CONTROLS,
     sizeof TRAY_CONTROLS / sizeof TRAY_CONTROLS[0],
     "[clip_tray]\r\nSleepIconName=C:\\i\\idle.ico\r\nQueueIconName=C:\\i\\queue.ico\r\n"
     "ChangeIconName=C:\\i\\change\r\nChangeCount=4\r\nChangeInterval=250\r\n",
     "clip_tray",
     {{1012, "C:\\i\\idle.ico", "D:\\sleep.ico", "D:\\sleep.ico", "SleepIconName", "D:\\sleep.ico"},
      {1014, "C:\\i\\queue.ico", "D:\\q.ico", "D:\\q.ico", "QueueIconName", "D:\\q.ico"},
      {1007, "C:\\i\\change", "D:\\anim.ico", "D:\\anim.ico", "ChangeIconName", "D:\\anim.ico"},
      {1005, "4", "3x", "3", "ChangeCount", "3"},
      {1006, "250", "1500", "1500", "ChangeInterval", "1500"}}},
    {"clip_save",
     "クリップボード保存",
     135,
     57,
     SAVE_CONTROLS,
     sizeof SAVE_CONTROLS / sizeof SAVE_CONTROLS[0],
     "[clip_save]\r\nSaveFolder=C:\\Clips\\\r\n",
     "clip_save",
     {{1013, "C:\\Clips\\", "D:\\Saved\\", "D:\\Saved\\", "SaveFolder", "D:\\Saved\\"}}},
};

static std::string window_text(HWND window)
{
    char text[512];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

/* As a user: a click into the field (repeated until the field has the
 * focus: under Wine a window coming up can take the front back), Home and
 * Shift+End to select what it holds, then the new text typed over it (an
 * empty text: Delete). */
static void type_into(HWND dialog, HWND edit, const std::string &typed, const std::string &expected)
{
    RECT box;
    GetWindowRect(edit, &box);
    ASSERT_TRUE(click_until_focused(dialog, edit, middle_of(box)))
        << "the click did not focus the field";
    EXPECT_EQ(1, press_key(VK_HOME));
    EXPECT_EQ(1, press_key(VK_END, VK_SHIFT));
    EXPECT_EQ(1, press_key(VK_DELETE));
    EXPECT_EQ(1, type_text(typed));
    EXPECT_TRUE(wait_until([&] { return window_text(edit) == expected; }))
        << "typed " << typed << ": expected " << expected << ", got " << window_text(edit);
}

class ClipDialogs : public ClipTest
{
  protected:
    HWND open(const DialogRow &row)
    {
        EXPECT_EQ(1, standin_call_property_async(host, row.tool));
        HWND dialog = test_wait_window("#32770", test_cp932(row.caption).c_str(), 0, 10000);
        EXPECT_TRUE(dialog != NULL) << "no dialog captioned " << row.caption;
        if (dialog != NULL) {
            EXPECT_EQ(window, GetWindow(dialog, GW_OWNER)) << "owned by the parent passed in";
        }
        return dialog;
    }
    void close(HWND dialog, int button)
    {
        PostMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
        int result = 0;
        ASSERT_EQ(1, standin_wait_call(host, 10000, &result));
        EXPECT_EQ(1, result) << "property functions return 1";
    }
    void expect_fields(HWND dialog, const DialogRow &row)
    {
        for (const FieldRow &field : row.fields)
            EXPECT_EQ(field.shown, window_text(GetDlgItem(dialog, field.id)))
                << "field " << field.id;
    }
};

/* One control of a DIALOG template as the DLL holds it. */
struct TemplateItem {
    DWORD style;
    short x, y, w, h;
    WORD id;
    WORD class_atom;  /* 0x80 button, 0x81 edit, 0x82 static */
    std::string text; /* UTF-8 */
};

struct DialogTemplate {
    DWORD style;
    short w, h;
    std::string caption, face; /* UTF-8 */
    WORD points;
    std::vector<TemplateItem> items;
};

static std::string utf8_of_wide(const WCHAR *text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    std::string utf8(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], length, NULL, NULL);
    return utf8;
}

/* Reads a string or ordinal field; returns the word after it. */
static const WORD *read_field(const WORD *at, std::string *text, WORD *ordinal)
{
    if (*at == 0xFFFF) {
        if (ordinal != NULL)
            *ordinal = at[1];
        return at + 2;
    }
    if (text != NULL)
        *text = utf8_of_wide((const WCHAR *)at);
    while (*at != 0)
        at++;
    return at + 1;
}

static const WORD *align_dword(const WORD *at, const void *base)
{
    size_t offset = (const BYTE *)at - (const BYTE *)base;
    return (const WORD *)((const BYTE *)base + ((offset + 3) & ~(size_t)3));
}

static bool read_template(HMODULE module, int id, DialogTemplate *out)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG);
    if (found == NULL)
        return false;
    const DLGTEMPLATE *head = (const DLGTEMPLATE *)LockResource(LoadResource(module, found));
    if (head == NULL || HIWORD(head->style) == 0xFFFF) /* an extended template */
        return false;
    out->style = head->style;
    out->w = head->cx;
    out->h = head->cy;
    const WORD *at = (const WORD *)(head + 1);
    at = read_field(at, NULL, NULL); /* menu */
    at = read_field(at, NULL, NULL); /* class */
    at = read_field(at, &out->caption, NULL);
    if (head->style & DS_SETFONT) {
        out->points = *at++;
        at = read_field(at, &out->face, NULL);
    }
    for (int i = 0; i < head->cdit; i++) {
        at = align_dword(at, head);
        const DLGITEMTEMPLATE *item = (const DLGITEMTEMPLATE *)at;
        TemplateItem control;
        control.style = item->style;
        control.x = item->x;
        control.y = item->y;
        control.w = item->cx;
        control.h = item->cy;
        control.id = item->id;
        control.class_atom = 0;
        at = (const WORD *)(item + 1);
        at = read_field(at, NULL, &control.class_atom);
        at = read_field(at, &control.text, NULL);
        at += 1 + *at / sizeof(WORD); /* creation data */
        out->items.push_back(control);
    }
    return true;
}

static const int DIALOG_IDS[] = {101, 102, 103};

TEST_F(ClipDialogs, TemplatesAsBuiltAndAsShown)
{
    start_host();
    for (size_t d = 0; d < 3; d++) {
        const DialogRow &row = DIALOGS[d];
        SCOPED_TRACE(row.tool);
        /* The template in the DLL: the exact units and styles. */
        DialogTemplate built;
        ASSERT_TRUE(read_template(plugin(), DIALOG_IDS[d], &built));
        DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        EXPECT_EQ(wanted, built.style & wanted) << "dialog style " << std::hex << built.style;
        EXPECT_EQ(row.width, built.w);
        EXPECT_EQ(row.height, built.h);
        EXPECT_EQ(row.caption, built.caption);
        EXPECT_EQ("ＭＳ Ｐゴシック", built.face);
        EXPECT_EQ(9, built.points);
        ASSERT_EQ(row.control_count, built.items.size());
        for (size_t i = 0; i < row.control_count; i++) {
            const ControlRow &control = row.controls[i];
            const TemplateItem &item = built.items[i];
            SCOPED_TRACE(std::string("control ") + std::to_string(i));
            static const char *const classes[] = {"Button", "Edit", "Static"};
            ASSERT_TRUE(item.class_atom >= 0x80 && item.class_atom <= 0x82);
            EXPECT_STREQ(control.class_name, classes[item.class_atom - 0x80]);
            EXPECT_EQ(control.id, (int)(short)item.id);
            if (control.text != NULL) {
                EXPECT_EQ(control.text, item.text);
            }
            EXPECT_EQ(control.x, item.x);
            EXPECT_EQ(control.y, item.y);
            EXPECT_EQ(control.w, item.w);
            EXPECT_EQ(control.h, item.h);
            EXPECT_EQ((DWORD)control.style, item.style & control.style)
                << "style " << std::hex << item.style;
        }

        /* The dialog on screen: captions read back as code page 932 bytes,
         * the font asked for, the controls in template order. */
        HWND dialog = open(row);
        ASSERT_TRUE(dialog != NULL);
        HFONT font = (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0);
        LOGFONTA face = {};
        ASSERT_TRUE(font != NULL && GetObjectA(font, sizeof face, &face) > 0);
        EXPECT_EQ(test_hex(test_cp932("ＭＳ Ｐゴシック")), test_hex(face.lfFaceName));
        HWND child = GetWindow(dialog, GW_CHILD);
        for (size_t i = 0; i < row.control_count; i++, child = GetWindow(child, GW_HWNDNEXT)) {
            const ControlRow &control = row.controls[i];
            SCOPED_TRACE(std::string("window of control ") + std::to_string(i));
            ASSERT_TRUE(child != NULL) << "missing";
            EXPECT_EQ(control.id, (int)(short)GetDlgCtrlID(child));
            if (control.text != NULL) {
                EXPECT_EQ(test_hex(test_cp932(control.text)), test_hex(window_text(child)));
            }
        }
        EXPECT_TRUE(child == NULL) << "a window too many";
        close(dialog, IDCANCEL);
    }
}

TEST_F(ClipDialogs, CancelChangesNothingAndOkWritesAllTenKeys)
{
    for (const DialogRow &row : DIALOGS) {
        SCOPED_TRACE(row.tool);
        write_settings(row.ini);
        std::string file_before = test_read_file(settings_path());
        start_host();

        HWND dialog = open(row);
        ASSERT_TRUE(dialog != NULL);
        expect_fields(dialog, row);
        for (const FieldRow &field : row.fields)
            type_into(dialog, GetDlgItem(dialog, field.id), field.typed, field.edited);
        close(dialog, IDCANCEL);
        EXPECT_EQ(test_hex(file_before), test_hex(test_read_file(settings_path())))
            << "Cancel wrote to the settings file";

        dialog = open(row);
        ASSERT_TRUE(dialog != NULL);
        expect_fields(dialog, row); /* the record did not change either */
        for (const FieldRow &field : row.fields)
            type_into(dialog, GetDlgItem(dialog, field.id), field.typed, field.edited);
        close(dialog, IDOK);

        std::string path = settings_path();
        for (const KeyRow &key : ALL_KEYS) {
            std::string expected = key.default_value;
            for (const FieldRow &field : row.fields)
                if (lstrcmpA(field.key, key.key) == 0)
                    expected = field.stored;
            char value[300];
            GetPrivateProfileStringA(key.section, key.key, "(missing)", value, sizeof value,
                                     path.c_str());
            EXPECT_EQ(test_hex(expected), test_hex(value)) << key.section << "/" << key.key;
        }
        /* The new values are the tool's from now on: the dialog shows them. */
        dialog = open(row);
        ASSERT_TRUE(dialog != NULL);
        for (const FieldRow &field : row.fields)
            EXPECT_EQ(field.stored, window_text(GetDlgItem(dialog, field.id)));
        close(dialog, IDCANCEL);
        stop_host();
    }
}

/* When the user name cannot be read, the loaded DLL's OK writes the
 * settings to Velkin.ini beside it, and the user's file stays as it was. */
TEST_F(ClipDialogs, WithoutAUserNameOkWritesVelkinIni)
{
    std::string velkin = test_bin_dir() + "Velkin.ini";
    DeleteFileA(velkin.c_str());
    write_settings("");
    std::string user_file = test_read_file(settings_path());
    start_host();
    HMODULE module = standin_plugin_module(host, "NIRUClip.dll");
    ASSERT_TRUE(module != NULL);
    void *real = NULL;
    ASSERT_EQ(1, standin_hook_import(module, "advapi32.dll", "GetUserNameA",
                                     (void *)test_no_user_name, &real));
    HWND dialog = open(DIALOGS[0]);
    ASSERT_TRUE(dialog != NULL);
    close(dialog, IDOK);
    standin_hook_import(module, "advapi32.dll", "GetUserNameA", real, NULL);
    char value[300];
    WritePrivateProfileStringA(NULL, NULL, NULL, velkin.c_str());
    GetPrivateProfileStringA("clip_history", "HistoryMax", "(missing)", value, sizeof value,
                             velkin.c_str());
    EXPECT_STREQ("10", value) << "no settings in Velkin.ini";
    EXPECT_EQ(test_hex(user_file), test_hex(test_read_file(settings_path())));
    DeleteFileA(velkin.c_str());
}

static INT_PTR WINAPI no_dialog(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
}

/* A dialog that could not be made (-1) is no OK: nothing is written. */
TEST_F(ClipDialogs, DialogThatCannotBeMadeWritesNothing)
{
    write_settings("");
    std::string before = test_read_file(settings_path());
    start_host();
    HMODULE module = standin_plugin_module(host, "NIRUClip.dll");
    ASSERT_TRUE(module != NULL);
    void *real = NULL;
    ASSERT_EQ(
        1, standin_hook_import(module, "user32.dll", "DialogBoxParamA", (void *)no_dialog, &real));
    for (const DialogRow &row : DIALOGS) {
        SCOPED_TRACE(row.tool);
        ASSERT_EQ(1, standin_call_property_async(host, row.tool));
        int result = 0;
        ASSERT_EQ(1, standin_wait_call(host, 5000, &result));
        EXPECT_EQ(1, result);
    }
    standin_hook_import(module, "user32.dll", "DialogBoxParamA", real, NULL);
    EXPECT_EQ(test_hex(before), test_hex(test_read_file(settings_path())));
}

/* OK with a settings file that cannot be written: the user is told, in a
 * message box owned by NIRU's window and captioned with the file, instead
 * of taking the values for saved. */
TEST_F(ClipDialogs, OkThatCannotWriteTheFileTellsTheUser)
{
    write_settings("");
    start_host();
    HMODULE module = standin_plugin_module(host, "NIRUClip.dll");
    ASSERT_TRUE(module != NULL);
    void *real = NULL;
    ASSERT_EQ(1, standin_hook_import(module, "kernel32.dll", "WritePrivateProfileStringA",
                                     (void *)test_unwritable_profile, &real));
    for (const DialogRow &row : DIALOGS) {
        SCOPED_TRACE(row.tool);
        HWND dialog = open(row);
        ASSERT_TRUE(dialog != NULL);
        PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        ShownBox box = test_wait_box_owned_by(window, dialog, 10000);
        ASSERT_TRUE(box.window != NULL) << "no message box owned by NIRU's window after OK";
        EXPECT_EQ("", test_settings_notice_problem(box));
        PostMessageA(GetDlgItem(box.window, IDOK), BM_CLICK, 0, 0);
        int result = 0;
        ASSERT_EQ(1, standin_wait_call(host, 10000, &result));
        EXPECT_EQ(1, result);
    }
    standin_hook_import(module, "kernel32.dll", "WritePrivateProfileStringA", real, NULL);
}

/* The dialogs edit a copy of the record: after Cancel the tools still work
 * with the settings as they were (and the file is as it was); after OK
 * they work with the edited ones at once. Seen through what two tools do:
 * history folding keeps HistoryMax entries, the save tool writes into
 * SaveFolder. */
TEST_F(ClipDialogs, CancelLeavesTheRecordAndOkAppliesIt)
{
    std::string kept = test_make_dir("clip-dialog-kept");
    std::string edited = test_make_dir("clip-dialog-edited");
    write_settings("[clip_history]\r\nHistoryMax=3\r\nFolderMax=0\r\nFolderItemMax=0\r\n"
                   "[clip_save]\r\nSaveFolder=" +
                   kept + "\r\n");
    std::string file_before = test_read_file(settings_path());
    start_host();
    set_cmd_line("clip_save", "TEXT:saved.txt");
    const DialogRow &history_dialog = DIALOGS[0], &save_dialog = DIALOGS[2];

    for (int ok = 0; ok <= 1; ok++) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        HWND dialog = open(history_dialog);
        ASSERT_TRUE(dialog != NULL);
        type_into(dialog, GetDlgItem(dialog, 1000), "2", "2");
        close(dialog, ok ? IDOK : IDCANCEL);
        dialog = open(save_dialog);
        ASSERT_TRUE(dialog != NULL);
        type_into(dialog, GetDlgItem(dialog, 1013), edited, edited);
        close(dialog, ok ? IDOK : IDCANCEL);

        set_history("E1 E2 E3 E4 E5 E6");
        ASSERT_EQ(1, call("clip_history", CALL_HISTORY_ADDED));
        EXPECT_EQ(ok ? "E1 E2" : "E1 E2 E3", history()) << "HistoryMax in the record";
        ASSERT_EQ(1, call("clip_save", CALL_USER));
        std::string saved_in = ok ? edited : kept, not_in = ok ? kept : edited;
        EXPECT_TRUE(test_file_exists(saved_in + "saved.txt")) << "SaveFolder in the record";
        EXPECT_FALSE(test_file_exists(not_in + "saved.txt")) << "SaveFolder in the record";
        DeleteFileA((saved_in + "saved.txt").c_str());
        if (!ok) {
            EXPECT_EQ(test_hex(file_before), test_hex(test_read_file(settings_path())))
                << "Cancel wrote to the settings file";
        }
    }
    std::string path = settings_path();
    char value[300];
    GetPrivateProfileStringA("clip_history", "HistoryMax", "(missing)", value, sizeof value,
                             path.c_str());
    EXPECT_STREQ("2", value);
    GetPrivateProfileStringA("clip_save", "SaveFolder", "(missing)", value, sizeof value,
                             path.c_str());
    EXPECT_EQ(edited, value);
}
