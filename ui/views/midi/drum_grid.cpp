/*
 * Paints the notes of the drum tracks on a grid with one row for each drum, and tells the tools
 * which note lies under the mouse. The label view beside the grid owns the order of the rows, so
 * translations between notes and rows go through it, and without it the grid shows no notes.
 * Painting and hit testing compute a note's box by the same rules and must be changed together.
 * Rows count from the top of the list, and m_topRow, shared with the label view, is subtracted to
 * get pixels. Mouse messages and keys are offered to the current tool before the default handling.
 */
#include "ui/views/midi/drum_grid.h"

#include <algorithm>
#include <vector>

#include "foundation/text/colour.h"
#include "midi/instruments/name_list.h"
#include "foundation/ui/drawing.h"
#include "interfaces/drum_row_props.h"
#include "interfaces/per_project_host.h"
#include "interfaces/time_ruler.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/drum_labels.h"
#include "ui/views/midi/pr_frame.h"

namespace {

const CRuntimeClass kDrumGridViewClass("CDrumGridView",
                                       []() -> CWnd* { return new CDrumGridView; });

// Notes are looked for this far left of the view, so that long ones reaching in are drawn.
constexpr std::int32_t kDgvScanBackTicks = 256 * 960;

// Edges that merely meet do not count: a rectangle ending at 10 and one starting at 10 do not
// touch, in keeping with GDI's exclusive right and bottom edges.
bool dgvRectsTouch(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

CDrumGridView::CDrumGridView() = default;
CDrumGridView::~CDrumGridView() {
    // The row dialog works on this grid: it goes with it.
    if (IDrumRowProps* props = GetDrumRowProps())
        props->DrumGridClosing(this);
}

const CRuntimeClass* CDrumGridView::Class() {
    return &kDrumGridViewClass;
}

// Looked up in the frame on each call and not stored. The result is null without a frame or when
// that pane is of another type, so the callers test it.
CDrumLabelView* CDrumGridView::GetLabels() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? dynamic_cast<CDrumLabelView*>(frame->GetInnerPane(1, 0)) : nullptr;
}

int CDrumGridView::NoteToRow(int note) const {
    CDrumLabelView* labels = GetLabels();
    // -1 means that there is no row. Callers take a negative row as a note that is not shown.
    return labels ? labels->NoteToRow(note) : -1;
}

int CDrumGridView::YToNote(int y) const {
    CDrumLabelView* labels = GetLabels();
    if (!labels || labels->GetRowCount() == 0)
        return 0;
    // Places outside the rows are pulled to the nearest one: above the pane counts as the top
    // visible row, and below the last drum counts as the last drum. With 6 rows, top row 5 and a y
    // three rows down, row 8 becomes row 5.
    const int row = std::min(PixelsToRows(std::max(0, y)) + m_topRow, labels->GetRowCount() - 1);
    return std::max(0, labels->GetRowNote(row));
}

int CDrumGridView::NoteToY(int note) const {
    const int row = NoteToRow(note);
    // Notes without a row give 0, the same as the top visible row. A row scrolled off above the
    // pane gives a negative y.
    return row < 0 ? 0 : RowsToPixels(row - m_topRow);
}

int CDrumGridView::GetGridKind() const {
    return CPianoRollViewFrame::kDrumKind;
}

// Takes a row of the whole list, not one counted from the top of the pane, and returns -1 outside
// the list.
int CDrumGridView::RowPitch(int row) const {
    CDrumLabelView* labels = GetLabels();
    if (!labels || row < 0 || row >= labels->GetRowCount())
        return -1;
    return labels->GetRowNote(row);
}

bool CDrumGridView::ShowsTrack(std::int32_t id) const {
    CPianoRollViewFrame* frame = GetFrame();
    // Both tests must pass: the track is switched on in the frame's list, and it plays to the same
    // output port as the current drum track.
    return frame && frame->Tracks().IsShown(id) && IsTrackShown(id);
}

// Tries three sources in turn: the drum map's entry, the default note names and finally the number
// itself. An empty name counts as missing and leads on to the next source.
CString CDrumGridView::GetNoteName(int pitch) const {
    CDrumLabelView* labels = GetLabels();
    if (IDrumMap* map = labels ? labels->GetDrumMap() : nullptr) {
        DrumMapKey key;
        key.note = static_cast<std::uint32_t>(pitch);
        DrumMapEntry entry;
        const bool found = map->FindEntry(key, nullptr, &entry) == S_OK && entry.name[0] != 0;
        // The map pointer carries a reference that must be given back, so it is released here,
        // before the paths part.
        map->Release();
        if (found)
            return CString(entry.name);
    }
    CWComPtr<CNameList> names = GetDefaultNoteNames();
    const WCHAR* name = names ? names->GetName(pitch) : nullptr;
    if (name && *name)
        return CString(name);
    CString text;
    text.Format(u"%d", pitch);
    return text;
}

bool CDrumGridView::noteBox(const CEvent& e, std::int32_t streamEnd, RECT* box) const {
    const int row = NoteToRow(e.GetKey() & 0x7F);
    // Catches rows scrolled off above the pane and also the -1 of a note without a row, since
    // SetTopRow keeps m_topRow at 0 or more.
    if (row < m_topRow)
        return false;
    const std::int32_t start = e.GetTick();
    CXTime d;
    e.GetDurationTime(d, false);
    std::int32_t length = d.GetTick();
    // The part of a note past the stream's end is not shown: start 900, length 200 and end 1000
    // leave 100 ticks. The sum is formed in 64 bits so that a very long note cannot overflow it.
    if (start + static_cast<std::int64_t>(length) > streamEnd)
        length = std::max(0, streamEnd - start);
    const int x = TickToX(start);
    const int w = HitWidth(start);
    const int lp = TickToX(start + std::max(length, kMinNoteTicks)) - x;
    // Ends one pixel above the next row, which leaves the row line free. With 16-pixel rows, the
    // third visible row ends at 3 * 16 - 1 = 47.
    const int bottom = RowsToPixels(row - m_topRow + 1) - 1;
    // With durations on, the box is as wide as the note lasts; otherwise each note gets the fixed
    // hit width. Either way it is at least one pixel wide.
    const int right = m_showDurations ? std::max(x + lp, x + 1) : std::max(x + w, x + 1);
    *box = RECT{x, std::min(bottom - NoteBodyHeight(), bottom - 1), right, bottom};
    return true;
}

RECT CDrumGridView::GetEventRect(const CEvent& note, bool) const {
    RECT box{};
    // No stream is known here, so the largest end is passed and the note is not cut. GetNoteRect
    // shortens the note itself before it calls this.
    if (!noteBox(note, 0x7FFFFFFF, &box))
        return RECT{};
    // The whole row high, so that it holds the velocity strip too.
    const int row = NoteToRow(note.GetKey() & 0x7F);
    const int top = RowsToPixels(row - m_topRow);
    const int w = HitWidth(note.GetTick());
    // Spans the row between its lines and is at least as wide as the hit width. With 16-pixel rows
    // and a row starting at 32, it runs from 33 to 47.
    return RECT{box.left, top + 1, std::max<LONG>(box.right, box.left + w),
                std::max(top + 2, top + RowsToPixels(1) - 1)};
}

BOOL CDrumGridView::GetNoteRect(CStream* stream, std::int32_t index, RECT* out) {
    if (!stream || !out || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    CEvent e;
    stream->GetEventAbs(&e, index);
    if (e.GetKind() != CEvent::NOTE || NoteToRow(e.GetKey() & 0x7F) < 0)
        return FALSE;
    CXTime first;
    CXTime last;
    stream->GetContentRange(&first, &last, 1);
    CXTime d;
    e.GetDurationTime(d, false);
    const std::int32_t end = last.GetTick();
    // Only the local event is shortened; the stream's note keeps its duration.
    if (e.GetTick() + static_cast<std::int64_t>(d.GetTick()) > end)
        e.SetDuration(std::max(0, end - e.GetTick()));
    *out = GetEventRect(e);
    // GetEventRect gives an empty rectangle for a row scrolled off above the pane, and this turns
    // it into FALSE.
    return out->right > out->left ? TRUE : FALSE;
}

int CDrumGridView::VelocityBarTop(const CEvent& note) const {
    const int row = NoteToRow(note.GetKey() & 0x7F);
    const int bottom = RowsToPixels(row - m_topRow + 1) - 1;
    // Velocity 127 fills the row's height less 2 pixels. With 16-pixel rows and a bottom of 47,
    // velocity 64 gives 64 * 14 / 127 = 7 and a top of 40. drawStreamNotes uses the same formula
    // for the strip it paints.
    return bottom - static_cast<int>((note.GetVelocity() & 0x7F) * (RowsToPixels(1) - 2) / 127);
}

// Finds the note at a point and returns the part that was hit: 0 for none, 1 to 4 from the left
// end to the right, 5 for the velocity strip. The index and stream are reset first, so a miss
// leaves -1 and null, but the tick is filled in whenever there is a ruler.
int CDrumGridView::HitTestNote(int x, int y, CStream** outStream, std::int32_t* outIndex,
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
    CDrumLabelView* labels = GetLabels();
    if (!frame || !doc || !ruler || !labels || y < 0)
        return 0;
    const int row = RowFromY(y) + m_topRow;
    if (row >= labels->GetRowCount())
        return 0;
    const int rowTop = RowsToPixels(row - m_topRow);
    const std::int32_t left = GetLeftTick();
    const std::int32_t right = GetRightTick();
    const std::int32_t current = frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind);
    int zone = 0;
    std::int64_t bestStart = INT64_MIN;
    const std::vector<std::int32_t>& list = frame->GetTrackList();
    // Walks the list from its end, because tracks later in the list are painted over earlier ones.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const std::int32_t id = *it;
        CTrack* track = IsToolTrack(id) ? doc->GetTrackById(id) : nullptr;
        if (!track)
            continue;
        bool found = false;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            CXTime first;
            CXTime last;
            stream->GetContentRange(&first, &last, 1);
            const std::int32_t streamEnd = last.GetTick();
            // Starts well to the left of the view, as the painting does, so that a long note
            // reaching into the pane can be hit as well.
            const std::int32_t from = std::max({0, left - kDgvScanBackTicks, first.GetTick()});
            for (std::int32_t i = stream->FindEventIndexAtTick(from, false);
                 i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                const std::int32_t start = e.GetTick();
                // Events come in tick order, so nothing after this one can be visible or lie
                // inside the stream.
                if (start >= right || start >= streamEnd)
                    break;
                if (e.GetKind() != CEvent::NOTE || NoteToRow(e.GetKey() & 0x7F) != row)
                    continue;
                RECT box{};
                if (!noteBox(e, streamEnd, &box))
                    continue;
                // The zones are shares of the box's width. For a box starting at 100 and 60 wide,
                // with durations on, zone 1 reaches to 110, zone 2 to 120, zone 3 to 140 and zone
                // 4 covers the rest. With durations off there are only zone 2, up to 120, and zone
                // 3.
                const int L = box.right - box.left;
                // Among overlapping notes the one that starts last wins, and on equal starts the
                // one visited last. The box's right edge still counts as a hit.
                if (x < box.left || x > box.right || start < bestStart)
                    continue;
                bestStart = start;
                found = true;
                if (outStream)
                    *outStream = stream;
                if (outIndex)
                    *outIndex = i;
                const int px = box.left;
                // All the space above the note's body counts as the strip, not only the part the
                // velocity fills, so a quiet note's strip can be grabbed too.
                if (m_velocityStrip && y >= rowTop && y < box.top)
                    zone = 5;
                else if (!m_showDurations)
                    zone = px + L / 3 < x ? 3 : 2;
                else if (px + 2 * L / 3 < x)
                    zone = 4;
                else if (px + L / 3 < x)
                    zone = 3;
                else if (px + L / 6 < x)
                    zone = 2;
                else
                    zone = 1;
            }
        }
        // Once a note of the current track has become the best hit, the tracks earlier in the list
        // are not searched.
        if (found && id == current)
            break;
    }
    return zone;
}

