/* peer_net.h on POSIX sockets (Linux). */
#include "peer/peer_net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Implements the socket interface with blocking descriptors whose waits are bounded by poll.
// Failing calls store their errno in last_error, one per thread, and peer_net_error_text and
// peer_net_would_block read it afterwards. Successful calls do not clear it, so it means something
// only straight after a failure. Calls interrupted by a signal are started again here, so callers
// do not see EINTR.
static __thread int last_error;

static const char *const lookup_failed = "the name does not resolve";

int peer_net_start(void)
{
    // MSG_NOSIGNAL covers only the sends of this file; ignoring the signal also covers output
    // written to a pipe whose reader has gone, which then fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    return 1;
}

int peer_resolve_ipv4(const char *host, uint32_t *address)
{
    struct in_addr dotted;
    // A dotted address is taken directly, without asking the resolver. s_addr is already in
    // network byte order, so it is stored unconverted.
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        *address = dotted.s_addr;
        return 1;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = NULL;
    if (getaddrinfo(host, NULL, &hints, &found) != 0 || found == NULL) {
        // getaddrinfo reports through its own codes and not errno, so -1, which is no errno value,
        // marks a failed lookup for peer_net_error_text.
        last_error = -1;
        return 0;
    }
    *address = ((struct sockaddr_in *)found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 1;
}

// Returns 1 when ready, 0 when the time ran out and -1 on an error. poll reports errors and
// hang-ups even when not asked for them, and these count as ready: the caller's next call on the
// socket then finds out which it was.
static int wait_for(int fd, short events, int32_t timeout_ms)
{
    struct pollfd entry = {fd, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            last_error = errno;
        return ready < 0 ? -1 : ready > 0;
    }
}

PeerSocket peer_connect(uint32_t address, uint16_t port, int32_t timeout_ms)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        last_error = errno;
        return PEER_NO_SOCKET;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    /* Non-blocking for the connect only, so that its wait is bounded. */
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int done = connect(fd, (struct sockaddr *)&to, sizeof to);
    if (done != 0 && errno == EINPROGRESS) {
        // Writable only means that the attempt has ended, not that it succeeded; SO_ERROR holds
        // the result, 0 for connected.
        int ready = wait_for(fd, POLLOUT, timeout_ms);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 0)
            error = ETIMEDOUT;
        else if (ready < 0)
            error = last_error;
        else
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        done = error == 0 ? 0 : -1;
        // Puts the result where a direct failure of connect leaves it, so that one branch handles
        // both: a wait that ran out arrives there as done -1 and errno ETIMEDOUT.
        errno = error;
    }
    if (done != 0) {
        // Saved before close, which may change errno.
        last_error = errno;
        close(fd);
        return PEER_NO_SOCKET;
    }
    // Restores the blocking mode that the later receives of a sender rely on.
    fcntl(fd, F_SETFL, flags);
    return (PeerSocket)fd;
}

int32_t peer_send_some(PeerSocket socket, const void *bytes, int32_t count, int32_t timeout_ms)
{
    int ready = wait_for((int)socket, POLLOUT, timeout_ms);
    if (ready <= 0)
        return ready;
    for (;;) {
        // Being writable does not promise room for all count bytes. A blocking send would wait for
        // the rest past timeout_ms; MSG_DONTWAIT takes what fits and returns that number.
        ssize_t n = send((int)socket, bytes, (size_t)count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n < 0)
            last_error = errno;
        return n < 0 ? -1 : (int32_t)n;
    }
}

int peer_shutdown_send(PeerSocket socket)
{
    if (shutdown((int)socket, SHUT_WR) != 0) {
        last_error = errno;
        return 0;
    }
    return 1;
}

int peer_wait_readable(PeerSocket socket, int32_t timeout_ms)
{
    return wait_for((int)socket, POLLIN, timeout_ms);
}

int peer_wait_any(const PeerSocket *sockets, int count, int32_t timeout_ms, int *ready)
{
    struct pollfd entries[PEER_WAIT_MAX];
    // The array on the stack has PEER_WAIT_MAX entries, so sockets past that are not watched and
    // their ready entries are not written.
    if (count > PEER_WAIT_MAX)
        count = PEER_WAIT_MAX;
    for (int i = 0; i < count; i++) {
        entries[i].fd = (int)sockets[i];
        entries[i].events = POLLIN;
        entries[i].revents = 0;
    }
    int found;
    do
        found = poll(entries, (nfds_t)count, timeout_ms);
    while (found < 0 && errno == EINTR);
    if (found < 0)
        last_error = errno;
    for (int i = 0; i < count; i++)
        ready[i] = found > 0 && entries[i].revents != 0;
    return found < 0 ? -1 : found;
}

int32_t peer_recv(PeerSocket socket, void *bytes, int32_t count)
{
    for (;;) {
        ssize_t n = recv((int)socket, bytes, (size_t)count, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Stored even when the socket merely has nothing now, so that peer_net_would_block agrees
        // with the PEER_WOULD_BLOCK returned below.
        if (n < 0)
            last_error = errno;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return PEER_WOULD_BLOCK;
        return n < 0 ? -1 : (int32_t)n;
    }
}

int peer_set_nonblocking(PeerSocket socket)
{
    int flags = fcntl((int)socket, F_GETFL);
    if (flags < 0 || fcntl((int)socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        last_error = errno;
        return 0;
    }
    return 1;
}

int peer_net_would_block(void)
{
    return last_error == EAGAIN || last_error == EWOULDBLOCK;
}

void peer_close(PeerSocket socket)
{
    if (socket != PEER_NO_SOCKET)
        close((int)socket);
}

PeerSocket peer_listen(uint32_t address, uint16_t port, uint16_t *bound_port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        last_error = errno;
        return PEER_NO_SOCKET;
    }
    /* As a Windows listener: a port in use is an error, but a port whose
     * last connections are still closing can be taken again. */
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = address;
    socklen_t length = sizeof at;
    // The calls stop at the first that fails, so errno belongs to that one. getsockname writes the
    // real address back into at, which is where the number for port 0 comes from.
    if (bind(fd, (struct sockaddr *)&at, sizeof at) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, (struct sockaddr *)&at, &length) != 0) {
        last_error = errno;
        close(fd);
        return PEER_NO_SOCKET;
    }
    *bound_port = ntohs(at.sin_port);
    return (PeerSocket)fd;
}

PeerSocket peer_accept(PeerSocket listener, uint32_t *address)
{
    struct sockaddr_in from;
    socklen_t length = sizeof from;
    for (;;) {
        int fd = accept4((int)listener, (struct sockaddr *)&from, &length, SOCK_CLOEXEC);
        // ECONNABORTED means that the waiting connection went away before it was taken; the
        // listener itself is fine, so the next one is tried. On a non-blocking listener with none
        // waiting, EAGAIN ends the loop and peer_net_would_block then returns 1.
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (fd < 0) {
            last_error = errno;
            return PEER_NO_SOCKET;
        }
        *address = from.sin_addr.s_addr;
        return (PeerSocket)fd;
    }
}

const char *peer_net_error_text(void)
{
    // The lookup mark must be tested before strerror, which knows only errno values.
    if (last_error == -1)
        return lookup_failed;
    if (last_error == 0)
        return "no error";
    /* NOLINTNEXTLINE(concurrency-mt-unsafe): only niru-share's main thread asks. */
    return strerror(last_error);
}
