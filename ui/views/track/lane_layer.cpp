/*
 * Paints lines and node squares into an offscreen bitmap, with a bit mask recording which pixels
 * are taken, and then blends the painted part onto a DC. Begin sizes the bitmap and clears the
 * mask; Square, Line and Polyline come down to single pixels or vertical runs that write only
 * where the mask bit is still clear. Finish measures the painted bounds, copies the pixels to a
 * picture if asked, blends them and ends in Discard. Discard is what zeroes the used pixels, so a
 * layer that was painted must go through Finish or Discard before the next Begin, which clears the
 * mask but not the bitmap.
 */
#include "ui/views/track/lane_layer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/ui/gdi.h"
#include "platform/ui/line_steps.h"

namespace {

// A colour as the layer's section stores it: opaque, red in bits 16-23.
constexpr std::uint32_t LayerPixel(COLORREF c) {
    // COLORREF holds red in the low byte and blue in bits 16-23, so the two are swapped: RGB(1, 2,
    // 3) is 0x00030201 and becomes 0xFF010203.
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// A dotted pen's pixel at step n of its line: three on, three off.
constexpr bool DotOn(long n) { return n % 6 < 3; }


// Blends w x h premultiplied pixels from (sx, sy) of `from` onto dc at (x, y).
void BlendLayerPixels(HDC dc, int x, int y, int w, int h, HDC from, int sx, int sy) {
    // The constant alpha is 255, so the pixels' own alpha decides alone: a painted pixel (alpha
    // 255) replaces the target and a zero pixel leaves it.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, x, y, w, h, from, sx, sy, w, h, blend);
}

}  // namespace

// The bitmap is selected out before the DC goes and before it is deleted, because GDI does not
// delete a bitmap that is still selected into a DC.
SLaneSection::~SLaneSection() {
    if (dc) {
        if (oldBitmap)
            ::SelectObject(dc, oldBitmap);
        ::DeleteDC(dc);
    }
    if (bitmap)
        ::DeleteObject(bitmap);
}

// Makes room for at least width x height and never shrinks. Growing makes a new, cleared bitmap
// and drops the old pixels; a failure leaves the old bitmap, its bits and its capacity in use. A
// request with a zero side succeeds even when no bitmap exists yet, so bits may still be null
// after true.
bool SLaneSection::Reserve(int width, int height) {
    if (width <= capWidth && height <= capHeight && (bits || width == 0 || height == 0))
        return true;
    // Each side keeps its largest size so far: with 800 x 40 in hand, a request for 600 x 100
    // makes 800 x 100, and both shapes fit from then on.
    const int w = std::max(width, capWidth);
    const int h = std::max(height, capHeight);
    if (!dc)
        dc = ::CreateCompatibleDC(nullptr);
    if (!dc)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // The negative height makes the rows run top-down, so that row r starts at bits + r *
    // capWidth; at 32 bits a pixel the rows have no padding.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    HBITMAP made = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (!made || !memory) {
        if (made)
            ::DeleteObject(made);
        return false;
    }
    const HGDIOBJ previous = ::SelectObject(dc, made);
    // Only the first swap returns the DC's original bitmap, which the destructor must put back.
    // Later swaps return this section's previous bitmap, which is now free to be deleted.
    if (!oldBitmap)
        oldBitmap = previous;
    if (bitmap)
        ::DeleteObject(bitmap);
    bitmap = made;
    bits = static_cast<std::uint32_t*>(memory);
    capWidth = w;
    capHeight = h;
    std::memset(bits, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * sizeof(std::uint32_t));
    return true;
}

bool CLaneLayer::Begin(int top, int bottom, const RECT& visible) {
    m_visible = visible;
    m_overflow = false;
    m_area.left = visible.left;
    // A clip box with right before left gives a width of 0 rather than a negative one, and the
    // rows below are held the same way. With top 90, bottom 200 and a clip box of rows 100 to 150,
    // the layer covers rows 100 to 149.
    m_area.right = std::max(visible.left, visible.right);
    m_area.top = std::max<LONG>(top, visible.top);
    m_area.bottom = std::max<LONG>(m_area.top, std::min<LONG>(bottom, visible.bottom));
    m_width = static_cast<int>(m_area.right - m_area.left);
    m_height = static_cast<int>(m_area.bottom - m_area.top);
    if (!m_section.Reserve(m_width, m_height))
        return false;
    // Rounded up to whole words: 64 rows need one word, 65 need two. A layer without rows still
    // gets one word per column.
    m_words = std::max(1, (m_height + 63) / 64);
    // The words of one column lie together, so that a vertical run can be tested and marked up to
    // 64 rows at a time.
    m_mask.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_words), 0);
    return true;
}

