/*
 * The sending half of clipboard sharing: at every new history entry the
 * clipboard's first format named in TYPE is copied once per idle client and
 * sent by one thread per client, one request per connection. The echo
 * guard skips, once, the client whose address delivered the contents last.
 *
 * Send sockets never block their thread: every wait (for the connect, for
 * room to send) is a select() limited by the idle time-out, which
 * stop_sends cuts short by closing the socket.
 */
#ifndef SHARE_SENDER_WIN_H
#define SHARE_SENDER_WIN_H

#include "share/share_settings_win.h"

enum {
    /* How long stop_sends waits for each send thread before the last resort. */
    SEND_STOP_WAIT_MS = 1000
};

/* The request of one entry, shared by the sends of all clients: the
 * header formatted once, the body copied once from the clipboard block
 * right behind it, so that a send is one contiguous stream. The host's
 * thread starts the sends first and then copies the body in pieces,
 * publishing the count copied; a send sends only bytes already copied.
 * Freed by whoever drops the last reference. */
struct SharedRequest {
    volatile LONG references;
    volatile LONG copied; /* body bytes copied so far */
    uint32_t header_length;
    uint32_t size;        /* body bytes */
    unsigned char *bytes; /* header_length bytes of header, then the body */
};

/* One client's send, owned by its thread from the moment it starts. */
struct SendJob {
    int32_t client_index;
    ShareSettings *settings;
    SharedRequest *request; /* one reference, the job's */
    uint32_t size;          /* body bytes */
    char type_name[256];    /* the name on the wire */
};

/* Reads the clipboard and starts one send thread per idle client (the slot
 * is marked busy, with the thread's handle, before the thread runs).
 * Nothing is sent when the clipboard cannot be opened, marks its contents
 * as not to be shared, holds no format named in TYPE, or the first such
 * format cannot be locked. Returns 1 when every due thread started (or none
 * was due), 0 when one could not. Runs on the host's thread. */
int send_clipboard(ShareSettings *record);

/* Takes the job's client address (client_addresses_win.h: never a lookup on
 * this thread) and, unless the echo guard skips it (its address is
 * last_peer's, which is then cleared), starts connecting the non-blocking
 * socket to it on the client's port. Returns 1 when the connect succeeded
 * or is under way, 0 otherwise (no address, skipped, refused). */
int connect_client(SOCKET socket_handle, SendJob *job);

/* Sends the job's request (the header, then the body: the body only once
 * the whole header has gone), then shuts the connection down both ways.
 * Returns the number of body bytes sent. Nothing is read. */
uint32_t send_request(SOCKET socket_handle, SendJob *job);

/* Cuts every send in flight: closes its socket, waits for its thread up to
 * SEND_STOP_WAIT_MS (terminating it only when that passes) and leaves every
 * slot idle. Returns 1. Runs on the host's thread. */
int stop_sends(ShareSettings *record);

#endif
