/*
 * The sharing server (see server_win.h): Winsock, the connections in flight and
 * the clipboard around the portable receiving core, which decides. Everything
 * here but start_server, stop_server and derivation_thread runs on the
 * listener thread, which owns its connections; a derivation thread owns only
 * its Derivation until the listener has waited for it; stop_server reaches
 * the listener only through the listening socket and the stopping flag.
 */
#include "share/server_win.h"
#include "share/client_addresses_win.h"
#include "share/discovery_win.h"
#include "share/clipboard_formats_win.h"
#include "share/wire/transfer_formats.h"
#include "share/wire/receive_core.h"
#include "share/wire/request_reader.h"
#include "share/wire/seal_crypto.h"
#include "share/seal_transfer_win.h"
#include "share/wire/send_slot.h"
#include "share/wire/share_lists.h"
#include "support/plugin_thread_win.h"

#include <stdlib.h>
#include <string.h>

static int stopping(ShareRunning *record)
{
    return InterlockedCompareExchange(&record->server_stopping, 0, 0) != 0;
}

/* The memory behind a reader's sink. A body of up to SERVER_STAGE_BYTES
 * goes straight into the movable block that the clipboard takes; a longer
 * one first into a heap buffer, until SERVER_STAGE_BYTES have arrived, and
 * then into its block, made of the announced length once and filled in
 * place from then on: the body is never copied whole. */
struct BodyBlock {
    const RequestReader *reader; /* its announced length is known from the first resize */
    int32_t *bodies_held;        /* the listener's sum of blocks in flight */
    unsigned char *stage;
    int32_t stage_size;
    HGLOBAL handle; /* the block, locked at bytes while the body arrives */
    unsigned char *bytes;
    int32_t held; /* what this block adds to *bodies_held (0 for a short body) */
};

/* Makes the block of the announced length. Only a body longer than the
 * heap buffer is booked against SERVER_BODIES_MAX: a short one costs at most
 * SERVER_STAGE_BYTES, and SHARE_MAX_CONNECTIONS bound those, whereas
 * booking it would let one peer that announces a long body and sends little
 * turn away every other request while its connection lives. */
static int make_final_block(BodyBlock *block)
{
    int32_t announced = block->reader->announced;
    int32_t booked = announced > SERVER_STAGE_BYTES ? announced : 0;
    if (booked > SERVER_BODIES_MAX - *block->bodies_held)
        return 0;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)announced);
    unsigned char *bytes = handle != NULL ? (unsigned char *)GlobalLock(handle) : NULL;
    if (bytes == NULL) {
        if (handle != NULL)
            GlobalFree(handle);
        return 0;
    }
    if (block->stage_size > 0)
        memcpy(bytes, block->stage, (size_t)block->stage_size);
    free(block->stage);
    block->stage = NULL;
    block->stage_size = 0;
    block->handle = handle;
    block->bytes = bytes;
    block->held = booked;
    *block->bodies_held += booked;
    return 1;
}

static int resize_block(void *context, int32_t size, unsigned char **storage)
{
    BodyBlock *block = (BodyBlock *)context;
    /* An empty body gets its (empty) block when it is accepted. */
    if (size == 0 && block->handle == NULL) {
        *storage = block->stage;
        return 1;
    }
    if (block->handle == NULL &&
        (block->reader->announced <= SERVER_STAGE_BYTES || size > SERVER_STAGE_BYTES)) {
        if (!make_final_block(block))
            return 0;
    }
    if (block->handle != NULL) {
        *storage = block->bytes;
        return 1;
    }
    unsigned char *stage = (unsigned char *)realloc(block->stage, (size_t)size);
    if (stage == NULL)
        return 0;
    block->stage = stage;
    block->stage_size = size;
    *storage = stage;
    return 1;
}

/* Releases what the block still holds (the clipboard may have taken the
 * handle already: it is then null). */
static void release_block(BodyBlock *block)
{
    free(block->stage);
    block->stage = NULL;
    block->stage_size = 0;
    if (block->handle != NULL) {
        if (block->bytes != NULL)
            GlobalUnlock(block->handle);
        GlobalFree(block->handle);
        block->bytes = NULL;
        block->handle = NULL;
    }
    *block->bodies_held -= block->held;
    block->held = 0;
}

