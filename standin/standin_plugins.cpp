/*
 * Loading plug-ins into the stand-in host: LoadLibrary on the host thread,
 * the enumeration through get_tool_info and the binding of the tool and
 * property functions, the import hooks of the strict host, and the check
 * for threads started inside DllMain at attach.
 */
#include "standin/standin_internal.h"

#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The ids of the process's threads, for telling the threads that a
 * DllMain started at attach. */
struct ThreadSet {
    // Heap array that grows by realloc and is freed by whoever asked for the list. It stays null
    // when nothing was found.
    DWORD *ids;
    int count;
};

// Fills the set with this process's thread ids. A failed snapshot leaves the set empty, and a
// failed growth leaves it with the ids gathered so far, so the caller can free ids in either case.
static void list_threads(ThreadSet *set)
{
    set->ids = NULL;
    set->count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    int capacity = 0;
    THREADENTRY32 entry;
    // Thread32First fails unless dwSize has been set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is passed, so threads of
        // other processes are filtered out here.
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        if (set->count == capacity) {
            capacity = capacity ? capacity * 2 : 64;
            DWORD *grown = (DWORD *)realloc(set->ids, (size_t)capacity * sizeof *grown);
            if (grown == NULL)
                break;
            set->ids = grown;
        }
        set->ids[set->count++] = entry.th32ThreadID;
    }
    CloseHandle(snapshot);
}

typedef LONG(WINAPI *QueryThreadFunction)(HANDLE, int, void *, ULONG, ULONG *);

/* Where a thread began (ThreadQuerySetWin32StartAddress), or null. */
static void *thread_start_address(DWORD id)
{
    // Looked up at the first call and then kept for later ones.
    static QueryThreadFunction query;
    if (query == NULL)
        query = (QueryThreadFunction)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                            "NtQueryInformationThread");
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    void *start = NULL;
    // A non-zero status means the query failed, and the start address is then treated as unknown.
    if (thread != NULL && query != NULL && query(thread, 9, &start, sizeof start, NULL) != 0)
        start = NULL;
    if (thread != NULL)
        CloseHandle(thread);
    return start;
}

/* A thread started inside DllMain at attach: one that did not run before
 * LoadLibrary and began in the module's code. */
static void threads_started_in_attach(StandinHost *host, HMODULE module, const ThreadSet *before,
                                      const char *path)
{
    if (!strict_rule_checks_on())
        return;
    ThreadSet after;
    list_threads(&after);
    // The module occupies the half-open range from base to base + size. With base 0x10000000 and
    // size 0x5000, a start at 0x10004FFF counts as the module's and one at 0x10005000 does not.
    uintptr_t base = (uintptr_t)module, size = module_image_size(module);
    for (int i = 0; i < after.count; i++) {
        int known = 0;
        for (int k = 0; k < before->count && !known; k++)
            known = before->ids[k] == after.ids[i];
        // A thread that was already running gets start 0, which the test below rejects, as it does
        // an address that could not be read.
        uintptr_t start = known ? 0 : (uintptr_t)thread_start_address(after.ids[i]);
        if (start >= base && start < base + size && start != 0)
            add_violation(host,
                          "%s: a thread started inside DllMain (attach): Windows forbids it "
                          "under the loader lock (thread %lu at 0x%08lX)",
                          path, (unsigned long)after.ids[i], (unsigned long)start);
    }
    free(after.ids);
}

// Carries the path to the host thread and the outcome back: -1 for a failed load, otherwise the
// number of tools whose function was found.
struct LoadRequest {
    const char *path;
    int result;
};

