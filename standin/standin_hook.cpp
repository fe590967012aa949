/*
 * Import patching for tests: replaces the address a loaded module calls for
 * one imported function, so that a test can watch or steer what a plug-in
 * asks of the system (tray updates, icon loads, sounds, shell opens, the
 * user name).
 */
#include "standin/standin_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Replaces one import address slot; *original receives the old value the
 * first time. */
static int patch_slot(void **slot, void *replacement, void **original, int *patched)
{
    // The loader often leaves the import table in read-only pages, so the slot is made writable
    // for the store and gets its former protection back afterwards.
    DWORD protection;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
        return 0;
    // Once a slot holds a replacement, its old value is no longer the real function. The guard
    // keeps the first value when one module imports the function twice. It lasts for one
    // standin_hook_import call: hooking the same slot in a second call hands out the earlier
    // replacement.
    if (original != NULL && !*patched)
        *original = *slot;
    *slot = replacement;
    // VirtualProtect fails when its last argument is null, so protection is reused to take the
    // value that nobody needs.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
    *patched = 1;
    return 1;
}

int standin_hook_import(HMODULE module, const char *import_dll, const char *func_name,
                        void *replacement, void **original)
{
    // The result is 1 when at least one slot was patched. A module that does not import the
    // function yields 0, just like a bad argument.
    if (module == NULL || import_dll == NULL || func_name == NULL)
        return 0;
    // A module handle is the address where the image is mapped. The offsets in its headers count
    // from there, so base is added to each before use.
    const BYTE *base = (const BYTE *)module;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return 0;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return 0;
    const IMAGE_DATA_DIRECTORY *directory =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory->VirtualAddress == 0)
        return 0;
    /* Where the name table is missing (a bound image), the slot is found by
     * the address the real function has now. */
    HMODULE exporter = GetModuleHandleA(import_dll);
    // Stays null when the exporting DLL is not loaded. The search by name below still works then;
    // the search by address is skipped.
    void *real = exporter != NULL ? (void *)GetProcAddress(exporter, func_name) : NULL;
    int patched = 0;
    const IMAGE_IMPORT_DESCRIPTOR *import =
        (const IMAGE_IMPORT_DESCRIPTOR *)(base + directory->VirtualAddress);
    for (; import->Name != 0; import++) {
        // DLL names are compared without case, since import tables spell them differently
        // (KERNEL32.dll, kernel32.dll). Function names are case-sensitive and go through strcmp.
        // The loop runs on after a match because a DLL may have more than one descriptor.
        if (lstrcmpiA((const char *)(base + import->Name), import_dll) != 0)
            continue;
        // Two parallel tables: the loader overwrote FirstThunk with addresses, while
        // OriginalFirstThunk still holds the names. Name i therefore belongs to slot i.
        void **slots = (void **)(base + import->FirstThunk);
        if (import->OriginalFirstThunk != 0) {
            const IMAGE_THUNK_DATA *names =
                (const IMAGE_THUNK_DATA *)(base + import->OriginalFirstThunk);
            for (int i = 0; names[i].u1.AddressOfData != 0; i++) {
                // An import by ordinal carries a number instead of the offset of a name, so
                // reading it as a name would follow a wild pointer.
                if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                    continue;
                const IMAGE_IMPORT_BY_NAME *by_name =
                    (const IMAGE_IMPORT_BY_NAME *)(base + names[i].u1.AddressOfData);
                if (strcmp((const char *)by_name->Name, func_name) == 0)
                    patch_slot(&slots[i], replacement, original, &patched);
            }
        } else if (real != NULL) {
            for (int i = 0; slots[i] != NULL; i++) {
                if (slots[i] == real)
                    patch_slot(&slots[i], replacement, original, &patched);
            }
        }
    }
    return patched;
}

/* Threads that plug-ins started, so that standin_stop can wait for them
 * before it unloads their code. Process-wide: the hooks have no host. */
struct PluginThread {
    // Serves as a key for comparing. No reference is held on the module, so after unloading this
    // is an address without code behind it.
    HMODULE module;
    // The list's own duplicate, independent of the handle the plug-in got and may close.
    // wait_plugin_threads closes it once the thread has ended.
    HANDLE thread;
    DWORD id;
    // Lets find_threads_after_unload recognise a thread whose code lies in the module although the
    // starting call came from another one.
    void *start;
    LONG serial;        /* 1, 2, ... in the order the threads were started */
    DWORD gone_seen_at; /* when it was first seen running with its module gone */
    int gone_seen;
    int reported;
};

// Guards the list, its counts and the serial counter. The hooks can run on whichever thread a
// plug-in starts another from.
static CRITICAL_SECTION thread_lock;
static volatile LONG thread_lock_ready;
// Growth moves the array and a removal puts the last entry into the gap, so a pointer or index
// into it holds good only while the lock is held. The order is not the order of starting; serial
// tells that.
static PluginThread *plugin_threads;
static int plugin_thread_count, plugin_thread_capacity;
static LONG plugin_thread_serial;