bool CDrumGridView::IsTrackShown(std::int32_t id) const {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc)
        return false;
    // The current drum track sets the output port, and without one no track is shown.
    CTrack* current = doc->GetTrackById(frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind));
    CTrack* track = doc->GetTrackById(id);
    return current && track &&
           track->GetStrip().GetOutputPort() == current->GetStrip().GetOutputPort();
}

int CDrumGridView::HitWidth(std::int32_t tick) const {
    // The shortest note's width on the ruler, kept between two pixel limits so that a note stays
    // easy to grab when zoomed far out and does not grow too wide when zoomed in.
    return std::clamp(TickToX(tick + kMinNoteTicks) - TickToX(tick), kMinHitWidth, kMaxHitWidth);
}

// With the strip on, the body shrinks to three tenths of the row to make room for it, but not
// below 6 pixels. A 30-pixel row gives 28 * 0.3 = 8, and a 16-pixel row gives 4, raised to 6.
int CDrumGridView::NoteBodyHeight() const {
    const int h = RowsToPixels(1) - 2;
    return m_velocityStrip ? std::max(static_cast<int>(h * 0.3), 6) : h;
}

// ---------------------------------------------------------------- rows and switches

void CDrumGridView::SetTopRow(int row) {
    // Only the lower end is limited here. A row past the end of the list is accepted, and
    // UpdateScrollBars stretches its range to fit.
    m_topRow = std::max(0, row);
    // The labels are told only when they differ, and m_topRow is already set by then, so nothing
    // is passed on once both sides agree.
    if (CDrumLabelView* labels = GetLabels(); labels && labels->GetTopRow() != m_topRow)
        labels->SetLabelTopRow(m_topRow);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateScrollBars();
}

