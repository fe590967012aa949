/*
 * The replace tool's invocations: each runs on a worker thread of its own
 * that nobody waits for. A worker keeps the library loaded until it ends, so
 * that NIRU unloading the plug-in while a picker is open cannot pull the code
 * from under the thread.
 */
#ifndef REPLACE_REPLACE_TOOL_H
#define REPLACE_REPLACE_TOOL_H

#include <windows.h>

/* The record handed to replace_thread; the thread owns and frees it. */
struct ReplaceJob {
    HWND host;             /* NIRU's window, as passed to rep_dic */
    char *dictionary_name; /* heap copy of the tool's command line */
};

/* Starts the worker of one invocation: replace_thread with a copy of a
 * non-empty command line, picker_thread for an empty one. Nothing happens
 * when the job cannot be allocated or the thread cannot be started. */
void start_replacement(HWND host, const char *cmd_line);

/* Thread body of an invocation with a command line: applies the named
 * dictionary, frees the job and ends the thread (never returns). */
DWORD WINAPI replace_thread(LPVOID job);

/* Ends the calling worker thread and drops the hold on the library that
 * start_replacement took for it. Never returns. */
[[noreturn]] void end_worker_thread(void);

#endif
