#include "ui/views/midi/pr_note_grid.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "foundation/text/colour.h"
#include "foundation/ui/drawing.h"
#include "interfaces/time_ruler.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/evt_sel.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/pr_frame.h"

namespace {

const CRuntimeClass kPianoRollViewClass("CPianoRollView",
                                        []() -> CWnd* { return new CPianoRollView; });

// The tick range of a stream's window: events before its start or at and after its end are
// not shown, and a note is cut at the end.
void prnStreamWindow(CStream* stream, std::int32_t* start, std::int32_t* end) {
    CXTime first;
    CXTime last;
    stream->GetContentRange(&first, &last, 1);
    *start = first.GetTick();
    *end = last.GetTick();
}

std::int32_t prnNoteLength(const CEvent& e) {
    CXTime d;
    e.GetDurationTime(d, false);
    return d.GetTick();
}

// Whether the notes of a paint are selected, stream by stream. A stream without selected events
// answers no at once; in a wholly selected tick-form stream a note whose start lies inside the
// selection's time range, a tick or more before its end, answers yes at once (the range test
// takes a note's start alone). Every other note asks the selection.
class PrnSelectionTest {
public:
    explicit PrnSelectionTest(CSelection* selection)
        : m_selection(selection), m_events(dynamic_cast<CTrkEvtSelection*>(selection)) {}

    bool IsSelected(CStream* stream, std::int32_t index, bool tickStart, std::int64_t startU) {
        if (!m_selection)
            return false;
        if (stream != m_stream)
            prepare(stream);
        if (m_kind == Kind::None)
            return false;
        if (m_kind == Kind::Whole && tickStart && startU >= m_low && startU < m_high)
            return true;
        return m_selection->IsEventSelectedInRange(stream, index, nullptr, nullptr);
    }

private:
    enum class Kind { None, Whole, Ask };
    static constexpr std::int64_t kOneTick = 65536;

    void prepare(CStream* stream) {
        m_stream = stream;
        m_kind = Kind::Ask;
        if (!m_events)
            return;
        const CEvtSel* set = m_events->FindEventSet(stream);
        if (!set) {
            m_kind = Kind::None;
            return;
        }
        if (!set->IsWholeStreamSelected() || m_events->IsTimeRangeLocked() ||
            !stream->GetStart().IsTickForm())
            return;
        const CXTime from = m_events->GetFrom();
        const CXTime thru = m_events->GetThru();
        if (!from.IsTickForm() || !thru.IsTickForm())
            return;
        m_low = from.GetTicks64();
        m_high = thru.GetTicks64() - kOneTick;
        m_kind = Kind::Whole;
    }

    CSelection* m_selection;
    CTrkEvtSelection* m_events;
    CStream* m_stream = nullptr;
    Kind m_kind = Kind::Ask;
    std::int64_t m_low = 0;
    std::int64_t m_high = 0;
};

}  // namespace

// The key bands, rules and row lines, painted as one function of what this key holds.
struct CPianoRollView::BackgroundKey {
    int width = 0;
    int height = 0;
    int topRow = 0;
    int rowHeight = 0;
    bool everyRow = false;
    COLORREF back = 0;
    HPEN pens[3] = {};
    std::vector<CRulesGrid::RuleLine> rules;
    bool operator==(const BackgroundKey&) const = default;
};

CPianoRollView::CPianoRollView() = default;
CPianoRollView::~CPianoRollView() {
    releaseBackBuffer();
}

const CRuntimeClass* CPianoRollView::Class() {
    return &kPianoRollViewClass;
}

