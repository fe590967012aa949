/*
 * The sharing server (see server.h): Winsock and the clipboard around the
 * portable request reader. The listener owns the connection it serves;
 * stop_server reaches it only through the record's slots.
 */
#include "share/server.h"
#include "share/clipboard_formats.h"
#include "share/request_reader.h"
#include "share/seal_crypto.h"
#include "share/seal_transfer.h"
#include "share/share_lists.h"

#include <string.h>

/* Waits until the connection has something to read (bytes, its end or an
 * error), at most timeout_ms. Returns 1 when it has; 0 on time-out, on a
 * failed wait (stop_server closed the socket) or when the server is
 * stopping, in which case the socket must not be touched again. */
static int wait_readable(SOCKET connection, uint32_t timeout_ms, ShareSettings *record)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(connection, &readable);
    timeval limit;
    limit.tv_sec = (long)(timeout_ms / 1000);
    limit.tv_usec = (long)(timeout_ms % 1000) * 1000;
    int ready = select(0, &readable, NULL, NULL, &limit);
    if (InterlockedCompareExchange(&record->server_stopping, 0, 0))
        return 0;
    return ready > 0;
}

/* The memory behind the reader's sink: address space for the announced
 * length is reserved when the first body bytes come, and pages are
 * committed as the reader grows its block, so the bytes never move while
 * they arrive (growing a movable block copies it every time). Once the body
 * is accepted it is copied once into the movable block the clipboard takes. */
struct BodyBlock {
    const RequestReader *reader; /* its announced length is known from the first resize */
    unsigned char *base;         /* the reservation, or null */
    SIZE_T committed;
};

static int resize_block(void *context, int32_t size, unsigned char **storage)
{
    BodyBlock *block = (BodyBlock *)context;
    *storage = block->base;
    /* Nothing to hold yet: an empty body gets its block when it is accepted. */
    if (size == 0)
        return 1;
    if (block->base == NULL) {
        block->base = (unsigned char *)VirtualAlloc(NULL, (SIZE_T)block->reader->announced,
                                                    MEM_RESERVE, PAGE_READWRITE);
        if (block->base == NULL)
            return 0;
    }
    if ((SIZE_T)size > block->committed) {
        if (VirtualAlloc(block->base, (SIZE_T)size, MEM_COMMIT, PAGE_READWRITE) == NULL)
            return 0;
        block->committed = (SIZE_T)size;
    }
    *storage = block->base;
    return 1;
}

/* The accepted body as a GMEM_MOVEABLE block of exactly its size, or null
 * when memory runs out. */
static HGLOBAL body_to_global(const unsigned char *body, int32_t size)
{
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)size);
    if (handle == NULL || size == 0)
        return handle;
    void *bytes = GlobalLock(handle);
    if (bytes == NULL) {
        GlobalFree(handle);
        return NULL;
    }
    memcpy(bytes, body, (size_t)size);
    GlobalUnlock(handle);
    return handle;
}

/* The header phase: pieces of at most SERVER_HEADER_PIECE bytes until the
 * empty line, all within the header time-out of the accept. Returns 0 when
 * the wait ran out or the server is stopping (the request is dropped
 * without being judged), 1 otherwise (the reader has moved on, or the
 * stream ended). */
static int read_header(SOCKET connection, RequestReader *reader, ShareSettings *record)
{
    char piece[SERVER_HEADER_PIECE];
    uint32_t limit = share_header_timeout(record);
    DWORD start = GetTickCount();
    while (reader->phase == REQUEST_PHASE_HEADER) {
        uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= limit || !wait_readable(connection, limit - elapsed, record))
            return 0;
        int n = recv(connection, piece, sizeof piece, 0);
        if (n <= 0)
            return 1;
        request_reader_feed(reader, piece, n);
    }
    return 1;
}

/* The body phase: straight into the block, SERVER_BODY_PIECE bytes at a
 * time, no pause longer than the idle time-out (a receive time-out on the
 * socket rather than a select() per piece: one call per piece). Once the
 * announced bytes are in, only the end of the stream may follow: a further
 * byte drops the request. Same result as read_header. */
