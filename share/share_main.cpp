/*
 * NIRUShare's entry points: library attach and detach, and its one tool row.
 */
#include "share/share_settings.h"
#include "share/share_tool.h"
#include "support/host_interface.h"
#include "support/plugin_module.h"

#include <string.h>

static const ToolRow SHARE_TOOLS[] = {
    {"\x83\x4E\x83\x8A\x83\x62\x83\x76\x83\x7B\x81\x5B\x83\x68\x8B\xA4\x97\x4C\x28\x26\x53\x29"
     /* クリップボード共有(&S) */,
     "clipbord_share", "", CALL_HISTORY_ADDED | CALL_STARTUP | CALL_SHUTDOWN},
};

extern "C" int WINAPI get_tool_info(void *host_data, uint32_t index, ToolDescriptor *descriptor)
{
    (void)host_data;
    return fill_tool_descriptor(SHARE_TOOLS, 1, index, descriptor);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        set_plugin_module(instance, "Marbo");
        /* Cleared first, so that stopping finds sockets and threads none
         * rather than 0, and has nothing to stop. */
        ShareSettings *record = share_settings();
        memset(record, 0, sizeof *record);
        clear_share_settings(record);
        stop_sharing(record);
    } else if (reason == DLL_PROCESS_DETACH) {
        stop_sharing(share_settings());
    }
    return TRUE;
}