bool CPianoRollView::IsBlackKey(int pitch) {
    switch (((pitch % 12) + 12) % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- geometry

int CPianoRollView::GetGridKind() const {
    return CPianoRollViewFrame::kNoteKind;
}

bool CPianoRollView::ShowsTrack(std::int32_t id) const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && frame->Tracks().IsShown(id) && !frame->IsDrumTrack(id);
}

int CPianoRollView::RowHeight() const {
    return RowsToPixels(1);
}

int CPianoRollView::PitchToY(int pitch) const {
    return RowsToPixels(127 - pitch - m_topRow);
}

int CPianoRollView::YToPitch(int y) const {
    const int h = RowHeight();
    if (h <= 0)
        return 0;
    // Rows above the top edge count as whole rows too (floor, not truncation).
    const int rows = y >= 0 ? y / h : -((-y + h - 1) / h);
    return std::clamp(127 - rows - m_topRow, 0, 127);
}

bool CPianoRollView::IsDrumStyle() const {
    return m_drumStyle && GetCurrentTrack() != nullptr;
}

BOOL CPianoRollView::GetNoteRect(CStream* stream, std::int32_t index, RECT* out) {
    if (!stream || !out || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    std::int32_t start = 0;
    const CEvent* e = stream->ReadEvent(index);
    CEvent copy;
    stream->GetEventAbs(&copy, index);
    if (!e || copy.GetKind() != CEvent::NOTE)
        return FALSE;
    start = copy.GetTick();
    std::int32_t wStart = 0;
    std::int32_t wEnd = 0;
    prnStreamWindow(stream, &wStart, &wEnd);
    std::int32_t length = prnNoteLength(copy);
    if (length != kHeldNote && start + static_cast<std::int64_t>(length) > wEnd)
        length = std::max(0, wEnd - start);
    const std::int32_t shown = IsDrumStyle() ? kDrumHitTicks : std::max(length, kMinNoteTicks);
    out->left = TickToX(start);
    out->right = std::max<LONG>(out->left + 1, TickToX(start + shown));
    out->top = PitchToY(copy.GetKey() & 0x7F) + 1;
    out->bottom = std::max<LONG>(out->top + 1, out->top + RowHeight() - 2);
    return TRUE;
}

int CPianoRollView::HitTestNote(int x, int y, CStream** outStream, std::int32_t* outIndex,
                                std::int32_t* outTick) {
    if (outStream)
        *outStream = nullptr;
    if (outIndex)
        *outIndex = -1;
    ITimeRuler* ruler = GetRuler();
    if (outTick)
        *outTick = ruler ? ruler->PixelToTick(x) : 0;
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc || !ruler)
        return 0;
    const int pitch = YToPitch(y);
    const std::int32_t left = GetLeftTick();
    const std::int32_t right = GetRightTick();
    const std::int32_t current = frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind);
    const int rowH = RowHeight();
    int zone = 0;
    std::int64_t bestStart = INT64_MIN;
    const std::vector<std::int32_t>& list = frame->GetTrackList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const std::int32_t id = *it;
        if (!frame->Tracks().IsShown(id) || frame->Tracks().IsLocked(id) || frame->IsDrumTrack(id))
            continue;
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            continue;
        const bool hitsOnly = id == current && IsDrumStyle();
        bool found = false;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            std::int32_t wStart = 0;
            std::int32_t wEnd = 0;
            prnStreamWindow(stream, &wStart, &wEnd);
            const std::int32_t from = std::max(0, left - GetScanBackTicks());
            for (std::int32_t i = stream->FindEventIndexAtTick(from, false);
                 i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                const std::int32_t start = e.GetTick();
                if (start >= right)
                    break;
                if (e.GetKind() != CEvent::NOTE || (e.GetKey() & 0x7F) != pitch)
                    continue;
                std::int32_t length = prnNoteLength(e);
                if (start + static_cast<std::int64_t>(length) > wEnd)
                    length = std::max(0, wEnd - start);
                const int px = TickToX(start);
                const int L = hitsOnly ? rowH + 2
                                       : TickToX(start + std::max(length, kMinNoteTicks)) - px;
                if (x < px || x > px + L || start < bestStart)
                    continue;
                bestStart = start;
                found = true;
                if (outStream)
                    *outStream = stream;
                if (outIndex)
                    *outIndex = i;
                if (px + 2 * L / 3 < x && !hitsOnly)
                    zone = 4;
                else if (px + L / 3 < x)
                    zone = 3;
                else if (px + L / 6 < x)
                    zone = 2;
                else
                    zone = hitsOnly ? 2 : 1;
                if (m_showVelocities && y >= VelocityBarTop(e))
                    zone = 5;
            }
        }
        if (found && id == current)
            break;
    }
    return zone;
}

int CPianoRollView::ComputeCentredTopRow() {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc)
        return kCentredDefaultRow;
    const std::int32_t left = GetLeftTick();
    int low = INT_MAX;
    int high = INT_MIN;
    for (std::int32_t id : frame->GetTrackList()) {
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            return 0;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                if (e.GetKind() != CEvent::NOTE)
                    continue;
                if (e.GetTick() + static_cast<std::int64_t>(std::max(prnNoteLength(e), kMinNoteTicks)) < left)
                    continue;
                const int key = e.GetKey() & 0x7F;
                low = std::min(low, key);
                high = std::max(high, key);
            }
        }
    }
    if (low == INT_MAX)
        return kCentredDefaultRow;
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    const int perPage = PixelsToRows(r.bottom);
    if (perPage < 1)
        return 127 - high;
    int centre = (low + high) / 2 + perPage / 2;
    centre = std::min(std::max(centre, perPage), 127);
    return 127 - centre;
}

// ---------------------------------------------------------------- IPianoRollGrid

