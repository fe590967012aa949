/*
 * The passphrase dialog (see passphrase_dialog_win.h). The fields are read as
 * UTF-16 (an edit control holds any character whatever the code page) and
 * every buffer that held the passphrase is wiped before it is left.
 */
#include "share/passphrase_dialog_win.h"
#include "share/share_resource.h"

#include <string.h>

enum {
    /* Characters read from a field: more than any passphrase that fits. */
    FIELD_CHARS = 1024
};

struct PassphraseDialog {
    unsigned char *out;
    size_t out_size;
    size_t *length;
};

static const char WARNING_TITLE[] = "NIRUShare";
#define MISMATCH_TEXT                                                                              \
    "\x8d\x87\x8c\xbe\x97\x74\x82\xaa\x88\xea\x92\x76\x82\xb5\x82\xdc\x82\xb9\x82\xf1"
/* 合言葉が一致しません */
#define TOO_LONG_TEXT                                                                              \
    "\x8d\x87\x8c\xbe\x97\x74\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x69\x55\x54\x46" \
    "\x2d\x38\x82\xc5\x32\x35\x36\x83\x6f\x83\x43\x83\x67\x82\xdc\x82\xc5\x81\x6a"
/* 合言葉が長すぎます（UTF-8で256バイトまで） */

/* Both fields as UTF-8 into the dialog's out. Returns 1 when they agree
 * and fit; otherwise warns, selects the first field and returns 0. */
static int take_fields(HWND dialog, PassphraseDialog *taking)
{
    wchar_t first[FIELD_CHARS], repeat[FIELD_CHARS];
    int first_length = (int)GetDlgItemTextW(dialog, IDC_PASSPHRASE_FIRST, first, FIELD_CHARS);
    int repeat_length = (int)GetDlgItemTextW(dialog, IDC_PASSPHRASE_REPEAT, repeat, FIELD_CHARS);
    const char *warning = NULL;
    int bytes = 0;
    if (first_length != repeat_length ||
        memcmp(first, repeat, (size_t)first_length * sizeof(wchar_t)) != 0) {
        warning = MISMATCH_TEXT;
    } else if (first_length > 0) {
        bytes = WideCharToMultiByte(CP_UTF8, 0, first, first_length, (char *)taking->out,
                                    (int)taking->out_size, NULL, NULL);
        if (bytes <= 0)
            warning = TOO_LONG_TEXT;
    }
    SecureZeroMemory(first, sizeof first);
    SecureZeroMemory(repeat, sizeof repeat);
    if (warning != NULL) {
        SecureZeroMemory(taking->out, taking->out_size);
        MessageBoxA(dialog, warning, WARNING_TITLE, MB_OK | MB_ICONWARNING);
        HWND field = GetDlgItem(dialog, IDC_PASSPHRASE_FIRST);
        SetFocus(field);
        SendMessageA(field, EM_SETSEL, 0, -1);
        return 0;
    }
    *taking->length = (size_t)bytes;
    return 1;
}

/* Wipes a field's text before the control goes. */
static void clear_field(HWND dialog, int id)
{
    SetDlgItemTextW(dialog, id, L"");
}

static INT_PTR CALLBACK passphrase_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                               LPARAM lparam)
{
    PassphraseDialog *taking = (PassphraseDialog *)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        SendDlgItemMessageA(dialog, IDC_PASSPHRASE_FIRST, EM_LIMITTEXT, FIELD_CHARS - 1, 0);
        SendDlgItemMessageA(dialog, IDC_PASSPHRASE_REPEAT, EM_LIMITTEXT, FIELD_CHARS - 1, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK && take_fields(dialog, taking)) {
            clear_field(dialog, IDC_PASSPHRASE_FIRST);
            clear_field(dialog, IDC_PASSPHRASE_REPEAT);
            EndDialog(dialog, 1);
        } else if (LOWORD(wparam) == IDCANCEL) {
            clear_field(dialog, IDC_PASSPHRASE_FIRST);
            clear_field(dialog, IDC_PASSPHRASE_REPEAT);
            EndDialog(dialog, 0);
        }
        return TRUE;
    }
    return FALSE;
}

int show_passphrase_dialog(HINSTANCE module, HWND owner, unsigned char *out, size_t out_size,
                           size_t *length)
{
    PassphraseDialog taking = {out, out_size, length};
    *length = 0;
    INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_SHARE_PASSPHRASE), owner,
                                     passphrase_dialog_proc, (LPARAM)&taking);
    if (result != 1) {
        SecureZeroMemory(out, out_size);
        *length = 0;
        return 0;
    }
    return 1;
}
