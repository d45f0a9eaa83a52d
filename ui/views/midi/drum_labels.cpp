/*
 * Draws and operates the row labels of the drum grid: one row for each drum map entry, then one
 * for each note that shown tracks on the same port play without an entry. Rebuild derives both row
 * lists from the current drum track's map and those tracks' streams, and hit testing, painting,
 * auditioning and span selection work from them. A press records its row and zone, moves sound
 * names or drag an entry, and the release toggles, reorders or selects before clearing that state.
 * The scroll bar belongs to the grid, so a scroll here stores the new top row and then passes it
 * across.
 */
#include "ui/views/midi/drum_labels.h"

#include <algorithm>
#include <set>
#include <string>

#include "foundation/text/string_helpers.h"
#include "foundation/ui/drawing.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/per_project_host.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/drum_grid.h"
#include "ui/views/midi/pr_frame.h"

namespace {

// The factory takes no arguments, so the view starts empty and finds its frame, document and map
// later through its parent windows.
const CRuntimeClass kDrumLabelViewClass("CDrumLabelView",
                                        []() -> CWnd* { return new CDrumLabelView; });

// These match the Windows SB_ values, so WM_VSCROLL only has to shift its code into the high byte,
// where CalcScroll reads it.
constexpr UINT kDlvCodeLineUp = 0, kDlvCodeLineDown = 1, kDlvCodePageUp = 2,
               kDlvCodePageDown = 3, kDlvCodeThumbPos = 4, kDlvCodeThumbTrack = 5,
               kDlvCodeTop = 6, kDlvCodeBottom = 7;
constexpr COLORREF kDlvGrey = RGB(200, 200, 200);

// The note's text in a note column: its name from the default list, else the number.
CString dlvNoteText(int note, BOOL names) {
    // A missing list, a list that is not diatonic and a null or empty name all fall through to the
    // number, so the column is not left blank.
    if (names) {
        CWComPtr<CNameList> list = GetDefaultNoteNames();
        if (list && list->IsDiatonic()) {
            if (const WCHAR* name = list->GetName(note); name && *name)
                return CString(name);
        }
    }
    return CString(std::to_string(note).c_str());
}

// Whether a track plays through the output port.
bool dlvOnPort(CTrack* track, std::int32_t port) {
    // A negative port matches nothing, so two tracks that both lack a port do not count as sharing
    // one.
    return track && port >= 0 && track->GetStrip().GetOutputPort() == port;
}

void dlvFill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH brush = ::CreateSolidBrush(c);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
}

void dlvVLine(HDC dc, int x, int top, int bottom) {
    // The old pen is selected back before the delete, because GDI must not delete an object that
    // is still selected. LineTo leaves out its end point, so the pixel at bottom stays untouched.
    HPEN pen = ::CreatePen(PS_SOLID, 1, kDlvGrey);
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, x, top, nullptr);
    ::LineTo(dc, x, bottom);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

void dlvCentred(HDC dc, const RECT& r, const CString& text, COLORREF colour) {
    // DrawTextW takes a writable rectangle, hence the copy. DT_NOPREFIX keeps an ampersand in the
    // text from turning into an underline.
    RECT box = r;
    ::SetTextColor(dc, colour);
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &box,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

// Follows track, output port, project port index and router, and asks the router for IDrumMap. The
// result is a counted reference that the caller must release; it is null when any link is absent
// or the router is not a drum map.
IDrumMap* GetTrackDrumMap(CQuorvaneDoc* doc, std::int32_t trackId) {
    CTrack* track = doc && trackId >= 0 ? doc->GetTrackById(trackId) : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!track || !seq)
        return nullptr;
    const std::int32_t port = track->GetStrip().GetOutputPort();
    const COutPortEnum ports(seq);
    if (port < 0 || !ports.IsProjectPort(port))
        return nullptr;
    IUnknown* router = seq->GetOutRouter(ports.GetProjectPortIndex(port));
    IDrumMap* map = nullptr;
    if (!router ||
        FAILED(router->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                      reinterpret_cast<void**>(&map))))
        return nullptr;
    return map;
}

CDrumLabelView::CDrumLabelView() = default;
CDrumLabelView::~CDrumLabelView() = default;

const CRuntimeClass* CDrumLabelView::Class() {
    return &kDrumLabelViewClass;
}