// Runs on the host thread through run_on_host. The lists of threads and modules must be taken
// before LoadLibraryA, because what the DLL brought in is found by comparing against them
// afterwards.
static LRESULT load_on_host(StandinHost *host, void *data)
{
    LoadRequest *request = (LoadRequest *)data;
    request->result = -1;
    ThreadSet before;
    list_threads(&before);
    ModuleList modules_before;
    list_modules(&modules_before);
    HMODULE module = LoadLibraryA(request->path);
    if (module == NULL) {
        free(before.ids);
        free_module_list(&modules_before);
        return 0;
    }
    threads_started_in_attach(host, module, &before, request->path);
    free(before.ids);
    GetToolInfoFunction get_tool_info =
        (GetToolInfoFunction)(void *)GetProcAddress(module, "get_tool_info");
    HostPlugin *plugins =
        (HostPlugin *)realloc(host->plugins, (size_t)(host->plugin_count + 1) * sizeof *plugins);
    if (get_tool_info == NULL || plugins == NULL) {
        // A successful realloc may have moved the block, so the host must take the new pointer
        // even though this load is given up. The plug-in count stays as it was.
        if (plugins != NULL)
            host->plugins = plugins;
        FreeLibrary(module);
        free_module_list(&modules_before);
        return 0;
    }
    host->plugins = plugins;
    HostPlugin *plugin = &plugins[host->plugin_count];
    memset(plugin, 0, sizeof *plugin);
    plugin->module = module;
    // Needs the module list from before the load, so that list is freed only afterwards.
    note_libraries_loaded_with(plugin, &modules_before);
    free_module_list(&modules_before);
    watch_plugin_threads(module);
    // Hooks go in before get_tool_info is first called, so imported calls made during enumeration
    // already pass through them. DllMain's attach has run by this point.
    strict_hook_module(host, module);
    // Keeps what follows the last slash of either kind: "C:\tools\a.dll" becomes "a.dll", and a
    // path without slashes is kept whole.
    const char *base = request->path;
    for (const char *at = request->path; *at != '\0'; at++) {
        if (*at == '\\' || *at == '/')
            base = at + 1;
    }
    lstrcpynA(plugin->file_name, base, sizeof plugin->file_name);
    // Tools refer to their plug-in by this index rather than by pointer, since the next load may
    // move the plug-in array.
    int plugin_index = host->plugin_count++;

    int bound = 0;
    /* Enumeration ends at the first 0; the bound only stops a plug-in that
     * never answers 0. */
    for (uint32_t index = 0; index < 4096; index++) {
        ToolDescriptor descriptor;
        memset(&descriptor, 0, sizeof descriptor);
        descriptor.host_word = HOST_DESCRIPTOR_WORD;
        // The descriptor is cleared and marked with the host word anew for each index, so nothing
        // from the previous tool carries over.
        if (!get_tool_info(&host->host_word, index, &descriptor))
            break;
        HostTool *tools =
            (HostTool *)realloc(host->tools, (size_t)(host->tool_count + 1) * sizeof *tools);
        if (tools == NULL)
            break;
        host->tools = tools;
        HostTool *tool = &tools[host->tool_count++];
        memset(tool, 0, sizeof *tool);
        // The plug-in filled these buffers, so each is terminated by force before being used as a
        // string.
        descriptor.title[TOOL_TEXT_BYTES - 1] = '\0';
        descriptor.func_name[TOOL_TEXT_BYTES - 1] = '\0';
        descriptor.cmd_line[TOOL_TEXT_BYTES - 1] = '\0';
        tool->descriptor = descriptor;
        tool->plugin = plugin_index;
        tool->function = (ToolFunction)(void *)GetProcAddress(module, descriptor.func_name);
        char property_name[TOOL_TEXT_BYTES + 16];
        // The suffix needs 9 characters, so the 16 extra bytes hold it even after a function name
        // of full length.
        snprintf(property_name, sizeof property_name, "%s_property", descriptor.func_name);
        tool->property = (PropertyFunction)(void *)GetProcAddress(module, property_name);
        tool->cmd_line = _strdup(descriptor.cmd_line);
        // A tool whose function is not exported stays in the list but is not counted: three tools
        // with one unresolved give 2.
        if (tool->function != NULL)
            bound++;
    }
    request->result = bound;
    return 0;
}

// Returns -1 for a null argument, a DLL that does not load or one without get_tool_info. A plug-in
// that loads but binds no function gives 0.
int standin_load_plugin(StandinHost *host, const char *dll_path)
{
    if (host == NULL || dll_path == NULL)
        return -1;
    LoadRequest request = {dll_path, -1};
    // The request lives on this stack and its result is read right after, so this relies on
    // run_on_host returning only once load_on_host has finished.
    run_on_host(host, load_on_host, &request);
    return request.result;
}

// Finds a loaded plug-in by file name without folder, ignoring case, and returns the first match.
// A null host or an unknown name gives null.
HMODULE standin_plugin_module(StandinHost *host, const char *dll_name)
{
    for (int i = 0; host != NULL && i < host->plugin_count; i++) {
        if (lstrcmpiA(host->plugins[i].file_name, dll_name) == 0)
            return host->plugins[i].module;
    }
    return NULL;
}
