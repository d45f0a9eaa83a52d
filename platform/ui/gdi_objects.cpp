// Drawing objects: the process-wide handle table, stock objects, pens, brushes, fonts, bitmaps
// with their device-independent forms, palettes and regions; selection into DCs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/detail/gdi_state.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/detail/handle_table.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"

namespace platform::ui::detail {
namespace {

// Handles resolve to shared objects through this one locked table, and the drawing contexts store
// only handles plus a few cached references. Creation functions fill an object first and publish
// it last, so a handle never leads to a half-built object. A lookup copies the shared_ptr out,
// which lets callers go on using an object after the lock is released or the handle deleted. The
// mutex guards the table and changes to the `selected` counts, not the pixels, rectangles or fonts
// inside the objects. It is not recursive, so code holding it must not call gdiObject,
// addGdiObject or noteSelected.
struct ObjTable {
    std::mutex mutex;
    HandleTable<std::shared_ptr<GdiObject>> table;
};
ObjTable& objects() {
    static ObjTable* t = new ObjTable;  // outlives every static that may still hold a handle
    return *t;
}

std::shared_ptr<GdiObject> makeObject(DWORD kind) {
    auto o = std::make_shared<GdiObject>();
    o->kind = kind;
    return o;
}

// Every pixel takes a 32-bit word, even in a monochrome bitmap; `bpp` only records how the pixels
// are to be treated. Any depth other than 1 becomes 32, and negative sizes become 0.
std::shared_ptr<BitmapData> newBitmap(int width, int height, int bpp, std::uint32_t fill) {
    auto b = std::make_shared<BitmapData>();
    b->width = std::max(0, width);
    b->height = std::max(0, height);
    b->bpp = bpp == 1 ? 1 : 32;
    b->own.assign(static_cast<std::size_t>(b->width) * b->height, fill);
    // `bits` points into the vector's storage, so `own` must not be resized afterwards. The stride
    // counts pixels, not bytes.
    b->bits = b->own.data();
    b->stride = b->width;
    return b;
}

// Bitmaps keep their pixels in `pattern`, the same field a pattern brush uses.
HBITMAP bitmapHandle(std::shared_ptr<BitmapData> data) {
    auto o = makeObject(OBJ_BITMAP);
    o->pattern = std::move(data);
    return static_cast<HBITMAP>(addGdiObject(std::move(o)));
}

// Stock objects, made once.
struct Stock {
    // Indexed directly by the stock constants, up to DC_PEN. Slots that stock() does not fill stay
    // null, and GetStockObject passes that null on.
    std::vector<void*> byIndex = std::vector<void*>(DC_PEN + 1, nullptr);
    // Filled on demand by GetSysColorBrush, one slot for each colour index up to COLOR_MENUBAR.
    std::vector<void*> sysBrushes = std::vector<void*>(COLOR_MENUBAR + 1, nullptr);
    HBITMAP defaultBitmap = nullptr;
};

// The flag is set before the handle exists, so DeleteObject can never remove a stock object; it
// answers TRUE and leaves it in place.
void* stockObject(std::shared_ptr<GdiObject> o) {
    o->stock = true;
    return addGdiObject(std::move(o));
}

// Serves pens and brushes alike, because both keep their style and colour in the same fields.
void* solid(DWORD kind, int style, COLORREF c) {
    auto o = makeObject(kind);
    o->style = style;
    o->colour = c;
    return stockObject(std::move(o));
}

// Built on first use; the language makes concurrent first callers wait for the one running the
// initializer. The initializer must not reach stock() again, since re-entering a static's
// initialization is undefined. The set is never freed, so its handles stay valid until the process
// ends.
Stock& stock() {
    static Stock* s = [] {
        auto* st = new Stock;
        st->byIndex[WHITE_BRUSH] = solid(OBJ_BRUSH, BS_SOLID, RGB(255, 255, 255));
        st->byIndex[LTGRAY_BRUSH] = solid(OBJ_BRUSH, BS_SOLID, RGB(192, 192, 192));
        st->byIndex[GRAY_BRUSH] = solid(OBJ_BRUSH, BS_SOLID, RGB(128, 128, 128));
        st->byIndex[DKGRAY_BRUSH] = solid(OBJ_BRUSH, BS_SOLID, RGB(64, 64, 64));
        st->byIndex[BLACK_BRUSH] = solid(OBJ_BRUSH, BS_SOLID, RGB(0, 0, 0));
        st->byIndex[NULL_BRUSH] = solid(OBJ_BRUSH, BS_NULL, 0);
        st->byIndex[DC_BRUSH] = solid(OBJ_BRUSH, BS_SOLID, RGB(255, 255, 255));
        st->byIndex[WHITE_PEN] = solid(OBJ_PEN, PS_SOLID, RGB(255, 255, 255));
        st->byIndex[BLACK_PEN] = solid(OBJ_PEN, PS_SOLID, RGB(0, 0, 0));
        st->byIndex[NULL_PEN] = solid(OBJ_PEN, PS_NULL, 0);
        st->byIndex[DC_PEN] = solid(OBJ_PEN, PS_SOLID, RGB(0, 0, 0));
        NONCLIENTMETRICSW m{};
        // The structure's size has to be filled in before the call, as the API uses it to tell
        // which layout the caller has.
        m.cbSize = sizeof m;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        auto font = makeObject(OBJ_FONT);
        font->font = m.lfMessageFont;
        void* message = stockObject(font);
        // Both font indexes share one handle, so comparing the two stock fonts finds them equal.
        st->byIndex[SYSTEM_FONT] = message;
        st->byIndex[DEFAULT_GUI_FONT] = message;
        st->byIndex[DEFAULT_PALETTE] = stockObject(makeObject(OBJ_PAL));
        auto bmp = makeObject(OBJ_BITMAP);
        // A single black monochrome pixel, which a new memory DC holds until something else is
        // selected. Its depth of 1 matters: CreateCompatibleBitmap on such a DC makes a monochrome
        // bitmap.
        bmp->pattern = newBitmap(1, 1, 1, 0xFF000000u);
        st->defaultBitmap = static_cast<HBITMAP>(stockObject(std::move(bmp)));
        return st;
    }();
    return *s;
}

// Gives a reference, so the caller can read the old handle and store the new one through the same
// slot. Kinds without a slot share `none`, which must stay null: GetCurrentObject returns its
// value, and SelectObject recognises an unsupported kind by its address.
void*& slotFor(DcState& s, DWORD kind) {
    static void* none = nullptr;
    switch (kind) {
        case OBJ_PEN: return reinterpret_cast<void*&>(s.pen);
        case OBJ_BRUSH: return reinterpret_cast<void*&>(s.brush);
        case OBJ_FONT: return reinterpret_cast<void*&>(s.font);
        case OBJ_PAL: return reinterpret_cast<void*&>(s.palette);
        default: return none;
    }
}

// DIB rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits; (120 + 31) /
// 32 is 4, giving 16 bytes for 15 bytes of pixels.
int rowBytes(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

}  // namespace

// Only DIB sections have this memory; for other bitmaps the pointer is null and free does nothing.
// The address given out by CreateDIBSection therefore lives as long as the last reference to the
// pixels, which may be later than DeleteObject.
BitmapData::~BitmapData() { std::free(dibMemory); }

// A kind of 0 accepts any object; otherwise a handle of another kind is treated like an unknown
// one and gives null.
std::shared_ptr<GdiObject> gdiObject(const void* handle, DWORD kind) {
    auto& t = objects();
    std::lock_guard lock(t.mutex);
    auto* o = t.table.find(handle);
    if (!o || (kind && (*o)->kind != kind)) return nullptr;
    return *o;
}

void* addGdiObject(std::shared_ptr<GdiObject> object) {
    auto& t = objects();
    std::lock_guard lock(t.mutex);
    return t.table.add(std::move(object));
}

// The lookup takes and releases the table's lock by itself before the lock is taken again for the
// count. Handles that are not in the table are ignored.
void noteSelected(const void* handle, int delta) {
    if (auto o = gdiObject(handle)) {
        std::lock_guard lock(objects().mutex);
        o->selected += delta;
    }
}

// The handles are stored without raising any selection count. That lets many memory DCs hold the
// one default bitmap, although SelectObject refuses a bitmap whose count is above zero; stock
// objects need no count against deletion either.
void selectDefaults(DcRec& d) {
    Stock& s = stock();
    d.st.pen = static_cast<HPEN>(s.byIndex[BLACK_PEN]);
    d.st.brush = static_cast<HBRUSH>(s.byIndex[WHITE_BRUSH]);
    d.st.font = static_cast<HFONT>(s.byIndex[SYSTEM_FONT]);
    d.st.palette = static_cast<HPALETTE>(s.byIndex[DEFAULT_PALETTE]);
    if (d.memory) d.bitmap = s.defaultBitmap;
}

// The counts must go down before the state is reset, because the reset forgets the handles.
// Without this, DeleteObject would keep refusing objects that were selected here. Resetting the
// state also drops the cached pen and brush references.
void releaseSelections(DcRec& d) {
    for (void* h : {static_cast<void*>(d.st.pen), static_cast<void*>(d.st.brush), static_cast<void*>(d.st.font),
                    static_cast<void*>(d.st.palette), static_cast<void*>(d.bitmap)}) {
        noteSelected(h, -1);
    }
    d.st = DcState{};
    d.bitmap = nullptr;
    d.bitmapHeld.reset();
}

std::uint32_t BrushPaint::at(const Canvas& c, int devX, int devY) const {
    if (!pattern || pattern->width <= 0 || pattern->height <= 0) return toPixel(colour);
    const POINT org = c.dc ? c.dc->st.brushOrg : POINT{0, 0};
    // The pattern repeats from the brush origin. The remainder of a negative number is negative in
    // C++, so it is moved back into range: with origin 0 and width 8, device x -3 gives -3, then
    // column 5.
    int px = (devX - org.x) % pattern->width;
    int py = (devY - org.y) % pattern->height;
    if (px < 0) px += pattern->width;
    if (py < 0) py += pattern->height;
    const std::uint32_t p = pattern->at(px, py);
    // A monochrome pattern has no colours of its own on a colour canvas: white pixels take the
    // DC's background colour and black ones its text colour. On a monochrome canvas, or without a
    // DC, the stored pixel is used as it is.
    if (pattern->bpp == 1 && c.dc && !c.mono) {
        return toPixel((p & 0xFFFFFF) ? c.dc->st.bk : c.dc->st.text);
    }
    return p;
}

namespace {

// A system colour's brush given as (COLOR_x + 1).
bool sysColourBrush(HBRUSH brush, BrushPaint& out) {
    // The handle's numeric value is tested before any table lookup, so the small values 1 to
    // COLOR_MENUBAR + 1 always mean colours. A value of 6, for example, reads system colour 5.
    // Null is 0 and falls through to the table.
    const auto v = reinterpret_cast<std::uintptr_t>(brush);
    if (v < 1 || v > static_cast<std::uintptr_t>(COLOR_MENUBAR + 1)) return false;
    out.hollow = false;
    out.colour = GetSysColor(static_cast<int>(v - 1));
    return true;
}

// A missing object and a BS_NULL brush both give the default BrushPaint, so callers need no
// separate error case.
BrushPaint paintOf(const GdiObject* o) {
    BrushPaint out;
    if (!o || o->style == static_cast<int>(BS_NULL)) return out;
    out.hollow = false;
    out.colour = o->colour;
    // Sharing the pixels keeps the pattern usable for as long as this paint exists, even if the
    // brush is deleted meanwhile.
    if (o->style == static_cast<int>(BS_PATTERN)) out.pattern = o->pattern;
    return out;
}

}  // namespace

BrushPaint brushPaint(HBRUSH brush) {
    BrushPaint out;
    if (sysColourBrush(brush, out)) return out;
    // The temporary shared_ptr lives until the end of the full expression, so the raw pointer
    // stays valid throughout paintOf.
    return paintOf(gdiObject(brush, OBJ_BRUSH).get());
}

BrushPaint selectedBrushPaint(const DcState& s) {
    BrushPaint out;
    if (sysColourBrush(s.brush, out)) return out;
    // Uses the reference cached in the DC's state, so repeated drawing with one brush does not
    // take the table's lock each time.
    return paintOf(heldObject(s.brushHeld, s.brush, OBJ_BRUSH));
}

// Looks in the table only when the handle has changed or nothing is cached; a failed lookup leaves
// null and is tried again next time. The result is owned by `held`, so it must not be used after
// `held` is changed or reset.
const GdiObject* heldObject(HeldObject& held, const void* handle, DWORD kind) {
    if (held.handle != handle || !held.object) {
        held.handle = handle;
        held.object = gdiObject(handle, kind);
    }
    return held.object.get();
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

// --- Rectangles --------------------------------------------------------------------------------

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(RECT* dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
// A null rectangle counts as empty, so the answer is TRUE here, while the other rectangle
// functions answer FALSE for null.
BOOL IsRectEmpty(const RECT* r) { return !r || isEmpty(*r) ? TRUE : FALSE; }
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL PtInRect(const RECT* r, POINT p) { return r && containsPoint(*r, p) ? TRUE : FALSE; }
// Each side moves by the given amount, so the width changes by twice dx. Negative amounts shrink
// without a limit: left 0 and right 10 with dx -6 become left 6 and right 4.
BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
    return TRUE;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    *r = offset(*r, dx, dy);
    return TRUE;
}
// FALSE has two meanings: with a null argument `out` is untouched, but with no overlap it has been
// overwritten with the empty result.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    *out = intersect(*a, *b);
    return isEmpty(*out) ? FALSE : TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    *out = bounds({*a, *b});
    return isEmpty(*out) ? FALSE : TRUE;
}

// --- Selection and deletion ----------------------------------------------------------------------

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index > DC_PEN) return nullptr;
    return static_cast<HGDIOBJ>(stock().byIndex[static_cast<std::size_t>(index)]);
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index > COLOR_MENUBAR) return nullptr;
    Stock& s = stock();
    // Guards the lazily filled slots, so two threads cannot both create a brush for one index. It
    // is held while the object table's lock is taken inside solid(), so the two must never be
    // taken in the opposite order.
    static std::mutex m;
    std::lock_guard lock(m);
    void*& b = s.sysBrushes[static_cast<std::size_t>(index)];
    // The colour is read once, on the first request for this index, and the same handle is
    // returned from then on.
    if (!b) b = solid(OBJ_BRUSH, BS_SOLID, GetSysColor(index));
    return static_cast<HBRUSH>(b);
}