CPianoRollViewFrame* CDrumLabelView::GetFrame() const {
    // Climbs the parent chain because other windows, such as a splitter, may sit between the pane
    // and the frame. Windows without a permanent C++ object give null, which the cast passes over.
    // Before the window exists the result is null, and the helpers built on it then report no map
    // and a zero row height.
    for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h)) {
        if (auto* frame = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
            return frame;
    }
    return nullptr;
}

CDrumGridView* CDrumLabelView::GetGrid() const {
    CPianoRollViewFrame* frame = GetFrame();
    // The cast gives null when the pane holds some other view, so callers test the result before
    // using it.
    return frame ? dynamic_cast<CDrumGridView*>(frame->GetInnerPane(1, 1)) : nullptr;
}

CQuorvaneDoc* CDrumLabelView::GetProjectDocument() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetProjectDocument() : nullptr;
}

// A non-null result carries a reference to release, even where the caller only wants to know that
// a map exists.
IDrumMap* CDrumLabelView::GetDrumMap() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? GetTrackDrumMap(frame->GetProjectDocument(),
                                   frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind))
                 : nullptr;
}

int CDrumLabelView::RowHeight() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->RowsToPixels(CPianoRollViewFrame::kDrumKind, 1) : 0;
}

// ---------------------------------------------------------------- rows

void CDrumLabelView::Rebuild() {
    // Clearing first leaves the pane without rows when the frame, the document or the map is
    // missing.
    m_mapped.clear();
    m_unmapped.clear();
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    IDrumMap* map = GetDrumMap();
    if (frame && doc && map) {
        std::int32_t count = 0;
        map->GetEntryCount(&count);
        // The first failed read or repeated input note ends the list, so a row number stays equal
        // to the map's entry index, which MoveEntry depends on. Inputs 36, 38, 36 give two rows,
        // 36 and 38.
        std::set<int> seen;
        for (std::int32_t i = 0; i < count; ++i) {
            DrumMapKey key;
            DrumMapEntry entry;
            if (map->GetEntryAt(i, &key, &entry) != S_OK || !seen.insert(key.note).second)
                break;
            m_mapped.push_back(key.note);
        }
        CTrack* current = doc->GetTrackById(frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind));
        const std::int32_t port = current ? current->GetStrip().GetOutputPort() : -1;
        // The set removes repeats and sorts downwards, so hits on 40, 51 and 40 without entries
        // become the rows 51 and 40.
        std::set<int, std::greater<int>> unmapped;
        for (const std::int32_t id : frame->GetTrackList()) {
            CTrack* track = doc->GetTrackById(id);
            // Tracks on another port and tracks not shown in the frame add no rows.
            if (!dlvOnPort(track, port) || !frame->Tracks().IsShown(id))
                continue;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (!stream || !stream->IsStreamClass(0))
                    continue;
                for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                    const CEvent* e = stream->ReadEvent(i);
                    if (!e || e->GetKind() != CEvent::NOTE)
                        continue;
                    // endSpanSelection masks the key in the same way, so a note found here leads
                    // back to the row it created.
                    const int note = e->GetKey() & 0x7F;
                    DrumMapKey key;
                    key.note = note;
                    // Null outputs ask only whether the entry exists.
                    if (map->FindEntry(key, nullptr, nullptr) != S_OK)
                        unmapped.insert(note);
                }
            }
        }
        m_unmapped.assign(unmapped.begin(), unmapped.end());
    }
    if (map)
        map->Release();
    // The list may have become shorter: with the top row at 9 and five rows left, it drops to 4.
    // With no rows it becomes 0.
    m_topRow = std::clamp(m_topRow, 0, std::max(0, GetRowCount() - 1));
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    updateScrollBar();
}

int CDrumLabelView::GetUnmappedNote(int row) const {
    // Returns 0 for a row outside the unmapped part. As 0 is also a valid note, callers must check
    // the row first, as GetRowNote does.
    const int k = row - GetMappedCount();
    return k >= 0 && k < GetUnmappedCount() ? m_unmapped[static_cast<std::size_t>(k)] : 0;
}

int CDrumLabelView::GetUnmappedRow(int note) const {
    // A note that is not found gives the row count, one past the last row. With three entries and
    // the unmapped notes 51 and 40, note 40 gives 3 + 1 = 4 and an unknown note gives 5.
    const auto it = std::find(m_unmapped.begin(), m_unmapped.end(), note);
    return it == m_unmapped.end() ? GetRowCount()
                                  : GetMappedCount() + static_cast<int>(it - m_unmapped.begin());
}

