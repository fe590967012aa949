/*
 * The sharing sender (see sender_win.h): the clipboard read on the host's
 * thread, one non-blocking socket per send thread, and the stop that cuts
 * sends by closing their sockets. A slot's socket and thread handle are
 * taken out with an atomic exchange by whoever closes them, so each is
 * closed exactly once.
 */
#include "share/sender_win.h"
#include "share/clipboard_formats_win.h"
#include "share/protocol.h"
#include "share/client_addresses_win.h"
#include "share/seal_transfer_win.h"
#include "support/plugin_thread_win.h"

#include <stdlib.h>
#include <string.h>

/* The most handed to one send() call; a non-blocking send takes what the
 * socket's buffer has room for. */
static const uint32_t SEND_PIECE = 1u << 20;
/* The host's thread copies the block in pieces of this size, each made
 * available to the send threads as soon as it is copied. */
static const uint32_t COPY_PIECE = 1u << 20;
/* The send socket's buffer. */
static const int SEND_BUFFER_BYTES = 4 << 20;
/* How often a send waiting for its client's name looks again. */
static const DWORD SEND_LOOKUP_STEP_MS = 20;

/* Formats that mark clipboard contents as not to be shared: password
 * managers put them beside a password they copy. */
#define SHARE_EXCLUDE_FORMAT "ExcludeClipboardContentFromMonitorProcessing"
static const char *const SHARE_PERMISSION_FORMATS[] = {"CanIncludeInClipboardHistory",
                                                       "CanUploadToCloudClipboard"};

/* 1 when the clipboard (open) says its contents must not leave: the
 * exclusion format is present, or a permission format holds a DWORD 0. */
static int contents_not_to_be_shared(void)
{
    UINT exclude = RegisterClipboardFormatA(SHARE_EXCLUDE_FORMAT);
    if (exclude != 0 && IsClipboardFormatAvailable(exclude))
        return 1;
    for (size_t i = 0; i < sizeof SHARE_PERMISSION_FORMATS / sizeof *SHARE_PERMISSION_FORMATS;
         i++) {
        UINT format = RegisterClipboardFormatA(SHARE_PERMISSION_FORMATS[i]);
        if (format == 0 || !IsClipboardFormatAvailable(format))
            continue;
        HANDLE data = GetClipboardData(format);
        const void *bytes = data != NULL ? GlobalLock(data) : NULL;
        if (bytes == NULL)
            continue;
        DWORD value = 1;
        if (GlobalSize(data) >= sizeof value)
            memcpy(&value, bytes, sizeof value);
        GlobalUnlock(data);
        if (value == 0)
            return 1;
    }
    return 0;
}

static int client_is_idle(const ShareSettings *record, int32_t i)
{
    return record->client_threads[i] == SHARE_NO_THREAD &&
           record->client_sockets[i] == SHARE_NO_SOCKET;
}

/* A TYPE entry that a request can carry: 1 to 127 bytes, no CR or LF. */
static int sendable_type_name(const char *name)
{
    size_t length = strlen(name);
    return length > 0 && length <= SHARE_TYPE_NAME_MAX && strpbrk(name, "\r\n") == NULL;
}

/* The request of one entry: made on the host's thread, shared by the send
 * threads of all clients and freed by the last one to let go. */
static SharedRequest *make_request(const char *wire_name, uint32_t size)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length = size <= (uint32_t)INT32_MAX
                         ? format_request_header(wire_name, (int32_t)size, header, sizeof header)
                         : 0;
    SharedRequest *request = length > 0 ? (SharedRequest *)malloc(sizeof *request) : NULL;
    unsigned char *bytes = request != NULL ? (unsigned char *)malloc((size_t)length + size) : NULL;
    if (bytes == NULL) {
        free(request);
        return NULL;
    }
    memcpy(bytes, header, (size_t)length);
    request->references = 1;
    request->copied = 0;
    request->header_length = (uint32_t)length;
    request->size = size;
    request->bytes = bytes;
    return request;
}

static void release_request(SharedRequest *request)
{
    if (InterlockedDecrement(&request->references) == 0) {
        free(request->bytes);
        free(request);
    }
}

/* Hands the request to a new send thread for client i. The slot is busy
 * (it holds the thread's handle) before the thread runs. */
/* Thread procedure, started by start_plugin_thread; argument: a SendJob,
 * which it frees. Ends through end_plugin_thread (never returns). */
static DWORD WINAPI send_thread(void *argument);

static int start_send(ShareSettings *record, int32_t i, SharedRequest *request,
                      const char *wire_name)
{
    SendJob *job = (SendJob *)malloc(sizeof *job);
    if (job == NULL)
        return 0;
    job->client_index = i;
    job->settings = record;
    job->request = request;
    job->size = request->size;
    lstrcpynA(job->type_name, wire_name, sizeof job->type_name);
    InterlockedIncrement(&request->references);
    HANDLE thread = NULL;
    if (!start_plugin_thread(send_thread, job, CREATE_SUSPENDED, &thread)) {
        InterlockedDecrement(&request->references);
        free(job);
        return 0;
    }
    share_swap_thread(&record->client_threads[i], thread);
    ResumeThread(thread);
    return 1;
}