// Returns the handle held before, or null when the selection is refused. Pens and brushes are
// finished inside the first locked block. Other kinds leave it with a shared reference, because
// the steps that follow take the same non-recursive lock themselves.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DcRec* d = dcOf(dc);
    // Selecting the pen or brush the DC holds changes nothing: no table lookup. (A selected
    // object is live, so the general path would answer the same.)
    if (d && object && (object == d->st.pen || object == d->st.brush)) return object;
    if (!d) return nullptr;
    std::shared_ptr<GdiObject> o;
    // The pen or brush held before, let go once the table's lock is given back.
    std::shared_ptr<GdiObject> dropped;
    {
        // A pen or a brush, the most common switch while drawing, is looked up, counted and held
        // under one lock.
        auto& t = objects();
        std::lock_guard lock(t.mutex);
        auto* found = t.table.find(object);
        if (!found) return nullptr;
        const DWORD kind = (*found)->kind;
        if (kind == OBJ_PEN || kind == OBJ_BRUSH) {
            void*& slot = slotFor(d->st, kind);
            HGDIOBJ old = static_cast<HGDIOBJ>(slot);
            if (old != object) {
                ++(*found)->selected;
                // The old handle may no longer be in the table, hence the check before its count
                // is lowered.
                if (auto* was = t.table.find(old)) --(*was)->selected;
            }
            slot = object;
            HeldObject& held = kind == OBJ_PEN ? d->st.penHeld : d->st.brushHeld;
            held.handle = object;
            dropped = std::move(held.object);
            held.object = *found;
            return old;
        }
        o = *found;
    }
    if (o->kind == OBJ_REGION) {
        const int kind = SelectClipRgn(dc, reinterpret_cast<HRGN>(object));
        // A region occupies no slot in the DC. The value returned is SelectClipRgn's result cast
        // to a handle, not an object that can be selected back.
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(kind));
    }
    if (o->kind == OBJ_BITMAP) {
        if (!d->memory) return nullptr;
        // A bitmap can be selected into one DC at a time.
        if (o->selected > 0 && d->bitmap != static_cast<void*>(object)) return nullptr;
        HGDIOBJ old = reinterpret_cast<HGDIOBJ>(d->bitmap);
        // Selecting the bitmap already held adds one and takes one, leaving its count unchanged.
        noteSelected(object, +1);
        noteSelected(old, -1);
        d->bitmap = reinterpret_cast<HBITMAP>(object);
        // The cached reference belongs to the old bitmap. Dropping it stops the DC from keeping
        // those pixels alive and makes the next heldObject call fetch the new ones.
        d->bitmapHeld.reset();
        return old;
    }
    void*& slot = slotFor(d->st, o->kind);
    // Kind 0 has no slot, so this compares against the shared `none`. A match means the object
    // cannot be selected, and it must return before anything is written there.
    if (&slot == &slotFor(d->st, 0)) return nullptr;
    HGDIOBJ old = static_cast<HGDIOBJ>(slot);
    if (old != object) {
        // The selection count moves from the old object to the new one under one lock.
        auto& t = objects();
        std::lock_guard lock(t.mutex);
        ++o->selected;
        if (auto* was = t.table.find(old)) --(*was)->selected;
    }
    slot = object;
    if (o->kind == OBJ_PEN) {
        d->st.penHeld.handle = object;
        d->st.penHeld.object = std::move(o);
    } else if (o->kind == OBJ_BRUSH) {
        d->st.brushHeld.handle = object;
        d->st.brushHeld.object = std::move(o);
    }
    return old;
}

