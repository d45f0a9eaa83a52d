// Device contexts: the per-thread table, the per-DC state with its save stack, coordinates,
// clipping and the pixel target each DC resolves to.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/detail/handle_table.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"

namespace platform::ui::detail {
namespace {

// Device contexts are kept in one table per thread, and a handle is turned into what drawing
// needs: a state, a clip and a pixel buffer. dcOf finds the record; canvasOf then resolves the
// buffer, the origin and the visible rectangles in buffer coordinates, while canvasPixel answers
// for a single point without building them. The attribute, origin and clip calls change the
// record's current state, which SaveDC copies onto a stack and RestoreDC brings back. The DC's own
// clip is held in device coordinates, and a separate flag tells "no clip" from "a clip that is
// empty".
HandleTable<std::unique_ptr<DcRec>>& dcs() {
    thread_local HandleTable<std::unique_ptr<DcRec>> t;
    return t;
}

// The reference is taken before the move and stays good because the record itself lives on the
// heap. It is used only after a handle was given out, as the table may not have kept the record
// otherwise.
HDC addDc(std::unique_ptr<DcRec> rec) {
    DcRec& r = *rec;
    HDC dc = static_cast<HDC>(dcs().add(std::move(rec)));
    if (dc) selectDefaults(r);
    return dc;
}

// Counts rectangles, not shapes: a plain rectangle stored as two touching pieces answers
// COMPLEXREGION.
int regionKind(const std::vector<RECT>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// What the DC may touch in device coordinates, without its own clip.
std::vector<RECT> systemClip(HDC dc, DcRec& d) {
    // canvasOf cuts by the DC's own clip when hasClip is set, so this gives the uncut area only
    // while hasClip is false. The callers see to that.
    Canvas c;
    if (!canvasOf(dc, c)) return {};
    std::vector<RECT> out;
    // Buffer to device coordinates: with the origin at (4, 30), a clip starting at buffer (4, 30)
    // starts at device (0, 0).
    for (const RECT& r : c.clip) out.push_back(offset(r, -c.origin.x, -c.origin.y));
    return out;
}

}  // namespace

HDC makeDc(HWND hwnd, bool whole, std::vector<RECT> clip) {
    auto rec = std::make_unique<DcRec>();
    rec->hwnd = hwnd;
    rec->wholeWindow = whole;
    rec->clip = std::move(clip);
    return addDc(std::move(rec));
}

// A memory DC has no window: its pixels are those of the selected bitmap, so canvasOf fails while
// no bitmap with pixels is selected.
HDC makeMemoryDc() {
    auto rec = std::make_unique<DcRec>();
    rec->memory = true;
    return addDc(std::move(rec));
}

// Null for a handle this thread's table doesn't hold. The table owns the record, so the pointer
// must not be used after freeDc.
DcRec* dcOf(HDC dc) {
    auto* rec = dcs().find(dc);
    return rec ? rec->get() : nullptr;
}

bool freeDc(HDC dc) {
    DcRec* d = dcOf(dc);
    if (!d) return false;
    // Must come before remove, which destroys the record that the selections are read from.
    releaseSelections(*d);
    return dcs().remove(dc);
}

// Takes buffer coordinates. Right and bottom edges are left out: a rectangle from 0 to 10 holds 9
// but not 10. With no rectangles nothing is visible.
bool Canvas::visible(int bx, int by) const {
    for (const RECT& r : clip) {
        if (bx >= r.left && bx < r.right && by >= r.top && by < r.bottom) return true;
    }
    return false;
}

// True means there are pixels, not that some of them are visible: the clip may still come out
// empty. After false the canvas may be only partly filled and must not be drawn on.
bool canvasOf(HDC dc, Canvas& out) {
    DcRec* d = dcOf(dc);
    if (!d) return false;
    // Clears what an earlier use left behind: the memory branch appends to the clip and never sets
    // the origin, and the window branch never sets mono.
    out = Canvas{};
    out.dc = d;
    std::vector<RECT> area;
    if (d->memory) {
        const GdiObject* bmp = heldObject(d->bitmapHeld, d->bitmap, OBJ_BITMAP);
        if (!bmp || !bmp->pattern) return false;
        const BitmapData& b = *bmp->pattern;
        out.bits = b.bits;
        out.width = b.width;
        out.height = b.height;
        out.stride = b.stride;
        out.mono = b.bpp == 1;
        const RECT whole{0, 0, b.width, b.height};
        if (d->st.hasClip) {
            // The DC's clip within the bitmap, built in place: a memory DC's origin is (0, 0).
            out.clip.reserve(d->st.clip.size());
            for (const RECT& r : d->st.clip) {
                // A 16 by 16 bitmap with a clip of (10, 10, 40, 40) leaves (10, 10, 16, 16).
                // Without this cut, drawing could run past the bitmap's pixels.
                const RECT i = intersect(whole, r);
                if (!isEmpty(i)) out.clip.push_back(i);
            }
        } else {
            out.clip.push_back(whole);
        }
        return true;
    } else {
        const DcTarget t = dcTarget(dc);
        if (!t.surface.bits) return false;
        out.bits = t.surface.bits;
        out.width = t.surface.width;
        out.height = t.surface.height;
        out.stride = t.surface.stride;
        out.origin = t.origin;
        // Drawing goes through the clip one rectangle at a time, so a pixel in two of them would
        // be painted twice and an XOR would undo itself.
        area = disjoint(t.clip);
    }
    if (d->st.hasClip) {
        std::vector<RECT> own;
        // The DC's clip is in device coordinates and the target's area in buffer coordinates, so
        // the clip is moved by the origin before the two are cut.
        for (const RECT& r : d->st.clip) own.push_back(offset(r, out.origin.x, out.origin.y));
        area = intersectAll(area, own);
    }
    out.clip = std::move(area);
    return true;
}

// Tests one logical point against each limit in turn and answers its address, or null when it is
// outside or there are no pixels. mono is set only on the way to a pixel, so callers should read
// it only after a non-null answer.
std::uint32_t* canvasPixel(HDC dc, int x, int y, bool& mono) {
    DcRec* d = dcOf(dc);
    if (!d) return nullptr;
    const POINT p = toDevicePoint(d->st, x, y);
    // Inside the DC's own clip (device rectangles), given where device (0, 0) lies in the pixels.
    const auto inOwnClip = [d](POINT at, POINT origin) {
        // No clip lets every point through, while a clip with an empty list lets none through.
        if (!d->st.hasClip) return true;
        return std::any_of(d->st.clip.begin(), d->st.clip.end(),
                           [&](const RECT& r) { return containsPoint(offset(r, origin.x, origin.y), at); });
    };
    if (d->memory) {
        const GdiObject* bmp = heldObject(d->bitmapHeld, d->bitmap, OBJ_BITMAP);
        if (!bmp || !bmp->pattern) return nullptr;
        const BitmapData& b = *bmp->pattern;
        mono = b.bpp == 1;
        if (!containsPoint(RECT{0, 0, b.width, b.height}, p) || !inOwnClip(p, POINT{0, 0})) return nullptr;
        return &b.at(p.x, p.y);
    }
    WindowRec* w = lookup(d->hwnd);
    if (!w) return nullptr;
    std::uint32_t* bits = bufferPixels(*w);
    if (!bits) return nullptr;
    mono = false;
    POINT origin{0, 0};
    POINT at = p;
    if (d->wholeWindow) {
        // For a whole-window DC, device (0, 0) is the buffer's first pixel, so the buffer's size
        // is the limit and no inset is added.
        if (!containsPoint(RECT{0, 0, w->bufferWidth, w->bufferHeight}, at)) return nullptr;
    } else {
        origin = POINT{w->inset.left, w->inset.top};
        // Client coordinates start after the inset: with an inset of (4, 30), device (10, 5) is
        // buffer (14, 35).
        at = POINT{p.x + origin.x, p.y + origin.y};
        if (!containsPoint(offset(clientRectOf(*w), origin.x, origin.y), at)) return nullptr;
        // Here an empty list means no limit, the opposite of the state's clip with hasClip set.
        if (!d->clip.empty() && std::none_of(d->clip.begin(), d->clip.end(), [&](const RECT& r) {
                return containsPoint(offset(r, origin.x, origin.y), at);
            }))
            return nullptr;
    }
    if (!inOwnClip(at, origin)) return nullptr;
    // Rows are bufferWidth pixels apart: at width 100, (14, 35) is pixel 3514. The cast comes
    // before the product so that it is worked out in the wider type.
    return bits + static_cast<std::ptrdiff_t>(at.y) * w->bufferWidth + at.x;
}

// Covers the same area without overlaps: earlier rectangles stay whole and later ones lose what is
// already covered. (0, 0, 10, 10) and (5, 0, 15, 10) give (0, 0, 10, 10) and (10, 0, 15, 10).
std::vector<RECT> disjoint(const std::vector<RECT>& rects) {
    // A paint's update region reaches every drawing call of that paint unchanged; its
    // decomposition is kept for the next call, as a region of many rectangles (a row of
    // controls that each invalidated a span) costs far more to split than to compare.
    thread_local std::vector<RECT> lastIn, lastOut;
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // The order counts too: the same rectangles in another order are split again. Lists of one or
    // none skip the kept result and don't replace it, so such a call in between doesn't push out a
    // large region.
    if (rects.size() > 1 && rects.size() == lastIn.size() && std::equal(rects.begin(), rects.end(), lastIn.begin(), same))
        return lastOut;
    std::vector<RECT> out;
    for (const RECT& r : rects) {
        std::vector<RECT> pieces{r};
        for (const RECT& have : out) {
            std::vector<RECT> next;
            for (const RECT& p : pieces) subtract(p, have, next);
            pieces.swap(next);
        }
        for (const RECT& p : pieces) {
            if (!isEmpty(p)) out.push_back(p);
        }
    }
    if (rects.size() > 1) {
        lastIn = rects;
        lastOut = out;
    }
    return out;
}

// Cuts every pair, so the result is free of overlaps only if both lists are. It can grow to the
// product of their sizes.
std::vector<RECT> intersectAll(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    std::vector<RECT> out;
    for (const RECT& x : a) {
        for (const RECT& y : b) {
            const RECT i = intersect(x, y);
            if (!isEmpty(i)) out.push_back(i);
        }
    }
    return out;
}

std::vector<RECT> subtractAll(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    std::vector<RECT> out = a;
    for (const RECT& cut : b) removeFrom(out, cut);
    return out;
}

// The code less one is a truth table, one bit for each pair of pen and destination bits.
// R2_COPYPEN is 13, so the table is 12: the two terms with the pen bit set, which together give
// the pen. R2_XORPEN is 7, table 6: the two terms where pen and destination differ.
std::uint32_t rop2Pixel(int rop2, std::uint32_t pen, std::uint32_t dst) {
    const unsigned table = static_cast<unsigned>(rop2 - 1) & 0xF;
    const std::uint32_t p = pen & 0xFFFFFF;
    const std::uint32_t d = dst & 0xFFFFFF;
    std::uint32_t r = 0;
    if (table & 1) r |= ~p & ~d;
    if (table & 2) r |= ~p & d;
    if (table & 4) r |= p & ~d;
    if (table & 8) r |= p & d;
    // The complements also set the top byte, so the result is masked before the destination's own
    // top byte is put back.
    return (dst & 0xFF000000u) | (r & 0xFFFFFF);
}

// Bit number 4 * pattern + 2 * source + destination of the index gives the result for that
// combination. 0x5A has bits 1, 3, 4 and 6, those where pattern and destination differ whatever
// the source, so it is pattern XOR destination.
std::uint32_t rop3Pixel(unsigned index, std::uint32_t pat, std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t p = pat & 0xFFFFFF;
    const std::uint32_t s = src & 0xFFFFFF;
    const std::uint32_t d = dst & 0xFFFFFF;
    std::uint32_t r = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(index & (1u << bit))) continue;
        r |= ((bit & 4) ? p : ~p) & ((bit & 2) ? s : ~s) & ((bit & 1) ? d : ~d);
    }
    return (dst & 0xFF000000u) | (r & 0xFFFFFF);
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

// The reference DC is not looked at, so a null or unknown one still gives a memory DC.
HDC CreateCompatibleDC(HDC) { return makeMemoryDc(); }

// Only "DISPLAY" is known, in any mix of ASCII case. It too answers a memory DC, so drawing goes
// to a selected bitmap and DeleteDC can free it.
HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
    if (!driver) return nullptr;
    const std::u16string name(driver);
    std::u16string upper;
    for (char16_t ch : name) upper += (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    return upper == u"DISPLAY" ? makeMemoryDc() : nullptr;
}

HDC CreatePrinterMemoryDC() {
    HDC dc = makeMemoryDc();
    if (DcRec* d = dcOf(dc)) d->technology = DT_RASPRINTER;
    return dc;
}

int Escape(HDC dc, int, int, const char*, void*) {
    // QUERYESCSUPPORT answers 0 for every escape, and an escape no device supports answers 0.
    return dcOf(dc) ? 0 : -1;
}

// These traits sit in the record and not in the saved state, so RestoreDC leaves them as they are.
// GetDeviceCaps gives rasterCaps back for RASTERCAPS.
BOOL SetDeviceTraits(HDC dc, int rasterCaps, BOOL glyphOutlines) {
    DcRec* d = dcOf(dc);
    if (!d) return FALSE;
    d->rasterCaps = rasterCaps;
    d->glyphOutlines = glyphOutlines != 0;
    return TRUE;
}

// Only memory DCs are deleted here; a window's DC is refused and stays in the table.
BOOL DeleteDC(HDC dc) {
    DcRec* d = dcOf(dc);
    if (!d || !d->memory) return FALSE;
    return freeDc(dc) ? TRUE : FALSE;
}

// The answer is the level to hand to RestoreDC: the first save gives 1, and 0 means failure.
int SaveDC(HDC dc) {
    DcRec* d = dcOf(dc);
    if (!d) return 0;
    d->saved.push_back(d->st);
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    DcRec* d = dcOf(dc);
    if (!d) return FALSE;
    const int depth = static_cast<int>(d->saved.size());
    // A negative number counts back from the newest save: at depth 3, -1 is level 3 and -3 is
    // level 1. Both 0 and -4 come out as level 0 and are refused.
    const int level = saved < 0 ? depth + saved + 1 : saved;
    if (level < 1 || level > depth) return FALSE;
    // Copied out first, because the resize below destroys this entry along with every later one.
    // Restoring level 1 of 3 leaves the stack empty.
    DcState next = d->saved[static_cast<std::size_t>(level - 1)];
    // Looked up again: a saved pen or brush may have been deleted while it was not selected.
    next.penHeld.reset();
    next.brushHeld.reset();
    d->saved.resize(static_cast<std::size_t>(level - 1));
    // The saved objects become the selected ones again.
    for (void* h : {static_cast<void*>(next.pen), static_cast<void*>(next.brush), static_cast<void*>(next.font),
                    static_cast<void*>(next.palette)}) {
        noteSelected(h, +1);
    }
    // The outgoing objects are noted only after the incoming ones, so the count of an object in
    // both states doesn't dip in between. Both loops must run before the current state is
    // overwritten.
    for (void* h : {static_cast<void*>(d->st.pen), static_cast<void*>(d->st.brush),
                    static_cast<void*>(d->st.font), static_cast<void*>(d->st.palette)}) {
        noteSelected(h, -1);
    }
    d->st = std::move(next);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    // A DC with a page resolution answers sizes and resolution from its page; any other index
    // falls through to the general answers below.
    if (const DcRec* page = dcOf(dc); page && page->pageDpi > 0) {
        switch (index) {
            case HORZRES: return page->pageWidth;
            case VERTRES: return page->pageHeight;
            // Pixels to whole millimetres at 254 tenths of a millimetre an inch, rounded down:
            // 2550 pixels at 300 dpi give 215.
            case HORZSIZE: return page->pageWidth * 254 / (page->pageDpi * 10);
            case VERTSIZE: return page->pageHeight * 254 / (page->pageDpi * 10);
            case LOGPIXELSX:
            case LOGPIXELSY: return page->pageDpi;
            default: break;
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(1024, 768);
    switch (index) {
        case HORZRES: return size.width();
        case VERTRES: return size.height();
        // The same sum at the fixed 96 dpi that LOGPIXELSX reports: 1920 pixels are 508 mm.
        case HORZSIZE: return size.width() * 254 / 960;
        case VERTSIZE: return size.height() * 254 / 960;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case RASTERCAPS: {
            const DcRec* d = dcOf(dc);
            return d ? d->rasterCaps : RC_BITBLT | RC_STRETCHBLT;
        }
        case SIZEPALETTE: return 0;
        case TECHNOLOGY: {
            const DcRec* d = dcOf(dc);
            return d ? d->technology : DT_RASDISPLAY;
        }
        default: return 0;
    }
}

namespace {
// Stores a value in one member of the state and answers the old one. The caller picks the failure
// value to suit the member. The new value isn't checked, so setters with a limited range must
// refuse bad ones first.
template <typename T>
T swapField(HDC dc, T DcState::*field, T value, T fail) {
    DcRec* d = dcOf(dc);
    if (!d) return fail;
    T old = d->st.*field;
    d->st.*field = value;
    return old;
}
template <typename T>
T readField(HDC dc, T DcState::*field, T fail) {
    DcRec* d = dcOf(dc);
    return d ? d->st.*field : fail;
}
// Hands back the old point before changing it; previous may be null. A relative move of (5, -3)
// takes (10, 10) to (15, 7).
BOOL movePoint(HDC dc, POINT DcState::*field, int x, int y, bool relative, POINT* previous) {
    DcRec* d = dcOf(dc);
    if (!d) return FALSE;
    POINT& p = d->st.*field;
    if (previous) *previous = p;
    p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF c) { return swapField(dc, &DcState::text, c, platform::ui::CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return readField(dc, &DcState::text, platform::ui::CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return swapField(dc, &DcState::bk, c, platform::ui::CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return readField(dc, &DcState::bk, platform::ui::CLR_INVALID); }
int SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return swapField(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC dc) { return readField(dc, &DcState::bkMode, 0); }
UINT SetTextAlign(HDC dc, UINT align) { return swapField(dc, &DcState::align, align, static_cast<UINT>(-1)); }
UINT GetTextAlign(HDC dc) { return readField(dc, &DcState::align, static_cast<UINT>(-1)); }
int SetROP2(HDC dc, int rop2) {
    // Keeps the code from 1 to 16, so that rop2Pixel's table index, the code less one, fits its
    // four bits.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return swapField(dc, &DcState::rop2, rop2, 0);
}
int GetROP2(HDC dc) { return readField(dc, &DcState::rop2, 0); }
int SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return swapField(dc, &DcState::stretch, mode, 0);
}
int GetStretchBltMode(HDC dc) { return readField(dc, &DcState::stretch, 0); }
int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return swapField(dc, &DcState::fillMode, mode, 0);
}
// Only MM_TEXT is taken, which is why the conversions between logical and device points are plain
// shifts without scaling.
int SetMapMode(HDC dc, int mode) { return dcOf(dc) && mode == MM_TEXT ? MM_TEXT : 0; }
int GetMapMode(HDC dc) { return dcOf(dc) ? MM_TEXT : 0; }
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    return movePoint(dc, &DcState::brushOrg, x, y, false, previous);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    return movePoint(dc, &DcState::viewportOrg, x, y, false, previous);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return movePoint(dc, &DcState::viewportOrg, dx, dy, true, previous);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    return movePoint(dc, &DcState::windowOrg, x, y, false, previous);
}
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return movePoint(dc, &DcState::windowOrg, dx, dy, true, previous);
}
BOOL GetViewportOrgEx(HDC dc, POINT* out) {
    DcRec* d = dcOf(dc);
    if (!d || !out) return FALSE;
    *out = d->st.viewportOrg;
    return TRUE;
}
BOOL GetWindowOrgEx(HDC dc, POINT* out) {
    DcRec* d = dcOf(dc);
    if (!d || !out) return FALSE;
    *out = d->st.windowOrg;
    return TRUE;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    DcRec* d = dcOf(dc);
    if (!d || (count > 0 && !points)) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = toDevicePoint(d->st, points[i].x, points[i].y);
    return TRUE;
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    DcRec* d = dcOf(dc);
    if (!d || (count > 0 && !points)) return FALSE;
    const DcState& s = d->st;
    for (int i = 0; i < count; ++i) {
        // Undoes toDevicePoint: with the viewport origin at 20 and the window origin at 5, logical
        // 10 is device 25, and 25 - 20 + 5 is 10 again.
        points[i] = POINT{points[i].x - s.viewportOrg.x + s.windowOrg.x, points[i].y - s.viewportOrg.y + s.windowOrg.y};
    }
    return TRUE;
}

// --- Clipping -----------------------------------------------------------------------------------

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
    // The region's rectangles are used as device coordinates, without the shift by the origins
    // that clipByRect gives its logical rectangle.
    DcRec* d = dcOf(dc);
    if (!d) return ERROR;
    DcState& s = d->st;
    if (!rgn) {
        if (mode != RGN_COPY) return ERROR;
        // The flag must be cleared before systemClip is asked, or the answer would still be cut by
        // the old clip.
        s.hasClip = false;
        s.clip.clear();
        return regionKind(systemClip(dc, *d));
    }
    auto r = gdiObject(rgn, OBJ_REGION);
    if (!r) return ERROR;
    // Without a clip of its own the DC starts from what it may touch right now. The result is a
    // snapshot, but canvasOf still cuts it by the target's current area at each drawing call.
    const std::vector<RECT> current = s.hasClip ? s.clip : systemClip(dc, *d);
    switch (mode) {
        case RGN_COPY: s.clip = r->rects; break;
        case RGN_AND: s.clip = intersectAll(current, r->rects); break;
        case RGN_OR: {
            auto merged = current;
            // Adds only what isn't covered yet, so that merging brings in no overlap: (5, 0, 15,
            // 10) merged into (0, 0, 10, 10) adds (10, 0, 15, 10).
            for (const RECT& x : subtractAll(r->rects, current)) merged.push_back(x);
            s.clip = merged;
            break;
        }
        case RGN_DIFF: s.clip = subtractAll(current, r->rects); break;
        case RGN_XOR: {
            // Each side less the other: (0, 0, 10, 10) with (5, 0, 15, 10) leaves (0, 0, 5, 10)
            // and (10, 0, 15, 10).
            auto out = subtractAll(current, r->rects);
            for (const RECT& x : subtractAll(r->rects, current)) out.push_back(x);
            s.clip = out;
            break;
        }
        default: return ERROR;
    }
    // Set even when the clip came out empty, which then means that nothing can be drawn. An
    // unknown mode has returned before this with the state unchanged.
    s.hasClip = true;
    return regionKind(s.clip);
}

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

namespace {
// Narrows the DC's clip by a logical rectangle: keeps what lies inside it or outside it.
int clipByRect(HDC dc, RECT logical, bool keepInside) {
    DcRec* d = dcOf(dc);
    if (!d) return ERROR;
    const RECT r = toDeviceRect(d->st, logical);
    DcState& s = d->st;
    const std::vector<RECT> current = s.hasClip ? s.clip : systemClip(dc, *d);
    s.clip = keepInside ? intersectAll(current, {r}) : subtractAll(current, {r});
    s.hasClip = true;
    return regionKind(s.clip);
}
}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    return clipByRect(dc, RECT{left, top, right, bottom}, true);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    return clipByRect(dc, RECT{left, top, right, bottom}, false);
}

int GetClipRgn(HDC dc, HRGN rgn) {
    DcRec* d = dcOf(dc);
    auto r = gdiObject(rgn, OBJ_REGION);
    if (!d || !r) return -1;
    // Without a clip the answer is 0 and the region keeps its old rectangles, so callers must
    // check for 1 before using it.
    if (!d->st.hasClip) return 0;
    r->rects = d->st.clip;
    return 1;
}

int GetClipBox(HDC dc, RECT* out) {
    Canvas c;
    if (!out || !canvasOf(dc, c)) return ERROR;
    const RECT b = bounds(c.clip.toVector());
    const DcState& s = c.dc->st;
    // Buffer to device to logical in one shift: with the origin at 4, the viewport origin at 0 and
    // the window origin at 100, buffer 4 becomes logical 100.
    const LONG dx = -c.origin.x - s.viewportOrg.x + s.windowOrg.x;
    const LONG dy = -c.origin.y - s.viewportOrg.y + s.windowOrg.y;
    *out = c.clip.empty() ? RECT{0, 0, 0, 0} : offset(b, dx, dy);
    return c.clip.empty() ? NULLREGION : c.clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL RectVisible(HDC dc, const RECT* r) {
    Canvas c;
    if (!r || !canvasOf(dc, c)) return FALSE;
    // Moved all the way into buffer coordinates, where the canvas clip lies. One shared pixel is
    // enough for TRUE.
    const RECT dev = offset(toDeviceRect(c.dc->st, *r), c.origin.x, c.origin.y);
    for (const RECT& k : c.clip) {
        if (!isEmpty(intersect(k, dev))) return TRUE;
    }
    return FALSE;
}

BOOL PtVisible(HDC dc, int x, int y) {
    Canvas c;
    if (!canvasOf(dc, c)) return FALSE;
    const POINT p = toDevicePoint(c.dc->st, x, y);
    return c.visible(p.x + c.origin.x, p.y + c.origin.y) ? TRUE : FALSE;
}
