/*
 * Keeps bitmap resources by id, with an optional recoloured copy beside each original, and draws
 * bitmaps through memory DCs. LoadBitmap fills an entry or adds a reference, Tint rebuilds the
 * coloured copy from the untouched original, and GetBitmap hands out whichever copy is current.
 * Groups are plain sets of ids held apart from the entries, so an id can be in a group without
 * being cached. The CMaskedBitmap methods share LogicalSize for measuring and SourceDC for
 * selecting the bitmap as a blit source.
 */
#include "ui/framework/controls/bitmap_cache.h"

#include <algorithm>
#include <vector>

#include "foundation/text/colour.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "ui/framework/app/base_app.h"

namespace {
CBitmapCache* g_cache = nullptr;
}  // namespace

// Made on first use, and again on the first use after FreeInstance, which invalidates every
// pointer obtained earlier. There is no locking.
CBitmapCache* CBitmapCache::GetInstance() {
    if (!g_cache) g_cache = new CBitmapCache;
    return g_cache;
}

void CBitmapCache::FreeInstance() {
    delete g_cache;
    g_cache = nullptr;
}

CBitmapCache::~CBitmapCache() {
    m_entries.clear();
    m_groups.clear();
}

BOOL CBitmapCache::LoadBitmap(UINT id, const UINT* group, CDC* dc, COLORREF tint, COLORREF key) {
    if (auto it = m_entries.find(id); it != m_entries.end()) {
        // The key given at the first load stands; a different key passed for a cached id is
        // ignored.
        ++it->second.refs;
    } else {
        auto* handle = static_cast<HBITMAP>(::LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0,
                                                         LR_CREATEDIBSECTION));
        if (!handle) return FALSE;
        Entry entry;
        entry.bitmap = std::make_unique<CBitmap>();
        entry.bitmap->Attach(handle);
        entry.key = key;
        m_entries.emplace(id, std::move(entry));
    }
    if (group) m_groups[*group].insert(id);
    return dc ? Tint(id, tint, dc) : TRUE;
}

BOOL CBitmapCache::Release(UINT id) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return FALSE;
    // Group membership is left alone. A later TintGroup still visits the id, and Tint returns
    // FALSE for it without harm.
    if (--it->second.refs == 0) m_entries.erase(it);
    return TRUE;
}

// The cache keeps ownership. The pointer lasts until a Tint to another colour or the last Release,
// so fetch it again after either.
CBitmap* CBitmapCache::GetBitmap(UINT id) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return nullptr;
    return it->second.tinted ? it->second.tinted.get() : it->second.bitmap.get();
}

int CBitmapCache::GetRefCount(UINT id) const {
    auto it = m_entries.find(id);
    return it == m_entries.end() ? 0 : it->second.refs;
}

BOOL CBitmapCache::Tint(UINT id, COLORREF colour, CDC* dc) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return FALSE;
    Entry& e = it->second;
    // An entry without a tint holds 0xFFFFFFFF, which no RGB value equals, so a first real colour
    // is not skipped here.
    if (colour == e.tint) return TRUE;
    // The old tint is gone whatever happens next; the new one is recorded only once it exists.
    e.tinted.reset();
    e.tint = static_cast<COLORREF>(-1);
    BITMAP bm{};
    // Reads the original, not the previous tint, so repeated recolouring does not accumulate.
    if (!dc || ::GetObjectW(*e.bitmap, sizeof(bm), &bm) == 0) return FALSE;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    info.bmiHeader.biHeight = bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At four bytes a pixel, rows are already aligned to four bytes and need no padding.
    const size_t stride = static_cast<size_t>(bm.bmWidth) * 4;
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(bm.bmHeight));
    const int rows = ::GetDIBits(dc->GetSafeHdc(), *e.bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &info,
                                 DIB_RGB_COLORS);
    if (rows < bm.bmHeight) return FALSE;
    const int tr = foundation::RedOf(colour), tg = foundation::GreenOf(colour), tb = foundation::BlueOf(colour);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned char& b = pixels[i];
        unsigned char& g = pixels[i + 1];
        unsigned char& r = pixels[i + 2];
        // A key of 0 means no key, so black cannot serve as one.
        if (e.key != 0 && RGB(r, g, b) == e.key) {
            r = static_cast<unsigned char>(tr);
            g = static_cast<unsigned char>(tg);
            b = static_cast<unsigned char>(tb);
        } else if (r == g && g == b) {
            // Only pure greys are mixed: grey 192 with tint RGB(255, 0, 0) gives RGB(223, 96, 96).
            // Other colours stay as they are.
            const int grey = r;
            r = static_cast<unsigned char>((tr + grey) / 2);
            g = static_cast<unsigned char>((tg + grey) / 2);
            b = static_cast<unsigned char>((tb + grey) / 2);
        }
    }
    HBITMAP tinted = ::CreateDIBitmap(dc->GetSafeHdc(), &info.bmiHeader, CBM_INIT, pixels.data(), &info,
                                      DIB_RGB_COLORS);
    if (!tinted) return FALSE;
    e.tinted = std::make_unique<CBitmap>();
    e.tinted->Attach(tinted);
    e.tint = colour;
    return TRUE;
}

BOOL CBitmapCache::TintGroup(UINT group, COLORREF colour, CDC* dc) {
    auto it = m_groups.find(group);
    if (it == m_groups.end()) return FALSE;
    // Failures of single bitmaps are ignored; FALSE means only that the group does not exist.
    for (UINT id : it->second) Tint(id, colour, dc);
    return TRUE;
}

BOOL CBitmapCache::MoveToGroup(UINT id, UINT group) {
    for (auto& [gid, ids] : m_groups) {
        if (gid != group && ids.erase(id) != 0) break;
    }
    // Creates the group when it is new; the id need not be cached.
    m_groups[group].insert(id);
    return TRUE;
}

