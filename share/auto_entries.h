/*
 * Clients added automatically, in the settings file: CLIENT holds every
 * client, those added automatically included (so that a version that knows
 * nothing of them sends to them too), and the hidden key AUTOCLIENT lists,
 * in the same syntax, the CLIENT entries that were added automatically,
 * oldest first, for the dialog to show. At most AUTO_CLIENTS_MAX of them
 * are kept: a newer one pushes the oldest out of both keys. An entry the
 * user typed in is never marked, and stays the user's. Portable.
 */
#ifndef SHARE_AUTO_ENTRIES_H
#define SHARE_AUTO_ENTRIES_H

#include <stddef.h>
#include <stdint.h>

#include "share/auto_clients.h"

/* The hidden key of the "NIRUShare" section. */
#define AUTO_ENTRIES_KEY "AUTOCLIENT"

/* 1 when host and port are among the count entries (hosts compared
 * without regard to ASCII case, as host names are). */
int client_entry_listed(char *const *hosts, const uint16_t *ports, int32_t count, const char *host,
                        uint16_t port);

/* The CLIENT and AUTOCLIENT values (clients, autos; null as empty) after
 * host was heard on port, where it was heard before on old_port (the port
 * guessed from a transfer; old_port == port for a first hearing): an
 * entry on old_port that was added automatically moves to port; a new
 * host and port is appended to both, the oldest automatic entry leaving
 * both when there are more than AUTO_CLIENTS_MAX; an entry of the user's
 * is left alone; an automatic entry that clients does not hold is dropped.
 * Ports equal to server_port are written without one.
 * Returns 1 with the new values in clients_out and autos_out (out_size
 * bytes each) when anything changed, 0 when nothing did (or memory ran
 * out, a value would not fit, or host is empty or holds ";" or ":": the
 * file is then left as it is). */
int auto_entries_heard(const char *clients, const char *autos, uint16_t server_port,
                       const char *host, uint16_t old_port, uint16_t port, char *clients_out,
                       char *autos_out, size_t out_size);

/* The dotted text of an IPv4 address in network byte order into out (16
 * bytes). */
void auto_format_address(uint32_t address, char out[16]);

#endif
