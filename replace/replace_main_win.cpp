/*
 * NIRUReplace's entry points: library attach and its one tool row.
 */
#include <windows.h>

#include "replace/dictionary_folder.h"
#include "support/host_interface_win.h"
#include "support/plugin_module_win.h"

// Offers the host a single tool row and, when the library is attached to a process, records the
// module and then puts the saved dictionary folder in force.
static const ToolRow REPLACE_TOOLS[] = {
    {"\x8E\xAB\x8F\x91\x92\x75\x82\xAB\x8A\xB7\x82\xA6" /* 辞書置き換え */, "rep_dic", "",
     CALL_USER | CALL_USER_ALT},
};

extern "C" int WINAPI get_tool_info(void *host_data, uint32_t index, ToolDescriptor *descriptor)
{
    (void)host_data;
    return fill_tool_descriptor(REPLACE_TOOLS, 1, index, descriptor);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        set_plugin_module(instance, "Velkin");
        char folder[DICT_FOLDER_BYTES] = "";
        // When loading fails, the setting stays as it started, an empty string from static zero
        // initialisation, and the attach still succeeds.
        if (load_dict_folder(folder))
            set_dict_folder(folder);
    }
    return TRUE;
}
