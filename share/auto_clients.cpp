/* The decisions of a sharing group found by passphrase (see auto_clients.h). */
#include "share/auto_clients.h"

#include <string.h>

// Keeps a bounded table of peers, the timing of this machine's own announcements and a limit on
// answers, all in fixed arrays inside records that the caller owns. An opened announcement passes
// through auto_group_heard_from, which updates the table and then asks the rate slots whether an
// answer may go out; transfers, ageing and the schedule have entry points of their own.
// auto_group_start has to run first, because the loops rely on the counts already in the records.
void auto_clients_init(AutoClients *list)
{
    memset(list, 0, sizeof *list);
}

int32_t auto_clients_find(const AutoClients *list, uint32_t address, uint16_t port)
{
    for (int32_t i = 0; i < list->count; i++)
        if (list->entries[i].address == address && list->entries[i].port == port)
            return i;
    return -1;
}

// Cuts a longer name to ANNOUNCE_NAME_MAX bytes and stores null as an empty name, so the field
// always ends in a zero byte.
static void set_name(AutoClient *entry, const char *name)
{
    size_t length = 0;
    while (name != NULL && length < ANNOUNCE_NAME_MAX && name[length] != '\0')
        length++;
    memcpy(entry->name, name != NULL ? name : "", length);
    entry->name[length] = '\0';
}

// Does not look for duplicates: both callers search first. A full list is left untouched.
static AutoChange add_entry(AutoClients *list, uint32_t address, uint16_t port, int port_known,
                            const char *name, int64_t now)
{
    if (list->count == AUTO_CLIENTS_MAX)
        return AUTO_FULL;
    AutoClient *entry = &list->entries[list->count++];
    memset(entry, 0, sizeof *entry);
    entry->address = address;
    entry->port = port;
    entry->port_known = port_known;
    set_name(entry, name);
    entry->last_heard = now;
    return AUTO_ADDED;
}

AutoChange auto_clients_heard_announcement(AutoClients *list, uint32_t address, uint16_t port,
                                           const char *name, int64_t now)
{
    // The exact pair goes first, so a known entry wins over a guessed one at the same address. At
    // most one guess exists per address, since a transfer adds one only when the address has no
    // entry.
    int32_t at = auto_clients_find(list, address, port);
    if (at < 0) {
        /* A transfer came first and its port was guessed: the member says
         * which one it listens on. */
        for (int32_t i = 0; i < list->count && at < 0; i++)
            if (list->entries[i].address == address && !list->entries[i].port_known)
                at = i;
    }
    if (at < 0)
        return add_entry(list, address, port, 1, name, now);
    AutoClient *entry = &list->entries[at];
    AutoChange change = AUTO_REFRESHED;
    // Compared before the fields are overwritten. A guess that proves right still counts as an
    // update, because port_known changes.
    if (entry->port != port || !entry->port_known ||
        strncmp(entry->name, name != NULL ? name : "", sizeof entry->name) != 0)
        change = AUTO_UPDATED;
    entry->port = port;
    entry->port_known = 1;
    set_name(entry, name);
    entry->last_heard = now;
    return change;
}

AutoChange auto_clients_heard_transfer(AutoClients *list, uint32_t address, uint16_t server_port,
                                       int64_t now)
{
    int found = 0;
    // A transfer does not tell which of several members at one address sent it, so all of them are
    // refreshed.
    for (int32_t i = 0; i < list->count; i++)
        if (list->entries[i].address == address) {
            list->entries[i].last_heard = now;
            found = 1;
        }
    if (found)
        return AUTO_REFRESHED;
    return add_entry(list, address, server_port, 0, "", now);
}

/* Heard too long ago at now; a clock reading before last_heard is not. */
static int aged(const AutoClient *entry, int64_t now)
{
    // An entry last heard at 1000 stays at 480999 and is aged at 481000.
    return now > entry->last_heard && now - entry->last_heard >= AUTO_CLIENT_AGE_MS;
}

int32_t auto_clients_age(AutoClients *list, int64_t now, AutoClient *removed)
{
    int32_t kept = 0, gone = 0;
    for (int32_t i = 0; i < list->count; i++) {
        if (aged(&list->entries[i], now)) {
            if (removed != NULL)
                removed[gone] = list->entries[i];
            gone++;
        } else {
            // Compacts in place: kept never exceeds i, so no unread entry is overwritten.
            list->entries[kept++] = list->entries[i];
        }
    }
    list->count = kept;
    return gone;
}