// Called for a pixel that has no place in the layer. If the clip box would have shown it, the
// layer's result is incomplete and the flag says so.
void CLaneLayer::Outside(int x, int y) {
    if (x >= m_visible.left && x < m_visible.right && y >= m_visible.top && y < m_visible.bottom)
        m_overflow = true;
}

void CLaneLayer::Pixel(int x, int y, std::uint32_t pixel) {
    const int cx = x - static_cast<int>(m_area.left);
    const int cy = y - static_cast<int>(m_area.top);
    if (cx < 0 || cy < 0 || cx >= m_width || cy >= m_height) {
        Outside(x, y);
        return;
    }
    // Row 70 of a column is bit 6 of its word 1: 70 >> 6 is 1 and 70 & 63 is 6.
    std::uint64_t& word = m_mask[static_cast<std::size_t>(cx) * m_words + static_cast<std::size_t>(cy >> 6)];
    const std::uint64_t bit = std::uint64_t{1} << (cy & 63);
    // A taken pixel belongs to something drawn later in the real order, so it must not be changed.
    if (word & bit)
        return;
    word |= bit;
    // The row step is the section's capacity, not m_width, since the section may be wider than the
    // current layer.
    m_section.bits[static_cast<std::ptrdiff_t>(cy) * m_section.capWidth + cx] = pixel;
}

