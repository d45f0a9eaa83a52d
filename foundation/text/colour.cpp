/*
 * Turns packed RGB colours into hue, lightness and saturation and back with integer arithmetic,
 * and derives new colours from old ones. Lightening, darkening and shading unpack the colour with
 * toHls, change lightness or saturation as plain ints, and repack through fromHls, which limits
 * each value to 0..240 before it is narrowed to a byte. Scaling and blending skip that model and
 * work on the RGB channels through mulDivRound. No state is kept between calls.
 */
#include "foundation/text/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using foundation::kHlsMax;
using foundation::kHueUndefined;
using foundation::kRgbMax;

namespace {

// a * b / c rounded half away from zero, with a 64-bit product; a zero
// divisor gives -1, as the system's rounding multiply-divide does.
int mulDivRound(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    // The sign is set aside because integer division truncates towards zero; adding half the
    // divisor to the magnitude then rounds both signs alike. -5 * 1 / 2 becomes (5 + 1) / 2 = 3,
    // returned as -3.
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t q = (std::llabs(p) + std::llabs(static_cast<std::int64_t>(c)) / 2) /
                           std::llabs(static_cast<std::int64_t>(c));
    return static_cast<int>(negative ? -q : q);
}

int clampInt(int v, int lo, int hi) {
    return std::clamp(v, lo, hi);
}

// One channel of the HLS -> RGB conversion, on the 0..240 scale.
int hueToChannel(int n1, int n2, int hue) {
    // HlsToRgb passes the hue shifted by up to 80 either way, so a byte hue arrives as -80..335
    // and one wrap is enough.
    if (hue < 0) {
        hue += kHlsMax;
    }
    if (hue > kHlsMax) {
        hue -= kHlsMax;
    }
    // The channel climbs from n1 to n2 over 40 hue steps, stays at n2 until 120, falls back until
    // 160 and then rests at n1. kHlsMax / 12 is half the divisor, for rounding: n1 = 0, n2 = 240,
    // hue 20 gives (4800 + 20) / 40 = 120.
    if (hue < kHlsMax / 6) {
        return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
    }
    if (hue < kHlsMax / 2) {
        return n2;
    }
    if (hue < kHlsMax * 2 / 3) {
        return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
    }
    return n1;
}

struct Hls {
    int h, l, s;
};

Hls toHls(COLORREF c) {
    Hls out{};
    std::uint8_t h, l, s;
    RgbToHls(c, &h, &l, &s);
    out.h = h;
    out.l = l;
    out.s = s;
    return out;
}

COLORREF fromHls(int h, int l, int s) {
    return HlsToRgb(static_cast<std::uint8_t>(clampInt(h, 0, kHlsMax)),
                    static_cast<std::uint8_t>(clampInt(l, 0, kHlsMax)),
                    static_cast<std::uint8_t>(clampInt(s, 0, kHlsMax)));
}

}  // namespace

void RgbToHls(COLORREF colour, std::uint8_t* hue, std::uint8_t* lightness,
              std::uint8_t* saturation) {
    const int r = foundation::RedOf(colour);
    const int g = foundation::GreenOf(colour);
    const int b = foundation::BlueOf(colour);
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});

    const int l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int h = kHueUndefined;
    int s = 0;
    // Greys skip this block, as their span of 0 would be a divisor below. They keep hue 160 and
    // saturation 0.
    if (cMax != cMin) {
        const int sum = cMax + cMin;
        const int span = cMax - cMin;
        // Neither divisor can be 0 here: sum is 0 only for black and rest only for white, and both
        // are greys.
        if (l <= kHlsMax / 2) {
            s = (span * kHlsMax + sum / 2) / sum;
        } else {
            const int rest = 2 * kRgbMax - sum;
            s = (span * kHlsMax + rest / 2) / rest;
        }
        // Each delta is the channel's distance from the largest one, scaled to 0..40. For pure
        // green, rDelta and bDelta are 40 and gDelta is 0, so the hue is 80 + 40 - 40 = 80.
        const int rDelta = ((cMax - r) * (kHlsMax / 6) + span / 2) / span;
        const int gDelta = ((cMax - g) * (kHlsMax / 6) + span / 2) / span;
        const int bDelta = ((cMax - b) * (kHlsMax / 6) + span / 2) / span;
        if (r == cMax) {
            h = bDelta - gDelta;
        } else if (g == cMax) {
            h = kHlsMax / 3 + rDelta - bDelta;
        } else {
            h = kHlsMax * 2 / 3 + gDelta - rDelta;
        }
        // Reds that lean towards blue come out negative: magenta gives 0 - 40 = -40, which wraps
        // to 200.
        if (h < 0) {
            h += kHlsMax;
        }
        if (h > kHlsMax) {
            h -= kHlsMax;
        }
    }
    // Each output pointer may be null when the caller does not need that value.
    if (hue) {
        *hue = static_cast<std::uint8_t>(h);
    }
    if (lightness) {
        *lightness = static_cast<std::uint8_t>(l);
    }
    if (saturation) {
        *saturation = static_cast<std::uint8_t>(s);
    }
}

