#!/usr/bin/env python3
"""Draws the header icons of the track view's bus strips: bitmap 753 for a
stereo bus, bitmap 2284 for a surround bus.

Both are 16x14 on light grey (the icons' transparent colour), the size of the
track strips' header icon (757), since every strip lays its header icon out by
that size. The stereo bus is a bar that two inputs run into; the surround bus
is a ring of five speaker dots around a centre. Run it after changing a
picture; it needs nothing beyond the standard library.
"""
import math
import os

# The PNG writer of the strip size buttons' pictures, beside this script.
from make_strip_pictures import png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

W, H = 16, 14
PAPER = (192, 192, 192)
INK = (60, 60, 60)


def blank():
    return [[PAPER] * W for _ in range(H)]


def stereo_bus():
    pixels = blank()
    # The two inputs, each coming down into the bar.
    for x in (3, 8):
        for y in range(1, 7):
            pixels[y][x] = INK
    # The bar itself, three rows high, ending in an arrow head: the bus's output.
    for y in range(7, 10):
        for x in range(1, 12):
            pixels[y][x] = INK
    for x, half in ((12, 3), (13, 2), (14, 1)):
        for y in range(8 - half, 9 + half):
            pixels[y][x] = INK
    return pixels


def surround_bus():
    pixels = blank()
    cx, cy = 7.5, 6.5
    # Five speakers around the listener: front left, centre, front right, rear right, rear left.
    for degrees in (-50, 0, 50, 130, -130):
        a = math.radians(degrees)
        x = round(cx + 6 * math.sin(a) - 0.5)
        y = round(cy - 5.5 * math.cos(a) - 0.5)
        for dx in (0, 1):
            for dy in (0, 1):
                if 0 <= x + dx < W and 0 <= y + dy < H:
                    pixels[y + dy][x + dx] = INK
    # The listener in the middle.
    for dx in (0, 1):
        for dy in (0, 1):
            pixels[int(cy) + dy][int(cx) + dx] = INK
    return pixels


if __name__ == "__main__":
    for number, draw in ((753, stereo_bus), (2284, surround_bus)):
        with open(os.path.join(OUT, "%d.png" % number), "wb") as f:
            f.write(png(draw()))
