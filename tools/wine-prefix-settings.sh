#!/usr/bin/env bash
# Registry settings of every test and demo prefix (called by wine-prefix.sh):
#  - fonts: the Japanese dialog fonts the plug-ins' resources name are mapped
#    to the IPA fonts (fonts-ipafont-gothic), so captions render legibly, and
#    Wine's Marlett font is put into the prefix, so caption buttons show
#    their glyphs;
#  - the http and https handlers run url_recorder.exe from the build's bin
#    folder, which logs every address the shell is asked to open (to the file
#    in NIRU_URL_LOG, else C:\niru-urls.log) instead of starting a browser;
#  - Wine's debugger is disabled, so that a program that crashes ends at
#    once (Wine prints the fault and its address) instead of waiting in the
#    debugger until the test's time-out.
# Usage: wine-prefix-settings.sh PREFIX   (bin folder: NIRU_BIN, else PREFIX/../bin)
set -euo pipefail
prefix=${1:?usage: wine-prefix-settings.sh PREFIX}
export WINEPREFIX=$prefix
. "$(dirname "$0")/wine-env.sh"
bin=${NIRU_BIN:-$(cd "$prefix/.." && pwd)/bin}

reg() { wine reg add "$@" /f >/dev/null 2>&1; }

fonts='HKCU\Software\Wine\Fonts\Replacements'
reg "$fonts" /v 'ＭＳ Ｐゴシック' /t REG_SZ /d 'IPAPGothic'
reg "$fonts" /v 'ＭＳ ゴシック' /t REG_SZ /d 'IPAGothic'
reg "$fonts" /v 'MS PGothic' /t REG_SZ /d 'IPAPGothic'
reg "$fonts" /v 'MS Gothic' /t REG_SZ /d 'IPAGothic'
reg "$fonts" /v 'MS UI Gothic' /t REG_SZ /d 'IPAPGothic'

# Wine draws the caption buttons (the close box, ...) with the letters of its
# Marlett font that stand for the glyphs. wineboot copies Wine's own fonts
# into a prefix only when they are installed (Debian: fonts-wine) at the
# time the prefix is made; without Marlett, the face asked for falls back to
# a text font and the close box shows the letter "r".
wine_fonts=/usr/share/wine/fonts
if [ -f "$wine_fonts/marlett.ttf" ]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp -n "$wine_fonts/marlett.ttf" "$prefix/drive_c/windows/Fonts/"
else
  echo "wine-prefix-settings: $wine_fonts/marlett.ttf missing (install fonts-wine):" \
    "caption buttons will show letters" >&2
fi

# An unhandled exception makes Wine start the debugger named under AeDebug
# (winedbg) and wait for it; disabled, it cannot start, and the process ends
# with the exception's code.
reg 'HKCU\Software\Wine\DllOverrides' /v winedbg.exe /t REG_SZ /d ''

recorder=$(winepath -w "$bin/url_recorder.exe" 2>/dev/null)
for scheme in http https; do
  reg "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /t REG_SZ /d "\"$recorder\" \"%1\""
done
# Registry changes reach the files when the server ends.
wineserver -w
