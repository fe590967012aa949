#!/usr/bin/env bash
# Tour of the paste tools and forced copy: paste_target.exe plays the
# application in front (a window with a focused edit field, in a process of
# its own); standin.exe loads NIRUClip.dll and presses the tools, which
# paste by synthesised Ctrl+V into that field.
set -euo pipefail
top=${top:-$(cd "$(dirname "$0")/.." && pwd)}
bin=${NIRU_BIN:-$top/build/win32/bin}
wine_run() { "$top/tools/wine-run.sh" "$@"; }
target() { wine_run "$bin/paste_target.exe" "$@"; }
standin() { wine_run "$bin/standin.exe" -; }

echo "== Paste tools: stack, queue, select; forced copy"
echo "paste_target.exe stands for the application in front; its field receives the pastes."
wine_run "$bin/paste_target.exe" &
target_pid=$!
trap 'target close >/dev/null 2>&1 || true; wait "$target_pid" 2>/dev/null || true' EXIT
target wait "" >/dev/null

echo
echo "== clip_stack: history C, B, A (newest first); two presses"
echo "Each press pastes the newest entry, waits 100 ms (the command line), drops that"
echo "entry and puts the next one on the clipboard."
standin <<'EOF'
load NIRUClip.dll
paste-default 2 0x56 0
copy A
copy B
copy C
history
call clip_stack user
echo -- after the first press:
expect-clipboard B
call clip_stack user
echo -- NIRU records each change of the clipboard, the one to B included:
history
EOF
echo "The field now reads: $(target wait CB)"

echo
echo "== clip_stack with a history that makes no entry of a repeat of its newest entry"
echo "Putting B back on the clipboard then adds nothing: three presses paste C, B, A."
standin <<'EOF'
load NIRUClip.dll
paste-default 2 0x56 0
skip-repeats 1
copy A
copy B
copy C
call clip_stack user
call clip_stack user
call clip_stack user
expect-history
EOF
echo "The field now reads: $(target wait CBCBA)"

echo
echo "== clip_queue + clip_stack: queue mode pastes in copying order"
echo "With queue mode on, the history holds only what was copied since, oldest first;"
echo "each press puts the oldest on the clipboard, pastes it and takes it off the queue."
standin <<'EOF'
load NIRUClip.dll
paste-default 2 0x56 0
copy Old
call clip_queue user
copy one,
copy two,
copy three
history
call clip_stack user
call clip_stack user
echo -- two presses later:
history
call clip_stack user
echo -- a press on the empty queue pastes nothing, and the next copy is queued as usual:
call clip_stack user
copy four
expect-history four
echo -- queue mode off: the former history comes back after what is still queued
call clip_queue user
history
EOF
echo "The field now reads: $(target wait CBCBAone,two,three)"

echo
echo "== clip_select: the Nth entry of the walk (folders counted), history left alone"
standin <<'EOF'
load NIRUClip.dll
paste-default 2 0x56 0
set-history E1 [F: E2 E3] E4
cmdline clip_select 3
call clip_select user
expect-clipboard E3
echo -- number 0, a negative number, a word or a number past the end paste nothing:
cmdline clip_select 0
call clip_select user
cmdline clip_select -2
call clip_select user
cmdline clip_select two
call clip_select user
cmdline clip_select 9
call clip_select user
expect-clipboard E3
EOF
echo "The field now reads: $(target wait CBCBAone,two,threeE3)"

echo
echo "== Paste rules: NIRU's per-window paste keys"
echo "A rule for windows titled 'Paste t*' sends Shift+Insert instead of the default."
standin <<'EOF'
load NIRUClip.dll
paste-default 2 0x56 0
paste-rule "Paste t*" "" 4 0x2D 0
set-history Rule
call clip_select user
EOF
echo "The field now reads: $(target wait 'CBCBAone,two,threeE3Rule')"

echo
echo "== clip_copy: forced copy of the text under the mouse pointer"
echo "The pointer rests on the target's label, which cannot be selected; the smallest"
echo "window under the pointer is asked for its text, which goes to the clipboard."
target point
standin <<'EOF'
load NIRUClip.dll
call clip_copy user
clipboard
EOF
