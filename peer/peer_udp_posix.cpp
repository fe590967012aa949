/* peer_udp.h on POSIX sockets (Linux). */
#include "peer/peer_udp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Sends and receives IPv4 datagrams, with multicast, through plain blocking socket calls. A socket
// from peer_udp_open can be passed to the join, send and receive functions, which turn ports
// between host and network order and leave addresses as they are. Each failure stores errno in
// last_error, one per thread, and peer_udp_error_text turns it into words. Success does not clear
// it, so the text is worth asking for only right after a failure.
static __thread int last_error;

PeerSocket peer_udp_open(uint32_t address, uint16_t port, int share, int ttl, uint16_t *bound_port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        last_error = errno;
        return PEER_NO_SOCKET;
    }
    int on = 1;
    // Has to be set before bind, which is where a port already in use is refused.
    if (share)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    unsigned char hops = (unsigned char)ttl, loop = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = address;
    socklen_t length = sizeof at;
    // getsockname overwrites at with the address really bound, so a port of 0 becomes the number
    // the system picked.
    if (bind(fd, (struct sockaddr *)&at, sizeof at) != 0 ||
        getsockname(fd, (struct sockaddr *)&at, &length) != 0) {
        // Saved before close, which may change errno.
        last_error = errno;
        close(fd);
        return PEER_NO_SOCKET;
    }
    if (bound_port != NULL)
        *bound_port = ntohs(at.sin_port);
    return (PeerSocket)fd;
}

int peer_udp_join(PeerSocket socket, uint32_t group)
{
    struct ip_mreq request;
    memset(&request, 0, sizeof request);
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt((int)socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        last_error = errno;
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
    for (;;) {
        ssize_t n = sendto((int)socket, bytes, (size_t)count, MSG_NOSIGNAL, (struct sockaddr *)&to,
                           sizeof to);
        // A signal interrupted the call before anything was sent, so the same datagram is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            last_error = errno;
        return n == count;
    }
}

int32_t peer_udp_receive(PeerSocket socket, void *bytes, int32_t count, uint32_t *address,
                         uint16_t *port)
{
    struct sockaddr_in from;
    for (;;) {
        // length is both input and output of recvfrom, so it is set again for each try.
        socklen_t length = sizeof from;
        memset(&from, 0, sizeof from);
        /* MSG_TRUNC: the datagram's whole length, so a longer one is known. */
        ssize_t n = recvfrom((int)socket, bytes, (size_t)count, MSG_TRUNC, (struct sockaddr *)&from,
                             &length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            last_error = errno;
            return -1;
        }
        *address = from.sin_addr.s_addr;
        *port = ntohs(from.sin_port);
        // With room for 512 bytes, a datagram of 600 gives n = 600 and the result 513; only 512
        // bytes were stored.
        return n > count ? count + 1 : (int32_t)n;
    }
}

const char *peer_udp_error_text(void)
{
    /* NOLINTNEXTLINE(concurrency-mt-unsafe): only niru-share's main thread asks. */
    return last_error == 0 ? "no error" : strerror(last_error);
}
