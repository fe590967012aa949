/*
 * The sending half of clipboard sharing: at every new history entry the
 * clipboard's first format named in TYPE is read once, on the host's
 * thread, into one request shared by every client, and offered to each
 * client's sender. A sender is a worker thread of its own per client,
 * started at the client's first copy and kept until the stop, with
 * Windows Sockets started once; it sends one request per connection. Its
 * pending slot (send_slot.h) holds only the newest copy: a copy made while
 * the client is busy replaces the one waiting and goes as soon as the
 * current send ends, so every client ends with the newest copy and a slow
 * or unreachable one delays nobody but itself.
 *
 * The echo guard: the listener marks the peer whose request it put on the
 * clipboard with the clipboard's sequence number then; a copy of that very
 * clipboard content is not sent to a client at the peer's address (to one
 * such client: the first sender to compare), every later copy is.
 *
 * The stop never waits: it marks each slot stopping, wakes the worker,
 * sets its stop event and drops the record's reference. A worker waits
 * only on its own condition variable (idle) or on its stop event together
 * with its socket's event (WSAEventSelect), so the stop cuts any wait at
 * once; it closes its own socket and ends through end_plugin_thread,
 * keeping the library loaded until then.
 */
#ifndef SHARE_SENDER_WIN_H
#define SHARE_SENDER_WIN_H

#include "share/send_slot.h"
#include "share/share_settings_win.h"

/* The request of one entry, shared by the sends of all clients: the
 * header formatted once, the body copied once from the clipboard block
 * right behind it, so that a send is one contiguous stream. The host's
 * thread offers it to the senders first and then copies the body in
 * pieces, publishing the count copied; a send sends only bytes already
 * copied. Freed by whoever drops the last reference. */
struct SharedRequest {
    volatile LONG references;
    volatile LONG copied; /* body bytes copied so far */
    uint32_t header_length;
    uint32_t size;        /* body bytes */
    unsigned char *bytes; /* header_length bytes of header, then the body */
    /* The echo guard: the address (network order) of the peer this very
     * content came from, 0 when none; the first sender at that address
     * to compare takes echo_taken and skips it. */
    uint32_t echo_address;
    volatile LONG echo_taken;
};

/* One client's sender: its worker's state, shared by the record (until
 * the stop) and the worker (until it ends) by reference count. */
struct ClientSender {
    volatile LONG references;
    CRITICAL_SECTION lock; /* guards slot; held for a few instructions only */
    SendSlot slot;         /* copies are SharedRequest pointers */
    /* An idle worker sleeps on it (with lock) until a copy is offered or
     * the stop: waking it asks nothing of the system's object manager
     * (under Wine no server call), so that an offer costs NIRU's thread
     * next to nothing even while the system is busy with a large
     * clipboard. */
    CONDITION_VARIABLE offered;
    HANDLE stop;                       /* manual-reset: the stop, for the waits on sockets */
    struct ClientAddresses *addresses; /* a reference of its own; null for a member */
    int32_t client_index;
    uint32_t member_address; /* a member added automatically: its address (network order) */
    uint16_t port;
    uint32_t idle_timeout_ms;
};

/* Reads the clipboard and offers its request to every client's sender,
 * starting a client's sender at its first copy. Nothing is sent when the
 * clipboard cannot be opened, marks its contents as not to be shared,
 * holds no format named in TYPE, the first such format cannot be locked,
 * or its block is longer than the protocol allows (SHARE_BODY_MAX). Returns
 * 1 when every client got the copy (or none was due), 0 when a sender could
 * not be started or the request not made. Runs on the host's thread. */
int send_clipboard(ShareSettings *record);

/* Stops every client's sender, the members' included, without waiting for it: copies waiting are
 * dropped, a send in flight is cut by the worker itself at its next wait
 * or piece, and the worker ends on its own. Leaves every client without a
 * sender. Returns 1. Runs on the host's thread. */
int stop_sends(ShareSettings *record);

#endif
