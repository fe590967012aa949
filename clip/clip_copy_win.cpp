/*
 * clip_copy (forced copy): copies the text of the window under the mouse
 * pointer to the clipboard, also from windows whose text cannot be selected
 * (labels, button captions, disabled fields). The window is found by
 * geometry: among the descendants that contain the pointer the smallest
 * rectangle wins, hidden and disabled windows included.
 */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "support/host_interface_win.h"
#include "support/items_win.h"

enum {
    COPY_TEXT_BYTES = 1024,
    /* A window that has not answered by then counts as having no text: a
     * hung application must not hold NIRU's thread for ever. */
    COPY_TEXT_TIMEOUT_MS = 2000,
};

/* Handed to smallest_child_proc through EnumChildWindows. */
struct ChildSearch {
    HWND best_window;
    uint32_t best_area; /* 0: nothing recorded yet */
    int32_t x;          /* the pointer, screen coordinates */
    int32_t y;
};

/* Records window in the search when its rectangle holds the point (edges
 * included) and is smaller than the best so far; a best area of 0 is
 * replaced by any containing window. Always TRUE: every window is visited. */
static BOOL CALLBACK smallest_child_proc(HWND window, LPARAM lparam)
{
    ChildSearch *search = (ChildSearch *)lparam;
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return TRUE;
    if (search->y < rect.top || search->y > rect.bottom || search->x < rect.left ||
        search->x > rect.right)
        return TRUE;
    /* Unsigned arithmetic: the 32-bit product wraps rather than overflows. */
    uint32_t area = (uint32_t)(rect.right - rect.left) * (uint32_t)(rect.bottom - rect.top);
    if (search->best_area == 0 || area < search->best_area) {
        search->best_window = window;
        search->best_area = area;
    }
    return TRUE;
}

/* The smallest descendant at the point of the window there or, when it has
 * none there, of its parent or owner, and so on up; else the window at the
 * point itself. */
static HWND find_copy_target(ChildSearch *search)
{
    POINT point = {search->x, search->y};
    for (HWND window = WindowFromPoint(point); window != NULL; window = GetParent(window)) {
        search->best_window = NULL;
        search->best_area = 0;
        EnumChildWindows(window, smallest_child_proc, (LPARAM)search);
        if (search->best_window != NULL)
            return search->best_window;
    }
    return WindowFromPoint(point);
}

/* The target's text (at most COPY_TEXT_BYTES - 1 bytes), "" when it gives
 * none or does not answer in time; null when memory runs out. The caller
 * frees it. */
static char *ask_window_text(HWND target)
{
    char *text = (char *)malloc(COPY_TEXT_BYTES);
    if (text == NULL)
        return NULL;
    text[0] = '\0';
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(target, WM_GETTEXT, COPY_TEXT_BYTES, (LPARAM)text, SMTO_ABORTIFHUNG,
                            COPY_TEXT_TIMEOUT_MS, &answer)) {
        text[COPY_TEXT_BYTES - 1] = '\0';
        return text;
    }
    /* A window of another thread of this process gets the buffer itself, not
     * a copy, and may still write into it when it wakes up: that buffer is
     * left to it, and the text comes from a fresh one. */
    DWORD owner_process = 0;
    GetWindowThreadProcessId(target, &owner_process);
    if (owner_process != GetCurrentProcessId())
        free(text);
    text = (char *)malloc(1);
    if (text != NULL)
        text[0] = '\0';
    /* NOLINTNEXTLINE(clang-analyzer-unix.Malloc): the first buffer left to a late writer. */
    return text;
}

extern "C" int WINAPI clip_copy(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (invocation == NULL || (invocation->call_type & CALL_USER) == 0)
        return 1;
    ChildSearch search;
    memset(&search, 0, sizeof search);
    POINT point;
    if (!GetCursorPos(&point))
        return 1;
    search.x = point.x;
    search.y = point.y;
    HWND target = find_copy_target(&search);

    char *text = ask_window_text(target);
    if (text == NULL)
        return 1;
    put_text_on_clipboard(host, text, (uint32_t)strlen(text));
    free(text);
    return 1;
}
