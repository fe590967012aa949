/*
 * host_fixture.dll: a plug-in for the stand-in host's own tests. It records
 * every call it receives (fx_log) and, on demand through its command line,
 * breaks the host's rules - leaks an item, frees one twice, links a cycle,
 * frees an item still in the tree - or puts text on the clipboard through
 * the host and notes what it saw while its call was still running.
 */
#include <windows.h>

#include <string.h>

#include <string>

#include "support/host_interface.h"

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
