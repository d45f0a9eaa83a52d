#!/usr/bin/env python3
"""Draws the pictures of the console strips' send rows.

1002 and 1003: the send on/off button, off and on (16x12).
1004 and 1005: the pre/post-fader button, pre and post (16x12).
1008 and 1009: the send pan and send level knobs, 76 frames of 20x20 side by
side, the pointer turning from -135 to +135 degrees.
1030: the value field behind the send's level and pan texts (34x14).
1054: the send destination drop-down (64x14).
Run it after changing a picture; it needs nothing beyond the standard library.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_strip_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

FACE = (72, 76, 84)
DARK = (36, 38, 44)
LIGHT = (150, 156, 168)
LIT = (90, 200, 120)
AMBER = (220, 170, 60)
INK = (230, 232, 236)


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def box(pixels, left, top, right, bottom, fill, edge):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            border = y in (top, bottom) or x in (left, right)
            pixels[y][x] = edge if border else fill


def button(lamp):
    p = canvas(16, 12, FACE)
    box(p, 0, 0, 15, 11, FACE, DARK)
    box(p, 4, 3, 11, 8, lamp, DARK)
    return p


def knob(frames, lit):
    size = 20
    p = canvas(size * frames, size, FACE)
    c = (size - 1) / 2.0
    for f in range(frames):
        x0 = f * size
        for y in range(size):
            for x in range(size):
                d = math.hypot(x - c, y - c)
                if d <= 8.5:
                    p[y][x0 + x] = DARK if d > 7.5 else LIGHT
        angle = math.radians(-135 + 270.0 * f / (frames - 1))
        for step in range(2, 8):
            px = int(round(c + step * math.sin(angle)))
            py = int(round(c - step * math.cos(angle)))
            p[py][x0 + px] = lit
    return p


def field(w, h):
    p = canvas(w, h, DARK)
    box(p, 0, 0, w - 1, h - 1, DARK, LIGHT)
    return p


def dropdown():
    p = field(64, 14)
    for row in range(4):
        for x in range(56 + row, 63 - row):
            p[5 + row][x] = INK
    return p


PICTURES = {
    1002: lambda: button(FACE),
    1003: lambda: button(LIT),
    1004: lambda: button(FACE),
    1005: lambda: button(AMBER),
    1008: lambda: knob(76, AMBER),
    1009: lambda: knob(76, LIT),
    1030: lambda: field(34, 14),
    1054: dropdown,
}

if __name__ == "__main__":
    for number, draw in PICTURES.items():
        with open(os.path.join(OUT, "%d.png" % number), "wb") as f:
            f.write(png(draw()))