/* A key derivation for a salt never met, on a thread of its own, so that
 * the listener goes on serving its other connections meanwhile. */
struct Derivation {
    const SealKeyring *ring;
    unsigned char salt[SEAL_SALT_BYTES];
    SealKey key;
    int derived;
    uint32_t generation;
    HANDLE thread;
};

/* One connection in flight, in the core slot of the same index. */
struct Connection {
    SOCKET socket;
    struct sockaddr_in peer;
    char type_name[SHARE_VALUE_BYTES]; /* the real type of a taken body */
    BodyBlock block;
    Derivation *derivation;
};

/* The listener's state: the receiving core and, slot by slot, the sockets,
 * blocks and derivations of its connections; the client entries'
 * addresses as the core reads them. */
struct Listener {
    ShareRunning *record;
    SOCKET listening;
    ReceivePolicy policy;
    RequestSink sinks[SHARE_MAX_CONNECTIONS];
    Connection connections[SHARE_MAX_CONNECTIONS];
    uint32_t *allowed; /* client_count addresses at most */
    int32_t bodies_held;
    ReceiveCore core;
};

/* The format names registered on behalf of peers: the process's, so that
 * stopping and starting the server (a settings change) does not reset the
 * count; it resets when NIRU restarts. Only the listener thread uses it. */
static ReceiveRegisteredNames registered_names;

int peer_is_client(const ShareRunning *record, const struct sockaddr_in *peer)
{
    const ClientAddresses *table = record->client_addresses;
    for (int32_t i = 0; i < record->settings->client_count; i++) {
        struct in_addr address;
        if (client_address(table, i, &address) && address.s_addr == peer->sin_addr.s_addr)
            return 1;
    }
    return client_addresses_settled(table) ? 0 : -1;
}

/* The policy from the record, the client entries' addresses as they are
 * resolved now. */
static void refresh_policy(Listener *listener)
{
    ShareRunning *record = listener->record;
    ReceivePolicy *policy = &listener->policy;
    policy->allow_any = record->settings->DENYCLIENT == 0;
    int32_t count = 0;
    for (int32_t i = 0; listener->allowed != NULL && i < record->settings->client_count; i++) {
        struct in_addr address;
        if (client_address(record->client_addresses, i, &address))
            listener->allowed[count++] = address.s_addr;
    }
    policy->allow = listener->allowed;
    policy->allow_count = count;
    policy->allow_settled = client_addresses_settled(record->client_addresses);
}

static void make_policy(Listener *listener)
{
    ShareRunning *record = listener->record;
    ReceivePolicy *policy = &listener->policy;
    memset(policy, 0, sizeof *policy);
    policy->type_rule =
        record->settings->SAMETYPE ? RECEIVE_TYPES_LISTED_STANDARD : RECEIVE_TYPES_ANY;
    policy->types = record->settings->type_names;
    policy->type_count = record->settings->type_count;
    policy->header_timeout_ms = share_header_timeout(record->settings);
    policy->idle_timeout_ms = share_idle_timeout(record->settings);
    policy->sealing = record->settings->seal_required;
    policy->seal = record->settings->seal;
    policy->replay = received_replay_memory();
    /* AUTOREG: strangers' sealed transfers are let in, and their senders
     * reported to the discovery worker (the core needs a usable key too). */
    policy->auto_register = record->settings->AUTOREG != 0;
    if (record->settings->client_count > 0)
        listener->allowed =
            (uint32_t *)calloc((size_t)record->settings->client_count, sizeof(uint32_t));
    refresh_policy(listener);
}

static DWORD WINAPI derivation_thread(void *argument)
{
    Derivation *d = (Derivation *)argument;
    d->derived = seal_keyring_derive(d->ring, d->salt, &d->key);
    end_plugin_thread(0);
}

/* Waits for a slot's derivation, if it has one, and hands its key to the
 * core when deliver is set (else it is wiped unused). */
