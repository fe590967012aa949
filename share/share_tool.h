/* NIRUShare's tool function and the routine that stops everything. */
#ifndef SHARE_SHARE_TOOL_H
#define SHARE_SHARE_TOOL_H

#include "share/share_settings.h"

/* Stops the server and every send in flight, then releases the lists and
 * resets the record to the stopped state. */
void stop_sharing(ShareSettings *record);

#endif