// Uses the same limit as aged, so an entry can be removed at exactly the returned time. That time
// may already be past if ageing has not run since.
int64_t auto_clients_next_expiry(const AutoClients *list)
{
    int64_t next = INT64_MAX;
    for (int32_t i = 0; i < list->count; i++)
        if (list->entries[i].last_heard + AUTO_CLIENT_AGE_MS < next)
            next = list->entries[i].last_heard + AUTO_CLIENT_AGE_MS;
    return next;
}

void auto_schedule_start(AutoSchedule *schedule, int64_t now)
{
    schedule->next = now;
    schedule->sent = 0;
}

int auto_schedule_due(AutoSchedule *schedule, int64_t now, uint32_t random)
{
    if (now < schedule->next)
        return 0;
    schedule->sent++;
    if (schedule->sent == 1) {
        schedule->next = now + AUTO_ANNOUNCE_RETRY_MS;
    } else {
        // The spread is 60001 values: a random of 0 gives now + 90000, 60000 gives now + 150000,
        // and 60001 wraps to 0.
        int64_t spread = 2 * (int64_t)AUTO_ANNOUNCE_JITTER_MS + 1;
        schedule->next = now + AUTO_ANNOUNCE_INTERVAL_MS - AUTO_ANNOUNCE_JITTER_MS +
                         (int64_t)(random % (uint64_t)spread);
    }
    return 1;
}

void auto_rate_init(AutoRate *rate)
{
    memset(rate, 0, sizeof *rate);
}

int auto_rate_allow(AutoRate *rate, uint32_t address, int64_t now, int64_t interval_ms)
{
    return auto_rate_allow_source(rate, address, 0, now, interval_ms);
}

// With an interval of 1000, a source served at 5000 is refused at 5999 and served at 6000. A
// refusal leaves last alone, so constant requests cannot postpone the next grant.
int auto_rate_allow_source(AutoRate *rate, uint32_t address, uint16_t port, int64_t now,
                           int64_t interval_ms)
{
    int32_t free_slot = -1;
    for (int32_t i = 0; i < rate->count; i++) {
        AutoRateSlot *slot = &rate->slots[i];
        /* A reading before the last one (a monotonic clock gives none)
         * counts as within the interval: the bound holds whatever. */
        int idle = now >= slot->last && now - slot->last >= interval_ms;
        if (slot->address == address && slot->port == port) {
            if (!idle)
                return 0;
            slot->last = now;
            return 1;
        }
        // Only remembers the slot: the source's own may come later, and stopping here would give
        // it a second one.
        if (idle && free_slot < 0)
            free_slot = i;
    }
    if (free_slot < 0) {
        if (rate->count == AUTO_RATE_SLOTS)
            return 0;
        free_slot = rate->count++;
    }
    rate->slots[free_slot].address = address;
    rate->slots[free_slot].port = port;
    rate->slots[free_slot].last = now;
    return 1;
}

void auto_group_start(AutoGroup *group, int64_t now)
{
    auto_clients_init(&group->clients);
    auto_schedule_start(&group->schedule, now);
    auto_rate_init(&group->answers);
}

// Port 0 makes all senders at one address share a single answer slot.
AutoVerdict auto_group_heard(AutoGroup *group, uint32_t address, const Announcement *announcement,
                             int own, int64_t now)
{
    return auto_group_heard_from(group, address, 0, announcement, own, now);
}

AutoVerdict auto_group_heard_from(AutoGroup *group, uint32_t address, uint16_t source_port,
                                  const Announcement *announcement, int own, int64_t now)
{
    AutoVerdict verdict = {AUTO_NONE, 0};
    if (own)
        return verdict;
    // The two results are independent: a member that finds the list full can still be answered.
    if (announcement->kind == ANNOUNCE_KIND_ANNOUNCE || announcement->kind == ANNOUNCE_KIND_ANSWER)
        verdict.change = auto_clients_heard_announcement(
            &group->clients, address, announcement->port, announcement->name, now);
    /* An answer is never answered, so that two members never keep a
     * datagram going between them. */
    if (announcement->kind == ANNOUNCE_KIND_ANNOUNCE || announcement->kind == ANNOUNCE_KIND_QUERY)
        verdict.answer = auto_rate_allow_source(&group->answers, address, source_port, now,
                                                AUTO_ANSWER_INTERVAL_MS);
    return verdict;
}
