/* Client entries' addresses and the resolver thread (see client_addresses_win.h). */
#include "share/client_addresses_win.h"
#include "support/plugin_thread_win.h"

#include <stdlib.h>
#include <string.h>

// Keeps a reference-counted table of IPv4 addresses: dotted entries are filled in while it is
// built, names are left to a background thread that stores each answer with an interlocked write.
// client_addresses_refresh creates the table and decides when a round is due, start_round takes a
// reference for the thread, and resolver_thread drops it at its end. Readers poll a slot through
// client_address and take 0 as unknown, so they need no lock.
int resolve_first_address(const char *host, struct in_addr *address)
{
    if (host == NULL || host[0] == '\0')
        return 0;
    unsigned long dotted = inet_addr(host);
    if (dotted != INADDR_NONE) {
        address->s_addr = dotted;
        return 1;
    }
    /* Winsock keeps gethostbyname's answer per thread. */
    const struct hostent *entry = gethostbyname(host); /* NOLINT(concurrency-mt-unsafe) */
    if (entry == NULL || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list == NULL || entry->h_addr_list[0] == NULL)
        return 0;
    memcpy(address, entry->h_addr_list[0], 4);
    return 1;
}

void client_addresses_release(ClientAddresses *table)
{
    if (table == NULL || InterlockedDecrement(&table->references) != 0)
        return;
    // make_table also comes here with a half-built table: when an array could not be allocated,
    // count is still 0, so the loop never reads a null names.
    for (int32_t i = 0; i < table->count; i++)
        free(table->names[i]);
    free(table->names);
    free((void *)table->addresses);
    free(table);
}

static ClientAddresses *make_table(const ShareSettings *record)
{
    ClientAddresses *table = (ClientAddresses *)calloc(1, sizeof *table);
    if (table == NULL)
        return NULL;
    table->references = 1;
    size_t count = record->client_count > 0 ? (size_t)record->client_count : 0;
    // The extra element keeps the request above zero bytes for an empty client list, where calloc
    // may return null and look like a failure.
    table->addresses = (volatile LONG *)calloc(count + 1, sizeof(LONG));
    table->names = (char **)calloc(count + 1, sizeof(char *));
    if (table->addresses == NULL || table->names == NULL) {
        client_addresses_release(table);
        return NULL;
    }
    table->count = (int32_t)count;
    for (size_t i = 0; i < count; i++) {
        const char *host = record->client_hosts[i];
        unsigned long dotted = inet_addr(host);
        if (dotted != INADDR_NONE) {
            table->addresses[i] = (LONG)dotted;
        } else if (host[0] != '\0') {
            table->names[i] = _strdup(host);
            if (table->names[i] == NULL) {
                client_addresses_release(table);
                return NULL;
            }
            table->name_count++;
        }
    }
    return table;
}

/* One round: every name looked up, each answer stored as it comes. */
static DWORD WINAPI resolver_thread(void *argument)
{
    ClientAddresses *table = (ClientAddresses *)argument;
    WSADATA data;
    if (WSAStartup(0x0002, &data) == 0) {
        for (int32_t i = 0; i < table->count; i++) {
            if (table->names[i] == NULL)
                continue;
            struct in_addr address;
            LONG value =
                resolve_first_address(table->names[i], &address) ? (LONG)address.s_addr : 0;
            // A failed lookup stores 0 over an address found in an earlier round, so the entry
            // becomes unknown again.
            InterlockedExchange(&table->addresses[i], value);
        }
        WSACleanup();
    }
    // Counted even when Winsock did not start, or client_addresses_settled could stay 0. The
    // release comes last because it may free the table.
    InterlockedIncrement(&table->rounds);
    InterlockedExchange(&table->resolving, 0);
    client_addresses_release(table);
    end_plugin_thread(0);
}

/* Starts a round on a thread that holds a reference to the table and one
 * to this library. */
static void start_round(ClientAddresses *table)
{
    if (InterlockedCompareExchange(&table->resolving, 1, 0) != 0)
        return;
    InterlockedExchange(&table->started_at, (LONG)GetTickCount());
    // Taken before the thread exists, since the thread may finish and release before
    // start_plugin_thread returns. If the start fails, a plain decrement is enough: the caller's
    // reference is still held.
    InterlockedIncrement(&table->references);
    if (!start_plugin_thread(resolver_thread, table, 0, NULL)) {
        InterlockedDecrement(&table->references);
        InterlockedExchange(&table->resolving, 0);
    }
}

ClientAddresses *client_addresses_refresh(ShareRunning *record)
{
    ClientAddresses *table = record->client_addresses;
    int fresh = table == NULL;
    if (fresh) {
        table = make_table(record->settings);
        if (table == NULL)
            return NULL;
        record->client_addresses = table;
    }
    if (table->name_count == 0)
        return table;
    // Unsigned subtraction survives the tick counter's wrap: a start at 0xFFFFFF00 and a tick of
    // 0x100 give 512 ms. A new table has started_at 0, so fresh forces its first round even on a
    // machine up for less than the interval.
    DWORD age = GetTickCount() - (DWORD)InterlockedCompareExchange(&table->started_at, 0, 0);
    if (fresh || age >= SHARE_RESOLVE_INTERVAL_MS)
        start_round(table);
    return table;
}

int client_address(const ClientAddresses *table, int32_t i, struct in_addr *address)
{
    if (table == NULL || i < 0 || i >= table->count)
        return 0;
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    LONG value = InterlockedCompareExchange((volatile LONG *)&table->addresses[i], 0, 0);
    if (value == 0)
        return 0;
    address->s_addr = (u_long)value;
    return 1;
}

int client_addresses_settled(const ClientAddresses *table)
{
    return table == NULL || table->name_count == 0 ||
           InterlockedCompareExchange((volatile LONG *)&table->rounds, 0, 0) > 0;
}
