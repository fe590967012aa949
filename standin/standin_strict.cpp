/*
 * The strict side of the stand-in host: hooks on the plug-ins' imports that
 * make the nth allocation, thread start or file open fail, and that report
 * calls Windows forbids where they are made (inside DllMain, on shared
 * icons). Process-wide, as the hooks know no host: each loaded module is
 * registered with the host that loaded it, and a report goes to that host.
 */
#include "standin/standin_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* --- the plug-in modules and their hosts --- */

enum { STRICT_MODULES = 64, SHARED_ICONS = 256 };

// One slot of the table. Both fields are set and cleared together under strict_lock, and a null
// module marks the slot as free.
struct StrictModule {
    HMODULE module;
    StandinHost *host;
};

// Guards the module table, the shared icon list and the writes to fault_first. It is set up on
// first use, with strict_lock_ready recording that.
static CRITICAL_SECTION strict_lock;
static volatile LONG strict_lock_ready;
static StrictModule strict_modules[STRICT_MODULES];
// Kept as an "off" flag so that its zero start value means the checks are on by default.
static LONG rule_checks_off;

static void lock_strict(void)
{
    enter_lazy_lock(&strict_lock, &strict_lock_ready);
}

static void unlock_strict(void)
{
    LeaveCriticalSection(&strict_lock);
}

/* The module that code at address belongs to, without taking a reference. */
static HMODULE module_of(const void *address)
{
    HMODULE module = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)address, &module))
        return NULL;
    return module;
}

/* The file name of a module without its folder. */
static void module_name(HMODULE module, char *out, size_t size)
{
    char path[MAX_PATH];
    DWORD n = module != NULL ? GetModuleFileNameA(module, path, sizeof path) : 0;
    // Zero covers both a null module and a failed query, and a length that fills the buffer means
    // the path was cut. Either way a general name is used instead of a partial one.
    if (n == 0 || n >= sizeof path) {
        snprintf(out, size, "a plug-in");
        return;
    }
    const char *base = path;
    for (const char *at = path; *at != '\0'; at++) {
        if (*at == '\\' || *at == '/')
            base = at + 1;
    }
    lstrcpynA(out, base, (int)size);
}

/* The host that loaded the module code at address belongs to. A caller
 * outside every plug-in is a test's own hook on the same import, chained to
 * this one: the call is then taken for one of the last registered host's
 * plug-ins (*direct 0). Null when no host is registered. */
static StandinHost *host_of_caller(const void *address, HMODULE *module_out, int *direct)
{
    // The address is resolved before the lock is taken, so the lock covers only the scan of the
    // table.
    HMODULE module = module_of(address);
    StandinHost *host = NULL, *last = NULL;
    lock_strict();
    for (int i = 0; i < STRICT_MODULES; i++) {
        if (strict_modules[i].module != NULL && strict_modules[i].module == module)
            host = strict_modules[i].host;
        // Ends as the host in the highest occupied slot: with host A in slot 0 and host B in slot
        // 1, an unknown caller is attributed to B.
        if (strict_modules[i].host != NULL)
            last = strict_modules[i].host;
    }
    unlock_strict();
    *module_out = module;
    *direct = host != NULL;
    // An exact match on the module wins. The fallback is null only when the table holds no host.
    return host != NULL ? host : last;
}

// Takes the first slot that is free or already holds this module, so a module can be registered
// again with a new host. When neither kind of slot is found the table stays unchanged.
void strict_register_module(StandinHost *host, HMODULE module)
{
    lock_strict();
    for (int i = 0; i < STRICT_MODULES; i++) {
        if (strict_modules[i].module == NULL || strict_modules[i].module == module) {
            strict_modules[i].module = module;
            strict_modules[i].host = host;
            break;
        }
    }
    unlock_strict();
}

// Frees every slot of the host, so that later lookups in the table no longer yield its pointer.
// The slots can then be taken by other modules.
void strict_forget_host(StandinHost *host)
{
    lock_strict();
    for (int i = 0; i < STRICT_MODULES; i++) {
        if (strict_modules[i].host == host) {
            strict_modules[i].module = NULL;
            strict_modules[i].host = NULL;
        }
    }
    unlock_strict();
}

void standin_set_rule_checks(int on)
{
    InterlockedExchange(&rule_checks_off, on ? 0 : 1);
}