int CDrumLabelView::GetRowNote(int row) const {
    if (row >= 0 && row < GetMappedCount())
        return m_mapped[static_cast<std::size_t>(row)];
    if (row >= GetMappedCount() && row < GetRowCount())
        return GetUnmappedNote(row);
    return -1;
}

// Entry rows are searched before unmapped ones, and GetUnmappedRow's past-the-end result is turned
// into -1.
int CDrumLabelView::NoteToRow(int note) const {
    const auto it = std::find(m_mapped.begin(), m_mapped.end(), note);
    if (it != m_mapped.end())
        return static_cast<int>(it - m_mapped.begin());
    const int row = GetUnmappedRow(note);
    return row < GetRowCount() ? row : -1;
}

void CDrumLabelView::SetLabelTopRow(int row) {
    // Only the lower bound is applied here; the upper one depends on the row count and is applied
    // by Rebuild. Unlike OnScroll, this does not pass the row on to the grid.
    m_topRow = std::max(0, row);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    updateScrollBar();
}

void CDrumLabelView::SetShowNoteNames(BOOL on) {
    // This affects the two note columns only; entry names are drawn either way.
    m_showNoteNames = on ? TRUE : FALSE;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- geometry

RECT CDrumLabelView::RowRect(int row) const {
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const int h = RowHeight();
    // Rows above the top row get negative positions: with top row 3 and a height of 16, row 1
    // spans -32 to -16. The row number is not checked, so callers keep it in range.
    const int top = (row - m_topRow) * h;
    return RECT{0, top, client.right, top + h};
}

RECT CDrumLabelView::SoloRect(int row) const {
    const RECT r = RowRect(row);
    return RECT{r.right - kButtonWidth, r.top, r.right, r.bottom};
}

RECT CDrumLabelView::MuteRect(int row) const {
    // The right edge equals the left edge of the solo button. HitTest leaves right edges out, so a
    // click on the shared pixel counts as solo.
    const RECT r = RowRect(row);
    return RECT{r.right - 2 * kButtonWidth, r.top, r.right - kButtonWidth, r.bottom};
}

RECT CDrumLabelView::NameRect(int row) const {
    const RECT r = RowRect(row);
    const int a = std::max(1, GetDisplayFonts().avgCharWidth);
    RECT name{r.left + 3, r.top, r.right - 1, r.bottom};
    if (row < GetMappedCount()) {
        // Two note columns of four average characters left of the buttons; a column that
        // would start left of 31 collapses.
        const int outLeft = std::max<int>(r.right - 2 * kButtonWidth - 4 * a, 31);
        // With a right edge of 200, 6-pixel characters and, say, 16-pixel buttons, outLeft is 200
        // - 32 - 24 = 144, inLeft is 120 and the name ends at 119. At a right edge of 80 both
        // columns collapse to 31 and the name ends at 30.
        const int inLeft = std::max(outLeft - 4 * a, 31);
        name.right = std::min<LONG>(name.right, inLeft - 1);
    }
    // The cap of 33 characters leaves free space beside the name in a wide pane. HitTest reports
    // that space as kHitNone, which is where a reorder drag starts.
    name.right = std::min<LONG>(name.right, 33 * a);
    return name;
}

int CDrumLabelView::HitTest(POINT p, int* outRow) const {
    // The caller gets the row even when the result is kHitNone, and it may be negative or past the
    // end, so it needs its own range check.
    const int row = rowAt(p.y);
    if (outRow)
        *outRow = row;
    if (row < 0 || row >= GetRowCount())
        return kHitNone;
    auto inside = [&](const RECT& r) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    // Unmapped rows have no entry to mute or solo, so the button areas are tested on entry rows
    // only.
    if (row < GetMappedCount()) {
        if (inside(MuteRect(row)))
            return kHitMute;
        if (inside(SoloRect(row)))
            return kHitSolo;
    }
    // The row already came from y, so testing x is enough.
    const RECT name = NameRect(row);
    return p.x >= name.left && p.x < name.right ? kHitName : kHitNone;
}

int CDrumLabelView::rowAt(int y) const {
    const int h = RowHeight();
    if (h <= 0)
        return -1;
    // Rounds down for negative y as well, where plain division would round towards zero and put -1
    // in the top row. With a height of 16, y = -1 and y = -16 both give one row above the top, and
    // y = -17 gives two.
    const int rows = y >= 0 ? y / h : -((-y + h - 1) / h);
    return rows + m_topRow;
}

// ---------------------------------------------------------------- painting

void CDrumLabelView::drawLabel(HDC dc, int row, IDrumMap* map) {
    const RECT r = RowRect(row);
    dlvFill(dc, r, kRowColour);
    const bool mapped = row < GetMappedCount();
    const int note = GetRowNote(row);
    DrumMapEntry entry;
    // The entry is looked up by note at each paint, so a changed name, mute or solo shows after a
    // repaint without a Rebuild. If the entry has gone since the last Rebuild, the row is drawn
    // without text or buttons.
    bool found = false;
    if (mapped) {
        DrumMapKey key;
        key.note = note;
        found = map->FindEntry(key, nullptr, &entry) == S_OK;
    }
    HFONT font = GetDisplayFonts().normal;
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    CString text;
    if (mapped)
        text = found ? CString(entry.name) : CString();
    else
        text.Format(LoadResString(kUnmappedLabelString), note);
    RECT name = NameRect(row);
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &name,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (mapped && found) {
        const RECT mute = MuteRect(row);
        const RECT solo = SoloRect(row);
        if (entry.mute)
            dlvFill(dc, mute, kMutedColour);
        if (entry.solo)
            dlvFill(dc, solo, kSoloedColour);
        dlvCentred(dc, mute, u"M", entry.mute ? RGB(0, 0, 0) : RGB(255, 255, 255));
        dlvCentred(dc, solo, u"S", entry.solo ? RGB(0, 0, 0) : RGB(255, 255, 255));
        dlvVLine(dc, mute.left, r.top + 1, r.bottom - 1);
        dlvVLine(dc, solo.left, r.top + 1, r.bottom - 1);
        // The input and output note columns.
        const int a = std::max(1, GetDisplayFonts().avgCharWidth);
        // The same arithmetic as in NameRect, but not clamped, so a column starting at 30 or less
        // can be left out below. The two must change together or names would run into the columns.
        // With left edges of 24 and 48 only the output column is drawn.
        const int outLeft = r.right - 2 * kButtonWidth - 4 * a;
        const int inLeft = outLeft - 4 * a;
        ::SetTextColor(dc, RGB(255, 255, 255));
        const struct {
            int left, right, note;
        } columns[2] = {{inLeft, outLeft, note}, {outLeft, mute.left, static_cast<int>(entry.note)}};
        for (const auto& c : columns) {
            if (c.left <= 30)
                continue;
            dlvVLine(dc, c.left, r.top + 1, r.bottom - 1);
            RECT box{c.left + 4, r.top, c.right, r.bottom};
            const CString t = dlvNoteText(c.note, m_showNoteNames);
            ::DrawTextW(dc, t.GetString(), t.GetLength(), &box,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    if (oldFont)
        ::SelectObject(dc, oldFont);
    // The raised edge: highlight at the top and left, shadow at the bottom and right.
    HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    // One continuous path: up the left side and along the top in the light pen, then down the
    // right side and back along the bottom in the dark one. LineTo omits its last pixel, so the
    // top right corner takes the dark colour.
    HGDIOBJ old = ::SelectObject(dc, light);
    ::MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    ::LineTo(dc, r.left, r.top);
    ::LineTo(dc, r.right - 1, r.top);
    ::SelectObject(dc, dark);
    ::LineTo(dc, r.right - 1, r.bottom - 1);
    ::LineTo(dc, r.left, r.bottom - 1);
    ::SelectObject(dc, old);
    ::DeleteObject(light);
    ::DeleteObject(dark);
}

void CDrumLabelView::OnDraw(CDC* pdc) {
    HDC screen = pdc->GetSafeHdc();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // Rows are painted into a bitmap and copied in one step, which avoids flicker. The bitmap is
    // made compatible with the screen context, because a new memory context holds only a
    // monochrome one and would lose the colours.
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBitmap = ::SelectObject(mem, bitmap);
    // This also covers the area below the last row, and the whole pane when there is no map.
    dlvFill(mem, client, ::GetSysColor(COLOR_3DFACE));
    if (IDrumMap* map = GetDrumMap()) {
        for (int row = m_topRow; row < GetRowCount(); ++row) {
            if (RowRect(row).top >= client.bottom)
                break;
            drawLabel(mem, row, map);
        }
        map->Release();
        // Drawn after the rows so that no label covers the drop outline; the null brush leaves the
        // target's label visible inside it.
        if (m_dragState == 2 && m_dragTarget >= 0) {
            RECT t = RowRect(m_dragTarget);
            ::InflateRect(&t, -1, -1);
            HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
            HGDIOBJ old = ::SelectObject(mem, pen);
            HGDIOBJ oldBrush = ::SelectObject(mem, ::GetStockObject(NULL_BRUSH));
            ::Rectangle(mem, t.left, t.top, t.right, t.bottom);
            ::SelectObject(mem, oldBrush);
            ::SelectObject(mem, old);
            ::DeleteObject(pen);
        }
    }
    ::BitBlt(screen, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
}

void CDrumLabelView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    Rebuild();
}

void CDrumLabelView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // onLButtonUp sends hint 34 after it has moved an entry, so the new order reaches the row
    // lists through this call.
    if (hint == 9 || hint == 15 || hint == 23 || hint == 34)
        Rebuild();
}

// ---------------------------------------------------------------- scrolling

BOOL CDrumLabelView::CalcScroll(UINT code, UINT position, BOOL doScroll, int* top) const {
    // Computes a new top row without changing the view. The value behind top is both input and
    // result, and is written only when the code allows a move and doScroll is set.
    const int total = GetRowCount();
    if (total == 0 || !top)
        return FALSE;
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    CPianoRollViewFrame* frame = GetFrame();
    const int visible = frame ? frame->PixelsToRows(CPianoRollViewFrame::kDrumKind, client.bottom) : 0;
    // The last useful top row still fills the pane: 20 rows with 8 visible give 12. When all rows
    // fit it is 0.
    const int last = std::max(0, total - visible);
    const int t = *top;
    int next = t;
    bool moves = false;
    switch ((code >> 8) & 0xFF) {
        case kDlvCodeLineUp:
            moves = t > 0;
            // The clamp also brings back a top row beyond the last useful one: from 15 with a
            // limit of 12, one line up lands on 12.
            next = std::clamp(t - 1, 0, last);
            break;
        case kDlvCodeLineDown:
            moves = t < last;
            next = t + 1;
            break;
        case kDlvCodePageUp:
            moves = t > 0;
            next = t >= visible ? t - visible : 0;
            break;
        case kDlvCodePageDown:
            moves = t < last;
            // From row 7 with 8 visible and a limit of 12, the result is min(15, 12) = 12.
            next = std::min(t + visible, last);
            break;
        case kDlvCodeThumbPos:
        case kDlvCodeThumbTrack:
            // A thumb position always counts as a move, even to the present row; OnScroll compares
            // the rows and skips the work when nothing changed.
            moves = true;
            next = std::max(0, std::min(static_cast<int>(position), last));
            break;
        case kDlvCodeTop:
            moves = t > 0;
            next = 0;
            break;
        case kDlvCodeBottom:
            moves = t < total;
            next = last;
            break;
        default:
            break;
    }
    if (moves && doScroll)
        *top = next;
    return moves ? TRUE : FALSE;
}

BOOL CDrumLabelView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    int top = m_topRow;
    // Runs on a local copy with TRUE, so a call with doScroll FALSE still learns whether a move is
    // possible and changes nothing.
    const BOOL moves = CalcScroll(code, position, TRUE, &top);
    if (moves && doScroll && top != m_topRow) {
        m_topRow = top;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        updateScrollBar();
        if (CDrumGridView* grid = GetGrid())
            grid->SetTopRow(top);
    }
    return moves;
}

void CDrumLabelView::updateScrollBar() {
    if (CDrumGridView* grid = GetGrid())
        grid->UpdateScrollBars();
}

// ---------------------------------------------------------------- mouse

void CDrumLabelView::audition(int note, int velocity) {
    // Plays through the output of the current drum track. A velocity of 0 ends the note, following
    // the MIDI convention, and clears the record of what is sounding.
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    const std::int32_t id = frame ? frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind) : -1;
    CTrack* track = doc && id >= 0 ? doc->GetTrackById(id) : nullptr;
    if (!track)
        return;
    CEvent e(CEvent::NOTE);
    const std::int32_t channel = track->GetStrip().channel.load();
    // A track without a fixed channel, shown by a negative value, is auditioned on channel value
    // 0.
    e.SetChannel(static_cast<std::uint8_t>(channel < 0 ? 0 : channel));
    e.SetKey(static_cast<std::uint8_t>(note));
    e.SetVelocity(static_cast<std::uint8_t>(velocity));
    if (IMidiOutPorts* ports = GetMidiOutPorts())
        ports->SendToTrackOutput(track, e);
    m_soundingNote = velocity != 0 ? note : -1;
    m_soundingTrack = velocity != 0 ? id : -1;
}

void CDrumLabelView::endAudition() {
    // The recorded note becomes -1 once it is ended, so a repeated call sends nothing.
    if (m_soundingNote >= 0)
        audition(m_soundingNote, 0);
}

void CDrumLabelView::toggleEntry(int row, bool solo) {
    IDrumMap* map = GetDrumMap();
    if (!map)
        return;
    DrumMapKey key;
    key.note = GetRowNote(row);
    DrumMapEntry entry;
    // The present state is read from the map and its opposite written back, so the toggle does not
    // rely on what was last painted.
    if (map->FindEntry(key, nullptr, &entry) == S_OK) {
        if (solo)
            map->SetSolo(key, entry.solo ? 0 : 1);
        else
            map->SetMute(key, entry.mute ? 0 : 1);
    }
    map->Release();
    const RECT r = RowRect(row);
    ::InvalidateRect(m_hWnd, &r, FALSE);
}

void CDrumLabelView::onLButtonDown(UINT, POINT point) {
    IDrumMap* map = GetDrumMap();
    if (!map)
        return;
    // The map was needed only to see that one exists; without it a click does nothing.
    map->Release();
    int row = -1;
    const int hit = HitTest(point, &row);
    // m_mouseRow is clamped to a real row, while m_pressRow becomes -1 for a press outside the
    // rows, which makes onMouseMove ignore the gesture.
    m_mouseRow = std::clamp(row, 0, std::max(0, GetRowCount() - 1));
    m_pressRow = row >= 0 && row < GetRowCount() ? row : -1;
    m_pressHit = hit;
    const bool entryRow = m_pressRow >= 0 && m_pressRow < GetMappedCount();
    if (hit == kHitName && entryRow && m_soundingNote < 0)
        audition(GetRowNote(m_pressRow), kAuditionVelocity);
    // An unmapped name makes no sound but can still start a span, so its notes can be selected
    // too.
    if (hit == kHitName && m_pressRow >= 0)
        m_spanAnchor = m_pressRow;
    ::SetCapture(m_hWnd);
    // On an entry row the area outside the name and the buttons is the drag handle. State 1 means
    // armed; the drag itself begins in onMouseMove.
    if (hit == kHitNone && entryRow) {
        m_dragState = 1;
        // A press held still for 100 ms starts the drag without a move.
        TrackMouseHold(m_hWnd, nullptr, 100);
    }
}

void CDrumLabelView::scrollAtEdge(POINT point) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The high byte asks for one line up (0) or down (1). By the framework's scroll code
    // convention, 0xFF in the low byte leaves the horizontal position alone.
    UINT code = 0;
    if (point.y < 0)
        code = 0x00FF;
    else if (point.y > client.bottom)
        code = 0x01FF;
    else
        return;
    const int before = m_topRow;
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        splitter->DoScroll(this, code, TRUE);
    else
        OnScroll(code, 0, TRUE);
    // A pointer held still outside the pane sends no moves, so the hold is requested again to keep
    // scrolling. At either end the top row stops changing and the repetition ends.
    if (m_topRow != before)
        TrackMouseHold(m_hWnd, nullptr, 100);
}

