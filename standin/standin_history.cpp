/*
 * The stand-in host's history for tests and scripts: setting and describing
 * it in the history notation, its root and entry count, entries made for
 * tests, and the results of the self-checks.
 */
#include "standin/standin_internal.h"

#include <stdlib.h>
#include <string.h>

// Lets tests set, describe, compare and count the history, and read what the self-checks found.
// Functions that work on the tree pack their arguments into a request on the stack, have
// run_on_host carry out a callback on the host thread, and then read the results from the same
// request. The violation list is read directly instead, under its lock. Parse errors go from the
// request into the host, where they stay until the next notation is parsed.
struct HistoryRequest {
    const char *notation;
    int full;
    int lines;
    // Stays null unless a callback fills it, so null tells the caller that there is no
    // description.
    char *text;
    int result;
    char error[160];
};

static LRESULT set_history_on_host(StandinHost *host, void *data)
{
    HistoryRequest *request = (HistoryRequest *)data;
    const char *saved = host->context;
    host->context = "set-history";
    HostItem *first = NULL;
    // The notation is parsed in full before the history is touched, so a bad one leaves the old
    // entries in place.
    request->result =
        parse_history(host, request->notation, &first, request->error, sizeof request->error);
    if (request->result) {
        // The old list is discarded while the root still leads to it; only then does the new one
        // take its place.
        discard_items(host, host->root->item.child);
        host->root->item.child = first;
    }
    host->context = saved;
    return 0;
}

int standin_set_history(StandinHost *host, const char *notation)
{
    if (host == NULL)
        return 0;
    HistoryRequest request = {notation, 0, 0, NULL, 0, ""};
    run_on_host(host, set_history_on_host, &request);
    // Copied after a success too, so that a message from an earlier bad notation does not linger.
    lstrcpynA(host->notation_error, request.error, sizeof host->notation_error);
    return request.result;
}

static LRESULT describe_on_host(StandinHost *host, void *data)
{
    HistoryRequest *request = (HistoryRequest *)data;
    HostItem *first = host->root->item.child;
    // Both forms start from the root's first child; lines chooses between them and full is handed
    // on to either.
    TextBuilder text = request->lines ? describe_lines(host, NULL, first, request->full, 1)
                                      : describe_list(host, NULL, first, request->full);
    // The joined string is separate from the builder, which is freed at once, and leaves through
    // the request.
    request->text = text_join(text);
    text_free(text);
    return 0;
}

/* The history described on the host thread, in one of the three forms. */
static char *describe(StandinHost *host, int full, int lines)
{
    if (host == NULL)
        return NULL;
    HistoryRequest request = {NULL, full, lines, NULL, 0, ""};
    run_on_host(host, describe_on_host, &request);
    return request.text;
}

char *standin_describe_history(StandinHost *host)
{
    return describe(host, 0, 0);
}

char *standin_describe_history_full(StandinHost *host)
{
    return describe(host, 1, 0);
}

char *standin_describe_history_lines(StandinHost *host, int full)
{
    return describe(host, full, 1);
}

// Parses a notation and describes the outcome, so that two spellings of the same history can be
// compared as text. The parsed items are never linked under the root, so the current history stays
// as it is.
static LRESULT normalise_on_host(StandinHost *host, void *data)
{
    HistoryRequest *request = (HistoryRequest *)data;
    const char *saved = host->context;
    host->context = "expect-history";
    HostItem *first = NULL;
    request->result =
        parse_history(host, request->notation, &first, request->error, sizeof request->error);
    if (request->result) {
        TextBuilder text = describe_list(host, NULL, first, request->full);
        request->text = text_join(text);
        text_free(text);
        // The temporary items are dropped only after their description has been joined into a
        // string.
        discard_items(host, first);
    }
    host->context = saved;
    return 0;
}

// Points into the host's own buffer, which the next standin_set_history or
// standin_normalise_history_notation overwrites.
const char *standin_notation_error(StandinHost *host)
{
    return host != NULL ? host->notation_error : "";
}

