/* peer_accept_error_kind on Linux: accept's errno. */
#include "peer/peer_accept.h"

#include <errno.h>

PeerAcceptError peer_accept_error_kind(void)
{
    switch (errno) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return PEER_ACCEPT_RESOURCES;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPERM: /* a firewall rule refused this connection */
    /* Network errors that Linux passes on from the new connection; its
     * manual says to retry them like EAGAIN. */
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return PEER_ACCEPT_AGAIN;
    default:
        /* EBADF, ENOTSOCK, EINVAL (not listening), EFAULT, and anything
         * unforeseen: the listener is no use. */
        return PEER_ACCEPT_BROKEN;
    }
}