void CPianoRollView::SetTopRow(int row) {
    m_topRow = std::clamp(row, 0, 127);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPianoRollView::RecalcRows() {
    SetTopRow(m_topRow);
}

// ---------------------------------------------------------------- drawing

void CPianoRollView::OnDraw(CDC* pdc) {
    HDC screen = pdc->GetSafeHdc();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    RECT clip{};
    ::GetClipBox(screen, &clip);
    HDC mem = backBuffer(screen, client.right, client.bottom);
    if (!mem)
        return;
    // Every pixel inside the clip is painted again below, so what an earlier paint left in the
    // buffer never shows.
    const int saved = ::SaveDC(mem);
    ::IntersectClipRect(mem, clip.left, clip.top, clip.right, clip.bottom);

    ::SetBkColor(mem, GetColorFromTable(kColorGridBack));
    ::SetTextColor(mem, GetColorFromTable(kColorGridText));
    const bool whole = clip.left <= 0 && clip.top <= 0 && clip.right >= client.right && clip.bottom >= client.bottom;
    paintBackground(mem, client, clip);
    // What this paint draws over the background, kept for the next one to take away.
    if (whole)
        m_dirty.clear();
    drawNotes(mem);
    m_nowShown = false;
    if (!m_leftDown) {
        drawNowLine(mem);
        if (m_nowShown)
            markDirty(RECT{m_nowX, client.top, m_nowX + 1, client.bottom});
    }
    if (whole)
        m_dirtyAll = false;

    ::BitBlt(screen, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, mem,
             clip.left, clip.top, SRCCOPY);
    ::RestoreDC(mem, saved);
}

HDC CPianoRollView::backBuffer(HDC screen, int width, int height) {
    if (m_backDc && m_backWidth == width && m_backHeight == height)
        return m_backDc;
    releaseBackBuffer();
    HDC mem = ::CreateCompatibleDC(screen);
    // A top-down 32-bit section, whose pixels the note runs are written to directly; a plain
    // bitmap when the section cannot be made.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = mem ? ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    m_backBits = bitmap ? static_cast<std::uint32_t*>(bits) : nullptr;
    if (mem && !bitmap)
        bitmap = ::CreateCompatibleBitmap(screen, width, height);
    if (!mem || !bitmap) {
        if (mem)
            ::DeleteDC(mem);
        return nullptr;
    }
    m_backDc = mem;
    m_backBitmap = bitmap;
    m_backOld = ::SelectObject(mem, bitmap);
    m_backWidth = width;
    m_backHeight = height;
    return mem;
}

// The background is painted once for each new look (a scroll, zoom, size or colour change)
// straight into the back buffer; from the next paint on it is kept in a bitmap of its own, and
// a paint only copies it back over what the last paints drew on it (their notes, shade and now
// line), instead of painting the whole background again.
void CPianoRollView::paintBackground(HDC mem, const RECT& client, const RECT& clip) {
    auto key = std::make_unique<BackgroundKey>();
    key->width = client.right;
    key->height = client.bottom;
    key->topRow = m_topRow;
    key->rowHeight = RowHeight();
    CPianoRollViewFrame* frame = GetFrame();
    key->everyRow = frame && frame->GetVerticalZoom(CPianoRollViewFrame::kNoteKind) < 7;
    key->back = GetColorFromTable(kColorGridBack);
    CQuorvaneDoc* doc = GetProjectDocument();
    if (doc) {
        // The frame's snap grid step once the snap settings reach the panes; a quarter now.
        key->rules = RuleLines(GetRuler(), doc->GetSeq() ? doc->GetSeq()->GetMeterMap() : nullptr, GetLeftTick(),
                               GetRightTick(), 960);
    }
    key->pens[0] = GridPen();
    key->pens[1] = BeatPen();
    key->pens[2] = MeasurePen();
    auto paint = [&](HDC dc) {
        paintKeyBands(dc, client);
        if (doc)
            DrawRuleLines(dc, key->rules, client);
        drawRowLines(dc);
    };
    if (!m_backgroundKey || !(*m_backgroundKey == *key)) {
            // A new look: painted in place; the buffer outside the clip still shows the old one.
        paint(mem);
        m_backgroundKey = std::move(key);
        m_backgroundKept = false;
        m_dirtyAll = true;
        return;
    }
    if (!m_backgroundKept) {
        if (!m_bgDc) {
            m_bgDc = ::CreateCompatibleDC(mem);
            m_bgBitmap = m_bgDc ? ::CreateCompatibleBitmap(mem, client.right, client.bottom) : nullptr;
            if (!m_bgBitmap) {
                releaseBackground();
                paint(mem);
                m_dirtyAll = true;
                return;
            }
            m_bgOld = ::SelectObject(m_bgDc, m_bgBitmap);
        }
        ::SetBkColor(m_bgDc, GetColorFromTable(kColorGridBack));
        ::SetTextColor(m_bgDc, GetColorFromTable(kColorGridText));
        paint(m_bgDc);
        m_backgroundKept = true;
    }
    auto copyBack = [&](const RECT& r) {
        ::BitBlt(mem, r.left, r.top, r.right - r.left, r.bottom - r.top, m_bgDc, r.left, r.top, SRCCOPY);
    };
    if (m_dirtyAll || m_dirty.size() > kMaxDirtyRects) {
        copyBack(clip);
        m_dirtyAll = true;
        return;
    }
    // The marks of one key's row share their top and bottom: sorted, those close together in a
    // row are copied as one (the pixels between already show the background).
    std::sort(m_dirty.begin(), m_dirty.end(), [](const RECT& a, const RECT& b) {
        return a.top != b.top ? a.top < b.top : a.bottom != b.bottom ? a.bottom < b.bottom : a.left < b.left;
    });
    for (std::size_t i = 0; i < m_dirty.size();) {
        RECT run = m_dirty[i];
        for (++i; i < m_dirty.size() && m_dirty[i].top == run.top && m_dirty[i].bottom == run.bottom &&
                  m_dirty[i].left <= run.right + kDirtyGap;
             ++i)
            run.right = std::max(run.right, m_dirty[i].right);
        RECT part{};
        if (::IntersectRect(&part, &run, &clip))
            copyBack(part);
    }
}

void CPianoRollView::markDirty(const RECT& r) {
    RECT within{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, m_backWidth),
                std::min<LONG>(r.bottom, m_backHeight)};
    if (within.left < within.right && within.top < within.bottom)
        m_dirty.push_back(within);
}

void CPianoRollView::releaseBackground() {
    if (m_bgDc) {
        if (m_bgOld)
            ::SelectObject(m_bgDc, m_bgOld);
        ::DeleteDC(m_bgDc);
    }
    if (m_bgBitmap)
        ::DeleteObject(m_bgBitmap);
    m_bgDc = nullptr;
    m_bgBitmap = nullptr;
    m_bgOld = nullptr;
    m_backgroundKey.reset();
    m_backgroundKept = false;
    m_dirty.clear();
    m_dirtyAll = true;
}