void CDrumLabelView::onMouseMove(UINT flags, POINT point) {
    if (!(flags & MK_LBUTTON) || m_pressRow < 0)
        return;
    // With the mouse captured the pointer can be above or below the rows; the clamp then picks the
    // first or last one.
    const int row = std::clamp(rowAt(point.y), 0, std::max(0, GetRowCount() - 1));
    if (m_dragState == 1) {
        m_dragState = 2;
        // The drag starts on the pressed row, so a release before reaching another row leaves the
        // order unchanged.
        m_dragSource = m_dragTarget = m_pressRow;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    if (m_dragState == 2) {
        if (m_dragTarget != row) {
            m_dragTarget = row;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
    } else if (row != m_mouseRow) {
        // Moving across names sounds each entry row in turn.
        endAudition();
        if (m_pressHit == kHitName && row < GetMappedCount())
            audition(GetRowNote(row), kAuditionVelocity);
        // This is also the far end of the span that endSpanSelection selects, so it is updated on
        // unmapped rows too, where nothing sounds.
        m_mouseRow = row;
    }
    scrollAtEdge(point);
}

void CDrumLabelView::onLButtonUp(UINT flags, POINT point) {
    // Comes before the branches so that the note ends however the release is handled.
    endAudition();
    if (m_dragState == 2) {
        if (m_dragSource != m_dragTarget) {
            IDrumMap* map = GetDrumMap();
            // Row numbers are passed as entry indexes, which works because Rebuild keeps the entry
            // rows in map order.
            const bool moved = map && SUCCEEDED(map->MoveEntry(m_dragSource, m_dragTarget));
            if (map)
                map->Release();
            if (moved) {
                if (auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocument()))
                    doc->Notify(nullptr, 34, -1);
            }
        }
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    } else if (m_pressRow >= 0) {
        int row = -1;
        // The button under the release decides the action: pressing M and letting go on S of the
        // same row toggles solo.
        const int hit = HitTest(point, &row);
        // A button toggles when the press and the release are on the same row's buttons.
        if (row == m_pressRow && (m_pressHit == kHitMute || m_pressHit == kHitSolo) &&
            (hit == kHitMute || hit == kHitSolo))
            toggleEntry(row, hit == kHitSolo);
        if (m_spanAnchor >= 0)
            endSpanSelection(flags);
    }
    // Reset whichever branch ran. With m_pressRow at -1, later moves do nothing until the next
    // press.
    m_spanAnchor = -1;
    m_dragState = 0;
    m_dragSource = m_dragTarget = -1;
    m_pressRow = -1;
    m_pressHit = kHitNone;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

void CDrumLabelView::endSpanSelection(UINT flags) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    if (!frame || !doc || !selection)
        return;
    // The span may run either way: an anchor at row 6 and a release at row 2 select rows 2 to 6.
    const int lo = std::min(m_spanAnchor, m_mouseRow);
    const int hi = std::max(m_spanAnchor, m_mouseRow);
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const bool shift = (flags & MK_SHIFT) != 0;
    bool changed = false;
    // Without Ctrl or Shift the span replaces the selection, and removing old events already
    // counts as a change even if the span holds no notes. Shift adds to the selection and Ctrl
    // toggles.
    if (!ctrl && !shift)
        changed = selection->ClearEvents() != 0 || changed;
    CTrack* current = doc->GetTrackById(frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind));
    const std::int32_t port = current ? current->GetStrip().GetOutputPort() : -1;
    for (const std::int32_t id : frame->GetTrackList()) {
        CTrack* track = doc->GetTrackById(id);
        if (frame->Tracks().IsLocked(id) || !dlvOnPort(track, port))
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                const CEvent* e = stream->ReadEvent(i);
                if (!e || e->GetKind() != CEvent::NOTE)
                    continue;
                const int row = NoteToRow(e->GetKey() & 0x7F);
                // Both ends of the span are at least 0, so a note without a row (-1) is skipped
                // here as well.
                if (row < lo || row > hi)
                    continue;
                const bool selected = selection->IsEventSelectedIgnoringRange(stream, i) != FALSE;
                // Ctrl inverts each note in the span. Otherwise a note already selected is left
                // alone and does not count as a change, so selecting the same notes again with
                // Shift sends no notification.
                if (ctrl && selected)
                    selection->DeselectEvent(stream, i);
                else if (!selected)
                    selection->SelectEvent(stream, i);
                else
                    continue;
                changed = true;
            }
        }
    }
    if (CDrumGridView* grid = GetGrid(); grid && grid->m_hWnd)
        ::InvalidateRect(grid->m_hWnd, nullptr, FALSE);
    if (changed) {
        if (auto* mfc = dynamic_cast<CQuorvaneMFCDoc*>(doc))
            mfc->NotifySelectionChanged(this);
    }
}

