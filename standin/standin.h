/*
 * A stand-in for NIRU: the host that loads the plug-ins in tests and in the
 * demo. It owns a main window on a thread of its own that answers the host
 * messages, a history tree of HostItem records, a clipboard watch that turns
 * every clipboard change into a new top entry and then calls the
 * CALL_HISTORY_ADDED tools, the paste option block, and a tray icon with id 1.
 *
 * It checks itself: after every tool call and every history-changed notice
 * the tree must be well formed (no cycle, no item reachable twice, no freed
 * item reachable), items must not be freed twice, and at standin_stop every
 * item still alive must be in the tree. Each violation is recorded; tests
 * fail on any.
 *
 * Every function may be called from any thread except where noted; work on
 * the tree is carried out on the host's own thread.
 */
#ifndef STANDIN_H
#define STANDIN_H

#include <windows.h>
#include <stdint.h>

#include "support/host_interface_win.h"

struct StandinHost;

/* Starts the host thread, its window, clipboard watch and tray icon.
 * Null on failure. */
StandinHost *standin_start(void);

/* Sends CALL_SHUTDOWN to the tools that declare it, runs the end-of-run
 * item check, unloads the plug-ins, ends the thread and frees the host. */
void standin_stop(StandinHost *host);

/* The main window: the handle the tools receive. */
HWND standin_window(StandinHost *host);

/* Loads a plug-in DLL, enumerates get_tool_info until it answers 0 and binds
 * the tool and "_property" functions. Returns the number of tools bound, or
 * -1 when the DLL cannot be loaded or has no get_tool_info. */
int standin_load_plugin(StandinHost *host, const char *dll_path);

/* The module handle of a loaded plug-in by file name ("NIRUClip.dll"), or null. */
HMODULE standin_plugin_module(StandinHost *host, const char *dll_name);

/* Sends CALL_STARTUP to every tool that declares it (with a null item list). */
void standin_startup(StandinHost *host);

/* Tool table. */
int standin_tool_count(StandinHost *host);
/* Copies tool i's descriptor as the plug-in filled it; 0 when i is out of range. */
int standin_tool_descriptor(StandinHost *host, int index, ToolDescriptor *out);
/* Sets the command line a tool is called with (default: its descriptor's). */
int standin_set_cmd_line(StandinHost *host, const char *func_name, const char *cmd_line);

/* Calls a tool on the host thread with one call type, waits for it to return
 * and for the clipboard changes it caused to be taken up (see standin_sync).
 * items_null: pass a null ToolItemList (as NIRU does for start-up and
 * shut-down); otherwise a non-null one. Returns the tool's result, or -1 when
 * no tool of that name is bound. */
int standin_call_tool(StandinHost *host, const char *func_name, uint32_t call_type);
int standin_call_tool_items(StandinHost *host, const char *func_name, uint32_t call_type,
                            int items_null);

/* Starts a tool or property call on the host thread and returns at once; the
 * call may open a modal window that the caller then drives. Wait for it with
 * standin_wait_call. Returns 0 when the function is not bound. */
int standin_call_tool_async(StandinHost *host, const char *func_name, uint32_t call_type);
int standin_call_property_async(StandinHost *host, const char *func_name);
/* Waits up to timeout_ms for the last async call to return; 1 when it has,
 * with its result in *result (may be null). */
int standin_wait_call(StandinHost *host, DWORD timeout_ms, int *result);
/* Property call, waited for (for dialogs that something else closes). */
int standin_call_property(StandinHost *host, const char *func_name);

/* Waits until every clipboard change made so far has been taken up as a
 * history entry and its CALL_HISTORY_ADDED tools have returned, and the host
 * thread is idle. 1 on success, 0 on time-out. */
int standin_sync(StandinHost *host, DWORD timeout_ms);

/* Waits until every thread that the loaded plug-ins started has ended (a
 * tool that hands its work to a worker returns before the work is done).
 * Not on the host thread. 1 when they all ended within timeout_ms. */
int standin_wait_plugin_threads(StandinHost *host, DWORD timeout_ms);

/* Puts text (NUL included) on the real clipboard from the calling thread, as
 * another application's copy would. The host takes it up as usual. */
int standin_copy_text(StandinHost *host, const char *text);
/* Same for an arbitrary set of formats: names as the host names formats
 * ("TEXT", "DIB", or a registered name). */
int standin_copy_formats(StandinHost *host, const char *const *format_names,
                         const void *const *datas, const uint32_t *sizes, int count);

/* Builds history directly, without the clipboard and without calling tools.
 * The notation is a small language (docs/standin.md), e.g.
 *   "E1 E2 [F1~3: E3 E4] <: E5>"  entries, folders [title: ...], containers <...>
 * where an entry written Name holds a TEXT format with the text Name. The
 * tree replaces the current history, newest first. 1 on success. */
