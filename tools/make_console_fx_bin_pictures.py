#!/usr/bin/env python3
"""Draws the pictures of a console strip's effects bin.

1034: the bin's list background while the chain runs (80x66; its height is the
list's, so the bin shows four 15-pixel rows); 20-pixel edges, a tiled middle.
1068: the same background while the whole chain is bypassed (greyed, hatched).
1048 and 1050: the scroll-down and scroll-up buttons (9x9).
Run it after changing a picture; it needs nothing beyond the standard library.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_strip_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

FRAME = (36, 38, 44)
WELL = (20, 22, 28)
WELL_OFF = (70, 70, 74)
HATCH = (96, 96, 100)
ARROW = (210, 214, 222)
FACE = (72, 76, 84)


def background(bypassed):
    w, h = 80, 66
    p = [[FRAME] * w for _ in range(h)]
    for y in range(3, h - 1):
        for x in range(2, w - 2):
            if bypassed:
                p[y][x] = HATCH if (x + y) % 6 == 0 else WELL_OFF
            else:
                p[y][x] = WELL
    return p


def arrow(up):
    p = [[FACE] * 9 for _ in range(9)]
    for i in range(4):
        y = (5 - i) if up else (3 + i)
        for x in range(1 + i, 8 - i):
            p[y][x] = ARROW
    return p


if __name__ == "__main__":
    for number, pixels in ((1034, background(False)), (1068, background(True)), (1048, arrow(False)),
                           (1050, arrow(True))):
        with open(os.path.join(OUT, "%d.png" % number), "wb") as f:
            f.write(png(pixels))
