/*
 * The property dialog of rep_dic (dialog 103), driven with clicks and keys,
 * and the two dialog templates as the DLL carries them.
 */
#include "tests/win/helpers/replace_fixture.h"

#include <string.h>

#include <string>
#include <vector>

#include "replace/replace_resource.h"
#include "tests/win/helpers/support_notice.h"
#include "tests/win/helpers/test_util.h"

namespace
{

// Opens the property dialog through the host, types a folder, ends the dialog with OK or Cancel
// and checks the setting, the file on disk and the folder that dictionaries are then read from.
// The property call runs asynchronously, so a test drives the dialog first and collects the result
// with standin_wait_call afterwards. A second group of helpers parses the dialog resources from
// the DLL's bytes into plain structs, which one test compares with a table. Tests that replace an
// imported function keep the real one and put it back.
std::string control_text(HWND control)
{
    char text[1024];
    text[0] = '\0';
    GetWindowTextA(control, text, sizeof text);
    return text;
}

class ReplaceProperty : public ReplaceTest
{
  protected:
    /* Opens the property dialog and replaces its field's text by typing. */
    HWND open_and_type(const std::string &folder)
    {
        // The call must not block here: the dialog is modal, and this thread still has to send it
        // clicks and keys.
        EXPECT_EQ(1, standin_call_property_async(host, "rep_dic"));
        HWND dialog = wait_dialog();
        if (dialog == NULL)
            return NULL;
        field = GetDlgItem(dialog, IDC_FOLDER_EDIT);
        EXPECT_EQ(dir, control_text(field)) << "the field shows the folder in use";
        /* Keys go where the focus is: the click is repeated until the field
         * has it (under Wine a window coming up can take the front back). */
        RECT box;
        GetWindowRect(field, &box);
        EXPECT_TRUE(click_until_focused(dialog, field, middle_of(box)))
            << "the click did not focus the field";
        // Selecting from 0 to -1 covers the whole text, so one Delete empties the field and the
        // typed folder is not appended to the old one.
        SendMessageA(field, EM_SETSEL, 0, -1);
        press_key(VK_DELETE);
        type_text(folder.c_str());
        // Typed keys arrive as queued input, so the text is polled for up to 5 seconds instead of
        // being read once.
        EXPECT_TRUE(wait_until([&] { return control_text(field) == folder; }, 5000))
            << "typed " << folder << ", the field shows " << control_text(field);
        return dialog;
    }
    /* Which folder a relative name resolves against now: each candidate
     * folder holds which.dic with a rule naming it. */
    std::string folder_in_use()
    {
        // The copied text is the word the rule replaces, so the text of the new entry tells the
        // folder: "old" or "new" in the tests below.
        copy_text("which");
        int before = standin_entry_count(host);
        EXPECT_EQ(1, invoke("which.dic"));
        if (!wait_entries_above(before))
            return "(no result)";
        return newest_text();
    }
    HWND field = NULL;
};

} // namespace

TEST_F(ReplaceProperty, OkWritesTheFolder)
{
    std::string other = test_make_dir("replace-property-other");
    // Both folders get the same file name and the same word with different results, otherwise
    // folder_in_use could not tell them apart.
    write_dictionary("which.dic", "which\told\n");
    ASSERT_TRUE(test_write_file(other + "which.dic", "which\tnew\n"));
    HWND dialog = open_and_type(other);
    ASSERT_TRUE(dialog != NULL);
    click_window(GetDlgItem(dialog, IDOK));
    int result = 0;
    ASSERT_EQ(1, standin_wait_call(host, 5000, &result)) << "the dialog did not end";
    EXPECT_EQ(1, result);
    EXPECT_EQ(other, folder_setting());
    EXPECT_NE(std::string::npos, test_read_file(settings_file()).find("DictFolder=" + other))
        << "the settings file on disk";
    EXPECT_EQ("new", folder_in_use()) << "the new folder takes effect at once";
}

TEST_F(ReplaceProperty, CancelChangesNothing)
{
    std::string other = test_make_dir("replace-property-cancel");
    write_dictionary("which.dic", "which\told\n");
    ASSERT_TRUE(test_write_file(other + "which.dic", "which\tnew\n"));
    std::string file_before = test_read_file(settings_file());
    HWND dialog = open_and_type(other);
    ASSERT_TRUE(dialog != NULL);
    click_window(GetDlgItem(dialog, IDCANCEL));
    int result = 0;
    ASSERT_EQ(1, standin_wait_call(host, 5000, &result)) << "the dialog did not end";
    // Cancel gives the same result as OK, so only the setting, the file and the folder in use can
    // show that nothing was saved.
    EXPECT_EQ(1, result);
    EXPECT_EQ(dir, folder_setting());
    EXPECT_EQ(file_before, test_read_file(settings_file()));
    EXPECT_EQ("old", folder_in_use()) << "the folder in memory is unchanged";
}

