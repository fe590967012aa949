/*
 * The crash report of programs that use the stand-in: an exception that
 * nothing handles ends the program at once, after one line on stderr that
 * says what it was, on which thread, where, and in which module the address
 * lies (a loaded one, or one the host unloaded: a plug-in or a library that
 * went with it). A test that crashes then fails within moments and says
 * which plug-in to look at, instead of waiting for a debugger or its time-out.
 */
#include "host/standin_internal.h"

#include <stdio.h>
#include <string.h>

enum { REPORT_BYTES = 1024, REPORT_WAIT_MS = 2000, REPORT_HOSTS = 16 };

/* The hosts that run now, for the call that was going on at the crash. */
static StandinHost *volatile report_hosts[REPORT_HOSTS];

/* What the reporting thread works on. */
struct CrashReport {
    EXCEPTION_RECORD record;
    DWORD thread_id;
    char text[REPORT_BYTES];
};

static const char *file_part(const char *path)
{
    const char *base = path;
    for (const char *at = path; *at != '\0'; at++) {
        if (*at == '\\' || *at == '/')
            base = at + 1;
    }
    return base;
}

/* "NIRUClip.dll+0x1A2B", "WINMM.DLL (unloaded with NIRUClip.dll)+0x13250,
 * no longer mapped", or "no module". */
static void describe_address(uintptr_t at, char *out, size_t size)
{
    MEMORY_BASIC_INFORMATION info;
    char path[MAX_PATH];
    if (VirtualQuery((const void *)at, &info, sizeof info) != 0 && info.State == MEM_COMMIT &&
        info.Type == MEM_IMAGE &&
        GetModuleFileNameA((HMODULE)info.AllocationBase, path, sizeof path) != 0) {
        snprintf(out, size, "%s+0x%lX", file_part(path),
                 (unsigned long)(at - (uintptr_t)info.AllocationBase));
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

/* Builds the line, writes it and flushes what the program had printed; on
 * a thread of its own, so that a lock the crashed thread held (the loader's,
 * stdout's) can hold up only this thread, which the filter does not wait
 * for long. */
static DWORD WINAPI write_report(void *data)
{
    CrashReport *report = (CrashReport *)data;
    const EXCEPTION_RECORD *record = &report->record;
    uintptr_t at = (uintptr_t)record->ExceptionAddress;
    char where[MAX_PATH + 96], target[MAX_PATH + 160] = "";
    describe_address(at, where, sizeof where);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        uintptr_t address = (uintptr_t)record->ExceptionInformation[1];
        char in[MAX_PATH + 96];
        describe_address(address, in, sizeof in);
        snprintf(target, sizeof target, " (%s of 0x%08lX: %s)",
                 access_kind(record->ExceptionInformation[0]), (unsigned long)address, in);
    }
    char during[2 * HOST_ORIGIN_BYTES] = "";
    for (int i = 0; i < REPORT_HOSTS; i++) {
        StandinHost *host = report_hosts[i];
        /* The context names the tool call running on the host thread. */
        if (host != NULL && host->busy > 0 && host->context != NULL &&
            strlen(during) + strlen(host->context) + 16 < sizeof during)
            snprintf(during + strlen(during), sizeof during - strlen(during), ", during %s",
                     host->context);
    }
    snprintf(report->text, sizeof report->text,
             "standin: unhandled exception 0x%08lX%s on thread %lu at 0x%08lX in %s%s; the "
             "program ends\n",
             (unsigned long)record->ExceptionCode, target, (unsigned long)report->thread_id,
             (unsigned long)at, where, during);
    fflush(stdout);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report->text, (DWORD)strlen(report->text), &written,
              NULL);
    return 0;
}

static LONG WINAPI report_crash(EXCEPTION_POINTERS *info)
{
    /* Static: the heap may be what broke. One crash is reported; a second
     * thread crashing meanwhile only ends the program. */
    static CrashReport report;
    static volatile LONG reporting;
    if (InterlockedExchange(&reporting, 1) == 0) {
        report.record = *info->ExceptionRecord;
        report.thread_id = GetCurrentThreadId();
        HANDLE thread = CreateThread(NULL, 0, write_report, &report, 0, NULL);
        if (thread == NULL || WaitForSingleObject(thread, REPORT_WAIT_MS) != WAIT_OBJECT_0) {
            char line[160];
            snprintf(line, sizeof line,
                     "standin: unhandled exception 0x%08lX on thread %lu at 0x%08lX; the program "
                     "ends\n",
                     (unsigned long)report.record.ExceptionCode, (unsigned long)report.thread_id,
                     (unsigned long)(uintptr_t)report.record.ExceptionAddress);
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, (DWORD)strlen(line), &written, NULL);
        }
        if (thread != NULL)
            CloseHandle(thread);
    } else {
        Sleep(REPORT_WAIT_MS); /* the first report goes out before the end */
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
