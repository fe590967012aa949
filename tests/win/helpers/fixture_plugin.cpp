/*
 * host_fixture.dll: a plug-in for the stand-in host's own tests. It records
 * every call it receives (fx_log) and, on demand through its command line,
 * breaks the host's rules - leaks an item, frees one twice, links a cycle,
 * frees an item still in the tree - or puts text on the clipboard through
 * the host and notes what it saw while its call was still running. It also
 * breaks the Windows rules that the strict host checks: inside DllMain
 * (steered by the environment variables HOST_FIXTURE_ATTACH and
 * HOST_FIXTURE_DETACH, read there), on shared icons, and by threads that
 * outlive the module; and it makes a chain of allocations for the host's
 * fault injection.
 */
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/host_interface_win.h"

/* The fixture's own bookkeeping (its log, built with std::string) takes its
 * memory past its imports, so that the host's fault injection counts and
 * fails only the calls that the fixture makes on purpose. */
typedef LPVOID(WINAPI *HeapAllocFunction)(HANDLE, DWORD, SIZE_T);
typedef BOOL(WINAPI *HeapFreeFunction)(HANDLE, DWORD, LPVOID);

static void *own_alloc(size_t bytes)
{
    static HeapAllocFunction heap_alloc;
    if (heap_alloc == NULL)
        heap_alloc = (HeapAllocFunction)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                               "HeapAlloc");
    void *block = heap_alloc(GetProcessHeap(), 0, bytes != 0 ? bytes : 1);
    if (block == NULL)
        abort(); /* the log cannot do without it */
    return block;
}

static void own_free(void *block)
{
    static HeapFreeFunction heap_free;
    if (heap_free == NULL)
        heap_free =
            (HeapFreeFunction)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "HeapFree");
    if (block != NULL)
        heap_free(GetProcessHeap(), 0, block);
}

void *operator new(size_t bytes)
{
    return own_alloc(bytes);
}

void *operator new[](size_t bytes)
{
    return own_alloc(bytes);
}

void operator delete(void *block) noexcept
{
    own_free(block);
}

void operator delete[](void *block) noexcept
{
    own_free(block);
}

void operator delete(void *block, size_t) noexcept
{
    own_free(block);
}

void operator delete[](void *block, size_t) noexcept
{
    own_free(block);
}

static std::string call_log;
static void *info_host_data;

static const ToolRow FIXTURE_TOOLS[] = {
    {"\x83\x74\x83\x42\x83\x4E\x83\x58\x83\x60\x83\x83" /* フィクスチャ */, "fx_added", "",
     CALL_HISTORY_ADDED},
    {"Do &it", "fx_do", "nothing", CALL_USER | CALL_USER_ALT},
    {"Life", "fx_life", "", CALL_STARTUP | CALL_SHUTDOWN},
    /* Listed but not exported: the host must not bind it. */
    {"Missing", "fx_missing", "", CALL_USER},
};

extern "C" int WINAPI get_tool_info(void *host_data, uint32_t index, ToolDescriptor *descriptor)
{
    info_host_data = host_data;
    return fill_tool_descriptor(FIXTURE_TOOLS, sizeof FIXTURE_TOOLS / sizeof FIXTURE_TOOLS[0],
                                index, descriptor);
}

extern "C" const char *fx_log(void)
{
    return call_log.c_str();
}

extern "C" void fx_clear_log(void)
{
    call_log.clear();
}

extern "C" void *fx_info_host_data(void)
{
    return info_host_data;
}

static HostItem *root_of(HWND host)
{
    return (HostItem *)SendMessageA(host, WM_HOST_GET_HISTORY, 0, 0);
}

static HostItem *create(HWND host, uint32_t kind, const char *name)
{
    return (HostItem *)SendMessageA(host, WM_HOST_ITEM_CREATE, kind, (LPARAM)name);
}

static void free_item(HWND host, HostItem *item)
{
    SendMessageA(host, WM_HOST_ITEM_FREE, 0, (LPARAM)item);
}

static void set_text(HostItem *format, const char *text)
{
    size_t n = strlen(text) + 1;
    format->data = GlobalAlloc(GMEM_MOVEABLE, n);
    memcpy(GlobalLock(format->data), text, n);
    GlobalUnlock(format->data);
    format->size = (uint32_t)n;
}

/* The TEXT of the newest top-level entry, through the host's messages. */
static std::string top_text(HWND host)
{
    HostItem *root = root_of(host);
    HostItem *top = root != NULL ? root->child : NULL;
    HostItem *format =
        (HostItem *)SendMessageA(host, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "TEXT", (LPARAM)top);
    if (format == NULL)
        return "(none)";
    uint32_t count = 0;
    char *bytes =
        (char *)SendMessageA(host, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)format);
    if (bytes == NULL)
        return "(no data)";
    std::string text(bytes, count > 0 ? count - 1 : 0);
    LocalFree(bytes);
    return text;
}

