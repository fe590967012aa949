/*
 * Paste-key injection: makes the application in the foreground paste the
 * clipboard by synthesising the paste key combination that NIRU's options
 * name for its window (or NIRU's default combination). Used by the stack
 * and select tools.
 */
#ifndef CLIP_PASTE_KEYS_WIN_H
#define CLIP_PASTE_KEYS_WIN_H

#include <windows.h>
#include <stdint.h>

/* Used when NIRU answers WM_HOST_GET_OPTIONS without an option block: the
 * paste keys of the Windows convention, Ctrl+V, without a wait. */
enum {
    PASTE_FALLBACK_MODIFIERS = 0x2, /* Ctrl */
    PASTE_FALLBACK_KEY = 0x56,      /* V */
};

/* Makes target's application paste. Asks host for the option block on every
 * call, reads target's title and class name (255 bytes at most each; an
 * unreadable one counts as empty), waits without limit until Alt, Ctrl and
 * Shift are up, then sends the combination of every rule whose patterns
 * match, in rule order, each after its own wait; when none applies, the
 * default combination after the default wait. Returns 1 when a rule's
 * combination was sent, else the result of send_key_combo for the default.
 * Without an option block it sends PASTE_FALLBACK_* (Ctrl+V). */
int send_paste_keys(HWND host, HWND target);

/* Sleeps wait milliseconds (none for 0), then hands to the system in one
 * SendInput call: presses of the modifiers in the set (Alt, Ctrl, Shift,
 * Windows, in that order; other bits ignored), a press and a release of key
 * when key is not 0, and releases of the modifiers in the same order as the
 * presses. Returns 1 when the system accepted the input, 0 when it did not
 * or there was nothing to send. */
int send_key_combo(uint32_t wait, int32_t modifiers, int32_t key);

#endif
