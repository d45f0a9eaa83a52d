#!/usr/bin/env python3
"""Checks the generated music font file: its family, ink on every code point the notation draws,
heads, rests and digits centred on the baseline within one font unit, clefs on their line, the
octave clefs' small "8" below their clef, and the filled head's height as a share of the em.

Usage: music_font_test.py ZrbNote.ttf
"""

import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

GLYPH_MAP = "qhwcejdflrstuna#b!&OB?@QP*0123456789"
CENTRED = "qhwrstu0123456789"


def main(path):
    font = TTFont(path)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    names = font["name"]
    check(names.getDebugName(1) == "ZrbNote", "family is %r" % names.getDebugName(1))
    check(names.getDebugName(13) is not None, "no licence description")
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    bounds = {}
    for ch in GLYPH_MAP:
        name = cmap.get(ord(ch))
        check(name is not None, "%r has no glyph" % ch)
        if name is None:
            continue
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        check(pen.bounds is not None, "%r has no ink" % ch)
        if pen.bounds is not None:
            bounds[ch] = pen.bounds
    for ch in CENTRED:
        if ch in bounds:
            _, y0, _, y1 = bounds[ch]
            check(abs(y0 + y1) <= 2, "%r is not centred: %s..%s" % (ch, y0, y1))
    em = font["head"].unitsPerEm
    if "q" in bounds:
        height = bounds["q"][3] - bounds["q"][1]
        check(abs(height - 6094 / 32000 * em) <= 1, "filled head is %s of %s units high" % (height, em))
    # Clefs on their line: the G clef's curl crosses the baseline, the F clef's dots sit around it.
    for ch in "&?B":
        if ch in bounds:
            check(bounds[ch][1] < 0 < bounds[ch][3], "%r does not cross its line" % ch)
    for octave, clef in (("O", "&"), ("@", "?")):
        if octave in bounds and clef in bounds:
            check(bounds[octave][3] == bounds[clef][3], "%r does not keep %r's top" % (octave, clef))
            check(bounds[octave][1] < bounds[clef][1], "%r has no 8 below %r" % (octave, clef))
    for failure in failures:
        print("music font: " + failure)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