int standin_set_history(StandinHost *host, const char *notation);

/* Describes the history in the same language (texts shown as the entries'
 * TEXT formats, code page 932 converted to UTF-8, control bytes escaped).
 * Returns a heap string (free()), or null. */
char *standin_describe_history(StandinHost *host);

/* The history root, for tests that look at items directly. Read it only
 * while no tool call runs. */
HostItem *standin_root(StandinHost *host);

/* The newest entry, the first in depth-first order (folders and containers
 * descended), which the history shows on top; null when there is none. The
 * walk the host's own repeat check uses. Read it only while no tool call
 * runs. */
HostItem *standin_newest_entry(StandinHost *host);

/* Number of top-level items of the history. */
int standin_entry_count(StandinHost *host);

/* Creates a host-owned entry item holding the TEXT format, unlinked (as
 * WM_HOST_ITEM_CREATE would make it for a plug-in); for tests of the checks. */
HostItem *standin_make_text_entry(StandinHost *host, const char *text);

/* The option block (writable by tests and scripts) and helpers to fill it. */
HostOptions *standin_options(StandinHost *host);
void standin_set_default_paste(StandinHost *host, int32_t modifiers, int32_t key, uint32_t wait);
/* Appends a rule; patterns are copied. */
int standin_add_paste_rule(StandinHost *host, const char *title_pattern, const char *class_pattern,
                           int32_t modifiers, int32_t key, uint32_t wait);
void standin_clear_paste_rules(StandinHost *host);
/* Answer WM_HOST_GET_OPTIONS with a null address (1) or the block (0). */
void standin_set_options_null(StandinHost *host, int null_options);

/* By default every clipboard change is a new entry. With skip set to 1 the
 * host behaves as histories that make no entry of a change repeating their
 * newest entry (the first in depth-first order), format by format and byte
 * by byte, and call no tool for it. */
void standin_set_skip_repeats(StandinHost *host, int skip);

/* Self-check results. */
int standin_violation_count(StandinHost *host);
/* Violation i as text, or null. */
const char *standin_violation(StandinHost *host, int index);
/* Runs the tree check now (on the host thread) and the end-of-run item check
 * when final is 1; returns the number of violations found by this run. */
int standin_check(StandinHost *host, int final);

/* Counters of the messages received, by message (WM_HOST_*), for tests. */
int standin_message_count(StandinHost *host, UINT message);

/* Patches the import of func_name from import_dll in a loaded module so
 * that it calls replacement; *original (may be null) receives the old
 * address. For tests that must observe or steer what a plug-in asks of the
 * system. 1 on success. */
int standin_hook_import(HMODULE module, const char *import_dll, const char *func_name,
                        void *replacement, void **original);

/* --- The strict host: behaving as a real NIRU may ---
 * By default the host is kind: it waits for the plug-ins' threads before it
 * unloads them, leaves its tree alone while a worker runs, always puts what
 * it is asked to put on the clipboard and never fails an allocation. These
 * switches take each kindness away, so that a plug-in relying on it fails
 * a test. Process-wide hooks on the plug-ins' imports (installed when a
 * plug-in is loaded) also report calls that Windows forbids where they are
 * made; they are always on (see standin_set_rule_checks). */

/* Unloading. With at_once set, the host calls FreeLibrary at once when it
 * unloads a plug-in (standin_unload_plugin, standin_stop), without waiting
 * for the threads the plug-in started. Default 0: it waits up to 5 s. */
void standin_set_unload_at_once(StandinHost *host, int at_once);

/* Unloads one plug-in now (FreeLibrary on the host thread, after waiting for
 * its threads unless unload-at-once is set; no CALL_SHUTDOWN is sent). Its
 * tools stay in the table unbound (calls answer -1). From then on the host
 * watches the address range the module had, and those of the libraries that
 * came in with it (they go with it): code running there once the module is
 * gone is caught (the faulting thread is ended, the process goes on) and is
 * a violation, and standin_check_unloaded looks for threads the plug-in
 * started that still run. Once the host has stopped, such a fault ends the
 * program with the crash report. 1 when it was loaded; not on the host
 * thread. */
int standin_unload_plugin(StandinHost *host, const char *dll_name);

/* Unloading at the worst moment: calls the tool on the host thread and
 * unloads its plug-in as soon as the call returns (as standin_unload_plugin
 * with unload-at-once), while every thread started during the call, by
 * the plug-in or by a system library for it, is held before its first
 * instruction until FreeLibrary has returned (the host holds the loader
 * lock, which a new thread needs to attach). A thread that then runs in
 * code that went with the unload (the plug-in's, or a library that only
 * the plug-in had loaded) is caught as standin_unload_plugin says; check
 * with standin_check_unloaded. Only for calls that wait for no thread of
 * their own. Returns the tool's result, -1 when it could not be made;
 * not on the host thread. */
