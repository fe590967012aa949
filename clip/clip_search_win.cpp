/*
 * The web search tool clip_search: every non-empty line of the newest
 * entry's text, percent-encoded (line_encoding.h), is put after the tool's
 * command line and handed to the shell, which opens it in the browser.
 */
#include <windows.h>
#include <shellapi.h>

#include "clip/clip_shared_win.h"
#include "clip/line_encoding.h"
#include "support/items_win.h"

/* One shell request per address; a failed one does not stop the others. */
static int open_address(void *ctx, const char *address)
{
    (void)ctx;
    ShellExecuteA(NULL, NULL, address, "", NULL, SW_SHOWNORMAL);
    return 1;
}

extern "C" int WINAPI clip_search(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (!(invocation->call_type & CALL_USER) || invocation->cmd_line[0] == '\0')
        return 1;
    char *text = copy_entry_text(host, get_first_entry(host));
    if (text == NULL)
        return 1;
    build_search_addresses(text, invocation->cmd_line, open_address, NULL);
    LocalFree(text);
    return 1;
}
