#!/usr/bin/env python3
"""Builds the program's music font "ZrbNote.ttf" from the Emmentaler font of Debian's lilypond-fonts.

The notation draws every symbol as one character of this font, so each glyph is put on the
ASCII code point the drawing code asks for, placed on the baseline the way the drawing code
expects, and scaled so that the filled note head's inked height is 6094/32000 of the em (the
staff space per point from which every printed staff size is worked out).

Usage: make_music_font.py SOURCE.otf OUTPUT.ttf

Needs python3-fonttools. The result is a TrueType font (quadratic outlines) with a Unicode
character map; the source's design is kept, only moved, scaled and combined.
"""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

FAMILY = "ZrbNote"
UNITS_PER_EM = 2048
# The filled head's inked height as a share of the em.
HEAD_HEIGHT_SHARE = 6094 / 32000
# Largest distance, in font units, between a cubic curve and the quadratic ones replacing it.
CURVE_TOLERANCE = 0.5

# How a glyph sits on the baseline: "centre" puts the middle of its ink on the baseline (heads,
# rests, digits); "keep" keeps the source's vertical origin (clefs on their line, accidentals on
# the pitch, flags at the stem's end, pedal marks on the baseline).
CENTRE, KEEP = "centre", "keep"

# Code point -> (source glyph, vertical placement, keep the horizontal origin).
# Everything but the flags starts its ink at the origin; a flag's origin is the stem's end.
SIMPLE_GLYPHS = {
    "q": ("noteheads.s2", CENTRE, False),
    "h": ("noteheads.s1", CENTRE, False),
    "w": ("noteheads.s0", CENTRE, False),
    "c": ("flags.u3", KEEP, True),
    "e": ("flags.u4", KEEP, True),
    "j": ("flags.u5", KEEP, True),
    "d": ("flags.d3", KEEP, True),
    "f": ("flags.d4", KEEP, True),
    "l": ("flags.d5", KEEP, True),
    "r": ("rests.2", CENTRE, False),
    "s": ("rests.3", CENTRE, False),
    "t": ("rests.4", CENTRE, False),
    "u": ("rests.5", CENTRE, False),
    "n": ("accidentals.natural", KEEP, False),
    "a": ("accidentals.flatflat", KEEP, False),
    "#": ("accidentals.sharp", KEEP, False),
    "b": ("accidentals.flat", KEEP, False),
    "!": ("accidentals.doublesharp", KEEP, False),
    "&": ("clefs.G", KEEP, False),
    "B": ("clefs.C", KEEP, False),
    "?": ("clefs.F", KEEP, False),
    "Q": ("clefs.tab", KEEP, False),
    "P": ("pedal.Ped", KEEP, False),
    "*": ("pedal.*", KEEP, False),
}
for _digit, _name in enumerate(["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]):
    SIMPLE_GLYPHS[str(_digit)] = (_name, CENTRE, False)

# Clefs with a small "8" under them: code point -> source clef.
OCTAVE_CLEFS = {"O": "clefs.G", "@": "clefs.F"}
# The "8" under a clef: its height as a share of the source digit's, and the gap above it as a
# share of the source staff space.
OCTAVE_DIGIT_SCALE = 0.55
OCTAVE_GAP_SHARE = 0.15


def record(glyph_set, name):
    pen = RecordingPen()
    glyph_set[name].draw(pen)
    return pen


def bounds_of(recording, glyph_set, transform=(1, 0, 0, 1, 0, 0)):
    pen = BoundsPen(glyph_set)
    recording.replay(TransformPen(pen, transform))
    return pen.bounds


def octave_clef(glyph_set, clef, staff_space):
    """The clef with a small "8" centred under it, as one outline in source units."""
    clef_rec = record(glyph_set, clef)
    cx0, cy0, cx1, _ = bounds_of(clef_rec, glyph_set)
    eight = record(glyph_set, "eight")
    ex0, ey0, ex1, ey1 = bounds_of(eight, glyph_set)
    k = OCTAVE_DIGIT_SCALE
    dx = (cx0 + cx1) / 2 - k * (ex0 + ex1) / 2
    dy = cy0 - OCTAVE_GAP_SHARE * staff_space - k * ey1
    combined = RecordingPen()
    clef_rec.replay(combined)
    eight.replay(TransformPen(combined, (k, 0, 0, k, dx, dy)))
    return combined


def build(source_path, output_path):
    source = TTFont(source_path)
    glyph_set = source.getGlyphSet()
    missing = [n for n, _, _ in SIMPLE_GLYPHS.values() if n not in glyph_set]
    missing += [n for n in OCTAVE_CLEFS.values() if n not in glyph_set]
    if "eight" not in glyph_set:
        missing.append("eight")
    if missing:
        raise SystemExit("make_music_font: the source lacks " + ", ".join(sorted(set(missing))))

    head = bounds_of(record(glyph_set, "noteheads.s2"), glyph_set)
    scale = HEAD_HEIGHT_SHARE * UNITS_PER_EM / (head[3] - head[1])
    # The source's staff space: the distance between the lines a clef is drawn against.
    staff_space = source["head"].unitsPerEm / 4

    outlines = {}  # code point -> (recording in source units, placement, keep x)
    for ch, (name, placement, keep_x) in SIMPLE_GLYPHS.items():
        outlines[ch] = (record(glyph_set, name), placement, keep_x)
    for ch, clef in OCTAVE_CLEFS.items():
        outlines[ch] = (octave_clef(glyph_set, clef, staff_space), KEEP, False)

    order = [".notdef"]
    cmap = {}
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (UNITS_PER_EM // 2, 0)}
    y_max, y_min = 0, 0
    for ch in sorted(outlines):
        recording, placement, keep_x = outlines[ch]
        x0, y0, x1, y1 = bounds_of(recording, glyph_set, (scale, 0, 0, scale, 0, 0))
        dx = 0 if keep_x else -x0
        dy = -(y0 + y1) / 2 if placement == CENTRE else 0
        # Whole units, so that "centred" holds within one unit after rounding.
        dx, dy = round(dx), round(dy)
        tt_pen = TTGlyphPen(None)
        recording.replay(TransformPen(Cu2QuPen(tt_pen, CURVE_TOLERANCE, reverse_direction=True),
                                      (scale, 0, 0, scale, dx, dy)))
        name = "uni%04X" % ord(ch)
        glyph = tt_pen.glyph()
        order.append(name)
        cmap[ord(ch)] = name
        glyphs[name] = glyph
        ink_right = round(x1 + dx)
        metrics[name] = (max(ink_right, 1), round(x0 + dx))
        y_max = max(y_max, round(y1 + dy))
        y_min = min(y_min, round(y0 + dy))

    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics(metrics)
    ascent, descent = y_max + 1, -y_min + 1
    builder.setupHorizontalHeader(ascent=ascent, descent=-descent)
    builder.setupNameTable({
        "copyright": "Outlines from the Emmentaler font, copyright (c) 1996-2017 The LilyPond authors, "
                     "with Reserved Font Names \"Emmentaler\" and \"Feta\".",
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": FAMILY + " Regular",
        "fullName": FAMILY,
        "psName": FAMILY,
        "version": "Version 1.0",
        "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "licenseInfoURL": "https://openfontlicense.org",
    })
    builder.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
                     usWinAscent=ascent, usWinDescent=descent, fsType=0,
                     ulCodePageRange1=1 << 31)
    builder.setupPost()
    builder.save(output_path)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    build(argv[1], argv[2])


if __name__ == "__main__":
    main(sys.argv)
