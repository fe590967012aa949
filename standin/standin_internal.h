/*
 * Inside the stand-in host: the host record, the item records behind the
 * HostItem pointers the plug-ins see, and the functions the host's source
 * files share. Everything that touches the tree runs on the host thread.
 */
#ifndef STANDIN_INTERNAL_H
#define STANDIN_INTERNAL_H

#include <windows.h>
#include <stdint.h>

#include "standin/standin.h"
#include "support/text_builder.h"

enum {
    HOST_DESCRIPTOR_WORD = 0x52534544, /* the host's word in a ToolDescriptor */
    HOST_LIST_WORD = 0x5453494C,       /* and in a ToolItemList */
    /* How long a call waits for the host to settle after it returned. */
    SYNC_AFTER_CALL_MS = 10000,
};

enum {
    /* HostItem.host_0 of every record the host made ("ITEM"). */
    HOST_ITEM_MAGIC = 0x4D455449,
    /* The kind the host gives the entries it makes. */
    HOST_KIND_ENTRY = 1,
    HOST_NAME_BYTES = 256,
    HOST_ORIGIN_BYTES = 96,
};

/* Problems already reported for a record, so that a broken tree is not
 * reported again after every later call. */
enum {
    REPORTED_CYCLE = 0x1,
    REPORTED_TWICE = 0x2,
    REPORTED_DEAD = 0x4,
    REPORTED_LEAK = 0x8,
    REPORTED_FOREIGN_CHILD = 0x10, /* on the item whose child is foreign */
    REPORTED_FOREIGN_NEXT = 0x20,
};

/* One item. The HostItem comes first: the plug-ins' pointer is the record's
 * address. Freed records stay allocated (alive 0) until standin_stop, so
 * late accesses are seen and do not crash. */
struct HostRecord {
    HostItem item;
    uint32_t serial; /* 1, 2, ... in the order of creation */
    int alive;
    uint32_t free_round;        /* the WM_HOST_ITEM_FREE that freed it */
    uint32_t mark_epoch;        /* a walk's marks count only in its epoch */
    int mark;                   /* walk state in mark_epoch */
    uint32_t reported;          /* REPORTED_* */
    char name[HOST_NAME_BYTES]; /* format name, folder title; "" for entries */
    char created_by[HOST_ORIGIN_BYTES];
    char freed_by[HOST_ORIGIN_BYTES];
};

/* What a tool call receives as its ToolItemList: the entry it concerns. */
struct ToolItemList {
    uint32_t host_word;
    HostItem *entry;
};

struct HostTool {
    ToolDescriptor descriptor; /* as the plug-in filled it */
    int plugin;                /* index into StandinHost.plugins */
    ToolFunction function;     /* null when the DLL does not export it */
    PropertyFunction property; /* null when there is none */
    char *cmd_line;            /* malloc()ed */
    LONG calls[8];             /* per call type bit: 0x01 .. 0x80 */
};

/* Where a module was loaded, and its file name without the folder. */
struct ModuleSpan {
    uintptr_t base;
    DWORD size;
    char name[MAX_PATH];
};

struct ModuleList {
    ModuleSpan *spans; /* malloc()ed */
    int count;
};

struct HostPlugin {
    HMODULE module;
    char file_name[MAX_PATH]; /* without the folder */
    int unloaded;             /* FreeLibrary done; module is then only an address */
    DWORD size;               /* of the image, kept for the watch after unloading */
    ModuleList libraries;     /* the modules that its LoadLibrary brought in */
};

/* A request handed to the host thread. */
struct HostCall {
    int is_property;
    int tool;
    uint32_t call_type;
    int items_null;
    int result;
    HANDLE done; /* manual-reset event */
};

struct StandinHost {
    HANDLE thread;
    DWORD thread_id;
    HWND window;
    HANDLE ready;
    int start_ok;

    /* Items. records[] in order of creation; lookup[] is an open-addressing
     * set of the same pointers for telling host items from other pointers. */
    HostRecord **records;
    int record_count, record_capacity;
    HostRecord **lookup;
    uint32_t lookup_size;
    uint32_t epoch;
    uint32_t free_round;
    HostRecord *root;

