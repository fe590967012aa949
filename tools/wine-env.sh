# The Wine environment of every test, demo and screenshot run, in one place
# (sourced by wine-run.sh, wine-prefix.sh, wine-prefix-settings.sh,
# show-dialog.sh and the screenshot scripts): 32-bit Wine, the Japanese
# locale (so that the ANSI code page is 932, as on the Japanese Windows NIRU
# runs on), no debug channels, and neither Mono nor Gecko offered to a fresh
# prefix. WINEPREFIX is the caller's: each script names its own prefix.
# Callers may keep their own WINEDEBUG or WINEDLLOVERRIDES.
export WINEARCH=win32
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
