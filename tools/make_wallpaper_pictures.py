#!/usr/bin/env python3
"""Draws the built-in wallpaper tiles of the main window's client area:
resources/bitmaps/16006.png for displays of more than 256 colours (a soft
slate-blue weave with a faint diagonal sheen) and resources/bitmaps/16005.png
for 256-colour displays (the same weave in four flat colours, so that nothing
dithers). Both are 96 x 96 tiles whose edges meet seamlessly when repeated.

Run it after changing a drawing; it needs nothing beyond the standard library.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_toolbar_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BITMAPS = os.path.join(ROOT, "resources", "bitmaps")

SIZE = 96
CELL = 12  # one strand of the weave crosses SIZE / CELL times per tile


def weave(x, y):
    """0..1: how much of the strand on top shows at (x, y), and whether it runs across."""
    cx, cy = x // CELL, y // CELL
    across = (cx + cy) % 2 == 0
    along = (y % CELL) if across else (x % CELL)
    # Rounded strands: bright in the middle, darker at their edges.
    edge = math.sin(math.pi * (along + 0.5) / CELL)
    return edge, across


def deep_tile():
    pixels = []
    base = (70, 88, 112)
    for y in range(SIZE):
        for x in range(SIZE):
            edge, across = weave(x, y)
            light = 0.78 + 0.22 * edge + (0.04 if across else 0.0)
            # A sheen that repeats with the tile (period SIZE along the diagonal).
            light += 0.05 * math.cos(2 * math.pi * (x + y) / SIZE)
            pixels.append(tuple(max(0, min(255, int(round(c * light)))) for c in base))
    return pixels


def flat_tile():
    # Four colours of the standard 256-colour palette's grey-blue range.
    shades = [(64, 80, 96), (80, 96, 112), (96, 112, 128), (112, 128, 144)]
    pixels = []
    for y in range(SIZE):
        for x in range(SIZE):
            edge, across = weave(x, y)
            level = min(3, int(edge * 3.999))
            if across and level < 3:
                level += 0 if (x + y) % 2 else 1
            pixels.append(shades[level])
    return pixels


def main():
    for resource, pixels in ((16006, deep_tile()), (16005, flat_tile())):
        with open(os.path.join(BITMAPS, "%d.png" % resource), "wb") as f:
            f.write(png(SIZE, SIZE, pixels))


if __name__ == "__main__":
    main()
