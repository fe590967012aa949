/* NIRUShare's tool function and the routine that stops everything. */
#ifndef SHARE_SHARE_TOOL_WIN_H
#define SHARE_SHARE_TOOL_WIN_H

#include "share/share_settings_win.h"

/* Stops the server (stop_server: its listener has ended on return) and
 * every client's sender (stop_sends: signalled, its worker ends on its
 * own with a reference of its own), then releases the lists and resets the
 * record to the stopped state. On a record already stopped with empty
 * lists it only resets the fields. Runs on the host's thread and answers
 * messages sent to it meanwhile. */
void stop_sharing(ShareSettings *record);

#endif
