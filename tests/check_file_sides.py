#!/usr/bin/env python3
"""Checks the naming rule of the product folders: a file whose name ends in
_win (or _winsock) is on the Win32 side, it includes a Windows header or a
header of that side; every other file includes neither, so that it builds
natively. _posix and _openssl files are the Linux side of a portable
interface. Usage: check_file_sides.py SOURCE_ROOT. Prints each file that
breaks the rule; exit status 1 when there is one."""
import os
import re
import sys

FOLDERS = ['support', 'clip', 'share', 'replace', 'peer']
WINDOWS_HEADER = re.compile(
    r'#\s*include\s*<(windows|winsock2|ws2tcpip|commctrl|shellapi|shlobj|bcrypt|wincrypt|'
    r'mmsystem|windowsx|tlhelp32|psapi|dpapi|iphlpapi|objbase|ole2|io|conio)\.h>', re.I)
PROJECT_HEADER = re.compile(r'#\s*include\s*"([^"]+)"')
WIN32_MARKS = ('_win', '_winsock')

root = sys.argv[1] if len(sys.argv) > 1 else '.'
files = {}
for folder in FOLDERS:
    # Subfolders too (share/wire/).
    for where, subfolders, names in os.walk(os.path.join(root, folder)):
        subfolders.sort()
        for name in sorted(names):
            if name.endswith(('.cpp', '.h')):
                path = os.path.relpath(os.path.join(where, name), root)
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    files[path] = f.read()


def included(path, text):
    for name in PROJECT_HEADER.findall(text):
        if name in files:
            yield name
        else:
            local = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if local in files:
                yield local


win32 = {path for path, text in files.items() if WINDOWS_HEADER.search(text)}
grew = True
while grew:
    grew = False
    for path, text in files.items():
        if path not in win32 and any(h in win32 for h in included(path, text)):
            win32.add(path)
            grew = True

faults = 0
for path in files:
    marked = os.path.splitext(path)[0].endswith(WIN32_MARKS)
    if path in win32 and not marked:
        print(f'{path}: includes Windows headers but its name does not end in _win')
        faults += 1
    elif marked and path not in win32:
        print(f'{path}: named for the Win32 side but includes no Windows header')
        faults += 1
print(f'{len(files)} files: {len(win32)} on the Win32 side, {faults} misnamed')
sys.exit(1 if faults else 0)