void CPianoRollView::releaseBackBuffer() {
    releaseBackground();
    if (m_backDc) {
        ::SelectObject(m_backDc, m_backOld);
        ::DeleteDC(m_backDc);
    }
    if (m_backBitmap)
        ::DeleteObject(m_backBitmap);
    m_backDc = nullptr;
    m_backBitmap = nullptr;
    m_backBits = nullptr;
    m_backOld = nullptr;
    m_backWidth = 0;
    m_backHeight = 0;
}

void CPianoRollView::paintKeyBands(HDC dc, const RECT& client) {
    const COLORREF back = GetColorFromTable(kColorGridBack);
    HBRUSH backBrush = ::CreateSolidBrush(back);
    std::uint8_t h = 0;
    std::uint8_t l = 0;
    std::uint8_t s = 0;
    RgbToHls(back, &h, &l, &s);
    const int darker = l - (l * 8) / 100;
    HBRUSH band = ::CreateSolidBrush(HlsToRgb(h, static_cast<std::uint8_t>(darker), s));
    // Rows of the black keys in the band colour, everything else in the background colour: each
    // pixel is filled once, the bands over the whole width and the background between them.
    const int rowH = RowHeight();
    int gapTop = client.top;
    auto fillBack = [&](int bottom) {
        if (bottom > gapTop) {
            const RECT r{client.left, gapTop, client.right, bottom};
            ::FillRect(dc, &r, backBrush);
        }
    };
    if (rowH > 0) {
        for (int row = m_topRow; 127 - row >= 0; ++row) {
            const int y = (row - m_topRow) * rowH;
            if (y >= client.bottom)
                break;
            if (IsBlackKey(127 - row)) {
                const RECT r{client.left, y, client.right, y + rowH};
                fillBack(std::min<int>(y, client.bottom));
                ::FillRect(dc, &r, band);
                gapTop = std::max(gapTop, y + rowH);
            }
        }
    }
    fillBack(client.bottom);
    ::DeleteObject(band);
    ::DeleteObject(backBrush);
}

void CPianoRollView::drawRowLines(HDC dc) {
    CPianoRollViewFrame* frame = GetFrame();
    const int rowH = RowHeight();
    if (!frame || rowH <= 0)
        return;
    RECT clip{};
    ::GetClipBox(dc, &clip);
    const bool everyRow = frame->GetVerticalZoom(CPianoRollViewFrame::kNoteKind) < 7;
    HGDIOBJ old = ::SelectObject(dc, GridPen());
    // The line under each row sits at the top of the row below it.
    const int firstRow = std::max(0, clip.top / rowH);
    for (int r = firstRow;; ++r) {
        const int y = r * rowH;
        const int pitch = 127 - m_topRow - r;
        if (y > clip.bottom || pitch < -1)
            break;
        if (pitch == -1 || (pitch % 12) == 11) {
            // The line just under a C (the top edge of the B below it) marks the octave.
            ::SelectObject(dc, MeasurePen());
            ::MoveToEx(dc, clip.left, y, nullptr);
            ::LineTo(dc, clip.right, y);
            ::SelectObject(dc, GridPen());
        } else if (everyRow) {
            ::MoveToEx(dc, clip.left, y, nullptr);
            ::LineTo(dc, clip.right, y);
        }
    }
    ::SelectObject(dc, old);
}

// The checkerboard's dots depend only on the parity of the place against the phase, so a tile
// may be wider than the default (a blit covers more of a run) and is kept from paint to paint,
// one for each parity of the phase, while the row height stays.
CShadeOverlay& CPianoRollView::selectionShade(HDC dc) {
    const int charWidth = std::max(1, GetDisplayFonts().avgCharWidth);
    const int tileWidth = std::max(4 * charWidth, kShadeTileWidth);
    const int tileHeight = std::max(1, std::min(RowHeight(), 256));
    ITimeRuler* ruler = GetRuler();
    const int phaseX = (ruler ? ruler->TickToPixel(GetLeftTick()) : 0) & 1;
    const int phaseY = RowsToPixels(m_topRow) & 1;
    if (m_shadeWidth != tileWidth || m_shadeHeight != tileHeight) {
        for (auto& shade : m_shades)
            shade.reset();
        m_shadeWidth = tileWidth;
        m_shadeHeight = tileHeight;
    }
    m_shadePhaseX = phaseX;
    m_shadePhaseY = phaseY;
    std::unique_ptr<CShadeOverlay>& shade = m_shades[phaseY * 2 + phaseX];
    if (!shade)
        shade = std::make_unique<CShadeOverlay>(dc, tileWidth, tileHeight, phaseX, phaseY, 0, 128, RGB(0, 0, 0));
    return *shade;
}

