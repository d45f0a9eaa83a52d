/*
 * Keeps finished clip paintings as pixels in off-screen bitmaps and copies them back while their
 * keys still compare equal. A pass starts with BeginPass, which drops stale pictures and supplies
 * the DC that new pages and the stamp strip are created from. Draw then answers from the kept
 * entries, and Store takes in what had to be painted after a miss. Rows own no pixels here, only
 * keys, so IsRowKept just tells whether the caller's back buffer still holds the right row. A
 * Store that finds no room sets m_full, which blocks further storing until the next BeginPass
 * empties the pages.
 */
#include "ui/views/clips/clip_pictures.h"

#include <algorithm>
#include <iterator>

#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/gdi.h"

namespace {

// One switch for all instances. Turning it off frees nothing by itself; the next BeginPass then
// sees no matching pass and drops pictures and rows.
bool g_clipPicturesOn = true;

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Edges may touch: a rectangle covers itself.
bool Covers(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

// The scale is compared exactly, so the smallest change of zoom counts as another pass.
bool ClipPassKey::operator==(const ClipPassKey& o) const {
    return origin == o.origin && scale == o.scale && firstSample == o.firstSample && SameRect(client, o.client) &&
           scanBack == o.scanBack && labelHeight == o.labelHeight && options == o.options &&
           std::equal(std::begin(colours), std::end(colours), std::begin(o.colours));
}

// Not symmetric: usesNow is read from this side only, so the stored key must be the left operand,
// as in Draw and SameRow. A key stored with now 100 and usesNow false still matches a probe with
// now 500; with usesNow true it does not.
bool ClipPictureKey::SamePicture(const ClipPictureKey& o) const {
    return SameRect(rect, o.rect) && row == o.row && rowScale == o.rowScale && back == o.back && text == o.text &&
           start == o.start && end == o.end && offset == o.offset && fadeIn == o.fadeIn && fadeOut == o.fadeOut &&
           fadeCurves[0] == o.fadeCurves[0] && fadeCurves[1] == o.fadeCurves[1] && events == o.events &&
           linked == o.linked && clipFlags == o.clipFlags && marks == o.marks && (!usesNow || now == o.now) &&
           name == o.name;
}

bool ClipRowPassKey::operator==(const ClipRowPassKey& o) const {
    return from == o.from && thru == o.thru && hasSelection == o.hasSelection && switches == o.switches &&
           penGeneration == o.penGeneration && std::equal(std::begin(colours), std::end(colours), std::begin(o.colours)) &&
           meters == o.meters;
}

// Call it on the kept row, since the clips' SamePicture is asked in that direction. Clips are
// compared by position, so the same clips in another order make another row. The size test comes
// first and keeps the index valid in both lists.
bool ClipRowKey::SameRow(const ClipRowKey& o) const {
    if (trackId != o.trackId || !SameRect(rect, o.rect) || marks != o.marks || trackColours[0] != o.trackColours[0] ||
        trackColours[1] != o.trackColours[1] || scale != o.scale || clips.size() != o.clips.size())
        return false;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ClipRowItem& a = clips[i];
        const ClipRowItem& b = o.clips[i];
        if (a.stream != b.stream || a.painted != b.painted || a.trimmedStart != b.trimmedStart ||
            a.trimmedEnd != b.trimmedEnd || a.streamClass != b.streamClass || a.loopLength != b.loopLength ||
            !a.key.SamePicture(b.key))
            return false;
    }
    return true;
}

// One off-screen page and its shelves: rows of pictures of one height, filled left to right.
struct CClipPictures::Page {
    struct Shelf {
        int y = 0;
        int height = 0;
        int used = 0;
    };
    CDC dc;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::vector<Shelf> shelves;
    int used = 0;  // the height taken by shelves

