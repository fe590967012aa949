/*
 * The tray icon animation: every new history entry plays a few icon files
 * in NIRU's notification-area icon (id 1 under NIRU's window) on a worker
 * thread, then shows the resting icon, the queue icon while queue mode is
 * on and the idle icon otherwise. A named mutex lets one animation run at
 * a time; the others are dropped.
 */
#ifndef CLIP_CLIP_TRAY_WIN_H
#define CLIP_CLIP_TRAY_WIN_H

#include <windows.h>
#include <stdint.h>

#include "clip/tray_names.h"

/* The longest pause per frame, in milliseconds: a longer ChangeInterval is
 * taken as this. */
enum { TRAY_INTERVAL_MAX_MS = 10000 };

/* What one animation thread works on; it owns the record and frees it. */
struct TrayAnimation {
    HMODULE module;                          /* NIRUClip's module, for LoadImageA */
    HWND host;                               /* NIRU's window, owner of the tray icon */
    uint32_t icon_id;                        /* always HOST_TRAY_ICON_ID */
    char frame_base_name[TRAY_NAME_BYTES];   /* frames are <base>0.ico, <base>1.ico, ... */
    int32_t frame_count;                     /* 0 or less: no frames */
    uint32_t interval;                       /* ms after each frame, at most TRAY_INTERVAL_MAX_MS */
    char resting_icon_name[TRAY_NAME_BYTES]; /* shown last; empty: none */
};

/* Starts one animation thread on copies of the names and numbers: frames
 * named after frame_base (a final ".ico" dropped; null: no frames), each
 * followed by a pause of interval ms (at most TRAY_INTERVAL_MAX_MS), then
 * resting_icon (null or "": none). The thread keeps the plug-in loaded until
 * it ends (support/plugin_thread_win.h). Returns 1 when the thread runs, 0 when
 * nothing will happen. */
int start_tray_animation(HWND host, HMODULE module, const char *frame_base, int32_t frame_count,
                         uint32_t interval, const char *resting_icon);

/* Shows the resting icon of the current queue mode without animation (a
 * thread as above). Returns what start_tray_animation returns. */
int refresh_tray_icon(HWND host);

#endif