// The exchange of 0 for 0 changes nothing and serves as an atomic read. The same idiom reads the
// other flags and counters below.
int strict_rule_checks_on(void)
{
    return InterlockedCompareExchange(&rule_checks_off, 0, 0) == 0;
}

/* A broken rule: a violation of the host that loaded the caller. */
static void rule_broken(const void *caller, const char *what)
{
    // With the checks switched off nothing is looked up or reported, while fault injection goes on
    // independently.
    if (!strict_rule_checks_on())
        return;
    HMODULE module = NULL;
    int direct = 0;
    StandinHost *host = host_of_caller(caller, &module, &direct);
    // module_name is limited to MAX_PATH, and the 40 bytes beyond that leave room for the suffix
    // appended below, which is 33 characters long.
    char name[MAX_PATH + 40];
    module_name(module, name, MAX_PATH);
    if (!direct)
        lstrcatA(name, " (a hook over a plug-in's import)");
    // Without any registered host there is nowhere to record a violation, so the text goes to
    // stderr.
    if (host != NULL)
        add_violation(host, "%s: %s", name, what);
    else
        fprintf(stderr, "standin: %s: %s\n", name, what);
}

/* --- inside DllMain --- */

/* The thread that is inside a plug-in's DllMain (its LoadLibrary or
 * FreeLibrary by the host), and the module. */
static volatile DWORD dllmain_thread;
// Describes the same single DllMain call as the thread id above, so one call is tracked at a time
// in the whole process.
static HMODULE volatile dllmain_module;
static const char *volatile dllmain_reason;

// Called on the thread that is about to load or free the module, since it records the current
// thread id. It must be paired with strict_leave_dllmain, or later calls on that thread would
// still count as made inside DllMain.
void strict_enter_dllmain(HMODULE module, const char *reason)
{
    dllmain_module = module;
    dllmain_reason = reason;
    // The id is published last because in_dllmain looks only at it: once it matches, the module
    // and the reason are already in place.
    InterlockedExchange((volatile LONG *)&dllmain_thread, (LONG)GetCurrentThreadId());
}

void strict_leave_dllmain(void)
{
    // Cleared first, in the reverse order of entering, so the mark is gone before the module is.
    // Zero is no valid thread id and so matches no caller.
    InterlockedExchange((volatile LONG *)&dllmain_thread, 0);
    dllmain_module = NULL;
}

/* Whether the calling thread runs inside a plug-in's DllMain. */
static int in_dllmain(void)
{
    return InterlockedCompareExchange((volatile LONG *)&dllmain_thread, 0, 0) ==
           (LONG)GetCurrentThreadId();
}

// Reports a forbidden call when the current thread is inside DllMain and does nothing otherwise.
// It never blocks the call. With the call "FreeLibrary" and no reason set, the text begins
// "FreeLibrary inside DllMain (detach)".
static void dllmain_rule(const void *caller, const char *call)
{
    if (!in_dllmain())
        return;
    // A longer text is cut by snprintf rather than written past the end.
    char text[160];
    snprintf(text, sizeof text, "%s inside DllMain (%s): Windows forbids it under the loader lock",
             call, dllmain_reason != NULL ? dllmain_reason : "detach");
    rule_broken(caller, text);
}

// Combines both mechanisms for a thread start: a start inside DllMain is reported, yet only an
// injected fault makes the result 0. The caller has to carry out the refusal itself.
int strict_thread_start_allowed(const void *caller)
{
    dllmain_rule(caller, "a thread started");
    return !strict_should_fail(STANDIN_FAULT_THREAD, "CreateThread", caller);
}

/* --- fault injection --- */

static volatile LONG fault_kinds;
// Counted from 1 over the selected kinds together, not for each kind separately.
static volatile LONG fault_nth;
static volatile LONG fault_every_after;
static volatile LONG fault_calls;
static volatile LONG fault_fired;
static char fault_first[160];

