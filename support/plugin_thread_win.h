/*
 * Threads that a plug-in starts and nobody waits for (tool workers, the tray
 * animation, NIRUShare's listener and sends). Each holds a reference to the
 * plug-in's module from before it starts until it ends, so that NIRU
 * unloading the plug-in meanwhile leaves the code in place: the module goes
 * only when the last such thread has ended. Threads that a system library
 * starts for a call of the plug-in (an asynchronous sound) cannot be held
 * so: their library is pinned instead. Win32.
 */
#ifndef SUPPORT_PLUGIN_THREAD_WIN_H
#define SUPPORT_PLUGIN_THREAD_WIN_H

#include <windows.h>

/* Takes a reference to this module and starts body(parameter) with the
 * CreateThread flags (0 or CREATE_SUSPENDED). The body must end through
 * end_plugin_thread, never by returning. Returns 1 and, when thread is not
 * null, the thread's handle there (the caller closes it; with null the
 * handle is closed here); 0 when the thread was not started: the reference
 * is given back and parameter stays the caller's. Not for use inside
 * DllMain. */
int start_plugin_thread(LPTHREAD_START_ROUTINE body, void *parameter, DWORD flags, HANDLE *thread);

/* Ends the calling thread, started by start_plugin_thread, and gives back
 * its reference to the module (FreeLibraryAndExitThread, so that the code
 * that drops the reference never runs after the module is gone). */
[[noreturn]] void end_plugin_thread(DWORD exit_code);

/* Keeps the loaded system library dll_name (for example "winmm.dll") in
 * the process until it ends. For a library that goes on working on a
 * thread of its own after the plug-in's call has returned (PlaySoundA with
 * SND_ASYNC plays on a thread of winmm's): nothing tells when that thread
 * ends, and a library that only the plug-in imports would otherwise be
 * unloaded with the plug-in, under that thread. Call it before the call
 * that starts such work. Returns 1 when the library is pinned, 0 when it is
 * not loaded. */
int pin_system_library(const char *dll_name);

#endif
