#!/usr/bin/env python3
"""Draws the source spots of the surround panners.

Each picture is a disc or ring on the panners' transparent colour RGB(183, 144, 92):
16044 the source point (7x7 disc), also each edge point of a spread source;
16045 the source point of the smallest panners (5x5 disc);
16046 the source point of the large panner (11x11 disc), also its edge points;
16042 the centre of a spread source (9x9 ring);
16043 a spare ring (7x7).
Run it after changing a picture; it needs nothing beyond the standard library.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_strip_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

KEY = (183, 144, 92)
INK = (236, 238, 242)
RIM = (28, 30, 36)
AMBER = (240, 190, 70)


def spot(size, ring):
    """A disc (or a ring when `ring`) filling a size x size square, with a dark rim."""
    c = (size - 1) / 2.0
    outer = size / 2.0
    pixels = [[KEY] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d > outer - 0.3:
                continue
            if d > outer - 1.3:
                pixels[y][x] = RIM
            elif not ring or d > outer - 2.6:
                pixels[y][x] = AMBER if ring else INK
    return pixels


PICTURES = {16044: (7, False), 16045: (5, False), 16046: (11, False), 16042: (9, True), 16043: (7, True)}

if __name__ == "__main__":
    for number, (size, ring) in PICTURES.items():
        with open(os.path.join(OUT, f"{number}.png"), "wb") as f:
            f.write(png(spot(size, ring)))
