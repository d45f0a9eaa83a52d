// CClipPictures: the clips pane's kept pictures of its clips. A clip's body, contents (notes and
// marks, waveforms), fades, label, frame and mute shading depend on the clip, its row and the
// pane's view of the timeline only; the pane keeps what it painted inside the clip's rectangle,
// with everything that picture was painted from, and copies it back on the next pass instead of
// painting it again as long as nothing of that has changed.
//
// The pictures lie in a few off-screen pages, packed in shelves of one height. What a pass
// shares (the left edge, the scale, the pane's size, the option and colour settings) is the
// pass key: a pass with another key starts from no pictures. What a clip is painted from is its
// `ClipPictureKey`; a picture is used only under an equal key and when it covers what the pass
// needs. Edits of a clip's events are told by the document's hints, which drop the pictures of
// the tracks they name (or all of them).
//
// Whole track rows are kept too: a row whose clips, and everything drawn around them (the
// measure dashes, notches, shadows, the time selection's shading, the row's shading), are all
// painted from the same things as in the last pass is left as that pass put it in the pane's
// back buffer, and only copied to the window. What a row was painted from is its
// `ClipRowKey`, with the pass's `ClipRowPassKey`; the pixels are the pane's, the keys are kept
// here and dropped with the pictures of the clips the row holds. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"

class CStream;

// What a pass paints every clip under.
struct ClipPassKey {
    std::int64_t origin = 0;    // the left-edge time
    double scale = 0.0;         // pixels a time unit
    std::int64_t firstSample = 0;
    RECT client{0, 0, 0, 0};
    int scanBack = 0;
    int labelHeight = 0;
    std::uint32_t options = 0;  // the drawing switches, one bit each
    COLORREF colours[4] = {0, 0, 0, 0};
    bool operator==(const ClipPassKey& other) const;
};

// What one clip's picture is painted from, past the pass key.
struct ClipPictureKey {
    static constexpr std::uint32_t kMarkSelected = 1;
    static constexpr std::uint32_t kMarkShared = 2;     // its events are shared with another clip
    static constexpr std::uint32_t kMarkFrozenTrack = 4;
    static constexpr std::uint32_t kMarkRowShaded = 8;  // the track is muted or muted by solo
    RECT rect{0, 0, 0, 0};
    int row = -1;
    float rowScale = 1.0f;
    COLORREF back = 0;
    COLORREF text = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    std::int32_t fadeCurves[2] = {0, 0};
    std::int32_t events = 0;
    std::int32_t linked = 0;
    std::uint32_t clipFlags = 0;
    // kMark... bits.
    std::uint32_t marks = 0;
    std::int64_t now = 0;
    bool usesNow = false;  // set on a stored key whose contents reached the now time
    CString name;
    // Whether a picture stored under this key is the picture of `probe`: the now times are
    // compared only when this key's contents reached the now time.
    bool SamePicture(const ClipPictureKey& probe) const;
};

// What every kept row was painted under, past the pass key.
struct ClipRowPassKey {
    std::int64_t from = 0;  // the time selection
    std::int64_t thru = 0;
    bool hasSelection = false;
    std::uint32_t switches = 0;      // the row switches (separators, clip shadows), one bit each
    std::uint32_t penGeneration = 0;  // the shared clip pens' colours
    COLORREF colours[4] = {0, 0, 0, 0};
    // The meter map's entries (start tick, ticks a measure), which place the measure dashes.
    std::vector<std::pair<std::int32_t, std::int32_t>> meters;
    bool operator==(const ClipRowPassKey& other) const;
};

// One clip of a row as the row's walk met it: painted (its picture key filled) or only passed
// (its times place the dashes between clips).
struct ClipRowItem {
    CStream* stream = nullptr;
    bool painted = false;
    bool trimmedStart = false;
    bool trimmedEnd = false;
    std::int32_t streamClass = 0;
    std::int64_t loopLength = 0;  // 0: no loop
    ClipPictureKey key;
};

// What a whole track row is painted from, past the two pass keys.
struct ClipRowKey {
    static constexpr std::uint32_t kMarkTrackSelected = 1;
    static constexpr std::uint32_t kMarkShaded = 2;
    static constexpr std::uint32_t kMarkArchived = 4;
    static constexpr std::uint32_t kMarkArmed = 8;
    std::int32_t trackId = -1;
    RECT rect{0, 0, 0, 0};
    std::uint32_t marks = 0;
    COLORREF trackColours[2] = {0, 0};
    float scale = 1.0f;
    std::vector<ClipRowItem> clips;
    int audioPieces = 0;  // what the row's waveforms counted, not compared
    // Whether a row kept under this key is the row of `probe` (as ClipPictureKey::SamePicture
    // for each clip).
    bool SameRow(const ClipRowKey& probe) const;
};

class CClipPictures {
public:
    // The pages' size; a clip picture larger than a page is not kept.
    static constexpr int kPageWidth = 1024;
    static constexpr int kPageHeight = 512;
    static constexpr std::size_t kMaxPages = 8;

