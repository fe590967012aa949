/*
 * The sharing sender (see sender_win.h): the clipboard read on the host's
 * thread, one worker per client with its pending slot, and the stop that
 * signals the workers and waits for none of them. A worker's socket is
 * its own from socket() to closesocket(): nobody else closes it, and every
 * wait on it is a wait on its event together with the stop event.
 */
#include "share/sender_win.h"
#include "share/clipboard_formats_win.h"
#include "share/wire/protocol.h"
#include "share/client_addresses_win.h"
#include "share/auto_entries.h"
#include "share/discovery_win.h"
#include "share/seal_transfer_win.h"
#include "support/plugin_thread_win.h"

#include <stdlib.h>
#include <string.h>

/* The most handed to one send() call; a non-blocking send takes what the
 * socket's buffer has room for. */
static const uint32_t SEND_PIECE = 1u << 20;
/* The host's thread copies the block in pieces of this size, each made
 * available to the senders as soon as it is copied. */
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

/* The formats of the marks, registered once: a registered format's number
 * stays the same for the session, and registering asks the system each
 * time. Host's thread only. */
static UINT mark_formats[1 + sizeof SHARE_PERMISSION_FORMATS / sizeof *SHARE_PERMISSION_FORMATS];

static UINT mark_format(size_t i)
{
    if (mark_formats[i] == 0)
        mark_formats[i] = RegisterClipboardFormatA(i == 0 ? SHARE_EXCLUDE_FORMAT
                                                          : SHARE_PERMISSION_FORMATS[i - 1]);
    return mark_formats[i];
}

/* Whether format is among the count formats listed. */
static int listed(const UINT *formats, UINT count, UINT format)
{
    for (UINT i = 0; i < count; i++)
        if (formats[i] == format)
            return 1;
    return 0;
}

/* 1 when the clipboard (open) says its contents must not leave: the
 * exclusion format is present, or a permission format holds a DWORD 0.
 * The clipboard's formats are asked for once, in one call. */
