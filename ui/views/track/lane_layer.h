// CLaneLayer: an offscreen layer in which one envelope of a bus lane is painted back to front.
// The envelope's lines and node squares are handed over in the reverse of their drawing order
// and each pixel keeps the first colour it is given, so that every pixel is written once, by the
// primitive that would have been drawn over it last, however many nodes share a pixel column.
// The finished layer is blended onto the target DC, pixels the envelope did not touch left as
// they are. Lines are stepped exactly as the drawing layer steps them (end point left out, a
// dotted pen three pixels on and three off from each line's start, a 2-pixel pen stamped from
// one pixel up and left of each point), so the pixels are those of drawing each primitive
// through the DC in order. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

// A top-down 32-bit section selected into a memory DC, grown when asked for more (cleared
// when made).
struct SLaneSection {
    SLaneSection() = default;
    ~SLaneSection();
    SLaneSection(const SLaneSection&) = delete;
    SLaneSection& operator=(const SLaneSection&) = delete;
    bool Reserve(int width, int height);

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    std::uint32_t* bits = nullptr;
    int capWidth = 0;
    int capHeight = 0;
};

class CLaneLayer {
public:
    CLaneLayer() = default;
    CLaneLayer(const CLaneLayer&) = delete;
    CLaneLayer& operator=(const CLaneLayer&) = delete;

    // Starts an empty layer over rows top ... bottom - 1 of `visible`, the target DC's clip box
    // (logical coordinates). A pixel painted inside the clip box but outside those rows marks
    // the layer as overflowed (the caller then draws the envelope the plain way); pixels outside
    // the clip box are dropped, as the target's clip would drop them. False when no layer can be
    // made.
    bool Begin(int top, int bottom, const RECT& visible);

    // The primitives, last drawn first. Colours are COLORREF values.
    // A node square at (x, y) as the lanes draw it: filled, its left and top edges in `light`, its
    // bottom and right edges in `dark`; it covers x - half ... x + half and y - half ... y + half.
    // Its colours are turned into the layer's pixels once (Ink), for many squares.
    struct SquareInk {
        std::uint32_t fill = 0, light = 0, dark = 0;
    };
    static SquareInk Ink(COLORREF fill, COLORREF light, COLORREF dark);
    void Square(int x, int y, int half, const SquareInk& ink);
    // A line from a to b, b left out, with a solid pen of `width` (1 or 2) or a dotted 1-pixel
    // pen over a transparent background.
    void Line(POINT a, POINT b, COLORREF colour, int width, bool dotted);
    // The segments of a polyline with a solid pen.
    void Polyline(const POINT* points, int count, COLORREF colour, int width);

    // Whether every pixel a line from a to b of the pen width could paint is taken already (a
    // short line only; a longer one answers false).
    bool Hides(POINT a, POINT b, int width) const;

    bool Overflowed() const { return m_overflow; }
    // Blends the painted pixels onto the DC and empties the layer; with `keep`, the pixels are
    // kept there too, to be blended again.
    void Finish(HDC dc, class CLanePicture* keep = nullptr);
    // Empties the layer without drawing it.
    void Discard();

private:
    void Pixel(int x, int y, std::uint32_t pixel);
    // Rows y0 ... y1 (inclusive, y0 <= y1) of column x; colourOf(y) gives each new pixel's colour.
    template <typename ColourOf>
    void Column(int x, int y0, int y1, ColourOf colourOf);
    void Outside(int x, int y);
    // The bounds of the painted pixels, from the mask.
    void MeasureBounds();

    RECT m_area{0, 0, 0, 0};
    RECT m_visible{0, 0, 0, 0};
    int m_width = 0;
    int m_height = 0;
    int m_words = 1;  // mask words per column
    bool m_overflow = false;
    // What was painted, as columns of rows, and the bounds of it (layer coordinates).
    std::vector<std::uint64_t> m_mask;
    int m_minX = 0, m_maxX = -1, m_minY = 0, m_maxY = -1;
    // The layer's pixels, premultiplied, so that a pixel not painted (0) leaves the target as
    // it is.
    SLaneSection m_section;
};

// What a finished layer painted, kept to be blended again while nothing it was painted from has
// changed: the same pixels at the same place, so that the target shows what finishing the layer
// shows. User-interface thread only.
class CLanePicture {
public:
    CLanePicture() = default;

    bool IsKept() const { return m_kept; }
    // Blends the kept pixels onto the DC (nothing when the layer painted nothing); false when
    // nothing is kept.
    bool Draw(HDC dc) const;
    void Clear() { m_kept = false; }

private:
    friend class CLaneLayer;

    SLaneSection m_section;
    RECT m_at{0, 0, 0, 0};  // where the pixels go (the target's logical coordinates); empty for none
    bool m_kept = false;
};