    // GDI does not delete a bitmap that is still selected into a DC, so the DC's first bitmap goes
    // back in before the DC and then the page's bitmap are deleted. A page given up halfway
    // through creation passes here too, hence the tests.
    ~Page() {
        if (previous)
            dc.SelectObject(previous);
        dc.DeleteDC();
        if (bitmap)
            ::DeleteObject(bitmap);
    }
    // Only the bookkeeping is cleared; bitmap and DC stay for reuse and the old pixels are
    // overwritten by later copies.
    void Reset() {
        shelves.clear();
        used = 0;
    }
    // Takes the first shelf of exactly this height with room left, otherwise opens a new one
    // below. Four pictures of 300 by 40 land at x 0, 300 and 600 on the shelf at y 0; the fourth
    // would end at 1200, past 1024, and opens a shelf at y 40. The width is not checked for a new
    // shelf, so callers must pass at most kPageWidth.
    bool Place(int width, int height, POINT* at) {
        for (Shelf& shelf : shelves) {
            if (shelf.height == height && shelf.used + width <= kPageWidth) {
                *at = POINT{shelf.used, shelf.y};
                shelf.used += width;
                return true;
            }
        }
        if (used + height > kPageHeight)
            return false;
        shelves.push_back(Shelf{used, height, width});
        *at = POINT{0, used};
        used += height;
        return true;
    }
};

CClipPictures::CClipPictures() = default;
CClipPictures::~CClipPictures() = default;

void CClipPictures::SetEnabled(bool on) { g_clipPicturesOn = on; }
bool CClipPictures::IsEnabled() { return g_clipPicturesOn; }

// The DC is kept as a plain pointer and used by later Store and BeginStamp calls, so it must stay
// valid until the next BeginPass replaces it.
void CClipPictures::BeginPass(const ClipPassKey& key, CDC* like) {
    m_like = like;
    m_drawn = 0;
    m_rowsDrawn = 0;
    const bool same = g_clipPicturesOn && m_hasPassKey && key == m_passKey;
    if (!same || m_full)
        ClearPictures();
    // Full pages leave the rows: their pixels are the pane's.
    if (!same)
        DropRows();
    m_passKey = key;
    m_hasPassKey = true;
}

// A miss leaves the old entry alone, so that a following Store can reuse its place in the page.
bool CClipPictures::Draw(CStream* stream, const ClipPictureKey& key, const RECT& need, CDC* dc, Extras* out) {
    if (!g_clipPicturesOn || !dc)
        return false;
    const auto it = m_entries.find(stream);
    if (it == m_entries.end())
        return false;
    const Entry& e = it->second;
    if (!Covers(e.area, need) || !e.key.SamePicture(key))
        return false;
    Page& page = *m_pages[e.page];
    // The source point moves with the part needed: for an area starting at x 100 and kept at page
    // x 300, a need starting at x 130 is copied from page x 330.
    dc->BitBlt(need.left, need.top, need.right - need.left, need.bottom - need.top, &page.dc,
               e.at.x + (need.left - e.area.left), e.at.y + (need.top - e.area.top), SRCCOPY);
    if (out)
        *out = e.extras;
    ++m_drawn;
    return true;
}

// Tries the pages in order of creation and makes a new one only when none has room. If a step of
// the creation fails, the unfinished page is released by its destructor and the list stays
// unchanged.
bool CClipPictures::Place(int width, int height, std::size_t* page, POINT* at) {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i]->Place(width, height, at)) {
            *page = i;
            return true;
        }
    }
    if (m_pages.size() >= kMaxPages || !m_like)
        return false;
    auto next = std::make_unique<Page>();
    if (!next->dc.CreateCompatibleDC(m_like))
        return false;
    // The bitmap is made compatible with the pane's DC and not with the new memory DC, which
    // starts with a monochrome bitmap and would yield a monochrome page.
    next->bitmap = ::CreateCompatibleBitmap(m_like->GetSafeHdc(), kPageWidth, kPageHeight);
    if (!next->bitmap)
        return false;
    next->previous = next->dc.SelectObject(next->bitmap);
    m_pages.push_back(std::move(next));
    *page = m_pages.size() - 1;
    return m_pages.back()->Place(width, height, at);
}

bool CClipPictures::Store(CStream* stream, std::int32_t trackId, const ClipPictureKey& key, const RECT& area,
                          CDC* dc, const Extras& extras) {
    if (!g_clipPicturesOn || !dc || m_full)
        return false;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0 || width > kPageWidth || height > kPageHeight)
        return false;
    // A stream met for the first time gets an entry with an empty area. As width and height are
    // above zero here, it cannot pass for a reusable place.
    Entry& e = m_entries[stream];
    // A picture of the same size takes the place of the one it replaces.
    const bool reuse = e.area.right - e.area.left == width && e.area.bottom - e.area.top == height;
    // A picture of another size needs a new place, and its old one is not reclaimed until the
    // pages are reset. Without room the entry must go, because it has no valid place for this
    // picture.
    if (!reuse && !Place(width, height, &e.page, &e.at)) {
        m_entries.erase(stream);
        m_full = true;
        return false;
    }
    e.key = key;
    e.trackId = trackId;
    e.area = area;
    e.extras = extras;
    Page& page = *m_pages[e.page];
    page.dc.BitBlt(e.at.x, e.at.y, width, height, dc, area.left, area.top, SRCCOPY);
    return true;
}

// Slots are squares of 16 pixels with the anchor in the middle. For slot 3 and a box starting at
// -4 the source x is 48 + 8 - 4 = 52.
bool CClipPictures::DrawStamp(std::uint32_t key, POINT at, CDC* dc) {
    if (!g_clipPicturesOn || !dc || !m_stampStrip)
        return false;
    for (std::size_t slot = 0; slot < m_stamps.size(); ++slot) {
        const Stamp& stamp = m_stamps[slot];
        if (stamp.key != key)
            continue;
        const int w = stamp.box.right - stamp.box.left;
        const int h = stamp.box.bottom - stamp.box.top;
        const int sx = static_cast<int>(slot) * 2 * kStampHalf + kStampHalf + stamp.box.left;
        return ::TransparentBlt(dc->GetSafeHdc(), at.x + stamp.box.left, at.y + stamp.box.top, w, h,
                                m_stampStrip->dc.GetSafeHdc(), sx, kStampHalf + stamp.box.top, w, h,
                                stamp.transparent) != FALSE;
    }
    return false;
}

