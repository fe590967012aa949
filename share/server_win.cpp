/*
 * The sharing server (see server_win.h): Winsock, the connections in flight and
 * the clipboard around the portable request reader. Everything here but
 * start_server and stop_server runs on the listener thread, which owns its
 * connections; stop_server reaches it only through the listening socket
 * and the stopping flag.
 */
#include "share/server_win.h"
#include "share/client_addresses_win.h"
#include "share/clipboard_formats_win.h"
#include "share/format_table.h"
#include "share/request_reader.h"
#include "share/seal_crypto.h"
#include "share/seal_transfer_win.h"
#include "share/send_slot.h"
#include "share/share_lists.h"
#include "support/plugin_thread_win.h"

#include <stdlib.h>
#include <string.h>

static int stopping(ShareSettings *record)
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
 * SERVER_STAGE_BYTES, and SERVER_MAX_CONNECTIONS bound those, whereas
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

/* One connection in flight. */
struct Connection {
    SOCKET socket;
    struct sockaddr_in peer;
    int admitted;       /* 0 while the client entries' lookup is pending */
    DWORD accepted_at;  /* GetTickCount */
    DWORD body_at;      /* when the header was complete */
    DWORD last_byte_at; /* when the last byte came */
    int type_checked;   /* the header's type was judged */
    RequestReader reader;
    BodyBlock block;
};

/* The listener's state: the connections being read, those waiting for the
 * client entries' first lookup (accepted, not read), and the blocks they
 * hold. */
struct Listener {
    ShareSettings *record;
    SOCKET listening;
    Connection *connections[SERVER_MAX_CONNECTIONS];
    Connection *waiting[SERVER_MAX_CONNECTIONS];
    int32_t bodies_held;
};

int peer_is_client(const ShareSettings *record, const struct sockaddr_in *peer)
{
    const ClientAddresses *table = record->client_addresses;
    for (int32_t i = 0; i < record->client_count; i++) {
        struct in_addr address;
        if (client_address(table, i, &address) && address.s_addr == peer->sin_addr.s_addr)
            return 1;
    }
    return client_addresses_settled(table) ? 0 : -1;
}

static void close_connection(Connection **slot)
{
    Connection *c = *slot;
    if (c == NULL)
        return;
    shutdown(c->socket, SD_BOTH);
    closesocket(c->socket);
    release_block(&c->block);
    free(c);
    *slot = NULL;
}

static Connection **free_slot(Connection **slots)
{
    for (int i = 0; i < SERVER_MAX_CONNECTIONS; i++)
        if (slots[i] == NULL)
            return &slots[i];
    return NULL;
}

/* The type of a complete header, judged before any body byte is stored: it
 * must pass SAMETYPE and TYPE, and it must be a format that takes a memory
 * block. With SAMETYPE set, a name outside the standard table is never set
 * (it is not registered), so it is dropped here too. */
static int type_allowed(const ShareSettings *record, const char *type_name)
{
    uint32_t standard = lookup_standard_format(type_name);
    if (standard != 0 && !format_takes_memory_block(standard))
        return 0;
    if (record->SAMETYPE)
        return standard != 0 && type_list_admits(record->type_names, record->type_count, type_name);
    return 1;
}

/* The header's type: with a passphrase only the sealed type passes here
 * (the real type inside is judged by type_allowed once the body is
 * opened), without one the sealed type never does. */
static int header_type_allowed(const ShareSettings *record, const char *type_name)
{
    int verdict = sealed_header_verdict(record, type_name);
    return verdict >= 0 ? verdict : type_allowed(record, type_name);
}

/* With a passphrase: opens the sealed body in place, checks its real type,
 * and leaves the block holding the data alone under that type. Returns 1
 * when the request may be applied. */
static int open_sealed_request(ShareSettings *record, Connection *c)
{
    if (!record->seal_required)
        return 1;
    if (c->block.handle == NULL)
        return 0; /* an empty body is no sealed one */
    /* The clock reading at the accept: the timestamp window is judged
     * there, so that a long transfer is not stale by the time it ends. */
    uint64_t accepted_clock = seal_crypto_now() - (GetTickCount() - c->accepted_at) / 1000;
    int32_t offset = 0, size = 0;
    if (!open_received(record, c->block.bytes, c->reader.stored, accepted_clock,
                       c->reader.type_name, sizeof c->reader.type_name, &offset, &size) ||
        !type_allowed(record, c->reader.type_name))
        return 0;
    memmove(c->block.bytes, c->block.bytes + offset, (size_t)size);
    GlobalUnlock(c->block.handle);
    c->block.bytes = NULL;
    if (size == 0) {
        /* apply_request gives an empty body an empty block of its own. */
        GlobalFree(c->block.handle);
        c->block.handle = NULL;
        return 1;
    }
    HGLOBAL smaller = GlobalReAlloc(c->block.handle, (SIZE_T)size, GMEM_MOVEABLE);
    if (smaller == NULL)
        return 0;
    c->block.handle = smaller;
    c->block.bytes = (unsigned char *)GlobalLock(smaller);
    return c->block.bytes != NULL;
}