    /* Violations: texts, malloc()ed; read from any thread. */
    CRITICAL_SECTION violation_lock;
    char **violations;
    int violation_count, violation_capacity;
    int violations_read; /* standin_violation has handed out the ones below */

    HostPlugin *plugins;
    int plugin_count;
    HostTool *tools;
    int tool_count;
    uint32_t host_word; /* handed to get_tool_info and property functions */

    HostOptions options;
    int rule_capacity;
    int options_null;
    /* A change repeating the newest entry adds no entry (standin_set_skip_repeats). */
    volatile LONG skip_repeats;

    /* The context items are made and freed in ("fx_do (user)"). */
    const char *context;
    char context_text[HOST_ORIGIN_BYTES];
    int busy;              /* tool calls and history rounds in progress */
    int clipboard_pending; /* a change came while busy */
    int taking_up;
    int take_up_failed; /* the clipboard could not be opened */
    DWORD taken_seq;    /* clipboard sequence number last taken up */

    HostCall async_call;
    int async_started;
    int shut_down;
    int tray_added;
    int tray_hidden;
    char notation_error[160]; /* of the last set-history or normalisation */
    LONG message_counts[8];

    /* The strict switches (standin.h). */
    volatile LONG unload_at_once;
    volatile LONG code_after_unload; /* faults in freed code since the last check */
    volatile LONG tree_churn;
    volatile LONG churn_count;
    volatile LONG refuse_puts; /* puts still to refuse; -1: every one */
    volatile LONG refuse_answer;
    volatile LONG refused_puts;
    /* The window owns the clipboard: entries are put back (standin_own_clipboard.cpp). */
    volatile LONG own_clipboard;
};

/* Private messages of the host window. */
enum {
    WM_STANDIN_CALL = WM_APP + 900, /* lParam: HostCall * (posted) */
    WM_STANDIN_RUN = WM_APP + 901,  /* wParam: function, lParam: data (sent) */
    WM_STANDIN_SYNC = WM_APP + 902, /* lParam: HostSync * (posted) */
    WM_STANDIN_TRAY = WM_APP + 903, /* the tray icon's notifications */
    WM_STANDIN_STOP = WM_APP + 904, /* unload, remove the icon, end (posted) */
};

/* --- waiting (standin_wait.cpp) --- */

/* Whether the caller runs on the host thread. */
int on_host_thread(StandinHost *host);
/* Waits up to timeout_ms (INFINITE: for ever) for handle while handling the
 * calling thread's messages: all of them (all_messages 1: a caller that
 * owns windows keeps them answering), or only those sent from other threads
 * (0: posted ones stay queued, as on the host thread while it unloads). A
 * null handle waits for the time only. 1 when the handle was signalled (or,
 * for a null one, the time ran out), 0 on a time-out or failure. */
int wait_handling_messages(HANDLE handle, DWORD timeout_ms, int all_messages);
/* Enters a process-wide lock that is made on first use, from whichever
 * thread comes first (the import hooks have no host to make it); *ready
 * starts 0. Left with LeaveCriticalSection. */
void enter_lazy_lock(CRITICAL_SECTION *lock, volatile LONG *ready);

/* --- calls (standin_calls.cpp) --- */

/* Runs a posted or direct call on the host thread; the tool's result. */
int run_call(StandinHost *host, HostCall *call);
/* Calls every tool that declared flag, load order and table order. */
void run_declared(StandinHost *host, uint32_t flag, ToolItemList *items);
/* The slot of a single call type bit in HostTool.calls, or -1. */
int call_type_slot(uint32_t call_type);

/* --- tree churn (standin_churn.cpp) --- */

enum { CHURN_TOPS = 64 };

/* What the tree churn needs from the start of an outermost call: the
 * top-level items then, and the last plug-in thread started before it. */
struct ChurnStart {
    int active;
    int thread_serial;
    int top_count;
    HostItem *tops[CHURN_TOPS];
};

/* Notes the start of a call for the churn (only an outermost call, with the
 * churn on, is watched). */
void begin_churn_watch(StandinHost *host, ChurnStart *churn);
/* After the call: churns the tree when a thread started during it runs. */
void churn_if_workers(StandinHost *host, ChurnStart *churn);

/* --- the clipboard watch (standin_watch.cpp) --- */

/* Takes up a clipboard change as a new entry, or notes it for after the
 * running call. */
