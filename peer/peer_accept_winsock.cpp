/* peer_accept_error_kind on Windows: accept's WSAGetLastError. */
#include "peer/peer_accept.h"

#include <winsock2.h>

PeerAcceptError peer_accept_error_kind(void)
{
    switch (WSAGetLastError()) {
    case WSAEMFILE:
    case WSAENOBUFS:
        return PEER_ACCEPT_RESOURCES;
    case WSAECONNRESET:
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAEINPROGRESS:
        return PEER_ACCEPT_AGAIN;
    case WSAENETDOWN:
        /* The network went away; it may come back, and the listener is
         * still there. */
        return PEER_ACCEPT_RESOURCES;
    default:
        /* WSAENOTSOCK, WSAEINVAL (not listening), WSAEOPNOTSUPP,
         * WSAEFAULT, WSANOTINITIALISED: the listener is broken. */
        return PEER_ACCEPT_BROKEN;
    }
}
