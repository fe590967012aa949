/*
 * The sockets niru-share needs, as a small interface that the portable
 * send and receive paths call: IPv4 TCP, blocking sockets with bounded
 * waits (the sender's), or non-blocking ones that a loop waits on together
 * (listen's). One implementation per platform, chosen at link time:
 * peer_net_posix.cpp (Linux) and peer_net_winsock.cpp (Windows).
 */
#ifndef PEER_PEER_NET_H
#define PEER_PEER_NET_H

#include <stddef.h>
#include <stdint.h>

/* A connected or listening socket; PEER_NO_SOCKET for none. */
typedef intptr_t PeerSocket;
#define PEER_NO_SOCKET ((PeerSocket)-1)

/* Readies the socket layer once per process (Winsock's start-up; on POSIX
 * a write to a closed pipe or socket then fails instead of ending the
 * process). Returns 1, or 0 when sockets cannot be used. */
int peer_net_start(void);

/* The IPv4 address of host (a dotted address or a name), in network byte
 * order. Returns 1, or 0 when the name does not resolve. */
int peer_resolve_ipv4(const char *host, uint32_t *address);

/* Connects to address:port (network byte order address), giving up after
 * timeout_ms. Returns the socket, or PEER_NO_SOCKET with
 * peer_net_error_text() saying why. */
PeerSocket peer_connect(uint32_t address, uint16_t port, int32_t timeout_ms);

/* Sends up to count bytes, waiting at most timeout_ms for the socket to
 * take any. Returns the number sent (1 or more), 0 when the wait ran out,
 * -1 on an error (the connection is then dead). */
int32_t peer_send_some(PeerSocket socket, const void *bytes, int32_t count, int32_t timeout_ms);

/* Ends the sending half: the receiver sees the end of the stream. Returns 1,
 * or 0 on an error. */
int peer_shutdown_send(PeerSocket socket);

/* Waits until socket has something to read (bytes, its end, an error) or
 * a listener has a connection, at most timeout_ms. Returns 1 when it has,
 * 0 when the wait ran out, -1 on an error. */
int peer_wait_readable(PeerSocket socket, int32_t timeout_ms);

/* Waits until one of the count sockets (at most PEER_WAIT_MAX) is readable
 * as peer_wait_readable says, at most timeout_ms, and sets ready[i] to 1 for
 * each one that is, 0 for the others. Returns the number ready, 0 when the
 * wait ran out, -1 on an error. With no sockets (count 0) it waits
 * timeout_ms and returns 0. */
enum { PEER_WAIT_MAX = 64 };
int peer_wait_any(const PeerSocket *sockets, int count, int32_t timeout_ms, int *ready);

/* Receives up to count bytes. Returns the number received, 0 at the end of
 * the stream, -1 on an error (a reset included), PEER_WOULD_BLOCK when a
 * non-blocking socket has nothing now. */
enum { PEER_WOULD_BLOCK = -2 };
int32_t peer_recv(PeerSocket socket, void *bytes, int32_t count);

/* Makes the socket non-blocking (a listener's accept and a connection's
 * receives then never wait). Returns 1, or 0 on an error. */
int peer_set_nonblocking(PeerSocket socket);

/* 1 when the last failed call of this thread failed only because a
 * non-blocking socket had nothing now (an accept with no connection
 * waiting, say), else 0. */
int peer_net_would_block(void);

/* Closes the socket; PEER_NO_SOCKET is allowed. */
void peer_close(PeerSocket socket);

/* A listening socket on address:port (network byte order; 0 for every
 * local address; port 0 for a free one, whose number is stored in
 * *bound_port). Returns the socket, or PEER_NO_SOCKET with
 * peer_net_error_text() saying why (a port in use, say). */
PeerSocket peer_listen(uint32_t address, uint16_t port, uint16_t *bound_port);

/* Takes the next connection of listener, storing the peer's IPv4 address
 * (network byte order) in *address. Returns the socket, or PEER_NO_SOCKET
 * on an error. */
PeerSocket peer_accept(PeerSocket listener, uint32_t *address);

/* The last socket error of this thread as text for the user ("connection
 * refused", ...). Never null. */
const char *peer_net_error_text(void);

#endif