static void derivation_end(Listener *listener, int slot, int deliver)
{
    Derivation *d = listener->connections[slot].derivation;
    if (d == NULL)
        return;
    if (d->thread != NULL) {
        WaitForSingleObject(d->thread, INFINITE);
        CloseHandle(d->thread);
    }
    if (deliver)
        receive_core_key(&listener->core, slot, d->generation, d->derived ? &d->key : NULL);
    seal_crypto_wipe(d, sizeof *d);
    free(d);
    listener->connections[slot].derivation = NULL;
}

static void derivation_start(Listener *listener, int slot)
{
    Derivation *d = (Derivation *)calloc(1, sizeof *d);
    uint32_t generation = 0;
    const unsigned char *salt = receive_core_start_derive(&listener->core, slot, &generation);
    if (d == NULL) {
        receive_core_key(&listener->core, slot, generation, NULL);
        return;
    }
    d->ring = listener->record->settings->seal;
    d->generation = generation;
    memcpy(d->salt, salt, SEAL_SALT_BYTES);
    listener->connections[slot].derivation = d;
    /* Without a thread it is derived here, as a last resort. */
    if (!start_plugin_thread(derivation_thread, d, 0, &d->thread)) {
        d->thread = NULL;
        d->derived = seal_keyring_derive(d->ring, d->salt, &d->key);
    }
}

/* Closes a slot's connection and releases what it holds. */
static void close_connection(Listener *listener, int slot)
{
    Connection *c = &listener->connections[slot];
    derivation_end(listener, slot, 0);
    if (c->socket != INVALID_SOCKET) {
        shutdown(c->socket, SD_BOTH);
        closesocket(c->socket);
        c->socket = INVALID_SOCKET;
    }
    release_block(&c->block);
    receive_core_release(&listener->core, slot);
}

/* A taken body's data made the block's whole contents: a sealed body was
 * opened in place, its data behind the sealed header. Returns 0 when the
 * block cannot be had. */
static int shape_taken_block(Listener *listener, int slot)
{
    Connection *c = &listener->connections[slot];
    const ReceiveSlot *taken = &listener->core.slots[slot];
    memcpy(c->type_name, taken->type_name, sizeof c->type_name);
    if (c->block.handle == NULL || taken->data_size == c->block.reader->announced)
        return 1;
    if (taken->data_offset > 0 && taken->data_size > 0)
        memmove(c->block.bytes, c->block.bytes + taken->data_offset, (size_t)taken->data_size);
    GlobalUnlock(c->block.handle);
    c->block.bytes = NULL;
    if (taken->data_size == 0) {
        /* apply_request gives an empty body an empty block of its own. */
        GlobalFree(c->block.handle);
        c->block.handle = NULL;
        return 1;
    }
    HGLOBAL smaller = GlobalReAlloc(c->block.handle, (SIZE_T)taken->data_size, GMEM_MOVEABLE);
    if (smaller == NULL)
        return 0;
    c->block.handle = smaller;
    c->block.bytes = (unsigned char *)GlobalLock(smaller);
    return c->block.bytes != NULL;
}

/* Opens the clipboard, trying again while another program has it open, for
 * SERVER_CLIPBOARD_WAIT_MS at most. */
static int open_clipboard_waiting(ShareRunning *record)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (OpenClipboard(NULL))
            return 1;
        if (GetTickCount() - start >= SERVER_CLIPBOARD_WAIT_MS || stopping(record))
            return 0;
        Sleep(SERVER_CLIPBOARD_RETRY_STEP_MS);
    }
}

/* The format a taken body is set under. With SAMETYPE 0 a name outside the
 * standard table is registered, but only RECEIVE_REGISTERED_NAMES_MAX of
 * them for peers until NIRU restarts; past that, a name that Windows knows
 * already is still set under its number. */
static UINT format_for_taken(const ShareRunning *record, const char *type_name)
{
    if (record->settings->SAMETYPE != 0 || lookup_standard_format(type_name) != 0)
        return format_for_received(type_name, 0);
    if (receive_may_register(&registered_names, type_name))
        return format_for_received(type_name, 1);
    return registered_format_number(type_name);
}

/* A request the core has taken: sets its block as the clipboard's one
 * format. The peer becomes last_peer only then, before the clipboard is
 * closed, so that the history entry the change makes already finds it. */
