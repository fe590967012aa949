/* peer_udp.h on Winsock (the Windows console program). */
#include "peer/peer_udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

// Sends and receives IPv4 datagrams, with multicast, through Winsock. Nothing here calls
// WSAStartup, so Winsock must be started before peer_udp_open. The socket it returns is then
// passed to the join, send and receive functions, which convert ports but take addresses in
// network order. Failures leave their Winsock code in last_error for peer_udp_error_text, and
// success does not clear it.
static int last_error;

PeerSocket peer_udp_open(uint32_t address, uint16_t port, int share, int ttl, uint16_t *bound_port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        last_error = WSAGetLastError();
        return PEER_NO_SOCKET;
    }
    /* SO_REUSEADDR lets the members on one machine share the group's
     * port; it is never set on a TCP listener (see peer_net_winsock.cpp). */
    BOOL on = TRUE;
    // Set before bind, since bind is what refuses a port already taken.
    if (share)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&on, sizeof on);
    DWORD hops = (DWORD)ttl, loop = 1;
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, (const char *)&hops, sizeof hops);
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, (const char *)&loop, sizeof loop);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = address;
    int length = sizeof at;
    // getsockname fills at with the real binding, so that a requested port of 0 can be reported as
    // the one assigned.
    if (bind(s, (struct sockaddr *)&at, sizeof at) != 0 ||
        getsockname(s, (struct sockaddr *)&at, &length) != 0) {
        // Read before closesocket, which may set an error of its own.
        last_error = WSAGetLastError();
        closesocket(s);
        return PEER_NO_SOCKET;
    }
    if (bound_port != NULL)
        *bound_port = ntohs(at.sin_port);
    return (PeerSocket)s;
}

int peer_udp_join(PeerSocket socket, uint32_t group)
{
    struct ip_mreq request;
    memset(&request, 0, sizeof request);
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt((SOCKET)socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char *)&request,
                   sizeof request) != 0) {
        last_error = WSAGetLastError();
        return 0;
    }
    return 1;
}

int peer_udp_send(PeerSocket socket, const void *bytes, int32_t count, uint32_t address,
                  uint16_t port)
{
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int n =
        sendto((SOCKET)socket, (const char *)bytes, count, 0, (struct sockaddr *)&to, sizeof to);
    if (n == SOCKET_ERROR) {
        last_error = WSAGetLastError();
        return 0;
    }
    return n == count;
}

int32_t peer_udp_receive(PeerSocket socket, void *bytes, int32_t count, uint32_t *address,
                         uint16_t *port)
{
    struct sockaddr_in from;
    int length = sizeof from;
    // Zeroed because the source is copied out before the result is checked: a call that fails
    // without filling it in gives address 0 and port 0, not stack contents.
    memset(&from, 0, sizeof from);
    int n = recvfrom((SOCKET)socket, (char *)bytes, count, 0, (struct sockaddr *)&from, &length);
    *address = from.sin_addr.s_addr;
    *port = ntohs(from.sin_port);
    // An empty datagram returns 0 here, the same value as the port-unreachable case below.
    if (n != SOCKET_ERROR)
        return n;
    // Fetched at once, before another Winsock call can replace it.
    int error = WSAGetLastError();
    /* A datagram longer than the buffer: cut, and said so. */
    if (error == WSAEMSGSIZE)
        return count + 1;
    /* An earlier send's port-unreachable report, not a datagram: an empty
     * one, which the caller throws away. */
    if (error == WSAECONNRESET)
        return 0;
    // Only real failures are recorded; the two cases above leave last_error as it was.
    last_error = error;
    return -1;
}

const char *peer_udp_error_text(void)
{
    // Static, so the pointer stays valid after the return; the next call that formats an error
    // overwrites the text.
    static char text[32];
    if (last_error == 0)
        return "no error";
    // The longest int takes 11 characters, so the text needs at most 26 bytes with its NUL.
    snprintf(text, sizeof text, "Winsock error %d", last_error);
    return text;
}
