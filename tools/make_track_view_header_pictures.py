#!/usr/bin/env python3
"""Draws the pictures of the track view's header bar and of the folder strip's header.

Header bar:
- each picture button's face strip: five cells side by side, 22 pixels high, in the
  order the bitmap button takes them (normal, hot, pressed, disabled, checked); the
  default-tool strips (1204, 1218) have cells 19 wide, the other buttons 22, the
  arrow (1245) 11;
- the overflow button's picture (800): a double chevron on light grey, the colour
  the header draws transparent;
- the labels by which the overflow menu lists hidden buttons: 16x14 pictures of the
  buttons' glyphs, and the arrow entries' label (881).
Strip headers:
- the header tiles (2355, current: 2357), the selected track's number-field tile
  (2356) and the folder's selection tiles (some members selected: 2389, all: 2388),
  8x18;
- the folder icon, open (2386) and closed (2385), 14x14 on light grey, the key
  colour the strip draws transparent.
Run it after changing a picture; it needs nothing beyond the standard library.
"""
import os

# The toolbar tool's PNG writer (width, height, a flat list of RGB pixels).
from make_toolbar_pictures import png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BITMAPS = os.path.join(ROOT, "resources", "bitmaps")

GREY = (192, 192, 192)
FACE = (212, 208, 200)
HOT = (236, 233, 226)
PRESSED = (168, 164, 156)
CHECKED = (184, 196, 220)
LIGHT = (255, 255, 255)
SHADOW = (128, 128, 128)
DARK = (64, 64, 64)
INK = (24, 28, 40)
MUTED = (150, 150, 150)
ACCENT = (32, 96, 200)


def write(bitmap_id, width, height, pixels):
    with open(os.path.join(BITMAPS, "%d.png" % bitmap_id), "wb") as f:
        f.write(png(width, height, pixels))


# Glyphs: sets of (x, y) in a 14x14 box, (0, 0) top left.
def box(l, t, r, b):
    return {(x, y) for x in range(l, r + 1) for y in (t, b)} | {(x, y) for y in range(t, b + 1) for x in (l, r)}


def fill(l, t, r, b):
    return {(x, y) for x in range(l, r + 1) for y in range(t, b + 1)}


def line(x0, y0, x1, y1):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    return {(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n)) for i in range(n + 1)}


