/* Threads that keep their plug-in loaded while they run (see plugin_thread_win.h). */
#include "support/plugin_thread_win.h"

int start_plugin_thread(LPTHREAD_START_ROUTINE body, void *parameter, DWORD flags, HANDLE *thread)
{
    if (thread != NULL)
        *thread = NULL;
    HMODULE held = NULL;
    /* The module that holds this code, whichever plug-in it is linked into. */
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&start_plugin_thread,
                            &held))
        return 0;
    HANDLE started = CreateThread(NULL, 0, body, parameter, flags, NULL);
    if (started == NULL) {
        FreeLibrary(held);
        return 0;
    }
    if (thread != NULL)
        *thread = started;
    else
        CloseHandle(started);
    return 1;
}

void end_plugin_thread(DWORD exit_code)
{
    HMODULE module = NULL;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&end_plugin_thread, &module);
    FreeLibraryAndExitThread(module, exit_code);
}

int pin_system_library(const char *dll_name)
{
    HMODULE library = NULL;
    /* Pinning a library already pinned changes nothing, so every caller may
     * pin again rather than keep a flag. */
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, dll_name, &library) ? 1 : 0;
}