/* Copies the block behind the request's header in pieces, publishing each:
 * the send threads, started before, send what has been copied while the
 * rest is copied, so the copy costs the whole way from here to the other
 * clipboard next to nothing. */
static void copy_published(SharedRequest *request, const unsigned char *block)
{
    unsigned char *body = request->bytes + request->header_length;
    for (uint32_t at = 0; at < request->size;) {
        uint32_t piece = request->size - at < COPY_PIECE ? request->size - at : COPY_PIECE;
        memcpy(body + at, block + at, piece);
        at += piece;
        InterlockedExchange(&request->copied, (LONG)at);
    }
}

int send_clipboard(ShareSettings *record)
{
    int32_t idle = 0;
    for (int32_t i = 0; i < record->client_count; i++)
        idle += client_is_idle(record, i);
    if (idle == 0 || !sends_may_go(record))
        return 1;
    client_addresses_refresh(record);
    if (!OpenClipboard(NULL))
        return 1;
    int result = 1;
    if (!contents_not_to_be_shared()) {
        UINT format = 0;
        const char *wire_name = NULL;
        for (int32_t t = 0; t < record->type_count && format == 0; t++)
            if (sendable_type_name(record->type_names[t]))
                format = find_available_format(record->type_names[t], &wire_name);
        HANDLE data = format != 0 ? GetClipboardData(format) : NULL;
        const unsigned char *bytes = data != NULL ? (const unsigned char *)GlobalLock(data) : NULL;
        if (bytes != NULL) {
            /* One copy for every client: the block itself cannot outlive
             * the clipboard's closing, which the host's thread must not
             * delay for a slow client. */
            const char *sent_name = wire_name;
            uint32_t sent_size = (uint32_t)GlobalSize(data);
            SharedRequest *request = sealed_request_shape(record, wire_name, &sent_name, &sent_size)
                                         ? make_request(sent_name, sent_size)
                                         : NULL;
            /* A sealed body is sealed whole before any send starts. */
            if (request != NULL &&
                !seal_request(record, request, wire_name, bytes, (uint32_t)GlobalSize(data))) {
                release_request(request);
                request = NULL;
            }
            if (request == NULL)
                result = 0;
            for (int32_t i = 0; request != NULL && i < record->client_count; i++)
                if (client_is_idle(record, i) && !start_send(record, i, request, wire_name))
                    result = 0;
            if (request != NULL) {
                if (!record->seal_required)
                    copy_published(request, bytes);
                release_request(request);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}

/* Whether the send of client i may go on with its socket: stop_sends has
 * neither started nor taken the socket out of the slot. */
static int send_may_go_on(SendJob *job, SOCKET socket_handle)
{
    ShareSettings *record = job->settings;
    return !InterlockedCompareExchange(&record->sends_stopping, 0, 0) &&
           share_peek_socket(&record->client_sockets[job->client_index]) == socket_handle;
}

/* Waits until the socket can take bytes (which also means its connect has
 * completed), at most the idle time-out. 0 on time-out, on a failed
 * connect, or when the send is being stopped (the socket is then not
 * touched again). */
static int wait_writable(SOCKET socket_handle, SendJob *job)
{
    uint32_t limit = share_idle_timeout(job->settings);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_handle, &writable);
    FD_SET(socket_handle, &failed);
    timeval wait;
    wait.tv_sec = (long)(limit / 1000);
    wait.tv_usec = (long)(limit % 1000) * 1000;
    int ready = select(0, NULL, &writable, &failed, &wait);
    if (!send_may_go_on(job, socket_handle))
        return 0;
    return ready > 0 && !FD_ISSET(socket_handle, &failed) && FD_ISSET(socket_handle, &writable);
}

/* Sends the request, header and body as one stream, waiting for room only
 * when the socket has none, and for the host's thread only when every
 * byte copied so far has gone. Stops at the first call that sends nothing
 * or fails, and at a wait that runs out. Returns the number of bytes sent. */
static uint32_t send_all(SOCKET socket_handle, SendJob *job)
{
    SharedRequest *request = job->request;
    uint32_t total = request->header_length + request->size, sent = 0;
    while (sent < total && send_may_go_on(job, socket_handle)) {
        uint32_t ready =
            request->header_length + (uint32_t)InterlockedCompareExchange(&request->copied, 0, 0);
        if (sent == ready) {
            SwitchToThread(); /* the copy is a memcpy away */
            continue;
        }
        uint32_t piece = ready - sent < SEND_PIECE ? ready - sent : SEND_PIECE;
        int n = send(socket_handle, (const char *)request->bytes + sent, (int)piece, 0);
        if (n > 0)
            sent += (uint32_t)n;
        else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK ||
                 !wait_writable(socket_handle, job))
            break;
    }
    return sent;
}

uint32_t send_request(SOCKET socket_handle, SendJob *job)
{
    uint32_t header = job->request->header_length;
    uint32_t sent = 0;
    /* The first wait is for the connect to complete. */
    if (wait_writable(socket_handle, job))
        sent = send_all(socket_handle, job);
    if (send_may_go_on(job, socket_handle))
        shutdown(socket_handle, SD_BOTH);
    return sent > header ? sent - header : 0;
}

/* The address of client i: a dotted entry's at once; a name's once its
 * lookup has ended, waited for in short steps while the send may go on, at
 * most the idle time-out. The lookup itself runs on the resolver thread,
 * so a name server that does not answer never holds this thread where
 * stop_sends could not cut it. */
static int client_address_waiting(SendJob *job, SOCKET socket_handle, struct in_addr *address)
{
    ShareSettings *record = job->settings;
    const ClientAddresses *table = record->client_addresses;
    DWORD start = GetTickCount();
    while (!client_addresses_settled(table) && !client_address(table, job->client_index, address)) {
        if (GetTickCount() - start >= share_idle_timeout(record) ||
            !send_may_go_on(job, socket_handle))
            return 0;
        Sleep(SEND_LOOKUP_STEP_MS);
    }
    return client_address(table, job->client_index, address);
}

int connect_client(SOCKET socket_handle, SendJob *job)
{
    ShareSettings *record = job->settings;
    struct in_addr address;
    if (!client_address_waiting(job, socket_handle, &address))
        return 0;
    /* Echo guard: compared and cleared in one step, so that of several
     * clients at the peer's address only the first to compare is skipped. */
    if (share_take_last_peer(record, (uint32_t)address.s_addr))
        return 0;
    struct sockaddr_in target;
    memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(record->client_ports[job->client_index]);
    target.sin_addr = address;
    if (connect(socket_handle, (struct sockaddr *)&target, sizeof target) == 0)
        return 1;
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

static DWORD WINAPI send_thread(void *argument)
{
    SendJob *job = (SendJob *)argument;
    ShareSettings *record = job->settings;
    int32_t i = job->client_index;
    /* A reference of its own: the server's may be released while this
     * send is still under way. */
    WSADATA data;
    if (WSAStartup(0x0002, &data) == 0) {
        SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_handle != INVALID_SOCKET) {
            u_long nonblocking = 1;
            ioctlsocket(socket_handle, FIONBIO, &nonblocking);
            /* Room for a large piece: each send that finds the buffer full
             * costs a select(). */
            int buffer = SEND_BUFFER_BYTES;
            setsockopt(socket_handle, SOL_SOCKET, SO_SNDBUF, (const char *)&buffer, sizeof buffer);
            share_swap_socket(&record->client_sockets[i], socket_handle);
            /* stop_sends raises its flag before it takes sockets: either it
             * closes this one or the check sees the flag. */
            if (send_may_go_on(job, socket_handle) && connect_client(socket_handle, job))
                send_request(socket_handle, job);
            SOCKET own = share_swap_socket(&record->client_sockets[i], SHARE_NO_SOCKET);
            if (own != SHARE_NO_SOCKET)
                closesocket(own);
        }
        WSACleanup();
    }
    release_request(job->request);
    free(job);
    /* Still in its slot: nobody waits for this thread, which closes its
     * own handle. Otherwise stop_sends holds it. */
    HANDLE self = share_swap_thread(&record->client_threads[i], SHARE_NO_THREAD);
    if (self != SHARE_NO_THREAD)
        CloseHandle(self);
    end_plugin_thread(0);
}

int stop_sends(ShareSettings *record)
{
    InterlockedExchange(&record->sends_stopping, 1);
    for (int32_t i = 0; i < record->client_count; i++) {
        HANDLE thread = share_swap_thread(&record->client_threads[i], SHARE_NO_THREAD);
        if (thread == SHARE_NO_THREAD)
            continue;
        SOCKET socket_handle = share_swap_socket(&record->client_sockets[i], SHARE_NO_SOCKET);
        if (socket_handle != SHARE_NO_SOCKET) {
            shutdown(socket_handle, SD_BOTH);
            closesocket(socket_handle);
        }
        if (WaitForSingleObject(thread, SEND_STOP_WAIT_MS) == WAIT_TIMEOUT) {
            DWORD code = 0;
            GetExitCodeThread(thread, &code);
            TerminateThread(thread, code);
            /* The terminated thread may have stored a socket after the take. */
            socket_handle = share_swap_socket(&record->client_sockets[i], SHARE_NO_SOCKET);
            if (socket_handle != SHARE_NO_SOCKET)
                closesocket(socket_handle);
        }
        CloseHandle(thread);
    }
    for (int32_t i = 0; i < record->client_count; i++) {
        record->client_sockets[i] = SHARE_NO_SOCKET;
        record->client_threads[i] = SHARE_NO_THREAD;
    }
    InterlockedExchange(&record->sends_stopping, 0);
    return 1;
}
