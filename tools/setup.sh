#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent: only missing packages are installed; nothing happens when all are there.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest
          g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
          wine wine32:i386 fonts-wine xvfb xauth locales fonts-ipafont-gothic
          python3 imagemagick x11-apps)

# The release: zip and unzip make and test the package; xwininfo finds the
# dictionary picker for the guide's screenshots.
packages+=(zip unzip x11-utils)

# Static analysis (test clang_tidy in each tree, tools/tidy.sh).
packages+=(clang-tidy)

# Sealed transfers: OpenSSL's libcrypto for the native tests and the Linux
# peer (the Windows builds use bcrypt.dll).
packages+=(libssl-dev)

# The member written from the published announcement (tests/peers/
# announce_member.py) seals with Python's cryptography package.
packages+=(python3-cryptography)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  $SUDO apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Win32 tests run under a Japanese locale so that the ANSI code page is 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  $SUDO sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
