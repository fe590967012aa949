/*
 * Unloading plug-ins as a real host may: FreeLibrary at once, at the worst
 * moment if asked, and a watch over the address range each unloaded module
 * had, and those of the libraries that went with it. A thread that goes on
 * in code that is gone faults there; a vectored handler catches that fault,
 * records it with the host and ends the thread, so that the test process
 * lives on to report it (once the host has stopped, nobody is left to report
 * to: the fault then ends the program through the crash report). Threads the
 * plug-in started that still run while the module is gone are found by
 * standin_check_unloaded.
 */
#include "standin/standin_internal.h"

#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { FREED_RANGES = 256 };

struct FreedRange {
    uintptr_t base;
    DWORD size;
    StandinHost *host; /* null once the host has stopped */
    char name[MAX_PATH + 64];
};

static CRITICAL_SECTION range_lock;
static volatile LONG range_lock_ready;
static FreedRange freed_ranges[FREED_RANGES];
static int freed_range_count;
static PVOID fault_handler;

static void lock_ranges(void)
{
    enter_lazy_lock(&range_lock, &range_lock_ready);
}

DWORD module_image_size(HMODULE module)
{
    const BYTE *base = (const BYTE *)module;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return 0;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt->OptionalHeader.SizeOfImage : 0;
}

/* Where a thread that ran into freed code goes instead: it ends. */
static void WINAPI end_faulting_thread(void)
{
    ExitThread(0xDEAD);
}

