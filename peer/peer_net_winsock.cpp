/* peer_net.h on Winsock (the Windows console program). */
#include "peer/peer_net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

// Implements the same socket interface on Winsock, with select for the bounded waits and a send
// time-out for the sends. Failing calls copy WSAGetLastError into last_error, which
// peer_net_error_text and peer_net_would_block read afterwards. It is one variable for the whole
// process and is not cleared on success, so it must be read straight after the failure.
// peer_net_start has to succeed before the other calls, because Winsock refuses them until then.
static int last_error;

int peer_net_start(void)
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

int peer_resolve_ipv4(const char *host, uint32_t *address)
{
    unsigned long dotted = inet_addr(host);
    if (dotted != INADDR_NONE || strcmp(host, "255.255.255.255") == 0) {
        *address = (uint32_t)dotted;
        return 1;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = NULL;
    if (getaddrinfo(host, NULL, &hints, &found) != 0 || found == NULL) {
        // One code stands for every failed lookup, whatever getaddrinfo returned, so the user gets
        // the same text each time.
        last_error = WSAHOST_NOT_FOUND;
        return 0;
    }
    *address = ((struct sockaddr_in *)found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 1;
}

/* select() for one socket: readable or writable, at most timeout_ms. */
static int wait_for(SOCKET s, int write, int32_t timeout_ms)
{
    // A non-blocking connect that fails shows up in the error set and not in the writable one.
    // Without that set a refused connection would look like a wait that ran out.
    fd_set set, errors;
    FD_ZERO(&set);
    FD_SET(s, &set);
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    timeval limit;
    // select takes seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    // Winsock ignores the first argument, which exists for compatibility with Berkeley sockets.
    int ready = select(0, write ? NULL : &set, write ? &set : NULL, &errors, &limit);
    if (ready == SOCKET_ERROR) {
        last_error = WSAGetLastError();
        return -1;
    }
    return ready > 0;
}

PeerSocket peer_connect(uint32_t address, uint16_t port, int32_t timeout_ms)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        last_error = WSAGetLastError();
        return PEER_NO_SOCKET;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    /* Non-blocking for the connect only, so that its wait is bounded. */
    u_long on = 1, off = 0;
    ioctlsocket(s, FIONBIO, &on);
    // error carries the result of every path: it stays 0 when connect succeeds at once, keeps the
    // code of a direct failure, and is replaced by the outcome of the wait when the connect is
    // still under way.
    int error = 0;
    if (connect(s, (struct sockaddr *)&to, sizeof to) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            /* Writable: connected; in the error set: refused. Either way
             * SO_ERROR tells. */
            int ready = wait_for(s, 1, timeout_ms);
            if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (ready < 0) {
                // wait_for has stored its own failure already; copying it keeps it from being
                // overwritten with WSAEWOULDBLOCK below.
                error = last_error;
            } else {
                int length = sizeof error;
                // Cleared because it still holds WSAEWOULDBLOCK, which is not the result of the
                // connect; SO_ERROR then supplies that, 0 for connected.
                error = 0;
                getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &length);
            }
        }
    }
    if (error != 0) {
        // Stored before closesocket, so the reason for the failed connect is what the caller
        // reads.
        last_error = error;
        closesocket(s);
        return PEER_NO_SOCKET;
    }
    ioctlsocket(s, FIONBIO, &off);
    return (PeerSocket)s;
}

int32_t peer_send_some(PeerSocket socket, const void *bytes, int32_t count, int32_t timeout_ms)
{
    /* A blocking send with a send time-out: Winsock has no per-call
     * non-blocking flag. */
    DWORD limit = (DWORD)timeout_ms;
    // Set again on each call because timeout_ms may differ from one to the next. Winsock takes
    // this option as a DWORD in milliseconds, not as a timeval.
    setsockopt((SOCKET)socket, SOL_SOCKET, SO_SNDTIMEO, (const char *)&limit, sizeof limit);
    int n = send((SOCKET)socket, (const char *)bytes, count, 0);
    if (n == SOCKET_ERROR) {
        last_error = WSAGetLastError();
        // A send that timed out becomes 0, as the interface asks, so the caller can tell it from a
        // dead connection.
        return last_error == WSAETIMEDOUT ? 0 : -1;
    }
    return n;
}

int peer_shutdown_send(PeerSocket socket)
{
    if (shutdown((SOCKET)socket, SD_SEND) != 0) {
        last_error = WSAGetLastError();
        return 0;
    }
    return 1;
}

int peer_wait_readable(PeerSocket socket, int32_t timeout_ms)
{
    return wait_for((SOCKET)socket, 0, timeout_ms);
}

