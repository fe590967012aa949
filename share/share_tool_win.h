/* NIRUShare's tool function and the routine that stops everything. */
#ifndef SHARE_SHARE_TOOL_WIN_H
#define SHARE_SHARE_TOOL_WIN_H

#include "share/share_settings_win.h"

/* Stops the server (stop_server) and every send in flight (stop_sends),
 * then releases the lists and resets the record to the stopped state. On a
 * record already stopped with empty lists it only resets the fields. */
void stop_sharing(ShareSettings *record);

#endif
