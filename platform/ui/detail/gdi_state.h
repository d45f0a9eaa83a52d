// Internal state of the drawing layer shared by its sources: device-context records (window and
// memory DCs), the object table and the pixel target a DC resolves to. Not for use outside
// platform/ui.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/gdi_types.h"

namespace platform::ui::detail {

// 32-bit pixels (0xAARRGGBB); rows may run upwards (negative stride) for bottom-up DIBs.
struct BitmapData {
    int width = 0;
    int height = 0;
    int bpp = 32;  // 1: every pixel is 0xFF000000 (black) or 0xFFFFFFFF (white)
    std::vector<std::uint32_t> own;
    std::uint32_t* bits = nullptr;  // first (top) row
    std::ptrdiff_t stride = 0;
    void* dibMemory = nullptr;  // the caller-visible memory of a DIB section (freed with it)
    ~BitmapData();
    std::uint32_t& at(int x, int y) const { return bits[y * stride + x]; }
};

struct GdiObject {
    DWORD kind = 0;  // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, OBJ_PAL
    bool stock = false;
    int selected = 0;  // live DCs that have it selected
    // Pen and brush.
    int style = 0;
    int width = 0;
    COLORREF colour = 0;
    std::vector<int> userStyle;  // pen: on/off runs of a PS_USERSTYLE pen
    std::shared_ptr<BitmapData> pattern;  // brush pattern (a copy) or the bitmap itself
    LOGFONTW font{};
    std::vector<RECT> rects;  // region: disjoint rectangles
};

// The object behind a handle, nullptr for a stale one or one of another kind (kind 0: any).
std::shared_ptr<GdiObject> gdiObject(const void* handle, DWORD kind = 0);
void* addGdiObject(std::shared_ptr<GdiObject> object);
void noteSelected(const void* handle, int delta);

// The object behind a handle a DC holds selected, kept beside the handle so that drawing calls
// read the selected pen, brush or bitmap without the object table's lock. A selected object
// cannot be deleted, and every change of the selection resets the entry, so the object kept is
// the one the handle names. DCs belong to one thread: no locking.
struct HeldObject {
    const void* handle = nullptr;
    std::shared_ptr<GdiObject> object;
    void reset() {
        handle = nullptr;
        object.reset();
    }
};
// The object for `handle` (of `kind`), looked up once per selection; nullptr for a stale handle
// or one of another kind.
const GdiObject* heldObject(HeldObject& held, const void* handle, DWORD kind);

struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    COLORREF text = 0x000000;
    COLORREF bk = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
    UINT align = 0;
    int rop2 = 13;  // R2_COPYPEN
    int stretch = 1;
    int fillMode = 1;
    bool hasClip = false;
    std::vector<RECT> clip;  // device coordinates, disjoint
    POINT brushOrg{0, 0};
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    POINT pos{0, 0};
    // The selected pen's and brush's objects (see HeldObject).
    mutable HeldObject penHeld;
    mutable HeldObject brushHeld;
};

struct DcRec {
    HWND hwnd = nullptr;      // window DCs
    bool wholeWindow = false;
    std::vector<RECT> clip;   // client coordinates for a client DC; empty means the whole area
    bool memory = false;
    HBITMAP bitmap = nullptr;  // memory DCs
    HeldObject bitmapHeld;     // the selected bitmap's object
    // What the device can do (GetDeviceCaps RASTERCAPS; outline metrics of glyphs).
    int rasterCaps = RC_BITBLT | RC_STRETCHBLT;
    bool glyphOutlines = true;
    int technology = DT_RASDISPLAY;
    // A printer page's resolution and printable size in pixels; 0 for the screen's.
    int pageDpi = 0;
    int pageWidth = 0;
    int pageHeight = 0;
    DcState st;
    std::vector<DcState> saved;
};

// DCs of the UI thread: generation-checked tokens like window handles. makeDc selects the
// default objects; freeDc releases the DC's selections.
HDC makeDc(HWND hwnd, bool whole, std::vector<RECT> clip);
HDC makeMemoryDc();
DcRec* dcOf(HDC dc);
bool freeDc(HDC dc);
void selectDefaults(DcRec& d);
void releaseSelections(DcRec& d);

