/*
 * The crash report of programs that use the stand-in: an exception that
 * nothing handles ends the program at once, after one line on stderr that
 * says what it was, on which thread, where, in which module the address
 * lies (a loaded one, or one the host unloaded: a plug-in or a library that
 * went with it) and which tool call the host was in. A test that crashes then fails within moments
 * and says which plug-in to look at, instead of waiting for a debugger or its time-out.
 */
#include "standin/standin_internal.h"

#include <stdio.h>
#include <string.h>

enum { REPORT_BYTES = 1024, REPORT_WAIT_MS = 2000, REPORT_HOSTS = 16 };

/* The hosts that run now, for the call that was going on at the crash. */
static StandinHost *volatile report_hosts[REPORT_HOSTS];

/* The name that a mapped image gives itself in its export directory
 * ("ntdll.dll"), or null. Read from the image alone: asking the loader would
 * need its lock, which the crashed thread may hold (a fault while a thread
 * attaches). */
static const char *image_name(const BYTE *base, DWORD region)
{
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    if (region < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        (DWORD)dos->e_lfanew > region - sizeof(IMAGE_NT_HEADERS))
        return NULL;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return NULL;
    DWORD image_size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY *exports =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exports->VirtualAddress == 0 ||
        exports->VirtualAddress + sizeof(IMAGE_EXPORT_DIRECTORY) > image_size)
        return NULL;
    const IMAGE_EXPORT_DIRECTORY *directory =
        (const IMAGE_EXPORT_DIRECTORY *)(base + exports->VirtualAddress);
    if (directory->Name == 0 || directory->Name >= image_size)
        return NULL;
    return (const char *)(base + directory->Name);
}

/* "NIRUClip.dll+0x1A2B", "WINMM.DLL (loaded with NIRUClip.dll)+0x13250,
 * no longer mapped", "an image at 0x00400000+0x1234" (one without exports,
 * such as the program), or "no module". */
static void describe_address(uintptr_t at, char *out, size_t size)
{
    MEMORY_BASIC_INFORMATION info, head;
    if (VirtualQuery((const void *)at, &info, sizeof info) != 0 && info.State == MEM_COMMIT &&
        info.Type == MEM_IMAGE && VirtualQuery(info.AllocationBase, &head, sizeof head) != 0 &&
        head.State == MEM_COMMIT) {
        const BYTE *base = (const BYTE *)info.AllocationBase;
        const char *name = image_name(base, (DWORD)head.RegionSize);
        if (name != NULL)
            snprintf(out, size, "%.*s+0x%lX", MAX_PATH, name,
                     (unsigned long)(at - (uintptr_t)base));
        else
            snprintf(out, size, "an image at 0x%08lX+0x%lX", (unsigned long)(uintptr_t)base,
                     (unsigned long)(at - (uintptr_t)base));
        return;
    }
    char name[MAX_PATH + 64];
    uintptr_t base = 0;
    if (freed_module_at(at, name, sizeof name, &base)) {
        snprintf(out, size, "%s+0x%lX, no longer mapped", name, (unsigned long)(at - base));
        return;
    }
    snprintf(out, size, "no module");
}

static const char *access_kind(ULONG_PTR kind)
{
    return kind == 0 ? "read" : kind == 1 ? "write" : kind == 8 ? "execute" : "access";
}

/* The tool calls that the running hosts are in, as ", during NAME". */
static void describe_calls(char *out, size_t size)
{
    out[0] = '\0';
    for (int i = 0; i < REPORT_HOSTS; i++) {
        StandinHost *host = report_hosts[i];
        /* The context names the tool call running on the host thread. */
        size_t used = strlen(out);
        if (host != NULL && host->busy > 0 && host->context != NULL &&
            used + strlen(host->context) + 16 < size)
            snprintf(out + used, size - used, ", during %s", host->context);
    }
}

/* What the program printed so far; on a thread of its own, as the crashed
 * thread may hold stdout's lock. */
static DWORD WINAPI flush_output(void *data)
{
    (void)data;
    fflush(stdout);
    return 0;
}

static LONG WINAPI report_crash(EXCEPTION_POINTERS *info)
{
    /* Static buffers: the heap may be what broke. One crash is reported; a
     * second thread crashing meanwhile waits for that report, then ends the
     * program too. */
    static volatile LONG reporting;
    static char line[REPORT_BYTES];
    static char where[MAX_PATH + 96], target[MAX_PATH + 160], in[MAX_PATH + 96];
    static char during[2 * HOST_ORIGIN_BYTES];
    if (InterlockedExchange(&reporting, 1) != 0) {
        Sleep(REPORT_WAIT_MS);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    uintptr_t at = (uintptr_t)record->ExceptionAddress;
    describe_address(at, where, sizeof where);
    target[0] = '\0';
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        uintptr_t address = (uintptr_t)record->ExceptionInformation[1];
        describe_address(address, in, sizeof in);
        snprintf(target, sizeof target, " (%s of 0x%08lX: %s)",
                 access_kind(record->ExceptionInformation[0]), (unsigned long)address, in);
    }
    describe_calls(during, sizeof during);
    snprintf(line, sizeof line,
             "standin: unhandled exception 0x%08lX%s on thread %lu at 0x%08lX in %s%s; the "
             "program ends\n",
             (unsigned long)record->ExceptionCode, target, (unsigned long)GetCurrentThreadId(),
             (unsigned long)at, where, during);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, (DWORD)strlen(line), &written, NULL);
    /* A new thread needs the loader lock to start, which the crashed thread
     * may hold: the flush is waited for a moment only. */
    HANDLE thread = CreateThread(NULL, 0, flush_output, NULL, 0, NULL);
    if (thread != NULL) {
        WaitForSingleObject(thread, REPORT_WAIT_MS);
        CloseHandle(thread);
    }
    /* The process ends with the exception code as its exit code. */
    return EXCEPTION_EXECUTE_HANDLER;
}

void watch_host_for_crashes(StandinHost *host)
{
    static volatile LONG installed;
    if (InterlockedExchange(&installed, 1) == 0)
        SetUnhandledExceptionFilter(report_crash);
    for (int i = 0; i < REPORT_HOSTS; i++) {
        if (InterlockedCompareExchangePointer((PVOID volatile *)&report_hosts[i], host, NULL) ==
            NULL)
            return;
    }
}

void forget_host_for_crashes(StandinHost *host)
{
    for (int i = 0; i < REPORT_HOSTS; i++)
        InterlockedCompareExchangePointer((PVOID volatile *)&report_hosts[i], NULL, host);
}