// The bitmap is kept in the DC record rather than in its DcState, so it needs its own case. Kinds
// that slotFor does not know, regions among them, give null.
HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    DcRec* d = dcOf(dc);
    if (!d) return nullptr;
    if (kind == OBJ_BITMAP) return reinterpret_cast<HGDIOBJ>(d->bitmap);
    return static_cast<HGDIOBJ>(slotFor(d->st, kind));
}

DWORD GetObjectType(HGDIOBJ object) {
    if (auto o = gdiObject(object)) return o->kind;
    return 0;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto o = gdiObject(object);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    auto& t = objects();
    std::lock_guard lock(t.mutex);
    // The count is checked and the handle removed under one lock, so no pen or brush can be
    // selected in between. `o` was declared before the lock and is destroyed after it, so freeing
    // large pixel data does not hold up other threads.
    if (o->selected > 0) return FALSE;
    return t.table.remove(object) ? TRUE : FALSE;
}

// A null `out` asks for the size needed. A buffer that is too small gives 0, except for fonts,
// which are copied as far as the buffer reaches.
int GetObjectW(HGDIOBJ object, int size, void* out) {
    auto o = gdiObject(object);
    if (!o) return 0;
    switch (o->kind) {
        case OBJ_BITMAP: {
            if (!out) return sizeof(BITMAP);
            if (size < static_cast<int>(sizeof(BITMAP))) return 0;
            const BitmapData& b = *o->pattern;
            // Rows are reported with 2-byte alignment here, unlike the 4-byte rows of a DIB: a
            // monochrome width of 10 gives (25 / 16) * 2 = 2 bytes, where rowBytes gives 4.
            const LONG widthBytes = b.bpp == 1 ? ((b.width + 15) / 16) * 2 : b.width * 4;
            const BITMAP bm{0, b.width, b.height, widthBytes, 1, static_cast<WORD>(b.bpp), b.dibMemory};
            std::memcpy(out, &bm, sizeof bm);
            return sizeof bm;
        }
        case OBJ_PEN: {
            if (!out) return sizeof(LOGPEN);
            if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
            // LOGPEN carries the width in the x member of a POINT; y has no meaning.
            LOGPEN lp{static_cast<UINT>(o->style), POINT{o->width, 0}, o->colour};
            std::memcpy(out, &lp, sizeof lp);
            return sizeof lp;
        }
        case OBJ_BRUSH: {
            if (!out) return sizeof(LOGBRUSH);
            if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
            LOGBRUSH lb{static_cast<UINT>(o->style), o->colour, 0};
            std::memcpy(out, &lb, sizeof lb);
            return sizeof lb;
        }
        case OBJ_FONT: {
            if (!out) return sizeof(LOGFONTW);
            const int n = std::min<int>(size, sizeof(LOGFONTW));
            std::memcpy(out, &o->font, static_cast<std::size_t>(std::max(0, n)));
            return std::max(0, n);
        }
        default: return 0;
    }
}

