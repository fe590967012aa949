/*
 * clip_show.exe: shows two things of NIRUClip that leave no trace in the
 * history, for the demo and the documentation's screenshots.
 *   clip_show tray DLL      runs one tray animation in the stand-in host and
 *                           prints each image handed to the tray, with its
 *                           time from the start (LoadImageA and
 *                           Shell_NotifyIconA watched in the plug-in's imports)
 *   clip_show dialog DLL TOOL RECTFILE DONEFILE [BUTTON]
 *                           opens TOOL's property dialog, moves it to 16,16,
 *                           writes its screen rectangle "x y w h" to RECTFILE,
 *                           and cancels it once DONEFILE exists (30 s at most);
 *                           with BUTTON (a control id) it clicks that button
 *                           first and does the same with the dialog the
 *                           click opens (a dialog reached only from another)
 */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/host_interface_win.h"

static CRITICAL_SECTION lock;
static std::vector<std::pair<HANDLE, std::string>> loaded;
static decltype(&LoadImageA) real_load_image;
static decltype(&Shell_NotifyIconA) real_notify_icon;
static DWORD start_tick;
static int images_shown;

static HANDLE WINAPI watch_load_image(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy,
                                      UINT flags)
{
    HANDLE icon = real_load_image(module, name, type, cx, cy, flags);
    EnterCriticalSection(&lock);
    if (icon != NULL)
        loaded.push_back(std::make_pair(icon, std::string(name)));
    else
        printf("  %5lu ms  %s does not load: skipped\n", GetTickCount() - start_tick, name);
    LeaveCriticalSection(&lock);
    return icon;
}

static BOOL WINAPI watch_notify_icon(DWORD message, PNOTIFYICONDATAA data)
{
    EnterCriticalSection(&lock);
    std::string name = "?";
    for (auto &icon : loaded)
        if (icon.first == data->hIcon)
            name = icon.second;
    printf("  %5lu ms  tray icon %u of NIRU's window shows %s\n", GetTickCount() - start_tick,
           data->uID, name.c_str());
    fflush(stdout);
    images_shown++;
    LeaveCriticalSection(&lock);
    return real_notify_icon(message, data);
}

static int show_tray(const char *dll)
{
    StandinHost *host = standin_start();
    if (host == NULL || standin_load_plugin(host, dll) < 0)
        return 1;
    HMODULE plugin = standin_plugin_module(host, "NIRUClip.dll");
    standin_hook_import(plugin, "USER32.dll", "LoadImageA", (void *)watch_load_image,
                        (void **)&real_load_image);
    standin_hook_import(plugin, "SHELL32.dll", "Shell_NotifyIconA", (void *)watch_notify_icon,
                        (void **)&real_notify_icon);
    start_tick = GetTickCount();
    printf("start-up (CALL_STARTUP):\n");
    standin_startup(host);
    Sleep(300);
    printf("a new entry (CALL_HISTORY_ADDED):\n");
    start_tick = GetTickCount();
    standin_call_tool(host, "clip_tray", CALL_HISTORY_ADDED);
    /* Long enough for the sample settings; the thread ends by itself. */
    Sleep(2500);
    standin_stop(host);
    return images_shown > 0 ? 0 : 1;
}

/* The visible dialog owned by owner, waited for up to 10 s; null if none. */
static HWND find_owned_dialog(HWND owner)
{
    for (int i = 0; i < 500; i++) {
        Sleep(20);
        HWND found = NULL;
        while ((found = FindWindowExA(NULL, found, "#32770", NULL)) != NULL)
            if (GetWindow(found, GW_OWNER) == owner && IsWindowVisible(found))
                return found;
    }
    return NULL;
}

/* Cancels a dialog and waits (10 s at most) until it is gone. */
static void cancel_dialog(HWND dialog)
{
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    for (int i = 0; i < 500 && IsWindow(dialog); i++)
        Sleep(20);
}

static int show_dialog(const char *dll, const char *tool, const char *rect_file,
                       const char *done_file, int button)
{
    StandinHost *host = standin_start();
    if (host == NULL || standin_load_plugin(host, dll) < 0)
        return 1;
    if (!standin_call_property_async(host, tool))
        return 1;
    HWND property = find_owned_dialog(standin_window(host));
    if (property == NULL)
        return 1;
    HWND dialog = property;
    if (button != 0) {
        /* The click is posted: the property dialog runs the dialog it opens
         * in a modal loop of its own. */
        PostMessageA(GetDlgItem(property, button), BM_CLICK, 0, 0);
        dialog = find_owned_dialog(property);
        if (dialog == NULL) {
            cancel_dialog(property);
            standin_wait_call(host, 10000, NULL);
            standin_stop(host);
            return 1;
        }
    }
    SetWindowPos(dialog, HWND_TOP, 16, 16, 0, 0, SWP_NOSIZE);
    SetForegroundWindow(dialog);
    Sleep(500); /* painted */
    RECT box;
    GetWindowRect(dialog, &box);
    FILE *out = fopen(rect_file, "w");
    if (out == NULL)
        return 1;
    fprintf(out, "%ld %ld %ld %ld\n", box.left, box.top, box.right - box.left,
            box.bottom - box.top);
    fclose(out);
    for (int i = 0; i < 1500 && GetFileAttributesA(done_file) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(20);
    if (dialog != property)
        cancel_dialog(dialog);
    cancel_dialog(property);
    standin_wait_call(host, 10000, NULL);
    standin_stop(host);
    return 0;
}

int main(int argc, char **argv)
{
    InitializeCriticalSection(&lock);
    if (argc == 3 && strcmp(argv[1], "tray") == 0)
        return show_tray(argv[2]);
    if ((argc == 6 || argc == 7) && strcmp(argv[1], "dialog") == 0)
        return show_dialog(argv[2], argv[3], argv[4], argv[5], argc == 7 ? atoi(argv[6]) : 0);
    fprintf(stderr, "usage: clip_show tray DLL | clip_show dialog DLL TOOL RECTFILE DONEFILE "
                    "[BUTTON]\n");
    return 2;
}