static LONG CALLBACK catch_freed_code(EXCEPTION_POINTERS *info)
{
    uintptr_t at = (uintptr_t)info->ExceptionRecord->ExceptionAddress;
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    MEMORY_BASIC_INFORMATION memory;
    if (VirtualQuery((const void *)at, &memory, sizeof memory) != 0 && memory.Type == MEM_IMAGE &&
        memory.State == MEM_COMMIT)
        return EXCEPTION_CONTINUE_SEARCH; /* code that is there: not ours to judge */
    lock_ranges();
    const FreedRange *range = NULL;
    for (int i = 0; i < freed_range_count && range == NULL; i++) {
        if (at >= freed_ranges[i].base && at < freed_ranges[i].base + freed_ranges[i].size)
            range = &freed_ranges[i];
    }
    if (range == NULL) {
        LeaveCriticalSection(&range_lock);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (range->host == NULL) {
        /* The host that unloaded it has stopped: no test reads a violation
         * any more, and ending the thread quietly would hide the fault. Left
         * unhandled, it ends the program with the crash report, which names
         * the module. */
        LeaveCriticalSection(&range_lock);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    add_violation(range->host,
                  "code of %s ran after it was unloaded: thread %lu at 0x%08lX (the thread "
                  "was ended)",
                  range->name, (unsigned long)GetCurrentThreadId(), (unsigned long)at);
    InterlockedIncrement(&range->host->code_after_unload);
    LeaveCriticalSection(&range_lock);
    info->ContextRecord->Eip = (DWORD)(uintptr_t)end_faulting_thread;
    info->ContextRecord->Esp = (info->ContextRecord->Esp - 256) & ~(DWORD)15;
    return EXCEPTION_CONTINUE_EXECUTION;
}

static void watch_freed_range(StandinHost *host, HMODULE module, DWORD size, const char *name)
{
    lock_ranges();
    if (fault_handler == NULL)
        fault_handler = AddVectoredExceptionHandler(1, catch_freed_code);
    FreedRange *range = NULL;
    for (int i = 0; i < freed_range_count && range == NULL; i++) {
        if (freed_ranges[i].base == (uintptr_t)module)
            range = &freed_ranges[i];
    }
    if (range == NULL && freed_range_count < FREED_RANGES)
        range = &freed_ranges[freed_range_count++];
    if (range != NULL) {
        range->base = (uintptr_t)module;
        range->size = size;
        range->host = host;
        lstrcpynA(range->name, name, sizeof range->name);
    }
    LeaveCriticalSection(&range_lock);
}

int freed_module_at(uintptr_t at, char *name, size_t size, uintptr_t *base)
{
    /* Read without the lock: the crash report calls it, maybe on a thread
     * that stopped while holding it. */
    for (int i = freed_range_count - 1; i >= 0; i--) {
        const FreedRange *range = &freed_ranges[i];
        if (at >= range->base && at < range->base + range->size) {
            lstrcpynA(name, range->name, (int)size);
            *base = range->base;
            return 1;
        }
    }
    return 0;
}

void forget_freed_ranges(StandinHost *host)
{
    lock_ranges();
    for (int i = 0; i < freed_range_count; i++) {
        if (freed_ranges[i].host == host)
            freed_ranges[i].host = NULL;
    }
    LeaveCriticalSection(&range_lock);
}

void list_modules(ModuleList *list)
{
    list->spans = NULL;
    list->count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    int capacity = 0;
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        if (list->count == capacity) {
            capacity = capacity ? capacity * 2 : 64;
            ModuleSpan *grown =
                (ModuleSpan *)realloc(list->spans, (size_t)capacity * sizeof *grown);
            if (grown == NULL)
                break;
            list->spans = grown;
        }
        ModuleSpan *span = &list->spans[list->count++];
        span->base = (uintptr_t)entry.modBaseAddr;
        span->size = entry.modBaseSize;
        lstrcpynA(span->name, entry.szModule, sizeof span->name);
    }
    CloseHandle(snapshot);
}

void free_module_list(ModuleList *list)
{
    free(list->spans);
    list->spans = NULL;
    list->count = 0;
}

void note_libraries_loaded_with(HostPlugin *plugin, const ModuleList *before)
{
    ModuleList now;
    list_modules(&now);
    int kept = 0;
    for (int i = 0; i < now.count; i++) {
        int known = now.spans[i].base == (uintptr_t)plugin->module;
        for (int k = 0; k < before->count && !known; k++)
            known = before->spans[k].base == now.spans[i].base;
        if (!known)
            now.spans[kept++] = now.spans[i];
    }
    now.count = kept;
    free_module_list(&plugin->libraries);
    plugin->libraries = now;
}

void unload_module(StandinHost *host, HostPlugin *plugin)
{
    if (plugin->unloaded)
        return;
    plugin->size = module_image_size(plugin->module);
    strict_enter_dllmain(plugin->module, "detach");
    FreeLibrary(plugin->module);
    strict_leave_dllmain();
    plugin->unloaded = 1;
    watch_freed_range(host, plugin->module, plugin->size, plugin->file_name);
    /* The libraries that came in with the plug-in (its imports that nothing
     * else had loaded) go with it, now or when the last thread that holds
     * the plug-in ends. A thread that such a library started for one of the
     * plug-in's calls (an asynchronous sound) and that runs on after that
     * faults there, as the plug-in's own would: it is the plug-in's to
     * answer for. A library still mapped is not watched in effect: only
     * faults where no image is mapped count. */
    for (int i = 0; i < plugin->libraries.count; i++) {
        const ModuleSpan *span = &plugin->libraries.spans[i];
        char name[MAX_PATH + 64];
        snprintf(name, sizeof name, "%s (loaded with %s)", span->name, plugin->file_name);
        watch_freed_range(host, (HMODULE)span->base, span->size, name);
    }
}

void standin_set_unload_at_once(StandinHost *host, int at_once)
{
    if (host != NULL)
        InterlockedExchange(&host->unload_at_once, at_once != 0);
}

struct UnloadRequest {
    int plugin;
    int result;
};

static LRESULT unload_on_host(StandinHost *host, void *data)
{
    UnloadRequest *request = (UnloadRequest *)data;
    HostPlugin *plugin = &host->plugins[request->plugin];
    if (plugin->unloaded || host->busy > 0)
        return 0;
    /* Its tools can no longer be called. */
    for (int i = 0; i < host->tool_count; i++) {
        if (host->tools[i].plugin == request->plugin) {
            host->tools[i].function = NULL;
            host->tools[i].property = NULL;
        }
    }
    unload_module(host, plugin);
    request->result = 1;
    return 0;
}

int standin_unload_plugin(StandinHost *host, const char *dll_name)
{
    if (host == NULL || dll_name == NULL || GetCurrentThreadId() == host->thread_id)
        return 0;
    int index = -1;
    for (int i = 0; i < host->plugin_count && index < 0; i++) {
        if (!host->plugins[i].unloaded && lstrcmpiA(host->plugins[i].file_name, dll_name) == 0)
            index = i;
    }
    if (index < 0)
        return 0;
    if (!InterlockedCompareExchange(&host->unload_at_once, 0, 0) &&
        !wait_plugin_threads(host->plugins[index].module, 5000))
        fprintf(stderr, "standin: %s unloaded while a thread it started still runs\n", dll_name);
    UnloadRequest request = {index, 0};
    run_on_host(host, unload_on_host, &request);
    return request.result;
}

typedef LONG(WINAPI *LoaderLockFunction)(ULONG, ULONG *, ULONG_PTR *);
typedef LONG(WINAPI *LoaderUnlockFunction)(ULONG, ULONG_PTR);

struct CallUnloadRequest {
    const char *func_name;
    uint32_t call_type;
    int result;
};

/* Holds the loader lock over the call and the unload: a thread that starts
 * meanwhile (the plug-in's, or one a system library starts for it) needs
 * the lock to attach before it runs its first instruction, so each one
 * starts only once FreeLibrary has returned, as one may on a loaded machine
 * that has not yet given it a turn. */
static LRESULT call_and_unload_on_host(StandinHost *host, void *data)
{
    CallUnloadRequest *request = (CallUnloadRequest *)data;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    LoaderLockFunction lock_loader =
        (LoaderLockFunction)(void *)GetProcAddress(ntdll, "LdrLockLoaderLock");
    LoaderUnlockFunction unlock_loader =
        (LoaderUnlockFunction)(void *)GetProcAddress(ntdll, "LdrUnlockLoaderLock");
    int tool = -1;
    for (int i = 0; i < host->tool_count && tool < 0; i++) {
        if (host->tools[i].function != NULL &&
            strcmp(host->tools[i].descriptor.func_name, request->func_name) == 0)
            tool = i;
    }
    if (tool < 0 || lock_loader == NULL || unlock_loader == NULL || host->busy > 0)
        return 0;
    ULONG_PTR cookie = 0;
    if (lock_loader(0, NULL, &cookie) != 0)
        return 0;
    HostCall call = {0, tool, request->call_type, 0, 0, NULL};
    request->result = run_call(host, &call);
    int plugin = host->tools[tool].plugin;
    for (int i = 0; i < host->tool_count; i++) {
        if (host->tools[i].plugin == plugin) {
            host->tools[i].function = NULL;
            host->tools[i].property = NULL;
        }
    }
    unload_module(host, &host->plugins[plugin]);
    unlock_loader(0, cookie);
    return 0;
}

int standin_call_and_unload(StandinHost *host, const char *func_name, uint32_t call_type)
{
    if (host == NULL || func_name == NULL || on_host_thread(host))
        return -1;
    CallUnloadRequest request = {func_name, call_type, -1};
    run_on_host(host, call_and_unload_on_host, &request);
    return request.result;
}

int standin_check_unloaded(StandinHost *host, DWORD watch_ms)
{
    if (host == NULL || GetCurrentThreadId() == host->thread_id)
        return 0;
    /* A running thread is taken for one only when seen twice, 100 ms apart. */
    if (watch_ms < 150)
        watch_ms = 150;
    DWORD start = GetTickCount();
    int found = 0;
    for (;;) {
        for (int i = 0; i < host->plugin_count; i++) {
            HostPlugin *plugin = &host->plugins[i];
            if (plugin->unloaded)
                found += find_threads_after_unload(host, plugin->module, plugin->size,
                                                   plugin->file_name);
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= watch_ms)
            break;
        wait_handling_messages(NULL, watch_ms - elapsed < 10 ? watch_ms - elapsed : 10, 1);
    }
    LONG faults = InterlockedExchange(&host->code_after_unload, 0);
    return found + (int)faults;
}