static int read_body(SOCKET connection, RequestReader *reader, ShareSettings *record)
{
    DWORD limit = share_idle_timeout(record);
    if (setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit, sizeof limit) != 0)
        return 0;
    while (reader->phase == REQUEST_PHASE_BODY) {
        unsigned char *room;
        int32_t count = request_reader_room(reader, SERVER_BODY_PIECE, &room);
        char extra[64];
        int n;
        if (count > 0)
            n = recv(connection, (char *)room, count, 0);
        else if (reader->phase == REQUEST_PHASE_BODY)
            n = recv(connection, extra, sizeof extra, 0);
        else
            break;
        /* Woken by stop_server closing the socket: not the stream's end. */
        if (InterlockedCompareExchange(&record->server_stopping, 0, 0))
            return 0;
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT)
            return 0;
        if (n <= 0)
            return 1;
        if (count > 0)
            request_reader_commit(reader, n);
        else
            request_reader_feed(reader, extra, n);
    }
    return 1;
}

/* Empties the clipboard and sets the block as its one format. Returns 1
 * when the clipboard took the block. */
static int put_on_clipboard(HGLOBAL block, const char *type_name, const ShareSettings *record)
{
    if (!OpenClipboard(NULL))
        return 0;
    UINT format = format_for_received(type_name, record->SAMETYPE == 0);
    int taken = 0;
    if (format != 0) {
        EmptyClipboard();
        taken = SetClipboardData(format, block) != NULL;
    }
    CloseClipboard();
    return taken;
}

/* Closes the served connection unless stop_server has taken it already. */
static void close_connection(ShareSettings *record)
{
    SOCKET connection = share_swap_socket(&record->server_connection, SHARE_NO_SOCKET);
    if (connection != SHARE_NO_SOCKET) {
        shutdown(connection, SD_BOTH);
        closesocket(connection);
    }
}

int32_t receive_clipboard(SOCKET connection, ShareSettings *record)
{
    uint64_t accepted_at = seal_crypto_now();
    RequestReader reader;
    BodyBlock block = {&reader, NULL, 0};
    RequestSink sink = {resize_block, &block};
    request_reader_init(&reader, sink);

    int judged = read_header(connection, &reader, record) && read_body(connection, &reader, record);
    int accepted = judged && request_reader_finish(&reader);
    /* A stop that cut the connection may look like the end of the stream. */
    if (InterlockedCompareExchange(&record->server_stopping, 0, 0))
        accepted = 0;
    /* A sealed body is opened in place; the data then lies within it. */
    int32_t offset = 0, size = reader.stored;
    if (accepted)
        accepted = open_received(record, block.base, reader.stored, accepted_at, reader.type_name,
                                 sizeof reader.type_name, &offset, &size);
    if (accepted && record->SAMETYPE &&
        !type_list_admits(record->type_names, record->type_count, reader.type_name))
        accepted = 0;
    HGLOBAL data = accepted ? body_to_global(block.base + offset, size) : NULL;
    if (block.base != NULL)
        VirtualFree(block.base, 0, MEM_RELEASE);

    int32_t result = -1;
    if (data != NULL && put_on_clipboard(data, reader.type_name, record)) {
        data = NULL; /* the clipboard's now */
        result = size;
    }
    if (data != NULL)
        GlobalFree(data);
    close_connection(record);
    return result;
}

struct hostent *resolve_host(const char *host)
{
    if (host == NULL)
        return NULL;
    struct hostent *entry = NULL;
    unsigned long address = inet_addr(host);
    if (address != INADDR_NONE)
        entry = gethostbyaddr((const char *)&address, 4, AF_INET);
    if (entry == NULL)
        entry = gethostbyname(host);
    return entry;
}

int resolve_first_address(const char *host, struct in_addr *address)
{
    const struct hostent *entry = resolve_host(host);
    if (entry == NULL || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list == NULL || entry->h_addr_list[0] == NULL)
        return 0;
    memcpy(address, entry->h_addr_list[0], 4);
    return 1;
}

