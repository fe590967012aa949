/* peer_sent.h on Linux: SO_ERROR and the send queue (SIOCOUTQ). */
#include "peer/peer_sent.h"

#include <errno.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

int peer_sent_acknowledged(PeerSocket socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt((int)socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return -1;
    /* Bytes sent or queued and not yet acknowledged, the end of the stream
     * included until it is. */
    int unacknowledged = 0;
    if (ioctl((int)socket, SIOCOUTQ, &unacknowledged) != 0)
        return 1;
    return unacknowledged == 0 ? 1 : 0;
}
