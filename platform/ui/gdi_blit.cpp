// Blits between DCs: the ternary raster operations, stretching, transparent copies and alpha
// blending. The source is read into a buffer first, so source and destination may overlap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/gdi.h"

using namespace platform::ui::detail;

namespace {

bool usesSource(unsigned index) { return ((index >> 2) ^ index) & 0x33; }

// The source pixel as the destination sees it: a monochrome source turns 0 into the
// destination's text colour and 1 into its background colour; a colour source going to a
// monochrome destination gives 1 where it equals the source's background colour.
std::uint32_t convert(const Canvas& src, const Canvas& dst, std::uint32_t p) {
    if (src.mono && !dst.mono) return toPixel((p & 0xFFFFFF) ? dst.dc->st.bk : dst.dc->st.text);
    if (!src.mono && dst.mono) {
        return ((p & 0xFFFFFF) == (toPixel(src.dc->st.bk) & 0xFFFFFF)) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return p;
}

// A w x h grid of source pixels sampled from the source rectangle (device coordinates
// sx, sy, sw, sh; negative sizes mirror), with a flag per pixel for "inside the source".
struct Sampled {
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> px;
    std::vector<std::uint8_t> valid;  // 1 where the sample lies inside the source
};

bool inside(const Canvas& s, int bx, int by) { return bx >= 0 && by >= 0 && bx < s.width && by < s.height; }

Sampled sample(const Canvas& src, int sx, int sy, int sw, int sh, int w, int h, int mode) {
    Sampled out;
    out.w = w;
    out.h = h;
    out.px.assign(static_cast<std::size_t>(w) * h, 0);
    out.valid.assign(static_cast<std::size_t>(w) * h, 0);
    const POINT o = src.origin;
    const bool same = sw == w && sh == h;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * w + i;
            if (same) {
                const int bx = sx + i + o.x;
                const int by = sy + j + o.y;
                if (inside(src, bx, by)) {
                    out.px[k] = src.at(bx, by);
                    out.valid[k] = 1;
                }
                continue;
            }
            // The source span this destination pixel covers, in source pixels.
            const long long x0 = static_cast<long long>(i) * sw / w;
            long long x1 = static_cast<long long>(i + 1) * sw / w;
            const long long y0 = static_cast<long long>(j) * sh / h;
            long long y1 = static_cast<long long>(j + 1) * sh / h;
            if (x1 <= x0) x1 = x0 + 1;
            if (y1 <= y0) y1 = y0 + 1;
            if (mode == COLORONCOLOR || mode == 0) {
                const int bx = sx + static_cast<int>((static_cast<long long>(2 * i + 1) * sw) / (2 * w)) + o.x;
                const int by = sy + static_cast<int>((static_cast<long long>(2 * j + 1) * sh) / (2 * h)) + o.y;
                if (inside(src, bx, by)) {
                    out.px[k] = src.at(bx, by);
                    out.valid[k] = 1;
                }
                continue;
            }
            unsigned long long r = 0, g = 0, b = 0, n = 0;
            std::uint32_t andAll = 0xFFFFFFFFu, orAll = 0xFF000000u;
            for (long long y = y0; y < y1; ++y) {
                for (long long x = x0; x < x1; ++x) {
                    const int bx = sx + static_cast<int>(x) + o.x;
                    const int by = sy + static_cast<int>(y) + o.y;
                    if (!inside(src, bx, by)) continue;
                    const std::uint32_t p = src.at(bx, by);
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    andAll &= p;
                    orAll |= p;
                    ++n;
                }
            }
            if (!n) continue;
            out.valid[k] = 1;
            if (mode == HALFTONE) {
                out.px[k] = 0xFF000000u | static_cast<std::uint32_t>(((r + n / 2) / n) << 16) |
                            static_cast<std::uint32_t>(((g + n / 2) / n) << 8) | static_cast<std::uint32_t>((b + n / 2) / n);
            } else {
                // Shrinking keeps black (AND) or white (OR) pixels that would otherwise vanish.
                out.px[k] = mode == WHITEONBLACK ? orAll : andAll;
            }
        }
    }
    return out;
}

