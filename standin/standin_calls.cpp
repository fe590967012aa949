/*
 * Calling the plug-ins' tools in the stand-in host: tool and property calls
 * on the host thread with the tree check after each, calls posted from
 * other threads and waited for, asynchronous calls, the CALL_STARTUP and
 * CALL_SHUTDOWN rounds, and the tool table with its command lines.
 */
#include "standin/standin_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs the plug-ins' tool and property functions on the host thread and counts tool calls by type.
// The waiting calls look a tool up by name, fill a HostCall and hand it to call_and_wait, which
// runs it directly on the host thread or posts its address and waits for its event. run_call then
// picks the property or tool path. The busy count covers nested calls, so a pending clipboard
// change is taken up only after the outermost one. Asynchronous calls share one HostCall kept in
// the host, so a new one starts only after the last has finished.
static const char *call_type_name(uint32_t call_type)
{
    switch (call_type) {
    case CALL_USER:
        return "user";
    case CALL_USER_ALT:
        return "alt";
    case CALL_HISTORY_ADDED:
        return "added";
    case CALL_STARTUP:
        return "startup";
    case CALL_SHUTDOWN:
        return "shutdown";
    default:
        return "other";
    }
}

// Turns a call type into the index of its counter. Only a value with exactly one of the bits 0 to
// 7 set has a slot: 4 gives 2, while 0, 3 and 256 give -1, so callers test the sign before
// indexing.
int call_type_slot(uint32_t call_type)
{
    for (int bit = 0; bit < 8; bit++) {
        if (call_type == (1u << bit))
            return bit;
    }
    return -1;
}

/* After the outermost call: a clipboard change that came during it. */
static void leave_busy(StandinHost *host)
{
    // The count drops first, so a nested call leaves it above 0 and the change waits for the outer
    // call. The taking_up test keeps a take-up from being started inside another.
    host->busy--;
    if (host->busy == 0 && host->clipboard_pending && !host->taking_up)
        take_up_clipboard(host);
}

/* Calls tool index on this (the host) thread and checks the tree after it. */
static int run_tool(StandinHost *host, int index, uint32_t call_type, ToolItemList *items)
{
    HostTool *tool = &host->tools[index];
    if (tool->function == NULL)
        return -1;
    // The copy keeps the line valid if the tool's command line is replaced while the tool runs. If
    // the copy fails, the tool gets an empty line instead.
    char *line = _strdup(tool->cmd_line != NULL ? tool->cmd_line : "");
    static uint32_t serial;
    ToolInvocation invocation = {++serial, call_type, line != NULL ? line : ""};
    // The 8 extra bytes make room for "after " in front of a context that fills its buffer.
    char context[HOST_ORIGIN_BYTES], after[HOST_ORIGIN_BYTES + 8];
    snprintf(context, sizeof context, "%s (%s)", tool->descriptor.func_name,
             call_type_name(call_type));
    // The context points into this stack frame, so it must be put back before the return; a nested
    // call thereby gives the outer call its name back.
    const char *saved = host->context;
    host->context = context;
    ChurnStart churn;
    // This has to come before busy is raised: the watch becomes active only while busy is 0, which
    // limits it to the outermost call.
    begin_churn_watch(host, &churn);
    host->busy++;
    int result = tool->function(host->window, &invocation, items);
    /* The table may have grown during the call (a plug-in loaded meanwhile). */
    tool = &host->tools[index];
    int slot = call_type_slot(call_type);
    // Counted after the function returns, so a call still running is not in the count yet. Other
    // threads may read the counter, hence the interlocked step.
    if (slot >= 0)
        InterlockedIncrement(&tool->calls[slot]);
    snprintf(after, sizeof after, "after %s", context);
    // The tree is checked before the churn below changes it, so the check sees what the tool left
    // behind.
    check_tree(host, after);
    host->context = saved;
    free(line);
    // The churn runs while busy is still raised, so a pending clipboard change is taken up after
    // it and not in between.
    churn_if_workers(host, &churn);
    leave_busy(host);
    return result;
}

// Follows the same steps as run_tool, but with no item list, call count or churn watch. A tool
// without a property function gives -1.
static int run_property(StandinHost *host, int index)
{
    HostTool *tool = &host->tools[index];
    if (tool->property == NULL)
        return -1;
    char context[HOST_ORIGIN_BYTES], after[HOST_ORIGIN_BYTES + 8];
    snprintf(context, sizeof context, "%s_property", tool->descriptor.func_name);
    const char *saved = host->context;
    host->context = context;
    host->busy++;
    int result = tool->property(host->window, &host->host_word);
    snprintf(after, sizeof after, "after %s", context);
    check_tree(host, after);
    host->context = saved;
    leave_busy(host);
    return result;
}

