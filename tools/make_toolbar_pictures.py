#!/usr/bin/env python3
"""Draws the main window's toolbar pictures from resources/toolbars/*.tbr.

It also draws the program's icon, bitmap 1338, the markers' lock symbol, bitmap 16061, and the transport toolbar's
play-selection faces, bitmap 2320. For every toolbar record it writes two kinds of bitmap into resources/bitmaps:
- <toolbar id>.png: one 16x15 image per button, side by side, on light grey
  (the toolbar's transparent colour);
- the five face strips the main frame hands to a bar (normal, disabled, hot,
  checked, pressed): one 23x22 image per button on magenta (the face lists'
  transparent colour).
The face ids of each toolbar are listed in FACES below, in that order. Run it
after changing a toolbar record; it needs nothing beyond the standard library.
"""
import os
import re
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLBARS = os.path.join(ROOT, "resources", "toolbars")
BITMAPS = os.path.join(ROOT, "resources", "bitmaps")

# toolbar id -> (normal, disabled, hot, checked, pressed); 0 means none.
FACES = {
    156: (820, 1097, 1095, 820, 1096),
    395: (821, 1090, 1134, 821, 1091),
    161: (822, 1137, 1138, 1139, 1140),
    356: (816, 1115, 1116, 816, 1114),
    392: (823, 1129, 1127, 823, 1128),
    390: (812, 1113, 1110, 1111, 1112),
    194: (808, 1093, 1094, 808, 1092),
    360: (824, 1126, 1122, 1123, 1125),
    976: (0, 0, 0, 0, 0),
    553: (827, 1100, 1101, 1098, 1099),
    364: (826, 1133, 1130, 1131, 1132),
    603: (1119, 1121, 1117, 1118, 1120),
    688: (809, 1105, 1102, 1103, 1104),
    389: (825, 1141, 1142, 1143, 1144),
    924: (1107, 1109, 1106, 0, 1108),
    563: (1275, 1277, 1278, 1274, 1276),
}

GREY = (192, 192, 192)
MAGENTA = (255, 0, 255)
INK = (32, 32, 40)

# A few shapes by command, the rest get a numbered block.
PLAY, STOP, RECORD, REWIND = 32797, 32799, 32796, 32798


def png(width, height, pixels):
    raw = b"".join(b"\x00" + bytes(c for p in pixels[y * width:(y + 1) * width] for c in p)
                   for y in range(height))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def glyph(cmd, index, size, colour):
    """The pixels a button's picture covers, in a size x size square."""
    s = size
    if cmd == PLAY:
        return {(x, y) for y in range(2, s - 2) for x in range(3, s - 3)
                if x - 3 <= min(y - 2, s - 3 - y) * 2}
    if cmd == STOP:
        return {(x, y) for y in range(3, s - 3) for x in range(3, s - 3)}
    if cmd == RECORD:
        c = (s - 1) / 2
        return {(x, y) for y in range(s) for x in range(s) if (x - c) ** 2 + (y - c) ** 2 <= (s / 3) ** 2}
    if cmd == REWIND:
        return {(x, y) for y in range(3, s - 3) for x in range(2, s - 2)
                if x <= 3 or (x - 4) >= abs(y - (s - 1) / 2) * 1.2}
    # A frame with bars that differ by position, so buttons tell apart.
    cells = {(x, y) for y in range(2, s - 2) for x in range(2, s - 2)
             if x in (2, s - 3) or y in (2, s - 3)}
    for k in range(index % 4 + 1):
        y = 4 + k * 2
        cells |= {(x, y) for x in range(4, s - 4)}
    return cells


def strip(ids, cell_w, cell_h, background, shade):
    buttons = [c for c in ids if c != 0]
    width = max(1, len(buttons)) * cell_w
    pixels = [background] * (width * cell_h)
    for i, cmd in enumerate(buttons):
        size = min(cell_w, cell_h)
        ox = i * cell_w + (cell_w - size) // 2
        oy = (cell_h - size) // 2
        for (x, y) in glyph(cmd, i, size, shade):
            pixels[(oy + y) * width + ox + x] = shade
    return width, cell_h, pixels


def read_ids(path):
    ids = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*BUTTON\s+(\d+)", line)
            if m:
                ids.append(int(m.group(1)))
            elif re.match(r"\s*SEPARATOR", line):
                ids.append(0)
    return ids


def write(bitmap_id, picture):
    with open(os.path.join(BITMAPS, "%d.png" % bitmap_id), "wb") as f:
        f.write(png(*picture))


def icon():
    """The program's icon (1338): a light V on a dark square, 32x32."""
    s = 32
    pixels = [(40, 44, 60)] * (s * s)
    for y in range(5, 27):
        half = (y - 5) * 11 / 22
        for x in range(s):
            d = min(abs(x - (5 + half)), abs(x - (26 - half)))
            if d < 2.2:
                pixels[y * s + x] = (120, 200, 255)
    return s, s, pixels


def play_selection_faces():
    """The transport toolbar's faces while the selection plays (2320): its buttons on magenta,
    the play button a green triangle between two brackets."""
    ids = [c for c in read_ids(os.path.join(TOOLBARS, "161.tbr")) if c != 0]
    width, height, pixels = strip(ids, 23, 22, MAGENTA, INK)
    if PLAY in ids:
        ox = ids.index(PLAY) * 23
        for y in range(22):
            for x in range(23):
                pixels[y * width + ox + x] = MAGENTA
        green = (20, 140, 60)
        for y in range(4, 18):
            for x in (3, 4, 18, 19):
                pixels[y * width + ox + x] = green
            for x in (5, 17):
                if y in (4, 17):
                    pixels[y * width + ox + x] = green
        for y in range(6, 16):
            for x in range(7, 16):
                if x - 7 <= min(y - 6, 15 - y) * 2:
                    pixels[y * width + ox + x] = green
    return width, height, pixels


def lock_symbol():
    """The lock symbol of locked markers (16061): a dark padlock on white, 12x12."""
    w = h = 12
    pixels = [(255, 255, 255)] * (w * h)
    for y in range(h):
        for x in range(w):
            shackle = y in range(1, 6) and x in (3, 8) or y == 1 and 3 <= x <= 8
            body = 5 <= y <= 10 and 2 <= x <= 9
            if shackle or body:
                pixels[y * w + x] = INK
    return w, h, pixels


def main():
    write(1338, icon())
    write(16061, lock_symbol())
    write(2320, play_selection_faces())
    shades = {"normal": INK, "disabled": (150, 150, 150), "hot": (20, 60, 170),
              "checked": (20, 120, 40), "pressed": (170, 30, 30)}
    for name in sorted(os.listdir(TOOLBARS)):
        bar = int(name.split(".")[0])
        ids = read_ids(os.path.join(TOOLBARS, name))
        write(bar, strip(ids, 16, 15, GREY, INK))
        for face_id, kind in zip(FACES.get(bar, ()), ("normal", "disabled", "hot", "checked", "pressed")):
            if face_id:
                write(face_id, strip(ids, 23, 22, MAGENTA, shades[kind]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