typedef HANDLE(WINAPI *CreateThreadFunction)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                             LPVOID, DWORD, LPDWORD);
typedef uintptr_t(__cdecl *BeginThreadFunction)(void *, unsigned, unsigned(__stdcall *)(void *),
                                                void *, unsigned, unsigned *);
// The hooks call these without a null check, so watch_plugin_threads installs a hook only after it
// has found the matching function.
static CreateThreadFunction real_create_thread;
static BeginThreadFunction real_begin_thread;

static void lock_threads(void)
{
    enter_lazy_lock(&thread_lock, &thread_lock_ready);
}

/* Keeps a handle of a new thread under the module that the call came from;
 * the handle may suspend the thread and read its registers, for the search
 * for code that runs after its module was unloaded. */
static void remember_thread(void *caller, HANDLE thread, void *start, DWORD id)
{
    HMODULE module = NULL;
    HANDLE copy = NULL;
    // Asking for the module with an unchanged reference count matters: a counted reference would
    // keep the plug-in loaded after its FreeLibrary. If a step fails, the thread runs on but is
    // not listed.
    if (thread == NULL ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)caller, &module) ||
        !DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy,
                         SYNCHRONIZE | THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT |
                             THREAD_QUERY_INFORMATION,
                         FALSE, 0))
        return;
    lock_threads();
    if (plugin_thread_count == plugin_thread_capacity) {
        int capacity = plugin_thread_capacity ? plugin_thread_capacity * 2 : 16;
        PluginThread *grown =
            (PluginThread *)realloc(plugin_threads, (size_t)capacity * sizeof *grown);
        // When realloc fails the old array is still valid and stays in use. The new entry is
        // dropped and its handle closed at the end.
        if (grown != NULL) {
            plugin_threads = grown;
            plugin_thread_capacity = capacity;
        }
    }
    if (plugin_thread_count < plugin_thread_capacity) {
        PluginThread *entry = &plugin_threads[plugin_thread_count];
        memset(entry, 0, sizeof *entry);
        entry->module = module;
        entry->thread = copy;
        entry->id = id;
        entry->start = start;
        entry->serial = ++plugin_thread_serial;
        plugin_thread_count++;
        // The list owns the handle from here on; null keeps the cleanup below from closing it.
        copy = NULL;
    }
    LeaveCriticalSection(&thread_lock);
    if (copy != NULL)
        CloseHandle(copy);
}

static HANDLE WINAPI watched_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                           LPTHREAD_START_ROUTINE start, LPVOID data, DWORD flags,
                                           LPDWORD id)
{
    // Must be read in the hook itself. In a helper, the return address would point into this hook,
    // and the thread would be booked under the wrong module.
    void *caller = __builtin_return_address(0);
    if (!strict_thread_start_allowed(caller)) {
        // A refused start has to look like a real failure to the plug-in: a null handle with an
        // error code set.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    // The plug-in may pass null for the id, but the list needs one for its reports.
    DWORD own_id = 0;
    HANDLE thread =
        real_create_thread(security, stack, start, data, flags, id != NULL ? id : &own_id);
    remember_thread(caller, thread, (void *)start, id != NULL ? *id : own_id);
    return thread;
}

static uintptr_t __cdecl watched_begin_thread(void *security, unsigned stack,
                                              unsigned(__stdcall *start)(void *), void *data,
                                              unsigned flags, unsigned *id)
{
    void *caller = __builtin_return_address(0);
    if (!strict_thread_start_allowed(caller)) {
        // _beginthreadex reports failure by returning 0 with errno set, unlike CreateThread, so
        // the refusal follows that form.
        errno = EAGAIN;
        return 0;
    }
    unsigned own_id = 0;
    uintptr_t thread =
        real_begin_thread(security, stack, start, data, flags, id != NULL ? id : &own_id);
    remember_thread(caller, (HANDLE)thread, (void *)start, id != NULL ? *id : own_id);
    return thread;
}

void watch_plugin_threads(HMODULE module)
{
    if (real_create_thread == NULL)
        real_create_thread = (CreateThreadFunction)(void *)GetProcAddress(
            GetModuleHandleA("kernel32.dll"), "CreateThread");
    HMODULE crt = GetModuleHandleA("msvcrt.dll");
    if (real_begin_thread == NULL && crt != NULL)
        real_begin_thread = (BeginThreadFunction)(void *)GetProcAddress(crt, "_beginthreadex");
    // No place for the old address is passed, since the real function was already looked up in the
    // exporting DLL. That also keeps a second call for the same module from storing a hook as the
    // real function.
    if (real_create_thread != NULL)
        standin_hook_import(module, "kernel32.dll", "CreateThread", (void *)watched_create_thread,
                            NULL);
    if (real_begin_thread != NULL)
        standin_hook_import(module, "msvcrt.dll", "_beginthreadex", (void *)watched_begin_thread,
                            NULL);
}

int wait_plugin_threads(HMODULE module, DWORD timeout_ms)
{
    /* The handles are taken out first: answering a message may start a
     * thread, which changes the list. */
    lock_threads();
    int count = 0;
    // The extra element keeps the size above zero, because malloc(0) may return null and would be
    // taken for a failure.
    HANDLE *handles = (HANDLE *)malloc((size_t)(plugin_thread_count + 1) * sizeof *handles);
    for (int i = 0; handles != NULL && i < plugin_thread_count; i++) {
        if (plugin_threads[i].module == module)
            handles[count++] = plugin_threads[i].thread;
    }
    LeaveCriticalSection(&thread_lock);
    if (handles == NULL)
        return 0;
    DWORD start = GetTickCount();
    int running = 0;
    for (int i = 0; i < count; i++) {
        // All threads share one time limit. With 1000 ms, a first thread that takes 300 leaves 700
        // for the second; once the time is used up, the rest are tested with a wait of 0. The
        // unsigned difference stays right when the tick count wraps.
        DWORD elapsed = GetTickCount() - start;
        /* Answering messages that other threads send: a worker may be
         * waiting for the host window's answer. */
        if (!wait_handling_messages(handles[i], elapsed < timeout_ms ? timeout_ms - elapsed : 0, 0))
            running++;
    }
    free(handles);
    /* Ended threads leave the list. */
    lock_threads();
    for (int i = 0; i < plugin_thread_count;) {
        PluginThread *entry = &plugin_threads[i];
        if (entry->module == module && WaitForSingleObject(entry->thread, 0) == WAIT_OBJECT_0) {
            CloseHandle(entry->thread);
            // The last entry fills the gap, so i stays where it is and that entry is tested next.
            // Advancing here would skip it.
            plugin_threads[i] = plugin_threads[--plugin_thread_count];
        } else {
            i++;
        }
    }
    LeaveCriticalSection(&thread_lock);
    return running == 0;
}

int plugin_thread_serial_now(void)
{
    lock_threads();
    int serial = (int)plugin_thread_serial;
    LeaveCriticalSection(&thread_lock);
    return serial;
}

int plugin_threads_running_since(int serial)
{
    int running = 0;
    lock_threads();
    for (int i = 0; i < plugin_thread_count && !running; i++) {
        // The comparison is strict: after a noted serial of 5, threads 6 and later count. A wait
        // of 0 that times out means the thread has not ended.
        if (plugin_threads[i].serial > serial &&
            WaitForSingleObject(plugin_threads[i].thread, 0) == WAIT_TIMEOUT)
            running = 1;
    }
    LeaveCriticalSection(&thread_lock);
    return running;
}

/* Whether the image that was at base is mapped there now. */
static int image_mapped(const void *base)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(base, &info, sizeof info) == 0)
        return 0;
    // The address may since have gone to a heap block or to an image that begins lower; the type
    // and the allocation base rule these out.
    return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && info.AllocationBase == base;
}