void CPianoRollView::drawNotes(HDC dc) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc || frame->GetTrackList().empty() || m_suppressNotes)
        return;
    CShadeOverlay& shade = selectionShade(dc);
    const std::int32_t current = frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind);
    // The vectors of the last paint, whose room is used again.
    std::vector<NoteBox>& boxes = m_boxes;
    boxes.clear();
    m_boxRuns.clear();
    m_boxLowKey = 127;
    m_boxHighKey = 0;
    auto collectTrack = [&](std::int32_t id) {
        if (!frame->Tracks().IsShown(id) || frame->IsDrumTrack(id))
            return;
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            return;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream && stream->IsStreamClass(0))
                collectStreamNotes(dc, id, stream, boxes);
        }
    };
    const std::vector<std::int32_t>& list = frame->GetTrackList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it != current)
            collectTrack(*it);
    }
    if (std::find(list.begin(), list.end(), current) != list.end())
        collectTrack(current);
    std::vector<std::int32_t>& shown = m_shown;
    RECT clip{};
    int lowKey = 0;
    const bool byColumns = findShownBoxes(dc, boxes, shown, clip, lowKey);

    // Each stream's run of boxes with its track's painter, in the order collected.
    PrnSelectionTest selected(doc->GetSelection());
    const bool drum = IsDrumStyle();
    // Of each narrow box that shows: whether it is selected, found in this walk in the boxes'
    // order (-1: not asked).
    std::vector<std::int8_t>& isSelected = m_boxSelected;
    isSelected.assign(boxes.size(), -1);
    for (std::size_t k = 0; k < boxes.size();) {
        const std::uint32_t run = boxes[k].run;
        CStream* stream = m_boxRuns[run].stream;
        CNotePainter painter(dc, drum ? 3 : 0);
        painter.SetFillColor(frame->GetTrackColor(m_boxRuns[run].trackId));
        for (; k < boxes.size() && boxes[k].run == run; ++k) {
            const NoteBox& box = boxes[k];
            const std::uint8_t flags = m_boxFlags[k];
            if (flags & kBoxHidden)
                continue;
            if (flags & kBoxNarrow) {
                isSelected[k] = selected.IsSelected(stream, box.index, box.tickStart, box.startU) ? 1 : 0;
                continue;
            }
            const RECT& r = box.rect;
            painter.Draw(r.left, r.top, r.right, r.bottom);
            // The box with its outline and whatever shape the painter gives it.
            markDirty(RECT{r.left - 2, r.top - 2, r.right + 3, r.bottom + 3});
            if (m_showVelocities) {
                const RECT bar{r.left + 1, VelocityBarTop(*stream->ReadEvent(box.index)), r.right, r.bottom};
                ::FillRect(dc, &bar, ::GetSysColorBrush(COLOR_BTNSHADOW));
            }
            if (selected.IsSelected(stream, box.index, box.tickStart, box.startU))
                shade.Draw(dc, &r);
        }
    }
    if (!byColumns)
        return;
    // The columns the narrow boxes show in, a run at a time: a run is in the frame colour over
    // the boxes' rows, and shaded where its boxes are selected and their shade reaches (the
    // shade's dots depend on the place only, so a run's shade is its boxes' shades).
    const int width = clip.right - clip.left;
    auto shaded = [&](std::int32_t b, int x) {
        const NoteBox& box = boxes[b];
        if (x >= box.rect.right)
            return false;
        if (isSelected[b] < 0)
            isSelected[b] = selected.IsSelected(m_boxRuns[box.run].stream, box.index, box.tickStart, box.startU) ? 1 : 0;
        return isSelected[b] == 1;
    };
    // Whether a narrow box shows in a column of a row (`row` a row of `shown`), read from the
    // small table beside it instead of the box.
    auto narrowAt = [&](const std::int32_t* row, int c) { return m_narrowCells[(row - shown.data()) + c] != 0; };
    // Only the rows narrow boxes show in have runs.
    const int keys = static_cast<int>(shown.size() / static_cast<std::size_t>(width));
    const std::vector<char>& narrowRows = m_narrowKeys;
    if (dc == m_backDc && m_backBits) {
        // Straight into the back buffer's pixels, as the fills and the shade's blits below
        // would paint them: the frame colour over the boxes' rows (each pixel keeping its alpha
        // byte), and black on the checkerboard's dots of the shaded columns above the last row.
        const COLORREF frame = ::GetSysColor(COLOR_WINDOWFRAME);
        // COLORREF is 0x00BBGGRR, a pixel 0xAARRGGBB.
        const std::uint32_t frameRgb = ((frame & 0xFFu) << 16) | (frame & 0xFF00u) | ((frame >> 16) & 0xFFu);
        constexpr std::uint32_t kAlpha = 0xFF000000u;
        const int left = std::max<int>(clip.left, 0);
        const int right = std::min<int>(clip.right, m_backWidth);
        std::vector<std::uint8_t> kinds(static_cast<std::size_t>(width));
        for (int k = 0; k < keys; ++k) {
            if (!narrowRows[static_cast<std::size_t>(k)])
                continue;
            const std::int32_t* row = &shown[static_cast<std::size_t>(k) * width];
            const std::uint8_t* cells = &m_narrowCells[static_cast<std::size_t>(k) * width];
            const int rowH = RowHeight();
            // The rows of the key's boxes, as the boxes have them.
            const int top = (127 - (lowKey + k) - m_topRow) * rowH + 1;
            const int bottom = std::max(top + 1, top + rowH - 2);
            int first = width;
            int last = -1;
            for (int c = 0; c < width; ++c) {
                const std::uint8_t cell = cells[c];
                kinds[c] = cell == 0 ? 0 : cell == 2 && isSelected[row[c]] == 1 ? 2 : 1;
                if (cell != 0) {
                    first = std::min(first, c);
                    last = c;
                }
            }
            const int yFrom = std::max({top, static_cast<int>(clip.top), 0});
            const int yTo = std::min({bottom + 1, static_cast<int>(clip.bottom), m_backHeight});
            if (last >= first)
                markDirty(RECT{first + clip.left, yFrom, last + 1 + clip.left, yTo});
            for (int y = yFrom; y < yTo; ++y) {
                std::uint32_t* line = m_backBits + static_cast<std::size_t>(y) * m_backWidth;
                const bool dots = y < bottom;
                // Dots where the column and row parities, each against its phase, agree.
                const int parity = (m_shadePhaseX - m_shadePhaseY - y) & 1;
                for (int x = left; x < right; ++x) {
                    const std::uint8_t kind = kinds[x - clip.left];
                    if (!kind)
                        continue;
                    std::uint32_t p = (line[x] & kAlpha) | frameRgb;
                    if (kind == 2 && dots && ((x + parity) & 1) == 0)
                        p &= kAlpha;
                    line[x] = p;
                }
            }
        }
        return;
    }
    CNotePainter frameFill(dc, 0);
    for (int k = 0; k < keys; ++k) {
        if (!narrowRows[static_cast<std::size_t>(k)])
            continue;
        const std::int32_t* row = &shown[static_cast<std::size_t>(k) * width];
        // The frame colour over each run of columns narrow boxes show in, then the shade over
        // each run of those columns it reaches.
        for (int c = 0; c < width;) {
            if (!narrowAt(row, c)) {
                ++c;
                continue;
            }
            const RECT& r = boxes[row[c]].rect;
            int end = c + 1;
            while (end < width && narrowAt(row, end))
                ++end;
            frameFill.FillFrame(RECT{c + clip.left, r.top, end + clip.left, r.bottom + 1});
            markDirty(RECT{c + clip.left, r.top, end + clip.left, r.bottom + 1});
            c = end;
        }
        for (int c = 0; c < width;) {
            if (!narrowAt(row, c) || !shaded(row[c], c + clip.left)) {
                ++c;
                continue;
            }
            const RECT& r = boxes[row[c]].rect;
            int end = c + 1;
            while (end < width && narrowAt(row, end) && shaded(row[end], end + clip.left))
                ++end;
            const RECT dots{c + clip.left, r.top, end + clip.left, r.bottom};
            shade.Draw(dc, &dots);
            c = end;
        }
    }
}