// For a same-size blit of w x h pixels to logical (x, y) from source device point sp of a bitmap
// that shares no pixels with the destination: calls fn(out, row, shift, x0, x1) for each
// visible destination span, `out` the destination's buffer row and `row` the source's, with
// row[bx + shift] under out[bx] for bx in x0 ... x1 - 1 (the source's columns only). Rows whose
// source lies outside the source bitmap are left out.
template <typename Fn>
void forEachSourceSpan(const Canvas& d, const Canvas& s, int x, int y, int w, int h, POINT sp, Fn fn) {
    const POINT at = toDevicePoint(d.dc->st, x, y);
    const RECT r{at.x, at.y, at.x + w, at.y + h};
    forEachSpan(d, r, [&](int by, int x0, int x1) {
        const int srcY = sp.y + (by - d.origin.y - r.top) + s.origin.y;
        if (srcY < 0 || srcY >= s.height) return;
        const long shift = static_cast<long>(sp.x) + s.origin.x - d.origin.x - r.left;
        x0 = static_cast<int>(std::max<long>(x0, -shift));
        x1 = static_cast<int>(std::min<long>(x1, s.width - shift));
        fn(&d.at(0, by), &s.at(0, srcY), shift, x0, x1);
    });
}

// Maps the destination rectangle (logical x, y, w, h; negative sizes mirror) and calls
// fn(bufferX, bufferY, i, j) with the sample index of each visible destination pixel.
template <typename Fn>
void eachDest(const Canvas& dst, int x, int y, int w, int h, bool mirrorX, bool mirrorY, Fn fn) {
    const POINT d = toDevicePoint(dst.dc->st, x, y);
    const RECT r{d.x, d.y, d.x + w, d.y + h};
    forEachPixel(dst, r, [&](int bx, int by) {
        int i = bx - dst.origin.x - r.left;
        int j = by - dst.origin.y - r.top;
        if (mirrorX) i = w - 1 - i;
        if (mirrorY) j = h - 1 - j;
        fn(bx, by, i, j);
    });
}

// Normalises a possibly mirrored blit to positive sizes, noting which axes flip.
struct Geometry {
    int x, y, w, h, sx, sy, sw, sh;
    bool mirrorX, mirrorY;
};

// A negative size moves the start to the other end and flips the axis.
void unmirror(int& start, int& size, bool& flip) {
    if (size >= 0) return;
    start += size + 1;
    size = -size;
    flip = !flip;
}

Geometry normalise(int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
    Geometry g{x, y, w, h, sx, sy, sw, sh, false, false};
    unmirror(g.x, g.w, g.mirrorX);
    unmirror(g.sx, g.sw, g.mirrorX);
    unmirror(g.y, g.h, g.mirrorY);
    unmirror(g.sy, g.sh, g.mirrorY);
    return g;
}

bool sourceCanvas(HDC src, Canvas& s) {
    if (!canvasOf(src, s)) return false;
    return true;
}

// The addresses a canvas's pixels span, for telling whether two canvases may share pixels.
std::pair<const std::uint32_t*, const std::uint32_t*> pixelRange(const Canvas& c) {
    if (!c.bits || c.height <= 0) return {c.bits, c.bits};
    const std::ptrdiff_t last = (c.height - 1) * c.stride;
    const std::uint32_t* a = c.bits + std::min<std::ptrdiff_t>(0, last);
    const std::uint32_t* b = c.bits + std::max<std::ptrdiff_t>(0, last) + c.width;
    return {a, b};
}

bool sharePixels(const Canvas& a, const Canvas& b) {
    const auto ra = pixelRange(a);
    const auto rb = pixelRange(b);
    return ra.first < rb.second && rb.first < ra.second;
}