char *standin_normalise_history_notation(StandinHost *host, const char *notation, int full)
{
    if (host == NULL)
        return NULL;
    HistoryRequest request = {notation, full, 0, NULL, 0, ""};
    run_on_host(host, normalise_on_host, &request);
    lstrcpynA(host->notation_error, request.error, sizeof host->notation_error);
    // Null after a failed parse; the reason is then in standin_notation_error.
    return request.text;
}

// Gives the address of the live root item, not a copy, so the tree can change under the caller.
HostItem *standin_root(StandinHost *host)
{
    return host != NULL ? &host->root->item : NULL;
}

static LRESULT count_on_host(StandinHost *host, void *data)
{
    int *count = (int *)data;
    // With 5 records at most 6 items are counted, so a list that loops back on itself still ends.
    // The walk also stops at an item without a record, before following its next pointer.
    int steps = host->record_count + 1;
    for (HostItem *at = host->root->item.child; at != NULL && steps-- > 0; at = at->next) {
        if (find_record(host, at) == NULL)
            break;
        (*count)++;
    }
    return 0;
}

int standin_entry_count(StandinHost *host)
{
    int count = 0;
    if (host != NULL)
        run_on_host(host, count_on_host, &count);
    return count;
}

struct TextEntryRequest {
    const char *text;
    HostRecord *entry;
};

// Builds an entry with a single TEXT format and does not link it into the history; the caller gets
// it to place.
static LRESULT make_text_entry_on_host(StandinHost *host, void *data)
{
    TextEntryRequest *request = (TextEntryRequest *)data;
    const char *saved = host->context;
    host->context = "standin_make_text_entry";
    request->entry = new_record(host, HOST_KIND_ENTRY, "");
    if (request->entry != NULL) {
        // The size includes the terminating zero, so "abc" takes 4 bytes.
        HostRecord *format =
            new_format(host, "TEXT", request->text, (uint32_t)strlen(request->text) + 1);
        // If the format could not be made, the entry is still returned, without a child.
        request->entry->item.child = format != NULL ? &format->item : NULL;
    }
    host->context = saved;
    return 0;
}

HostItem *standin_make_text_entry(StandinHost *host, const char *text)
{
    if (host == NULL || text == NULL)
        return NULL;
    TextEntryRequest request = {text, NULL};
    run_on_host(host, make_text_entry_on_host, &request);
    return request.entry != NULL ? &request.entry->item : NULL;
}

/* --- self-check results --- */

int standin_violation_count(StandinHost *host)
{
    if (host == NULL)
        return 0;
    EnterCriticalSection(&host->violation_lock);
    int count = host->violation_count;
    LeaveCriticalSection(&host->violation_lock);
    return count;
}

const char *standin_violation(StandinHost *host, int index)
{
    if (host == NULL)
        return NULL;
    EnterCriticalSection(&host->violation_lock);
    const char *text = index >= 0 && index < host->violation_count ? host->violations[index] : NULL;
    // Keeps one more than the highest index read so far: reading index 2 sets it to 3, and reading
    // index 0 afterwards leaves it there.
    if (text != NULL && index >= host->violations_read)
        host->violations_read = index + 1;
    LeaveCriticalSection(&host->violation_lock);
    return text;
}

struct CheckRequest {
    // Nonzero asks for the leak check, 0 for the tree check.
    int final;
};

static LRESULT check_on_host(StandinHost *host, void *data)
{
    CheckRequest *request = (CheckRequest *)data;
    if (request->final)
        check_leaks(host);
    else
        check_tree(host, "at standin_check");
    return 0;
}

int standin_check(StandinHost *host, int final)
{
    if (host == NULL)
        return 0;
    // The result is the number of violations added during the check: 4 before and 6 after give 2.
    // Any that another thread adds meanwhile are included.
    int before = standin_violation_count(host);
    CheckRequest request = {final};
    run_on_host(host, check_on_host, &request);
    return standin_violation_count(host) - before;
}

int standin_message_count(StandinHost *host, UINT message)
{
    // A message without a counter has a negative slot and is reported as 0.
    int slot = message_slot(message);
    if (host == NULL || slot < 0)
        return 0;
    return (int)InterlockedCompareExchange(&host->message_counts[slot], 0, 0);
}
