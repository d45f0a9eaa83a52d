/*
 * Lets controls draw from the bitmap cache while storing nothing but ids. LoadRef, ReleaseRef and
 * Replace change the reference counts; the drawing and measuring functions only look a bitmap up,
 * so the caller should hold a reference for as long as it draws. The copies all go through
 * CachedSource, and an id that is not cached draws nothing.
 */
#include "ui/framework/controls/nw_bitmap_draw.h"

#include <algorithm>

#include "foundation/ui/drawing.h"
#include "platform/ui/gdi.h"
#include "ui/framework/controls/bitmap_cache.h"

namespace nwdraw {

namespace {

// A memory DC with a cached bitmap selected, for the length of one copy.
class CachedSource {
public:
    // On an early return m_ok stays false and no DC exists, so callers test the object before they
    // use dc().
    CachedSource(CDC* like, UINT id) {
        CBitmap* bitmap = id ? CBitmapCache::GetInstance()->GetBitmap(id) : nullptr;
        if (!bitmap) return;
        m_dc.CreateCompatibleDC(like);
        m_old = m_dc.SelectObject(*bitmap);
        m_ok = true;
    }
    // This body runs before m_dc is destroyed, so the cached bitmap is out of the DC by then.
    ~CachedSource() {
        if (m_ok) m_dc.SelectObject(m_old);
    }
    CachedSource(const CachedSource&) = delete;
    CachedSource& operator=(const CachedSource&) = delete;
    explicit operator bool() const { return m_ok; }
    CDC* dc() { return &m_dc; }

private:
    CDC m_dc;
    HGDIOBJ m_old = nullptr;
    bool m_ok = false;
};

}  // namespace

void LoadRef(UINT id) {
    if (id) CBitmapCache::GetInstance()->LoadBitmap(id, nullptr, nullptr, 0, 0);
}

void ReleaseRef(UINT id) {
    if (id) CBitmapCache::GetInstance()->Release(id);
}

void Replace(UINT* slot, UINT id) {
    // Without this test, an unchanged id would be released first, perhaps giving up its last
    // reference, and then loaded again.
    if (*slot == id) return;
    ReleaseRef(*slot);
    *slot = id;
    LoadRef(id);
}

SIZE BitmapSize(UINT id) {
    CBitmap* bitmap = id ? CBitmapCache::GetInstance()->GetBitmap(id) : nullptr;
    if (!bitmap) return SIZE{0, 0};
    BITMAP bm{};
    ::GetObjectW(*bitmap, sizeof(bm), &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
}

void Blit(CDC* dc, UINT id, int x, int y, int w, int h, int sx, int sy) {
    CachedSource src(dc, id);
    if (src) dc->BitBlt(x, y, w, h, src.dc(), sx, sy, SRCCOPY);
}

void Stretch(CDC* dc, UINT id, int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
    CachedSource src(dc, id);
    if (src) dc->StretchBlt(x, y, w, h, src.dc(), sx, sy, sw, sh, SRCCOPY);
}

void Transparent(CDC* dc, UINT id, int x, int y, int w, int h, int sx, int sy, int sw, int sh, COLORREF key) {
    CachedSource src(dc, id);
    if (src) TransparentBltCompat(dc->GetSafeHdc(), x, y, w, h, src.dc()->GetSafeHdc(), sx, sy, sw, sh, key);
}

void ThreeSlice(CDC* dc, UINT id, const RECT& r, int border, int bitmapWidth, int bitmapHeight, int tileWidth) {
    CachedSource src(dc, id);
    if (!src) return;
    if (border <= 0) {
        dc->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, src.dc(), 0, 0, SRCCOPY);
        return;
    }
    dc->BitBlt(r.left, r.top, border, bitmapHeight, src.dc(), 0, 0, SRCCOPY);
    // A tile width of 0 would never advance the loop, so the middle is then left as it was.
    if (tileWidth > 0) {
        for (int x = r.left + border; x < r.right - border; x += tileWidth) {
            // The last tile is cut at the right border. With r from 0 to 50, border 4 and tiles of
            // 20, copies start at 4, 24 and 44 and are 20, 20 and 2 wide.
            const int w = std::min(tileWidth, static_cast<int>(r.right - border - x));
            dc->BitBlt(x, r.top, w, bitmapHeight, src.dc(), border, 0, SRCCOPY);
        }
    }
    dc->BitBlt(r.right - border, r.top, border, bitmapHeight, src.dc(), bitmapWidth - border, 0, SRCCOPY);
}

}  // namespace nwdraw