/* Opens the clipboard, trying again while another program has it open, for
 * SERVER_CLIPBOARD_WAIT_MS at most. */
static int open_clipboard_waiting(ShareSettings *record)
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

/* A request has been read to the end of its stream: judges it and, when it
 * is accepted, sets its block as the clipboard's one format. The peer
 * becomes last_peer only then, before the clipboard is closed, so that the
 * history entry the change makes already finds it. */
static void apply_request(Listener *listener, Connection *c)
{
    ShareSettings *record = listener->record;
    if (!request_reader_finish(&c->reader) || stopping(record) || !open_sealed_request(record, c))
        return;
    /* Registering (SAMETYPE 0) happens only for a body that has arrived
     * whole, so that broken requests cannot fill the format name table. */
    UINT format = format_for_received(c->reader.type_name, record->SAMETYPE == 0);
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

/* Receives what the connection has now. Returns 1 while the request is
 * still being read, 0 when the connection is done with (judged, applied or
 * dropped): the caller closes it. */
static int serve_bytes(Listener *listener, Connection *c)
{
    ShareSettings *record = listener->record;
    RequestReader *reader = &c->reader;
    char piece[SERVER_HEADER_PIECE];
    /* A few receives per turn, so that one fast peer does not starve the
     * others; the block's pieces are large. */
    for (int turn = 0; turn < 4; turn++) {
        int n;
        int into_block = 0;
        if (reader->phase == REQUEST_PHASE_HEADER) {
            n = recv(c->socket, piece, sizeof piece, 0);
        } else if (reader->phase == REQUEST_PHASE_BODY) {
            int32_t want = SERVER_BODY_PIECE;
            /* A long body stays in the heap buffer until SERVER_STAGE_BYTES
             * have come. */
            if (c->block.handle == NULL && reader->announced > SERVER_STAGE_BYTES &&
                reader->stored < SERVER_STAGE_BYTES)
                want = SERVER_STAGE_BYTES - reader->stored;
            unsigned char *room;
            int32_t count = request_reader_room(reader, want, &room);
            if (count > 0) {
                n = recv(c->socket, (char *)room, count, 0);
                into_block = 1;
            } else if (reader->phase == REQUEST_PHASE_BODY) {
                /* The body is complete: only the end of the stream may follow. */
                n = recv(c->socket, piece, 64, 0);
            } else {
                return 0; /* the sink failed */
            }
        } else {
            return 0;
        }
        if (stopping(record))
            return 0;
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            return 1;
        if (n <= 0) {
            /* The end of the stream (or a failed receive, which ends it too). */
            apply_request(listener, c);
            return 0;
        }
        c->last_byte_at = GetTickCount();
        if (into_block)
            request_reader_commit(reader, n);
        else
            request_reader_feed(reader, piece, n);
        if (reader->phase == REQUEST_PHASE_DROPPED)
            return 0;
        if (reader->phase == REQUEST_PHASE_BODY && !c->type_checked) {
            c->type_checked = 1;
            c->body_at = c->last_byte_at;
            if (!header_type_allowed(record, reader->type_name)) {
                request_reader_drop(reader, REQUEST_DROP_REFUSED);
                return 0;
            }
        }
    }
    return 1;
}

/* Whether the connection has passed one of its deadlines. */
static int past_deadline(const ShareSettings *record, const Connection *c, DWORD now)
{
    uint32_t header_limit = share_header_timeout(record);
    uint32_t idle_limit = share_idle_timeout(record);
    if (!c->admitted || c->reader.phase == REQUEST_PHASE_HEADER)
        return now - c->accepted_at >= header_limit;
    if (now - c->last_byte_at >= idle_limit)
        return 1;
    /* The rate: the idle limit, plus a second for every SERVER_MIN_RATE
     * bytes stored. */
    uint64_t allowed = (uint64_t)idle_limit + (uint64_t)c->reader.stored * 1000u / SERVER_MIN_RATE;
    return (uint64_t)(now - c->body_at) > allowed;
}

/* An accept that failed because the peer reset its connection before it was
 * accepted (Windows says WSAECONNRESET, Wine WSAENOTCONN): no reason to stop
 * serving the others. */
static int peer_gave_up(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN;
}

/* Takes the next connection from the backlog (a slot for it is free):
 * into that slot when the peer may send, into a waiting slot while that is
 * not known yet, or closed at once, unread, when the peer is refused (or
 * no waiting slot is left). Returns 0 when accepting failed for good. */
static int accept_one(Listener *listener, Connection **slot)
{
    ShareSettings *record = listener->record;
    struct sockaddr_in peer;
    int length = sizeof peer;
    memset(&peer, 0, sizeof peer);
    SOCKET connection = accept(listener->listening, (struct sockaddr *)&peer, &length);
    if (connection == INVALID_SOCKET)
        return peer_gave_up(WSAGetLastError()) && !stopping(record);
    int admitted = record->DENYCLIENT ? peer_is_client(record, &peer) : 1;
    if (admitted < 0)
        slot = free_slot(listener->waiting);
    Connection *c = admitted != 0 && slot != NULL ? (Connection *)calloc(1, sizeof *c) : NULL;
    u_long nonblocking = 1;
    if (c == NULL || ioctlsocket(connection, FIONBIO, &nonblocking) != 0) {
        free(c);
        closesocket(connection);
        return 1;
    }
    /* Room for the large body pieces that the receives take. */
    int buffer = SERVER_RECEIVE_BUFFER;
    setsockopt(connection, SOL_SOCKET, SO_RCVBUF, (const char *)&buffer, sizeof buffer);
    c->socket = connection;
    c->peer = peer;
    c->admitted = admitted == 1;
    c->accepted_at = c->last_byte_at = GetTickCount();
    c->block.reader = &c->reader;
    c->block.bodies_held = &listener->bodies_held;
    request_reader_init(&c->reader, RequestSink{resize_block, &c->block});
    *slot = c;
    return 1;
}

/* Connections that waited for the names' first lookup: let in (when a slot
 * is free) or refused once it has ended; their deadline is the header's. */
static void settle_waiting(Listener *listener, DWORD now)
{
    ShareSettings *record = listener->record;
    for (int i = 0; i < SERVER_MAX_CONNECTIONS; i++) {
        Connection *c = listener->waiting[i];
        if (c == NULL)
            continue;
        int known = peer_is_client(record, &c->peer);
        Connection **slot = known == 1 ? free_slot(listener->connections) : NULL;
        if (known == 0 || past_deadline(record, c, now)) {
            close_connection(&listener->waiting[i]);
        } else if (slot != NULL) {
            c->admitted = 1;
            *slot = c;
            listener->waiting[i] = NULL;
        }
    }
}

/* Serves connections until accepting fails for good or the server is
 * stopping. */
static void serve_connections(Listener *listener)
{
    ShareSettings *record = listener->record;
    u_long nonblocking = 1;
    ioctlsocket(listener->listening, FIONBIO, &nonblocking);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        for (int i = 0; i < SERVER_MAX_CONNECTIONS; i++)
            if (listener->connections[i] != NULL)
                FD_SET(listener->connections[i]->socket, &readable);
        Connection **slot = free_slot(listener->connections);
        if (slot != NULL)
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

        for (int i = 0; i < SERVER_MAX_CONNECTIONS; i++) {
            Connection *c = listener->connections[i];
            if (c == NULL)
                continue;
            /* The time after the receives, which move the connection's own. */
            if ((FD_ISSET(c->socket, &readable) && !serve_bytes(listener, c)) ||
                past_deadline(record, c, GetTickCount()))
                close_connection(&listener->connections[i]);
            if (stopping(record))
                return;
        }
        if (slot != NULL && FD_ISSET(listener->listening, &readable)) {
            if (!accept_one(listener, slot))
                return;
            /* The first bytes often came with the connection: read them
             * now rather than one select() later. */
            if (*slot != NULL && !serve_bytes(listener, *slot))
                close_connection(slot);
        }
        settle_waiting(listener, GetTickCount());
    }
}

