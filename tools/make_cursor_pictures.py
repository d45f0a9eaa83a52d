#!/usr/bin/env python3
"""Draws the tools' cursor pictures that have no drawing of their own yet.

Each picture is a 32x32 RGBA PNG in resources/bitmaps, named by its resource number, drawn
in black strokes with a one-pixel white rim on a transparent ground, its hot spot in the text
entries "HotspotX" and "HotspotY" (the window layer reads them when it loads the cursor):
- 1342 move and 1343 copy (the arrow with a move cross or a plus box), shown while a
  selection is dragged;
- 1354 envelope segment, 1355 envelope node and 1361 the envelope tool;
- 1356 the eraser;
- 1362 zoom out (the magnifier with a minus);
- 1364 a velocity drag and 1365 a note's start being resized;
- 2271 to 2274 the navigator rectangle's edges and corners: a double arrow across a left or
  right edge, across a top or bottom edge, and along either diagonal.
Pictures already in the folder are left alone. It needs nothing beyond the standard library.
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BITMAPS = os.path.join(ROOT, "resources", "bitmaps")
SIZE = 32

ARROW = [
    "#",
    "##",
    "#o#",
    "#oo#",
    "#ooo#",
    "#oooo#",
    "#ooooo#",
    "#oooooo#",
    "#ooooooo#",
    "#oooooooo#",
    "#ooooo#####",
    "#oo#oo#",
    "#o# #oo#",
    "##  #oo#",
    "#    #oo#",
    "     #oo#",
    "      ##",
]


class Picture:
    def __init__(self):
        self.black = set()
        self.white = set()

    def dot(self, x, y):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.black.add((x, y))

    def line(self, x0, y0, x1, y1, width=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for w in range(width):
                if abs(x1 - x0) >= abs(y1 - y0) and dx >= -dy:
                    self.dot(x0, y0 + w)
                else:
                    self.dot(x0 + w, y0)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def box(self, x0, y0, x1, y1):
        for x in range(x0, x1 + 1):
            self.dot(x, y0)
            self.dot(x, y1)
        for y in range(y0, y1 + 1):
            self.dot(x0, y)
            self.dot(x1, y)

    def fill_white(self, x0, y0, x1, y1):
        for x in range(x0, x1 + 1):
            for y in range(y0, y1 + 1):
                self.white.add((x, y))

    def art(self, rows, left, top):
        for y, row in enumerate(rows):
            for x, c in enumerate(row):
                if c == "#":
                    self.dot(left + x, top + y)
                elif c == "o":
                    self.white.add((left + x, top + y))

    def arrow_head(self, x, y, dx, dy, length=4):
        # An open head pointing along (dx, dy) at (x, y).
        for i in range(1, length + 1):
            if dx:
                self.dot(x - dx * i, y - i)
                self.dot(x - dx * i, y + i)
            else:
                self.dot(x - i, y - dy * i)
                self.dot(x + i, y - dy * i)

    def circle(self, cx, cy, r):
        for a in range(0, 360, 2):
            self.dot(round(cx + r * math.cos(math.radians(a))), round(cy + r * math.sin(math.radians(a))))

    def rgba(self):
        rim = set()
        for (x, y) in self.black:
            for ox in (-1, 0, 1):
                for oy in (-1, 0, 1):
                    p = (x + ox, y + oy)
                    if p not in self.black and 0 <= p[0] < SIZE and 0 <= p[1] < SIZE:
                        rim.add(p)
        rows = []
        for y in range(SIZE):
            row = bytearray([0])
            for x in range(SIZE):
                if (x, y) in self.black:
                    row += bytes((0, 0, 0, 255))
                elif (x, y) in self.white or (x, y) in rim:
                    row += bytes((255, 255, 255, 255))
                else:
                    row += bytes((0, 0, 0, 0))
            rows.append(bytes(row))
        return b"".join(rows)


def png(picture, hotspot):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    out += chunk(b"tEXt", b"HotspotX\x00" + str(hotspot[0]).encode())
    out += chunk(b"tEXt", b"HotspotY\x00" + str(hotspot[1]).encode())
    out += chunk(b"IDAT", zlib.compress(picture.rgba(), 9))
    out += chunk(b"IEND", b"")
    return out


def with_arrow():
    p = Picture()
    p.art(ARROW, 1, 1)
    return p


def move():
    p = with_arrow()
    cx, cy = 21, 22
    p.line(cx - 6, cy, cx + 6, cy)
    p.line(cx, cy - 6, cx, cy + 6)
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        p.arrow_head(cx + 6 * dx, cy + 6 * dy, dx, dy, 2)
    return p, (1, 1)


def copy():
    p = with_arrow()
    p.fill_white(14, 16, 26, 28)
    p.box(14, 16, 26, 28)
    p.line(17, 22, 23, 22)
    p.line(20, 19, 20, 25)
    return p, (1, 1)


def envelope_tool():
    p = with_arrow()
    p.line(12, 26, 19, 19)
    p.line(19, 19, 28, 23)
    for x, y in ((12, 26), (19, 19), (28, 23)):
        p.fill_white(x - 1, y - 1, x + 1, y + 1)
        p.box(x - 1, y - 1, x + 1, y + 1)
    return p, (1, 1)


def segment():
    p = Picture()
    p.line(15, 4, 15, 26)
    p.arrow_head(15, 4, 0, -1)
    p.arrow_head(15, 26, 0, 1)
    p.line(5, 15, 25, 15)
    return p, (15, 15)


def node():
    p = Picture()
    p.fill_white(12, 12, 18, 18)
    p.box(12, 12, 18, 18)
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        p.line(15 + 5 * dx, 15 + 5 * dy, 15 + 11 * dx, 15 + 11 * dy)
        p.arrow_head(15 + 11 * dx, 15 + 11 * dy, dx, dy, 3)
    return p, (15, 15)


def eraser():
    p = Picture()
    # A block lying on its side, its rubber end (the left third) dark, a line for the ground.
    p.fill_white(5, 11, 26, 21)
    p.box(5, 11, 26, 21)
    for x in range(5, 13):
        p.line(x, 11, x, 21)
    p.line(2, 24, 29, 24)
    return p, (5, 21)


def zoom_out():
    p = Picture()
    for r in (7, 8):
        p.circle(12, 12, r)
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - 12) ** 2 + (y - 12) ** 2 < 36:
                p.white.add((x, y))
    p.line(8, 12, 16, 12)
    p.line(18, 18, 27, 27, 3)
    return p, (12, 12)


def velocity():
    p = Picture()
    p.line(15, 4, 15, 24)
    p.arrow_head(15, 4, 0, -1)
    p.line(8, 27, 22, 27)
    p.line(8, 28, 22, 28)
    for x in (10, 13, 17, 20):
        p.line(x, 24, x, 26)
    return p, (15, 15)


def resize_start():
    p = Picture()
    p.line(13, 7, 13, 25)
    p.line(14, 7, 14, 25)
    p.line(4, 16, 28, 16)
    p.arrow_head(4, 16, -1, 0)
    p.arrow_head(28, 16, 1, 0)
    return p, (13, 16)


def diagonal_head(p, x, y, sx, sy, length=5):
    # An open head at (x, y) pointing along the diagonal (sx, sy): two legs back along each axis.
    for i in range(1, length + 1):
        p.dot(x - sx * i, y)
        p.dot(x, y - sy * i)


def edge_we():
    p = Picture()
    p.line(5, 15, 26, 15)
    p.line(5, 16, 26, 16)
    for y in (15, 16):
        p.arrow_head(5, y, -1, 0)
        p.arrow_head(26, y, 1, 0)
    p.line(15, 10, 15, 21)
    return p, (15, 15)


def edge_ns():
    p = Picture()
    p.line(15, 5, 15, 26)
    p.line(16, 5, 16, 26)
    for x in (15, 16):
        p.arrow_head(x, 5, 0, -1)
        p.arrow_head(x, 26, 0, 1)
    p.line(10, 15, 21, 15)
    return p, (15, 15)


def corner_nwse():
    p = Picture()
    p.line(7, 7, 24, 24)
    p.line(8, 7, 24, 23)
    diagonal_head(p, 7, 7, -1, -1)
    diagonal_head(p, 24, 24, 1, 1)
    return p, (15, 15)


def corner_nesw():
    p = Picture()
    p.line(24, 7, 7, 24)
    p.line(23, 7, 7, 23)
    diagonal_head(p, 24, 7, 1, -1)
    diagonal_head(p, 7, 24, -1, 1)
    return p, (15, 15)


PICTURES = {
    1342: move,
    1343: copy,
    1354: segment,
    1355: node,
    1356: eraser,
    1361: envelope_tool,
    1362: zoom_out,
    1364: velocity,
    1365: resize_start,
    2271: edge_we,
    2272: edge_ns,
    2273: corner_nwse,
    2274: corner_nesw,
}


def main():
    for number, draw in sorted(PICTURES.items()):
        path = os.path.join(BITMAPS, "%d.png" % number)
        if os.path.exists(path):
            continue
        picture, hotspot = draw()
        with open(path, "wb") as f:
            f.write(png(picture, hotspot))


if __name__ == "__main__":
    main()