// Arms the injection for the whole process, whichever host is passed. With nth 0 or less it only
// disarms and resets the counters.
void standin_fail_nth(StandinHost *host, uint32_t kinds, int nth, int every_after)
{
    (void)host;
    // The kinds are cleared first so that new calls stop matching while the counters are reset,
    // and they are set last, once nth and every_after are in place. Arming earlier could test a
    // call against the previous nth.
    InterlockedExchange(&fault_kinds, 0);
    InterlockedExchange(&fault_calls, 0);
    InterlockedExchange(&fault_fired, 0);
    lock_strict();
    fault_first[0] = '\0';
    unlock_strict();
    if (nth <= 0)
        return;
    InterlockedExchange(&fault_nth, nth);
    InterlockedExchange(&fault_every_after, every_after != 0);
    InterlockedExchange(&fault_kinds, (LONG)kinds);
}

// Counts the calls of the selected kinds since the last standin_fail_nth, both those that went
// through and those made to fail.
int standin_fault_calls(StandinHost *host)
{
    (void)host;
    return (int)InterlockedCompareExchange(&fault_calls, 0, 0);
}

// Counts only the calls made to fail. Without every_after this is at most 1, and 0 means that the
// nth call was never reached.
int standin_faults_fired(StandinHost *host)
{
    (void)host;
    return (int)InterlockedCompareExchange(&fault_fired, 0, 0);
}

// Returns the shared buffer itself, empty until a fault has fired. The next standin_fail_nth
// empties it, so a caller that needs the text for longer must copy it.
const char *standin_first_fault(StandinHost *host)
{
    (void)host;
    return fault_first;
}

// Decides whether this call is to fail, and counts it. With nth 3, calls 1 and 2 go through and
// call 3 fails; calls 4 and 5 fail too when every_after is set and go through when it is not.
int strict_should_fail(uint32_t kind, const char *call, const void *caller)
{
    // A kind that was not selected returns here without advancing the counter, so unrelated calls
    // do not shift which one is the nth.
    if (!((uint32_t)InterlockedCompareExchange(&fault_kinds, 0, 0) & kind))
        return 0;
    // The increment gives each call its own number, so two threads calling at once cannot both be
    // the nth.
    LONG n = InterlockedIncrement(&fault_calls);
    LONG nth = InterlockedCompareExchange(&fault_nth, 0, 0);
    int fail = n == nth || (n > nth && InterlockedCompareExchange(&fault_every_after, 0, 0));
    if (!fail)
        return 0;
    // Only the call that raises the counter to 1 writes the description, so later faults leave the
    // first one in place.
    if (InterlockedIncrement(&fault_fired) == 1) {
        char name[MAX_PATH];
        // A null caller stands for the host's own code, which has no plug-in module to name.
        if (caller != NULL)
            module_name(module_of(caller), name, sizeof name);
        else
            lstrcpynA(name, "the host", sizeof name);
        lock_strict();
        snprintf(fault_first, sizeof fault_first, "%s from %s (call %ld)", call, name, (long)n);
        unlock_strict();
    }
    return 1;
}

/* --- the hooks --- */

#define CALLER __builtin_return_address(0)

// These types must match the real functions in parameters and calling convention. In a 32-bit
// process WINAPI functions remove their own arguments from the stack while __cdecl leaves that to
// the caller, so a mismatch would corrupt the stack.
typedef HGLOBAL(WINAPI *GlobalAllocFunction)(UINT, SIZE_T);
typedef HGLOBAL(WINAPI *GlobalReAllocFunction)(HGLOBAL, SIZE_T, UINT);
typedef HLOCAL(WINAPI *LocalAllocFunction)(UINT, SIZE_T);
typedef HLOCAL(WINAPI *LocalReAllocFunction)(HLOCAL, SIZE_T, UINT);
typedef LPVOID(WINAPI *HeapAllocFunction)(HANDLE, DWORD, SIZE_T);
typedef LPVOID(WINAPI *HeapReAllocFunction)(HANDLE, DWORD, LPVOID, SIZE_T);
typedef LPVOID(WINAPI *VirtualAllocFunction)(LPVOID, SIZE_T, DWORD, DWORD);
typedef void *(__cdecl *MallocFunction)(size_t);
typedef void *(__cdecl *CallocFunction)(size_t, size_t);
typedef void *(__cdecl *ReallocFunction)(void *, size_t);
typedef char *(__cdecl *StrdupFunction)(const char *);
typedef HANDLE(WINAPI *CreateFileFunction)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);
typedef FILE *(__cdecl *FopenFunction)(const char *, const char *);
typedef DWORD(WINAPI *WaitOneFunction)(HANDLE, DWORD);
typedef DWORD(WINAPI *WaitOneExFunction)(HANDLE, DWORD, BOOL);
typedef DWORD(WINAPI *WaitManyFunction)(DWORD, const HANDLE *, BOOL, DWORD);
typedef DWORD(WINAPI *WaitManyExFunction)(DWORD, const HANDLE *, BOOL, DWORD, BOOL);
typedef DWORD(WINAPI *MsgWaitFunction)(DWORD, const HANDLE *, BOOL, DWORD, DWORD);
typedef DWORD(WINAPI *MsgWaitExFunction)(DWORD, const HANDLE *, DWORD, DWORD, DWORD);
typedef int(WINAPI *WsaCleanupFunction)(void);
typedef BOOL(WINAPI *FreeLibraryFunction)(HMODULE);
typedef HANDLE(WINAPI *LoadImageFunction)(HINSTANCE, LPCSTR, UINT, int, int, UINT);
typedef HICON(WINAPI *LoadIconFunction)(HINSTANCE, LPCSTR);
typedef BOOL(WINAPI *DestroyIconFunction)(HICON);

