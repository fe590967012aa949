/*
 * The folding tool clip_history and its property dialog (see
 * clip_history_win.h). The new top-level list is built unlinked from entries
 * taken newest first, from wherever they sit, and then put in place of the
 * old one; what is left of the old tree is freed.
 */
#include "clip/clip_history_win.h"

#include "clip/clip_resource.h"
#include "clip/clip_settings.h"
#include "clip/clip_shared_win.h"
#include "clip/folder_title.h"
#include "support/items_win.h"

HostItem *create_history_folder(HWND host, const char *pattern, int32_t history_max,
                                int32_t folder_index, int32_t folder_item_max)
{
    char title[FOLDER_TITLE_BYTES];
    /* A title that does not fit comes back cut, and is used cut. */
    build_folder_title(title, pattern, history_max, folder_index, folder_item_max);
    return create_item(host, ITEM_KIND_FOLDER, title);
}

/* The new top-level list: its head and its last item. */
struct FoldedList {
    HostItem *head;
    HostItem *last;
};

static void append_top_level(FoldedList *list, HostItem *item)
{
    if (list->last == NULL)
        list->head = item;
    else
        list->last->next = item;
    list->last = item;
}

/* Fills folders after the top-level entries. Returns 1 when folding went as
 * far as it should, 0 when the host could not make a folder. */
static int fold_into_folders(HWND host, const ClipSettings *settings, FoldedList *list)
{
    for (int32_t j = 0; j < settings->FolderMax; j++) {
        /* The folder is made before its first entry is taken, so that an
         * entry is never left without a place. */
        if (get_first_entry(host) == NULL)
            return 1;
        HostItem *folder = create_history_folder(host, settings->FolderNameFormat,
                                                 settings->HistoryMax, j, settings->FolderItemMax);
        if (folder == NULL)
            return 0;
        append_top_level(list, folder);
        HostItem *inner_last = NULL;
        for (int32_t i = 0; i < settings->FolderItemMax; i++) {
            HostItem *entry = take_first_entry(host);
            if (entry == NULL)
                return 1;
            if (inner_last == NULL)
                folder->child = entry;
            else
                inner_last->next = entry;
            inner_last = entry;
        }
    }
    return 1;
}

extern "C" int WINAPI clip_history(HWND host, ToolInvocation *invocation, ToolItemList *items)
{
    (void)items;
    if (!(invocation->call_type & CALL_HISTORY_ADDED))
        return 1;
    const ClipSettings *settings = clip_settings();
    FoldedList list = {NULL, NULL};
    int ran_out = 0;
    for (int32_t kept = 0; kept < settings->HistoryMax; kept++) {
        HostItem *entry = take_first_entry(host);
        if (entry == NULL) {
            ran_out = 1;
            break;
        }
        append_top_level(&list, entry);
    }
    int folded_all = 1;
    if (!ran_out && settings->FolderItemMax > 0)
        folded_all = fold_into_folders(host, settings, &list);

    HostItem *root = (HostItem *)SendMessageA(host, WM_HOST_GET_HISTORY, 0, 0);
    if (root != NULL) {
        if (folded_all) {
            /* The entries beyond the capacity, old folders and containers. */
            free_item(host, root->child);
        } else if (root->child != NULL) {
            /* No folder could be made: nothing is deleted on account of the
             * host's failure. The rest of the history stays, as it stands,
             * after the new list and is folded on the next call. */
            append_top_level(&list, root->child);
        }
        root->child = list.head;
    } else {
        free_item(host, list.head);
    }
    notify_history_changed(host);
    return 1;
}

/* Dialog procedure of dialog 101; answers FALSE to every message. */
static INT_PTR CALLBACK history_property_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                                     LPARAM lparam)
{
    ClipSettings *settings = clip_property_record(dialog, message, lparam);
    if (settings == NULL)
        return FALSE;
    if (message == WM_INITDIALOG) {
        SetDlgItemInt(dialog, IDC_HISTORY_MAX, (UINT)settings->HistoryMax, FALSE);
        SetDlgItemInt(dialog, IDC_FOLDER_MAX, (UINT)settings->FolderMax, FALSE);
        SetDlgItemInt(dialog, IDC_FOLDER_ITEM_MAX, (UINT)settings->FolderItemMax, FALSE);
        SetDlgItemTextA(dialog, IDC_FOLDER_NAME_FORMAT, settings->FolderNameFormat);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        /* An empty field reads as 0. */
        settings->HistoryMax = (int32_t)GetDlgItemInt(dialog, IDC_HISTORY_MAX, NULL, FALSE);
        settings->FolderMax = (int32_t)GetDlgItemInt(dialog, IDC_FOLDER_MAX, NULL, FALSE);
        settings->FolderItemMax = (int32_t)GetDlgItemInt(dialog, IDC_FOLDER_ITEM_MAX, NULL, FALSE);
        GetDlgItemTextA(dialog, IDC_FOLDER_NAME_FORMAT, settings->FolderNameFormat,
                        CLIP_NAME_BYTES);
        EndDialog(dialog, 1);
    } else if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}

extern "C" int WINAPI clip_history_property(HWND parent, void *host_data)
{
    (void)host_data;
    return run_clip_property(parent, IDD_CLIP_HISTORY, history_property_dialog_proc);
}
