/*
 * The receiving half of clipboard sharing: a listener thread that accepts
 * connections on SERVERPORT, lets in the peers that DENYCLIENT allows,
 * reads one request from each (the portable request_reader does the
 * judging) and puts accepted data on this machine's clipboard as its only
 * format.
 *
 * The receiving policy is the portable core's (share/receive_core.h, which
 * niru-share's listen keeps too): up to SHARE_MAX_CONNECTIONS connections
 * at once, SHARE_ADDRESS_CONNECTIONS of them per peer address, each with
 * its deadlines, the verdict, the type and the sealed opening. This file is
 * the socket loop around it on the listener's one thread: every socket is
 * non-blocking and a select() over all of them says which one has bytes;
 * a key for a salt never met is derived on a thread of its own.
 * stop_server ends the listener by closing the listening socket, which
 * wakes its select(); the listener closes its connections itself.
 */
#ifndef SHARE_SERVER_WIN_H
#define SHARE_SERVER_WIN_H

#include "share/wire/protocol.h"
#include "share/share_running_win.h"

enum {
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
     * SHARE_MAX_CONNECTIONS * SERVER_STAGE_BYTES, so that a peer holding
     * the whole cap delays no short request. */
    SERVER_BODIES_MAX = SHARE_BODY_MAX,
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
int start_server(ShareRunning *record);

/* Returns 0 when there is no server (no listening socket, no listener
 * thread). Otherwise closes the listening socket, waits for the listener
 * to end (it drops the requests in flight and closes their connections),
 * answering the messages sent to the calling thread meanwhile, sets
 * server_socket and server_thread to none, releases Windows Sockets once
 * and returns 1. Runs on the host's thread. */
int stop_server(ShareRunning *record);

/* Whether a peer at this IPv4 address may send: 1 when it is the address
 * of a client entry (dotted entries as written, names as last resolved),
 * 0 when it is not, -1 when it is not yet known: it matches no entry but
 * the first lookup of the names has not ended. Never looks anything up. */
int peer_is_client(const ShareRunning *record, const struct sockaddr_in *peer);

#endif