/* The listener's thread procedure; argument: the record. Binds, listens,
 * and serves connections until accepting fails or the server is stopping;
 * a listener that ends by itself (port in use, say) sets server_socket and
 * server_thread to none and releases what start_server took. Started by
 * start_plugin_thread; ends through end_plugin_thread (never returns). */
static DWORD WINAPI listener_thread(void *argument)
{
    ShareSettings *record = (ShareSettings *)argument;
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    share_swap_socket(&record->server_socket, listening);
    /* stop_server sets the flag before it takes the socket: either it closes
     * this socket or the listener sees the flag here. */
    if (listening != INVALID_SOCKET && !stopping(record)) {
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(record->SERVERPORT);
        address.sin_addr.s_addr = record->bind_address;
        Listener *listener = (Listener *)calloc(1, sizeof *listener);
        if (listener != NULL && bind(listening, (struct sockaddr *)&address, sizeof address) == 0 &&
            listen(listening, 0x7FFFFFFF) == 0) {
            listener->record = record;
            listener->listening = listening;
            serve_connections(listener);
        }
        if (listener != NULL) {
            /* Requests still in flight are dropped. */
            for (int i = 0; i < SERVER_MAX_CONNECTIONS; i++) {
                close_connection(&listener->connections[i]);
                close_connection(&listener->waiting[i]);
            }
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

int start_server(ShareSettings *record)
{
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0)
        return 0;
    InterlockedExchange(&record->winsock_held, 1);
    InterlockedExchange(&record->server_stopping, 0);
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

int stop_server(ShareSettings *record)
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
