/* Real input for the Win32 tests (see input_drive.h). */
#include "tests/win/helpers/input_drive.h"

#include <vector>

// Gives Win32 tests synthetic keyboard and mouse input, and ways to see and set which window gets
// it. Key, text and button functions build INPUT records, pass them to SendInput through
// send_inputs, then run the calling thread's messages for a few milliseconds so that the input can
// take effect. Clicks and drags are put together from cursor moves and button records, and the
// focus functions repeat clicks until another thread's control has the focus. Nothing is kept
// between calls, so a key or button pressed down stays down until its matching up call.
void pump_for(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32. With ms 0 the queue is emptied once and the function returns.
        DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            return;
        /* Wakes for the next message, so that a window of this thread is
         * served at once while the time runs. */
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent, QS_ALLINPUT);
    }
}

static INPUT key_input(WORD vk, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

static int send_inputs(std::vector<INPUT> &inputs)
{
    // SendInput may take only part of the array; that counts as failure too. One call keeps the
    // records together, with no other input in between.
    UINT sent = SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
    return sent == inputs.size() ? 1 : 0;
}

int key_down(WORD vk)
{
    std::vector<INPUT> inputs = {key_input(vk, false)};
    int sent = send_inputs(inputs);
    pump_for(30);
    return sent;
}

int key_up(WORD vk)
{
    std::vector<INPUT> inputs = {key_input(vk, true)};
    int sent = send_inputs(inputs);
    pump_for(30);
    return sent;
}

int press_key(WORD vk, WORD modifier)
{
    std::vector<INPUT> inputs;
    if (modifier != 0)
        inputs.push_back(key_input(modifier, false));
    inputs.push_back(key_input(vk, false));
    inputs.push_back(key_input(vk, true));
    // The modifier goes up last, so that it is held for both strokes of the key.
    if (modifier != 0)
        inputs.push_back(key_input(modifier, true));
    int sent = send_inputs(inputs);
    pump_for(30);
    return sent;
}

int type_text(const std::string &ascii)
{
    int all = 1;
    for (char c : ascii) {
        std::vector<INPUT> inputs(2);
        for (int i = 0; i < 2; i++) {
            inputs[i].type = INPUT_KEYBOARD;
            // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not
            // 0xFFE9. wVk stays 0, as KEYEVENTF_UNICODE requires.
            inputs[i].ki.wScan = (WORD)(unsigned char)c;
            inputs[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
        }
        all &= send_inputs(inputs);
        pump_for(10);
    }
    return all;
}

static int mouse_button(DWORD flags)
{
    std::vector<INPUT> inputs(1);
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = flags;
    int sent = send_inputs(inputs);
    pump_for(30);
    return sent;
}

int mouse_down(POINT screen)
{
    SetCursorPos(screen.x, screen.y);
    // The button record carries no position, so the cursor must be in place first.
    pump_for(30);
    return mouse_button(MOUSEEVENTF_LEFTDOWN);
}

int mouse_up(void)
{
    return mouse_button(MOUSEEVENTF_LEFTUP);
}

int click_at(POINT screen)
{
    int down = mouse_down(screen);
    // Sent even when the press failed, so that the button is not left down.
    int up = mouse_up();
    return down && up;
}

int drag_from_to(POINT from, POINT to)
{
    int down = mouse_down(from);
    const int steps = 8;
    for (int i = 1; i <= steps; i++) {
        // Multiplying before dividing makes the last step land exactly on the target: over 10
        // pixels, step 1 moves 1, step 4 moves 5 and step 8 moves 10.
        SetCursorPos(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        std::vector<INPUT> inputs(1);
        inputs[0].type = INPUT_MOUSE;
        inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE; /* a move of 0: the position is set */
        send_inputs(inputs);
        pump_for(30);
    }
    int up = mouse_up();
    return down && up;
}

POINT middle_of(const RECT &box)
{
    return {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

int click_window(HWND window)
{
    RECT box;
    if (!GetWindowRect(window, &box))
        return 0;
    return click_at(middle_of(box));
}

bool bring_to_front(HWND target)
{
    DWORD foreground_thread = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
    DWORD own_thread = GetCurrentThreadId();
    /* A thread that does not own the front window may not take it: joined
     * to that thread's input for the call, this one may. */
    if (foreground_thread != 0 && foreground_thread != own_thread)
        AttachThreadInput(own_thread, foreground_thread, TRUE);
    SetForegroundWindow(target);
    // Undoes the join under the same condition that made it, so the two threads do not go on
    // sharing input state.
    if (foreground_thread != 0 && foreground_thread != own_thread)
        AttachThreadInput(own_thread, foreground_thread, FALSE);
    return wait_until([&] { return GetForegroundWindow() == target; }, 3000);
}

HWND focus_of(HWND window)
{
    // GetFocus would answer for the calling thread only; this call reads another thread's focus,
    // and it fails unless cbSize is set.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info))
        return NULL;
    return info.hwndFocus;
}

bool has_focus(HWND front, HWND control)
{
    return GetForegroundWindow() == front && focus_of(front) == control;
}

bool click_until_focused(HWND front, HWND control, POINT at, int tries)
{
    // Focus is tested before each try, so a control that already has it is not clicked. With tries
    // 0 the function only reports.
    for (int i = 0; i < tries && !has_focus(front, control); i++) {
        bring_to_front(front);
        click_at(at);
        wait_until([&] { return has_focus(front, control); }, 1000);
    }
    return has_focus(front, control);
}
