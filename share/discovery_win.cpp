/*
 * The discovery worker (see discovery_win.h): the shared list under its
 * lock, the worker's sockets and loop, and the settings file's CLIENT and
 * AUTOCLIENT kept by the worker alone.
 */
#include "share/discovery_win.h"
#include "share/wire/announce.h"
#include "share/auto_entries.h"
#include "share/discovery_judge.h"
#include "share/wire/seal_crypto.h"
#include "share/wire/seal_keys.h"
#include "share/wire/share_lists.h"
#include "support/plugin_thread_win.h"
#include "support/settings_path.h"
#include "support/settings_store_win.h"

#include <ws2tcpip.h>
#include <stdlib.h>
#include <string.h>

enum {
    /* Members heard whose settings file entries are still to be written. */
    DISCOVERY_PENDING_MAX = 2 * AUTO_CLIENTS_MAX,
    /* Interfaces joined and announced on, at most. */
    DISCOVERY_INTERFACES_MAX = 16,
    /* Datagrams read per socket and wake: the rest wait for the next turn,
     * so that a flood cannot keep the worker from its schedule. */
    DISCOVERY_READS_PER_TURN = 64,
    /* The longest wait between looks at the schedule and the ages. */
    DISCOVERY_TICK_MS = 1000
};

/* A member heard that the settings file does not know yet. */
struct PendingEntry {
    uint32_t address;
    uint16_t old_port; /* the port it was known on before (== port: new) */
    uint16_t port;
};

/* What the threads share, under lock. */
struct DiscoveryShared {
    SRWLOCK lock;
    int32_t active; /* a worker runs: heard transfers count */
    uint16_t server_port;
    AutoGroup group;
    PendingEntry pending[DISCOVERY_PENDING_MAX];
    int32_t pending_count;
    HANDLE wake; /* the worker's, while active */
};

static DiscoveryShared shared = {SRWLOCK_INIT, 0, 0, {}, {}, 0, NULL};

/* The host's handles of the running worker. */
static HANDLE worker_thread = NULL;
static HANDLE worker_stop = NULL;
/* Closed by the host only, once shared.wake no longer names it. */
static HANDLE worker_wake = NULL;

/* The worker's own state. */
struct DiscoveryWorker {
    SealKeyring ring;
    DiscoveryReceiver receiver;
    HANDLE stop;
    HANDLE wake;
    uint16_t port;
    char name[ANNOUNCE_NAME_MAX + 1];
    SOCKET group_socket; /* bound to ANNOUNCE_UDP_PORT, joined */
    SOCKET own_socket;   /* sends announcements, takes their answers */
    WSAEVENT group_event;
    WSAEVENT own_event;
    uint32_t interfaces[DISCOVERY_INTERFACES_MAX];
    int32_t interface_count;
};

static void lock(void)
{
    AcquireSRWLockExclusive(&shared.lock);
}

static void unlock(void)
{
    ReleaseSRWLockExclusive(&shared.lock);
}

/* Notes a change of the list for the file, under lock. */
static void note_pending(uint32_t address, uint16_t old_port, uint16_t port)
{
    if (shared.pending_count < DISCOVERY_PENDING_MAX)
        shared.pending[shared.pending_count++] = PendingEntry{address, old_port, port};
}

void discovery_heard_transfer(uint32_t address)
{
    lock();
    if (shared.active) {
        AutoChange change = auto_clients_heard_transfer(
            &shared.group.clients, address, shared.server_port, (int64_t)GetTickCount64());
        if (change == AUTO_ADDED) {
            note_pending(address, shared.server_port, shared.server_port);
            SetEvent(shared.wake);
        }
    }
    unlock();
}

int32_t discovery_members(AutoClient out[AUTO_CLIENTS_MAX])
{
    lock();
    int32_t count = shared.active ? shared.group.clients.count : 0;
    if (count > 0)
        memcpy(out, shared.group.clients.entries, (size_t)count * sizeof *out);
    unlock();
    return count;
}

int discovery_running(void)
{
    return worker_thread != NULL;
}

/* --- the settings file --- */

/* Writes the pending entries into CLIENT and AUTOCLIENT through the
 * settings module, which reads both again for each entry (the last write
 * is the file's now). The worker's thread only. */
static void write_pending(uint16_t server_port)
{
    PendingEntry entries[DISCOVERY_PENDING_MAX];
    lock();
    int32_t count = shared.pending_count;
    memcpy(entries, shared.pending, (size_t)count * sizeof *entries);
    shared.pending_count = 0;
    unlock();
    if (count == 0)
        return;
    char path[SHARE_PATH_BYTES];
    if (!get_settings_path(path, sizeof path))
        return;
    SettingsStore store = private_profile_store(path);
    for (int32_t i = 0; i < count; i++) {
        char host[16];
        auto_format_address(entries[i].address, host);
        share_settings_member_heard(&store, server_port, host, entries[i].old_port,
                                    entries[i].port);
    }
}