static void apply_request(Listener *listener, Connection *c)
{
    ShareRunning *record = listener->record;
    if (stopping(record))
        return;
    /* Registering (SAMETYPE 0) happens only for a body that has arrived
     * whole, so that broken requests cannot fill the format name table. */
    UINT format = format_for_taken(record, c->type_name);
    if (format == 0 || !format_takes_memory_block(format))
        return;
    /* The body's block, unlocked for the clipboard; an empty body gets an
     * empty block of its own. */
    HGLOBAL handle = c->block.handle;
    if (handle != NULL) {
        GlobalUnlock(handle);
        c->block.bytes = NULL;
    } else if ((handle = GlobalAlloc(GMEM_MOVEABLE, 0)) == NULL) {
        return;
    }
    int taken = 0;
    if (open_clipboard_waiting(record)) {
        EmptyClipboard();
        taken = SetClipboardData(format, handle) != NULL;
        /* The echo guard's mark: this peer and the number of this very
         * content, read while the clipboard is still open (so that the
         * history entry the change makes finds it), settled after the
         * close, which may count a change of its own (send_slot.h). */
        uint32_t address = (uint32_t)c->peer.sin_addr.s_addr;
        uint32_t set_sequence = (uint32_t)GetClipboardSequenceNumber() & 0x7FFFFFFFu;
        if (taken)
            share_set_last_peer(record, address, set_sequence, 1);
        CloseClipboard();
        if (taken)
            share_set_last_peer(
                record, address,
                echo_mark_after_close(set_sequence,
                                      (uint32_t)GetClipboardSequenceNumber() & 0x7FFFFFFFu),
                0);
    }
    if (taken && handle == c->block.handle)
        c->block.handle = NULL; /* the clipboard's now */
    else if (!taken && handle != c->block.handle)
        GlobalFree(handle);
}

/* Receives what the slot's connection has now, a few receives at most, so
 * that one fast peer does not starve the others; the block's pieces are
 * large. */
static void serve_bytes(Listener *listener, int slot)
{
    Connection *c = &listener->connections[slot];
    const RequestReader *reader = &listener->core.slots[slot].reader;
    for (int turn = 0; turn < 4; turn++) {
        int32_t want = SERVER_BODY_PIECE;
        /* A long body stays in the heap buffer until SERVER_STAGE_BYTES
         * have come. */
        if (reader->phase == REQUEST_PHASE_BODY && c->block.handle == NULL &&
            reader->announced > SERVER_STAGE_BYTES && reader->stored < SERVER_STAGE_BYTES)
            want = SERVER_STAGE_BYTES - reader->stored;
        unsigned char *room;
        int32_t count = receive_core_room(&listener->core, slot, want, &room);
        if (count <= 0)
            return;
        int n = recv(c->socket, (char *)room, count, 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            return;
        /* The end of the stream, or a failed receive, which ends it too. */
        receive_core_received(&listener->core, slot, n > 0 ? n : 0, (int64_t)GetTickCount64());
        if (n <= 0)
            return;
    }
}

/* An accept that failed because the peer reset its connection before it was
 * accepted (Windows says WSAECONNRESET, Wine WSAENOTCONN): no reason to stop
 * serving the others. */
static int peer_gave_up(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN;
}

/* Takes the next connection from the backlog (a slot is free): into the
 * core's slot when the core takes it, else closed at once, unread.
 * Returns 0 when accepting failed for good. */
static int accept_one(Listener *listener)
{
    struct sockaddr_in peer;
    int length = sizeof peer;
    memset(&peer, 0, sizeof peer);
    SOCKET connection = accept(listener->listening, (struct sockaddr *)&peer, &length);
    if (connection == INVALID_SOCKET) {
        int error = WSAGetLastError();
        return (error == WSAEWOULDBLOCK || peer_gave_up(error)) && !stopping(listener->record);
    }
    u_long nonblocking = 1;
    ReceiveVerdict refusal;
    int slot = ioctlsocket(connection, FIONBIO, &nonblocking) == 0
                   ? receive_core_connect(&listener->core, peer.sin_addr.s_addr,
                                          (int64_t)GetTickCount64(), seal_crypto_now(), &refusal)
                   : -1;
    if (slot < 0) {
        closesocket(connection);
        return 1;
    }
    /* Room for the large body pieces that the receives take. */
    int buffer = SERVER_RECEIVE_BUFFER;
    setsockopt(connection, SOL_SOCKET, SO_RCVBUF, (const char *)&buffer, sizeof buffer);
    Connection *c = &listener->connections[slot];
    c->socket = connection;
    c->peer = peer;
    /* The first bytes often came with the connection: read them now
     * rather than one select() later. */
    serve_bytes(listener, slot);
    return 1;
}

/* Acts on what the core decided for each slot. */
static void act_on_slots(Listener *listener)
{
    for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
        Connection *c = &listener->connections[i];
        if (c->derivation != NULL && c->derivation->thread != NULL &&
            WaitForSingleObject(c->derivation->thread, 0) == WAIT_OBJECT_0)
            derivation_end(listener, i, 1);
        else if (c->derivation != NULL && c->derivation->thread == NULL)
            derivation_end(listener, i, 1);
        ReceiveAction action = receive_core_action(&listener->core, i);
        if ((action == RECEIVE_ACT_TAKE || action == RECEIVE_ACT_DROP) &&
            receive_core_heard_member(&listener->core, i))
            discovery_heard_transfer((uint32_t)c->peer.sin_addr.s_addr);
        switch (action) {
        case RECEIVE_ACT_DERIVE:
            derivation_start(listener, i);
            break;
        case RECEIVE_ACT_TAKE:
            if (shape_taken_block(listener, i))
                apply_request(listener, c);
            close_connection(listener, i);
            break;
        case RECEIVE_ACT_DROP:
            close_connection(listener, i);
            break;
        default:
            break;
        }
    }
}

