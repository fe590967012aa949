/*
 * The receiving half of clipboard sharing: a listener thread that accepts
 * connections on SERVERPORT, lets in the peers that DENYCLIENT allows,
 * reads one request from each (the portable request_reader does the
 * judging) and puts accepted data on this machine's clipboard as its only
 * format.
 *
 * One peer must not hold the server, so the listener serves up to
 * SERVER_MAX_CONNECTIONS connections at once on its one thread: every
 * socket is non-blocking and a select() over all of them says which one
 * has bytes. Each connection has its deadlines: the header within the
 * header time-out of the accept, no pause in the body longer than the idle
 * time-out, and the body as a whole at SERVER_MIN_RATE or faster once the
 * idle time-out has passed. stop_server ends the listener by closing the
 * listening socket, which wakes its select(); the listener closes its
 * connections itself.
 */
#ifndef SHARE_SERVER_WIN_H
#define SHARE_SERVER_WIN_H

#include "share/protocol.h"
#include "share/share_settings_win.h"

enum {
    /* Connections served at once; more wait in the system's backlog until
     * one ends. Enough that a few silent or slow peers leave room for the
     * others, few enough that the blocks of large bodies in flight stay
     * within SERVER_BODIES_MAX. */
    SERVER_MAX_CONNECTIONS = 8,
    /* Header bytes are received in pieces of this size: the whole header
     * bound in one call at most. */
    SERVER_HEADER_PIECE = 8192,
    /* Body bytes are received straight into the block that the clipboard
     * takes, this many at a time at most. */
    SERVER_BODY_PIECE = 1 << 20,
    /* The receive buffer of a connection: a few pieces. */
    SERVER_RECEIVE_BUFFER = 4 << 20,
    /* A body announced up to this long gets its block at once. A longer one
     * is gathered in a heap buffer of this size first, and its block (of
     * the announced length) is made only once that much has arrived, so
     * that a peer announcing much and sending little costs little. */
    SERVER_STAGE_BYTES = 1 << 20,
    /* The blocks of all bodies longer than SERVER_STAGE_BYTES in flight
     * together: one largest body. A body whose block would pass it is
     * dropped. Shorter bodies are outside it: the connections bound them to
     * SERVER_MAX_CONNECTIONS * SERVER_STAGE_BYTES, so that a peer holding
     * the whole cap delays no short request. */
    SERVER_BODIES_MAX = SHARE_BODY_MAX,
    /* Once the idle time-out has passed since the header, a body must keep
     * an average of at least this many bytes a second: a peer may pause,
     * but not trickle for ever (1 MiB takes at most about a minute more). */
    SERVER_MIN_RATE = 16384,
    /* How long a request waits for the clipboard when another program has
     * it open, trying again every SERVER_CLIPBOARD_RETRY_STEP_MS. */
    SERVER_CLIPBOARD_WAIT_MS = 1000,
    SERVER_CLIPBOARD_RETRY_STEP_MS = 10,
    /* The longest select() wait: how often the deadlines are looked at. */
    SERVER_TICK_MS = 100
};

/* Starts Windows Sockets (version 2.0) and the listener thread, whose handle
 * goes into server_thread before the thread runs; the client entries'
 * names are looked up again when their addresses are older than
 * SHARE_RESOLVE_INTERVAL_MS (client_addresses_win.h). Returns 1 when the thread
 * was created, 0 otherwise (server_thread none, Windows Sockets released). */
int start_server(ShareSettings *record);

/* Returns 0 when there is no server (no listening socket, no listener
 * thread). Otherwise closes the listening socket, waits for the listener
 * to end (it drops the requests in flight and closes their connections),
 * answering the messages sent to the calling thread meanwhile, sets
 * server_socket and server_thread to none, releases Windows Sockets once
 * and returns 1. Runs on the host's thread. */
int stop_server(ShareSettings *record);

/* Whether a peer at this IPv4 address may send: 1 when it is the address
 * of a client entry (dotted entries as written, names as last resolved),
 * 0 when it is not, -1 when it is not yet known: it matches no entry but
 * the first lookup of the names has not ended. Never looks anything up. */
int peer_is_client(const ShareSettings *record, const struct sockaddr_in *peer);

#endif
