/*
 * The concatenation tool clip_cat: while concatenation mode is on, each
 * newly copied text is joined to the end of the text before it and the
 * joined text is put on the clipboard. NIRU records that as a further
 * entry, which the one-shot flag cat_skip_next passes over.
 */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "clip/clip_shared_win.h"
#include "support/items_win.h"
#include "support/text_builder.h"

static int cat_mode;
static int cat_skip_next;

/* previous_text followed by new_text as one heap string (free()), or null
 * when memory ran out anywhere (a builder that lost bytes joins to null), so
 * no partial text is ever handed on. */
static char *join_texts(const char *previous_text, const char *new_text, size_t *length)
{
    size_t previous_length = strlen(previous_text);
    size_t new_length = strlen(new_text);
    if (previous_length + new_length > 0x7FFFFFFE)
        return NULL;
    TextBuilder builder = text_append(NULL, previous_text, (int32_t)previous_length);
    builder = text_append(builder, new_text, (int32_t)new_length);
    char *joined = text_join(builder);
    text_free(builder);
    *length = previous_length + new_length;
    return joined;
}

/* The joined text in a new "TEXT" item that really holds it, or null. */
static HostItem *make_text_item(HWND host, const char *text, size_t length)
{
    HostItem *item = create_item(host, ITEM_KIND_FORMAT, "TEXT");
    if (item == NULL)
        return NULL;
    if (!set_item_data(host, item, text, (uint32_t)length + 1)) {
        free_item(host, item);
        return NULL;
    }
    return item;
}

/*
 * Joins the new entry's text to the previous entry's. Both texts are read
 * and the joined item is made before the new entry is taken off, and the
 * new entry is freed only once the joined text is on the clipboard, so that
 * whenever no join comes about (no previous text, no memory, or a clipboard
 * that another program held and so took nothing) the new entry stays where
 * NIRU put it, nothing empty or partial ever reaches the clipboard, and the
 * skip flag waits for no entry that will not come.
 */
static void join_new_entry(HWND host, const char *sound_file)
{
    char *new_text = copy_entry_text(host, get_first_entry(host));
    if (new_text == NULL) {
        play_tool_sound(sound_file);
        return;
    }
    char *previous_text = copy_entry_text(host, get_nth_entry(host, 2));
    char *joined = NULL;
    HostItem *item = NULL;
    if (previous_text != NULL) {
        size_t length = 0;
        joined = join_texts(previous_text, new_text, &length);
        if (joined != NULL)
            item = make_text_item(host, joined, length);
        LocalFree(previous_text);
    }
    if (item != NULL) {
        HostItem *new_entry = get_first_entry(host);
        HostItem **place = unlink_entry(host, new_entry);
        /* Set before the put: the entry NIRU makes of it is ours. */
        cat_skip_next = 1;
        if (put_on_clipboard(host, item)) {
            free_item(host, new_entry);
        } else {
            cat_skip_next = 0;
            if (place != NULL)
                relink_entry(place, new_entry);
        }
        free_item(host, item);
    }
    free(joined);
    LocalFree(new_text);
    notify_history_changed(host);
    play_tool_sound(sound_file);
}

extern "C" int WINAPI clip_cat(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    uint32_t call = invocation->call_type;
    if (call & CALL_USER) {
        /* The sound marks switching on only. */
        if (!cat_mode)
            play_tool_sound(invocation->cmd_line);
        cat_mode = !cat_mode;
        return 1;
    }
    if (!cat_mode)
        return 1;
    if ((call & CALL_HISTORY_ADDED) && !cat_skip_next)
        join_new_entry(host, invocation->cmd_line);
    else
        cat_skip_next = 0;
    return 1;
}