/* --- the sockets --- */

/* The IPv4 addresses of the interfaces that are up (Winsock's own list, so
 * that no other library is needed). */
static void find_interfaces(DiscoveryWorker *w)
{
    INTERFACE_INFO list[DISCOVERY_INTERFACES_MAX];
    DWORD bytes = 0;
    w->interface_count = 0;
    if (WSAIoctl(w->group_socket, SIO_GET_INTERFACE_LIST, NULL, 0, list, sizeof list, &bytes, NULL,
                 NULL) != 0)
        return;
    int32_t count = (int32_t)(bytes / sizeof *list);
    for (int32_t i = 0; i < count && w->interface_count < DISCOVERY_INTERFACES_MAX; i++) {
        if (!(list[i].iiFlags & IFF_UP) || list[i].iiAddress.Address.sa_family != AF_INET)
            continue;
        uint32_t address = list[i].iiAddress.AddressIn.sin_addr.s_addr;
        if (address != 0)
            w->interfaces[w->interface_count++] = address;
    }
}

static void join_group(SOCKET s, uint32_t interface_address)
{
    struct ip_mreq request;
    memset(&request, 0, sizeof request);
    request.imr_multiaddr.s_addr = htonl(ANNOUNCE_GROUP_ADDRESS);
    request.imr_interface.s_addr = interface_address;
    /* Failures are left alone: an interface already joined through the
     * default one, or one without multicast. */
    setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char *)&request, sizeof request);
}

static SOCKET open_udp(uint16_t port, int reuse)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return s;
    BOOL on = TRUE;
    if (reuse)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (bind(s, (struct sockaddr *)&address, sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    DWORD ttl = ANNOUNCE_TTL;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, (const char *)&ttl, sizeof ttl);
    /* Several members may run on one host (and its tests do): each must
     * hear the others' datagrams through the group. */
    DWORD loop = 1;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, (const char *)&loop, sizeof loop);
    return s;
}

static int open_sockets(DiscoveryWorker *w)
{
    w->group_socket = open_udp(ANNOUNCE_UDP_PORT, 1);
    w->own_socket = open_udp(0, 0);
    if (w->group_socket == INVALID_SOCKET || w->own_socket == INVALID_SOCKET)
        return 0;
    find_interfaces(w);
    join_group(w->group_socket, INADDR_ANY);
    for (int32_t i = 0; i < w->interface_count; i++)
        join_group(w->group_socket, w->interfaces[i]);
    w->group_event = WSACreateEvent();
    w->own_event = WSACreateEvent();
    return w->group_event != WSA_INVALID_EVENT && w->own_event != WSA_INVALID_EVENT &&
           WSAEventSelect(w->group_socket, w->group_event, FD_READ) == 0 &&
           WSAEventSelect(w->own_socket, w->own_event, FD_READ) == 0;
}

static void close_sockets(DiscoveryWorker *w)
{
    if (w->group_socket != INVALID_SOCKET)
        closesocket(w->group_socket);
    if (w->own_socket != INVALID_SOCKET)
        closesocket(w->own_socket);
    if (w->group_event != WSA_INVALID_EVENT && w->group_event != NULL)
        WSACloseEvent(w->group_event);
    if (w->own_event != WSA_INVALID_EVENT && w->own_event != NULL)
        WSACloseEvent(w->own_event);
}

/* Seals one datagram of kind with this machine's key, stamped now. */
static int seal_datagram(DiscoveryWorker *w, int kind, unsigned char out[ANNOUNCE_DATAGRAM_BYTES])
{
    const SealKey *key = seal_keyring_own_key(&w->ring);
    return key != NULL && announce_seal(key, kind, w->port, w->name, seal_crypto_now(), out);
}

/* This machine's announcement to the group, once on every interface: a
 * receiver on two of them takes the second copy as a replay. */
static void announce(DiscoveryWorker *w)
{
    unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES];
    if (!seal_datagram(w, ANNOUNCE_KIND_ANNOUNCE, datagram))
        return;
    struct sockaddr_in group;
    memset(&group, 0, sizeof group);
    group.sin_family = AF_INET;
    group.sin_port = htons(ANNOUNCE_UDP_PORT);
    group.sin_addr.s_addr = htonl(ANNOUNCE_GROUP_ADDRESS);
    for (int32_t i = 0; i <= w->interface_count; i++) {
        if (i < w->interface_count) {
            struct in_addr via;
            via.s_addr = w->interfaces[i];
            if (setsockopt(w->own_socket, IPPROTO_IP, IP_MULTICAST_IF, (const char *)&via,
                           sizeof via) != 0)
                continue;
        } else if (w->interface_count > 0) {
            break; /* the default interface only when none is listed */
        }
        sendto(w->own_socket, (const char *)datagram, sizeof datagram, 0, (struct sockaddr *)&group,
               sizeof group);
    }
}