// --- Pens, brushes, fonts, palettes ------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF colour) {
    // PS_USERSTYLE is refused because this function has no way to receive dash lengths;
    // ExtCreatePen builds such pens itself.
    if (style < PS_SOLID || (style > PS_INSIDEFRAME && style != PS_ALTERNATE)) return nullptr;
    auto o = makeObject(OBJ_PEN);
    o->style = style;
    o->width = std::max(0, width);
    // The top byte of a COLORREF is not part of the red, green and blue values, so it is dropped
    // before the colour is stored.
    o->colour = colour & 0xFFFFFF;
    return static_cast<HPEN>(addGdiObject(std::move(o)));
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    // Only the dash style survives the mask; the bits for pen type, end caps and joins are
    // ignored.
    const int kind = static_cast<int>(style & PS_STYLE_MASK);
    if (!brush || brush->lbStyle != BS_SOLID) return nullptr;
    if (kind == PS_USERSTYLE) {
        if (!styles || styleCount == 0 || styleCount > 16) return nullptr;
        auto o = makeObject(OBJ_PEN);
        int total = 0;
        for (DWORD i = 0; i < styleCount; ++i) {
            // With at most 16 entries of at most 65535 each, the total stays below 1,048,561 and
            // cannot overflow an int. A refusal here simply drops the unpublished object.
            if (styles[i] > 0xFFFF) return nullptr;
            o->userStyle.push_back(static_cast<int>(styles[i]));
            total += static_cast<int>(styles[i]);
        }
        // Lengths that add up to zero leave no period to repeat along a line.
        if (total == 0) return nullptr;
        o->style = PS_USERSTYLE;
        o->width = static_cast<int>(std::min<DWORD>(width, 0xFFFF));
        o->colour = brush->lbColor & 0xFFFFFF;
        return static_cast<HPEN>(addGdiObject(std::move(o)));
    }
    if (styleCount != 0 || styles) return nullptr;
    // The width is limited before the cast; a very large DWORD would otherwise turn negative, and
    // CreatePen would make it 0.
    return CreatePen(kind, static_cast<int>(std::min<DWORD>(width, 0xFFFF)), brush->lbColor);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto o = makeObject(OBJ_BRUSH);
    o->style = BS_SOLID;
    o->colour = colour & 0xFFFFFF;
    return static_cast<HBRUSH>(addGdiObject(std::move(o)));
}