/* Serves connections until accepting fails for good or the server is
 * stopping. */
static void serve_connections(Listener *listener)
{
    ShareRunning *record = listener->record;
    u_long nonblocking = 1;
    ioctlsocket(listener->listening, FIONBIO, &nonblocking);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
            if (receive_core_action(&listener->core, i) == RECEIVE_ACT_READ)
                FD_SET(listener->connections[i].socket, &readable);
        int can_accept = receive_core_free_slots(&listener->core) > 0;
        if (can_accept)
            FD_SET(listener->listening, &readable);
        timeval tick = {0, SERVER_TICK_MS * 1000};
        /* Every slot taken while the listening socket waits: nothing to
         * wait on (a select() without sockets fails). */
        if (readable.fd_count == 0)
            Sleep(SERVER_TICK_MS);
        else if (select(0, &readable, NULL, NULL, &tick) == SOCKET_ERROR)
            return;
        if (stopping(record))
            return;

        for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
            if (receive_core_action(&listener->core, i) == RECEIVE_ACT_READ &&
                FD_ISSET(listener->connections[i].socket, &readable))
                serve_bytes(listener, i);
            if (stopping(record))
                return;
        }
        if (can_accept && FD_ISSET(listener->listening, &readable) && !accept_one(listener))
            return;
        refresh_policy(listener);
        receive_core_tick(&listener->core, (int64_t)GetTickCount64());
        act_on_slots(listener);
    }
}

/* The listener's thread procedure; argument: the record. Binds, listens,
 * and serves connections until accepting fails or the server is stopping;
 * a listener that ends by itself (port in use, say) sets server_socket and
 * server_thread to none and releases what start_server took. Started by
 * start_plugin_thread; ends through end_plugin_thread (never returns). */
