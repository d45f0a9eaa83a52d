#!/usr/bin/env python3
"""Draws the pictures of the console strips' buttons.

Normal and wide strips (20x14), narrow strips (14x12), each an up (released) and
a down (pressed, lit) picture:

  mute             437 / 438     narrow 1081 / 1080, disabled 1320 / 1321
  automation mute  2348 / 2350   narrow 2349 / 2347
  solo             434 / 433     narrow 1084 / 1071
  record arm       435 / 436     narrow 1072 / 1073
  input echo       1036 / 1035   narrow 1075 / 1076; while echo follows the
                   current track the up picture is 1051 (narrow 1074)
  interleave       1037 / 1038   narrow 1077 / 1078

Three narrow buttons side by side start 7 pixels into a 55-pixel strip and end
inside it; three normal ones fit a 76-pixel strip the same way.
Run it after changing a picture; it needs nothing beyond the standard library.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_strip_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps")

FACE = (96, 100, 110)
EDGE_LIGHT = (150, 156, 168)
EDGE_DARK = (36, 38, 44)
INK = (232, 234, 238)
INK_DISABLED = (128, 130, 136)
FACE_DISABLED = (84, 86, 90)
MUTE = (236, 176, 40)
AUTO_MUTE = (236, 120, 40)
SOLO = (80, 200, 110)
ARM = (224, 52, 52)
ECHO = (70, 150, 236)
INTERLEAVE = (200, 200, 90)
FOLLOW = (120, 210, 250)

# 5x7 letters for the normal pictures, 3x5 for the narrow ones ("#" is ink).
BIG = {
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": ["#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
}
SMALL = {
    "M": ["#.#", "###", "###", "#.#", "#.#"],
    "A": [".#.", "#.#", "###", "#.#", "#.#"],
    "S": ["###", "#..", "###", "..#", "###"],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "E": ["###", "#..", "##.", "#..", "###"],
    "I": ["#.#", "#.#", "#.#", "#.#", "#.#"],
}


def face(w, h, fill, down):
    p = [[fill] * w for _ in range(h)]
    top_left, bottom_right = (EDGE_DARK, EDGE_LIGHT) if down else (EDGE_LIGHT, EDGE_DARK)
    for x in range(w):
        p[0][x] = top_left
        p[h - 1][x] = bottom_right
    for y in range(h):
        p[y][0] = top_left
        p[y][w - 1] = bottom_right
    return p


def letter(p, glyph, colour, shift):
    h, w = len(p), len(p[0])
    gh, gw = len(glyph), len(glyph[0])
    top = (h - gh) // 2 + shift
    left = (w - gw) // 2 + shift
    for y, row in enumerate(glyph):
        for x, c in enumerate(row):
            if c == "#":
                p[top + y][left + x] = colour


def button(narrow, name, lamp, down, disabled=False, marker=None):
    w, h = (14, 12) if narrow else (20, 14)
    glyphs = SMALL if narrow else BIG
    if disabled:
        p = face(w, h, FACE_DISABLED, False)
        letter(p, glyphs[name], INK_DISABLED, 0)
        return p
    p = face(w, h, lamp if down else FACE, down)
    letter(p, glyphs[name], EDGE_DARK if down else INK, 1 if down else 0)
    if marker:
        # A corner lamp: the input echo follows the current track.
        for y in range(2, 4):
            for x in range(w - 4, w - 2):
                p[y][x] = marker
    return p


PICTURES = {
    437: (False, "M", MUTE, False), 438: (False, "M", MUTE, True),
    1081: (True, "M", MUTE, False), 1080: (True, "M", MUTE, True),
    1320: (False, "M", MUTE, False, True), 1321: (True, "M", MUTE, False, True),
    2348: (False, "A", AUTO_MUTE, False), 2350: (False, "A", AUTO_MUTE, True),
    2349: (True, "A", AUTO_MUTE, False), 2347: (True, "A", AUTO_MUTE, True),
    434: (False, "S", SOLO, False), 433: (False, "S", SOLO, True),
    1084: (True, "S", SOLO, False), 1071: (True, "S", SOLO, True),
    435: (False, "R", ARM, False), 436: (False, "R", ARM, True),
    1072: (True, "R", ARM, False), 1073: (True, "R", ARM, True),
    1036: (False, "E", ECHO, False), 1035: (False, "E", ECHO, True),
    1051: (False, "E", ECHO, False, False, FOLLOW),
    1075: (True, "E", ECHO, False), 1076: (True, "E", ECHO, True),
    1074: (True, "E", ECHO, False, False, FOLLOW),
    1037: (False, "I", INTERLEAVE, False), 1038: (False, "I", INTERLEAVE, True),
    1077: (True, "I", INTERLEAVE, False), 1078: (True, "I", INTERLEAVE, True),
}


if __name__ == "__main__":
    for number, args in PICTURES.items():
        with open(os.path.join(OUT, "%d.png" % number), "wb") as f:
            f.write(png(button(*args)))