HBRUSH CreatePatternBrush(HBITMAP pattern) {
    auto b = gdiObject(pattern, OBJ_BITMAP);
    if (!b) return nullptr;
    // The brush keeps a copy: the bitmap may be deleted while the brush lives.
    const BitmapData& src = *b->pattern;
    // The depth is kept so that BrushPaint::at still recolours a monochrome pattern. Copying
    // through at() hides the source's stride, which is negative for a bottom-up DIB section.
    auto copy = newBitmap(src.width, src.height, src.bpp, 0);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) copy->at(x, y) = src.at(x, y);
    }
    auto o = makeObject(OBJ_BRUSH);
    o->style = BS_PATTERN;
    o->pattern = std::move(copy);
    return static_cast<HBRUSH>(addGdiObject(std::move(o)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(lb->lbColor);
        case BS_NULL: {
            auto o = makeObject(OBJ_BRUSH);
            o->style = BS_NULL;
            return static_cast<HBRUSH>(addGdiObject(std::move(o)));
        }
        // For this style lbHatch carries a bitmap handle instead of a hatch number. Hatched styles
        // end in the default case and give null.
        case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
        default: return nullptr;
    }
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) return nullptr;
    auto o = makeObject(OBJ_FONT);
    o->font = *lf;
    // The caller's name may fill all 32 characters without a terminator, so the last one is forced
    // to zero.
    o->font.lfFaceName[31] = 0;
    return static_cast<HFONT>(addGdiObject(std::move(o)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // At most 31 characters are copied into the zeroed structure, so a terminator always remains.
    // A null face leaves the name empty.
    for (int i = 0; face && face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// The entries are not kept; the handle exists so that it can be selected and deleted.
// GetNearestColor accordingly returns the colour it was given, without its top byte.
HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (!lp) return nullptr;
    return static_cast<HPALETTE>(addGdiObject(makeObject(OBJ_PAL)));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    return reinterpret_cast<HPALETTE>(SelectObject(dc, reinterpret_cast<HGDIOBJ>(palette)));
}

UINT RealizePalette(HDC dc) { return dcOf(dc) ? 0 : static_cast<UINT>(-1); }

COLORREF GetNearestColor(HDC dc, COLORREF c) { return dcOf(dc) ? (c & 0xFFFFFF) : platform::ui::CLR_INVALID; }

// --- Bitmaps ----------------------------------------------------------------------------------------

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width < 0 || height < 0 || planes != 1) return nullptr;
    // An empty size gives the shared stock bitmap instead of a new one. Callers may still delete
    // it, since DeleteObject leaves stock objects alone.
    if (width == 0 || height == 0) return stock().defaultBitmap;
    const int bpp = bitsPerPixel == 1 ? 1 : 32;
    auto b = newBitmap(width, height, bpp, 0xFF000000u);
    if (bits) {
        const auto* bytes = static_cast<const std::uint8_t*>(bits);
        if (bpp == 1) {
            // Input rows are padded to 2 bytes here, not to 4 as in a DIB.
            const int row = ((width + 15) / 16) * 2;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with
                    // mask 0x80 >> 2 = 0x20.
                    const bool white = bytes[y * row + x / 8] & (0x80 >> (x % 8));
                    b->at(x, y) = white ? 0xFFFFFFFFu : 0xFF000000u;
                }
            }
        } else {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint32_t p;
                    // memcpy avoids reading through a 32-bit pointer, as the caller's bytes need
                    // not be aligned.
                    std::memcpy(&p, bytes + (static_cast<std::size_t>(y) * width + x) * 4, 4);
                    b->at(x, y) = p;
                }
            }
        }
    }
    return bitmapHandle(std::move(b));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    DcRec* d = dcOf(dc);
    if (!d || width < 0 || height < 0) return nullptr;
    bool mono = false;
    // A memory DC passes on the depth of its selected bitmap, so a colour bitmap must be selected
    // first to get a colour one from it. Other DCs always give 32 bits.
    if (d->memory) {
        auto cur = gdiObject(d->bitmap, OBJ_BITMAP);
        mono = cur && cur->pattern->bpp == 1;
    }
    return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD) {
    // Cleared first, so that each failing return leaves the caller with null instead of an old
    // pointer.
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
        info->bmiHeader.biCompression != BI_RGB) {
        return nullptr;
    }
    const int w = info->bmiHeader.biWidth;
    const int h = std::abs(info->bmiHeader.biHeight);
    auto b = std::make_shared<BitmapData>();
    b->width = w;
    b->height = h;
    b->dibMemory = std::calloc(static_cast<std::size_t>(w) * h, 4);
    if (!b->dibMemory) return nullptr;
    auto* mem = static_cast<std::uint32_t*>(b->dibMemory);
    if (info->bmiHeader.biHeight > 0) {
        // In a bottom-up section the first row in memory is the bottom of the picture. Starting at
        // the last row with a negative stride lets at() count from the top: for 4 x 3 pixels row 0
        // begins at mem + 8 and row 2 at mem + 0.
        b->bits = mem + static_cast<std::ptrdiff_t>(h - 1) * w;
        b->stride = -w;
    } else {
        b->bits = mem;
        b->stride = w;
    }
    // The caller gets the start of the memory, not `bits`, which points at the last row when the
    // section is bottom-up. Writing there changes the bitmap directly, with no copy in between.
    if (bits) *bits = b->dibMemory;
    return bitmapHandle(std::move(b));
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    auto o = gdiObject(bitmap, OBJ_BITMAP);
    if (!o || !bits || !info) return 0;
    BitmapData& b = *o->pattern;
    const BITMAPINFOHEADER& hd = info->bmiHeader;
    const int bpp = hd.biBitCount;
    if ((bpp != 1 && bpp != 24 && bpp != 32) || hd.biWidth <= 0 || hd.biHeight == 0) return 0;
    // Columns beyond the narrower of the two widths are left alone, while the row size below still
    // uses the source width to step correctly through its padding.
    const int w = std::min<int>(hd.biWidth, b.width);
    const int h = std::abs(hd.biHeight);
    const bool bottomUp = hd.biHeight > 0;
    const int row = rowBytes(hd.biWidth, bpp);
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        // Scan line start + i counts from the bottom of a bottom-up image.
        const int line = static_cast<int>(start + i);
        if (line >= h) break;
        const int y = bottomUp ? h - 1 - line : line;
        if (y < 0 || y >= b.height) continue;
        // The buffer begins with scan line `start`, so the offset uses i and not the line number.
        const std::uint8_t* src = bytes + static_cast<std::size_t>(i) * row;
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            if (bpp == 32) {
                std::memcpy(&p, src + x * 4, 4);
            } else if (bpp == 24) {
                // DIB pixels store blue first, then green, then red.
                p = 0xFF000000u | (std::uint32_t{src[x * 3 + 2]} << 16) | (std::uint32_t{src[x * 3 + 1]} << 8) |
                    src[x * 3];
            } else {
                // The caller has to supply two colour entries for a 1-bit image, although
                // BITMAPINFO declares only one.
                const RGBQUAD q = info->bmiColors[(src[x / 8] & (0x80 >> (x % 8))) ? 1 : 0];
                p = 0xFF000000u | (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
            }
            b.at(x, y) = b.bpp == 1 ? monoPixel(p) : p;
        }
        ++done;
    }
    return done;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    auto o = gdiObject(bitmap, OBJ_BITMAP);
    if (!o || !info) return 0;
    const BitmapData& b = *o->pattern;
    BITMAPINFOHEADER& hd = info->bmiHeader;
    if (!bits) {
        // The sign of the caller's height must be read before the header is overwritten. A
        // negative height asks for top-down rows, but counts only if biSize shows that the header
        // was filled in.
        const bool topDown = hd.biHeight < 0 && hd.biSize != 0;
        hd.biSize = sizeof(BITMAPINFOHEADER);
        hd.biWidth = b.width;
        hd.biHeight = topDown ? -b.height : b.height;
        hd.biPlanes = 1;
        hd.biBitCount = static_cast<WORD>(b.bpp);
        hd.biCompression = BI_RGB;
        hd.biSizeImage = static_cast<DWORD>(rowBytes(b.width, b.bpp) * b.height);
        return b.height;
    }
    const int bpp = hd.biBitCount;
    if ((bpp != 1 && bpp != 24 && bpp != 32) || hd.biWidth <= 0 || hd.biHeight == 0) return 0;
    const int h = std::abs(hd.biHeight);
    const bool bottomUp = hd.biHeight > 0;
    const int row = rowBytes(hd.biWidth, bpp);
    auto* bytes = static_cast<std::uint8_t*>(bits);
    if (bpp == 1) {
        // Black and white are written as the colour table, so the caller's BITMAPINFO needs room
        // for two entries.
        info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
        (&info->bmiColors[0])[1] = RGBQUAD{255, 255, 255, 0};
    }
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        const int line = static_cast<int>(start + i);
        if (line >= h) break;
        const int y = bottomUp ? h - 1 - line : line;
        std::uint8_t* dst = bytes + static_cast<std::size_t>(i) * row;
        // Clears the padding and any columns wider than the bitmap; the 1-bit case also depends on
        // it, as it only ever sets bits.
        std::memset(dst, 0, static_cast<std::size_t>(row));
        for (int x = 0; x < hd.biWidth && x < b.width; ++x) {
            // Rows below the bitmap's own height are delivered as zero pixels and still counted,
            // unlike in SetDIBits, which skips them.
            const std::uint32_t p = (y >= 0 && y < b.height) ? b.at(x, y) : 0;
            if (bpp == 32) {
                std::memcpy(dst + x * 4, &p, 4);
            } else if (bpp == 24) {
                dst[x * 3] = static_cast<std::uint8_t>(p & 0xFF);
                dst[x * 3 + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
                dst[x * 3 + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            } else if (monoPixel(p) & 0xFFFFFF) {
                dst[x / 8] = static_cast<std::uint8_t>(dst[x / 8] | (0x80 >> (x % 8)));
            }
        }
        ++done;
    }
    return done;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    // `header` decides the size of the new bitmap, while `info` describes the layout of the
    // supplied bits. Without CBM_INIT, bits or info the bitmap stays black.
    if (!header || header->biWidth <= 0 || header->biHeight == 0) return nullptr;
    HBITMAP b = CreateBitmap(header->biWidth, std::abs(header->biHeight), 1, 32, nullptr);
    if (b && (init & CBM_INIT) && bits && info) {
        SetDIBits(dc, b, 0, static_cast<UINT>(std::abs(info->bmiHeader.biHeight)), bits, info, usage);
    }
    return b;
}

