// Lines, shapes, fills, pixels and the 3-D frames of the system look.
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_batch.h"
#include "platform/ui/line_steps.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"

namespace platform::ui::detail {

POINT toDevicePoint(const DcState& s, int x, int y) {
    return POINT{x - s.windowOrg.x + s.viewportOrg.x, y - s.windowOrg.y + s.viewportOrg.y};
}

RECT toDeviceRect(const DcState& s, const RECT& r) {
    const POINT a = toDevicePoint(s, r.left, r.top);
    return RECT{a.x, a.y, a.x + (r.right - r.left), a.y + (r.bottom - r.top)};
}

namespace {
std::atomic<bool> fastPathsOn{true};
}  // namespace

void setFastPaths(bool on) { fastPathsOn.store(on, std::memory_order_relaxed); }
bool fastPaths() { return fastPathsOn.load(std::memory_order_relaxed); }

void plot(const Canvas& c, int x, int y, std::uint32_t colour, int rop2) {
    const int bx = x + c.origin.x;
    const int by = y + c.origin.y;
    if (!c.visible(bx, by)) return;
    std::uint32_t& d = c.at(bx, by);
    d = rop2Pixel(rop2, forCanvas(c, colour), d);
}

// Applies rop2 with one colour to every visible pixel of a device rectangle, a run at a time.
void spanRop2(const Canvas& c, const RECT& device, std::uint32_t colour, int rop2) {
    const std::uint32_t pen = forCanvas(c, colour);
    const std::uint32_t rgb = pen & 0xFFFFFF;
    if (!fastPaths()) {
        forEachPixel(c, device, [&](int bx, int by) {
            std::uint32_t& d = c.at(bx, by);
            d = rop2Pixel(rop2, pen, d);
        });
        return;
    }
    forEachSpan(c, device, [&](int y, int x0, int x1) {
        std::uint32_t* p = &c.at(0, y);
        switch (rop2) {
            case R2_COPYPEN:
                setRgbRun(p + x0, x1 - x0, rgb);
                break;
            case R2_XORPEN:
                xorRun(p + x0, x1 - x0, rgb);
                break;
            case R2_NOT:
                xorRun(p + x0, x1 - x0, 0xFFFFFF);
                break;
            default:
                for (int x = x0; x < x1; ++x) p[x] = rop2Pixel(rop2, pen, p[x]);
                break;
        }
    });
}

void fillDevice(const Canvas& c, const RECT& device, const BrushPaint& brush, int rop2) {
    if (brush.hollow) return;
    if (!brush.pattern) {
        // A solid colour: whole runs at once, each pixel keeping its alpha.
        spanRop2(c, device, toPixel(brush.colour), rop2);
        return;
    }
    forEachPixel(c, device, [&](int bx, int by) {
        std::uint32_t& d = c.at(bx, by);
        d = rop2Pixel(rop2, forCanvas(c, brush.at(c, bx - c.origin.x, by - c.origin.y)), d);
    });
}

void forEachMasked(const Canvas& c, const QImage& mask, POINT at, const std::function<void(int, int)>& fn) {
    for (int y = 0; y < mask.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            if (qAlpha(row[x]) < 128) continue;
            const int dx = at.x + x;
            const int dy = at.y + y;
            if (c.visible(dx + c.origin.x, dy + c.origin.y)) fn(dx, dy);
        }
    }
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

namespace {

struct PenPaint {
    bool null = true;
    int style = PS_SOLID;
    int width = 1;
    std::uint32_t colour = 0xFF000000u;
    // A user-style pen's on/off runs, the pen object's own: the DC holds the object for as long
    // as a drawing call runs.
    const std::vector<int>* userStyle = nullptr;
    bool styled = false;  // drawn in on/off runs
};

PenPaint penOf(const DcState& s) {
    PenPaint p;
    const GdiObject* o = heldObject(s.penHeld, s.pen, OBJ_PEN);
    if (!o || o->style == PS_NULL) return p;
    p.null = false;
    p.style = o->style;
    if (o->style == PS_USERSTYLE) p.userStyle = &o->userStyle;
    p.width = std::max(1, o->width);
    p.colour = toPixel(o->colour);
    p.styled = o->style == PS_USERSTYLE ? !o->userStyle.empty()
                                        : (o->style == PS_DASH || o->style == PS_DOT || o->style == PS_DASHDOT ||
                                           o->style == PS_DASHDOTDOT || o->style == PS_ALTERNATE);
    return p;
}

// On/off runs of the styled cosmetic pens (pixels); empty for a solid pen.
const std::vector<int> kPenRunsDash{18, 6}, kPenRunsDot{3, 3}, kPenRunsDashDot{9, 6, 3, 6},
    kPenRunsDashDotDot{9, 3, 3, 3, 3, 3}, kPenRunsAlternate{1, 1}, kPenRunsSolid;

const std::vector<int>& dashesOf(int style) {
    switch (style) {
        case PS_DASH: return kPenRunsDash;
        case PS_DOT: return kPenRunsDot;
        case PS_DASHDOT: return kPenRunsDashDot;
        case PS_DASHDOTDOT: return kPenRunsDashDotDot;
        case PS_ALTERNATE: return kPenRunsAlternate;
        default: return kPenRunsSolid;
    }
}

// The pen's on/off runs: its own for a user-style pen, else its style's.
const std::vector<int>& dashesOfPen(const PenPaint& pen) {
    if (pen.style == PS_USERSTYLE) return pen.userStyle ? *pen.userStyle : kPenRunsSolid;
    return dashesOf(pen.style);
}

// Whether applying rop2 twice with the same pen gives what applying it once gives, so that
// overlapping stamps of a wide pen may be painted once. The operations work bit by bit, so the
// four pen/destination bit pairs decide it.
bool repeatable(int rop2) {
    for (const std::uint32_t p : {0u, 0xFFFFFFu}) {
        for (const std::uint32_t d : {0u, 0xFFFFFFu}) {
            const std::uint32_t once = rop2Pixel(rop2, p, d);
            if (rop2Pixel(rop2, p, once) != once) return false;
        }
    }
    return true;
}

// A solid pen's horizontal or vertical line as one rectangle: the pixels the general stepping
// would stamp, each painted once. False when the line is not straight, the pen is styled, or a
// wide pen's overlapping stamps would not give the same result painted once.
bool straightLine(const Canvas& c, POINT a, POINT b, const PenPaint& pen, int rop2, int& step) {
    if ((a.x != b.x && a.y != b.y) || !fastPaths()) return false;
    if (!dashesOfPen(pen).empty()) return false;
    if (pen.width > 1 && !repeatable(rop2)) return false;
    // The stepped points run from a towards b, b left out.
    const long length = std::labs(static_cast<long>(b.x) - a.x) + std::labs(static_cast<long>(b.y) - a.y);
    if (length == 0) return true;
    RECT r;
    if (a.x == b.x) {
        r = b.y > a.y ? RECT{a.x, a.y, a.x + 1, b.y} : RECT{a.x, b.y + 1, a.x + 1, a.y + 1};
    } else {
        r = b.x > a.x ? RECT{a.x, a.y, b.x, a.y + 1} : RECT{b.x + 1, a.y, a.x + 1, a.y + 1};
    }
    if (pen.width > 1) {
        const int h = pen.width / 2;
        r = RECT{r.left - h, r.top - h, r.right - 1 - h + pen.width, r.bottom - 1 - h + pen.width};
    }
    spanRop2(c, r, pen.colour, rop2);
    step += static_cast<int>(length);
    return true;
}

// What a solid one-pixel pen paints with on a canvas, worked out once for a line or a polyline.
struct OneSolidInk {
    std::uint32_t colour;  // the pen's pixel on the canvas
    std::uint32_t rgb;
    int rop2;
    bool single;  // one clip rectangle, k
    RECT k;
    OneSolidInk(const Canvas& c, std::uint32_t penColour, int op)
        : colour(forCanvas(c, penColour)),
          rgb(colour & 0xFFFFFFu),
          rop2(op),
          single(c.clip.size() == 1),
          k(single ? c.clip.front() : RECT{}) {}
    void paint(std::uint32_t& d) const { d = rop2 == R2_COPYPEN ? (d & 0xFF000000u) | rgb : rop2Pixel(rop2, colour, d); }
};

// A row or a column of a solid one-pixel pen from a to b, b left out: the pixels the stepping
// would paint, each clip rectangle's share a run at a time.
void oneSolidStraight(const Canvas& c, const OneSolidInk& ink, POINT a, POINT b) {
    RECT r;
    if (a.x == b.x) {
        r = b.y > a.y ? RECT{a.x, a.y, a.x + 1, b.y} : RECT{a.x, b.y + 1, a.x + 1, a.y + 1};
    } else {
        r = b.x > a.x ? RECT{a.x, a.y, b.x, a.y + 1} : RECT{b.x + 1, a.y, a.x + 1, a.y + 1};
    }
    const LONG l = r.left + c.origin.x, t = r.top + c.origin.y, rr = r.right + c.origin.x, bb = r.bottom + c.origin.y;
    if (ink.single && rr - l == 1) {
        // A column within one clip rectangle: down the buffer a row at a time.
        const RECT& k = ink.k;
        if (l < k.left || l >= k.right) return;
        const LONG top = std::max(k.top, t), bottom = std::min(k.bottom, bb);
        if (top >= bottom) return;
        std::uint32_t* p = &c.at(static_cast<int>(l), static_cast<int>(top));
        for (LONG y = top; y < bottom; ++y, p += c.stride) ink.paint(*p);
        return;
    }
    for (const RECT& k : c.clip) {
        const LONG left = std::max(k.left, l), right = std::min(k.right, rr);
        const LONG top = std::max(k.top, t), bottom = std::min(k.bottom, bb);
        if (left >= right) continue;
        for (LONG y = top; y < bottom; ++y) {
            std::uint32_t* p = &c.at(0, static_cast<int>(y));
            if (ink.rop2 == R2_COPYPEN) {
                setRgbRun(p + left, static_cast<int>(right - left), ink.rgb);
            } else {
                for (LONG x = left; x < right; ++x) ink.paint(p[x]);
            }
        }
    }
}

// Any other line of a solid one-pixel pen: the stepped points painted straight into the buffer.
// Answers the number of points stepped.
long oneSolidSteps(const Canvas& c, const OneSolidInk& ink, POINT a, POINT b) {
    long n = 0;
    platform::ui::ForEachLineStep(a, b, [&](int x, int y, long) {
        ++n;
        const int bx = x + c.origin.x;
        const int by = y + c.origin.y;
        if (ink.single ? (bx < ink.k.left || bx >= ink.k.right || by < ink.k.top || by >= ink.k.bottom)
                       : !c.visible(bx, by))
            return;
        ink.paint(c.at(bx, by));
    });
    return n;
}

// A line of a solid one-pixel pen, b left out.
void oneSolidLine(const Canvas& c, const OneSolidInk& ink, POINT a, POINT b) {
    if (a.x == b.x || a.y == b.y) {
        oneSolidStraight(c, ink, a, b);
    } else {
        oneSolidSteps(c, ink, a, b);
    }
}

// Draws a line in device coordinates from a to b, b itself left out. `step` carries the style
// position from segment to segment of a polyline.
void deviceLine(const Canvas& c, POINT a, POINT b, const PenPaint& pen, int& step) {
    if (pen.null) return;
    const DcState& s = c.dc->st;
    const bool oneSolid = pen.width <= 1 && !pen.styled && fastPaths();
    if (oneSolid) {
        const OneSolidInk ink(c, pen.colour, s.rop2);
        if (a.x == b.x || a.y == b.y) {
            oneSolidStraight(c, ink, a, b);
            step += std::abs(b.x - a.x) + std::abs(b.y - a.y);
        } else {
            step += static_cast<int>(oneSolidSteps(c, ink, a, b));
        }
        return;
    }
    if (straightLine(c, a, b, pen, s.rop2, step)) return;
    const std::vector<int>& dashes = dashesOfPen(pen);
    int period = 0;
    for (int d : dashes) period += d;
    auto draws = [&](int n, bool& gap) {
        gap = false;
        if (dashes.empty()) return true;
        int k = n % period;
        for (std::size_t i = 0; i < dashes.size(); ++i) {
            if (k < dashes[i]) {
                gap = (i % 2) == 1;
                return !gap;
            }
            k -= dashes[i];
        }
        return true;
    };
    auto stamp = [&](int x, int y, std::uint32_t colour) {
        if (pen.width <= 1) {
            plot(c, x, y, colour, s.rop2);
            return;
        }
        const int h = pen.width / 2;
        for (int yy = y - h; yy < y - h + pen.width; ++yy) {
            for (int xx = x - h; xx < x - h + pen.width; ++xx) plot(c, xx, yy, colour, s.rop2);
        }
    };
    platform::ui::ForEachLineStep(a, b, [&](int x, int y, long) {
        bool gap = false;
        if (draws(step, gap)) {
            stamp(x, y, pen.colour);
        } else if (gap && s.bkMode == OPAQUE) {
            stamp(x, y, toPixel(s.bk));
        }
        ++step;
    });
}

// A coverage mask of a shape: the fill (inside) and the outline, drawn by Qt without
// antialiasing into images whose (0, 0) is device (box.left - 1, box.top - 1).
struct ShapeMasks {
    QImage fill;
    QImage outline;
    POINT at;
};

ShapeMasks rasterise(const RECT& box, const QPainterPath& path, bool outline, int penWidth) {
    ShapeMasks m;
    const int w = std::max<LONG>(1, box.right - box.left) + 2 + penWidth;
    const int h = std::max<LONG>(1, box.bottom - box.top) + 2 + penWidth;
    m.at = POINT{box.left - 1 - penWidth / 2, box.top - 1 - penWidth / 2};
    const QPointF shift(-m.at.x, -m.at.y);
    m.fill = QImage(w, h, QImage::Format_ARGB32);
    m.fill.fill(Qt::transparent);
    {
        QPainter p(&m.fill);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.translate(shift);
        p.fillPath(path, Qt::white);
    }
    m.outline = QImage(w, h, QImage::Format_ARGB32);
    m.outline.fill(Qt::transparent);
    if (outline) {
        QPainter p(&m.outline);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.translate(shift);
        QPen pen(Qt::white);
        pen.setCosmetic(penWidth <= 1);
        pen.setWidth(penWidth <= 1 ? 0 : penWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    return m;
}

void paintShape(const Canvas& c, const RECT& box, const QPainterPath& path) {
    const DcState& s = c.dc->st;
    const PenPaint pen = penOf(s);
    const BrushPaint brush = selectedBrushPaint(s);
    ShapeMasks m = rasterise(box, path, !pen.null, pen.width);
    if (!brush.hollow) {
        forEachMasked(c, m.fill, m.at, [&](int x, int y) {
            const QRgb o = m.outline.pixel(x - m.at.x, y - m.at.y);
            if (qAlpha(o) >= 128) return;
            plot(c, x, y, brush.at(c, x, y), s.rop2);
        });
    }
    if (!pen.null) forEachMasked(c, m.outline, m.at, [&](int x, int y) { plot(c, x, y, pen.colour, s.rop2); });
}

RECT normalised(int l, int t, int r, int b) { return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

std::uint32_t sysPixel(int index) { return toPixel(GetSysColor(index)); }

void fillSolid(const Canvas& c, const RECT& device, std::uint32_t colour) { spanRop2(c, device, colour, R2_COPYPEN); }

// One 1-pixel frame ring: top and left in one colour, bottom and right (with the corners
// they reach) in the other.
void frameRing(const Canvas& c, const RECT& r, UINT sides, std::uint32_t topLeft, std::uint32_t bottomRight) {
    if (isEmpty(r)) return;
    if (sides & BF_TOP) fillSolid(c, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    if (sides & BF_LEFT) fillSolid(c, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    if (sides & BF_BOTTOM) fillSolid(c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    if (sides & BF_RIGHT) fillSolid(c, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

RECT shrink(RECT r, UINT sides) {
    if (sides & BF_LEFT) ++r.left;
    if (sides & BF_TOP) ++r.top;
    if (sides & BF_RIGHT) --r.right;
    if (sides & BF_BOTTOM) --r.bottom;
    return r;
}

// A check mark three pixels thick inside r.
void checkMark(const Canvas& c, const RECT& r, std::uint32_t colour) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int size = std::min(w, h) * 2 / 3;
    if (size < 3) return;
    const int x0 = r.left + (w - size) / 2;
    const int y0 = r.top + (h - size) / 2;
    const int knee = size / 3;
    for (int i = 0; i < size; ++i) {
        // Down to the knee, then up to the far corner.
        const int y = i <= knee ? y0 + size - 1 - knee + i : y0 + size - 1 - (i - knee);
        for (int t = 0; t < 3; ++t) plot(c, x0 + i, y - 2 + t, colour, R2_COPYPEN);
    }
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    DcRec* d = dcOf(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->st.pos;
    d->st.pos = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* out) {
    DcRec* d = dcOf(dc);
    if (!d || !out) return FALSE;
    *out = d->st.pos;
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    DcState& s = c.dc->st;
    int step = 0;
    deviceLine(c, toDevicePoint(s, s.pos.x, s.pos.y), toDevicePoint(s, x, y), penOf(s), step);
    s.pos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    Canvas c;
    if (!points || count < 2 || !canvasOf(dc, c)) return FALSE;
    const DcState& s = c.dc->st;
    const PenPaint pen = penOf(s);
    if (pen.null) return TRUE;
    // Logical to device coordinates, as toDevicePoint moves them.
    const int dx = s.viewportOrg.x - s.windowOrg.x;
    const int dy = s.viewportOrg.y - s.windowOrg.y;
    POINT from{points[0].x + dx, points[0].y + dy};
    if (pen.width <= 1 && !pen.styled && fastPaths()) {
        // A solid one-pixel pen (a waveform's columns and slants, a clip's frame): the pen's ink
        // is worked out once for every segment.
        const OneSolidInk ink(c, pen.colour, s.rop2);
        for (int i = 1; i < count; ++i) {
            const POINT to{points[i].x + dx, points[i].y + dy};
            oneSolidLine(c, ink, from, to);
            from = to;
        }
        return TRUE;
    }
    int step = 0;
    for (int i = 1; i < count; ++i) {
        const POINT to{points[i].x + dx, points[i].y + dy};
        deviceLine(c, from, to, pen, step);
        from = to;
    }
    return TRUE;
}

namespace {

// Many vertical lines over the same rows with a plain one-pixel pen (a grid's beat and measure
// lines), painted a row at a time: line by line each pixel would land on another cache line and
// page. False when the batch is not of that shape, or when painting a pixel twice would differ.
bool verticalLineBatch(const Canvas& c, const POINT* points, const DWORD* counts, DWORD polylines, const PenPaint& pen) {
    if (!fastPaths() || pen.null || pen.width != 1 || !dashesOfPen(pen).empty() || polylines < 2) return false;
    const DcState& s = c.dc->st;
    if (!repeatable(s.rop2)) return false;
    std::vector<int> xs;
    xs.reserve(polylines);
    int top = 0, bottom = 0;
    for (DWORD i = 0; i < polylines; ++i) {
        if (counts[i] != 2) return false;
        const POINT a = toDevicePoint(s, points[2 * i].x, points[2 * i].y);
        const POINT b = toDevicePoint(s, points[2 * i + 1].x, points[2 * i + 1].y);
        if (a.x != b.x) return false;
        // The rows the stepped line paints: from a towards b, b left out.
        const int t = b.y >= a.y ? a.y : b.y + 1;
        const int e = b.y >= a.y ? b.y : a.y + 1;
        if (i == 0) {
            top = t;
            bottom = e;
        } else if (t != top || e != bottom) {
            return false;
        }
        xs.push_back(a.x + c.origin.x);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    const std::uint32_t colour = forCanvas(c, pen.colour);
    const std::uint32_t rgb = colour & 0xFFFFFFu;
    const int rop2 = s.rop2;
    for (const RECT& k : c.clip) {
        const auto first = std::lower_bound(xs.begin(), xs.end(), static_cast<int>(k.left));
        const auto last = std::lower_bound(first, xs.end(), static_cast<int>(k.right));
        if (first == last) continue;
        const LONG y0 = std::max<LONG>(k.top, top + c.origin.y);
        const LONG y1 = std::min<LONG>(k.bottom, bottom + c.origin.y);
        for (LONG y = y0; y < y1; ++y) {
            std::uint32_t* row = &c.at(0, static_cast<int>(y));
            if (rop2 == R2_COPYPEN) {
                for (auto x = first; x != last; ++x) row[*x] = (row[*x] & 0xFF000000u) | rgb;
            } else {
                for (auto x = first; x != last; ++x) row[*x] = rop2Pixel(rop2, colour, row[*x]);
            }
        }
    }
    return true;
}

}  // namespace

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines) {
    Canvas c;
    if (!points || !counts || polylines == 0 || !canvasOf(dc, c)) return FALSE;
    for (DWORD i = 0; i < polylines; ++i) {
        if (counts[i] < 2) return FALSE;
    }
    const DcState& s = c.dc->st;
    const PenPaint pen = penOf(s);
    if (verticalLineBatch(c, points, counts, polylines, pen)) return TRUE;
    const POINT* p = points;
    for (DWORD i = 0; i < polylines; ++i) {
        int step = 0;
        for (DWORD k = 1; k < counts[i]; ++k) {
            deviceLine(c, toDevicePoint(s, p[k - 1].x, p[k - 1].y), toDevicePoint(s, p[k].x, p[k].y), pen, step);
        }
        p += counts[i];
    }
    return TRUE;
}

namespace {

// The pixels of a small polygon, kept for the next polygon of the same shape. A shape drawn with
// whole-pixel corners covers the same pixels wherever it is placed, so the masks Qt rasterises
// are kept as offsets from the first corner and painted again by moving them: a clip's notches,
// drawn thousands of times a repaint, are rasterised once.
struct PolygonShapeKey {
    std::vector<POINT> corners;  // from the first corner
    int fillMode = ALTERNATE;
    bool outline = false;
    int penWidth = 1;
    bool operator==(const PolygonShapeKey& o) const {
        if (fillMode != o.fillMode || outline != o.outline || penWidth != o.penWidth ||
            corners.size() != o.corners.size())
            return false;
        for (std::size_t i = 0; i < corners.size(); ++i)
            if (corners[i].x != o.corners[i].x || corners[i].y != o.corners[i].y) return false;
        return true;
    }
};

// A row's stretch of a kept shape's pixels, from the first corner: x0 up to x1, x1 left out.
struct ShapeRun {
    int y;
    int x0;
    int x1;
};

struct PolygonShape {
    PolygonShapeKey key;
    std::vector<POINT> fill;     // inside and not on the outline, row by row
    std::vector<POINT> outline;  // row by row
    // The same pixels as runs, painted a run at a time with a solid brush.
    std::vector<ShapeRun> fillRuns;
    std::vector<ShapeRun> outlineRuns;
};

// The points' runs: neighbours on a row joined. The points come row by row, left to right.
std::vector<ShapeRun> runsOf(const std::vector<POINT>& points) {
    std::vector<ShapeRun> runs;
    for (const POINT& p : points) {
        if (!runs.empty() && runs.back().y == p.y && runs.back().x1 == p.x) {
            ++runs.back().x1;
        } else {
            runs.push_back(ShapeRun{static_cast<int>(p.y), static_cast<int>(p.x), static_cast<int>(p.x) + 1});
        }
    }
    return runs;
}

constexpr std::size_t kPolygonShapesKept = 32;
constexpr LONG kPolygonShapeMaxSide = 64;

// The shapes of one thread (drawing runs on the user-interface thread; a worker that draws keeps
// its own), the latest first.
std::vector<PolygonShape>& polygonShapes() {
    thread_local std::vector<PolygonShape> shapes;
    return shapes;
}

// The shape kept for the key, moved to the front; null when none is kept.
const PolygonShape* findPolygonShape(const PolygonShapeKey& key) {
    std::vector<PolygonShape>& shapes = polygonShapes();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (!(shapes[i].key == key)) continue;
        if (i > 0) std::rotate(shapes.begin(), shapes.begin() + static_cast<std::ptrdiff_t>(i),
                               shapes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &shapes.front();
    }
    return nullptr;
}

// Rasterises the shape at `first` (its first corner, device coordinates) and keeps it.
const PolygonShape& keepPolygonShape(PolygonShapeKey key, POINT first, const RECT& box, const QPainterPath& path) {
    std::vector<PolygonShape>& shapes = polygonShapes();
    PolygonShape shape;
    const ShapeMasks m = rasterise(box, path, key.outline, key.penWidth);
    for (int y = 0; y < m.fill.height(); ++y) {
        const auto* fillRow = reinterpret_cast<const QRgb*>(m.fill.constScanLine(y));
        const auto* outlineRow = reinterpret_cast<const QRgb*>(m.outline.constScanLine(y));
        for (int x = 0; x < m.fill.width(); ++x) {
            const POINT at{m.at.x + x - first.x, m.at.y + y - first.y};
            if (qAlpha(fillRow[x]) >= 128 && qAlpha(outlineRow[x]) < 128) shape.fill.push_back(at);
        }
    }
    for (int y = 0; key.outline && y < m.outline.height(); ++y) {
        const auto* outlineRow = reinterpret_cast<const QRgb*>(m.outline.constScanLine(y));
        for (int x = 0; x < m.outline.width(); ++x)
            if (qAlpha(outlineRow[x]) >= 128) shape.outline.push_back(POINT{m.at.x + x - first.x, m.at.y + y - first.y});
    }
    shape.fillRuns = runsOf(shape.fill);
    shape.outlineRuns = runsOf(shape.outline);
    shape.key = std::move(key);
    if (shapes.size() >= kPolygonShapesKept) shapes.pop_back();
    shapes.insert(shapes.begin(), std::move(shape));
    return shapes.front();
}

// The path Qt fills for the polygon's device corners.
QPainterPath polygonPath(const std::vector<POINT>& corners, int fillMode) {
    QPainterPath path;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (i == 0) {
            path.moveTo(corners[i].x, corners[i].y);
        } else {
            path.lineTo(corners[i].x, corners[i].y);
        }
    }
    path.closeSubpath();
    path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return path;
}

RECT cornerBounds(const std::vector<POINT>& corners) {
    RECT b{corners.front().x, corners.front().y, corners.front().x + 1, corners.front().y + 1};
    for (const POINT& p : corners) {
        b.left = std::min<LONG>(b.left, p.x);
        b.top = std::min<LONG>(b.top, p.y);
        b.right = std::max<LONG>(b.right, p.x + 1);
        b.bottom = std::max<LONG>(b.bottom, p.y + 1);
    }
    return b;
}

}  // namespace

BOOL Polygon(HDC dc, const POINT* points, int count) {
    Canvas c;
    if (!points || count < 2 || !canvasOf(dc, c)) return FALSE;
    const DcState& s = c.dc->st;
    thread_local std::vector<POINT> corners;
    corners.clear();
    for (int i = 0; i < count; ++i) corners.push_back(toDevicePoint(s, points[i].x, points[i].y));
    const RECT box = cornerBounds(corners);
    if (!fastPaths() || box.right - box.left > kPolygonShapeMaxSide || box.bottom - box.top > kPolygonShapeMaxSide) {
        paintShape(c, box, polygonPath(corners, s.fillMode));
        return TRUE;
    }
    // The same pixels paintShape would paint, in the same order.
    const PenPaint pen = penOf(s);
    const BrushPaint brush = selectedBrushPaint(s);
    const POINT first = corners.front();
    thread_local PolygonShapeKey key;
    key.corners.clear();
    for (const POINT& p : corners) key.corners.push_back(POINT{p.x - first.x, p.y - first.y});
    key.fillMode = s.fillMode == WINDING ? WINDING : ALTERNATE;
    key.outline = !pen.null;
    key.penWidth = pen.width;
    const PolygonShape* shape = findPolygonShape(key);
    if (!shape) shape = &keepPolygonShape(key, first, box, polygonPath(corners, s.fillMode));
    // The fill and the outline share no pixel, so each run is painted once whatever the order.
    const auto paintRuns = [&](const std::vector<ShapeRun>& runs, std::uint32_t colour) {
        if (c.clip.size() != 1) {
            for (const ShapeRun& r : runs)
                spanRop2(c, RECT{first.x + r.x0, first.y + r.y, first.x + r.x1, first.y + r.y + 1}, colour, s.rop2);
            return;
        }
        // One clip rectangle: each run cut to it and painted in place.
        const RECT k = c.clip.front();
        const std::uint32_t pixel = forCanvas(c, colour);
        const std::uint32_t rgb = pixel & 0xFFFFFFu;
        const int rop2 = s.rop2;
        const LONG bx = first.x + c.origin.x, by = first.y + c.origin.y;
        for (const ShapeRun& r : runs) {
            const LONG y = by + r.y;
            if (y < k.top || y >= k.bottom) continue;
            const LONG x0 = std::max<LONG>(k.left, bx + r.x0), x1 = std::min<LONG>(k.right, bx + r.x1);
            if (x0 >= x1) continue;
            std::uint32_t* p = &c.at(0, static_cast<int>(y));
            if (rop2 == R2_COPYPEN) {
                setRgbRun(p + x0, static_cast<int>(x1 - x0), rgb);
            } else {
                for (LONG x = x0; x < x1; ++x) p[x] = rop2Pixel(rop2, pixel, p[x]);
            }
        }
    };
    if (!brush.hollow && !brush.pattern) {
        paintRuns(shape->fillRuns, toPixel(brush.colour));
    } else if (!brush.hollow) {
        for (const POINT& o : shape->fill) {
            const int x = first.x + o.x;
            const int y = first.y + o.y;
            if (c.visible(x + c.origin.x, y + c.origin.y)) plot(c, x, y, brush.at(c, x, y), s.rop2);
        }
    }
    if (!pen.null) paintRuns(shape->outlineRuns, pen.colour);
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const DcState& s = c.dc->st;
    const RECT r = toDeviceRect(s, normalised(left, top, right, bottom));
    const PenPaint pen = penOf(s);
    const BrushPaint brush = selectedBrushPaint(s);
    if (pen.null) {
        // Without a pen the fill stops one pixel short on the right and at the bottom.
        fillDevice(c, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush, s.rop2);
        return TRUE;
    }
    const int w = pen.width;
    fillDevice(c, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, brush, s.rop2);
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
    PenPaint thin = pen;
    thin.width = 1;
    for (int i = 0; i < w; ++i) {
        const RECT k{r.left + i, r.top + i, r.right - i, r.bottom - i};
        if (isEmpty(k)) break;
        int step = 0;
        const POINT path[] = {{k.left, k.top}, {k.right - 1, k.top}, {k.right - 1, k.bottom - 1}, {k.left, k.bottom - 1},
                              {k.left, k.top}};
        if (k.right - k.left == 1 || k.bottom - k.top == 1) {
            fillDevice(c, k, BrushPaint{false, toColour(pen.colour), nullptr}, s.rop2);
            continue;
        }
        for (int j = 1; j < 5; ++j) deviceLine(c, path[j - 1], path[j], thin, step);
    }
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const RECT r = toDeviceRect(c.dc->st, normalised(left, top, right, bottom));
    QPainterPath path;
    path.addEllipse(QRectF(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    paintShape(c, r, path);
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const RECT r = toDeviceRect(c.dc->st, normalised(left, top, right, bottom));
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1), cornerWidth / 2.0,
                        cornerHeight / 2.0);
    paintShape(c, r, path);
    return TRUE;
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
    Canvas c;
    if (!r || !canvasOf(dc, c)) return 0;
    const BrushPaint paint = brushPaint(brush);
    if (paint.hollow && !gdiObject(brush, OBJ_BRUSH)) return 0;
    fillDevice(c, toDeviceRect(c.dc->st, *r), paint, R2_COPYPEN);
    return 1;
}

int FillRects(HDC dc, const RECT* rects, int count, HBRUSH brush) {
    Canvas c;
    if (count < 0 || (count > 0 && !rects) || !canvasOf(dc, c)) return 0;
    const BrushPaint paint = brushPaint(brush);
    if (paint.hollow && !gdiObject(brush, OBJ_BRUSH)) return 0;
    const DcState& s = c.dc->st;
    if (paint.hollow || paint.pattern || !fastPaths() || count < 2) {
        for (int i = 0; i < count; ++i) fillDevice(c, toDeviceRect(s, rects[i]), paint, R2_COPYPEN);
        return 1;
    }
    // One colour: every pixel painted once or more comes out the same, so the order of the
    // rectangles does not matter and the rows can be swept top to bottom.
    std::vector<RECT> boxes;
    boxes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const RECT d = toDeviceRect(s, rects[i]);
        const RECT b{d.left + c.origin.x, d.top + c.origin.y, d.right + c.origin.x, d.bottom + c.origin.y};
        if (b.left < b.right && b.top < b.bottom) boxes.push_back(b);
    }
    std::sort(boxes.begin(), boxes.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    const std::uint32_t rgb = forCanvas(c, toPixel(paint.colour)) & 0xFFFFFFu;
    // The rectangles crossing the current row, left to right, so that each row is painted in
    // address order and the processor's prefetching keeps ahead of the runs.
    std::vector<RECT> active;
    auto byLeft = [](const RECT& a, const RECT& b) { return a.left < b.left; };
    for (const RECT& k : c.clip) {
        active.clear();
        std::size_t next = 0;
        LONG y = k.top;
        while (y < k.bottom) {
            std::erase_if(active, [y](const RECT& a) { return a.bottom <= y; });
            while (next < boxes.size() && boxes[next].top <= y) {
                const RECT& b = boxes[next++];
                const RECT in{std::max(b.left, k.left), b.top, std::min(b.right, k.right), b.bottom};
                if (in.left < in.right && in.bottom > y)
                    active.insert(std::upper_bound(active.begin(), active.end(), in, byLeft), in);
            }
            if (active.empty()) {
                // Nothing on this row: on to the next rectangle's first row.
                if (next >= boxes.size()) break;
                y = std::max(y + 1, boxes[next].top);
                continue;
            }
            std::uint32_t* row = &c.at(0, static_cast<int>(y));
            for (const RECT& a : active) setRgbRun(row + a.left, static_cast<int>(a.right - a.left), rgb);
            ++y;
        }
    }
    return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
    Canvas c;
    if (!r || !canvasOf(dc, c)) return 0;
    const BrushPaint paint = brushPaint(brush);
    const RECT d = toDeviceRect(c.dc->st, *r);
    if (isEmpty(d)) return 1;
    fillDevice(c, RECT{d.left, d.top, d.right, d.top + 1}, paint, R2_COPYPEN);
    fillDevice(c, RECT{d.left, d.bottom - 1, d.right, d.bottom}, paint, R2_COPYPEN);
    fillDevice(c, RECT{d.left, d.top + 1, d.left + 1, d.bottom - 1}, paint, R2_COPYPEN);
    fillDevice(c, RECT{d.right - 1, d.top + 1, d.right, d.bottom - 1}, paint, R2_COPYPEN);
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* r) {
    Canvas c;
    if (!r || !canvasOf(dc, c)) return FALSE;
    spanRop2(c, toDeviceRect(c.dc->st, *r), 0, R2_NOT);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const unsigned index = (rop >> 16) & 0xFF;
    if (((index >> 2) ^ index) & 0x33) return FALSE;  // the operation needs a source
    const BrushPaint brush = selectedBrushPaint(c.dc->st);
    const RECT d = toDeviceRect(c.dc->st, normalised(x, y, x + w, y + h));
    forEachPixel(c, d, [&](int bx, int by) {
        const std::uint32_t p = brush.hollow ? 0u : forCanvas(c, brush.at(c, bx - c.origin.x, by - c.origin.y));
        std::uint32_t& px = c.at(bx, by);
        px = rop3Pixel(index, p, 0, px);
    });
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    if (fastPaths()) {
        bool mono = false;
        std::uint32_t* d = canvasPixel(dc, x, y, mono);
        if (!d) return platform::ui::CLR_INVALID;
        const std::uint32_t p = mono ? monoPixel(toPixel(colour)) : toPixel(colour);
        *d = (*d & 0xFF000000u) | (p & 0xFFFFFF);
        return toColour(*d);
    }
    Canvas c;
    if (!canvasOf(dc, c)) return platform::ui::CLR_INVALID;
    const POINT p = toDevicePoint(c.dc->st, x, y);
    if (!c.visible(p.x + c.origin.x, p.y + c.origin.y)) return platform::ui::CLR_INVALID;
    std::uint32_t& d = c.at(p.x + c.origin.x, p.y + c.origin.y);
    d = (d & 0xFF000000u) | (forCanvas(c, toPixel(colour)) & 0xFFFFFF);
    return toColour(d);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour) {
    return SetPixel(dc, x, y, colour) != platform::ui::CLR_INVALID ? TRUE : FALSE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    // Tests and views read pictures a pixel at a time: one point needs no resolved clip.
    if (fastPaths()) {
        bool mono = false;
        const std::uint32_t* p = canvasPixel(dc, x, y, mono);
        return p ? toColour(*p) : platform::ui::CLR_INVALID;
    }
    Canvas c;
    if (!canvasOf(dc, c)) return platform::ui::CLR_INVALID;
    const POINT p = toDevicePoint(c.dc->st, x, y);
    if (!c.visible(p.x + c.origin.x, p.y + c.origin.y)) return platform::ui::CLR_INVALID;
    return toColour(c.at(p.x + c.origin.x, p.y + c.origin.y));
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    Canvas c;
    if (!rect || !canvasOf(dc, c)) return FALSE;
    RECT r = toDeviceRect(c.dc->st, *rect);
    const UINT sides = flags & BF_RECT;
    const bool soft = flags & BF_SOFT;
    const UINT outer = edge & BDR_OUTER;
    const UINT inner = edge & BDR_INNER;
    if (flags & (BF_MONO | BF_FLAT)) {
        const std::uint32_t colour = (flags & BF_MONO) ? sysPixel(COLOR_WINDOWFRAME) : sysPixel(COLOR_3DSHADOW);
        if (outer) {
            frameRing(c, r, sides, colour, colour);
            r = shrink(r, sides);
        }
        if (inner) {
            const std::uint32_t face = (flags & BF_MONO) ? sysPixel(COLOR_WINDOW) : sysPixel(COLOR_3DFACE);
            frameRing(c, r, sides, face, face);
            r = shrink(r, sides);
        }
    } else {
        if (outer == BDR_RAISEDOUTER) {
            frameRing(c, r, sides, sysPixel(soft ? COLOR_3DHIGHLIGHT : COLOR_3DLIGHT), sysPixel(COLOR_3DDKSHADOW));
        } else if (outer == BDR_SUNKENOUTER) {
            frameRing(c, r, sides, sysPixel(soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW), sysPixel(COLOR_3DHIGHLIGHT));
        }
        if (outer) r = shrink(r, sides);
        if (inner == BDR_RAISEDINNER) {
            frameRing(c, r, sides, sysPixel(soft ? COLOR_3DLIGHT : COLOR_3DHIGHLIGHT), sysPixel(COLOR_3DSHADOW));
        } else if (inner == BDR_SUNKENINNER) {
            frameRing(c, r, sides, sysPixel(soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW), sysPixel(COLOR_3DLIGHT));
        }
        if (inner) r = shrink(r, sides);
    }
    if (flags & BF_MIDDLE) fillSolid(c, r, sysPixel((flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE));
    if (flags & BF_ADJUST) {
        const DcState& s = c.dc->st;
        *rect = RECT{r.left + s.windowOrg.x - s.viewportOrg.x, r.top + s.windowOrg.y - s.viewportOrg.y,
                     r.right + s.windowOrg.x - s.viewportOrg.x, r.bottom + s.windowOrg.y - s.viewportOrg.y};
    }
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
    Canvas c;
    if (!r || !canvasOf(dc, c)) return FALSE;
    const RECT d = toDeviceRect(c.dc->st, *r);
    if (isEmpty(d)) return TRUE;
    auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0) plot(c, x, y, 0xFFFFFFFFu, R2_XORPEN);
    };
    for (LONG x = d.left; x < d.right; ++x) {
        dot(x, d.top);
        if (d.bottom - 1 > d.top) dot(x, d.bottom - 1);
    }
    for (LONG y = d.top + 1; y < d.bottom - 1; ++y) {
        dot(d.left, y);
        if (d.right - 1 > d.left) dot(d.right - 1, y);
    }
    return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT kind, UINT state) {
    Canvas c;
    if (!rect || !canvasOf(dc, c)) return FALSE;
    const RECT d = toDeviceRect(c.dc->st, *rect);
    const bool pushed = state & DFCS_PUSHED;
    const std::uint32_t ink = sysPixel((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    if (kind == DFC_CAPTION) {
        RECT frame = *rect;
        DrawEdge(dc, &frame, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
        // The cross: two diagonals two pixels wide, moved down-right while pushed.
        const int size = std::min(d.right - d.left, d.bottom - d.top) / 2;
        const int x0 = d.left + (d.right - d.left - size) / 2 + (pushed ? 1 : 0);
        const int y0 = d.top + (d.bottom - d.top - size) / 2 + (pushed ? 1 : 0);
        for (int i = 0; i < size; ++i) {
            for (int t = 0; t < 2; ++t) {
                plot(c, x0 + i + t, y0 + i, ink, R2_COPYPEN);
                plot(c, x0 + size - 1 - i + t, y0 + i, ink, R2_COPYPEN);
            }
        }
        return TRUE;
    }
    if (kind == DFC_MENU && (state & 0xFF) == DFCS_MENUCHECK) {
        // Black on white, so that callers can use it as a mask.
        fillSolid(c, d, 0xFFFFFFFFu);
        checkMark(c, d, 0xFF000000u);
        return TRUE;
    }
    if (kind == DFC_BUTTON && (state & 0xFF) == DFCS_BUTTONCHECK) {
        RECT box = *rect;
        if (state & DFCS_FLAT) {
            FrameRect(dc, &box, GetSysColorBrush(COLOR_3DSHADOW));
            InflateRect(&box, -1, -1);
        } else {
            DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        }
        fillSolid(c, toDeviceRect(c.dc->st, box), sysPixel((state & (DFCS_INACTIVE | DFCS_PUSHED)) ? COLOR_3DFACE : COLOR_WINDOW));
        if (state & DFCS_CHECKED) checkMark(c, toDeviceRect(c.dc->st, box), ink);
        return TRUE;
    }
    return FALSE;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const DcState& s = c.dc->st;
    const RECT r = toDeviceRect(s, normalised(left, top, right, bottom));
    const PenPaint pen = penOf(s);
    if (pen.null) return TRUE;
    const QRectF box(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
    const double rx = std::max(0.5, box.width() / 2.0);
    const double ry = std::max(0.5, box.height() / 2.0);
    const QPointF centre = box.center();
    // Qt takes the ellipse's parametric angle, counter-clockwise with y up; the radial through a
    // point meets the ellipse at the parameter of that point scaled onto the unit circle.
    auto angleOf = [&](int x, int y) {
        const POINT p = toDevicePoint(s, x, y);
        return std::atan2(-(p.y - centre.y()) / ry, (p.x - centre.x()) / rx) * 180.0 / M_PI;
    };
    const double from = angleOf(xStart, yStart);
    double sweep = angleOf(xEnd, yEnd) - from;
    while (sweep <= 0) sweep += 360.0;
    QPainterPath path;
    path.arcMoveTo(box, from);
    path.arcTo(box, from, sweep);
    ShapeMasks m = rasterise(r, path, true, pen.width);
    forEachMasked(c, m.outline, m.at, [&](int x, int y) { plot(c, x, y, pen.colour, s.rop2); });
    return TRUE;
}
