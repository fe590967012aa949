/* NIRUShare's tool function and the routine that stops everything. */
#ifndef SHARE_SHARE_TOOL_WIN_H
#define SHARE_SHARE_TOOL_WIN_H

#include "share/share_running_win.h"

/* Stops the server (stop_server: its listener has ended on return) and
 * every client's sender (stop_sends: signalled, its worker ends on its
 * own with a reference of its own), then releases the running state
 * (release_share_running); the settings in force are left as they are,
 * and may be replaced from then on. On a record already stopped it only
 * resets the fields. Runs on the host's thread and answers messages sent
 * to it meanwhile. */
void stop_sharing(ShareRunning *record);

#endif
