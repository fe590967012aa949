/*
 * Real input for the Win32 tests that drive dialogs as a user does: key
 * strokes, typed text and clicks through SendInput, the front window and
 * the focus of another thread's windows, and waiting while the calling
 * thread's messages run. Under Wine, on a loaded machine, a window coming
 * up can take the front back or a click can land before its window is
 * ready, so a click meant to focus a control is repeated until it has.
 */
#ifndef TESTS_WIN_INPUT_DRIVE_H
#define TESTS_WIN_INPUT_DRIVE_H

#include <windows.h>

#include <string>

/* Runs the calling thread's messages for ms milliseconds. */
void pump_for(DWORD ms);

/* Polls condition (pumping messages) for up to timeout_ms; true once it held. */
template <typename Condition> bool wait_until(Condition condition, DWORD timeout_ms = 5000)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start > timeout_ms)
            return false;
        pump_for(10);
    }
}

/* Key strokes by virtual key; press_key holds modifier (when not 0) around
 * the key. Each returns 1 when SendInput took every record, 0 otherwise. */
int key_down(WORD vk);
int key_up(WORD vk);
int press_key(WORD vk, WORD modifier = 0);

/* Characters as Unicode key strokes (WM_CHAR in the focused window); 1 when
 * every stroke was taken. */
int type_text(const std::string &ascii);

/* A left click at a screen point; 1 when the button went down and up. */
int click_at(POINT screen);
/* The left button pressed at a screen point, and let go where the mouse is. */
int mouse_down(POINT screen);
int mouse_up(void);
/* A left-button drag from one screen point to another, in steps. */
int drag_from_to(POINT from, POINT to);

POINT middle_of(const RECT &box);
/* A click in the middle of a window. */
int click_window(HWND window);

/* Makes window the foreground window and waits until it is. */
bool bring_to_front(HWND window);

/* The window with the keyboard focus on window's thread (null when none). */
HWND focus_of(HWND window);

/* Whether front is the foreground window and control has the focus on its
 * thread. */
bool has_focus(HWND front, HWND control);

/* Brings front to the front and clicks at a point until control has the
 * focus, up to tries times; true once it has. */
bool click_until_focused(HWND front, HWND control, POINT at, int tries = 3);

#endif