BOOL CBitmapCache::GetGroups(std::vector<UINT>* groups) {
    if (!groups) return FALSE;
    // Appends in ascending order without clearing what the caller's vector already holds.
    for (const auto& entry : m_groups) groups->push_back(entry.first);
    return TRUE;
}

SIZE CMaskedBitmap::LogicalSize(CDC* dc) {
    BITMAP bm{};
    ::GetObjectW(m_hObject, sizeof(bm), &bm);
    POINT size{bm.bmWidth, bm.bmHeight};
    // Pixels become units of the target's mapping mode, which the drawing methods pass to BitBlt.
    dc->DPtoLP(&size);
    return SIZE{size.x, size.y};
}

namespace {
// A memory DC for the bitmap, prepared like the target: mapping mode, halftone palette and the
// halftone stretch mode.
struct SourceDC {
    CDC mem;
    HGDIOBJ old = nullptr;
    HPALETTE oldPalette = nullptr;
    SourceDC(CDC* target, HBITMAP bitmap) {
        // Source and target share a mapping mode, so one logical size measures the same on both
        // sides of the blit.
        mem.CreateCompatibleDC(target);
        ::SetMapMode(mem.GetSafeHdc(), ::GetMapMode(target->GetSafeHdc()));
        if (HPALETTE pal = GetHalftonePalette()) {
            oldPalette = mem.SelectPalette(pal, FALSE);
            mem.RealizePalette();
        }
        mem.SetStretchBltMode(HALFTONE);
        old = mem.SelectObject(bitmap);
    }
    ~SourceDC() {
        // A bitmap can be selected into only one DC at a time, so it is released here for the next
        // drawing.
        mem.SelectObject(old);
        if (oldPalette) mem.SelectPalette(oldPalette, FALSE);
    }
};
}  // namespace

void CMaskedBitmap::DrawClipped(CDC* dc, const RECT& r) {
    const SIZE size = LogicalSize(dc);
    SourceDC src(dc, *this);
    // A 32x32 bitmap in a 20x50 rectangle is drawn 20x32: cut, not scaled.
    const int w = std::min<int>(size.cx, r.right - r.left);
    const int h = std::min<int>(size.cy, r.bottom - r.top);
    dc->BitBlt(r.left, r.top, w, h, &src.mem, 0, 0, SRCCOPY);
}

void CMaskedBitmap::Draw(CDC* dc, int x, int y) {
    const SIZE size = LogicalSize(dc);
    SourceDC src(dc, *this);
    dc->BitBlt(x, y, size.cx, size.cy, &src.mem, 0, 0, SRCCOPY);
}

void CMaskedBitmap::DrawTiled(CDC* dc, const RECT& r) {
    const SIZE size = LogicalSize(dc);
    // A zero step would keep the loops below from ever ending.
    if (size.cx <= 0 || size.cy <= 0) return;
    for (int x = r.left; x < r.right; x += size.cx) {
        // Each tile gets the rest of the rectangle, so the last ones are cut: width 40 with
        // 16-wide tiles gives 16, 16 and 8.
        for (int y = r.top; y < r.bottom; y += size.cy) DrawClipped(dc, RECT{x, y, r.right, r.bottom});
    }
}

void CMaskedBitmap::DrawTransparent(CDC* dc, int x, int y, COLORREF transparent) {
    const SIZE size = LogicalSize(dc);
    SourceDC src(dc, *this);
    // Mask: 1 where the image has the transparent colour.
    CDC maskDC;
    maskDC.CreateCompatibleDC(dc);
    CBitmap mask;
    mask.CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
    HGDIOBJ oldMask = maskDC.SelectObject(mask);
    const COLORREF oldBk = src.mem.SetBkColor(transparent);
    // Copying colour to monochrome turns pixels equal to the source's background colour into 1 and
    // the others into 0, which is why that colour was set just before.
    maskDC.BitBlt(0, 0, size.cx, size.cy, &src.mem, 0, 0, SRCCOPY);
    src.mem.SetBkColor(oldBk);
    // A copy of the image with its transparent pixels black.
    CDC imageDC;
    imageDC.CreateCompatibleDC(dc);
    CBitmap image;
    image.CreateCompatibleBitmap(dc, size.cx, size.cy);
    HGDIOBJ oldImage = imageDC.SelectObject(image);
    imageDC.BitBlt(0, 0, size.cx, size.cy, &src.mem, 0, 0, SRCCOPY);
    // Going from monochrome to colour, 0 bits take the text colour and 1 bits the background
    // colour. Black and white make the mask usable in the raster operation.
    const COLORREF oldText = imageDC.SetTextColor(RGB(0, 0, 0));
    const COLORREF oldBack = imageDC.SetBkColor(RGB(255, 255, 255));
    imageDC.BitBlt(0, 0, size.cx, size.cy, &maskDC, 0, 0, 0x00220326);
    imageDC.SetTextColor(oldText);
    imageDC.SetBkColor(oldBack);
    // The destination keeps its pixels under the transparent ones.
    const COLORREF dText = dc->SetTextColor(RGB(0, 0, 0));
    const COLORREF dBack = dc->SetBkColor(RGB(255, 255, 255));
    dc->BitBlt(x, y, size.cx, size.cy, &maskDC, 0, 0, SRCAND);
    dc->SetTextColor(dText);
    dc->SetBkColor(dBack);
    // The destination is now black under the opaque pixels and the image is black under the
    // transparent ones, so XOR joins the two without mixing colours.
    dc->BitBlt(x, y, size.cx, size.cy, &imageDC, 0, 0, SRCINVERT);
    imageDC.SelectObject(oldImage);
    maskDC.SelectObject(oldMask);
}