static int count_added(void)
{
    int count = 0;
    for (size_t at = call_log.find("added "); at != std::string::npos;
         at = call_log.find("added ", at + 1))
        count++;
    return count;
}

/* Text through WM_HOST_ITEM_TO_CLIPBOARD, the way the tools do it; pump:
 * run a message loop before returning, as a tool with a dialog would. */
static void put_text(HWND host, const std::string &text, bool pump)
{
    HostItem *item = create(host, ITEM_KIND_FORMAT, "TEXT");
    set_text(item, text.c_str());
    SendMessageA(host, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)item);
    free_item(host, item);
    if (pump) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 200) {
            MSG message;
            while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            Sleep(5);
        }
    }
    call_log += "inside top=" + top_text(host) + " added=" + std::to_string(count_added()) + "\n";
}

/* A worker that outlives its tool call and then asks the host something,
 * as NIRUReplace's workers do. */
static DWORD WINAPI late_worker(void *data)
{
    Sleep(300);
    SendMessageA((HWND)data, WM_HOST_GET_HISTORY, 0, 0);
    HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, "host_fixture_worker_done");
    if (done != NULL) {
        SetEvent(done);
        CloseHandle(done);
    }
    return 0;
}

/* --- for the strict host --- */

static HMODULE fixture_module(void)
{
    HMODULE module = NULL;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&fixture_module, &module);
    return module;
}

/* Set by a sleeper once it runs: a thread that has not begun when its module
 * goes would fault at its start, not where the tests look for it. */
static HANDLE sleeper_running;

/* Sleeps, then returns into this module's code: after an unload that did
 * not wait for it, that code is gone. */
static DWORD WINAPI sleeper(void *data)
{
    if (sleeper_running != NULL)
        SetEvent(sleeper_running);
    Sleep((DWORD)(uintptr_t)data);
    return 0;
}

/* The same, holding a reference to the module until it ends. */
static DWORD WINAPI held_sleeper(void *data)
{
    SetEvent(sleeper_running);
    Sleep((DWORD)(uintptr_t)data);
    FreeLibraryAndExitThread(fixture_module(), 0);
    return 0;
}

static void start_sleeper(const std::string &ms, bool held)
{
    void *data = (void *)(uintptr_t)atoi(ms.c_str());
    HMODULE reference = NULL;
    if (held && !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&held_sleeper,
                                    &reference))
        return;
    if (sleeper_running == NULL)
        sleeper_running = CreateEventA(NULL, FALSE, FALSE, NULL);
    ResetEvent(sleeper_running);
    HANDLE thread = CreateThread(NULL, 0, held ? held_sleeper : sleeper, data, 0, NULL);
    if (thread != NULL) {
        WaitForSingleObject(sleeper_running, 10000);
        /* Past SetEvent, into Sleep, before the caller goes on. */
        Sleep(50);
        CloseHandle(thread);
    } else if (reference != NULL)
        FreeLibrary(reference);
    call_log += thread != NULL ? "sleeper started\n" : "sleeper not started\n";
}

/* A worker that reads the entry it was given after its call returned, or
 * (copied) a text taken during the call. */
struct ReadJob {
    HWND host;
    HostItem *entry; /* null when the text was copied */
    char text[64];
    HANDLE done;
};

static DWORD WINAPI reader(void *data)
{
    ReadJob *job = (ReadJob *)data;
    Sleep(50);
    if (job->entry != NULL)
        SendMessageA(job->host, WM_HOST_ITEM_FIND_FORMAT, (WPARAM) "TEXT", (LPARAM)job->entry);
    SetEvent(job->done);
    CloseHandle(job->done);
    free(job);
    return 0;
}

static void start_reader(HWND host, bool copy)
{
    ReadJob *job = (ReadJob *)calloc(1, sizeof *job);
    if (job == NULL)
        return;
    job->host = host;
    job->done = CreateEventA(NULL, TRUE, FALSE, "host_fixture_worker_done");
    HostItem *top = root_of(host)->child;
    if (copy)
        snprintf(job->text, sizeof job->text, "%s", top_text(host).c_str());
    else
        job->entry = top;
    HANDLE thread = CreateThread(NULL, 0, reader, job, 0, NULL);
    if (thread != NULL) {
        CloseHandle(thread);
    } else {
        CloseHandle(job->done);
        free(job);
    }
}

/* A put through the host, reporting its answer and whether the clipboard
 * changed (its sequence number). */