// A blit whose source and destination rectangles have the same size and run the same way, from
// a source that shares no pixels with the destination: each destination span reads its source
// pixels in place, without the sampled copy. `from` is the source's device point of the
// rectangle's top left (unused without a source). Gives the same pixels as the general path.
void sameSizeBlit(const Canvas& d, const Canvas& s, const Geometry& g, POINT from, unsigned index, bool needSource,
                  bool needPattern, const BrushPaint& brush) {
    const POINT at = toDevicePoint(d.dc->st, g.x, g.y);
    const RECT r{at.x, at.y, at.x + g.w, at.y + g.h};
    const bool sameFormat = !needSource || s.mono == d.mono;
    const bool pattern = needPattern && !brush.hollow;
    const bool monoToColour = needSource && s.mono && !d.mono;
    const std::uint32_t onWhite = monoToColour ? toPixel(d.dc->st.bk) : 0u;
    const std::uint32_t onBlack = monoToColour ? toPixel(d.dc->st.text) : 0u;
    long shift = 0;
    forEachSpan(d, r, [&](int by, int x0, int x1) {
        std::uint32_t* dp = &d.at(0, by);
        const std::uint32_t* sp = nullptr;
        if (needSource) {
            // Buffer position of the source pixel under destination buffer x = 0 on this row;
            // pixels whose source lies outside the source bitmap stay as they are.
            const int srcY = from.y + (by - d.origin.y - r.top) + s.origin.y;
            if (srcY < 0 || srcY >= s.height) return;
            shift = static_cast<long>(from.x) + s.origin.x - d.origin.x - r.left;
            x0 = static_cast<int>(std::max<long>(x0, -shift));
            x1 = static_cast<int>(std::min<long>(x1, s.width - shift));
            if (x0 >= x1) return;
            sp = &s.at(0, srcY);
        }
        const long k = sp ? shift : 0;
        if (index == 0xCC && sameFormat) {  // a plain copy, the most frequent blit
            copyRgbRun(dp + x0, sp + (x0 + k), x1 - x0);
            return;
        }
        if (index == 0x66 && sameFormat) {  // an XOR of the source
            xorRgbRun(dp + x0, sp + (x0 + k), x1 - x0);
            return;
        }
        if (monoToColour && !pattern && (index == 0x88 || index == 0xEE || index == 0xCC)) {
            // A monochrome source over colour pixels (a shading or masking tile): each source
            // pixel stands for one of the two colours the destination's text and background
            // colours give it, and the copy, AND and OR work on the colour bits directly.
            const std::uint32_t* sx = sp + k;
            if (index == 0x88) {
                for (int x = x0; x < x1; ++x) dp[x] &= ((sx[x] & 0xFFFFFFu) ? onWhite : onBlack) | 0xFF000000u;
            } else if (index == 0xEE) {
                for (int x = x0; x < x1; ++x) dp[x] |= ((sx[x] & 0xFFFFFFu) ? onWhite : onBlack) & 0xFFFFFFu;
            } else {
                for (int x = x0; x < x1; ++x)
                    dp[x] = (dp[x] & 0xFF000000u) | (((sx[x] & 0xFFFFFFu) ? onWhite : onBlack) & 0xFFFFFFu);
            }
            return;
        }
        for (int x = x0; x < x1; ++x) {
            std::uint32_t src = 0;
            if (needSource) src = sameFormat ? sp[x + k] : convert(s, d, sp[x + k]);
            const std::uint32_t pp = pattern ? forCanvas(d, brush.at(d, x - d.origin.x, by - d.origin.y)) : 0u;
            dp[x] = index == 0xCC ? (dp[x] & 0xFF000000u) | (src & 0xFFFFFF) : rop3Pixel(index, pp, src, dp[x]);
        }
    });
}

// A run of destination pixels blended over by source pixels at one constant alpha (the
// destination's alpha bytes kept). Red and blue are blended together, 16 bits apart, then green;
// a channel's (v + 127) / 255 is (t + (t >> 8)) >> 8 with t = v + 128, exactly.
inline std::uint32_t blendConstant(std::uint32_t from, std::uint32_t px, std::uint32_t ca, std::uint32_t cd) {
    std::uint32_t rb = (from & 0xFF00FFu) * ca + (px & 0xFF00FFu) * cd + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t g = ((from >> 8) & 0xFFu) * ca + ((px >> 8) & 0xFFu) * cd + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return (px & 0xFF000000u) | rb | (g << 8);
}