// A box drawn in full covers every pixel of its outlined rectangle, whatever lay under it, and
// its shade and bevel stay inside it. With rows that do not touch (three pixels high or more),
// each pixel of a key's row shows the last box drawn over its column; a box that shows in no
// column leaves no trace and is not drawn, and boxes without an inside (most of them at a low
// zoom) are painted by runs of the columns they show in.
bool CPianoRollView::findShownBoxes(HDC dc, std::vector<NoteBox>& boxes,
                                    std::vector<std::int32_t>& shown, RECT& clip, int& lowKey) {
    m_boxFlags.assign(boxes.size(), 0);
    if (boxes.empty() || IsDrumStyle() || m_showVelocities || RowHeight() < 3 ||
        ::GetClipBox(dc, &clip) != SIMPLEREGION || ::GetROP2(dc) != R2_COPYPEN ||
        clip.right <= clip.left)
        return false;
    const int width = clip.right - clip.left;
    // One row of columns for each key from the lowest to the highest boxed one.
    lowKey = std::min(m_boxLowKey, m_boxHighKey);
    const int highKey = m_boxHighKey;
    const std::size_t cells = static_cast<std::size_t>(width) * (highKey - lowKey + 1);
    shown.assign(cells, -1);
    m_narrowCells.assign(cells, 0);
    m_narrowKeys.assign(static_cast<std::size_t>(highKey - lowKey + 1), 0);
    for (std::size_t k = boxes.size(); k-- > 0;) {
        const NoteBox& box = boxes[k];
        const RECT& r = box.rect;
        // The painter's columns: the clamped left to the clamped right, both included.
        const int left = std::clamp<int>(r.left, -32768, 32767);
        const int clampedRight = std::clamp<int>(r.right, -32768, 32767);
        const int right = std::max(left + 1, clampedRight + 1);
        const int from = std::max<int>(left, clip.left) - clip.left;
        const int to = std::min<int>(right, clip.right) - clip.left;
        // Without an inside when two columns wide or two rows high, as the painter has it.
        const bool narrow = left == r.left && clampedRight == r.right && r.top >= -32768 && r.bottom <= 32767 &&
                     (right - left <= 2 || std::max(r.top + 1, r.bottom + 1) - r.top <= 2);
        std::uint8_t& flags = m_boxFlags[k];
        if (narrow)
            flags |= kBoxNarrow;
        const std::size_t at = static_cast<std::size_t>(box.key - lowKey) * width;
        std::int32_t* row = &shown[at];
        std::uint8_t* narrowRow = &m_narrowCells[at];
        bool shows = false;
        for (int x = from; x < to; ++x) {
            if (row[x] < 0) {
                row[x] = static_cast<std::int32_t>(k);
                // 2 where a narrow box's shade may reach (all its columns but the last).
                narrowRow[x] = !narrow ? 0 : x + clip.left < r.right ? 2 : 1;
                shows = true;
            }
        }
        if (!shows)
            flags |= kBoxHidden;
        if (shows && narrow)
            m_narrowKeys[static_cast<std::size_t>(box.key - lowKey)] = 1;
    }
    return true;
}