int standin_call_and_unload(StandinHost *host, const char *func_name, uint32_t call_type);

/* Watches for watch_ms for code of the plug-ins unloaded so far that still
 * runs: a thread the plug-in started that is alive while its module is no
 * longer mapped (seen twice, at least 100 ms apart, so that a thread in the
 * middle of FreeLibraryAndExitThread is not taken for one), and faults in
 * the freed range. Each is a violation naming the DLL, the thread and where
 * it was. Returns the number of violations this call recorded. A module that
 * a thread still holds (GetModuleHandleEx, FreeLibraryAndExitThread) stays
 * mapped and its threads are fine. Not on the host thread. */
int standin_check_unloaded(StandinHost *host, DWORD watch_ms);

/* Tree churn. When on, after every tool call returns while a thread that a
 * plug-in started during that call still runs, the host thread changes its
 * tree before it handles anything else (so before any message of that
 * worker): it frees the entries that were the top level of the history when
 * the call began (the user deleted them) and puts a new entry "churn N" at
 * the top (a new copy arrived; no tool is called for it). The freed records
 * stay marked dead, so a worker that then hands one to the host, or finds
 * one in the tree, is reported. Freed by "the tree churn". */
void standin_set_tree_churn(StandinHost *host, int on);
/* How many times the churn has changed the tree. */
int standin_churn_count(StandinHost *host);

/* Refused clipboard puts. The next count WM_HOST_ITEM_TO_CLIPBOARD requests
 * (-1: every one until called again with 0) change nothing: the clipboard is
 * not opened, no entry comes, no tool is called, as when another program
 * holds the clipboard open. answer is what the host then answers: 0, or 1
 * as a host that reports a put it could not make as made (the message's
 * result is not something a plug-in may rely on). */
void standin_refuse_puts(StandinHost *host, int count, int answer);
/* Puts refused so far. */
int standin_refused_put_count(StandinHost *host);

/* Fault injection: the kinds of call that can be made to fail. Each is
 * counted where a loaded plug-in calls it through its imports (the DLLs link
 * the C runtime statically, but its allocator is msvcrt.dll's: malloc,
 * calloc, realloc and with them operator new are imports). HOST_ITEMS fails
 * the host's own answers that allocate (WM_HOST_ITEM_CREATE and
 * WM_HOST_ITEM_GET_BYTES answer 0); HOST_PUT refuses a put
 * (WM_HOST_ITEM_TO_CLIPBOARD of a live item changes nothing and answers 0),
 * as NIRU's put does when another program holds the clipboard open. */
enum {
    STANDIN_FAULT_GLOBAL_ALLOC = 0x001,   /* GlobalAlloc */
    STANDIN_FAULT_GLOBAL_REALLOC = 0x002, /* GlobalReAlloc */
    STANDIN_FAULT_LOCAL_ALLOC = 0x004,    /* LocalAlloc, LocalReAlloc */
    STANDIN_FAULT_HEAP_ALLOC = 0x008,     /* HeapAlloc, HeapReAlloc */
    STANDIN_FAULT_VIRTUAL_ALLOC = 0x010,  /* VirtualAlloc */
    STANDIN_FAULT_MALLOC = 0x020,         /* malloc, calloc, realloc, _strdup */
    STANDIN_FAULT_THREAD = 0x040,         /* CreateThread, _beginthreadex */
    STANDIN_FAULT_FILE = 0x080,           /* CreateFileA, fopen */
    STANDIN_FAULT_HOST_ITEMS = 0x100,     /* the host's ITEM_CREATE, GET_BYTES */
    STANDIN_FAULT_HOST_PUT = 0x200,       /* the host's ITEM_TO_CLIPBOARD */
    STANDIN_FAULT_ALL = 0x3FF,
};

/* Arms fault injection: counting from now, the nth call (1, 2, ...) of any
 * of kinds fails, with the function's failure result and last error
 * (ERROR_NOT_ENOUGH_MEMORY; ERROR_ACCESS_DENIED for files); with every_after
 * set, every later call of those kinds fails too. nth 0 disarms (and
 * resets the count). Counts calls from every thread. */
void standin_fail_nth(StandinHost *host, uint32_t kinds, int nth, int every_after);
/* Calls of the armed kinds counted since standin_fail_nth. */
int standin_fault_calls(StandinHost *host);
/* Calls made to fail since standin_fail_nth (0: the nth call never came,
 * the run was complete without a fault). */
int standin_faults_fired(StandinHost *host);
/* What the first failed call was ("malloc from NIRUClip.dll"), host-owned;
 * "" when none fired. */
const char *standin_first_fault(StandinHost *host);