static int contents_not_to_be_shared(void)
{
    UINT formats[64];
    UINT count = 0;
    int whole = GetUpdatedClipboardFormats(formats, sizeof formats / sizeof *formats, &count);
    if (!whole)
        count = 0; /* more formats than listed: each is asked for below */
    for (size_t i = 0; i < sizeof mark_formats / sizeof *mark_formats; i++) {
        UINT format = mark_format(i);
        if (format == 0 ||
            !(whole ? listed(formats, count, format) : IsClipboardFormatAvailable(format)))
            continue;
        if (i == 0)
            return 1;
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

/* A TYPE entry that a request can carry: 1 to 127 bytes, no CR or LF. */
static int sendable_type_name(const char *name)
{
    size_t length = strlen(name);
    return length > 0 && length <= SHARE_TYPE_NAME_MAX && strpbrk(name, "\r\n") == NULL;
}

/* The request of one entry: made on the host's thread, shared by the
 * senders of all clients and freed by the last one to let go. A body
 * longer than the protocol allows is never made: every receiver would
 * refuse it. */
static SharedRequest *make_request(const char *wire_name, uint32_t size, uint32_t echo_address)
{
    char header[SHARE_HEADER_BYTES];
    int32_t length = size <= (uint32_t)SHARE_BODY_MAX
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
    request->echo_address = echo_address;
    request->echo_taken = 0;
    return request;
}

static void release_request(void *copy)
{
    SharedRequest *request = (SharedRequest *)copy;
    if (request != NULL && InterlockedDecrement(&request->references) == 0) {
        free(request->bytes);
        free(request);
    }
}

static void release_sender(ClientSender *sender)
{
    if (InterlockedDecrement(&sender->references) != 0)
        return;
    DeleteCriticalSection(&sender->lock);
    CloseHandle(sender->stop);
    client_addresses_release(sender->addresses);
    free(sender);
}

static int stopped(ClientSender *sender)
{
    return WaitForSingleObject(sender->stop, 0) == WAIT_OBJECT_0;
}

/* The address of the sender's client: a dotted entry's at once; a name's
 * once its lookup has ended, looked at in short steps up to the idle
 * time-out. The lookup runs on the resolver thread, never here. */
static int client_address_waiting(ClientSender *sender, struct in_addr *address)
{
    if (sender->member_address != 0) {
        address->s_addr = sender->member_address;
        return 1;
    }
    const ClientAddresses *table = sender->addresses;
    DWORD since = GetTickCount();
    while (!client_addresses_settled(table) &&
           !client_address(table, sender->client_index, address)) {
        uint32_t left = send_wait_left(since, GetTickCount(), sender->idle_timeout_ms);
        if (left == 0)
            return 0;
        if (WaitForSingleObject(sender->stop,
                                left < SEND_LOOKUP_STEP_MS ? left : SEND_LOOKUP_STEP_MS) ==
            WAIT_OBJECT_0)
            return 0;
    }
    return client_address(table, sender->client_index, address);
}

/* The echo guard: this copy came from the peer at address, and this is
 * the first sender there to compare. */
static int echo_skips(SharedRequest *request, const struct in_addr *address)
{
    return request->echo_address != 0 && request->echo_address == (uint32_t)address->s_addr &&
           InterlockedCompareExchange(&request->echo_taken, 1, 0) == 0;
}

/* Waits for one of the network events wanted on the socket, at most the
 * idle time-out from since. 0 on the stop, a time-out, a closed
 * connection or a failed connect. */
static int wait_network(ClientSender *sender, SOCKET socket_handle, WSAEVENT event, long wanted,
                        DWORD since)
{
    for (;;) {
        uint32_t left = send_wait_left(since, GetTickCount(), sender->idle_timeout_ms);
        if (left == 0)
            return 0;
        HANDLE handles[2] = {sender->stop, event};
        if (WaitForMultipleObjects(2, handles, FALSE, left) != WAIT_OBJECT_0 + 1)
            return 0;
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(socket_handle, event, &events) != 0)
            return 0;
        if ((events.lNetworkEvents & FD_CONNECT) && events.iErrorCode[FD_CONNECT_BIT] != 0)
            return 0;
        if (events.lNetworkEvents & wanted)
            return 1;
        if (events.lNetworkEvents & FD_CLOSE)
            return 0;
    }
}

/* Sends the request, header and body as one stream, waiting for room
 * only when the socket has none, and for the host's thread only when
 * every byte copied so far has gone. 1 when every byte went. */
static int send_all(ClientSender *sender, SOCKET socket_handle, WSAEVENT event,
                    SharedRequest *request)
{
    uint32_t total = request->header_length + request->size, sent = 0;
    DWORD progress_at = GetTickCount();
    while (sent < total) {
        if (stopped(sender))
            return 0;
        uint32_t ready =
            request->header_length + (uint32_t)InterlockedCompareExchange(&request->copied, 0, 0);
        if (sent == ready) {
            SwitchToThread(); /* the copy is a memcpy away */
            continue;
        }
        uint32_t piece = ready - sent < SEND_PIECE ? ready - sent : SEND_PIECE;
        int n = send(socket_handle, (const char *)request->bytes + sent, (int)piece, 0);
        if (n > 0) {
            sent += (uint32_t)n;
            progress_at = GetTickCount();
        } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK ||
                   !wait_network(sender, socket_handle, event, FD_WRITE, progress_at)) {
            return 0;
        }
    }
    return 1;
}

/* One send: the client's address, the echo guard, the connect (at most
 * the idle time-out), and then the newest copy: one offered while the
 * connect was under way goes instead of the one it started for. *current
 * is the copy being sent, updated when a newer one replaced it. */