void CPianoRollView::collectStreamNotes(HDC dc, std::int32_t trackId, CStream* stream,
                                        std::vector<NoteBox>& out) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc || !doc->GetTrackById(trackId))
        return;
    const bool drum = IsDrumStyle();

    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int perPage = PixelsToRows(client.bottom);
    const int bottomRow = std::max(0, m_topRow + perPage);
    const int lowPitch = 127 - bottomRow;
    const int highPitch = 127 - m_topRow;
    const std::int32_t left = GetLeftTick();
    const std::int32_t right = GetRightTick();

    if (m_boxRuns.size() >= kMaxBoxRuns)
        return;
    const auto run = static_cast<std::uint32_t>(m_boxRuns.size());
    m_boxRuns.push_back(BoxRun{stream, trackId});
    std::int32_t wStart = 0;
    std::int32_t wEnd = 0;
    prnStreamWindow(stream, &wStart, &wEnd);
    const std::int32_t first = stream->FindEventIndexAtTick(wStart, false);
    const std::int32_t last = stream->FindEventIndexAtTick(wEnd, false);
    const std::int32_t lookBack = left > GetScanBackTicks() ? left - GetScanBackTicks() : 0;
    const std::int32_t scan = std::max(first, stream->FindEventIndexAtTick(lookBack, false));
    const int rowH = RowHeight();
    // Places of the pass, found once: each lookup walks up to the frame.
    ITimeRuler* ruler = GetRuler();
    const int leftPixel = ruler ? ruler->TickToPixel(left) : 0;
    auto xAt = [&](std::int32_t tick) { return ruler ? ruler->TickToPixel(tick) - leftPixel : 0; };
    int rowTop[128];
    // Rows are of one height: PitchToY's product, without its walk up to the frame per key.
    for (int p = 0; p < 128; ++p)
        rowTop[p] = (127 - p - m_topRow) * rowH;
    // The DC's clip: with a single rectangle a note is visible exactly when it meets it, which
    // spares a drawing call per note; a clip of several rectangles asks the DC.
    RECT clip{};
    const bool simpleClip = ::GetClipBox(dc, &clip) == SIMPLEREGION;

    // The copy for events whose time is not in ticks, made once for the pass.
    CEvent copy;
    for (std::int32_t i = scan; i < last; ++i) {
        // The event in place, its absolute start from the stream's offset: the time is read
        // without copying the event (a copy binds the time server to three times), unless the
        // event keeps its time in another form than ticks.
        std::int64_t absUTicks = 0;
        const CEvent* e = stream->ReadEvent(i, &absUTicks);
        std::int32_t start = 0;
        const bool tickStart = e->GetKindByte() != CEvent::SHAPE && (e->GetOwnTimeValue() >> 48) == 0xFFFF;
        if (tickStart) {
            start = static_cast<std::int32_t>((absUTicks >> 16) + ((absUTicks >> 15) & 1));
        } else {
            stream->GetEventAbs(&copy, i);
            e = &copy;
            start = copy.GetTick();
        }
        if (start >= right)
            break;
        if (e->GetKind() != CEvent::NOTE)
            continue;
        const int key = e->GetKey() & 0x7F;
        if (key < lowPitch || key > highPitch)
            continue;
        std::int32_t length = prnNoteLength(*e);
        if (start + static_cast<std::int64_t>(length) > wEnd)
            length = std::max(0, wEnd - start);
        const std::int32_t shown = drum ? kDrumHitTicks : std::max(length, kMinNoteTicks);
        if (start + static_cast<std::int64_t>(shown) < left)
            continue;
        RECT r{};
        r.left = xAt(start);
        r.right = std::max<LONG>(r.left + 1, xAt(start + shown));
        r.top = rowTop[key] + 1;
        r.bottom = std::max<LONG>(r.top + 1, r.top + rowH - 2);
        if (simpleClip ? (r.right <= clip.left || r.left >= clip.right || r.bottom <= clip.top ||
                          r.top >= clip.bottom)
                       : !::RectVisible(dc, &r))
            continue;
        NoteBox box{};
        box.startU = absUTicks;
        box.rect = r;
        box.index = i;
        box.run = run;
        box.key = static_cast<std::uint32_t>(key);
        box.tickStart = tickStart ? 1 : 0;
        out.push_back(box);
        m_boxLowKey = std::min(m_boxLowKey, key);
        m_boxHighKey = std::max(m_boxHighKey, key);
    }
}

void CPianoRollView::drawNowLine(HDC dc) {
    const std::int32_t left = GetLeftTick();
    if (m_nowTick < left || m_nowTick >= GetRightTick() || !GetRuler())
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    m_nowX = TickToX(m_nowTick);
    const int oldRop = ::SetROP2(dc, R2_NOT);
    ::MoveToEx(dc, m_nowX, client.top, nullptr);
    ::LineTo(dc, m_nowX, client.bottom);
    ::SetROP2(dc, oldRop);
    m_nowShown = true;
}

// Inverts the column of the now line on the window (drawing it twice takes it away again).
void CPianoRollView::xorNowLine() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HDC dc = ::GetDC(m_hWnd);
    const int oldRop = ::SetROP2(dc, R2_NOT);
    ::MoveToEx(dc, m_nowX, client.top, nullptr);
    ::LineTo(dc, m_nowX, client.bottom);
    ::SetROP2(dc, oldRop);
    ::ReleaseDC(m_hWnd, dc);
}