int find_threads_after_unload(StandinHost *host, HMODULE module, DWORD size, const char *dll_name)
{
    int found = 0;
    DWORD now = GetTickCount();
    if (image_mapped(module))
        return 0; /* a thread still holds it: its code is there */
    lock_threads();
    for (int i = 0; i < plugin_thread_count; i++) {
        PluginThread *entry = &plugin_threads[i];
        uintptr_t start = (uintptr_t)entry->start, base = (uintptr_t)module;
        // The range is half open: with base 0x10000000 and size 0x5000, the last address inside is
        // 0x10004FFF.
        int started_there = entry->module == module || (start >= base && start < base + size);
        if (!started_there || entry->reported ||
            WaitForSingleObject(entry->thread, 0) != WAIT_TIMEOUT)
            continue;
        // The first sighting just notes the time, because a thread may be on its last
        // instructions. A report therefore takes at least two calls of this function.
        if (!entry->gone_seen) {
            entry->gone_seen = 1;
            entry->gone_seen_at = now;
            continue;
        }
        // First seen at tick 1000, a thread is passed over at 1050 and reported at 1100 if it
        // still runs.
        if (now - entry->gone_seen_at < 100)
            continue;
        entry->reported = 1;
        CONTEXT context;
        memset(&context, 0, sizeof context);
        context.ContextFlags = CONTEXT_CONTROL;
        char where[96] = "";
        // The registers of a running thread are not reliable, so it is stopped while they are
        // read. If either step fails, where stays empty and the report goes out without the
        // address.
        if (SuspendThread(entry->thread) != (DWORD)-1) {
            if (GetThreadContext(entry->thread, &context))
                snprintf(where, sizeof where, ", at 0x%08lX%s", (unsigned long)context.Eip,
                         context.Eip >= base && context.Eip < base + size ? " in the freed range"
                                                                          : "");
            // Resumed before add_violation, which allocates memory and takes a lock: a stopped
            // thread could be holding what those calls need.
            ResumeThread(entry->thread);
        }
        // Takes violation_lock while thread_lock is held. Code that needs both must keep this
        // order or risk a deadlock.
        add_violation(host,
                      "thread %lu started by %s (at 0x%08lX) still runs after %s was "
                      "unloaded%s",
                      (unsigned long)entry->id, dll_name, (unsigned long)start, dll_name, where);
        found++;
    }
    LeaveCriticalSection(&thread_lock);
    return found;
}