int run_call(StandinHost *host, HostCall *call)
{
    if (call->is_property)
        return run_property(host, call->tool);
    // The list lives on this stack frame and is valid only during the call. Its entry is the
    // newest state of the root's first child, or null when the history is empty; items_null passes
    // no list at all.
    ToolItemList list = {HOST_LIST_WORD, NULL};
    if (host->root->item.child != NULL)
        list.entry = host->root->item.child;
    return run_tool(host, call->tool, call->call_type, call->items_null ? NULL : &list);
}

/* Every tool that declared flag, in load order and table order. */
void run_declared(StandinHost *host, uint32_t flag, ToolItemList *items)
{
    ChurnStart churn;
    begin_churn_watch(host, &churn);
    // Raising busy around the whole round makes each run_tool a nested call: its own churn watch
    // stays inactive, and churn and clipboard take-up happen once, after the last tool.
    host->busy++;
    // The count is read again on each pass, so tools added to the end of the table during the
    // round are called too.
    for (int i = 0; i < host->tool_count; i++) {
        if ((host->tools[i].descriptor.call_flags & flag) && host->tools[i].function != NULL)
            run_tool(host, i, flag, items);
    }
    churn_if_workers(host, &churn);
    leave_busy(host);
}

int standin_tool_count(StandinHost *host)
{
    return host != NULL ? host->tool_count : 0;
}

int standin_tool_descriptor(StandinHost *host, int index, ToolDescriptor *out)
{
    if (host == NULL || out == NULL || index < 0 || index >= host->tool_count)
        return 0;
    *out = host->tools[index].descriptor;
    return 1;
}

int standin_tool_exports(StandinHost *host, int index)
{
    if (host == NULL || index < 0 || index >= host->tool_count)
        return 0;
    // Bit 0 stands for the tool function and bit 1 for the property function, so 3 means both and
    // 0 neither.
    return (host->tools[index].function != NULL ? 1 : 0) |
           (host->tools[index].property != NULL ? 2 : 0);
}

// The first match in table order wins. A null host or name gives -1, so callers that test for a
// negative index need no null test of their own.
static int find_tool(StandinHost *host, const char *func_name)
{
    for (int i = 0; host != NULL && func_name != NULL && i < host->tool_count; i++) {
        if (strcmp(host->tools[i].descriptor.func_name, func_name) == 0)
            return i;
    }
    return -1;
}

struct CmdLineRequest {
    int tool;
    const char *cmd_line;
    int result;
};

static LRESULT set_cmd_line_on_host(StandinHost *host, void *data)
{
    CmdLineRequest *request = (CmdLineRequest *)data;
    // Copied before the old line is freed, so a failed allocation leaves the old line in place and
    // the result at 0.
    char *copy = _strdup(request->cmd_line != NULL ? request->cmd_line : "");
    if (copy == NULL)
        return 0;
    /* A running call has its own copy of the old line. */
    free(host->tools[request->tool].cmd_line);
    host->tools[request->tool].cmd_line = copy;
    request->result = 1;
    return 0;
}

int standin_set_cmd_line(StandinHost *host, const char *func_name, const char *cmd_line)
{
    int tool = find_tool(host, func_name);
    if (tool < 0)
        return 0;
    CmdLineRequest request = {tool, cmd_line, 0};
    run_on_host(host, set_cmd_line_on_host, &request);
    return request.result;
}

// Returns the table's own string, which the next standin_set_cmd_line for this tool frees.
const char *standin_cmd_line(StandinHost *host, const char *func_name)
{
    int tool = find_tool(host, func_name);
    return tool >= 0 ? host->tools[tool].cmd_line : NULL;
}

int standin_tool_call_count(StandinHost *host, const char *func_name, uint32_t call_type)
{
    int tool = find_tool(host, func_name);
    int slot = call_type_slot(call_type);
    if (tool < 0 || slot < 0)
        return 0;
    // Exchanging 0 for 0 changes nothing and reads the counter atomically.
    return (int)InterlockedCompareExchange(&host->tools[tool].calls[slot], 0, 0);
}