void blendConstantRun(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n, unsigned constant) {
    const std::uint32_t ca = constant;
    const std::uint32_t cd = 255 - constant;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] = blendConstant(s[i], d[i], ca, cd);
        d[i + 1] = blendConstant(s[i + 1], d[i + 1], ca, cd);
        d[i + 2] = blendConstant(s[i + 2], d[i + 2], ca, cd);
        d[i + 3] = blendConstant(s[i + 3], d[i + 3], ca, cd);
    }
    for (; i < n; ++i) d[i] = blendConstant(s[i], d[i], ca, cd);
}

}  // namespace

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    Canvas d;
    if (!canvasOf(dst, d)) return FALSE;
    const unsigned index = (rop >> 16) & 0xFF;
    const Geometry g = normalise(x, y, w, h, sx, sy, sw, sh);
    if (g.w == 0 || g.h == 0) return TRUE;
    Canvas s;
    Sampled samples;
    const bool needSource = usesSource(index);
    const bool needPattern = ((index >> 4) ^ index) & 0x0F;
    const BrushPaint brush = needPattern ? selectedBrushPaint(d.dc->st) : BrushPaint{};
    if (needSource) {
        if (!sourceCanvas(src, s) || g.sw == 0 || g.sh == 0) return FALSE;
        const POINT sp = toDevicePoint(s.dc->st, g.sx, g.sy);
        if (fastPaths() && g.sw == g.w && g.sh == g.h && !g.mirrorX && !g.mirrorY && !sharePixels(s, d)) {
            sameSizeBlit(d, s, g, sp, index, true, needPattern, brush);
            return TRUE;
        }
        samples = sample(s, sp.x, sp.y, g.sw, g.sh, g.w, g.h, d.dc->st.stretch);
    } else if (fastPaths()) {
        // Without a source, mirroring changes nothing.
        sameSizeBlit(d, s, g, POINT{0, 0}, index, false, needPattern, brush);
        return TRUE;
    }
    const bool sameFormat = !needSource || s.mono == d.mono;
    eachDest(d, g.x, g.y, g.w, g.h, g.mirrorX, g.mirrorY, [&](int bx, int by, int i, int j) {
        std::uint32_t sp = 0;
        if (needSource) {
            const std::size_t k = static_cast<std::size_t>(j) * g.w + i;
            if (!samples.valid[k]) return;
            sp = sameFormat ? samples.px[k] : convert(s, d, samples.px[k]);
        }
        std::uint32_t& px = d.at(bx, by);
        if (index == 0xCC) {  // a plain copy, the most frequent blit
            px = (px & 0xFF000000u) | (sp & 0xFFFFFF);
            return;
        }
        const std::uint32_t pp =
            (!needPattern || brush.hollow) ? 0u : forCanvas(d, brush.at(d, bx - d.origin.x, by - d.origin.y));
        px = rop3Pixel(index, pp, sp, px);
    });
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent) {
    Canvas d, s;
    if (!canvasOf(dst, d) || !sourceCanvas(src, s) || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
    const POINT sp = toDevicePoint(s.dc->st, sx, sy);
    const std::uint32_t key = toPixel(transparent) & 0xFFFFFF;
    if (fastPaths() && sw == w && sh == h && !sharePixels(s, d)) {
        // The same size from a source that shares no pixels with the destination: each
        // destination span reads its source pixels in place, without the sampled copy.
        forEachSourceSpan(d, s, x, y, w, h, sp, [&](std::uint32_t* out, const std::uint32_t* row, long shift, int x0,
                                                    int x1) {
            if (!s.mono && !d.mono) {
                // Colour to colour: a select per pixel, no conversion.
                for (int bx = x0; bx < x1; ++bx) {
                    const std::uint32_t rgb = row[bx + shift] & 0xFFFFFF;
                    out[bx] = rgb == key ? out[bx] : (out[bx] & 0xFF000000u) | rgb;
                }
                return;
            }
            for (int bx = x0; bx < x1; ++bx) {
                const std::uint32_t p = row[bx + shift];
                if ((p & 0xFFFFFF) == key) continue;
                out[bx] = (out[bx] & 0xFF000000u) | (forCanvas(d, convert(s, d, p)) & 0xFFFFFF);
            }
        });
        return TRUE;
    }
    const Sampled samples = sample(s, sp.x, sp.y, sw, sh, w, h, COLORONCOLOR);
    eachDest(d, x, y, w, h, false, false, [&](int bx, int by, int i, int j) {
        const std::size_t k = static_cast<std::size_t>(j) * w + i;
        if (!samples.valid[k] || (samples.px[k] & 0xFFFFFF) == key) return;
        std::uint32_t& px = d.at(bx, by);
        px = (px & 0xFF000000u) | (forCanvas(d, convert(s, d, samples.px[k])) & 0xFFFFFF);
    });
    return TRUE;
}

namespace {

// Four pixels at a time, in the compiler's vector types.
typedef std::uint32_t Pixels4 __attribute__((vector_size(16)));
typedef std::int32_t Mask4 __attribute__((vector_size(16)));

Pixels4 LoadPixels4(const std::uint32_t* p) {
    Pixels4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether a run holds a pixel neither clear (all bits 0) nor opaque.
bool HasPartialPixels(const std::uint32_t* from, int n) {
    int i = 0;
    Mask4 any{0, 0, 0, 0};
    for (; i + 4 <= n; i += 4) {
        const Pixels4 v = LoadPixels4(from + i);
        any |= (v != 0u) & ((v >> 24) != 0xFFu);
    }
    bool partial = (any[0] | any[1] | any[2] | any[3]) != 0;
    for (; i < n; ++i)
        partial = partial || (from[i] != 0 && (from[i] >> 24) != 0xFF);
    return partial;
}

// Over a run of clear and opaque pixels: an opaque one replaces the colour, keeping the
// destination's alpha byte, and a clear one leaves it.
void CopyOpaquePixels(std::uint32_t* to, const std::uint32_t* from, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const Pixels4 v = LoadPixels4(from + i);
        const Pixels4 d = LoadPixels4(to + i);
        // All ones where the source is clear, only the alpha byte where it is opaque (the top
        // bit tells them apart).
        const Pixels4 opaque = (v >> 31) * 0xFFFFFFFFu;
        const Pixels4 keep = ~opaque | 0xFF000000u;
        const Pixels4 out = (d & keep) | (v & ~keep);
        std::memcpy(to + i, &out, sizeof out);
    }
    for (; i < n; ++i) {
        const std::uint32_t keep = (from[i] >> 24) == 0xFF ? 0xFF000000u : 0xFFFFFFFFu;
        to[i] = (to[i] & keep) | (from[i] & ~keep);
    }
}

}  // namespace

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend) {
    Canvas d, s;
    if (!canvasOf(dst, d) || !sourceCanvas(src, s) || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
    if (blend.BlendOp != AC_SRC_OVER) return FALSE;
    const POINT sp = toDevicePoint(s.dc->st, sx, sy);
    const unsigned constant = blend.SourceConstantAlpha;
    const bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
    auto div255 = [](unsigned v) { return (v + 127) / 255; };
    auto mix = [&](std::uint32_t from, std::uint32_t px) {
        std::uint32_t out = px & 0xFF000000u;
        // Premultiplied source: s * ca + d * (1 - sa * ca).
        const unsigned sa = perPixel ? div255(((from >> 24) & 0xFF) * constant) : 0u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const unsigned sc = (from >> shift) & 0xFF;
            const unsigned dc = (px >> shift) & 0xFF;
            const unsigned v = perPixel ? div255(sc * constant) + div255(dc * (255 - sa))
                                        : div255(sc * constant + dc * (255 - constant));
            out |= std::min(255u, v) << shift;
        }
        return out;
    };
    if (fastPaths() && sw == w && sh == h && !sharePixels(s, d)) {
        // Same size from a separate bitmap: each destination span blends its source pixels in
        // place, without the sampled copy (the same pixels as the general path below).
        forEachSourceSpan(d, s, x, y, w, h, sp, [&](std::uint32_t* dp, const std::uint32_t* row, long shift, int x0,
                                                    int x1) {
            if (perPixel && constant == 255) {
                // A layer of opaque and clear pixels: at full constant alpha an opaque source
                // pixel replaces the colour and a clear one (all bits 0) leaves it, exactly as
                // the blend computes them.
                const std::uint32_t* from = row + shift;
                if (!HasPartialPixels(from + x0, x1 - x0)) {
                    CopyOpaquePixels(dp + x0, from + x0, x1 - x0);
                    return;
                }
                for (int bx = x0; bx < x1; ++bx) {
                    const std::uint32_t from = row[bx + shift];
                    if (from == 0) continue;
                    if ((from >> 24) == 0xFF)
                        dp[bx] = (dp[bx] & 0xFF000000u) | (from & 0xFFFFFFu);
                    else
                        dp[bx] = mix(from, dp[bx]);
                }
                return;
            }
            if (perPixel) {
                for (int bx = x0; bx < x1; ++bx) dp[bx] = mix(row[bx + shift], dp[bx]);
                return;
            }
            if (x0 < x1) blendConstantRun(dp + x0, row + (x0 + shift), x1 - x0, constant);
        });
        return TRUE;
    }
    const Sampled samples = sample(s, sp.x, sp.y, sw, sh, w, h, COLORONCOLOR);
    eachDest(d, x, y, w, h, false, false, [&](int bx, int by, int i, int j) {
        const std::size_t k = static_cast<std::size_t>(j) * w + i;
        if (!samples.valid[k]) return;
        std::uint32_t& px = d.at(bx, by);
        px = mix(samples.px[k], px);
    });
    return TRUE;
}
