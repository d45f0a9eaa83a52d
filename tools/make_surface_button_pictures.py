#!/usr/bin/env python3
"""Draws the pictures of the control-surface picker's three buttons.

Each button has four 16x16 pictures (normal, pressed, focused, disabled) in the
standard button colours (black, dark grey, light grey, white), which the
button replaces by the system's colours when it loads them:
  886-889  add a surface (a plus)
  470, 476, 474, 478  remove the selected surface (a minus)
  920, 923, 922, 921  change the selected surface's ports (two plugs)
Run it after changing a picture; it needs nothing beyond the standard library.
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

SIZE = 16
BLACK = (0, 0, 0)
DARK = (128, 128, 128)
LIGHT = (192, 192, 192)
WHITE = (255, 255, 255)


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def plus(p, ink, dx, dy):
    for i in range(4, 12):
        for w in (7, 8):
            p[w + dy][i + dx] = ink
            p[i + dy][w + dx] = ink


def minus(p, ink, dx, dy):
    for i in range(4, 12):
        for w in (7, 8):
            p[w + dy][i + dx] = ink


def plugs(p, ink, dx, dy):
    # A plug on the left and a socket on the right, joined by a cable.
    for y in range(5, 11):
        for x in range(2, 6):
            p[y + dy][x + dx] = ink
    for y in (6, 9):
        p[y + dy][6 + dx] = ink
        p[y + dy][7 + dx] = ink
    for y in range(5, 11):
        p[y + dy][10 + dx] = ink
        p[y + dy][13 + dx] = ink
    for x in range(10, 14):
        p[5 + dy][x + dx] = ink
        p[10 + dy][x + dx] = ink
    for x in range(6, 10):
        p[12 + dy][x + dx] = ink
    p[11 + dy][3 + dx] = ink
    p[12 + dy][3 + dx] = ink
    for x in range(3, 6):
        p[12 + dy][x + dx] = ink


def button(draw, state):
    p = [[LIGHT] * SIZE for _ in range(SIZE)]
    pressed = state == "selected"
    top_left, bottom_right = (DARK, WHITE) if pressed else (WHITE, DARK)
    # A disabled button has no black at all, only greys.
    outer = bottom_right if pressed else DARK if state == "disabled" else BLACK
    for i in range(SIZE):
        p[0][i] = top_left
        p[i][0] = top_left
        p[SIZE - 1][i] = outer
        p[i][SIZE - 1] = outer
    for i in range(1, SIZE - 1):
        p[SIZE - 2][i] = bottom_right if not pressed else LIGHT
        p[i][SIZE - 2] = bottom_right if not pressed else LIGHT
    shift = 1 if pressed else 0
    if state == "disabled":
        draw(p, WHITE, 1, 1)
        draw(p, DARK, 0, 0)
    else:
        draw(p, BLACK, shift, shift)
    if state == "focused":
        for i in range(2, SIZE - 2, 2):
            p[2][i] = BLACK
            p[SIZE - 3][i] = BLACK
            p[i][2] = BLACK
            p[i][SIZE - 3] = BLACK
    return p


def main():
    sets = [(plus, (886, 887, 888, 889)), (minus, (470, 476, 474, 478)), (plugs, (920, 923, 922, 921))]
    for draw, ids in sets:
        for state, number in zip(("normal", "selected", "focused", "disabled"), ids):
            png(os.path.join(OUT, "%d.png" % number), button(draw, state))


if __name__ == "__main__":
    main()