COLORREF HlsToRgb(std::uint8_t hue, std::uint8_t lightness, std::uint8_t saturation) {
    const int h = hue;
    const int l = lightness;
    const int s = saturation;
    int r, g, b;
    // Greys ignore the hue, and this division truncates. A round trip can therefore lose a step:
    // grey 128 has lightness 120, which comes back as 127.
    if (s == 0) {
        r = g = b = l * kRgbMax / kHlsMax;
    } else {
        // magic2 is the highest channel level and magic1 its mirror image below the lightness.
        // Pure red (0, 120, 240) gives 240 and 0, and the three hue offsets then yield 255, 0, 0.
        const int magic2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                            : l + s - (l * s + kHlsMax / 2) / kHlsMax;
        const int magic1 = 2 * l - magic2;
        r = (hueToChannel(magic1, magic2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
        g = (hueToChannel(magic1, magic2, h) * kRgbMax + kHlsMax / 2) / kHlsMax;
        b = (hueToChannel(magic1, magic2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
    }
    // Inputs above 240 are outside the model; keep the channels in range.
    return foundation::MakeRgb(clampInt(r, 0, kRgbMax), clampInt(g, 0, kRgbMax),
                               clampInt(b, 0, kRgbMax));
}

COLORREF LightenColor(COLORREF colour, double f) {
    const Hls c = toHls(colour);
    // The step is a share of the distance left to 240: lightness 120 with f = 0.5 becomes 180. An
    // f of 1 reaches white, where the hue no longer shows.
    const int l = c.l + static_cast<int>(std::lround((kHlsMax - c.l) * f));
    return fromHls(c.h, std::min(l, kHlsMax), c.s);
}

COLORREF DarkenColor(COLORREF colour, double f) {
    const Hls c = toHls(colour);
    // The step is truncated here, not rounded as in LightenColor: lightness 121 with f = 0.5 loses
    // 60 and becomes 61.
    const int l = c.l - static_cast<int>(std::trunc(c.l * f));
    return fromHls(c.h, l, c.s);
}

COLORREF ShadeColor(COLORREF colour, double f) {
    const Hls c = toHls(colour);
    // The steps are fixed amounts, not shares of the distance to the middle. Pure red (l 120, s
    // 240) with f = 0.1 gets s = 227 and l = 145; a large f runs past the middle until fromHls
    // clamps it.
    const int s = static_cast<int>(std::trunc(c.s > 128 ? c.s - f * 128 : c.s + f * 128));
    const int l = static_cast<int>(std::trunc(c.l > 128 ? c.l - f * 255 : c.l + f * 255));
    return fromHls(c.h, l, s);
}

COLORREF ScaleColor(COLORREF colour, int numerator, int denominator) {
    // A zero denominator makes mulDivRound return -1, which clamps to 0, so the result is black.
    auto scale = [&](int v) { return clampInt(mulDivRound(v, numerator, denominator), 0, 255); };
    return foundation::MakeRgb(scale(foundation::RedOf(colour)), scale(foundation::GreenOf(colour)),
                               scale(foundation::BlueOf(colour)));
}

COLORREF InterpolateColor(COLORREF from, COLORREF to, int numerator, int denominator) {
    auto mix = [&](int a, int b) {
        // The difference may be negative, and rounding away from zero keeps both directions
        // symmetric: a quarter of the way from 10 to 20 is 13, and from 20 to 10 it is 17. Ratios
        // outside 0..1 extrapolate until the clamp stops them.
        return clampInt(a + mulDivRound(b - a, numerator, denominator), 0, 255);
    };
    return foundation::MakeRgb(mix(foundation::RedOf(from), foundation::RedOf(to)),
                               mix(foundation::GreenOf(from), foundation::GreenOf(to)),
                               mix(foundation::BlueOf(from), foundation::BlueOf(to)));
}
