/* Seeing the settings-not-saved notice (see support_notice.h). */
#include "tests/win/helpers/support_notice.h"

#include "tests/win/helpers/test_util.h"

// Provokes a settings-write failure and reads back the message box that reports it. The failing
// write only sets an error code and returns. The wait polls top-level windows, handing an
// OwnedBoxSearch through EnumWindows to the callback, then copies the box found into a ShownBox.
// The check works on that copy alone, so the box may be gone by then.
BOOL WINAPI test_unwritable_profile(LPCSTR, LPCSTR, LPCSTR, LPCSTR)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

namespace
{

struct OwnedBoxSearch {
    HWND owner;
    HWND not_this;
    HWND found;
};

// Returning TRUE continues the enumeration; FALSE ends it at the first match, so found stays null
// when nothing fits.
BOOL CALLBACK find_owned_box(HWND candidate, LPARAM data)
{
    OwnedBoxSearch *search = (OwnedBoxSearch *)data;
    char class_name[64];
    GetClassNameA(candidate, class_name, sizeof class_name);
    if (candidate == search->not_this || lstrcmpA(class_name, "#32770") != 0 ||
        !IsWindowVisible(candidate) || GetWindow(candidate, GW_OWNER) != search->owner)
        return TRUE;
    search->found = candidate;
    return FALSE;
}

std::string text_of(HWND window)
{
    char text[1024];
    text[0] = '\0';
    GetWindowTextA(window, text, sizeof text);
    return text;
}

} // namespace

ShownBox test_wait_box_owned_by(HWND owner, HWND not_this, DWORD timeout_ms)
{
    ShownBox shown = {NULL, "", "", 0, 0};
    OwnedBoxSearch search = {owner, not_this, NULL};
    DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(find_owned_box, (LPARAM)&search);
        // Searching before testing the time gives even a timeout of 0 one look; the unsigned
        // difference survives a wrap of the tick count.
        if (search.found != NULL || GetTickCount() - start >= timeout_ms)
            break;
        Sleep(20);
    }
    if (search.found == NULL)
        return shown;
    shown.window = search.found;
    shown.caption = text_of(search.found);
    for (HWND child = GetWindow(search.found, GW_CHILD); child != NULL;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char class_name[64];
        GetClassNameA(child, class_name, sizeof class_name);
        // Statics without text, such as one holding an icon, must not overwrite the message.
        if (lstrcmpiA(class_name, "Static") == 0 && !text_of(child).empty())
            shown.text = text_of(child);
        if (lstrcmpiA(class_name, "Button") == 0) {
            shown.buttons++;
            shown.ok_button |= GetDlgCtrlID(child) == IDOK;
        }
    }
    return shown;
}

std::string test_settings_notice_problem(const ShownBox &box)
{
    if (box.window == NULL)
        return "no message box";
    std::string problem;
    std::string text = test_cp932("設定を保存できませんでした");
    if (box.text != text)
        problem += "expected the text " + test_hex(text) + ", got " + test_hex(box.text) + "\n";
    size_t n = box.caption.size();
    // The length test comes first because n - 4 would wrap for a shorter caption and make compare
    // throw.
    if (n < 4 || box.caption.compare(n - 4, 4, ".ini") != 0)
        problem += "expected a caption naming the settings file, got " + box.caption + "\n";
    if (box.buttons != 1 || !box.ok_button)
        problem += "expected OK alone, got " + std::to_string(box.buttons) + " buttons\n";
    return problem;
}