/* Windows rules that Wine does not enforce, reported as violations where a
 * plug-in breaks them: inside DllMain while the host unloads the plug-in (a
 * wait with a non-zero time-out, WSACleanup, FreeLibrary, starting a
 * thread) and while it loads it (a thread started there: a new thread whose
 * start address lies in the module); DestroyIcon on an icon that LoadImageA
 * with LR_SHARED (or LoadIconA) gave; LoadImageA with LR_SHARED together
 * with LR_LOADFROMFILE. On (1) by default; 0 switches the reports off for
 * hosts started from now on (for tests of what happens after a rule
 * broke). */
void standin_set_rule_checks(int on);

/* The clipboard's owner. With on set, the host puts every entry it takes
 * up back on the clipboard from its window once the round of
 * CALL_HISTORY_ADDED calls for it has returned (when nothing changed the
 * clipboard meanwhile and the entry is still alive), as NIRU does when it
 * puts an entry back: its window then owns the clipboard, and another
 * thread's EmptyClipboard sends WM_DESTROYCLIPBOARD to it and waits for
 * the host thread. That put makes no entry. Default 0: the clipboard's
 * owner is whoever copied last. */
void standin_set_own_clipboard(StandinHost *host, int on);

/* A shut-down while a plug-in's thread puts something on the clipboard.
 * Arms, once, the EmptyClipboard import of the plug-in dll_name: the next
 * call made from a thread other than the host's waits until
 * standin_shutdown has begun (at most 10 s), then hold_ms more, so that
 * the shut-down call is inside whatever wait it makes, and then empties
 * the clipboard. With standin_set_own_clipboard on, a plug-in whose
 * shut-down waits for that thread without answering sent messages stands
 * still until the system gives up. 1 when armed. */
int standin_shutdown_during_empty(StandinHost *host, const char *dll_name, DWORD hold_ms);
/* 1 once the armed EmptyClipboard has been called (it is holding or done). */
int standin_empty_held(StandinHost *host);

/* --- Shut-down, the tray icon, the tool table, the history notation --- */

/* Sends CALL_SHUTDOWN to the tools that declare it (once: standin_stop does
 * not send it again), waits for what it caused, and runs the end-of-run item
 * check. Returns the number of violations of the whole run. A test's
 * TearDown calls it before it reads the violations, then standin_stop. */
int standin_shutdown(StandinHost *host);

/* Whether hosts started from now on show their tray icon (default 0: the
 * icon is added hidden, NIS_HIDDEN; under Wine taking a shown icon away at
 * standin_stop costs about two seconds). Either way it exists under the
 * host window with id 1 and NIM_MODIFY on it succeeds. */
void standin_set_tray_visible(int visible);

/* The command line a tool is called with (host-owned), or null when no tool
 * has that name. */
const char *standin_cmd_line(StandinHost *host, const char *func_name);

/* What the DLL exports for tool index: 1 when the tool function is bound,
 * | 2 when a "_property" function is; 0 for an index out of range. */
int standin_tool_exports(StandinHost *host, int index);

/* How often a tool has returned from calls of that call type. */
int standin_tool_call_count(StandinHost *host, const char *func_name, uint32_t call_type);

/* Like standin_describe_history, with every entry written with all its
 * formats ({TEXT:"abc", LOCALE:#11040000}). Heap string (free()), or null. */
char *standin_describe_history_full(StandinHost *host);

/* The history one item a line for people to read: each line indented by
 * two spaces per level, a folder as "[title:", its items one level deeper
 * and "]" (containers "<:" and ">"); an empty folder on one line "[title:]".
 * full as above. Heap string (free()), or null. */
char *standin_describe_history_lines(StandinHost *host, int full);

/* A notation read and written back as standin_describe_history (full: as
 * standin_describe_history_full) would write it, so that notations compare as
 * strings. Heap string (free()), or null on a syntax error. */
char *standin_normalise_history_notation(StandinHost *host, const char *notation, int full);

/* The syntax error of the last standin_set_history or normalisation, ""
 * after one that succeeded. Host-owned. */
const char *standin_notation_error(StandinHost *host);

/* Clipboard formats by the host's names: the standard names ("TEXT",
 * "UNICODE TEXT", "DIB", ...), "#17" for a format without a name, else the
 * registered name. standin_format_number gives 0 for an empty name or one
 * that cannot be registered. */
UINT standin_format_number(const char *name);
void standin_format_name(UINT format, char *out, size_t size);

/* Code page 932 bytes as readable UTF-8: control bytes and bytes that form
 * no character escaped (\r \n \t \xNN); quoted adds quotes and escapes
 * quotes and backslashes. Heap string (free()), or null. */
char *standin_display_text(const void *bytes, size_t count, int quoted);

/* UTF-8 text with the escapes \n \r \t \\ \" \xNN as code page 932 bytes
 * (escaped bytes go in unchanged). Heap string (free()) with its length in
 * *length (may be null), or null. */
char *standin_decode_text(const char *text, size_t *length);

#endif