void CDrumGridView::RecalcRows() {
    UpdateScrollBars();
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CDrumGridView::WriteState(CPianoRollStateRecord& record, int) {
    record.Set(pr_state::kDrumOption0, m_showDurations ? 1 : 0);
    record.Set(pr_state::kDrumOption1, m_velocityStrip ? 1 : 0);
    record.Set(pr_state::kDrumTopRow, m_topRow);
}

void CDrumGridView::ReadState(const CPianoRollStateRecord& record, int) {
    // Goes through the setters, so the repaint, the label view's scrolling and the scroll bar all
    // follow the restored values. The fields must match those that WriteState fills.
    SetShowDurations(record.Get(pr_state::kDrumOption0) != 0);
    SetVelocityStrip(record.Get(pr_state::kDrumOption1) != 0);
    SetTopRow(record.Get(pr_state::kDrumTopRow));
}

void CDrumGridView::SetShowDurations(BOOL on) {
    m_showDurations = on ? TRUE : FALSE;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CDrumGridView::SetVelocityStrip(BOOL on) {
    m_velocityStrip = on ? TRUE : FALSE;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Sets the scroll bar in units of top rows. It depends on the label view's row count, the pane's
// height and m_topRow, so it is called whenever one of these may have changed.
void CDrumGridView::UpdateScrollBars() {
    CDrumLabelView* labels = GetLabels();
    if (!labels || !m_hWnd)
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int total = labels->GetRowCount();
    const int visible = PixelsToRows(client.bottom);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMin = 0;
    // The largest position is the top row at which the last drum still fits. With 60 rows and 20
    // visible it is 40, but a top row of 45 raises it to 45, so that the position stays within the
    // range.
    info.nMax = std::max(m_topRow, total - visible);
    info.nPos = m_topRow;
    m_scrollShown = info.nMax != info.nMin;
    if (m_scrollShown)
        ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

BOOL CDrumGridView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    CDrumLabelView* labels = GetLabels();
    int top = m_topRow;
    BOOL moved = FALSE;
    // The label view works out the new top row, so both panes scroll by the same rules. A request
    // that would not move the grid counts as no scroll.
    if (labels && labels->CalcScroll(code, position, TRUE, &top) && top != m_topRow)
        moved = TRUE;
    if (moved && doScroll)
        SetTopRow(top);
    // The answer does not depend on doScroll, so a caller can ask whether a scroll would move the
    // grid without moving it.
    return moved;
}

BOOL CDrumGridView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (id == ID_DRUM_SHOW_DURATIONS || id == ID_DRUM_VELOCITY_STRIP) {
        // A reference to the switch that belongs to the command, so the toggle and the check mark
        // below serve both commands with the same code.
        BOOL& flag = id == ID_DRUM_SHOW_DURATIONS ? m_showDurations : m_velocityStrip;
        // Only a plain command toggles the switch. A call that passes handler info is a query for
        // the handler and goes on to the base class, leaving the switch alone.
        if (code == CN_COMMAND && !extra && !info) {
            flag = flag ? FALSE : TRUE;
            if (m_hWnd)
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return TRUE;
        }
        if (code == CN_UPDATE_COMMAND_UI && extra) {
            auto* ui = static_cast<CCmdUI*>(extra);
            ui->Enable(TRUE);
            ui->SetCheck(flag ? 1 : 0);
            return TRUE;
        }
    }
    return CView::OnCmdMsg(id, code, extra, info);
}

// ---------------------------------------------------------------- painting

void CDrumGridView::paintBackground(HDC dc, const RECT& client) {
    const COLORREF back = GetColorFromTable(kColorGridBack);
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &client, brush);
    ::DeleteObject(brush);
    CDrumLabelView* labels = GetLabels();
    if (!labels || labels->GetUnmappedCount() == 0)
        return;
    // The unmapped notes' band, a little darker.
    const int top = RowsToPixels(std::max(0, labels->GetMappedCount() - m_topRow));
    // The band starts where the mapped rows end. With 40 mapped and 5 unmapped rows and a top row
    // of 38, it covers visible rows 2 to 6.
    const RECT band{client.left, top, client.right, top + RowsToPixels(labels->GetUnmappedCount())};
    HBRUSH dark = ::CreateSolidBrush(DarkenColor(back, kBandDarkening));
    ::FillRect(dc, &band, dark);
    ::DeleteObject(dark);
}

void CDrumGridView::drawRowLines(HDC dc) {
    CDrumLabelView* labels = GetLabels();
    IDrumMap* map = labels ? labels->GetDrumMap() : nullptr;
    if (!map)
        return;
    // The map is needed only to decide whether lines are drawn, so its reference is given back at
    // once.
    map->Release();
    RECT clip{};
    ::GetClipBox(dc, &clip);
    HGDIOBJ old = ::SelectObject(dc, GridPen());
    const int total = labels->GetRowCount();
    for (int r = std::max(0, PixelsToRows(clip.top)); r <= total - m_topRow; ++r) {
        const int y = RowsToPixels(r);
        if (y >= clip.bottom)
            break;
        ::MoveToEx(dc, clip.left, y, nullptr);
        ::LineTo(dc, clip.right, y);
    }
    ::SelectObject(dc, old);
}

void CDrumGridView::drawStreamNotes(HDC dc, std::int32_t trackId, CStream* stream) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc)
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT clip{};
    ::GetClipBox(dc, &clip);
    // The selection shade first: the painter and the hatch pen then hold the DC's brush and pen.
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    ITimeRuler* ruler = GetRuler();
    CShadeOverlay shade(dc, 4 * std::max(1, GetDisplayFonts().avgCharWidth),
                        std::max(1, RowsToPixels(1)), ruler ? ruler->TickToPixel(GetLeftTick()) : 0,
                        RowsToPixels(m_topRow), 0, 128, RGB(0, 0, 0));
    const COLORREF colour = frame->GetTrackColor(trackId);
    CNotePainter painter(dc, m_showDurations ? 0 : 1);
    painter.SetFillColor(colour);
    CHatchPen hatch(dc, colour);

    CXTime first;
    CXTime last;
    stream->GetContentRange(&first, &last, 1);
    const std::int32_t streamStart = first.GetTick();
    const std::int32_t streamEnd = last.GetTick();
    const std::int32_t left = GetLeftTick();
    const std::int32_t right = GetRightTick();
    // This row is itself drawn, since only rows beyond it are skipped below. That covers a row cut
    // off by the pane's bottom edge.
    const int lastRow = std::max(0, PixelsToRows(client.bottom) + m_topRow);
    const int h = RowsToPixels(1);
    const int body = NoteBodyHeight();
    // With the left edge at tick 300000 the scan starts at 300000 - 245760 = 54240. A note that
    // starts before that is not drawn, even if it lasts into the view.
    const std::int32_t from = std::max({0, left - kDgvScanBackTicks, streamStart});
    for (std::int32_t i = stream->FindEventIndexAtTick(from, false); i < stream->GetEventCount();
         ++i) {
        CEvent e;
        stream->GetEventAbs(&e, i);
        const std::int32_t start = e.GetTick();
        if (start >= right || start >= streamEnd)
            break;
        if (e.GetKind() != CEvent::NOTE)
            continue;
        const int row = NoteToRow(e.GetKey() & 0x7F);
        if (row < m_topRow || row > lastRow)
            continue;
        CXTime d;
        e.GetDurationTime(d, false);
        std::int32_t length = d.GetTick();
        if (start + static_cast<std::int64_t>(length) > streamEnd)
            length = std::max(0, streamEnd - start);
        // The early start brings in many notes that end before the pane begins; they are dropped
        // here, before any drawing is done.
        if (start + length < left)
            continue;
        // The box follows noteBox step by step. A change to one has to be made in the other, or
        // clicks will miss what is painted.
        const int x = TickToX(start);
        const int w = HitWidth(start);
        const int lp = TickToX(start + std::max(length, kMinNoteTicks)) - x;
        const int bottom = RowsToPixels(row - m_topRow + 1) - 1;
        int rightEdge = std::max(x + w, x + 1);
        // With durations shown, the strip is left out for notes no longer than the hit width. At a
        // hit width of 8, a note 20 pixels long gets a strip 8 wide, and one 6 pixels long gets
        // none.
        if (m_velocityStrip && !(w >= lp && m_showDurations)) {
            const int top = bottom - static_cast<int>(e.GetVelocity() * (h - 2) / 127);
            const RECT strip{x, top, rightEdge, bottom};
            if (top < bottom && dgvRectsTouch(strip, clip))
                hatch.HatchRect(strip);
        }
        // The strip keeps the hit width, and only the body is stretched to the note's duration.
        if (m_showDurations)
            rightEdge = std::max(x + lp, x + 1);
        const RECT box{x, std::min(bottom - body, bottom - 1), rightEdge, bottom};
        if (dgvRectsTouch(box, clip)) {
            painter.Draw(box.left, box.top, box.right, box.bottom);
            // The shade goes over the body just painted, so it has to come after it.
            if (selection && selection->IsEventSelectedInRange(stream, i, nullptr, nullptr))
                shade.Draw(dc, &box);
        }
    }
}

