/* Clients added automatically in the settings file (see auto_entries.h). */
#include "share/auto_entries.h"
#include "share/share_lists.h"
#include "support/ascii_case.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int client_entry_listed(char *const *hosts, const uint16_t *ports, int32_t count, const char *host,
                        uint16_t port)
{
    for (int32_t i = 0; i < count; i++)
        if (hosts[i] != NULL && ports[i] == port && ascii_equal_nocase_text(hosts[i], host))
            return 1;
    return 0;
}

static int find_entry(char *const *hosts, const uint16_t *ports, int32_t count, const char *host,
                      uint16_t port)
{
    for (int32_t i = 0; i < count; i++)
        if (hosts[i] != NULL && ports[i] == port && ascii_equal_nocase_text(hosts[i], host))
            return i;
    return -1;
}

/* A parsed list with room for one more entry. */
struct EntryList {
    char **hosts;
    uint16_t *ports;
    int32_t count;
};

static int parse_with_room(const char *value, uint16_t server_port, EntryList *list)
{
    list->hosts = NULL;
    list->ports = NULL;
    list->count = 0;
    if (!parse_client_list(value != NULL ? value : "", server_port, &list->hosts, &list->ports,
                           &list->count))
        return 0;
    char **hosts = (char **)realloc(list->hosts, (size_t)(list->count + 1) * sizeof(char *));
    if (hosts != NULL)
        list->hosts = hosts;
    uint16_t *ports =
        (uint16_t *)realloc(list->ports, (size_t)(list->count + 1) * sizeof(uint16_t));
    if (ports != NULL)
        list->ports = ports;
    return hosts != NULL && ports != NULL;
}

static void free_entries(EntryList *list)
{
    free_string_list(list->hosts, list->count);
    free(list->ports);
}

static void remove_entry(EntryList *list, int32_t at)
{
    free(list->hosts[at]);
    for (int32_t i = at + 1; i < list->count; i++) {
        list->hosts[i - 1] = list->hosts[i];
        list->ports[i - 1] = list->ports[i];
    }
    list->count--;
}

static int append_entry(EntryList *list, const char *host, uint16_t port)
{
    size_t length = strlen(host);
    char *copy = (char *)malloc(length + 1);
    if (copy == NULL)
        return 0;
    memcpy(copy, host, length + 1);
    list->hosts[list->count] = copy;
    list->ports[list->count] = port;
    list->count++;
    return 1;
}

int auto_entries_heard(const char *clients, const char *autos, uint16_t server_port,
                       const char *host, uint16_t old_port, uint16_t port, char *clients_out,
                       char *autos_out, size_t out_size)
{
    /* A host that the list syntax would split is no entry of one host. */
    if (host == NULL || host[0] == '\0' || strpbrk(host, ";:") != NULL || port == 0 ||
        out_size == 0)
        return 0;
    EntryList c, a;
    int ok = parse_with_room(clients, server_port, &c);
    ok &= parse_with_room(autos, server_port, &a);
    int changed = 0;
    /* An automatic entry that CLIENT no longer holds (edited out by hand)
     * is no client: it goes from AUTOCLIENT too, as does a second copy. */
    for (int32_t i = 0; ok && i < a.count;)
        if (find_entry(c.hosts, c.ports, c.count, a.hosts[i], a.ports[i]) < 0 ||
            find_entry(a.hosts, a.ports, i, a.hosts[i], a.ports[i]) >= 0) {
            remove_entry(&a, i);
            changed = 1;
        } else {
            i++;
        }
    if (ok && old_port != port) {
        /* The port a transfer's sender was guessed on, now announced. */
        int32_t at = find_entry(a.hosts, a.ports, a.count, host, old_port);
        if (at >= 0) {
            remove_entry(&a, at);
            int32_t in_clients = find_entry(c.hosts, c.ports, c.count, host, old_port);
            if (in_clients >= 0)
                remove_entry(&c, in_clients);
            changed = 1;
        }
    }
    /* An automatic entry heard again is the newest: the bound below never
     * pushes out the member just heard. */
    int32_t heard = ok ? find_entry(a.hosts, a.ports, a.count, host, port) : -1;
    if (heard >= 0 && heard != a.count - 1) {
        remove_entry(&a, heard);
        ok = append_entry(&a, host, port);
        changed = 1;
    }
    if (ok && find_entry(c.hosts, c.ports, c.count, host, port) < 0) {
        ok = append_entry(&c, host, port);
        if (ok && find_entry(a.hosts, a.ports, a.count, host, port) < 0)
            ok = append_entry(&a, host, port);
        changed = 1;
    }
    /* The oldest automatic entries leave both keys past the bound. */
    while (ok && a.count > AUTO_CLIENTS_MAX) {
        int32_t in_clients;
        while ((in_clients = find_entry(c.hosts, c.ports, c.count, a.hosts[0], a.ports[0])) >= 0)
            remove_entry(&c, in_clients);
        remove_entry(&a, 0);
        changed = 1;
    }
    if (ok && changed)
        ok = join_client_list(c.hosts, c.ports, c.count, server_port, clients_out, out_size) &&
             join_client_list(a.hosts, a.ports, a.count, server_port, autos_out, out_size);
    free_entries(&c);
    free_entries(&a);
    return ok && changed;
}

void auto_format_address(uint32_t address, char out[16])
{
    const unsigned char *b = (const unsigned char *)&address;
    snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}
