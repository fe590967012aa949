/*
 * The URI completion tool clip_uri: addresses in the newest entry's text
 * that lost their first bytes get them back from the command line (by
 * default "http://", uri_complete.h), and the completed text goes to the
 * clipboard, from where NIRU records it as a new entry.
 */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "clip/clip_shared_win.h"
#include "clip/uri_complete.h"
#include "support/items_win.h"
#include "support/text_builder.h"

extern "C" int WINAPI clip_uri(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (!(invocation->call_type & (CALL_USER | CALL_HISTORY_ADDED)))
        return 1;
    char *text = copy_entry_text(host, get_first_entry(host));
    if (text == NULL)
        return 1;
    TextBuilder completed = complete_uri(text, invocation->cmd_line);
    LocalFree(text);
    if (completed == NULL)
        return 1;
    char *joined = text_join(completed);
    if (joined != NULL)
        put_text_on_clipboard(host, joined, (uint32_t)strlen(joined));
    free(joined);
    text_free(completed);
    return 1;
}