void take_up_clipboard(StandinHost *host);

/* A sync marker: shared by the waiting caller and the host thread; the
 * last of the two to let go frees it. */
struct HostSync {
    LONG references;
    HANDLE done;
    int force;
    int idle;
    DWORD taken_seq;
};

/* WM_STANDIN_SYNC on the host thread. */
void handle_sync(StandinHost *host, HostSync *sync);

/* --- the window (standin_window.cpp) --- */

/* The slot of a WM_HOST_* message in StandinHost.message_counts, or -1. */
int message_slot(UINT message);

/* --- items (standin_items.cpp) --- */

/* The record behind a pointer, or null when it is not a host item. */
HostRecord *find_record(StandinHost *host, const void *pointer);
/* A new live record of that kind and name (copied, cut to 255 bytes),
 * created in the current context. Null when memory runs out. */
HostRecord *new_record(StandinHost *host, uint32_t kind, const char *name);
/* A new format item holding a copy of count bytes in a movable block. */
HostRecord *new_format(StandinHost *host, const char *name, const void *bytes, uint32_t count);
/* WM_HOST_ITEM_FREE: item, everything under it, the items after it. */
void free_items(StandinHost *host, HostItem *item);
/* Marks every live record reachable from item dead without the double-free
 * check: the host's own disposal of a history it replaces. */
void discard_items(StandinHost *host, HostItem *item);
/* The tree check; after names the moment ("after fx_do (user)"). Returns the
 * number of violations it recorded. */
int check_tree(StandinHost *host, const char *after);
/* The end-of-run check: live records that the root does not reach. */
int check_leaks(StandinHost *host);
/* Records a violation (printf-style); an identical text is kept once. */
void add_violation(StandinHost *host, const char *format, ...);
/* A short readable name of an item for messages: entry 'abc' (#12). */
void item_label(StandinHost *host, const HostItem *item, char *out, size_t size);
/* Frees every record and data block; at standin_stop only. */
void release_records(StandinHost *host);
/* Entry's format item of that name (ASCII case ignored), or null. */
HostRecord *entry_format(StandinHost *host, HostItem *entry, const char *name);
/* Compares two names with ASCII letters folded (format names are matched
 * so: "text" finds TEXT); other bytes, cp932 trail bytes included, as they
 * are. 0 when equal. */
int compare_names(const char *a, const char *b);
/* Starts a new walk: marks of earlier walks stop counting. */
uint32_t new_epoch(StandinHost *host);

/* --- clipboard (standin_clipboard.cpp) --- */

/* Format number of a host format name: the standard names, "#N", else the
 * registered format of that name; 0 when there is none. */
UINT format_number(const char *name);
/* Host name of a clipboard format number into out. */
void format_name(UINT format, char *out, size_t size);
/* Formats that are GDI or other handles, not memory blocks. */
int is_handle_format(UINT format);
/* Opens the clipboard for window, retrying while another holds it. */
int open_clipboard_retrying(HWND window);
/* A new entry from the clipboard's formats, or null when it holds none;
 * stores the sequence number read while it was open in *seq. *opened is 0
 * when the clipboard could not be opened. */
HostRecord *capture_clipboard(StandinHost *host, DWORD *seq, int *opened);
/* WM_HOST_ITEM_TO_CLIPBOARD. 1 when something was put on the clipboard. */
int item_to_clipboard_now(StandinHost *host, HostItem *item);
/* With standin_set_own_clipboard on: puts the entry just taken up (at
 * clipboard sequence number seq) back on the clipboard from the host
 * window once its round of calls has returned (host thread). */
void put_back_owned(StandinHost *host, HostRecord *entry, DWORD seq);
/* Whether this put is to be refused (standin_refuse_puts); counts it. */
int refuse_this_put(StandinHost *host);

/* --- the history notation (standin_notation.cpp) --- */

/* Parses the history notation into a new unlinked list of records (newest first);
 * 1 on success, else 0 with a message in error. *first may stay null. */
int parse_history(StandinHost *host, const char *notation, HostItem **first, char *error,
                  size_t error_size);
/* Appends the description of a list of items. full: every entry with all
 * its formats. */