static DWORD WINAPI listener_thread(void *argument)
{
    ShareRunning *record = (ShareRunning *)argument;
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    share_swap_socket(&record->server_socket, listening);
    /* stop_server sets the flag before it takes the socket: either it closes
     * this socket or the listener sees the flag here. */
    if (listening != INVALID_SOCKET && !stopping(record)) {
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(record->settings->SERVERPORT);
        address.sin_addr.s_addr = record->settings->bind_address;
        Listener *listener = (Listener *)calloc(1, sizeof *listener);
        if (listener != NULL) {
            listener->record = record;
            listener->listening = listening;
            for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++) {
                Connection *c = &listener->connections[i];
                c->socket = INVALID_SOCKET;
                c->block.reader = &listener->core.slots[i].reader;
                c->block.bodies_held = &listener->bodies_held;
                listener->sinks[i] = RequestSink{resize_block, &c->block};
            }
            make_policy(listener);
            receive_core_init(&listener->core, &listener->policy, listener->sinks);
        }
        if (listener != NULL && bind(listening, (struct sockaddr *)&address, sizeof address) == 0 &&
            listen(listening, 0x7FFFFFFF) == 0)
            serve_connections(listener);
        if (listener != NULL) {
            /* Requests still in flight are dropped. */
            for (int i = 0; i < SHARE_MAX_CONNECTIONS; i++)
                if (listener->core.slots[i].state != RECEIVE_SLOT_FREE)
                    close_connection(listener, i);
            receive_core_wipe(&listener->core);
            free(listener->allowed);
            free(listener);
        }
    }

    SOCKET own = share_swap_socket(&record->server_socket, SHARE_NO_SOCKET);
    if (own != SHARE_NO_SOCKET)
        closesocket(own);
    /* When the handle is still in its slot, nobody is stopping this thread:
     * it ended by itself, and releases what start_server took. */
    HANDLE self = share_swap_thread(&record->server_thread, SHARE_NO_THREAD);
    if (self != SHARE_NO_THREAD) {
        CloseHandle(self);
        if (InterlockedExchange(&record->winsock_held, 0))
            WSACleanup();
    }
    end_plugin_thread(0);
}

int start_server(ShareRunning *record)
{
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0)
        return 0;
    InterlockedExchange(&record->winsock_held, 1);
    InterlockedExchange(&record->server_stopping, 0);
    /* Sealed bodies are judged against the process's memory of nonces,
     * which starts (once) before the first server that has a key runs. */
    if (record->settings->seal != NULL)
        start_replay_memory();
    client_addresses_refresh(record);
    /* Created suspended, so that its handle is in the slot before it runs. */
    HANDLE thread = NULL;
    if (!start_plugin_thread(listener_thread, record, CREATE_SUSPENDED, &thread)) {
        share_swap_thread(&record->server_thread, SHARE_NO_THREAD);
        if (InterlockedExchange(&record->winsock_held, 0))
            WSACleanup();
        return 0;
    }
    share_swap_thread(&record->server_thread, thread);
    ResumeThread(thread);
    return 1;
}

int stop_server(ShareRunning *record)
{
    InterlockedExchange(&record->server_stopping, 1);
    HANDLE thread = share_swap_thread(&record->server_thread, SHARE_NO_THREAD);
    SOCKET listening = share_swap_socket(&record->server_socket, SHARE_NO_SOCKET);
    if (thread == SHARE_NO_THREAD && listening == SHARE_NO_SOCKET) {
        InterlockedExchange(&record->server_stopping, 0);
        return 0;
    }
    /* Closing is what wakes the listener: a select() on a closed socket
     * returns (shutting down alone does not, under Wine). The listener also
     * looks at the flag every SERVER_TICK_MS. */
    if (listening != SHARE_NO_SOCKET) {
        shutdown(listening, SD_BOTH);
        closesocket(listening);
    }
    if (thread != SHARE_NO_THREAD) {
        /* The listener may be inside EmptyClipboard, which sends
         * WM_DESTROYCLIPBOARD to the clipboard's owner and waits for it:
         * when that is NIRU's window, this is its thread. So the wait
         * answers every message sent to this thread (posted ones stay
         * queued) and lasts until the listener has ended, which it does
         * within a tick of the flag and the closed socket; it is never
         * cut short by ending the thread. */
        for (;;) {
            DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
            if (woken != WAIT_OBJECT_0 + 1)
                break; /* the listener ended (or the handle failed) */
            MSG message;
            PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(thread);
    }
    if (InterlockedExchange(&record->winsock_held, 0))
        WSACleanup();
    InterlockedExchange(&record->server_stopping, 0);
    return 1;
}