static void send_copy(ClientSender *sender, SharedRequest **current)
{
    struct in_addr address;
    if (!client_address_waiting(sender, &address) || echo_skips(*current, &address))
        return;
    SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_handle == INVALID_SOCKET)
        return;
    WSAEVENT event = WSACreateEvent();
    /* WSAEventSelect makes the socket non-blocking. */
    if (event != WSA_INVALID_EVENT &&
        WSAEventSelect(socket_handle, event, FD_CONNECT | FD_WRITE | FD_CLOSE) == 0) {
        /* Room for a large piece: each send that finds the buffer full
         * costs a wait. */
        int buffer = SEND_BUFFER_BYTES;
        setsockopt(socket_handle, SOL_SOCKET, SO_SNDBUF, (const char *)&buffer, sizeof buffer);
        struct sockaddr_in target;
        memset(&target, 0, sizeof target);
        target.sin_family = AF_INET;
        target.sin_port = htons(sender->port);
        target.sin_addr = address;
        DWORD since = GetTickCount();
        int connecting = connect(socket_handle, (struct sockaddr *)&target, sizeof target) == 0 ||
                         WSAGetLastError() == WSAEWOULDBLOCK;
        if (connecting && wait_network(sender, socket_handle, event, FD_CONNECT, since)) {
            void *newest = NULL;
            EnterCriticalSection(&sender->lock);
            void *older = send_slot_newer(&sender->slot, &newest);
            LeaveCriticalSection(&sender->lock);
            release_request(older);
            *current = (SharedRequest *)newest;
            /* The newest copy may be the client's own content: it has it. */
            if (!echo_skips(*current, &address) && send_all(sender, socket_handle, event, *current))
                shutdown(socket_handle, SD_BOTH);
        }
    }
    closesocket(socket_handle);
    if (event != WSA_INVALID_EVENT)
        WSACloseEvent(event);
}

/* The worker of one client; argument: its ClientSender, one reference of
 * which is the worker's. Started by start_plugin_thread, ends through
 * end_plugin_thread (never returns). */
static DWORD WINAPI sender_thread(void *argument)
{
    ClientSender *sender = (ClientSender *)argument;
    /* Windows Sockets once for the worker's life, so that no send pays
     * for it, and so that stopping the server never cuts a send. */
    WSADATA data;
    int winsock = WSAStartup(0x0002, &data) == 0;
    for (;;) {
        void *copy = NULL;
        EnterCriticalSection(&sender->lock);
        int step;
        while ((step = send_slot_next(&sender->slot, &copy)) == SEND_STEP_WAIT)
            SleepConditionVariableCS(&sender->offered, &sender->lock, INFINITE);
        LeaveCriticalSection(&sender->lock);
        if (step == SEND_STEP_END)
            break;
        SharedRequest *current = (SharedRequest *)copy;
        if (winsock)
            send_copy(sender, &current);
        EnterCriticalSection(&sender->lock);
        void *done = send_slot_done(&sender->slot);
        LeaveCriticalSection(&sender->lock);
        release_request(done);
    }
    if (winsock)
        WSACleanup();
    release_sender(sender);
    end_plugin_thread(0);
}

/* A sender of client i of the table, or of a member's address; null when
 * it cannot be had (memory, events, the thread). */
static ClientSender *new_sender(ShareRunning *record, ClientAddresses *table, int32_t i,
                                uint32_t member_address, uint16_t port)
{
    ClientSender *sender = (ClientSender *)calloc(1, sizeof *sender);
    if (sender == NULL)
        return NULL;
    sender->stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (sender->stop == NULL) {
        free(sender);
        return NULL;
    }
    InitializeCriticalSection(&sender->lock);
    InitializeConditionVariable(&sender->offered);
    send_slot_init(&sender->slot);
    if (table != NULL)
        InterlockedIncrement(&table->references);
    sender->addresses = table;
    sender->client_index = i;
    sender->member_address = member_address;
    sender->port = port;
    sender->idle_timeout_ms = share_idle_timeout(record->settings);
    sender->references = 2; /* the record's and the worker's */
    if (!start_plugin_thread(sender_thread, sender, 0, NULL)) {
        sender->references = 1;
        release_sender(sender);
        return NULL;
    }
    return sender;
}

/* Client i's sender, started at its first copy. Null when it cannot be
 * had (memory, events, the thread); the next copy tries again. */
static ClientSender *client_sender(ShareRunning *record, int32_t i)
{
    if (record->client_senders[i] != NULL)
        return record->client_senders[i];
    if (record->client_addresses == NULL)
        return NULL;
    record->client_senders[i] =
        new_sender(record, record->client_addresses, i, 0, record->settings->client_ports[i]);
    return record->client_senders[i];
}

/* Hands the request to a sender: it becomes the pending copy, replacing
 * one that had not started. */
