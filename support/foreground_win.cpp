/* Bringing a window to the front across processes. */
#include "support/items_win.h"

void force_foreground(HWND window)
{
    DWORD foreground_thread = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
    DWORD window_thread = GetWindowThreadProcessId(window, NULL);
    AttachThreadInput(window_thread, foreground_thread, TRUE);
    /* Windows refuses SetForegroundWindow from a background process while
     * the foreground lock time-out runs; it is lifted for this one call and
     * never written to the user profile. */
    DWORD lock_timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lock_timeout, 0);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (PVOID)0, 0);
    SetForegroundWindow(window);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (PVOID)(UINT_PTR)lock_timeout, 0);
    AttachThreadInput(window_thread, foreground_thread, FALSE);
}