int peer_wait_any(const PeerSocket *sockets, int count, int32_t timeout_ms, int *ready)
{
    // A Winsock fd_set is a list of sockets with room for FD_SETSIZE, 64 unless defined otherwise,
    // which matches PEER_WAIT_MAX. Raising the one needs the other raised as well.
    fd_set readable, errors;
    FD_ZERO(&readable);
    FD_ZERO(&errors);
    if (count > PEER_WAIT_MAX)
        count = PEER_WAIT_MAX;
    if (count <= 0) {
        /* select() without sockets fails: nothing to wait on but the time. */
        Sleep((DWORD)(timeout_ms > 0 ? timeout_ms : 0));
        return 0;
    }
    for (int i = 0; i < count; i++) {
        FD_SET((SOCKET)sockets[i], &readable);
        FD_SET((SOCKET)sockets[i], &errors);
    }
    timeval limit;
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    int found = select(0, &readable, NULL, &errors, &limit);
    if (found == SOCKET_ERROR) {
        last_error = WSAGetLastError();
        found = -1;
    }
    // select leaves in the sets only the sockets that are ready. A socket in the error set counts
    // too, so that its next receive can report the error. After a time-out or a failure found is
    // not above 0, and every entry becomes 0 without the sets being looked at.
    for (int i = 0; i < count; i++)
        ready[i] = found > 0 && (FD_ISSET((SOCKET)sockets[i], &readable) ||
                                 FD_ISSET((SOCKET)sockets[i], &errors));
    return found;
}

int32_t peer_recv(PeerSocket socket, void *bytes, int32_t count)
{
    int n = recv((SOCKET)socket, (char *)bytes, count, 0);
    if (n == SOCKET_ERROR) {
        last_error = WSAGetLastError();
        // An empty non-blocking socket is no error for the caller, but last_error keeps
        // WSAEWOULDBLOCK, so peer_net_would_block gives the same answer.
        return last_error == WSAEWOULDBLOCK ? PEER_WOULD_BLOCK : -1;
    }
    return n;
}

int peer_set_nonblocking(PeerSocket socket)
{
    u_long nonblocking = 1;
    if (ioctlsocket((SOCKET)socket, FIONBIO, &nonblocking) != 0) {
        last_error = WSAGetLastError();
        return 0;
    }
    return 1;
}

// Meant for the moment after a failed call, such as peer_accept returning PEER_NO_SOCKET: 1 means
// that no connection was waiting, 0 that the call really failed.
int peer_net_would_block(void)
{
    return last_error == WSAEWOULDBLOCK;
}

void peer_close(PeerSocket socket)
{
    if (socket != PEER_NO_SOCKET)
        closesocket((SOCKET)socket);
}

PeerSocket peer_listen(uint32_t address, uint16_t port, uint16_t *bound_port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        last_error = WSAGetLastError();
        return PEER_NO_SOCKET;
    }
    /* A port another program listens on is refused, never shared. */
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char *)&exclusive, sizeof exclusive);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = address;
    int length = sizeof at;
    // getsockname comes last because the port is settled only once the socket is bound; it
    // overwrites at, so port 0 turns into the number that was given out.
    if (bind(s, (struct sockaddr *)&at, sizeof at) != 0 || listen(s, 8) != 0 ||
        getsockname(s, (struct sockaddr *)&at, &length) != 0) {
        last_error = WSAGetLastError();
        closesocket(s);
        return PEER_NO_SOCKET;
    }
    *bound_port = ntohs(at.sin_port);
    return (PeerSocket)s;
}

PeerSocket peer_accept(PeerSocket listener, uint32_t *address)
{
    for (;;) {
        struct sockaddr_in from;
        // Set anew on each round, since accept writes the size of the address back into it.
        int length = sizeof from;
        SOCKET s = accept((SOCKET)listener, (struct sockaddr *)&from, &length);
        if (s == INVALID_SOCKET) {
            last_error = WSAGetLastError();
            // The peer reset its connection before it was taken. That says nothing about the
            // listener, so the next connection is tried.
            if (last_error == WSAECONNRESET)
                continue;
            return PEER_NO_SOCKET;
        }
        *address = from.sin_addr.s_addr;
        return (PeerSocket)s;
    }
}

const char *peer_net_error_text(void)
{
    // Names the errors a user is likely to meet, since the C library's strerror does not know
    // Winsock codes. Any other code is shown as its number: 10055 gives "Winsock error 10055".
    switch (last_error) {
    case 0:
        return "no error";
    case WSAHOST_NOT_FOUND:
        return "the name does not resolve";
    case WSAECONNREFUSED:
        return "connection refused";
    case WSAETIMEDOUT:
        return "timed out";
    case WSAECONNRESET:
        return "connection reset by peer";
    case WSAECONNABORTED:
        return "connection aborted";
    case WSAEADDRINUSE:
        return "address already in use";
    case WSAEACCES:
        return "permission denied";
    case WSAENETUNREACH:
        return "network is unreachable";
    case WSAEHOSTUNREACH:
        return "no route to host";
    default: {
        // Static so that the text outlives the call; the next unnamed error overwrites it, so a
        // caller that needs it longer must copy it.
        static char text[32];
        snprintf(text, sizeof text, "Winsock error %d", last_error);
        return text;
    }
    }
}