// A short list of rectangles kept in place, spilling to the heap past a few: every drawing call
// resolves its DC's clip into one, and most clips are one rectangle.
class ClipRects {
public:
    ClipRects() = default;
    ClipRects(const ClipRects& o) { assign(o.begin(), o.end()); }
    ClipRects& operator=(const ClipRects& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    ClipRects& operator=(const std::vector<RECT>& v) {
        assign(v.data(), v.data() + v.size());
        return *this;
    }
    void assign(const RECT* first, const RECT* last) {
        clear();
        for (; first != last; ++first) push_back(*first);
    }
    void clear() {
        count_ = 0;
        spill_.clear();
    }
    void reserve(std::size_t) {}
    void push_back(const RECT& r) {
        if (count_ < kInPlace) {
            inPlace_[count_] = r;
        } else {
            if (count_ == kInPlace) spill_.assign(inPlace_, inPlace_ + kInPlace);
            spill_.push_back(r);
        }
        ++count_;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const RECT* begin() const { return count_ > kInPlace ? spill_.data() : inPlace_; }
    const RECT* end() const { return begin() + count_; }
    const RECT& front() const { return *begin(); }
    std::vector<RECT> toVector() const { return std::vector<RECT>(begin(), end()); }

private:
    static constexpr std::size_t kInPlace = 4;
    RECT inPlace_[kInPlace]{};
    std::size_t count_ = 0;
    std::vector<RECT> spill_;
};

// Where a DC's drawing lands: pixels, the buffer position of device (0, 0) and the disjoint
// rectangles (buffer coordinates) it may touch, the DC's own clip included.
struct Canvas {
    DcRec* dc = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    POINT origin{0, 0};
    ClipRects clip;
    bool mono = false;
    std::uint32_t& at(int bx, int by) const { return bits[by * stride + bx]; }
    bool visible(int bx, int by) const;
};
bool canvasOf(HDC dc, Canvas& out);
// The pixel a DC's logical point lands on, or null where the DC's drawing cannot reach it
// (outside its target, its system clip or its own clip): what canvasOf answers for one point,
// without resolving the whole clip. `mono` tells a monochrome bitmap's pixel.
std::uint32_t* canvasPixel(HDC dc, int x, int y, bool& mono);

// Disjoint-rectangle helpers for regions and clips.
std::vector<RECT> disjoint(const std::vector<RECT>& rects);
std::vector<RECT> intersectAll(const std::vector<RECT>& a, const std::vector<RECT>& b);
std::vector<RECT> subtractAll(const std::vector<RECT>& a, const std::vector<RECT>& b);

// Colour conversions between COLORREF (0x00BBGGRR) and pixels (0xAARRGGBB).
constexpr std::uint32_t toPixel(COLORREF c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF toColour(std::uint32_t p) {
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}
// A colour as a monochrome bitmap stores it: white when its mean channel is at least 128.
constexpr std::uint32_t monoPixel(std::uint32_t p) {
    return (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) >= 384 ? 0xFFFFFFFFu : 0xFF000000u;
}
// Binary (R2_x) and ternary (index byte) raster operations on the colour bits; the destination
// keeps its alpha byte.
std::uint32_t rop2Pixel(int rop2, std::uint32_t pen, std::uint32_t dst);
std::uint32_t rop3Pixel(unsigned index, std::uint32_t p, std::uint32_t s, std::uint32_t d);

// The system colour of a brush given as (COLOR_x + 1), or a brush's colour at a device pixel.
// False for a hollow brush or a stale handle.
struct BrushPaint {
    bool hollow = true;
    COLORREF colour = 0;
    std::shared_ptr<BitmapData> pattern;
    std::uint32_t at(const Canvas& c, int devX, int devY) const;
};
BrushPaint brushPaint(HBRUSH brush);
// The paint of the brush selected into a DC.
BrushPaint selectedBrushPaint(const DcState& s);

}  // namespace platform::ui::detail