// Paints a vertical run by clipping it to the layer's rows and going through the mask words it
// touches. colourOf is given the row in the target's coordinates and is called for fresh pixels
// only.
template <typename ColourOf>
void CLaneLayer::Column(int x, int y0, int y1, ColourOf colourOf) {
    const int cx = x - static_cast<int>(m_area.left);
    const int top = static_cast<int>(m_area.top);
    if (cx < 0 || cx >= m_width) {
        if (x >= m_visible.left && x < m_visible.right && y0 < m_visible.bottom && y1 >= m_visible.top)
            m_overflow = true;
        return;
    }
    // Rows of the visible box above or below the layer's rows.
    if ((y0 < top && y0 < m_visible.bottom && std::min<LONG>(y1, top - 1) >= m_visible.top) ||
        (y1 >= m_area.bottom && y1 >= m_visible.top && std::max<LONG>(y0, m_area.bottom) < m_visible.bottom))
        m_overflow = true;
    // From here on rows count from the layer's top, and both ends are included.
    const int cy0 = std::max(y0, top) - top;
    const int cy1 = std::min<int>(y1, static_cast<int>(m_area.bottom) - 1) - top;
    if (cy0 > cy1)
        return;
    std::uint64_t* words = &m_mask[static_cast<std::size_t>(cx) * m_words];
    for (int w = cy0 >> 6; w <= cy1 >> 6; ++w) {
        const int lo = w == (cy0 >> 6) ? (cy0 & 63) : 0;
        const int hi = w == (cy1 >> 6) ? (cy1 & 63) : 63;
        // Sets bits lo to hi. For lo 3 and hi 5, the first part gives bits 0 to 5 (0x3F), the
        // second clears bits 0 to 2, and 0x38 is left.
        const std::uint64_t range = (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
        std::uint64_t fresh = range & ~words[w];
        if (!fresh)
            continue;
        words[w] |= fresh;
        while (fresh) {
            const int cy = w * 64 + std::countr_zero(fresh);
            // Clears the lowest set bit, so the loop runs once per fresh pixel, from the top down.
            fresh &= fresh - 1;
            m_section.bits[static_cast<std::ptrdiff_t>(cy) * m_section.capWidth + cx] = colourOf(cy + top);
        }
    }
}

CLaneLayer::SquareInk CLaneLayer::Ink(COLORREF fill, COLORREF light, COLORREF dark) {
    return SquareInk{LayerPixel(fill), LayerPixel(light), LayerPixel(dark)};
}

// Paints a square of 2 * half + 1 pixels a side. The fast branch and the Column calls at the end
// must give the same pattern: the top right and bottom left corners are dark, the top left one is
// light.
void CLaneLayer::Square(int x, int y, int half, const SquareInk& ink) {
    const std::uint32_t f = ink.fill, l = ink.light, d = ink.dark;
    const int top = y - half, bottom = y + half;
    const int cx0 = x - half - static_cast<int>(m_area.left);
    const int cy0 = top - static_cast<int>(m_area.top);
    const int cy1 = bottom - static_cast<int>(m_area.top);
    // A square that is cut by the layer's edge or crosses a word boundary, such as rows 60 to 66,
    // takes the slower way below, which clips and reports overflow.
    if (cx0 >= 0 && cx0 + 2 * half < m_width && cy0 >= 0 && cy1 < m_height && (cy0 >> 6) == (cy1 >> 6)) {
        // The whole square inside the layer and one mask word: each column is tested against one
        // row range, and a square under taken pixels costs a test a column. The colours of the
        // square's rows are laid out once for its three kinds of column. The layer's sizes are
        // held in locals: the pixel stores could otherwise alias them.
        const std::size_t words = static_cast<std::size_t>(m_words);
        const std::ptrdiff_t stride = m_section.capWidth;
        const int side = 2 * half;
        const std::uint64_t range = (~std::uint64_t{0} >> (63 - (cy1 & 63))) & (~std::uint64_t{0} << (cy0 & 63));
        std::uint64_t* const column = m_mask.data() + static_cast<std::size_t>(cx0) * words + static_cast<std::size_t>(cy0 >> 6);
        std::uint32_t* const pixels = m_section.bits + static_cast<std::ptrdiff_t>(cy0) * stride + cx0;
        const int shift = cy0 & 63;
        // Under a busy envelope most squares lie under taken pixels: the first column with a
        // fresh pixel is looked for before any is painted.
        int i = 0;
        while (i <= side && (range & ~column[static_cast<std::size_t>(i) * words]) == 0)
            ++i;
        for (; i <= side; ++i) {
            std::uint64_t& taken = column[static_cast<std::size_t>(i) * words];
            std::uint64_t fresh = range & ~taken;
            if (!fresh)
                continue;
            taken |= fresh;
            // Moves the square's top row to bit 0, so that the bit number is the row within the
            // square.
            fresh >>= shift;
            // Left edge: light down to the bottom row, whose corner is dark; right edge dark; in
            // between light on top, the fill, dark at the bottom.
            const std::uint32_t first = i == side ? d : l;
            const std::uint32_t body = i == 0 ? l : i == side ? d : f;
            std::uint32_t* const out = pixels + i;
            while (fresh) {
                const int r = std::countr_zero(fresh);
                fresh &= fresh - 1;
                out[r * stride] = r == side ? d : r == 0 ? first : body;
            }
        }
        return;
    }
    // Left edge: light down to the bottom row, whose corner is dark.
    Column(x - half, top, bottom, [&](int row) { return row == bottom ? d : l; });
    for (int cx = x - half + 1; cx < x + half; ++cx)
        Column(cx, top, bottom, [&](int row) { return row == top ? l : row == bottom ? d : f; });
    Column(x + half, top, bottom, [&](int) { return d; });
}

// Tests the whole box around the line, which may hold pixels the line itself would not touch. A
// false answer therefore costs only the normal painting, while true means the line can be skipped.
bool CLaneLayer::Hides(POINT a, POINT b, int width) const {
    // The box of the line's pixels, its far end taken in; only a short box within the layer and
    // one mask word is tested.
    const int w = std::max(1, width);
    const int h = w / 2;
    // The pen is stamped from h before each point: at width 2 a point at 10 covers 9 and 10, at
    // width 1 only 10.
    const int bx0 = static_cast<int>(std::min(a.x, b.x)) - h - static_cast<int>(m_area.left);
    const int bx1 = static_cast<int>(std::max(a.x, b.x)) - h + w - 1 - static_cast<int>(m_area.left);
    const int by0 = static_cast<int>(std::min(a.y, b.y)) - h - static_cast<int>(m_area.top);
    const int by1 = static_cast<int>(std::max(a.y, b.y)) - h + w - 1 - static_cast<int>(m_area.top);
    // At most four columns are tested, and their rows must share one mask word so that a single
    // range serves each column.
    if (bx1 - bx0 >= 4 || bx0 < 0 || bx1 >= m_width || by0 < 0 || by1 >= m_height || (by0 >> 6) != (by1 >> 6))
        return false;
    const std::uint64_t range = (~std::uint64_t{0} >> (63 - (by1 & 63))) & (~std::uint64_t{0} << (by0 & 63));
    for (int cx = bx0; cx <= bx1; ++cx)
        if ((range & ~m_mask[static_cast<std::size_t>(cx) * m_words + static_cast<std::size_t>(by0 >> 6)]) != 0)
            return false;
    return true;
}

void CLaneLayer::Line(POINT a, POINT b, COLORREF colour, int width, bool dotted) {
    const std::uint32_t pixel = LayerPixel(colour);
    const int w = std::max(1, width);
    const int h = w / 2;
    // The end point is left out, so a line of no length has no pixels.
    if (a.x == b.x && a.y == b.y)
        return;
    if (Hides(a, b, w))
        return;
    if (a.x == b.x) {
        // Vertical: rows from a towards b, b left out.
        const int step = b.y > a.y ? 1 : -1;
        if (dotted) {
            // The step i counts from a whichever way the line runs, so the dots start at a. The
            // order of the ends matters to the picture.
            const long n = std::labs(static_cast<long>(b.y) - a.y);
            for (long i = 0; i < n; ++i)
                if (DotOn(i))
                    for (int yy = 0; yy < w; ++yy)
                        for (int xx = 0; xx < w; ++xx)
                            Pixel(a.x - h + xx, static_cast<int>(a.y + step * i) - h + yy, pixel);
            return;
        }
        // From 10 to 14 the rows are 10 to 13; from 14 to 10 they are 11 to 14. In both cases b's
        // own row is dropped.
        const int lo = step > 0 ? a.y : b.y + 1;
        const int hi = step > 0 ? b.y - 1 : a.y;
        for (int xx = 0; xx < w; ++xx)
            Column(a.x - h + xx, lo - h, hi - h + w - 1, [pixel](int) { return pixel; });
        return;
    }
    if (a.y == b.y) {
        // Horizontal: only the columns of the visible box can show.
        const int step = b.x > a.x ? 1 : -1;
        const long n = std::labs(static_cast<long>(b.x) - a.x);
        long first = 0, end = n;
        // The visible range is widened by the pen width, so that a stamp centred just outside
        // still paints the part that reaches in.
        const long l = static_cast<long>(m_visible.left) - w, r = static_cast<long>(m_visible.right) + w;
        if (step > 0) {
            // Only the steps that can show are walked, but they keep their numbers from a, which
            // holds the dot pattern in place. With a.x at -100, a clip box starting at 0 and width
            // 1, the walk starts at step 99, which is x = -1.
            first = std::max<long>(0, l - a.x);
            end = std::min<long>(n, r - a.x);
        } else {
            first = std::max<long>(0, a.x - r);
            end = std::min<long>(n, a.x - l);
        }
        for (long i = first; i < end; ++i) {
            if (dotted && !DotOn(i))
                continue;
            const int x = static_cast<int>(a.x + step * i);
            for (int xx = 0; xx < w; ++xx)
                Column(x - h + xx, a.y - h, a.y - h + w - 1, [pixel](int) { return pixel; });
        }
        return;
    }
    // Any other direction: the drawing layer's stepping, point by point.
    platform::ui::ForEachLineStep(a, b, [&](int x, int y, long i) {
        if (dotted && !DotOn(i))
            return;
        if (w == 1) {
            Pixel(x, y, pixel);
        } else {
            for (int xx = 0; xx < w; ++xx)
                Column(x - h + xx, y - h, y - h + w - 1, [pixel](int) { return pixel; });
        }
    });
}

// Segments go last to first, because a later one would be drawn over an earlier one. The final
// point is left out, and fewer than two points paint nothing.
void CLaneLayer::Polyline(const POINT* points, int count, COLORREF colour, int width) {
    for (int i = count - 1; i >= 1; --i)
        Line(points[i - 1], points[i], colour, width, false);
}

// When nothing is painted the result is a minimum above the maximum on both axes, which Finish and
// Discard read as empty.
void CLaneLayer::MeasureBounds() {
    // Only columns and rows that were painted hold pixels.
    int minX = m_width, maxX = -1;
    // All columns are merged into one, whose set bits are the rows used anywhere.
    std::vector<std::uint64_t> any(static_cast<std::size_t>(m_words), 0);
    for (int cx = 0; cx < m_width; ++cx) {
        bool used = false;
        for (int w = 0; w < m_words; ++w) {
            const std::uint64_t v = m_mask[static_cast<std::size_t>(cx) * m_words + w];
            any[static_cast<std::size_t>(w)] |= v;
            used = used || v != 0;
        }
        if (used) {
            minX = std::min(minX, cx);
            maxX = cx;
        }
    }
    m_minX = minX;
    m_maxX = maxX;
    m_minY = m_height;
    m_maxY = -1;
    for (int w = 0; w < m_words; ++w) {
        const std::uint64_t v = any[static_cast<std::size_t>(w)];
        if (!v)
            continue;
        // In word 1, a lowest set bit of 6 gives row 70, and 50 leading zeros give 64 + 63 - 50 =
        // row 77 as the last one.
        m_minY = std::min(m_minY, w * 64 + std::countr_zero(v));
        m_maxY = std::max(m_maxY, w * 64 + 63 - std::countl_zero(v));
    }
}


void CLaneLayer::Finish(HDC dc, CLanePicture* keep) {
    MeasureBounds();
    const bool painted = m_maxX >= m_minX && m_maxY >= m_minY;
    const int w = painted ? m_maxX - m_minX + 1 : 0;
    const int h = painted ? m_maxY - m_minY + 1 : 0;
    const int x = static_cast<int>(m_area.left) + m_minX;
    const int y = static_cast<int>(m_area.top) + m_minY;
    if (keep) {
        // Cleared first, so that a picture whose section can't grow ends up as not kept.
        keep->m_kept = false;
        if (!painted) {
            // A layer that painted nothing is still a valid picture: Draw then answers true
            // without blending.
            keep->m_at = RECT{0, 0, 0, 0};
            keep->m_kept = true;
        } else if (keep->m_section.Reserve(w, h)) {
            // Copied row by row, since the two sections may have different row lengths.
            for (int row = 0; row < h; ++row)
                std::memcpy(keep->m_section.bits + static_cast<std::ptrdiff_t>(row) * keep->m_section.capWidth,
                            m_section.bits + static_cast<std::ptrdiff_t>(m_minY + row) * m_section.capWidth + m_minX,
                            static_cast<std::size_t>(w) * sizeof(std::uint32_t));
            keep->m_at = RECT{x, y, x + w, y + h};
            keep->m_kept = true;
        }
    }
    if (painted && dc)
        BlendLayerPixels(dc, x, y, w, h, m_section.dc, m_minX, m_minY);
    Discard();
}

// False tells the caller that there is nothing to reuse and the envelope must be painted afresh.
bool CLanePicture::Draw(HDC dc) const {
    if (!m_kept)
        return false;
    if (m_at.right > m_at.left && m_at.bottom > m_at.top && dc)
        BlendLayerPixels(dc, static_cast<int>(m_at.left), static_cast<int>(m_at.top),
                         static_cast<int>(m_at.right - m_at.left), static_cast<int>(m_at.bottom - m_at.top),
                         m_section.dc, 0, 0);
    return true;
}

void CLaneLayer::Discard() {
    // Finish has measured the bounds already; a layer thrown away without it still has empty ones
    // and is measured here.
    if (m_maxX < m_minX || m_maxY < m_minY)
        MeasureBounds();
    // Only the painted rectangle is zeroed, which keeps emptying a large layer cheap and leaves
    // the bitmap blank for the next envelope.
    if (m_section.bits && m_maxX >= m_minX && m_maxY >= m_minY) {
        for (int cy = m_minY; cy <= m_maxY; ++cy)
            std::memset(m_section.bits + static_cast<std::ptrdiff_t>(cy) * m_section.capWidth + m_minX, 0,
                        static_cast<std::size_t>(m_maxX - m_minX + 1) * sizeof(std::uint32_t));
    }
    m_minX = 0;
    m_maxX = -1;
    m_minY = 0;
    m_maxY = -1;
    std::fill(m_mask.begin(), m_mask.end(), 0);
}
