/*
 * The UDP sockets of niru-share discover: one datagram socket that sends
 * to the announcement group and to single members, and receives their
 * answers. Sockets are PeerSocket values of peer_net.h (waited for with
 * peer_wait_readable, closed with peer_close). One implementation per
 * platform, chosen at link time: peer_udp_posix.cpp (Linux) and
 * peer_udp_winsock.cpp (Windows). Addresses are IPv4 in network byte
 * order, ports in host order.
 */
#ifndef PEER_PEER_UDP_H
#define PEER_PEER_UDP_H

#include <stdint.h>

#include "peer/peer_net.h"

/* A datagram socket bound to address:port (0 and 0: any address, a free
 * port, whose number goes to *bound_port). share: let other sockets bind
 * the same port too (the members of a group on one machine all listen on
 * the group's port). Multicast it sends goes out with the given TTL and
 * comes back to this machine's own sockets too. Returns the socket, or
 * PEER_NO_SOCKET with peer_udp_error_text() saying why. */
PeerSocket peer_udp_open(uint32_t address, uint16_t port, int share, int ttl, uint16_t *bound_port);

/* Joins the multicast group (network byte order) on the interface the
 * system picks. Returns 1, or 0 on an error. */
int peer_udp_join(PeerSocket socket, uint32_t group);

/* Sends one datagram of count bytes to address:port. Returns 1 when it was
 * handed to the system, 0 on an error. */
int peer_udp_send(PeerSocket socket, const void *bytes, int32_t count, uint32_t address,
                  uint16_t port);

/* Receives one datagram into bytes (room for count), storing its source.
 * Returns its length; a datagram longer than count gives count + 1 (its
 * bytes cut, to be thrown away); 0 for an empty one or a report that is
 * not a datagram (Winsock's port-unreachable); -1 on an error. */
int32_t peer_udp_receive(PeerSocket socket, void *bytes, int32_t count, uint32_t *address,
                         uint16_t *port);

/* The last error of these functions on this thread as text for the user.
 * Never null. */
const char *peer_udp_error_text(void);

#endif
