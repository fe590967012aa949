/* peer_sent.h on Windows: Winsock does not tell which bytes are
 * acknowledged (SIO_TCP_INFO has only what is in flight, from Windows 10
 * 1703 on), so the receiver's close is taken as it is. */
#include "peer/peer_sent.h"

#include <winsock2.h>

int peer_sent_acknowledged(PeerSocket socket)
{
    int error = 0;
    int length = sizeof error;
    if (getsockopt((SOCKET)socket, SOL_SOCKET, SO_ERROR, (char *)&error, &length) == 0 &&
        error != 0)
        return -1;
    return 1;
}