int peer_is_client(ShareSettings *record, const struct sockaddr_in *peer)
{
    for (int32_t i = 0; i < record->client_count; i++) {
        struct in_addr address;
        if (resolve_first_address(record->client_hosts[i], &address) &&
            address.s_addr == peer->sin_addr.s_addr)
            return 1;
    }
    return 0;
}

/* An accept that failed because the peer reset its connection before it was
 * accepted (Windows says WSAECONNRESET, Wine WSAENOTCONN): no reason to stop
 * serving the others. */
static int peer_gave_up(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN;
}

/* Accepts and serves connections until accepting fails for good or the
 * server is stopping. */
static void serve_connections(ShareSettings *record, SOCKET listening)
{
    for (;;) {
        struct sockaddr_in peer;
        int length = sizeof peer;
        memset(&peer, 0, sizeof peer);
        SOCKET connection = accept(listening, (struct sockaddr *)&peer, &length);
        if (connection == INVALID_SOCKET) {
            if (peer_gave_up(WSAGetLastError()) &&
                !InterlockedCompareExchange(&record->server_stopping, 0, 0))
                continue;
            return;
        }
        /* Every accepted peer, refused ones included, is the echo guard's
         * last peer. The check below uses the local copy: a send thread may
         * clear last_peer at any moment. */
        memcpy(&record->last_peer, &peer, sizeof peer);
        share_swap_socket(&record->server_connection, connection);
        if (InterlockedCompareExchange(&record->server_stopping, 0, 0)) {
            close_connection(record);
            return;
        }
        if (!record->DENYCLIENT || peer_is_client(record, &peer))
            receive_clipboard(connection, record);
        else
            close_connection(record);
    }
}

DWORD WINAPI listener_thread(void *argument)
{
    ShareSettings *record = (ShareSettings *)argument;
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    share_swap_socket(&record->server_socket, listening);
    /* stop_server sets the flag before it takes the socket: either it closes
     * this socket or the listener sees the flag here. */
    if (listening != INVALID_SOCKET &&
        !InterlockedCompareExchange(&record->server_stopping, 0, 0)) {
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(record->SERVERPORT);
        address.sin_addr.s_addr = record->bind_address;
        if (bind(listening, (struct sockaddr *)&address, sizeof address) == 0 &&
            listen(listening, 0x7FFFFFFF) == 0)
            serve_connections(record, listening);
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
    return 0;
}

int start_server(ShareSettings *record)
{
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0)
        return 0;
    InterlockedExchange(&record->winsock_held, 1);
    InterlockedExchange(&record->server_stopping, 0);
    /* Created suspended, so that its handle is in the slot before it runs. */
    HANDLE thread = CreateThread(NULL, 0, listener_thread, record, CREATE_SUSPENDED, NULL);
    if (thread == NULL) {
        share_swap_thread(&record->server_thread, SHARE_NO_THREAD);
        if (InterlockedExchange(&record->winsock_held, 0))
            WSACleanup();
        return 0;
    }
    share_swap_thread(&record->server_thread, thread);
    ResumeThread(thread);
    return 1;
}

static void close_socket(SOCKET socket_handle)
{
    if (socket_handle != SHARE_NO_SOCKET) {
        shutdown(socket_handle, SD_BOTH);
        closesocket(socket_handle);
    }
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
    /* Closing is what wakes the listener: a wait in accept or select on a
     * closed socket returns (shutting down alone does not, under Wine). */
    close_socket(listening);
    close_socket(share_swap_socket(&record->server_connection, SHARE_NO_SOCKET));
    if (thread != SHARE_NO_THREAD) {
        if (WaitForSingleObject(thread, SERVER_STOP_WAIT_MS) == WAIT_TIMEOUT) {
            DWORD code = 0;
            GetExitCodeThread(thread, &code);
            TerminateThread(thread, code);
            /* A terminated listener may have left a connection behind. */
            close_socket(share_swap_socket(&record->server_connection, SHARE_NO_SOCKET));
        }
        CloseHandle(thread);
    }
    if (InterlockedExchange(&record->winsock_held, 0))
        WSACleanup();
    InterlockedExchange(&record->server_stopping, 0);
    return 1;
}