TEST_F(ReplaceProperty, OkKeepsAtMost259Bytes)
{
    // The field accepts all 300 bytes, as open_and_type checks, so the cut to 259 happens after OK
    // and drops the last 41.
    std::string longest(300, 'f');
    HWND dialog = open_and_type(longest);
    ASSERT_TRUE(dialog != NULL);
    click_window(GetDlgItem(dialog, IDOK));
    ASSERT_EQ(1, standin_wait_call(host, 5000, NULL));
    EXPECT_EQ(std::string(259, 'f'), folder_setting());
}

/* The templates, read back from the DLL's resources. */
namespace
{

// A cursor over the packed template. Each read moves it past what was read, so the calls must
// follow the order of the fields in the resource, and a skipped field still has to be read.
struct Reader {
    const BYTE *at;
    WORD word()
    {
        WORD w;
        memcpy(&w, at, 2);
        at += 2;
        return w;
    }
    DWORD dword()
    {
        DWORD d;
        memcpy(&d, at, 4);
        at += 4;
        return d;
    }
    /* A string or ordinal field: "#n" for an ordinal. */
    std::string name()
    {
        // The first word decides the form: 0xFFFF means that an ordinal follows, so FFFF 0080
        // gives "#128"; 0 is an empty string, and the loop below ends at once; anything else is
        // already the first character.
        WORD first = word();
        if (first == 0xFFFF)
            return "#" + std::to_string(word());
        std::wstring wide;
        for (WORD c = first; c != 0; c = word())
            wide += (wchar_t)c;
        char bytes[512];
        // The length is passed without a terminator, so none is written and n gives the size of
        // the result.
        int n = WideCharToMultiByte(932, 0, wide.c_str(), (int)wide.size(), bytes, sizeof bytes,
                                    NULL, NULL);
        return std::string(bytes, n);
    }
    // Rounds up to the next multiple of 4: an address ending in 2 moves on by 2 bytes, one ending
    // in 4 stays.
    void align()
    {
        at = (const BYTE *)(((UINT_PTR)at + 3) & ~(UINT_PTR)3);
    }
};

struct Control {
    DWORD style;
    short x, y, cx, cy;
    int id;
    std::string class_name, text;
};

struct Dialog {
    DWORD style;
    short cx, cy;
    std::string caption, face;
    WORD points;
    std::vector<Control> controls;
};

bool load_dialog(HMODULE module, int id, Dialog *dialog)
{
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG);
    if (resource == NULL)
        return false;
    Reader r = {(const BYTE *)LockResource(LoadResource(module, resource))};
    dialog->style = r.dword();
    r.dword(); /* extended style */
    WORD count = r.word();
    r.word();
    r.word();
    dialog->cx = (short)r.word();
    dialog->cy = (short)r.word();
    r.name(); /* menu */
    r.name(); /* class */
    dialog->caption = r.name();
    // The point size and face are present only with DS_SETFONT; reading them without it would take
    // the first control's bytes for a font.
    if (dialog->style & DS_SETFONT) {
        dialog->points = r.word();
        dialog->face = r.name();
    }
    for (WORD i = 0; i < count; i++) {
        // Every control starts on a 4-byte boundary, while the strings before it may end on any
        // even address.
        r.align();
        Control c;
        c.style = r.dword();
        r.dword();
        c.x = (short)r.word();
        c.y = (short)r.word();
        c.cx = (short)r.word();
        c.cy = (short)r.word();
        // The cast to short keeps the sign, so a stored 0xFFFF compares equal to the -1 expected
        // for the static text.
        c.id = (short)r.word();
        c.class_name = r.name();
        c.text = r.name();
        r.at += r.word();
        dialog->controls.push_back(c);
    }
    return true;
}

/* The predefined classes by ordinal, as the compiler may store them. */
std::string class_of(const std::string &name)
{
    static const struct {
        const char *ordinal, *name;
    } classes[] = {{"#128", "button"}, {"#129", "edit"}, {"#130", "static"}, {"#133", "combobox"}};
    // Letter case is ignored, so "#128" and "BUTTON" both become "button". A class outside the
    // table comes back as it is and shows up in the failure message.
    for (auto &c : classes)
        if (name == c.ordinal || lstrcmpiA(name.c_str(), c.name) == 0)
            return c.name;
    return name;
}

const DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

} // namespace

