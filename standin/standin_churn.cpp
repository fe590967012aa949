/*
 * The tree churn of the strict stand-in host: while a worker of a call
 * still runs after the call returned, the user deletes the entries that were
 * on top and a new copy arrives (standin_set_tree_churn).
 */
#include "standin/standin_internal.h"

#include <stdio.h>
#include <string.h>

void begin_churn_watch(StandinHost *host, ChurnStart *churn)
{
    churn->active = host->busy == 0 && InterlockedCompareExchange(&host->tree_churn, 0, 0);
    churn->top_count = 0;
    if (!churn->active)
        return;
    churn->thread_serial = plugin_thread_serial_now();
    for (HostItem *at = host->root->item.child; at != NULL && churn->top_count < CHURN_TOPS;
         at = at->next) {
        HostRecord *record = find_record(host, at);
        if (record == NULL || !record->alive)
            break;
        churn->tops[churn->top_count++] = at;
    }
}

/* The user deletes the entries that were on top when the call began and a
 * new copy arrives, while a worker of the call still runs: done on the host
 * thread before it answers anything else. */
void churn_if_workers(StandinHost *host, ChurnStart *churn)
{
    if (!churn->active || !plugin_threads_running_since(churn->thread_serial))
        return;
    const char *saved = host->context;
    host->context = "the tree churn";
    for (int i = 0; i < churn->top_count; i++) {
        HostItem *item = churn->tops[i];
        HostRecord *record = find_record(host, item);
        if (item == NULL || record == NULL || !record->alive)
            continue;
        /* Only what is still in the top-level list is deleted there. */
        HostItem **link = &host->root->item.child;
        int steps = host->record_count + 1;
        while (*link != NULL && *link != item && steps-- > 0)
            link = &(*link)->next;
        if (*link != item)
            continue;
        *link = item->next;
        item->next = NULL;
        discard_items(host, item);
    }
    LONG round = InterlockedIncrement(&host->churn_count);
    char text[32];
    snprintf(text, sizeof text, "churn %ld", (long)round);
    HostRecord *entry = new_record(host, HOST_KIND_ENTRY, "");
    if (entry != NULL) {
        HostRecord *format = new_format(host, "TEXT", text, (uint32_t)strlen(text) + 1);
        entry->item.child = format != NULL ? &format->item : NULL;
        entry->item.next = host->root->item.child;
        host->root->item.child = &entry->item;
    }
    host->context = saved;
}

void standin_set_tree_churn(StandinHost *host, int on)
{
    if (host != NULL)
        InterlockedExchange(&host->tree_churn, on != 0);
}

int standin_churn_count(StandinHost *host)
{
    return host != NULL ? (int)InterlockedCompareExchange(&host->churn_count, 0, 0) : 0;
}
