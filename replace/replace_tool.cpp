/*
 * The replace tool rep_dic, its property function, and the worker threads
 * of its invocations (see replace_tool.h).
 */
#include "replace/replace_tool.h"

#include <stdlib.h>
#include <string.h>

#include "replace/apply_dictionary.h"
#include "replace/dict_folder.h"
#include "replace/folder_dialog.h"
#include "replace/picker.h"
#include "replace/replace_resource.h"
#include "support/host_interface.h"
#include "support/plugin_module.h"

/* Starts body on a new thread that holds a reference to this library until
 * it calls end_worker_thread. 1, or 0 when no thread was started (the hold
 * is then given back). */
static int start_worker(LPTHREAD_START_ROUTINE body, void *parameter)
{
    HMODULE held = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&start_worker, &held))
        return 0;
    HANDLE thread = CreateThread(NULL, 0, body, parameter, 0, NULL);
    if (thread == NULL) {
        FreeLibrary(held);
        return 0;
    }
    CloseHandle(thread);
    return 1;
}

void end_worker_thread(void)
{
    FreeLibraryAndExitThread(get_plugin_module(), 0);
}

void start_replacement(HWND host, const char *cmd_line)
{
    if (cmd_line[0] == '\0') {
        start_worker(picker_thread, (void *)host);
        return;
    }
    /* The invocation record is NIRU's and ends with the call: the thread
     * gets a copy of the command line. */
    ReplaceJob *job = (ReplaceJob *)malloc(sizeof *job);
    char *name = (char *)malloc(strlen(cmd_line) + 1);
    if (job == NULL || name == NULL) {
        free(job);
        free(name);
        return;
    }
    strcpy(name, cmd_line);
    job->host = host;
    job->dictionary_name = name;
    if (!start_worker(replace_thread, job)) {
        free(name);
        free(job);
    }
}

DWORD WINAPI replace_thread(LPVOID parameter)
{
    ReplaceJob *job = (ReplaceJob *)parameter;
    apply_dictionary(job->host, job->dictionary_name);
    free(job->dictionary_name);
    free(job);
    end_worker_thread();
}

extern "C" int WINAPI rep_dic(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (invocation != NULL && (invocation->call_type & (CALL_USER | CALL_USER_ALT)) != 0)
        start_replacement(host, invocation->cmd_line != NULL ? invocation->cmd_line : "");
    return 1;
}

extern "C" int WINAPI rep_dic_property(HWND parent, void *host_data)
{
    (void)host_data;
    INT_PTR result = DialogBoxParamA(get_plugin_module(), MAKEINTRESOURCEA(IDD_REPLACE_FOLDER),
                                     parent, dict_folder_dialog_proc, 0);
    /* -1: the dialog could not be shown, which is no confirmation. */
    if (result > 0)
        save_dict_folder(dict_folder());
    return 1;
}