// --- Regions --------------------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto o = makeObject(OBJ_REGION);
    // The corners may come in any order: (10, 10, 0, 0) becomes the rectangle 0, 0, 10, 10.
    const RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    // An empty region is a valid object with no rectangles; the region functions report NULLREGION
    // from that empty list.
    if (!isEmpty(r)) o->rects.push_back(r);
    return static_cast<HRGN>(addGdiObject(std::move(o)));
}

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

// The object is changed in place, so the handle stays the same for everyone who holds it.
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    auto o = gdiObject(rgn, OBJ_REGION);
    if (!o) return FALSE;
    o->rects.clear();
    const RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!isEmpty(r)) o->rects.push_back(r);
    return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int op) {
    auto d = gdiObject(dst, OBJ_REGION);
    auto ra = gdiObject(a, OBJ_REGION);
    // A copy ignores `b`; reusing `a` lets the null check below pass when the caller gives no
    // second region.
    auto rb = op == RGN_COPY ? ra : gdiObject(b, OBJ_REGION);
    if (!d || !ra || !rb) return ERROR;
    // The result is built apart from its sources, so `dst` may be the same region as `a` or `b`.
    // An unknown operation returns before `dst` is touched.
    std::vector<RECT> out;
    switch (op) {
        case RGN_COPY: out = ra->rects; break;
        case RGN_AND: out = intersectAll(ra->rects, rb->rects); break;
        case RGN_OR:
            out = ra->rects;
            // Only the parts of `b` outside `a` are added, so the two sets do not overlap and
            // FillRgn does not paint the shared area twice.
            for (const RECT& r : subtractAll(rb->rects, ra->rects)) out.push_back(r);
            break;
        case RGN_DIFF: out = subtractAll(ra->rects, rb->rects); break;
        case RGN_XOR:
            out = subtractAll(ra->rects, rb->rects);
            for (const RECT& r : subtractAll(rb->rects, ra->rects)) out.push_back(r);
            break;
        default: return ERROR;
    }
    d->rects = std::move(out);
    // The kind follows from the number of rectangles, not from the outline. Joining 0, 0, 10, 10
    // with 0, 0, 20, 10 keeps the first and adds the remainder, so it counts as complex although
    // the union is one rectangle.
    return d->rects.empty() ? NULLREGION : d->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    auto o = gdiObject(rgn, OBJ_REGION);
    if (!o) return ERROR;
    for (RECT& r : o->rects) r = offset(r, dx, dy);
    return o->rects.empty() ? NULLREGION : o->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int GetRgnBox(HRGN rgn, RECT* out) {
    auto o = gdiObject(rgn, OBJ_REGION);
    if (!o || !out) return ERROR;
    *out = bounds(o->rects);
    return o->rects.empty() ? NULLREGION : o->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto o = gdiObject(rgn, OBJ_REGION);
    if (!o) return FALSE;
    for (const RECT& r : o->rects) {
        if (containsPoint(r, POINT{x, y})) return TRUE;
    }
    return FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
    auto o = gdiObject(rgn, OBJ_REGION);
    if (!o || !rect) return FALSE;
    for (const RECT& r : o->rects) {
        if (!isEmpty(intersect(r, *rect))) return TRUE;
    }
    return FALSE;
}

// An empty region succeeds without drawing. A failure stops the loop, but the rectangles filled
// before it stay painted.
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
    auto o = gdiObject(rgn, OBJ_REGION);
    if (!o) return FALSE;
    for (const RECT& r : o->rects) {
        if (!FillRect(dc, &r, brush)) return FALSE;
    }
    return TRUE;
}