TextBuilder describe_list(StandinHost *host, TextBuilder out, HostItem *first, int full);
/* The same, one item a line, indented by two spaces per depth. */
TextBuilder describe_lines(StandinHost *host, TextBuilder out, HostItem *first, int full,
                           int depth);
/* Appends cp932 bytes as readable UTF-8, escaping control bytes and bytes
 * that do not form characters; quoting adds the quotes and escapes quotes
 * and backslashes. */
TextBuilder append_display(TextBuilder out, const char *bytes, size_t count, int quoted);
/* Appends text as a word when it is one, else quoted. */
TextBuilder append_word_or_quoted(TextBuilder out, const char *bytes, size_t count);
/* Decodes escapes (\n \r \t \\ \" \xNN) and converts the UTF-8 around them
 * to code page 932; a run that is not UTF-8 is taken as it is. Returns a
 * malloc()ed string with its length in *length, or null. */
char *decode_text(const char *text, size_t count, size_t *length);
/* Appends a NUL-terminated string. */
TextBuilder append_string(TextBuilder out, const char *text);

/* --- plug-in threads (standin_hook.cpp) --- */

/* Hooks the module's thread starts so that its threads are known. */
void watch_plugin_threads(HMODULE module);
/* Waits up to timeout_ms for the threads the module started; 1 when none
 * runs any more (then its code may be unloaded). */
int wait_plugin_threads(HMODULE module, DWORD timeout_ms);

/* The serial number of the last thread a plug-in started (0: none yet). */
int plugin_thread_serial_now(void);
/* Whether a thread started after serial still runs. */
int plugin_threads_running_since(int serial);
/* Records a violation for each thread started by the module at module (size
 * bytes) that runs while its image is no longer mapped, seen twice 100 ms
 * apart; returns how many it recorded. */
int find_threads_after_unload(StandinHost *host, HMODULE module, DWORD size, const char *dll_name);

/* --- the strict host (standin_strict.cpp, standin_unload.cpp) --- */

/* Registers the module as the host's and patches its imports for fault
 * injection and the rule checks. */
void strict_hook_module(StandinHost *host, HMODULE module);
/* Drops the host's modules from the registry (at standin_stop). */
void strict_forget_host(StandinHost *host);
/* Whether the broken-rule reports are on. */
int strict_rule_checks_on(void);
/* The calling thread is inside module's DllMain (reason: "attach",
 * "detach") until strict_leave_dllmain. */
void strict_enter_dllmain(HMODULE module, const char *reason);
void strict_leave_dllmain(void);
/* Counts a call of kind made by caller (a return address; null: the host)
 * and answers 1 when it is to fail. */
int strict_should_fail(uint32_t kind, const char *call, const void *caller);
/* A thread start by caller: reports it inside DllMain; 0 when injection
 * makes it fail. */
int strict_thread_start_allowed(const void *caller);
/* SizeOfImage of a loaded module, 0 when it has no PE header. */
DWORD module_image_size(HMODULE module);
/* The modules of the process now (free_module_list frees the list). */
void list_modules(ModuleList *list);
void free_module_list(ModuleList *list);
/* Keeps in plugin, just loaded, the modules loaded now that were not in
 * before: the libraries that came in with it. */
void note_libraries_loaded_with(HostPlugin *plugin, const ModuleList *before);
/* FreeLibrary on the host thread as inside DllMain, then the watch over
 * the ranges the module and the libraries that came in with it had. */
void unload_module(StandinHost *host, HostPlugin *plugin);
/* The host stops: faults in its freed ranges are no longer its. */
void forget_freed_ranges(StandinHost *host);
/* The name of the unloaded module (a plug-in, or a library that went with
 * one) whose range holds at, and its base; 0 when none does. */
int freed_module_at(uintptr_t at, char *name, size_t size, uintptr_t *base);

/* --- the crash report (standin_crash.cpp) --- */

/* Makes an exception that nothing handles end the program at once with one
 * line on stderr naming the module it came from and the tool call that the
 * host was in (the filter is set once per process; each host is noted for
 * its calls until forget_host_for_crashes). */
void watch_host_for_crashes(StandinHost *host);
void forget_host_for_crashes(StandinHost *host);

/* Runs function(host, data) on the host thread and returns its result. */
LRESULT run_on_host(StandinHost *host, LRESULT (*function)(StandinHost *, void *), void *data);

#endif
