/*
 * The replace tool rep_dic, its property function, and the worker threads
 * of its invocations (see replace_tool_win.h).
 */
#include "replace/replace_tool_win.h"

#include <stdlib.h>
#include <string.h>

#include "replace/apply_dictionary_win.h"
#include "replace/dictionary_folder.h"
#include "replace/folder_dialog_win.h"
#include "replace/picker_win.h"
#include "replace/replace_resource.h"
#include "support/host_interface_win.h"
#include "support/items_win.h"
#include "support/plugin_module_win.h"
#include "support/plugin_thread_win.h"
#include "support/settings_notice_win.h"

void free_replace_job(ReplaceJob *job)
{
    if (job == NULL)
        return;
    free(job->dictionary_name);
    if (job->text != NULL)
        LocalFree(job->text);
    free(job);
}

/* A job for one invocation, or null when memory ran out. The invocation
 * record and NIRU's tree are NIRU's and may change once the call returns:
 * the job gets copies of the command line and of the text. */
static ReplaceJob *make_replace_job(HWND host, const char *cmd_line)
{
    ReplaceJob *job = (ReplaceJob *)calloc(1, sizeof *job);
    if (job == NULL)
        return NULL;
    job->host = host;
    if (cmd_line[0] != '\0') {
        job->dictionary_name = (char *)malloc(strlen(cmd_line) + 1);
        if (job->dictionary_name == NULL) {
            free(job);
            return NULL;
        }
        strcpy(job->dictionary_name, cmd_line);
    }
    /* No text (no entry, no TEXT, or no copy to be had) leaves a job that
     * applies nothing; the picker still opens for it, as it always has. */
    job->text = (char *)copy_entry_format(host, get_first_entry(host), "TEXT", &job->text_size);
    return job;
}

/* Thread body of an invocation with a command line: applies the named
 * dictionary to the job's text, frees the job and ends the thread (never
 * returns). */
static DWORD WINAPI replace_thread(LPVOID parameter)
{
    ReplaceJob *job = (ReplaceJob *)parameter;
    apply_dictionary(job->host, job->dictionary_name, job->text, job->text_size);
    free_replace_job(job);
    end_plugin_thread(0);
}

void start_replacement(HWND host, const char *cmd_line)
{
    ReplaceJob *job = make_replace_job(host, cmd_line);
    if (job == NULL)
        return;
    LPTHREAD_START_ROUTINE body = job->dictionary_name != NULL ? replace_thread : picker_thread;
    if (!start_plugin_thread(body, job, 0, NULL))
        free_replace_job(job);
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
    /* The dialog edits a copy; the setting changes in one step once it
     * ends with OK, so worker threads read the old value or the new one
     * (see dictionary_folder.h). */
    char folder[DICT_FOLDER_BYTES];
    read_dict_folder(folder);
    INT_PTR result = DialogBoxParamA(get_plugin_module(), MAKEINTRESOURCEA(IDD_REPLACE_FOLDER),
                                     parent, dict_folder_dialog_proc, (LPARAM)folder);
    /* -1: the dialog could not be shown, which is no confirmation. */
    if (result > 0) {
        set_dict_folder(folder);
        if (!save_dict_folder(folder))
            show_settings_not_saved(parent);
    }
    return 1;
}
