/*
 * ShareSettings is the settings and the running state of the one sharing
 * instance: the values of the "NIRUShare" section, the lists built from
 * them, and the sockets, threads and stop flags of the server and the
 * clients' senders. The plug-in has exactly one (share_settings()), and
 * every operation of the plug-in works on it. Loading and saving move the
 * section's values between the settings file and the record; the list
 * syntax itself is portable (share_lists.h).
 */
#ifndef SHARE_SHARE_SETTINGS_WIN_H
#define SHARE_SHARE_SETTINGS_WIN_H

#include <winsock2.h>
#include <windows.h>
#include <stdint.h>
#include <string.h>

#include "share/protocol.h"

/* "None" for sockets and thread handles: all bits set, not 0. */
#define SHARE_NO_SOCKET INVALID_SOCKET
#define SHARE_NO_THREAD INVALID_HANDLE_VALUE

#define SHARE_SECTION "NIRUShare"
/* The CLIENT default: one entry that can never resolve (the ".invalid"
 * top-level domain is reserved for names that do not exist), so that a
 * machine whose sharing was never set up sends its clipboard nowhere. A
 * default that names this machine ("localhost" or its own name) would send
 * every copy to its own server, which puts it back on the clipboard as a
 * single format and a second history entry. */
#define SHARE_DEFAULT_CLIENT "client.invalid"

enum {
    /* get_settings_path buffer of this plug-in. */
    SHARE_PATH_BYTES = 1024,
    /* The longest TYPE or CLIENT value that saving writes, in characters:
     * Wine's WritePrivateProfileStringA faults on values of 32,767 to
     * 65,535 characters, and a list this long (a few thousand host names)
     * is far past any real one. Reading still takes up to 65,535. */
    SHARE_SAVE_VALUE_MAX = 32766,
    /* SHARE_DEFAULT_PORT, SHARE_HEADER_TIMEOUT_MS (hidden key HEADERTIMEOUT)
     * and SHARE_IDLE_TIMEOUT_MS (hidden key IDLETIMEOUT, also a connect's or
     * a send's longest wait without progress), in milliseconds: share/protocol.h. */
    /* Hidden timeout keys are taken between these bounds. */
    SHARE_TIMEOUT_MIN_MS = 100,
    SHARE_TIMEOUT_MAX_MS = 600000
};

struct ShareSettings {
    /* --- Settings from the file: the "NIRUShare" section's keys as loaded
     * or as the dialog set them. --- */
    int32_t SAMETYPE;   /* accept listed type names only */
    int32_t DENYCLIENT; /* serve client addresses only */
    int32_t AUTOREG;    /* with a passphrase: members found and added (discovery_win.h) */
    uint16_t SERVERPORT;
    /* Beyond the settings file's visible keys. */
    uint32_t bind_address;      /* SERVERADDRESS, network order; 0 = every local address */
    uint32_t header_timeout_ms; /* HEADERTIMEOUT; 0 = SHARE_HEADER_TIMEOUT_MS */
    uint32_t idle_timeout_ms;   /* IDLETIMEOUT; 0 = SHARE_IDLE_TIMEOUT_MS */
    /* Sealed transfers (passphrase_store_win.h, seal_transfer_win.h). */
    struct SealKeyring *seal; /* the passphrase's keyring; null when none is usable */
    int32_t seal_required;    /* a passphrase is set: only sealed transfers go and come */
    int32_t seal_edited;      /* set since loading: saving writes it */

    /* --- The lists: TYPE and CLIENT parsed (share_lists.h). --- */
    int32_t type_count;
    char **type_names;
    int32_t client_count;
    char **client_hosts;
    uint16_t *client_ports;
    /* The client entries' addresses (client_addresses_win.h); null until the
     * server or a send first needs them. */
    struct ClientAddresses *client_addresses;
    /* The CLIENT entries that were added automatically, from the hidden
     * key AUTOCLIENT (auto_entries.h), for the dialog to mark; saving
     * writes back those still in the client list. */
    int32_t auto_count;
    char **auto_hosts;
    uint16_t *auto_ports;

    /* --- The running state, owned by the server (server_win.h) and the
     * senders (sender_win.h). --- */
    SOCKET server_socket;
    HANDLE server_thread;
    /* One sender per client entry (sender_win.h), kept in step with the
     * client list (make_client_slots); null until the client's first copy
     * and again after stop_sends. */
    struct ClientSender **client_senders;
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

/* The library's one record. */
ShareSettings *share_settings(void);

/* Releases the lists and puts the record into the stopped state (every
 * field zero, the server's sockets and thread none). */
void clear_share_settings(ShareSettings *record);

/* Gives a client list just set (client_hosts, client_ports, client_count,
 * from the settings file or from the dialog) its slots, every one without
 * a sender. 1 on success. 0 when one of the four arrays is missing
 * or cannot be had; the whole client list is then released (no clients),
 * so that the four arrays always agree. */
int make_client_slots(ShareSettings *record);

/* Reads the "NIRUShare" section of the per-user settings file into the
 * record: clears it first, then the flags, the port, the TYPE and CLIENT
 * lists (defaults when a key is absent; an empty value is an empty list)
 * with every client idle, and the hidden keys. Returns 1, or 0 when the
 * settings file path cannot be built (the record is then untouched). When
 * memory for a list runs out, that list stays empty. The record must be
 * stopped (no server, no send in flight). */
int load_share_settings(ShareSettings *record);

/* Writes SAMETYPE, DENYCLIENT, AUTOREG, SERVERPORT, TYPE and CLIENT in that
 * order, then AUTOCLIENT (the automatic entries still in CLIENT; removed
 * when there are none) (joined lists: share_lists.h; a list longer than
 * SHARE_SAVE_VALUE_MAX keeps its first whole names that fit). Returns 1, or 0 when the path cannot
 * be built or the buffer for the joined lists cannot be had (nothing is then written), or when
 * Windows refused to write any of the keys (the others are still tried). Hidden keys are never
 * written. */
int save_share_settings(const ShareSettings *record);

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
static inline void share_set_last_peer(ShareSettings *record, uint32_t address, uint32_t sequence,
                                       int tolerant)
{
    uint64_t high = (sequence & 0x7FFFFFFFu) | (tolerant ? 0x80000000u : 0);
    InterlockedExchange64(&record->last_peer, (LONGLONG)((high << 32) | address));
}

/* The mark as last set, read in one step; address 0 when none. */
static inline void share_last_peer(ShareSettings *record, uint32_t *address, uint32_t *sequence,
                                   int *tolerant)
{
    uint64_t value = (uint64_t)InterlockedCompareExchange64(&record->last_peer, 0, 0);
    *address = (uint32_t)value;
    *sequence = (uint32_t)(value >> 32) & 0x7FFFFFFFu;
    *tolerant = (value >> 63) != 0;
}

/* The time limits in effect (the hidden keys' values or the defaults). */
uint32_t share_header_timeout(const ShareSettings *record);
uint32_t share_idle_timeout(const ShareSettings *record);

#endif