// The real functions, shared by all hooked modules. strict_hook_module fills each one before it
// redirects the matching import, so a hook reached through an import finds its pointer set.
static GlobalAllocFunction real_global_alloc;
static GlobalReAllocFunction real_global_realloc;
static LocalAllocFunction real_local_alloc;
static LocalReAllocFunction real_local_realloc;
static HeapAllocFunction real_heap_alloc;
static HeapReAllocFunction real_heap_realloc;
static VirtualAllocFunction real_virtual_alloc;
static MallocFunction real_malloc;
static CallocFunction real_calloc;
static ReallocFunction real_realloc;
static StrdupFunction real_strdup;
static CreateFileFunction real_create_file;
static FopenFunction real_fopen;
static WaitOneFunction real_wait_one;
static WaitOneExFunction real_wait_one_ex;
static WaitManyFunction real_wait_many;
static WaitManyExFunction real_wait_many_ex;
static MsgWaitFunction real_msg_wait;
static MsgWaitExFunction real_msg_wait_ex;
static WsaCleanupFunction real_wsa_cleanup;
static FreeLibraryFunction real_free_library;
static LoadImageFunction real_load_image;
static LoadIconFunction real_load_icon;
static DestroyIconFunction real_destroy_icon;

// Pattern of the allocation hooks: an injected failure sets the error the caller would look up and
// returns null without calling the real function; otherwise the arguments pass through unchanged.
// CALLER has to be expanded in the hook itself, since in a helper it would give an address inside
// the hook.
static HGLOBAL WINAPI strict_global_alloc(UINT flags, SIZE_T bytes)
{
    if (strict_should_fail(STANDIN_FAULT_GLOBAL_ALLOC, "GlobalAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_global_alloc(flags, bytes);
}

// On an injected failure the real function is not called, so the caller's old block stays valid
// and still belongs to the caller, as after a genuine failure.
static HGLOBAL WINAPI strict_global_realloc(HGLOBAL block, SIZE_T bytes, UINT flags)
{
    if (strict_should_fail(STANDIN_FAULT_GLOBAL_REALLOC, "GlobalReAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_global_realloc(block, bytes, flags);
}

static HLOCAL WINAPI strict_local_alloc(UINT flags, SIZE_T bytes)
{
    if (strict_should_fail(STANDIN_FAULT_LOCAL_ALLOC, "LocalAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_local_alloc(flags, bytes);
}

// Shares its fault kind with LocalAlloc, so both advance the same count: a LocalAlloc followed by
// a LocalReAlloc are calls 1 and 2.
static HLOCAL WINAPI strict_local_realloc(HLOCAL block, SIZE_T bytes, UINT flags)
{
    if (strict_should_fail(STANDIN_FAULT_LOCAL_ALLOC, "LocalReAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_local_realloc(block, bytes, flags);
}

static LPVOID WINAPI strict_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (strict_should_fail(STANDIN_FAULT_HEAP_ALLOC, "HeapAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_heap_alloc(heap, flags, bytes);
}

// Counted under the same kind as HeapAlloc. The old block survives an injected failure.
static LPVOID WINAPI strict_heap_realloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    if (strict_should_fail(STANDIN_FAULT_HEAP_ALLOC, "HeapReAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_heap_realloc(heap, flags, block, bytes);
}

static LPVOID WINAPI strict_virtual_alloc(LPVOID address, SIZE_T bytes, DWORD type,
                                          DWORD protection)
{
    if (strict_should_fail(STANDIN_FAULT_VIRTUAL_ALLOC, "VirtualAlloc", CALLER)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return real_virtual_alloc(address, bytes, type, protection);
}

// The C runtime functions report failure through errno, where the Windows ones above use
// SetLastError.
static void *__cdecl strict_malloc(size_t bytes)
{
    if (strict_should_fail(STANDIN_FAULT_MALLOC, "malloc", CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc(bytes);
}

// calloc, realloc and _strdup fall under the malloc kind, so a plug-in's nth C allocation is
// counted across all four.
static void *__cdecl strict_calloc(size_t count, size_t bytes)
{
    if (strict_should_fail(STANDIN_FAULT_MALLOC, "calloc", CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_calloc(count, bytes);
}

static void *__cdecl strict_realloc(void *block, size_t bytes)
{
    /* realloc(p, 0) frees; that is not an allocation to fail. */
    if (bytes != 0 && strict_should_fail(STANDIN_FAULT_MALLOC, "realloc", CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_realloc(block, bytes);
}

static char *__cdecl strict_strdup(const char *text)
{
    if (strict_should_fail(STANDIN_FAULT_MALLOC, "_strdup", CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_strdup(text);
}

// CreateFileA signals failure with INVALID_HANDLE_VALUE, not null. Returning null here would look
// like success to a caller that tests correctly.
static HANDLE WINAPI strict_create_file(LPCSTR name, DWORD access, DWORD share,
                                        LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                        DWORD flags, HANDLE template_file)
{
    if (strict_should_fail(STANDIN_FAULT_FILE, "CreateFileA", CALLER)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return real_create_file(name, access, share, security, disposition, flags, template_file);
}

// Belongs to the same kind as CreateFileA, but fails in the C manner, with a null stream and errno
// set to EACCES.
static FILE *__cdecl strict_fopen(const char *name, const char *mode)
{
    if (strict_should_fail(STANDIN_FAULT_FILE, "fopen", CALLER)) {
        errno = EACCES;
        return NULL;
    }
    return real_fopen(name, mode);
}

// A timeout of 0 only polls the handle and cannot block, so it is let through even inside DllMain.
// Any other value, INFINITE included, is reported there.
static void wait_rule(const void *caller, const char *call, DWORD timeout_ms)
{
    if (timeout_ms != 0)
        dllmain_rule(caller, call);
}

// The rule is checked before the real wait: if the wait then hangs under the loader lock, the
// violation has already been recorded. The other wait hooks keep this order too.
static DWORD WINAPI strict_wait_one(HANDLE handle, DWORD timeout_ms)
{
    wait_rule(CALLER, "WaitForSingleObject", timeout_ms);
    return real_wait_one(handle, timeout_ms);
}

static DWORD WINAPI strict_wait_one_ex(HANDLE handle, DWORD timeout_ms, BOOL alertable)
{
    wait_rule(CALLER, "WaitForSingleObjectEx", timeout_ms);
    return real_wait_one_ex(handle, timeout_ms, alertable);
}

static DWORD WINAPI strict_wait_many(DWORD count, const HANDLE *handles, BOOL all, DWORD timeout_ms)
{
    wait_rule(CALLER, "WaitForMultipleObjects", timeout_ms);
    return real_wait_many(count, handles, all, timeout_ms);
}

static DWORD WINAPI strict_wait_many_ex(DWORD count, const HANDLE *handles, BOOL all,
                                        DWORD timeout_ms, BOOL alertable)
{
    wait_rule(CALLER, "WaitForMultipleObjectsEx", timeout_ms);
    return real_wait_many_ex(count, handles, all, timeout_ms, alertable);
}

// The message waits take the same rule, since they block on handles just as the plain waits do.
static DWORD WINAPI strict_msg_wait(DWORD count, const HANDLE *handles, BOOL all, DWORD timeout_ms,
                                    DWORD mask)
{
    wait_rule(CALLER, "MsgWaitForMultipleObjects", timeout_ms);
    return real_msg_wait(count, handles, all, timeout_ms, mask);
}

// The parameter order differs from the function without Ex: there is no "all" flag here, the
// timeout comes third and the flags come last.
static DWORD WINAPI strict_msg_wait_ex(DWORD count, const HANDLE *handles, DWORD timeout_ms,
                                       DWORD mask, DWORD flags)
{
    wait_rule(CALLER, "MsgWaitForMultipleObjectsEx", timeout_ms);
    return real_msg_wait_ex(count, handles, timeout_ms, mask, flags);
}

// Checked against the DllMain rule only; no fault kind applies, so the real cleanup is always
// called.
static int WINAPI strict_wsa_cleanup(void)
{
    dllmain_rule(CALLER, "WSACleanup");
    return real_wsa_cleanup();
}

// Covers a plug-in that frees another library from its own DllMain. The call is reported and then
// carried out.
static BOOL WINAPI strict_free_library(HMODULE module)
{
    dllmain_rule(CALLER, "FreeLibrary");
    return real_free_library(module);
}

/* Icons the system shares (LR_SHARED, LoadIconA): they must not be
 * destroyed. Kept process-wide, most recent last. */
static HANDLE shared_icons[SHARED_ICONS];
// Number of slots in use at the front of shared_icons, at most SHARED_ICONS. Read and changed
// under strict_lock.
static int shared_icon_count;

// Adds a handle once. A null handle comes from a failed load and is not recorded.
static void remember_shared(HANDLE icon)
{
    if (icon == NULL)
        return;
    lock_strict();
    int known = 0;
    for (int i = 0; i < shared_icon_count && !known; i++)
        known = shared_icons[i] == icon;
    if (!known) {
        if (shared_icon_count == SHARED_ICONS) {
            // The list is full, so the oldest handle is dropped: entries 1 to 255 move down to 0
            // to 254 and the new one takes place 255. A dropped handle is no longer recognised as
            // shared.
            memmove(shared_icons, shared_icons + 1, sizeof shared_icons - sizeof shared_icons[0]);
            shared_icon_count--;
        }
        shared_icons[shared_icon_count++] = icon;
    }
    unlock_strict();
}

// Takes strict_lock itself and releases it before returning. rule_broken, which takes the same
// lock through host_of_caller, is therefore called with the lock free.
static int is_shared(HANDLE icon)
{
    lock_strict();
    int known = 0;
    for (int i = 0; i < shared_icon_count && !known; i++)
        known = shared_icons[i] == icon;
    unlock_strict();
    return known;
}

static HANDLE WINAPI strict_load_image(HINSTANCE instance, LPCSTR name, UINT type, int width,
                                       int height, UINT flags)
{
    // Only the combination of both flags is reported; either one alone passes. The image is loaded
    // in any case.
    if ((flags & LR_SHARED) && (flags & LR_LOADFROMFILE))
        rule_broken(CALLER, "LoadImageA with LR_SHARED | LR_LOADFROMFILE: Windows does not share "
                            "images loaded from a file");
    HANDLE image = real_load_image(instance, name, type, width, height, flags);
    // Icons and cursors are remembered so that strict_destroy_icon can recognise their handles.
    // Shared bitmaps are left out.
    if ((flags & LR_SHARED) && (type == IMAGE_ICON || type == IMAGE_CURSOR))
        remember_shared(image);
    return image;
}

// LoadIconA takes no flags and yields shared icons, so each handle it returns is remembered.
static HICON WINAPI strict_load_icon(HINSTANCE instance, LPCSTR name)
{
    HICON icon = real_load_icon(instance, name);
    remember_shared(icon);
    return icon;
}

// Reports the destruction of a remembered icon but still passes the call on, so the plug-in gets
// the system's own answer.
static BOOL WINAPI strict_destroy_icon(HICON icon)
{
    if (icon != NULL && is_shared(icon))
        rule_broken(CALLER, "DestroyIcon on a shared icon (LR_SHARED or LoadIconA)");
    return real_destroy_icon(icon);
}

// One import to replace. The real field is the address of the static pointer through which the
// replacement calls on, so one loop can fill pointers of different function types.
struct StrictHook {
    const char *dll;
    const char *name;
    void *replacement;
    void **real;
};

// A new hook needs a function type, a static pointer and a replacement of the same signature,
// joined in a row here. The casts to void pointers hide a mismatch from the compiler.
static const StrictHook STRICT_HOOKS[] = {
    {"kernel32.dll", "GlobalAlloc", (void *)strict_global_alloc, (void **)&real_global_alloc},
    {"kernel32.dll", "GlobalReAlloc", (void *)strict_global_realloc, (void **)&real_global_realloc},
    {"kernel32.dll", "LocalAlloc", (void *)strict_local_alloc, (void **)&real_local_alloc},
    {"kernel32.dll", "LocalReAlloc", (void *)strict_local_realloc, (void **)&real_local_realloc},
    {"kernel32.dll", "HeapAlloc", (void *)strict_heap_alloc, (void **)&real_heap_alloc},
    {"kernel32.dll", "HeapReAlloc", (void *)strict_heap_realloc, (void **)&real_heap_realloc},
    {"kernel32.dll", "VirtualAlloc", (void *)strict_virtual_alloc, (void **)&real_virtual_alloc},
    {"msvcrt.dll", "malloc", (void *)strict_malloc, (void **)&real_malloc},
    {"msvcrt.dll", "calloc", (void *)strict_calloc, (void **)&real_calloc},
    {"msvcrt.dll", "realloc", (void *)strict_realloc, (void **)&real_realloc},
    {"msvcrt.dll", "_strdup", (void *)strict_strdup, (void **)&real_strdup},
    {"kernel32.dll", "CreateFileA", (void *)strict_create_file, (void **)&real_create_file},
    {"msvcrt.dll", "fopen", (void *)strict_fopen, (void **)&real_fopen},
    {"kernel32.dll", "WaitForSingleObject", (void *)strict_wait_one, (void **)&real_wait_one},
    {"kernel32.dll", "WaitForSingleObjectEx", (void *)strict_wait_one_ex,
     (void **)&real_wait_one_ex},
    {"kernel32.dll", "WaitForMultipleObjects", (void *)strict_wait_many, (void **)&real_wait_many},
    {"kernel32.dll", "WaitForMultipleObjectsEx", (void *)strict_wait_many_ex,
     (void **)&real_wait_many_ex},
    {"user32.dll", "MsgWaitForMultipleObjects", (void *)strict_msg_wait, (void **)&real_msg_wait},
    {"user32.dll", "MsgWaitForMultipleObjectsEx", (void *)strict_msg_wait_ex,
     (void **)&real_msg_wait_ex},
    {"ws2_32.dll", "WSACleanup", (void *)strict_wsa_cleanup, (void **)&real_wsa_cleanup},
    {"kernel32.dll", "FreeLibrary", (void *)strict_free_library, (void **)&real_free_library},
    {"user32.dll", "LoadImageA", (void *)strict_load_image, (void **)&real_load_image},
    {"user32.dll", "LoadIconA", (void *)strict_load_icon, (void **)&real_load_icon},
    {"user32.dll", "DestroyIcon", (void *)strict_destroy_icon, (void **)&real_destroy_icon},
};

// Run for each loaded plug-in. The module is registered before its imports are changed, so a hook
// that fires at once can already find the host.
void strict_hook_module(StandinHost *host, HMODULE module)
{
    strict_register_module(host, module);
    for (size_t i = 0; i < sizeof STRICT_HOOKS / sizeof STRICT_HOOKS[0]; i++) {
        const StrictHook *hook = &STRICT_HOOKS[i];
        // Looked up once per process; later modules reuse the pointer.
        if (*hook->real == NULL) {
            /* ws2_32 may not be loaded in the host; the plug-in that
             * imports it has loaded it by now. */
            HMODULE exporter = GetModuleHandleA(hook->dll);
            // The pointer stays null, so the lookup is tried again for the next plug-in, which may
            // have brought the library in.
            if (exporter == NULL)
                continue;
            *hook->real = (void *)GetProcAddress(exporter, hook->name);
        }
        // An import is redirected only when the real function is known, as the replacement would
        // otherwise call through a null pointer. The previous import target is not requested,
        // because the replacements forward through the address found above.
        if (*hook->real != NULL)
            standin_hook_import(module, hook->dll, hook->name, hook->replacement, NULL);
    }
}