static void answer(DiscoveryWorker *w, const struct sockaddr_in *to)
{
    unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES];
    if (seal_datagram(w, ANNOUNCE_KIND_ANSWER, datagram))
        sendto(w->own_socket, (const char *)datagram, sizeof datagram, 0,
               (const struct sockaddr *)to, sizeof *to);
}

/* One datagram from the socket. */
static void take_datagram(DiscoveryWorker *w, unsigned char *datagram, int size,
                          const struct sockaddr_in *from)
{
    Announcement heard;
    SealOutcome outcome;
    int64_t now = (int64_t)GetTickCount64();
    uint32_t address = from->sin_addr.s_addr;
    if (discovery_judge(&w->receiver, datagram, (size_t)size, address, now, seal_crypto_now(),
                        &heard, &outcome) != DISCOVERY_OPENED)
        return;
    lock();
    /* The port a transfer's sender was guessed on, for the file. */
    uint16_t guessed = 0;
    for (int32_t i = 0; i < shared.group.clients.count; i++)
        if (shared.group.clients.entries[i].address == address &&
            !shared.group.clients.entries[i].port_known)
            guessed = shared.group.clients.entries[i].port;
    /* Answers are bounded per source address and port: several members
     * behind one address (one host) each announce from a port of their own. */
    AutoVerdict verdict =
        auto_group_heard_from(&shared.group, address, ntohs(from->sin_port), &heard, 0, now);
    if (verdict.change == AUTO_ADDED || verdict.change == AUTO_UPDATED)
        note_pending(address, guessed != 0 ? guessed : heard.port, heard.port);
    unlock();
    if (verdict.answer)
        answer(w, from);
}

/* Reads what a socket has, DISCOVERY_READS_PER_TURN datagrams at most. */
static void drain(DiscoveryWorker *w, SOCKET s)
{
    for (int turn = 0; turn < DISCOVERY_READS_PER_TURN; turn++) {
        /* One byte more than a datagram: a longer one is not cut to fit. */
        unsigned char datagram[ANNOUNCE_DATAGRAM_BYTES + 1];
        struct sockaddr_in from;
        int length = sizeof from;
        int n =
            recvfrom(s, (char *)datagram, sizeof datagram, 0, (struct sockaddr *)&from, &length);
        if (n == SOCKET_ERROR) {
            /* A longer datagram is reported as such: dropped, read on. */
            if (WSAGetLastError() == WSAEMSGSIZE)
                continue;
            return;
        }
        if (length >= (int)sizeof from && from.sin_family == AF_INET)
            take_datagram(w, datagram, n, &from);
    }
}

static void run(DiscoveryWorker *w)
{
    int sockets = open_sockets(w);
    for (;;) {
        int64_t now = (int64_t)GetTickCount64();
        uint32_t random = 0;
        seal_crypto_random((unsigned char *)&random, sizeof random);
        lock();
        int due = sockets && auto_schedule_due(&shared.group.schedule, now, random);
        AutoClient gone[AUTO_CLIENTS_MAX];
        auto_clients_age(&shared.group.clients, now, gone);
        int64_t next = sockets ? shared.group.schedule.next : now + DISCOVERY_TICK_MS;
        int64_t expiry = auto_clients_next_expiry(&shared.group.clients);
        uint16_t server_port = shared.server_port;
        unlock();
        if (due)
            announce(w);
        write_pending(server_port);
        if (expiry < next)
            next = expiry;
        int64_t wait = next - (int64_t)GetTickCount64();
        if (wait < 0)
            wait = 0;
        if (wait > DISCOVERY_TICK_MS)
            wait = DISCOVERY_TICK_MS;
        HANDLE handles[4] = {w->stop, w->wake, w->group_event, w->own_event};
        DWORD woken = WaitForMultipleObjects(sockets ? 4 : 2, handles, FALSE, (DWORD)wait);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
            break;
        if (sockets) {
            WSANETWORKEVENTS events;
            WSAEnumNetworkEvents(w->group_socket, w->group_event, &events);
            WSAEnumNetworkEvents(w->own_socket, w->own_event, &events);
            drain(w, w->group_socket);
            drain(w, w->own_socket);
        }
    }
    close_sockets(w);
    /* What was heard last still reaches the file. */
    write_pending(w->port);
}

