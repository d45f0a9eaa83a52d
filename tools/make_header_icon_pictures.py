#!/usr/bin/env python3
"""Draws the track strip's header icon for a track of mono clips, bitmap 757.

16x14 on light grey (the icon's transparent colour): one wave across the
middle, where the stereo picture (756) has two. The strip base measures this
picture once and lays every kind's header icon out by its size. Run it after
changing the picture; it needs nothing beyond the standard library.
"""
import os

# The PNG writer of the strip size buttons' pictures, beside this script.
from make_strip_pictures import png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps", "757.png")

W, H = 16, 14
PAPER = (192, 192, 192)
INK = (60, 60, 60)
# One period of the wave, as the rows (from its top) of each column.
WAVE = [3, 2, 1, 0, 1, 2, 3, 4]


def draw():
    pixels = [[PAPER] * W for _ in range(H)]
    top = 4
    for x in range(1, W - 1):
        pixels[top + WAVE[(x - 1) % len(WAVE)]][x] = INK
    return pixels


if __name__ == "__main__":
    with open(OUT, "wb") as f:
        f.write(png(draw()))