static void checked_put(HWND host, const std::string &text)
{
    HostItem *item = create(host, ITEM_KIND_FORMAT, "TEXT");
    set_text(item, text.c_str());
    DWORD before = GetClipboardSequenceNumber();
    LRESULT answer = SendMessageA(host, WM_HOST_ITEM_TO_CLIPBOARD, 0, (LPARAM)item);
    bool changed = GetClipboardSequenceNumber() != before;
    free_item(host, item);
    call_log +=
        "put answer=" + std::to_string((int)answer) + " changed=" + (changed ? "yes" : "no") + "\n";
}

/* Allocations of every kind the host can fail, each failure handled and
 * logged: the log names the first step that failed, or "chain done". */
static void alloc_chain(HWND host)
{
    char temp[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    snprintf(file, sizeof file, "%shost_fixture_chain.tmp", temp);
    void *m = malloc(16);
    void *c = m != NULL ? calloc(4, 4) : NULL;
    void *r = c != NULL ? realloc(c, 64) : NULL;
    HGLOBAL g = r != NULL ? GlobalAlloc(GMEM_MOVEABLE, 16) : NULL;
    HLOCAL l = g != NULL ? LocalAlloc(LMEM_FIXED, 16) : NULL;
    void *v = l != NULL ? VirtualAlloc(NULL, 4096, MEM_COMMIT, PAGE_READWRITE) : NULL;
    HANDLE f = v != NULL ? CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       NULL, CREATE_ALWAYS, 0, NULL)
                         : INVALID_HANDLE_VALUE;
    FILE *o = f != INVALID_HANDLE_VALUE ? fopen(file, "rb") : NULL;
    HANDLE t = o != NULL ? CreateThread(NULL, 0, sleeper, (void *)0, 0, NULL) : NULL;
    HostItem *item = t != NULL ? create(host, ITEM_KIND_FORMAT, "TEXT") : NULL;
    const char *failed = m == NULL                   ? "malloc"
                         : c == NULL                 ? "calloc"
                         : r == NULL                 ? "realloc"
                         : g == NULL                 ? "GlobalAlloc"
                         : l == NULL                 ? "LocalAlloc"
                         : v == NULL                 ? "VirtualAlloc"
                         : f == INVALID_HANDLE_VALUE ? "CreateFileA"
                         : o == NULL                 ? "fopen"
                         : t == NULL                 ? "CreateThread"
                         : item == NULL              ? "WM_HOST_ITEM_CREATE"
                                                     : NULL;
    call_log += failed != NULL ? std::string("chain failed at ") + failed + "\n" : "chain done\n";
    free_item(host, item);
    if (t != NULL) {
        WaitForSingleObject(t, 5000);
        CloseHandle(t);
    }
    if (o != NULL)
        fclose(o);
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    DeleteFileA(file);
    if (v != NULL)
        VirtualFree(v, 0, MEM_RELEASE);
    if (l != NULL)
        LocalFree(l);
    if (g != NULL)
        GlobalFree(g);
    free(r != NULL ? r : c);
    free(m);
}

static void strict_act(HWND host, const std::string &command)
{
    if (command.compare(0, 8, "sleeper ") == 0) {
        start_sleeper(command.substr(8), false);
    } else if (command.compare(0, 13, "held-sleeper ") == 0) {
        start_sleeper(command.substr(13), true);
    } else if (command == "worker-read") {
        start_reader(host, false);
    } else if (command == "worker-copy") {
        start_reader(host, true);
    } else if (command.compare(0, 4, "put ") == 0) {
        checked_put(host, command.substr(4));
    } else if (command == "alloc-chain") {
        alloc_chain(host);
    } else if (command == "shared-icon") {
        HICON icon = (HICON)LoadImageA(NULL, MAKEINTRESOURCEA(32512) /* IDI_APPLICATION */,
                                       IMAGE_ICON, 0, 0, LR_SHARED);
        DestroyIcon(icon);
    } else if (command == "stock-icon") {
        DestroyIcon(LoadIconA(NULL, MAKEINTRESOURCEA(32512)));
    } else if (command == "shared-file-icon") {
        HICON icon = (HICON)LoadImageA(NULL, "host_fixture_missing.ico", IMAGE_ICON, 0, 0,
                                       LR_LOADFROMFILE | LR_SHARED);
        if (icon != NULL)
            DestroyIcon(icon);
    } else if (command == "own-icon") {
        /* A copy of its own: destroying it is right. */
        HICON icon = CopyIcon(LoadIconA(NULL, MAKEINTRESOURCEA(32512)));
        DestroyIcon(icon);
    }
}

/* Rules of DllMain, broken on demand: the variable names what to do. */
static DWORD WINAPI attach_thread(void *data)
{
    (void)data;
    Sleep(300);
    return 0;
}