static int offer_to(ClientSender *sender, SharedRequest *request)
{
    if (sender == NULL)
        return 0;
    InterlockedIncrement(&request->references);
    EnterCriticalSection(&sender->lock);
    void *older = send_slot_offer(&sender->slot, request);
    LeaveCriticalSection(&sender->lock);
    WakeConditionVariable(&sender->offered);
    release_request(older);
    return 1;
}

static int offer_request(ShareRunning *record, int32_t i, SharedRequest *request)
{
    return offer_to(client_sender(record, i), request);
}

/* Marks a sender stopping, wakes it and drops the record's reference: the
 * worker sees the stop at its next wait or piece, closes its own socket
 * and ends; nobody waits for it. */
static void stop_sender(ClientSender *sender)
{
    EnterCriticalSection(&sender->lock);
    void *pending = send_slot_stop(&sender->slot);
    LeaveCriticalSection(&sender->lock);
    release_request(pending);
    WakeConditionVariable(&sender->offered);
    SetEvent(sender->stop);
    release_sender(sender);
}

/* The senders of the members added automatically (discovery_win.h), kept
 * in step with the worker's list at every copy: a member new to it gets a
 * sender at its first copy, one that aged out loses its sender then.
 * Host's thread only. */
struct MemberSender {
    uint32_t address;
    uint16_t port;
    ClientSender *sender;
};
static MemberSender member_senders[AUTO_CLIENTS_MAX];
static int32_t member_sender_count;

/* Listed client i is at the address and port of member. */
static int listed_at(ShareRunning *record, int32_t i, const AutoClient *member)
{
    struct in_addr address;
    return client_address(record->client_addresses, i, &address) &&
           address.s_addr == member->address && record->settings->client_ports[i] == member->port;
}

/* Brings member_senders in step with the members; a member that is a
 * client of the list already (its address and port) gets no second
 * sender. Returns how many there are. */
static int32_t sync_member_senders(ShareRunning *record, const AutoClient *members, int32_t count)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < member_sender_count; i++) {
        MemberSender *m = &member_senders[i];
        int found = 0;
        for (int32_t j = 0; j < count && !found; j++)
            found = members[j].address == m->address && members[j].port == m->port;
        if (found) {
            member_senders[kept++] = *m;
        } else if (m->sender != NULL) {
            stop_sender(m->sender);
        }
    }
    member_sender_count = kept;
    for (int32_t j = 0; j < count; j++) {
        int known = 0;
        for (int32_t i = 0; i < record->settings->client_count && !known; i++)
            known = listed_at(record, i, &members[j]);
        for (int32_t i = 0; i < member_sender_count && !known; i++)
            known = member_senders[i].address == members[j].address &&
                    member_senders[i].port == members[j].port;
        if (!known && member_sender_count < AUTO_CLIENTS_MAX)
            member_senders[member_sender_count++] =
                MemberSender{members[j].address, members[j].port, NULL};
    }
    return member_sender_count;
}

/* A group found by passphrase is a full mesh: every member sends its
 * copies to every other. A copy that came from a member has therefore
 * reached every member already, and sent on to them it would come back
 * and go round for ever (three members are enough). Such a copy goes on
 * only to the clients that are no members, as a relay; a copy from anyone
 * else goes to every client but its peer, members included. */
static int member_address(const AutoClient *members, int32_t count, uint32_t address)
{
    for (int32_t i = 0; i < count; i++)
        if (members[i].address == address)
            return 1;
    return 0;
}

/* Listed client i is a member: marked as added automatically, or at the
 * address and port of a member heard. */
static int listed_member(ShareRunning *record, const AutoClient *members, int32_t count, int32_t i)
{
    const ShareSettings *settings = record->settings;
    if (client_entry_listed(settings->auto_hosts, settings->auto_ports, settings->auto_count,
                            settings->client_hosts[i], settings->client_ports[i]))
        return 1;
    for (int32_t j = 0; j < count; j++)
        if (listed_at(record, i, &members[j]))
            return 1;
    return 0;
}

static int offer_to_member(ShareRunning *record, int32_t i, SharedRequest *request)
{
    MemberSender *m = &member_senders[i];
    if (m->sender == NULL)
        m->sender = new_sender(record, NULL, -1, m->address, m->port);
    return offer_to(m->sender, request);
}

