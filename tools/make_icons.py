#!/usr/bin/env python3
"""Draws NIRUClip's sample tray icons into clip/icons/.

A clipboard in three states: clip-idle.ico (resting, queue mode off),
clip-queue.ico (resting, queue mode on: numbered queue lines) and the
animation frames clip-change0.ico .. clip-change3.ico (a new sheet lands on
the board, its lines fill in). Each file holds a 16 x 16 and a 32 x 32
image, 32-bit colour with alpha. Pure Python, no image library needed.

Usage: tools/make_icons.py [output-folder]   (default: clip/icons)
"""
import os
import struct
import sys

SIZE = 16
CLEAR = None
BOARD = (150, 96, 48)
BOARD_EDGE = (96, 60, 28)
CLIP = (170, 170, 180)
CLIP_EDGE = (90, 90, 100)
PAPER = (255, 255, 255)
LINE = (150, 150, 150)
QUEUE = (40, 90, 210)
NEW = (240, 140, 20)
FLASH = (255, 220, 40)


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if 0 <= x < SIZE and 0 <= y < SIZE:
                img[y][x] = colour


def board(img):
    rect(img, 2, 2, 13, 15, BOARD_EDGE)
    rect(img, 3, 3, 12, 14, BOARD)


def clip(img):
    rect(img, 5, 0, 10, 3, CLIP_EDGE)
    rect(img, 6, 1, 9, 2, CLIP)


def paper(img, top=4):
    rect(img, 4, top, 11, top + 9, PAPER)


def idle():
    img = blank()
    board(img)
    paper(img)
    for y in (6, 8, 10, 12):
        rect(img, 5, y, 10, y, LINE)
    clip(img)
    return img


def queue():
    img = blank()
    board(img)
    paper(img)
    for y in (6, 9, 12):
        rect(img, 5, y, 5, y, QUEUE)       # the bullet of a queued entry
        rect(img, 7, y, 10, y, QUEUE)
    clip(img)
    return img


def change(frame):
    """Frame 0: the new sheet hangs above the board; 1: it lands; 2 and 3:
    its lines fill in, with a flash in the corner on the last frame."""
    img = blank()
    board(img)
    if frame == 0:
        paper(img, top=1)
        rect(img, 5, 5, 10, 5, NEW)
    else:
        paper(img)
        lines = {1: 1, 2: 3, 3: 4}[frame]
        for y in (6, 8, 10, 12)[:lines]:
            rect(img, 5, y, 10, y, NEW)
    clip(img)
    if frame == 3:
        for x, y in ((14, 1), (13, 0), (15, 0), (13, 2), (15, 2), (14, 0), (14, 2), (13, 1), (15, 1)):
            img[y][x] = FLASH if (x, y) != (14, 1) else (255, 255, 255)
    return img


def scaled(img, factor):
    return [[img[y // factor][x // factor] for x in range(SIZE * factor)]
            for y in range(SIZE * factor)]


def dib(img):
    """One icon image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    n = len(img)
    header = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(img):
        for colour in row:
            if colour is None:
                pixels += b'\0\0\0\0'
            else:
                r, g, b = colour
                pixels += bytes((b, g, r, 255))
    mask = bytearray()
    row_bytes = ((n + 31) // 32) * 4
    for row in reversed(img):
        bits = bytearray(row_bytes)
        for x, colour in enumerate(row):
            if colour is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(img):
    images = [img, scaled(img, 2)]
    datas = [dib(i) for i in images]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for i, data in zip(images, datas):
        n = len(i)
        out += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(datas)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'clip', 'icons')
    os.makedirs(folder, exist_ok=True)
    icons = {'clip-idle.ico': idle(), 'clip-queue.ico': queue()}
    for frame in range(4):
        icons['clip-change%d.ico' % frame] = change(frame)
    for name, img in sorted(icons.items()):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(ico(img))
        print(os.path.join(folder, name))


if __name__ == '__main__':
    main()