static void break_dllmain_rules(const char *variable)
{
    char what[64];
    DWORD n = GetEnvironmentVariableA(variable, what, sizeof what);
    if (n == 0 || n >= sizeof what)
        return;
    if (strcmp(what, "thread") == 0) {
        /* At detach the thread must not start in this module's code, which
         * is about to go; kernel32's Sleep is a harmless start. */
        LPTHREAD_START_ROUTINE start = strcmp(variable, "HOST_FIXTURE_ATTACH") == 0
                                           ? attach_thread
                                           : (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(
                                                 GetModuleHandleA("kernel32.dll"), "Sleep");
        HANDLE thread = CreateThread(NULL, 0, start, NULL, 0, NULL);
        if (thread != NULL)
            CloseHandle(thread);
    } else if (strcmp(what, "wait") == 0 || strcmp(what, "poll") == 0) {
        HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
        WaitForSingleObject(event, strcmp(what, "wait") == 0 ? 10 : 0);
        CloseHandle(event);
    } else if (strcmp(what, "wsacleanup") == 0) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(1, 1), &data) == 0)
            WSACleanup();
    } else if (strcmp(what, "freelibrary") == 0) {
        HMODULE other = LoadLibraryA("version.dll");
        if (other != NULL)
            FreeLibrary(other);
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        break_dllmain_rules("HOST_FIXTURE_ATTACH");
    else if (reason == DLL_PROCESS_DETACH)
        break_dllmain_rules("HOST_FIXTURE_DETACH");
    return TRUE;
}

static void act(HWND host, const std::string &command)
{
    HostItem *root = root_of(host);
    HostItem *top = root->child;
    if (command == "leak") {
        HostItem *entry = create(host, 1, "");
        HostItem *format = create(host, ITEM_KIND_FORMAT, "TEXT");
        set_text(format, "leaked");
        entry->child = format;
    } else if (command == "double-free") {
        HostItem *format = create(host, ITEM_KIND_FORMAT, "TEXT");
        free_item(host, format);
        free_item(host, format);
    } else if (command == "cycle") {
        top->next = top;
    } else if (command == "free-linked") {
        free_item(host, top);
    } else if (command == "twice") {
        /* A folder holding the second entry, linked after the first, and the
         * second entry again after the folder. */
        HostItem *folder = create(host, ITEM_KIND_FOLDER, "F");
        HostItem *second = top->next;
        folder->child = second;
        folder->next = second;
        top->next = folder;
    } else if (command == "foreign") {
        static HostItem stranger;
        top->next = &stranger;
    } else if (command == "late-read") {
        HostItem *format = create(host, ITEM_KIND_FORMAT, "TEXT");
        set_text(format, "gone");
        free_item(host, format);
        uint32_t count = 0;
        void *bytes =
            (void *)SendMessageA(host, WM_HOST_ITEM_GET_BYTES, (WPARAM)&count, (LPARAM)format);
        call_log += bytes == NULL ? "late-read refused\n" : "late-read answered\n";
    } else if (command.compare(0, 5, "clip ") == 0) {
        put_text(host, command.substr(5), false);
    } else if (command.compare(0, 10, "clip-pump ") == 0) {
        put_text(host, command.substr(10), true);
    } else if (command == "user") {
        char name[260];
        DWORD size = sizeof name;
        call_log += GetUserNameA(name, &size) ? std::string("user ") + name + "\n"
                                              : std::string("user (failed)\n");
    } else if (command == "worker") {
        HANDLE thread = CreateThread(NULL, 0, late_worker, host, 0, NULL);
        if (thread != NULL)
            CloseHandle(thread);
    } else if (command == "notify") {
        SendMessageA(host, WM_HOST_HISTORY_CHANGED, 0, 0);
    } else {
        strict_act(host, command);
    }
}

static const char *items_word(ToolItemList *items)
{
    return items != NULL ? "items" : "null";
}

extern "C" int WINAPI fx_added(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    char flags[16];
    wsprintfA(flags, "0x%02X", invocation->call_type);
    call_log +=
        std::string("added ") + flags + " " + items_word(items) + " top=" + top_text(host) + "\n";
    return 1;
}

extern "C" int WINAPI fx_do(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    char flags[16];
    wsprintfA(flags, "0x%02X", invocation->call_type);
    call_log += std::string("do ") + flags + " " + items_word(items) +
                " cmd=" + invocation->cmd_line + "\n";
    act(host, invocation->cmd_line);
    return 1;
}

extern "C" int WINAPI fx_do_property(HWND parent, void *host_data)
{
    call_log += std::string("property ") + (parent != NULL ? "window" : "no-window") + " " +
                (host_data != NULL ? "data" : "no-data") + "\n";
    return 1;
}

extern "C" int WINAPI fx_life(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)host;
    const char *what = invocation->call_type == CALL_STARTUP    ? "startup"
                       : invocation->call_type == CALL_SHUTDOWN ? "shutdown"
                                                                : "other";
    call_log += std::string("life ") + what + " " + items_word(items) + "\n";
    return 1;
}
