/*
 * The replace tool's invocations: each runs on a worker thread of its own
 * that nobody waits for (support/plugin_thread_win.h keeps the library loaded
 * until it ends). The newest entry's text is copied during the tool call,
 * on NIRU's thread: NIRU may change or free its tree as soon as the call has
 * returned, so the worker never reads the tree.
 */
#ifndef REPLACE_REPLACE_TOOL_WIN_H
#define REPLACE_REPLACE_TOOL_WIN_H

#include <windows.h>
#include <stdint.h>

/* The record handed to replace_thread or picker_thread; the thread owns it
 * and frees it with free_replace_job. */
struct ReplaceJob {
    HWND host;             /* NIRU's window, as passed to rep_dic */
    char *dictionary_name; /* heap copy of the tool's command line; null for the picker */
    char *text;            /* NIRU's copy of the newest entry's TEXT (LocalFree), or null */
    uint32_t text_size;    /* its byte count */
};

/* Starts the worker of one invocation: replace_thread for a non-empty
 * command line, picker_thread for an empty one, each with a job holding the
 * newest entry's text as it is now. Nothing happens when the job cannot be
 * allocated or the thread cannot be started. */
void start_replacement(HWND host, const char *cmd_line);

/* Frees a job and everything it holds; null is allowed. */
void free_replace_job(ReplaceJob *job);

#endif