    // What a stored picture also remembers of its clip, for the drawing done around it.
    struct Extras {
        bool trimmedStart = false;
        bool trimmedEnd = false;
        int audioPieces = 0;
        bool usesNow = false;  // the picture was painted reaching the now time
    };

    CClipPictures();
    ~CClipPictures();
    CClipPictures(const CClipPictures&) = delete;
    CClipPictures& operator=(const CClipPictures&) = delete;

    // Starts a pass: another pass key than the last one's, or pages that filled up during the
    // last pass, drop every picture. `like` is the DC the pages are made compatible with.
    void BeginPass(const ClipPassKey& key, CDC* like);
    // Copies the stream's picture into dc over `need` (client coordinates, inside the key's
    // rectangle) when one is kept under an equal key and covers `need`; its extras go to out.
    bool Draw(CStream* stream, const ClipPictureKey& key, const RECT& need, CDC* dc, Extras* out);
    // Keeps `area` of dc (inside the key's rectangle) as the picture of the stream of track
    // `trackId`. False when the pages have no room (the next pass starts empty) or the area is
    // empty or larger than a page.
    bool Store(CStream* stream, std::int32_t trackId, const ClipPictureKey& key, const RECT& area, CDC* dc,
               const Extras& extras);
    // Drops the stream's picture and the row that holds it.
    void Forget(CStream* stream);
    // Drops the pictures of the streams of a track (by its id) and of every clip that shares
    // its events with another, which an edit in that track may have changed, and their rows.
    void ForgetTrack(std::int32_t trackId);
    // Every picture and row.
    void Clear();

    // Stamps: small drawings at a clip's corners that reach past its rectangle (the trim
    // notches), kept by what they are drawn from (`key`, which names the pens and switches) and
    // copied back with the pixels they leave untouched left out, so that what lies under them
    // stays. A stamp's box (relative to its anchor) holds everything it paints and lies within
    // kStampHalf pixels of the anchor.
    static constexpr int kStampHalf = 8;
    // Copies the stamp kept under `key` to dc with its anchor at `at`; false when none is kept
    // (or pictures are off).
    bool DrawStamp(std::uint32_t key, POINT at, CDC* dc);
    // Room for the stamp of `key` over `box`: a DC whose stamp area is filled with `transparent`
    // (a colour the drawing never uses) and the point in it where the drawing's anchor goes;
    // null when pictures are off, the box is too large or no room can be made. The next
    // DrawStamp of the key copies the box of what was drawn there.
    CDC* BeginStamp(std::uint32_t key, COLORREF transparent, const RECT& box, POINT* anchor);

    // Rows. BeginRows starts the rows of a pass: another row pass key drops every kept row.
    void BeginRows(const ClipRowPassKey& key);
    // Whether the row is kept, as the back buffer holds it, under a key equal to `probe`; its
    // painted clips then count as copied, and its waveforms' count goes to audioPieces.
    bool IsRowKept(int row, const ClipRowKey& probe, int* audioPieces);
    // Whether a row of the track is kept there at all (before its key is gathered).
    bool HasRow(int row, std::int32_t trackId) const {
        return row >= 0 && static_cast<std::size_t>(row) < m_rows.size() && trackId >= 0 &&
               m_rows[static_cast<std::size_t>(row)].trackId == trackId;
    }
    void KeepRow(int row, ClipRowKey&& key);
    void DropRow(int row);
    // Every row (the back buffer was made anew, or the pass keeps none).
    void DropRows();

    std::size_t GetCount() const { return m_entries.size(); }
    std::size_t GetKeptRowCount() const;
    // Pictures copied back during the last pass (with the clips of the rows left as they
    // were), and those rows, for the tests and the benchmark.
    std::size_t GetDrawnCount() const { return m_drawn; }
    std::size_t GetRowsDrawnCount() const { return m_rowsDrawn; }
    // Off: nothing is kept or drawn (every pass paints every clip), for comparisons.
    static void SetEnabled(bool on);
    static bool IsEnabled();

private:
    struct Page;
    struct Entry {
        ClipPictureKey key;
        std::int32_t trackId = -1;
        RECT area{0, 0, 0, 0};  // client coordinates of the kept pixels
        std::size_t page = 0;
        POINT at{0, 0};         // their place in the page
        Extras extras;
    };
    bool Place(int width, int height, std::size_t* page, POINT* at);
    void ClearPictures();

    struct Stamp {
        std::uint32_t key = 0;
        COLORREF transparent = 0;
        RECT box{0, 0, 0, 0};
    };
    static constexpr int kStampSlots = 16;  // stamps side by side in one strip

    std::vector<std::unique_ptr<Page>> m_pages;
    std::unique_ptr<Page> m_stampStrip;
    std::vector<Stamp> m_stamps;  // by slot
    std::unordered_map<CStream*, Entry> m_entries;
    ClipPassKey m_passKey;
    bool m_hasPassKey = false;
    bool m_full = false;
    std::size_t m_drawn = 0;
    CDC* m_like = nullptr;
    // By row; a row without a key (trackId -1) is not kept.
    std::vector<ClipRowKey> m_rows;
    ClipRowPassKey m_rowPassKey;
    bool m_hasRowPassKey = false;
    std::size_t m_rowsDrawn = 0;
};