void CDrumGridView::OnDraw(CDC* pdc) {
    HDC screen = pdc->GetSafeHdc();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // A minimised or collapsed pane has no area to build a bitmap for.
    if (client.right <= 0 || client.bottom <= 0)
        return;
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    // The bitmap that came with the memory DC is kept to be selected back at the end, because a
    // bitmap must not be deleted while it is selected into a DC.
    HGDIOBJ oldBitmap = ::SelectObject(mem, bitmap);
    paintBackground(mem, client);
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    CDrumLabelView* labels = GetLabels();
    // The reference is held until the painting is done and released after it. Without a map, only
    // the background is drawn.
    IDrumMap* map = labels ? labels->GetDrumMap() : nullptr;
    if (frame && doc && map) {
        DrawRules(mem, GetRuler(), doc->GetSeq() ? doc->GetSeq()->GetMeterMap() : nullptr,
                  GetLeftTick(), GetRightTick(), client, 960);
        drawRowLines(mem);
        // The current track's notes are painted last, on top of the others.
        const std::int32_t current = frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind);
        auto paintTrack = [&](std::int32_t id) {
            CTrack* track = doc->GetTrackById(id);
            if (!track || !frame->Tracks().IsShown(id) || !IsTrackShown(id) || m_suppressNotes)
                return;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (stream && stream->IsStreamClass(0))
                    drawStreamNotes(mem, id, stream);
            }
        };
        // The current track is set aside in the loop and painted afterwards, but only if the frame
        // lists it.
        bool currentListed = false;
        for (const std::int32_t id : frame->GetTrackList()) {
            if (id == current) {
                currentListed = true;
                continue;
            }
            paintTrack(id);
        }
        if (currentListed)
            paintTrack(current);
    }
    if (map)
        map->Release();
    // The whole client area was drawn into the bitmap, but only the part that needs repainting is
    // copied to the screen.
    RECT clip{};
    ::GetClipBox(screen, &clip);
    ::BitBlt(screen, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, mem,
             clip.left, clip.top, SRCCOPY);
    ::SelectObject(mem, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
}