void CDrumLabelView::onContextMenu(POINT screen) {
    IDrumMap* map = GetDrumMap();
    if (!map)
        return;
    POINT client = screen;
    ::ScreenToClient(m_hWnd, &client);
    const int row = rowAt(client.y);
    DrumMapEntry entry;
    DrumMapKey key;
    key.note = GetRowNote(row);
    // The entry must still be in the map, not just have a row, because its mute and solo states
    // set the check marks below. The local copy is used after the map is released.
    const bool mapped = row >= 0 && row < GetMappedCount() &&
                        map->FindEntry(key, nullptr, &entry) == S_OK;
    map->Release();
    if (row < 0 || row >= GetRowCount())
        return;
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kRowMenu));
    // The popup belongs to the loaded menu, so destroying the menu frees both.
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu)
            ::DestroyMenu(menu);
        return;
    }
    if (!mapped) {
        ::DeleteMenu(popup, ID_DRUM_ROW_MUTE, MF_BYCOMMAND);
        ::DeleteMenu(popup, ID_DRUM_ROW_SOLO, MF_BYCOMMAND);
    } else {
        ::CheckMenuItem(popup, ID_DRUM_ROW_MUTE, MF_BYCOMMAND | (entry.mute ? MF_CHECKED : MF_UNCHECKED));
        ::CheckMenuItem(popup, ID_DRUM_ROW_SOLO, MF_BYCOMMAND | (entry.solo ? MF_CHECKED : MF_UNCHECKED));
    }
    ::CheckMenuItem(popup, ID_DRUM_NOTE_NAMES,
                    MF_BYCOMMAND | (m_showNoteNames ? MF_CHECKED : MF_UNCHECKED));
    // TPM_RETURNCMD returns the chosen id instead of sending a command message. Dismissing the
    // menu gives 0, which ends in the default case. The id is a plain number, so the menu can be
    // destroyed before it is handled.
    const UINT command = static_cast<UINT>(::TrackPopupMenu(
        popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    switch (command) {
        case ID_DRUM_ROW_MUTE:
        case ID_DRUM_ROW_SOLO:
            toggleEntry(row, command == ID_DRUM_ROW_SOLO);
            break;
        case ID_DRUM_ROW_PROPS:
            if (CPianoRollViewFrame* frame = GetFrame())
                frame->ShowDrumRowProps(row);
            break;
        case ID_DRUM_ROW_MANAGER:
            if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
                ::SendMessageW(main->m_hWnd, WM_COMMAND, ID_DRUM_MAP_MANAGER, 0);
            break;
        case ID_DRUM_NOTE_NAMES:
            SetShowNoteNames(m_showNoteNames ? FALSE : TRUE);
            break;
        default:
            break;
    }
}

void CDrumLabelView::cancelDrag() {
    // The map is changed only by a release in state 2, so going back to 0 drops the move and the
    // release that follows leaves the order as it was.
    m_dragState = 0;
    m_dragSource = m_dragTarget = -1;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CDrumLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The casts to short keep the sign: with the mouse captured, a y of -5 arrives as 65531 and
    // would otherwise look like a row far below.
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
        case WM_ERASEBKGND:
            // OnDraw covers the whole client area, so erasing first would only cause flicker.
            return TRUE;
        case WM_LBUTTONDOWN:
            onLButtonDown(static_cast<UINT>(wParam), point);
            return 0;
        case WM_MOUSEMOVE:
            onMouseMove(static_cast<UINT>(wParam), point);
            return 0;
        case WM_LBUTTONUP:
            onLButtonUp(static_cast<UINT>(wParam), point);
            return 0;
        case WM_LBUTTONDBLCLK: {
            // The row under the mouse opens in the row properties dialog.
            IDrumMap* map = GetDrumMap();
            const int row = rowAt(point.y);
            if (map) {
                map->Release();
                if (CPianoRollViewFrame* frame = GetFrame(); frame && row >= 0 && row < GetRowCount())
                    frame->ShowDrumRowProps(row);
            }
            return 0;
        }
        case WM_RBUTTONUP: {
            // The popup needs screen coordinates, while this message brings client ones;
            // onContextMenu converts them back to find the row.
            POINT screen = point;
            ::ClientToScreen(m_hWnd, &screen);
            onContextMenu(screen);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE)
                cancelDrag();
            break;
        case WM_CANCELMODE:
            cancelDrag();
            break;
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return r;
        }
        case WM_VSCROLL:
            // The code moves into the high byte that CalcScroll reads: SB_LINEDOWN (1) becomes
            // 0x0100. The high word is the thumb position, used only by the two thumb codes.
            OnScroll(static_cast<UINT>(LOWORD(wParam)) << 8, HIWORD(wParam), TRUE);
            return 0;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
