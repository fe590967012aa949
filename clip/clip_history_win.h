/*
 * History folding: after every new entry the newest HistoryMax entries stay
 * at the top level, the next ones go into up to FolderMax new folders of
 * FolderItemMax entries each, and every older entry is deleted.
 */
#ifndef CLIP_CLIP_HISTORY_WIN_H
#define CLIP_CLIP_HISTORY_WIN_H

#include <windows.h>
#include <stdint.h>

#include "support/host_interface_win.h"

/* A new unlinked folder item (the caller links it into the tree or frees
 * it) titled by pattern for folder folder_index (0: the first), or null
 * when the host cannot make one. A title longer than 255 bytes is cut. */
HostItem *create_history_folder(HWND host, const char *pattern, int32_t history_max,
                                int32_t folder_index, int32_t folder_item_max);

#endif
