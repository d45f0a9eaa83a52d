#!/usr/bin/env python3
"""Draws the pictures a user sees before the main window: the splash picture
"Splash.dib" that ships beside the program (resources/Splash.dib, a 24-bit
bottom-up bitmap file) and bitmap 408 of the first-start dialogs
(resources/bitmaps/408.png).

Both are drawn here from simple shapes: a dusk gradient, a flag waving on its
pole, a few sound waves and, on the splash, the word VEXIL in block letters.
Run it after changing a drawing; it needs nothing beyond the standard library.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_toolbar_pictures import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = os.path.join(ROOT, "resources")

# 5x7 block letters of the name.
LETTERS = {
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [(0, 0, 0)] * (width * height)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour

    def gradient(self, top, bottom):
        for y in range(self.height):
            c = mix(top, bottom, y / max(1, self.height - 1))
            for x in range(self.width):
                self.pixels[y * self.width + x] = c

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, colour)

    def flag(self, left, top, width, height, amplitude):
        """A flag of three stripes whose cloth waves away from the pole."""
        stripes = [(40, 140, 136), (236, 180, 90), (40, 140, 136)]
        for dx in range(width):
            t = dx / width
            lift = int(round(amplitude * t * math.sin(t * 2.2 * math.pi)))
            shade = 0.82 + 0.18 * math.cos(t * 2.2 * math.pi)
            for dy in range(height):
                base = stripes[min(2, dy * 3 // height)]
                self.put(left + dx, top + dy + lift, mix((0, 0, 0), base, shade))
        # the pole and its knob
        self.rect(left - 4, top - 6, left, top + height * 3, (70, 62, 54))
        self.rect(left - 6, top - 10, left + 2, top - 5, (212, 178, 84))

    def waves(self, x0, x1, middle, colour, count, spread):
        for k in range(count):
            amplitude = spread * (1.0 - k / (count + 1))
            for x in range(x0, x1):
                t = (x - x0) / max(1, x1 - x0)
                y = middle + amplitude * math.sin(t * (6 + 3 * k) * math.pi) * math.sin(t * math.pi)
                self.put(x, int(round(y)), mix(colour, (255, 255, 255), 0.2 * k))

    def word(self, text, left, top, scale, colour):
        x = left
        for letter in text:
            rows = LETTERS[letter]
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + rx * scale, top + ry * scale, x + (rx + 1) * scale, top + (ry + 1) * scale,
                                  colour)
            x += 6 * scale


def bmp(canvas):
    """A 24-bit bottom-up bitmap file."""
    stride = (canvas.width * 3 + 3) & ~3
    rows = []
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b = canvas.pixels[y * canvas.width + x]
            row += bytes((b, g, r))
        row += b"\x00" * (stride - len(row))
        rows.append(bytes(row))
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    return header + info + image


def splash():
    c = Canvas(480, 300)
    c.gradient((22, 28, 58), (118, 66, 96))
    c.waves(0, 480, 236, (236, 180, 90), 3, 26)
    c.flag(70, 60, 150, 90, 14)
    c.word("VEXIL", 250, 96, 7, (248, 244, 232))
    c.rect(250, 160, 448, 163, (236, 180, 90))
    return c


def first_start_picture():
    c = Canvas(120, 160)
    c.gradient((22, 28, 58), (118, 66, 96))
    c.waves(0, 120, 130, (236, 180, 90), 2, 12)
    c.flag(26, 30, 78, 48, 8)
    return c


def main():
    with open(os.path.join(RESOURCES, "Splash.dib"), "wb") as f:
        f.write(bmp(splash()))
    picture = first_start_picture()
    with open(os.path.join(RESOURCES, "bitmaps", "408.png"), "wb") as f:
        f.write(png(picture.width, picture.height, picture.pixels))


if __name__ == "__main__":
    main()