/* Posts a call to the host thread and waits for it to return. */
static int call_and_wait(StandinHost *host, HostCall *call)
{
    // Here the result comes back as the return value; run_call does not store it in the HostCall.
    if (on_host_thread(host))
        return run_call(host, call);
    call->done = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (call->done == NULL)
        return -1;
    if (!PostMessageA(host->window, WM_STANDIN_CALL, 0, (LPARAM)call)) {
        CloseHandle(call->done);
        return -1;
    }
    // The wait has no time limit because the posted HostCall may lie on the caller's stack, which
    // must stay in place until the host thread is done with it.
    wait_handling_messages(call->done, INFINITE, 1);
    CloseHandle(call->done);
    return call->result;
}

int standin_call_tool_items(StandinHost *host, const char *func_name, uint32_t call_type,
                            int items_null)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].function == NULL)
        return -1;
    HostCall call = {0, tool, call_type, items_null, -1, NULL};
    int result = call_and_wait(host, &call);
    standin_sync(host, SYNC_AFTER_CALL_MS);
    return result;
}

int standin_call_tool(StandinHost *host, const char *func_name, uint32_t call_type)
{
    // Startup and shutdown calls get a null list, as in call_declared.
    int items_null = call_type == CALL_STARTUP || call_type == CALL_SHUTDOWN;
    return standin_call_tool_items(host, func_name, call_type, items_null);
}

int standin_call_property(StandinHost *host, const char *func_name)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].property == NULL)
        return -1;
    HostCall call = {1, tool, 0, 1, -1, NULL};
    int result = call_and_wait(host, &call);
    standin_sync(host, SYNC_AFTER_CALL_MS);
    return result;
}

static int start_async(StandinHost *host, int tool, int is_property, uint32_t call_type)
{
    // A zero time-out only polls the event. async_started is tested first because the event does
    // not exist before the first asynchronous call.
    if (host->async_started && WaitForSingleObject(host->async_call.done, 0) != WAIT_OBJECT_0)
        return 0; /* one at a time */
    if (host->async_call.done == NULL)
        host->async_call.done = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (host->async_call.done == NULL)
        return 0;
    // The reset must come before the post: without it a waiter would see the previous call's
    // signal, and after the post it could wipe out the new one.
    ResetEvent(host->async_call.done);
    host->async_call.is_property = is_property;
    host->async_call.tool = tool;
    host->async_call.call_type = call_type;
    host->async_call.items_null = call_type == CALL_STARTUP || call_type == CALL_SHUTDOWN;
    host->async_call.result = -1;
    host->async_started = 1;
    return PostMessageA(host->window, WM_STANDIN_CALL, 0, (LPARAM)&host->async_call) ? 1 : 0;
}

int standin_call_tool_async(StandinHost *host, const char *func_name, uint32_t call_type)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].function == NULL || on_host_thread(host))
        return 0;
    return start_async(host, tool, 0, call_type);
}

int standin_call_property_async(StandinHost *host, const char *func_name)
{
    int tool = find_tool(host, func_name);
    if (tool < 0 || host->tools[tool].property == NULL || on_host_thread(host))
        return 0;
    return start_async(host, tool, 1, 0);
}

int standin_wait_call(StandinHost *host, DWORD timeout_ms, int *result)
{
    if (host == NULL || !host->async_started)
        return 0;
    // On a time-out *result stays untouched and the call goes on, so the caller can wait again.
    if (!wait_handling_messages(host->async_call.done, timeout_ms, 1))
        return 0;
    if (result != NULL)
        *result = host->async_call.result;
    return 1;
}

/* Calls the tools that declared flag, one posted call each, with a null
 * item list. */
static void call_declared(StandinHost *host, uint32_t flag)
{
    // Unlike run_declared, this holds no busy count across the tools, so each call can be an
    // outermost one with its own churn watch.
    for (int i = 0; i < host->tool_count; i++) {
        if (!(host->tools[i].descriptor.call_flags & flag) || host->tools[i].function == NULL)
            continue;
        HostCall call = {0, i, flag, 1, -1, NULL};
        call_and_wait(host, &call);
    }
    standin_sync(host, SYNC_AFTER_CALL_MS);
}

void standin_startup(StandinHost *host)
{
    if (host != NULL)
        call_declared(host, CALL_STARTUP);
}

static LRESULT final_check_on_host(StandinHost *host, void *data)
{
    (void)data;
    check_leaks(host);
    return 0;
}

int standin_shutdown(StandinHost *host)
{
    if (host == NULL)
        return 0;
    if (!host->shut_down) {
        // Set before the round, so a repeated shutdown skips both the calls and the leak check and
        // just returns the violation count.
        host->shut_down = 1;
        call_declared(host, CALL_SHUTDOWN);
        // Leaks are looked for only after the tools have had their shutdown call.
        run_on_host(host, final_check_on_host, NULL);
    }
    return standin_violation_count(host);
}
