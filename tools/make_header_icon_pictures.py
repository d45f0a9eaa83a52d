#!/usr/bin/env python3
"""Draws the audio track strip's header icons, one per freeze state and kind.

16x14 on light grey (the icons' transparent colour), in the ink of the freeze
state (not frozen, frozen, frozen and changed since):

  stereo clips (two waves)                 756, 2368, 2369
  mono clips (one wave across the middle)  757, 2366, 2367
  a device that cannot be used             1046, 2372, 2373
    (the two waves struck through in red)

The strip base measures picture 757 once and lays every kind's header icon out
by its size. Run it after changing a picture; it needs nothing beyond the
standard library.
"""
import os

# The PNG writer of the strip size buttons' pictures, beside this script.
from make_strip_pictures import png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BITMAPS = os.path.join(ROOT, "resources", "bitmaps")

W, H = 16, 14
PAPER = (192, 192, 192)
# The inks of the three freeze states.
INKS = [(60, 60, 60), (40, 120, 220), (20, 40, 140)]
STRIKE = (200, 0, 0)
# One period of a wave, as the rows (from its top) of each column.
STEREO_WAVE = [2, 1, 0, 1, 2, 3, 4, 3]
MONO_WAVE = [3, 2, 1, 0, 1, 2, 3, 4]


def wave(pixels, top, shape, ink):
    for x in range(1, W - 1):
        pixels[top + shape[(x - 1) % len(shape)]][x] = ink


def stereo(ink):
    pixels = [[PAPER] * W for _ in range(H)]
    wave(pixels, 1, STEREO_WAVE, ink)
    wave(pixels, 8, STEREO_WAVE, ink)
    return pixels


def mono(ink):
    pixels = [[PAPER] * W for _ in range(H)]
    wave(pixels, 4, MONO_WAVE, ink)
    return pixels


def unavailable(ink):
    pixels = stereo(ink)
    # A stroke from the bottom-left corner to the top-right one.
    for x in range(1, W - 1):
        y = H - 2 - (x - 1) * (H - 3) // (W - 3)
        pixels[y][x] = STRIKE
    return pixels


PICTURES = {
    756: (stereo, 0), 2368: (stereo, 1), 2369: (stereo, 2),
    757: (mono, 0), 2366: (mono, 1), 2367: (mono, 2),
    1046: (unavailable, 0), 2372: (unavailable, 1), 2373: (unavailable, 2),
}


if __name__ == "__main__":
    for number, (draw, state) in PICTURES.items():
        with open(os.path.join(BITMAPS, "%d.png" % number), "wb") as f:
            f.write(png(draw(INKS[state])))
