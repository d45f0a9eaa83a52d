#!/usr/bin/env python3
"""Draws the pictures of the track view's strip size buttons, bitmap 746.

Three 16x13 pictures side by side on magenta (the image list's transparent
colour): minimise (a bar at the bottom), maximise (a window frame) and restore
(two overlapping frames). Run it after changing a picture; it needs nothing
beyond the standard library.
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps", "746.png")

W, H, COUNT = 16, 13, 3
MAGENTA = (255, 0, 255)
INK = (32, 32, 40)


def frame(pixels, x0, left, top, right, bottom, title=True):
    for x in range(left, right + 1):
        pixels[top][x0 + x] = INK
        pixels[bottom][x0 + x] = INK
        if title:
            pixels[top + 1][x0 + x] = INK
    for y in range(top, bottom + 1):
        pixels[y][x0 + left] = INK
        pixels[y][x0 + right] = INK


def draw():
    pixels = [[MAGENTA] * (W * COUNT) for _ in range(H)]
    # 0: minimise
    for y in (9, 10):
        for x in range(4, 12):
            pixels[y][x] = INK
    # 1: maximise
    frame(pixels, W, 3, 2, 12, 10)
    # 2: restore
    frame(pixels, 2 * W, 5, 2, 12, 7)
    frame(pixels, 2 * W, 3, 5, 10, 10)
    for y in range(7, 10):
        for x in range(4, 10):
            pixels[y][2 * W + x] = MAGENTA
    return pixels


def png(pixels):
    rows = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open(OUT, "wb") as f:
        f.write(png(draw()))
