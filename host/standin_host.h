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
#ifndef HOST_STANDIN_HOST_H
#define HOST_STANDIN_HOST_H

#include <windows.h>
#include <stdint.h>

#include "support/host_interface.h"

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
 * The spec is a small language (docs/host.md), e.g.
 *   "E1 E2 [F1~3: E3 E4] <: E5>"  entries, folders [title: ...], containers <...>
 * where an entry written Name holds a TEXT format with the text Name. The
 * tree replaces the current history, newest first. 1 on success. */
int standin_set_history(StandinHost *host, const char *spec);

/* Describes the history in the same language (texts shown as the entries'
 * TEXT formats, code page 932 converted to UTF-8, control bytes escaped).
 * Returns a heap string (free()), or null. */
char *standin_describe_history(StandinHost *host);

/* The history root, for tests that look at items directly. Read it only
 * while no tool call runs. */
HostItem *standin_root(StandinHost *host);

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

/* --- Additions to the interface above --- */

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

/* A spec read and written back as standin_describe_history (full: as
 * standin_describe_history_full) would write it, so that specs compare as
 * strings. Heap string (free()), or null on a syntax error. */
char *standin_normalise_history_spec(StandinHost *host, const char *spec, int full);

/* The syntax error of the last standin_set_history or normalisation, ""
 * after one that succeeded. Host-owned. */
const char *standin_spec_error(StandinHost *host);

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