// No search for the key is made here, so call it only after DrawStamp found none; DrawStamp
// answers from the lowest slot that has the key. The slot counts as kept at once, so the caller
// must draw into it before the next DrawStamp. Stamps survive BeginPass and Clear.
CDC* CClipPictures::BeginStamp(std::uint32_t key, COLORREF transparent, const RECT& box, POINT* anchor) {
    constexpr int side = 2 * kStampHalf;
    if (!g_clipPicturesOn || !anchor || !m_like || box.left < -kStampHalf || box.top < -kStampHalf ||
        box.right > kStampHalf || box.bottom > kStampHalf || box.right <= box.left || box.bottom <= box.top)
        return nullptr;
    if (!m_stampStrip) {
        auto strip = std::make_unique<Page>();
        if (!strip->dc.CreateCompatibleDC(m_like))
            return nullptr;
        strip->bitmap = ::CreateCompatibleBitmap(m_like->GetSafeHdc(), kStampSlots * side, side);
        if (!strip->bitmap)
            return nullptr;
        strip->previous = strip->dc.SelectObject(strip->bitmap);
        m_stampStrip = std::move(strip);
    }
    // A full strip starts again: the stamps are few (a handful of pen and switch sets).
    if (m_stamps.size() >= static_cast<std::size_t>(kStampSlots))
        m_stamps.clear();
    const int slot = static_cast<int>(m_stamps.size());
    m_stamps.push_back(Stamp{key, transparent, box});
    // The whole square is filled, which also wipes what an earlier stamp left in a reused slot.
    // Slot 2 covers x 32 to 47 and has its anchor at (40, 8).
    m_stampStrip->dc.FillSolidRect(slot * side, 0, side, side, transparent);
    *anchor = POINT{slot * side + kStampHalf, kStampHalf};
    return &m_stampStrip->dc;
}

// The pointer serves as a key only and is not followed. Rows are disabled by trackId -1, which
// HasRow and IsRowKept refuse; the break leaves just the clip loop, so the remaining rows are
// still searched.
void CClipPictures::Forget(CStream* stream) {
    m_entries.erase(stream);
    for (ClipRowKey& row : m_rows)
        for (const ClipRowItem& item : row.clips)
            if (item.stream == stream) {
                row.trackId = -1;
                break;
            }
}

void CClipPictures::ForgetTrack(std::int32_t trackId) {
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.trackId == trackId || (it->second.key.marks & ClipPictureKey::kMarkShared)
                 ? m_entries.erase(it)
                 : std::next(it);
    // A row of another track goes as well when one of its clips shares its events.
    for (ClipRowKey& row : m_rows) {
        bool drop = row.trackId == trackId;
        for (std::size_t i = 0; !drop && i < row.clips.size(); ++i)
            drop = (row.clips[i].key.marks & ClipPictureKey::kMarkShared) != 0;
        if (drop)
            row.trackId = -1;
    }
}

void CClipPictures::BeginRows(const ClipRowPassKey& key) {
    if (!g_clipPicturesOn || !m_hasRowPassKey || !(key == m_rowPassKey))
        DropRows();
    m_rowPassKey = key;
    m_hasRowPassKey = true;
}

// The trackId test must come before the comparison, since an empty kept key could equal an empty
// probe. The count is added to audioPieces, so the caller sets its starting value.
bool CClipPictures::IsRowKept(int row, const ClipRowKey& probe, int* audioPieces) {
    if (!g_clipPicturesOn || row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return false;
    const ClipRowKey& kept = m_rows[static_cast<std::size_t>(row)];
    if (kept.trackId < 0 || !kept.SameRow(probe))
        return false;
    for (const ClipRowItem& item : kept.clips)
        m_drawn += item.painted ? 1 : 0;
    ++m_rowsDrawn;
    if (audioPieces)
        *audioPieces += kept.audioPieces;
    return true;
}

// A refused key leaves the row's earlier key in place; use DropRow to remove it. Growing the list
// fills the gap with keys of trackId -1, which count as not kept.
void CClipPictures::KeepRow(int row, ClipRowKey&& key) {
    if (!g_clipPicturesOn || row < 0 || key.trackId < 0)
        return;
    if (static_cast<std::size_t>(row) >= m_rows.size())
        m_rows.resize(static_cast<std::size_t>(row) + 1);
    m_rows[static_cast<std::size_t>(row)] = std::move(key);
}

// The slot is emptied and not erased, because the other rows are found by their index.
void CClipPictures::DropRow(int row) {
    if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size())
        m_rows[static_cast<std::size_t>(row)] = ClipRowKey{};
}

void CClipPictures::DropRows() { m_rows.clear(); }

std::size_t CClipPictures::GetKeptRowCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const ClipRowKey& r) { return r.trackId >= 0; }));
}

void CClipPictures::Clear() {
    ClearPictures();
    DropRows();
}

// Pages keep their bitmaps for the next pictures, and resetting m_full lets Store work again.
void CClipPictures::ClearPictures() {
    m_entries.clear();
    for (auto& page : m_pages)
        page->Reset();
    m_full = false;
}
