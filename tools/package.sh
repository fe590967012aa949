#!/usr/bin/env bash
# Makes the release: dist/niru-plugins-VERSION.zip, holding what a NIRU user
# installs and reads (the three DLLs, the sample dictionaries beside them,
# the sample tray icons in icons\, niru-share.exe, the user guide in
# Japanese and English with its screenshots, the wire protocol, the change
# log, the licence and SHA256SUMS over every other file), and
# dist/niru-plugins-VERSION.zip.sha256 beside it. Installs what is missing
# and builds the win32 tree first (unless --build names another tree). File
# times in the zip are those of the last commit, so that the same sources
# give the same zip.
# Usage: tools/package.sh [--build DIR] [--dist DIR]   (defaults: build/win32, dist)
set -euo pipefail
export TZ=UTC
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/win32
dist=$top/dist
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --dist) dist=$2; shift 2 ;;
    -h|--help) sed -n '2,/^# Usage/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
version=$(head -n 1 "$top/VERSION")
name=niru-plugins-$version
if [ "$build" = "$top/build/win32" ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh" win32
fi
bin=$build/bin
for f in NIRUClip.dll NIRUShare.dll NIRUReplace.dll niru-share.exe; do
  [ -f "$bin/$f" ] || { echo "package.sh: $bin/$f is not built" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/$name
mkdir -p "$root/icons" "$root/docs/guide/ja" "$root/docs/guide/en" "$root/docs/images"
# Symbols are of no use to a user: the programs go stripped.
for f in NIRUClip.dll NIRUShare.dll NIRUReplace.dll niru-share.exe; do
  i686-w64-mingw32-strip --strip-unneeded -o "$root/$f" "$bin/$f"
done
cp "$top"/replace/dictionaries/*.dic "$root/"
cp "$top"/clip/icons/*.ico "$root/icons/"
cp "$top/docs/guide/ja/README.md" "$root/docs/guide/ja/"
cp "$top/docs/guide/en/README.md" "$root/docs/guide/en/"
cp "$top"/docs/images/*.png "$root/docs/images/"
cp "$top/docs/protocol.md" "$root/docs/"
cp "$top/CHANGELOG.md" "$top/LICENSE" "$root/"
# Windows readers: CR LF line ends and code page 932 in the plain-text list
# of what the package holds, with the way to the guide.
samples=$(cd "$top/replace/dictionaries" && ls *.dic | paste -sd ' ')
printf '%s\r\n' "NIRU plug-ins $version: NIRUClip, NIRUShare, NIRUReplace, niru-share" '' \
  'docs/guide/ja/README.md  ユーザーガイド (日本語): まずこちらを読んでください' \
  'docs/guide/en/README.md  User guide (English): start here' '' \
  'NIRUClip.dll      クリップボードの道具 10 種 / ten clipboard tools' \
  'NIRUShare.dll     マシンの間のクリップボード共有 / clipboard sharing between machines' \
  'NIRUReplace.dll   辞書による置き換え / dictionary replacement' \
  'niru-share.exe    NIRUShare と通信するコマンドライン / command-line peer of NIRUShare' \
  "*.dic             見本の辞書 / sample dictionaries: $samples" \
  'icons\            トレイアイコンの見本 / sample tray icons' \
  'docs\             ガイド、画面の画像、通信手順 / the guide, its pictures, the protocol' \
  'README.txt        このファイル / this file' \
  'CHANGELOG.md      変更履歴 / change log' \
  'LICENSE           使用許諾 (MIT) / licence (MIT)' \
  'SHA256SUMS        各ファイルの SHA-256 / SHA-256 of every file' |
  iconv -f UTF-8 -t CP932 >"$root/README.txt"
(cd "$root" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  xargs -d '\n' sha256sum >SHA256SUMS)

# The same sources give the same zip: fixed times, fixed order, no extra fields.
stamp=$(git -C "$top" log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null ||
  date -u +%Y%m%d%H%M.%S)
find "$root" -exec touch -h -t "$stamp" {} +
mkdir -p "$dist"
zip_file=$dist/$name.zip
rm -f "$zip_file"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D "$zip_file" -@)
(cd "$dist" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "$zip_file"
