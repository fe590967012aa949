/*
 * What the paste tests and the demo know of paste_target.exe, the stand-in
 * for the application in front: its window class, its controls, and the
 * messages that drive it from another process.
 */
#ifndef TESTS_WIN_PASTE_TARGET_H
#define TESTS_WIN_PASTE_TARGET_H

#include <windows.h>

/* Top-level window of the target; its caption is PASTE_TARGET_TITLE until
 * someone sets another. */
#define PASTE_TARGET_CLASS "NiruPasteTarget"
#define PASTE_TARGET_TITLE "Paste target"
#define PASTE_TARGET_LABEL "A label that cannot be selected"

enum {
    /* The focused edit control that receives the pasted text. */
    PASTE_TARGET_EDIT_ID = 1,
    /* A hidden read-only edit control holding the log of the key messages
     * the target's thread received, oldest first, one token each, separated
     * by spaces: "D" (WM_KEYDOWN, WM_SYSKEYDOWN) or "U" (WM_KEYUP,
     * WM_SYSKEYUP), then "vk/scan/extended" in decimal, the scan code from
     * lParam bits 16-23 and the extended flag from bit 24: "D17/29/1". */
    PASTE_TARGET_LOG_ID = 2,
    /* A label below the field, for the forced copy of the demo. */
    PASTE_TARGET_LABEL_ID = 3,
    /* Sent to the top-level window: empties the edit field and the log,
     * brings the window to the front and focuses the edit field. Answers 1. */
    PASTE_TARGET_RESET = WM_APP + 1,
};

#endif