void CPianoRollView::MoveNowLine(std::int32_t tick) {
    if (!m_hWnd) {
        m_nowTick = tick;
        return;
    }
    const bool inView = tick >= GetLeftTick() && tick < GetRightTick() && GetRuler();
    if (m_nowShown && (!inView || !m_leftDown)) {
        xorNowLine();
        m_nowShown = false;
    }
    m_nowTick = tick;
    if (inView && !m_leftDown) {
        m_nowX = TickToX(tick);
        xorNowLine();
        m_nowShown = true;
    }
}

// ---------------------------------------------------------------- updates and input

void CPianoRollView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (CQuorvaneDoc* doc = GetProjectDocument(); doc && doc->GetSeq())
        m_nowTick = static_cast<std::int32_t>((doc->GetSeq()->GetNowTicks() + 0x8000) >> 16);
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetTopRow(CPianoRollViewFrame::kNoteKind, ComputeCentredTopRow());
    m_noteNames = nullptr;
    RefreshNoteNames(m_nowTick, true);
}

void CPianoRollView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!m_hWnd)
        return;
    const auto value = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
    switch (hint) {
        case 2: case 6: case 9: case 12: case 18: case 24: case 29: case 30: case 31: case 36:
        case 38: case 39: case 40: case 5:
            return;
        case 14: {
            const std::int32_t before = m_nowTick;
            MoveNowLine(value);
            if (value > before && value >= GetLeftTick() && value < GetRightTick())
                DrawRecordingNotes(value);
            return;
        }
        case 15: {
            CPianoRollViewFrame* frame = GetFrame();
            if (value == -1 || (frame && frame->Tracks().IsShown(value)))
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        }
        case 26:
            CreateRulePens();
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        default:
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
    }
}

void CPianoRollView::onKeyDown(UINT key, LPARAM flags) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    switch (key) {
        case VK_DELETE:
            // During a gesture Delete ends it by deleting what is being dragged.
            if (m_noteTool && m_hWnd && ::GetCapture() == m_hWnd) {
                m_noteTool->OnLButtonUp(this, CNoteTool::kDeleteCode, POINT{0, 0});
                break;
            }
            if (doc && doc->GetSelection() && commands::SelectionStartsBeforeEnd(doc->GetSelection()))
                DoDeleteSelection(doc->GetSelection(), FALSE);
            break;
        case 'G':
            if (!shell::IsTransportRunning() && doc && doc->GetSeq()) {
                if (ITimeRuler* ruler = GetRuler())
                    ruler->CenterOnTime(doc->GetSeq()->GetNowTicks());
            }
            break;
        case 'U':
            if (frame)
                frame->PopZoomHistory();
            break;
        case 'Z':
            // Once per press: auto-repeat (previous state bit set) is ignored.
            if (!m_zHeld && !(flags & (1 << 30)) && frame) {
                m_zHeld = true;
                ::PostMessageW(frame->GetHostWindow()->m_hWnd, WM_COMMAND, ID_PR_ZOOM_TOOL,
                               reinterpret_cast<LPARAM>(m_hWnd));
            }
            break;
        default:
            break;
    }
}

void CPianoRollView::onKeyUp(UINT key) {
    if (key != 'Z' || !m_zHeld)
        return;
    m_zHeld = false;
    CPianoRollViewFrame* frame = GetFrame();
    if (frame && !m_leftDown)
        ::PostMessageW(frame->GetHostWindow()->m_hWnd, WM_COMMAND, ID_PR_ZOOM_TOOL,
                       reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CPianoRollView::PreTranslateMessage(MSG* msg) {
    if (msg->hwnd == m_hWnd && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)) {
        const UINT key = static_cast<UINT>(msg->wParam);
        if (preTranslateToolKey(msg))
            return TRUE;
        const bool modifiers = (::GetKeyState(VK_CONTROL) & 0x8000) || (::GetKeyState(VK_MENU) & 0x8000);
        if (!modifiers && (key == VK_DELETE || key == 'G' || key == 'U' || key == 'Z')) {
            if (msg->message == WM_KEYDOWN)
                onKeyDown(key, msg->lParam);
            else
                onKeyUp(key);
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(msg);
}

LRESULT CPianoRollView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return TRUE;
        case WM_LBUTTONDOWN:
            if (m_nowShown) {
                xorNowLine();
                m_nowShown = false;
            }
            m_leftDown = true;
            ::SetFocus(m_hWnd);
            if (routeToTool(message, wParam, lParam))
                return 0;
            break;
        case WM_LBUTTONUP:
            routeToTool(message, wParam, lParam);
            m_leftDown = false;
            MoveNowLine(m_nowTick);
            return 0;
        case WM_RBUTTONUP: {
            routeToTool(message, wParam, lParam);
            // The context menu, unless a gesture holds the mouse or the zoom tool stands in
            // for the tool.
            if (::GetCapture() != m_hWnd && !m_leftDown && !IsZoomMode())
                OnContextMenuAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        case WM_MOUSEMOVE:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_TIMER:
        case WM_CANCELMODE:
            if (routeToTool(message, wParam, lParam))
                return 0;
            break;
        case WM_KEYDOWN:
            onKeyDown(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_KEYUP:
            onKeyUp(static_cast<UINT>(wParam));
            return 0;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
