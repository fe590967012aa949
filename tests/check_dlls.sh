#!/usr/bin/env bash
# Reads the built plug-ins: each must be a PE32 (i386) DLL whose export table
# holds exactly its plain export names and which imports only DLLs that every
# Windows has. Usage: check_dlls.sh BIN_DIR
set -euo pipefail
bin=${1:?usage: check_dlls.sh BIN_DIR}
objdump=i686-w64-mingw32-objdump
system_dlls="kernel32.dll user32.dll gdi32.dll shell32.dll advapi32.dll msvcrt.dll ws2_32.dll
winmm.dll comctl32.dll ole32.dll bcrypt.dll crypt32.dll"
declare -A expected=(
  [NIRUClip.dll]="clip_cat clip_copy clip_history clip_history_property clip_queue clip_save clip_save_property clip_search clip_select clip_stack clip_tray clip_tray_property clip_uri get_tool_info"
  [NIRUShare.dll]="clipbord_share clipbord_share_property get_tool_info"
  [NIRUReplace.dll]="get_tool_info rep_dic rep_dic_property"
)
failed=0
for dll in NIRUClip.dll NIRUShare.dll NIRUReplace.dll; do
  file="$bin/$dll"
  if [ ! -f "$file" ]; then echo "FAIL $dll: not built"; failed=1; continue; fi
  dump=$(LC_ALL=C $objdump -p "$file")
  if ! grep -q "file format pei-i386" <<<"$dump"; then
    echo "FAIL $dll: not a PE32 i386 image"; failed=1
  fi
  if ! sed -n '/^Characteristics/,/^[A-Z]/p' <<<"$dump" | grep -qw "DLL"; then
    echo "FAIL $dll: not a DLL"; failed=1
  fi
  # Export names: the lines "[ n] name" of the name-pointer table.
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[[:space:]]*\[ *[0-9]+\] /{print $3} t&&/^$/{t=0}' <<<"$dump" | sort | tr '\n' ' ' | sed 's/ $//')
  want=$(tr ' ' '\n' <<<"${expected[$dll]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$exports" != "$want" ]; then
    echo "FAIL $dll: exports are [$exports], expected [$want]"; failed=1
  fi
  for imported in $(awk '/DLL Name:/{print tolower($3)}' <<<"$dump"); do
    if ! grep -qw -- "$imported" <<<"$system_dlls"; then
      echo "FAIL $dll: imports $imported, which is not a Windows system DLL"; failed=1
    fi
  done
  [ $failed -eq 0 ] && echo "ok $dll: $(awk '/DLL Name:/{printf "%s ", $3}' <<<"$dump")"
done
exit $failed