def pointer():
    cells = set()
    for y in range(1, 12):
        cells |= {(x, y) for x in range(2, 2 + min(y, 12 - y + 3) // 1) if x - 2 <= y * 0.6}
    return cells | line(5, 9, 8, 13) | line(6, 9, 9, 13)


GLYPHS = {
    "inspector": box(1, 1, 12, 12) | fill(1, 1, 4, 12) | line(6, 4, 10, 4) | line(6, 7, 10, 7) | line(6, 10, 10, 10),
    "navigator": box(0, 3, 13, 10) | fill(4, 5, 7, 8),
    "video": box(0, 2, 13, 11) | {(x, y) for x in range(1, 13, 3) for y in (3, 10)} | fill(4, 5, 9, 8),
    "smart": pointer() | line(9, 2, 13, 2) | line(11, 0, 11, 4),
    "smart2": pointer() | box(9, 0, 13, 4),
    "split": line(7, 0, 7, 4) | line(7, 9, 7, 13) | box(1, 5, 5, 8) | box(9, 5, 13, 8),
    "scrub": fill(1, 5, 3, 8) | line(4, 5, 7, 2) | line(4, 8, 7, 11) | line(7, 2, 7, 11)
    | line(10, 3, 11, 5) | line(11, 5, 11, 8) | line(11, 8, 10, 10),
    "envelope": line(0, 11, 4, 3) | line(4, 3, 9, 8) | line(9, 8, 13, 2) | box(3, 2, 5, 4) | box(8, 7, 10, 9),
    "mute": fill(1, 5, 3, 8) | line(4, 5, 7, 2) | line(4, 8, 7, 11) | line(7, 2, 7, 11)
    | line(9, 4, 13, 9) | line(13, 4, 9, 9),
    "zoom": box(1, 1, 8, 8) - {(1, 1), (8, 1), (1, 8), (8, 8)} | line(8, 8, 12, 12) | line(9, 8, 13, 12),
    "snap": box(2, 1, 11, 9) - fill(5, 1, 8, 6) | fill(2, 10, 4, 12) | fill(9, 10, 11, 12),
    "crossfade": line(0, 2, 13, 11) | line(0, 11, 13, 2) | line(0, 12, 13, 12),
    "meters": fill(1, 8, 3, 12) | fill(5, 4, 7, 12) | fill(9, 1, 11, 12),
    "arrow": {(x, y) for y in range(3) for x in range(y, 5 - y)},
    "overflow": line(1, 0, 4, 3) | line(4, 3, 1, 6) | line(5, 0, 8, 3) | line(8, 3, 5, 6),
}

# bitmap id, label id, glyph, cell width
BUTTONS = [
    (1316, 1328, "inspector", 22), (2341, 2342, "navigator", 22), (2401, 2343, "video", 22),
    (1204, 308, "smart", 19), (1223, 871, "split", 22), (1211, 313, "scrub", 22),
    (1241, 701, "envelope", 22), (2322, 2321, "mute", 22), (1228, 870, "zoom", 22),
    (1242, 869, "snap", 22), (1243, 868, "crossfade", 22), (1232, 867, "meters", 22),
]
EXTRA_STRIPS = [(1218, "smart2", 19)]


def face_cell(width, glyph, state, glyph_size=14):
    """One cell of a face strip, width x 22, in a state of the bitmap button."""
    h = 22
    back = {"normal": FACE, "hot": HOT, "pressed": PRESSED, "disabled": FACE, "checked": CHECKED}[state]
    ink = {"disabled": MUTED, "checked": ACCENT}.get(state, INK)
    px = [[back] * width for _ in range(h)]
    sunken = state in ("pressed", "checked")
    top_left, bottom_right = (SHADOW, LIGHT) if sunken else (LIGHT, SHADOW)
    for x in range(width):
        px[0][x] = top_left
        px[h - 1][x] = bottom_right
    for y in range(h):
        px[y][0] = top_left
        px[y][width - 1] = bottom_right
    shift = 1 if sunken else 0
    ox = (width - glyph_size) // 2 + shift
    oy = (h - glyph_size) // 2 + shift
    for (x, y) in glyph:
        if 0 <= ox + x < width - 1 and 0 <= oy + y < h - 1:
            px[oy + y][ox + x] = ink
    return px


def face_strip(bitmap_id, glyph, width, glyph_size=14):
    cells = [face_cell(width, glyph, s, glyph_size) for s in ("normal", "hot", "pressed", "disabled", "checked")]
    rows = [sum((c[y] for c in cells), []) for y in range(22)]
    write(bitmap_id, width * 5, 22, [p for row in rows for p in row])


def label(bitmap_id, glyph, width=16, height=14, size=14):
    px = [GREY] * (width * height)
    ox = (width - size) // 2
    oy = (height - size) // 2
    for (x, y) in glyph:
        if 0 <= ox + x < width and 0 <= oy + y < height:
            px[(oy + y) * width + ox + x] = INK
    write(bitmap_id, width, height, px)


def glyph_picture(bitmap_id, width, height, glyph, ox, oy):
    """A glyph in ink on light grey, its top left at (ox, oy)."""
    px = [GREY] * (width * height)
    for (x, y) in glyph:
        px[(oy + y) * width + ox + x] = INK
    write(bitmap_id, width, height, px)


def folder_pictures():
    # Header tiles: a soft vertical gradient, the current one bluer; selection tiles darker.
    def tile(bitmap_id, top, bottom):
        w, h = 8, 18
        px = []
        for y in range(h):
            t = y / (h - 1)
            c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            px += [c] * w
        write(bitmap_id, w, h, px)
    tile(2355, (222, 214, 188), (186, 176, 146))
    tile(2357, (206, 220, 240), (150, 174, 214))
    tile(2356, (84, 112, 180), (52, 78, 142))
    tile(2389, (150, 170, 210), (110, 130, 180))
    tile(2388, (70, 100, 170), (40, 66, 130))

    def folder(bitmap_id, opened):
        s = 14
        px = [GREY] * (s * s)
        body = (220, 172, 60)
        edge = (120, 84, 20)
        tab = fill(1, 2, 5, 3)
        shape = fill(1, 4, 12, 12)
        for (x, y) in tab | shape:
            px[y * s + x] = body
        for (x, y) in box(1, 4, 12, 12) | box(1, 2, 5, 4):
            px[y * s + x] = edge
        if opened:
            # The open flap: a lighter front leaning out over the body.
            for y in range(7, 13):
                for x in range(2 + (12 - y) // 2, 14 - (12 - y) // 3):
                    if x < s:
                        px[y * s + x] = (246, 214, 120)
            for (x, y) in line(2, 7, 13, 7) | line(13, 7, 12, 12):
                if 0 <= x < s:
                    px[y * s + x] = edge
        write(bitmap_id, s, s, px)
    folder(2386, True)
    folder(2385, False)


if __name__ == "__main__":
    for bitmap_id, label_id, glyph, width in BUTTONS:
        face_strip(bitmap_id, GLYPHS[glyph], width)
        label(label_id, GLYPHS[glyph])
    for bitmap_id, glyph, width in EXTRA_STRIPS:
        face_strip(bitmap_id, GLYPHS[glyph], width)
    face_strip(1245, {(x + 3, y + 4) for (x, y) in GLYPHS["arrow"]}, 11, glyph_size=11)
    glyph_picture(800, 14, 22, GLYPHS["overflow"], 2, 8)
    glyph_picture(881, 8, 14, GLYPHS["arrow"], 1, 6)
    folder_pictures()
