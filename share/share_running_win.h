/*
 * ShareRunning is the running state of the one sharing instance: the
 * sockets, thread and stop flags of the server (server_win.h), the
 * clients' senders (sender_win.h), the client entries' addresses
 * (client_addresses_win.h) and the echo guard's mark, over the settings in
 * force (share_settings.h), which it reads and never changes. The plug-in
 * has exactly one (share_running(), over share_settings()); the settings
 * are replaced only while it is stopped (stop_sharing, share_tool_win.h).
 */
#ifndef SHARE_SHARE_RUNNING_WIN_H
#define SHARE_SHARE_RUNNING_WIN_H

#include <winsock2.h>
#include <windows.h>
#include <stdint.h>

#include "share/share_settings.h"

/* "None" for sockets and thread handles: all bits set, not 0. */
#define SHARE_NO_SOCKET INVALID_SOCKET
#define SHARE_NO_THREAD INVALID_HANDLE_VALUE

struct ShareRunning {
    /* The settings in force; set before anything runs. */
    ShareSettings *settings;
    /* The client entries' addresses (client_addresses_win.h); null until the
     * server or a send first needs them. */
    struct ClientAddresses *client_addresses;
    SOCKET server_socket;
    HANDLE server_thread;
    /* One sender per client entry (sender_win.h), sender_count of them,
     * made at the first copy (make_client_slots); each null until its
     * client's first copy and again after stop_sends. */
    struct ClientSender **client_senders;
    int32_t sender_count;
    /* The echo guard's mark (send_slot.h): the peer whose request the
     * listener put on the clipboard last and the clipboard's sequence
     * number of that content, as one 64-bit value (address in the low
     * half, network order; the sequence number in the next 31 bits; the
     * top bit set while the mark is tolerant, before the listener has
     * looked again after closing the clipboard), written and read in one
     * step (share_set_last_peer, share_last_peer); 0 when none. */
    alignas(8) volatile LONGLONG last_peer;
    /* Stop signalling between the host's thread and the listener. */
    volatile LONG server_stopping; /* set by stop_server before it closes sockets */
    volatile LONG winsock_held;    /* start_server's WSAStartup not yet released */
};

/* The library's one running state, over share_settings(). */
ShareRunning *share_running(void);
/* The library's settings in force. */
ShareSettings *share_settings(void);

/* Puts the record into the stopped state over settings: no server, no
 * senders, no addresses. Only for a record that holds nothing (new, or
 * released by release_share_running). */
void init_share_running(ShareRunning *running, ShareSettings *settings);

/* Releases what a stopped record still holds (the senders' array, the
 * addresses) and puts it into the stopped state over the same settings.
 * The server and the senders must have been stopped. */
void release_share_running(ShareRunning *running);

/* Gives the running state one idle sender slot per client entry of its
 * settings, when it has none yet. 1 when it has them (or there is no
 * client), 0 when memory ran out (no slots; the next copy tries again). */
int make_client_slots(ShareRunning *running);

/* Exchanges a socket or thread slot of the record and returns what it held:
 * whoever takes a socket or handle out of its slot owns it, so that of two
 * threads racing to close one, exactly one does. */
static inline SOCKET share_swap_socket(SOCKET *slot, SOCKET value)
{
    static_assert(sizeof(SOCKET) == sizeof(LONG), "32-bit sockets");
    return (SOCKET)InterlockedExchange((volatile LONG *)slot, (LONG)value);
}

static inline HANDLE share_swap_thread(HANDLE *slot, HANDLE value)
{
    return (HANDLE)InterlockedExchangePointer((PVOID volatile *)slot, (PVOID)value);
}

/* Reads a slot with a full barrier, as a thread that another may stop must. */
static inline SOCKET share_peek_socket(SOCKET *slot)
{
    return (SOCKET)InterlockedCompareExchange((volatile LONG *)slot, 0, 0);
}

/* The listener, as it puts a peer's request on the clipboard: marks the
 * peer's address (network order) with the clipboard's sequence number of
 * that content, tolerant or settled, in one step. */
static inline void share_set_last_peer(ShareRunning *record, uint32_t address, uint32_t sequence,
                                       int tolerant)
{
    uint64_t high = (sequence & 0x7FFFFFFFu) | (tolerant ? 0x80000000u : 0);
    InterlockedExchange64(&record->last_peer, (LONGLONG)((high << 32) | address));
}

/* The mark as last set, read in one step; address 0 when none. */
static inline void share_last_peer(ShareRunning *record, uint32_t *address, uint32_t *sequence,
                                   int *tolerant)
{
    uint64_t value = (uint64_t)InterlockedCompareExchange64(&record->last_peer, 0, 0);
    *address = (uint32_t)value;
    *sequence = (uint32_t)(value >> 32) & 0x7FFFFFFFu;
    *tolerant = (value >> 63) != 0;
}

#endif
