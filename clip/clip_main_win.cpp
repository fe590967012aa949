/*
 * NIRUClip's entry points: library attach and detach, and the tool table
 * that get_tool_info reports to NIRU.
 */
#include <windows.h>

#include "clip/clip_settings.h"
#include "support/host_interface_win.h"
#include "support/plugin_module_win.h"

/* Titles are code page 932 bytes. */
static const ToolRow CLIP_TOOLS[] = {
    {"\x97\x9A\x97\xF0\x8A\x4B\x91\x77\x89\xBB" /* 履歴階層化 */, "clip_history", "",
     CALL_HISTORY_ADDED},
    {"\x83\x58\x83\x5E\x83\x62\x83\x4E\x97\x9A\x97\xF0" /* スタック履歴 */, "clip_stack", "100",
     CALL_USER},
    {"\x83\x4C\x83\x85\x81\x5B\x97\x9A\x97\xF0" /* キュー履歴 */, "clip_queue", "",
     CALL_USER | CALL_HISTORY_ADDED | CALL_SHUTDOWN},
    {"\x8B\xAD\x90\xA7\x83\x52\x83\x73\x81\x5B" /* 強制コピー */, "clip_copy", "", CALL_USER},
    {"\x83\x67\x83\x8C\x83\x43\x83\x41\x83\x43\x83\x52\x83\x93\x95\xCF\x89\xBB"
     /* トレイアイコン変化 */,
     "clip_tray", "", CALL_HISTORY_ADDED | CALL_STARTUP},
    {"\x55\x52\x49\x95\xE2\x8A\xAE" /* URI補完 */, "clip_uri", "http://", CALL_USER},
    /* The result page of this host takes num, lr and q as below. */
    {"\x8C\x9F\x8D\xF5\x83\x47\x83\x93\x83\x57\x83\x93" /* 検索エンジン */, "clip_search",
     "http://www.google.co.jp/search?num=50&lr=lang_ja&q=", CALL_USER},
    {"\x83\x4E\x83\x8A\x83\x62\x83\x76\x83\x7B\x81\x5B\x83\x68\x98\x41\x8C\x8B"
     /* クリップボード連結 */,
     "clip_cat", "", CALL_USER | CALL_HISTORY_ADDED},
    {"\x97\x9A\x97\xF0\x91\x49\x91\xF0" /* 履歴選択 */, "clip_select", "1", CALL_USER},
    {"\x97\x9A\x97\xF0\x95\xDB\x91\xB6" /* 履歴保存 */, "clip_save", "TEXT:${16}.txt", CALL_USER},
};

static HANDLE paste_mutex;

extern "C" int WINAPI get_tool_info(void *host_data, uint32_t index, ToolDescriptor *descriptor)
{
    (void)host_data;
    return fill_tool_descriptor(CLIP_TOOLS, sizeof CLIP_TOOLS / sizeof CLIP_TOOLS[0], index,
                                descriptor);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        set_plugin_module(instance, "Velkin");
        /* Held for as long as the library is loaded, so that clip_stack can
         * open it by name. */
        paste_mutex = CreateMutexA(NULL, FALSE, "NIRU_Paste");
        load_clip_settings(clip_settings());
    } else if (reason == DLL_PROCESS_DETACH) {
        if (paste_mutex != NULL)
            CloseHandle(paste_mutex);
        paste_mutex = NULL;
    }
    return TRUE;
}
