/*
 * The IPv4 address of every client entry, for the server's DENYCLIENT check
 * and the sender's connects, kept off the path of a connection: a dotted
 * address is taken as it is, with no lookup at all; host names are looked
 * up by a resolver thread of their own, started when the server or a send
 * starts and again at most every SHARE_RESOLVE_INTERVAL_MS. Nobody ever
 * waits for a lookup while holding anything: a name server that does not
 * answer delays only the entries that name it, and the stop routine never
 * waits for the resolver. The resolver therefore works on a table it
 * shares by reference count (never on the settings, whose lists go once
 * sharing has stopped, without waiting for it) and holds a reference to the library, which it gives
 * back as it ends, so the code it runs stays loaded.
 */
#ifndef SHARE_CLIENT_ADDRESSES_WIN_H
#define SHARE_CLIENT_ADDRESSES_WIN_H

#include "share/share_running_win.h"

enum {
    /* How old the names' addresses may get before a server or send start
     * looks them up again: a machine that got a new address from DHCP is
     * found again within a minute, while a busy sharer does not ask the
     * name server at every copy. */
    SHARE_RESOLVE_INTERVAL_MS = 60000
};

/* The table of the client entries of the settings in force, in list order. Fields are
 * written with interlocked operations only. */
struct ClientAddresses {
    volatile LONG references; /* the running state's and a running resolver's */
    volatile LONG resolving;  /* 1 while a resolver thread runs */
    volatile LONG rounds;     /* lookups of the names completed so far */
    volatile LONG started_at; /* GetTickCount of the last round's start */
    int32_t count;
    int32_t name_count;       /* entries that are names, not dotted addresses */
    volatile LONG *addresses; /* per entry: the address (network order), 0 when not known */
    char **names;             /* per entry: a copy of a name, null for a dotted address */
};

/* Makes the running state's table when it has none (dotted entries filled in at
 * once) and, when it has names and no round started within
 * SHARE_RESOLVE_INTERVAL_MS (or none at all), starts a resolver round.
 * Runs on the host's thread, before the threads that read the table are
 * started. Returns the table, or null when memory runs out. */
ClientAddresses *client_addresses_refresh(ShareRunning *record);

/* Drops a reference; the last one frees the table. Null is allowed. */
void client_addresses_release(ClientAddresses *table);

/* Entry i's address into *address: 1 when known, 0 when it is a name not
 * yet (or not) resolved. */
int client_address(const ClientAddresses *table, int32_t i, struct in_addr *address);

/* 1 when a first round of lookups has ended or nothing needs one. */
int client_addresses_settled(const ClientAddresses *table);

/* A dotted IPv4 address as it is (inet_addr), or a host name's first IPv4
 * address (gethostbyname, which may wait for a name server). Returns 0
 * when there is none. Only the resolver thread looks names up. */
int resolve_first_address(const char *host, struct in_addr *address);

#endif
