/*
 * Whether the receiver's system has acknowledged everything a connection
 * sent. A receiver that closes early while body bytes are still on their
 * way sends its close first and a reset when those bytes reach it, so a
 * close read at once can be that early close: the sender counts a
 * transfer as read only once its bytes are acknowledged as well (a
 * receiver acknowledges bytes only while it still has the connection
 * open). One implementation per platform, chosen at link time:
 * peer_sent_posix.cpp (Linux) and peer_sent_winsock.cpp (Windows).
 */
#ifndef PEER_PEER_SENT_H
#define PEER_PEER_SENT_H

#include "peer/peer_net.h"

/* After the receiver's end of stream has been read on socket: 1 when every
 * byte sent (and the end of the stream) has been acknowledged, 0 when some
 * are not yet, -1 when the connection was reset. Where the system cannot
 * tell (Winsock), 1: the close is then taken as it is. */
int peer_sent_acknowledged(PeerSocket socket);

#endif
