/*
 * paste_target.exe: a small application with a focused edit field that
 * stands for the application in front when the paste tools inject their
 * keys. It runs in a process of its own, as the real foreground application
 * does, logs every key message its thread receives (see paste_target.h) and
 * is driven by window messages from the tests.
 *
 *   paste_target.exe            runs the window until it is closed
 *   paste_target.exe show       prints the edit text of the running target
 *   paste_target.exe close      closes the running target
 *   paste_target.exe log        prints the key log of the running target
 *   paste_target.exe point      puts the mouse pointer on the running
 *                               target's label
 *   paste_target.exe wait TEXT  waits up to 10 s for the edit text to be
 *                               TEXT, prints it; exit code 1 on time-out
 *   paste_target.exe copy TEXT  puts TEXT and its NUL on the clipboard as
 *                               CF_TEXT, from this process, and ends
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tests/win/helpers/paste_target.h"

enum { LOG_BYTES = 65536 };

static HWND main_window;
static HWND edit_field;
static HWND log_field;
static char key_log[LOG_BYTES];
static size_t key_log_length;

static void log_key(const MSG *msg)
{
    int down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    char token[48];
    int n = snprintf(token, sizeof token, "%s%c%u/%u/%u", key_log_length ? " " : "",
                     down ? 'D' : 'U', (unsigned)msg->wParam,
                     (unsigned)((msg->lParam >> 16) & 0xFF), (unsigned)((msg->lParam >> 24) & 1));
    if (n <= 0 || key_log_length + (size_t)n >= sizeof key_log)
        return;
    memcpy(key_log + key_log_length, token, (size_t)n + 1);
    key_log_length += (size_t)n;
    SetWindowTextA(log_field, key_log);
}

static void bring_to_front(void)
{
    ShowWindow(main_window, SW_SHOWNORMAL);
    SetForegroundWindow(main_window);
    SetActiveWindow(main_window);
    SetFocus(edit_field);
}

static LRESULT CALLBACK target_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        edit_field =
            CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                            10, 10, 460, 28, window, (HMENU)PASTE_TARGET_EDIT_ID, NULL, NULL);
        /* Hidden and out of the way: the log is read, never seen. */
        log_field = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_READONLY | ES_AUTOHSCROLL, 0, 0, 1,
                                    1, window, (HMENU)PASTE_TARGET_LOG_ID, NULL, NULL);
        CreateWindowExA(0, "STATIC", PASTE_TARGET_LABEL, WS_CHILD | WS_VISIBLE, 10, 46, 300, 20,
                        window, (HMENU)PASTE_TARGET_LABEL_ID, NULL, NULL);
        SendMessageA(edit_field, EM_SETLIMITTEXT, 0, 0);
        SendMessageA(log_field, EM_SETLIMITTEXT, 0, 0);
        return edit_field != NULL && log_field != NULL ? 0 : -1;
    case WM_SETFOCUS:
        SetFocus(edit_field);
        return 0;
    case PASTE_TARGET_RESET:
        key_log_length = 0;
        key_log[0] = '\0';
        SetWindowTextA(log_field, "");
        SetWindowTextA(edit_field, "");
        bring_to_front();
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static int run_target(void)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = target_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = PASTE_TARGET_CLASS;
    if (!RegisterClassA(&wc))
        return 1;
    main_window = CreateWindowExA(0, PASTE_TARGET_CLASS, PASTE_TARGET_TITLE,
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40, 40, 500,
                                  110, NULL, NULL, wc.hInstance, NULL);
    if (main_window == NULL)
        return 1;
    bring_to_front();
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSKEYUP && msg.message != WM_CHAR &&
            msg.message != WM_DEADCHAR) {
            log_key(&msg);
            /* System keys are logged only: handing them on would let a
             * lone Alt put the window into menu mode and take the focus
             * away from the field. */
            if (msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP)
                continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

static HWND find_target_edit(void)
{
    HWND target = FindWindowA(PASTE_TARGET_CLASS, NULL);
    return target != NULL ? GetDlgItem(target, PASTE_TARGET_EDIT_ID) : NULL;
}

static int read_target_text(char *text, size_t size)
{
    HWND edit = find_target_edit();
    text[0] = '\0';
    if (edit == NULL)
        return 0;
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(edit, WM_GETTEXT, size, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &answer);
    text[size - 1] = '\0';
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return run_target();
    char text[4096];
    if (strcmp(argv[1], "show") == 0) {
        if (!read_target_text(text, sizeof text))
            return 1;
        printf("%s\n", text);
        return 0;
    }
    if (strcmp(argv[1], "wait") == 0 && argc == 3) {
        for (int tries = 0; tries < 200; tries++) {
            if (read_target_text(text, sizeof text) && strcmp(text, argv[2]) == 0)
                break;
            Sleep(50);
        }
        printf("%s\n", text);
        return strcmp(text, argv[2]) == 0 ? 0 : 1;
    }
    if (strcmp(argv[1], "copy") == 0 && argc == 3) {
        size_t size = strlen(argv[2]) + 1;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        void *bytes = block != NULL ? GlobalLock(block) : NULL;
        if (bytes == NULL)
            return 1;
        memcpy(bytes, argv[2], size);
        GlobalUnlock(block);
        int put = 0;
        for (int tries = 0; tries < 100 && !put; tries++) {
            if (OpenClipboard(NULL)) {
                EmptyClipboard();
                put = SetClipboardData(CF_TEXT, block) != NULL;
                CloseClipboard();
            } else {
                Sleep(20);
            }
        }
        if (!put)
            GlobalFree(block);
        return put ? 0 : 1;
    }
    if (strcmp(argv[1], "close") == 0) {
        HWND target = FindWindowA(PASTE_TARGET_CLASS, NULL);
        if (target != NULL)
            PostMessageA(target, WM_CLOSE, 0, 0);
        return target != NULL ? 0 : 1;
    }
    if (strcmp(argv[1], "log") == 0) {
        HWND target = FindWindowA(PASTE_TARGET_CLASS, NULL);
        HWND log = target != NULL ? GetDlgItem(target, PASTE_TARGET_LOG_ID) : NULL;
        static char log_text[LOG_BYTES];
        DWORD_PTR answer = 0;
        if (log == NULL || !SendMessageTimeoutA(log, WM_GETTEXT, sizeof log_text, (LPARAM)log_text,
                                                SMTO_ABORTIFHUNG, 2000, &answer))
            return 1;
        printf("%s\n", log_text);
        return 0;
    }
    if (strcmp(argv[1], "point") == 0) {
        HWND target = FindWindowA(PASTE_TARGET_CLASS, NULL);
        HWND label = target != NULL ? GetDlgItem(target, PASTE_TARGET_LABEL_ID) : NULL;
        RECT rect;
        if (label == NULL || !GetWindowRect(label, &rect))
            return 1;
        return SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2) ? 0 : 1;
    }
    fprintf(stderr,
            "usage: paste_target.exe [show | log | close | point | wait TEXT | copy TEXT]\n");
    return 2;
}
