#!/usr/bin/env python3
"""Draws the track view strip controls' picture list, bitmap 763.

Eight 9x9 pictures side by side on white (the list's transparent colour): a
small filled arrow pointing down, left, right and up, each followed by its
greyed form. The effects-chain control draws its scroll arrows from it
(0 down, 2 left, 4 right, 6 up). Run it after changing a picture; it needs
nothing beyond the standard library.
"""
import os

# The PNG writer of the strip size buttons' pictures, beside this script.
from make_strip_pictures import png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps", "763.png")

SIDE = 9
WHITE = (255, 255, 255)
INK = (0, 0, 0)
GREY = (128, 128, 128)
# The arrow pointing down, as (column, row) cells of its 9x9 picture: rows 2..5,
# each one narrower than the one above.
DOWN = [(x, 2 + i) for i in range(4) for x in range(1 + i, 8 - i)]


def turned(cells, direction):
    """The down arrow turned to point `direction` (down, left, right, up)."""
    last = SIDE - 1
    if direction == "down":
        return cells
    if direction == "up":
        return [(x, last - y) for x, y in cells]
    if direction == "right":
        return [(y, x) for x, y in cells]
    return [(last - y, x) for x, y in cells]  # left


def draw():
    order = ["down", "left", "right", "up"]
    pixels = [[WHITE] * (SIDE * 2 * len(order)) for _ in range(SIDE)]
    for n, direction in enumerate(order):
        for shade, colour in enumerate((INK, GREY)):
            x0 = SIDE * (2 * n + shade)
            for x, y in turned(DOWN, direction):
                pixels[y][x0 + x] = colour
    return pixels


if __name__ == "__main__":
    with open(OUT, "wb") as f:
        f.write(png(draw()))