/* Copies the block behind the request's header in pieces, publishing each:
 * the senders, offered the request before, send what has been copied
 * while the rest is copied. */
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

/* The request of the open clipboard's data (sealed when a passphrase is
 * set), or null when it cannot be made. */
static SharedRequest *request_of(ShareRunning *record, HANDLE data, const unsigned char *bytes,
                                 const char *wire_name, uint32_t echo_address)
{
    SIZE_T block_size = GlobalSize(data);
    const char *sent_name = wire_name;
    uint32_t sent_size = (uint32_t)block_size;
    SharedRequest *request =
        sealed_request_shape(record->settings, wire_name, &sent_name, &sent_size)
            ? make_request(sent_name, sent_size, echo_address)
            : NULL;
    /* A sealed body is sealed whole before any send starts. */
    if (request != NULL &&
        !seal_request(record->settings, request, wire_name, bytes, (uint32_t)block_size)) {
        release_request(request);
        return NULL;
    }
    return request;
}

int send_clipboard(ShareRunning *record)
{
    if (!sends_may_go(record->settings))
        return 1;
    /* The listed clients' slots come with the first copy; without them no
     * listed client gets this one, and the next copy tries again. */
    int slots = record->settings->client_count == 0 || make_client_slots(record);
    int32_t listed = slots ? record->settings->client_count : 0;
    client_addresses_refresh(record);
    AutoClient heard[AUTO_CLIENTS_MAX];
    int32_t heard_count = discovery_members(heard);
    int32_t members = sync_member_senders(record, heard, heard_count);
    if (listed == 0 && members == 0)
        return slots;
    if (!OpenClipboard(NULL))
        return 1;
    int result = 1;
    if (!contents_not_to_be_shared()) {
        UINT format = 0;
        const char *wire_name = NULL;
        for (int32_t t = 0; t < record->settings->type_count && format == 0; t++)
            if (sendable_type_name(record->settings->type_names[t]))
                format = find_available_format(record->settings->type_names[t], &wire_name);
        HANDLE data = format != 0 ? GetClipboardData(format) : NULL;
        /* A block longer than any receiver takes is not read at all. */
        const unsigned char *bytes = data != NULL && GlobalSize(data) <= (SIZE_T)SHARE_BODY_MAX
                                         ? (const unsigned char *)GlobalLock(data)
                                         : NULL;
        if (bytes != NULL) {
            /* Read while the clipboard is open: the number of this very
             * content, which the listener's mark names when it put it. */
            uint32_t address = 0, sequence = 0;
            int tolerant = 0;
            share_last_peer(record, &address, &sequence, &tolerant);
            /* The number is asked for only when a peer is marked. */
            uint32_t echo = address != 0
                                ? echo_skip_address(address, sequence, tolerant,
                                                    GetClipboardSequenceNumber() & 0x7FFFFFFFu)
                                : 0;
            /* One copy for every client: the block itself cannot outlive
             * the clipboard's closing, which the host's thread must not
             * delay for a slow client. */
            SharedRequest *request = request_of(record, data, bytes, wire_name, echo);
            if (request == NULL)
                result = 0;
            int from_member = echo != 0 && member_address(heard, heard_count, echo);
            for (int32_t i = 0; request != NULL && i < listed; i++)
                if (!(from_member && listed_member(record, heard, heard_count, i)) &&
                    !offer_request(record, i, request))
                    result = 0;
            for (int32_t i = 0; request != NULL && !from_member && i < members; i++)
                if (!offer_to_member(record, i, request))
                    result = 0;
            if (request != NULL) {
                if (!record->settings->seal_required)
                    copy_published(request, bytes);
                release_request(request);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}

int stop_sends(ShareRunning *record)
{
    for (int32_t i = 0; record->client_senders != NULL && i < record->sender_count; i++) {
        ClientSender *sender = record->client_senders[i];
        if (sender == NULL)
            continue;
        record->client_senders[i] = NULL;
        stop_sender(sender);
    }
    for (int32_t i = 0; i < member_sender_count; i++)
        if (member_senders[i].sender != NULL)
            stop_sender(member_senders[i].sender);
    member_sender_count = 0;
    return 1;
}