void CDrumGridView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // The labels are rebuilt first, because the scroll bar's range comes from their row count.
    if (CDrumLabelView* labels = GetLabels())
        labels->Rebuild();
    UpdateScrollBars();
}

void CDrumGridView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // On these three hints the labels are rebuilt and the top row is limited too; the other hints
    // only refresh the scroll bar and repaint.
    if (hint == 9 || hint == 23 || hint == 34) {
        if (CDrumLabelView* labels = GetLabels()) {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            // The highest top row that still fills the pane: 50 rows with 20 fitting give 30, and
            // a list shorter than the pane gives 0.
            const int last = std::max(0, labels->GetRowCount() - PixelsToRows(client.bottom));
            m_topRow = std::clamp(m_topRow, 0, last);
            labels->SetLabelTopRow(m_topRow);
            labels->Rebuild();
        }
    }
    UpdateScrollBars();
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CDrumGridView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // Reports the background as erased without painting it. OnDraw covers the area from
            // its bitmap, so a separate erase would only cause flicker.
            return TRUE;
        case WM_VSCROLL:
            // OnScroll takes the vertical code in the high byte and the horizontal one in the low
            // byte, so a line down, SB_LINEDOWN = 1, is passed as 0x0100.
            OnScroll(static_cast<UINT>(LOWORD(wParam)) << 8, HIWORD(wParam), TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            ::SetFocus(m_hWnd);
            // The focus is taken before the tool sees the press, because the Delete handling in
            // PreTranslateMessage acts only on keys sent to this window. A press the tool does not
            // take goes on to the base class.
            if (routeToTool(message, wParam, lParam))
                return 0;
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MOUSEMOVE:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_TIMER:
        case WM_CANCELMODE:
            if (routeToTool(message, wParam, lParam))
                return 0;
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

BOOL CDrumGridView::PreTranslateMessage(MSG* msg) {
    // The tool has the first claim on a key, so one it uses during a gesture does not also delete
    // the selection.
    if (preTranslateToolKey(msg))
        return TRUE;
    // Delete, before the frames' key tables: the document's delete of the selection, one undo
    // step.
    if (msg->hwnd == m_hWnd && msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE &&
        !(::GetKeyState(VK_CONTROL) & 0x8000) && !(::GetKeyState(VK_MENU) & 0x8000)) {
        CQuorvaneDoc* doc = GetProjectDocument();
        // A selection that does not start before its end covers nothing, and no delete is run for
        // it.
        if (doc && doc->GetSelection() && commands::SelectionStartsBeforeEnd(doc->GetSelection()))
            DoDeleteSelection(doc->GetSelection(), FALSE);
        // The key is used up even when nothing was deleted, so no key table further on acts on it.
        // With Ctrl or Alt held it is not taken here.
        return TRUE;
    }
    return CView::PreTranslateMessage(msg);
}