/* The worker's thread procedure; argument: its DiscoveryWorker, which it
 * frees. Started by start_plugin_thread, ends through end_plugin_thread. */
static DWORD WINAPI discovery_thread(void *argument)
{
    DiscoveryWorker *w = (DiscoveryWorker *)argument;
    WSADATA data;
    if (WSAStartup(0x0002, &data) == 0) {
        run(w);
        WSACleanup();
    } else {
        WaitForSingleObject(w->stop, INFINITE);
    }
    discovery_receiver_wipe(&w->receiver);
    seal_keyring_wipe(&w->ring);
    free(w);
    end_plugin_thread(0);
}

/* This machine's name as an announcement carries it: the computer name,
 * cut at a whole character within ANNOUNCE_NAME_MAX bytes. */
static void machine_name(char out[ANNOUNCE_NAME_MAX + 1])
{
    char name[MAX_COMPUTERNAME_LENGTH + 1 + 64];
    DWORD size = sizeof name;
    out[0] = '\0';
    if (!GetComputerNameA(name, &size))
        return;
    size_t length = 0;
    while (name[length] != '\0') {
        size_t step = IsDBCSLeadByte((BYTE)name[length]) && name[length + 1] != '\0' ? 2 : 1;
        if (length + step > ANNOUNCE_NAME_MAX)
            break;
        length += step;
    }
    if (!announce_name_usable(name, length))
        length = 0;
    memcpy(out, name, length);
    out[length] = '\0';
}

int start_discovery(ShareSettings *record)
{
    /* Nothing at all without both: no thread, no socket. */
    if (worker_thread != NULL || !record->AUTOREG || !record->seal_required ||
        record->seal == NULL || record->seal->passphrase_length == 0)
        return worker_thread != NULL;
    DiscoveryWorker *w = (DiscoveryWorker *)calloc(1, sizeof *w);
    if (w == NULL)
        return 0;
    w->group_socket = w->own_socket = INVALID_SOCKET;
    w->group_event = w->own_event = WSA_INVALID_EVENT;
    /* A keyring of the worker's own: the passphrase and this machine's salt
     * (and key, when the sends have made it), so that announcements and
     * transfers name one salt; the keys of members stay the worker's. */
    const SealKeyring *seal = record->seal;
    memcpy(w->ring.passphrase, seal->passphrase, seal->passphrase_length);
    w->ring.passphrase_length = seal->passphrase_length;
    w->ring.own = seal->own;
    discovery_receiver_start(&w->receiver, &w->ring, seal_crypto_now());
    w->port = record->SERVERPORT;
    machine_name(w->name);
    w->stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    w->wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (w->stop == NULL || w->wake == NULL) {
        if (w->stop != NULL)
            CloseHandle(w->stop);
        if (w->wake != NULL)
            CloseHandle(w->wake);
        seal_keyring_wipe(&w->ring);
        free(w);
        return 0;
    }
    lock();
    shared.active = 1;
    shared.server_port = record->SERVERPORT;
    auto_group_start(&shared.group, (int64_t)GetTickCount64());
    shared.pending_count = 0;
    shared.wake = w->wake;
    unlock();
    HANDLE stop = w->stop;
    HANDLE wake = w->wake;
    HANDLE thread = NULL;
    if (!start_plugin_thread(discovery_thread, w, 0, &thread)) {
        lock();
        shared.active = 0;
        shared.wake = NULL;
        unlock();
        CloseHandle(w->stop);
        CloseHandle(w->wake);
        seal_keyring_wipe(&w->ring);
        free(w);
        return 0;
    }
    worker_stop = stop;
    worker_wake = wake;
    worker_thread = thread;
    return 1;
}

void discovery_signal_stop(void)
{
    if (worker_stop != NULL)
        SetEvent(worker_stop);
}

int stop_discovery(void)
{
    if (worker_thread == NULL)
        return 0;
    lock();
    shared.active = 0;
    unlock();
    SetEvent(worker_stop);
    /* The worker waits on nothing of this thread's, but a wait on NIRU's
     * thread answers the messages sent to it all the same, as every stop
     * of this plug-in does. */
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &worker_thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        MSG message;
        PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(worker_thread);
    CloseHandle(worker_stop);
    worker_thread = NULL;
    worker_stop = NULL;
    lock();
    shared.wake = NULL;
    auto_clients_init(&shared.group.clients);
    shared.pending_count = 0;
    unlock();
    CloseHandle(worker_wake);
    worker_wake = NULL;
    return 1;
}
