/*
 * The receiving half of clipboard sharing: a listener thread that accepts
 * connections on SERVERPORT one after another, lets in the peers that
 * DENYCLIENT allows, reads one request from each (the portable
 * request_reader does the judging) and puts accepted data on this machine's
 * clipboard as its only format. Also the name lookup that the sender uses.
 *
 * Every wait on a connection has a limit: the header must arrive within the
 * header time-out of the accept (select() with the time left), and the body
 * may pause no longer than the idle time-out (a receive time-out on the
 * socket). stop_server ends the listener by closing the sockets it waits
 * on, which wakes accept, select and recv alike.
 */
#ifndef SHARE_SERVER_H
#define SHARE_SERVER_H

#include "share/share_settings.h"

enum {
    /* Header bytes are received in pieces of this size: the whole header
     * bound in one call at most. */
    SERVER_HEADER_PIECE = 8192,
    /* Body bytes are received straight into the data block, this many at a
     * time at most. */
    SERVER_BODY_PIECE = 65536,
    /* How long stop_server waits for the listener before the last resort. */
    SERVER_STOP_WAIT_MS = 5000
};

/* Starts Windows Sockets (version 2.0) and the listener thread, whose handle
 * goes into server_thread before the thread runs. Returns 1 when the thread
 * was created, 0 otherwise (server_thread none, Windows Sockets released). */
int start_server(ShareSettings *record);

/* Returns 0 when there is no server (no listening socket, no listener
 * thread). Otherwise closes the listening socket and the connection being
 * served, waits for the listener up to SERVER_STOP_WAIT_MS (terminating it
 * only when that passes), sets server_socket and server_thread to none,
 * releases Windows Sockets once and returns 1. A request cut this way is
 * dropped. Runs on the host's thread. */
int stop_server(ShareSettings *record);

/* The listener's thread procedure; argument: the record. Binds, listens,
 * and serves one connection after another until accepting fails; a
 * listener that ends by itself (port in use, say) sets server_socket and
 * server_thread to none and releases what start_server took. */
DWORD WINAPI listener_thread(void *argument);

/* 1 when the peer's IPv4 address is the first address of one of the client
 * entries (resolved now, for every call), else 0; entries that do not
 * resolve are skipped, an empty list gives 0. */
int peer_is_client(ShareSettings *record, const struct sockaddr_in *peer);

/* A host entry for a dotted IPv4 address (reverse lookup) or a host name,
 * or null. The entry is the lookup's own storage, valid until the calling
 * thread's next lookup. */
struct hostent *resolve_host(const char *host);

/* resolve_host, then the first address of the entry's list into *address.
 * Returns 0 when the host does not resolve to an IPv4 address. */
int resolve_first_address(const char *host, struct in_addr *address);

/* Reads one request from the accepted connection and applies it. Returns
 * the stored byte count when the data went onto the clipboard, else -1
 * (dropped, refused by the type check, or the clipboard failed). Closes the
 * connection, unless stop_server closed it already. Nothing is ever sent. */
int32_t receive_clipboard(SOCKET connection, ShareSettings *record);

#endif
