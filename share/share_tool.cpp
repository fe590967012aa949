/*
 * The tool function through which NIRU's events reach NIRUShare, and the
 * stop routine. The server and the sender are not written yet: the tool
 * does nothing and stopping only resets the record.
 */
#include "share/share_tool.h"
#include "support/host_interface.h"

void stop_sharing(ShareSettings *record)
{
    clear_share_settings(record);
}

extern "C" int WINAPI clipbord_share(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)host;
    (void)invocation;
    (void)items;
    return 1;
}

extern "C" int WINAPI clipbord_share_property(HWND parent, void *host_data)
{
    (void)parent;
    (void)host_data;
    return 1;
}