TEST_F(ReplaceTest, DialogTemplates)
{
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // Controls are compared by index, so their order here must be the order in the template, which
    // is also the tab order.
    struct {
        int id;
        short cx, cy;
        std::vector<Control> controls;
    } dialogs[] = {
        {IDD_REPLACE_PICKER,
         126,
         27,
         {{child | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT | WS_VSCROLL |
               WS_TABSTOP,
           7, 7, 112, 147, 1000, "combobox", ""}}},
        {IDD_REPLACE_FOLDER,
         118,
         57,
         {{child | BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 36, 50, 14, 1, "button", "OK"},
          {child | BS_PUSHBUTTON | WS_TABSTOP, 61, 36, 50, 14, 2, "button", "Abbruch"},
          {child | SS_LEFT | WS_GROUP, 7, 7, 46, 8, -1, "static", "Eingabe"},
          {child | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 7, 18, 104, 14, 1002, "edit", ""}}},
    };
    for (auto &expected : dialogs) {
        SCOPED_TRACE(expected.id);
        Dialog got;
        ASSERT_TRUE(load_dialog(module, expected.id, &got)) << "no dialog resource";
        EXPECT_EQ(DIALOG_STYLE, got.style);
        EXPECT_EQ(expected.cx, got.cx);
        EXPECT_EQ(expected.cy, got.cy);
        EXPECT_EQ(REPLACE_CAPTION, got.caption);
        EXPECT_EQ(9, got.points);
        EXPECT_EQ("MS Shell Dlg", got.face);
        // The sizes must match before the loop, which uses one index for both lists.
        ASSERT_EQ(expected.controls.size(), got.controls.size());
        for (size_t i = 0; i < got.controls.size(); i++) {
            const Control &e = expected.controls[i], &g = got.controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " " + e.text);
            EXPECT_EQ(e.id, g.id);
            EXPECT_EQ(e.class_name, class_of(g.class_name));
            EXPECT_EQ(e.text, g.text);
            EXPECT_EQ(e.style, g.style)
                << std::hex << "expected 0x" << e.style << ", got 0x" << g.style;
            EXPECT_EQ(e.x, g.x);
            EXPECT_EQ(e.y, g.y);
            EXPECT_EQ(e.cx, g.cx);
            EXPECT_EQ(e.cy, g.cy);
        }
    }
}

// Stands in for DialogBoxParamA and fails as the real one does, with -1 and an error code.
static INT_PTR WINAPI no_dialog(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
}

/* A dialog that could not be made (-1) is no OK: nothing is saved. */
TEST_F(ReplaceProperty, DialogThatCannotBeMadeSavesNothing)
{
    // With the file gone beforehand, finding one afterwards can only mean that a save took place.
    ASSERT_TRUE(DeleteFileA(settings_file().c_str()));
    void *real = NULL;
    ASSERT_EQ(
        1, standin_hook_import(module, "user32.dll", "DialogBoxParamA", (void *)no_dialog, &real));
    int result = 0;
    ASSERT_EQ(1, standin_call_property_async(host, "rep_dic"));
    ASSERT_EQ(1, standin_wait_call(host, 5000, &result));
    // Put back before the checks, so that a failed expectation does not leave the module with the
    // replaced import.
    standin_hook_import(module, "user32.dll", "DialogBoxParamA", real, NULL);
    EXPECT_EQ(1, result);
    EXPECT_FALSE(test_file_exists(settings_file())) << "the settings were saved";
}

/* OK with a settings file that cannot be written: the user is told that it was not saved (a message
 * box owned by NIRU's window, captioned with the file, OK alone). */
TEST_F(ReplaceProperty, OkThatCannotWriteTheFileTellsTheUser)
{
    std::string other = test_make_dir("replace-property-unwritable");
    void *real = NULL;
    // From here on the module's profile writes go to the replacement, so OK meets a file it cannot
    // write.
    ASSERT_EQ(1, standin_hook_import(module, "kernel32.dll", "WritePrivateProfileStringA",
                                     (void *)test_unwritable_profile, &real));
    HWND dialog = open_and_type(other);
    ASSERT_TRUE(dialog != NULL);
    click_window(GetDlgItem(dialog, IDOK));
    ShownBox box = test_wait_box_owned_by(window, dialog, 10000);
    ASSERT_TRUE(box.window != NULL) << "no message box owned by NIRU's window after OK";
    EXPECT_EQ("", test_settings_notice_problem(box));
    // The box holds up the property call, so it has to be answered before standin_wait_call can
    // succeed. Posting the click returns at once.
    PostMessageA(GetDlgItem(box.window, IDOK), BM_CLICK, 0, 0);
    int result = 0;
    ASSERT_EQ(1, standin_wait_call(host, 10000, &result)) << "the property call did not end";
    EXPECT_EQ(1, result);
    standin_hook_import(module, "kernel32.dll", "WritePrivateProfileStringA", real, NULL);
    EXPECT_EQ(dir, folder_setting()) << "the file kept the old folder";
}
