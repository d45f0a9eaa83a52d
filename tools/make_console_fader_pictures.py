#!/usr/bin/env python3
"""Draws the filmstrips of the console strips' volume faders.

Each picture is 117 frames side by side in one row, all 130 pixels high: a
groove with a scale beside it and a 12-pixel cap that stands at the bottom in
frame 0 and one pixel higher in every further frame, so frame 116 has it at the
top. The longer scale mark is unity gain (frame 92, the value 101/127).

  1053  audio track, bus and output strips, normal and wide (26 wide)
  1069  the same strips when narrow, or beside a six-channel meter (18 wide)
  1052  MIDI track strips, normal and wide, a blue cap (26 wide)
  1070  MIDI track strips when narrow (18 wide)
  2377  the hardware output strip in the narrow inspector (14 wide)

The background is the dark face the console's knob pictures share, so a fader
sits in its strip as a dark well. Run it after changing a picture; it
needs nothing beyond the standard library.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_strip_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

FRAMES = 117
HEIGHT = 130
CAP = 12  # cap height; its top row is 1 + (116 - frame)
UNITY = 101.0 / 127.0

BACK = (72, 76, 84)
SCALE = (128, 134, 146)
SCALE_UNITY = (226, 228, 234)
GROOVE_DARK = (12, 12, 16)
GROOVE = (24, 24, 28)
GROOVE_LIGHT = (120, 124, 134)
CAP_LIGHT = (244, 244, 248)
CAP_DARK = (64, 64, 70)
CAP_LINE = (16, 16, 20)
AUDIO_FACE = (214, 214, 220)
MIDI_FACE = (150, 196, 236)


def cap_top(frame):
    return 1 + (FRAMES - 1 - frame)


def still_parts(w):
    """The groove and the scale, the same in every frame."""
    p = [[BACK] * w for _ in range(HEIGHT)]
    g = w // 2 - 1
    for y in range(CAP // 2 + 1, HEIGHT - CAP // 2 - 1):
        p[y][g] = GROOVE_DARK
        p[y][g + 1] = GROOVE
        p[y][g + 2] = GROOVE_LIGHT
    marks = [i / 8.0 for i in range(9)] + [UNITY]
    for value in marks:
        centre = cap_top(int(round(value * (FRAMES - 1)))) + CAP // 2
        unity = value == UNITY
        colour = SCALE_UNITY if unity else SCALE
        reach = 0 if unity else max(1, (g - 2) // 2)
        for x in range(1 + reach, g - 1):
            p[centre][x] = colour
        for x in range(g + 4, w - 1 - reach):
            p[centre][x] = colour
    return p


def frame_pixels(w, face, frame):
    p = still_parts(w)
    width = w - 4
    left = (w - width) // 2
    top = cap_top(frame)
    for y in range(top, top + CAP):
        for x in range(left, left + width):
            edge_light = y == top or x == left
            edge_dark = y == top + CAP - 1 or x == left + width - 1
            p[y][x] = CAP_DARK if edge_dark else CAP_LIGHT if edge_light else face
    for y in (top + CAP // 2 - 1, top + CAP // 2):
        for x in range(left + 1, left + width - 1):
            p[y][x] = CAP_LINE
    return p


def filmstrip(w, face):
    frames = [frame_pixels(w, face, f) for f in range(FRAMES)]
    return [sum((frames[f][y] for f in range(FRAMES)), []) for y in range(HEIGHT)]


PICTURES = {
    1053: (26, AUDIO_FACE),
    1069: (18, AUDIO_FACE),
    1052: (26, MIDI_FACE),
    1070: (18, MIDI_FACE),
    2377: (14, AUDIO_FACE),
}


if __name__ == "__main__":
    for number, (width, face) in PICTURES.items():
        with open(os.path.join(OUT, "%d.png" % number), "wb") as f:
            f.write(png(filmstrip(width, face)))
