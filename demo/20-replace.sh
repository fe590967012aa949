#!/usr/bin/env bash
# NIRUReplace's tour: named dictionaries applied to the newest entry. The
# plug-in runs from a folder of its own in the prefix, with the sample
# dictionaries beside it and DictFolder pointing there, so that the tool's
# command line can name a dictionary by its file name alone.
set -euo pipefail
top=${top:-$(cd "$(dirname "$0")/.." && pwd)}
bin=${NIRU_BIN:-$top/build/win32/bin}
: "${WINEPREFIX:?run by tools/demo.sh}"
work=$WINEPREFIX/drive_c/niru-replace-demo
rm -rf "$work"
mkdir -p "$work" "$WINEPREFIX/drive_c/niru-replace-other"
cp "$bin/NIRUReplace.dll" "$bin"/*.dic "$work/"
printf '%s\r\n' '[rep_dic]' 'DictFolder=C:\niru-replace-demo' > "$work/$(id -un).ini"
# A dictionary of the user's own: rules apply in file order, each to the
# result of the ones before; \t and \n are escapes; a line without TAB deletes.
printf 'colour\tcolor\nfavourite\tfavorite\n, \t\\n\n(draft)\n' > "$work/spelling.dic"
printf 'NIRU\tNIRU Ersetzen\n' > "$WINEPREFIX/drive_c/niru-replace-other/far.dic"

# (cmdline decodes escapes: a backslash in a path is written twice there.)
# The tool starts a worker thread and returns at once; the script waits for
# the worker to end, then for the host to take its result up.
"$top/tools/wine-run.sh" "$bin/standin.exe" <<'SCRIPT'
echo == NIRUReplace: dictionary replacement (rep_dic)
load C:\niru-replace-demo\NIRUReplace.dll
tools
echo The dictionary folder (DictFolder) is C:\niru-replace-demo; it holds the
echo sample dictionaries and spelling.dic. A command line names the dictionary.

echo -- fullwidth-to-ascii.dic: full-width letters, digits and signs to ASCII
copy ＮＩＲＵ　Ｒｅｐｌａｃｅ　１２３！（ｔｅｓｔ）
cmdline rep_dic fullwidth-to-ascii.dic
call rep_dic user
wait-threads
expect-clipboard NIRU Replace 123!(test)
echo The plug-in hands NIRU one TEXT item; the other text formats are the ones
echo the clipboard adds itself:
clipboard

echo -- crlf-to-lf.dic: CR LF line breaks of clipboard text become LF
copy first line\r\nsecond line\r\n
cmdline rep_dic crlf-to-lf.dic
call rep_dic user
wait-threads
expect-clipboard first line\nsecond line\n

echo -- spelling.dic, the user's own: colour, favourite; ", " to a line break; (draft) deleted
copy (draft)my favourite colour, your favourite colour
cmdline rep_dic spelling.dic
call rep_dic user
wait-threads
expect-clipboard my favorite color\nyour favorite color

echo -- a full path names a dictionary outside the folder
cmdline rep_dic C:\\niru-replace-other\\far.dic
copy NIRU
call rep_dic user
wait-threads
expect-clipboard NIRU Ersetzen

echo The history: each result is a new entry on top of the copy it was made from.
history
echo An empty command line opens the picker pop-up instead (a list of the folder's
echo *.dic files; Enter applies, Escape or a click elsewhere closes); the Wine tests
echo drive it with real keys.
check
SCRIPT
