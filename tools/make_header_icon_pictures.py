#!/usr/bin/env python3
"""Draws the track strip's header icon for a track of mono clips, bitmap 757.

16x14 on light grey (the icon's transparent colour): one wave across the
middle, where the stereo picture (756) has two. The strip base measures this
picture once and lays every kind's header icon out by its size. Run it after
changing the picture; it needs nothing beyond the standard library.
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "bitmaps", "757.png")

W, H = 16, 14
PAPER = (192, 192, 192)
INK = (60, 60, 60)
# One period of the wave, as the rows (from its top) of each column.
WAVE = [3, 2, 1, 0, 1, 2, 3, 4]


def draw():
    pixels = [[PAPER] * W for _ in range(H)]
    top = 4
    for x in range(1, W - 1):
        pixels[top + WAVE[(x - 1) % len(WAVE)]][x] = INK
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
