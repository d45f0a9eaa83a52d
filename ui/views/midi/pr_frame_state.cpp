// The piano roll frame's saved state (writing and reading the record with its track positions
// and pattern block) and the two layout toggles that the record remembers: the track list column
// and the controller row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"
#include "ui/views/midi/pr_track_list.h"

namespace {

// The rectangle starts at zero, so a null pointer or a window not yet created gives 0.
int PaneHeight(CWnd* wnd) {
    RECT r{};
    if (wnd && wnd->m_hWnd)
        ::GetClientRect(wnd->m_hWnd, &r);
    return r.bottom - r.top;
}

}  // namespace

// ---------------------------------------------------------------- track list and controller

int CPianoRollViewFrame::GetTrackListWidth() const {
    // A width of 0 means that the list is hidden or that the splitter does not exist yet.
    return m_outer.m_hWnd ? m_outer.ColumnInfo(1).nCurSize : 0;
}

int CPianoRollViewFrame::GetControllerRowHeight() const {
    return m_inner.m_hWnd ? m_inner.RowInfo(3).nCurSize : 0;
}

// Moves width between the grid column and the track list column, remembering the list's width
// while it is hidden. With columns of 800 and 200, hiding stores 200 and gives 1000 and 0; showing
// again computes 1000 - 200 + 0 and restores 800 and 200.
void CPianoRollViewFrame::ToggleTrackList() {
    if (!m_outer.m_hWnd)
        return;
    int c0 = 0, min0 = 0, c1 = 0, min1 = 0;
    m_outer.GetColumnInfo(0, c0, min0);
    m_outer.GetColumnInfo(1, c1, min1);
    int width = 0;
    if (c1 > 0)
        m_trackListWidth = c1;
    else
        width = m_trackListWidth;
    m_outer.SetColumnInfo(1, width, min1);
    // The grid column gives up the new list width and gets back the old one, so the total stays
    // the same unless the result would be negative.
    m_outer.SetColumnInfo(0, std::max(0, c0 - width + c1), min0);
    m_outer.RecalcLayout();
    auto* frame = dynamic_cast<CFrameWnd*>(m_host);
    if (!frame)
        return;
    // A hidden list must not stay the active view, so the drum grid takes over. When the list
    // comes back it is made active itself.
    if (width == 0) {
        if (auto* drum = dynamic_cast<CView*>(GetInnerPane(1, 1)))
            frame->SetActiveView(drum, FALSE);
    } else if (CPianoRollTrackListView* list = GetTrackListView()) {
        frame->SetActiveView(list, FALSE);
    }
}

// Row 1 holds the drum grid, row 2 the piano roll and row 3 the controller pane. O and N are the
// old and new controller heights, D and P the current heights of the two grids. One of them is
// zero after a normal toggle, since closing stores O and opening reuses it.
void CPianoRollViewFrame::ToggleControllerPane() {
    if (!m_inner.m_hWnd)
        return;
    int O = 0, minC = 0, D = 0, minD = 0, P = 0, minP = 0;
    m_inner.GetRowInfo(3, O, minC);
    m_inner.GetRowInfo(1, D, minD);
    m_inner.GetRowInfo(2, P, minP);
    int N = 0;
    if (O > 0)
        m_controllerHeight = O;
    else
        N = m_controllerHeight;
    m_inner.SetRowInfo(3, N, minC);
    // The piano roll row absorbs the change whenever it is visible or the drum row is not. Opening
    // a controller of 120 under a roll of 500 leaves 500 - 120 + 0 = 380; closing it gives 380 - 0
    // + 120 = 500.
    if (D == 0 || P != 0) {
        m_inner.SetRowInfo(2, std::max(0, P - N + O), minP);
    } else if (N > 0) {
        // Only drums are visible, so the drum row makes room: a height of 400 with a controller of
        // 100 becomes 300.
        m_inner.SetRowInfo(2, 0, minP);
        m_inner.SetRowInfo(1, std::max(0, D - N + O), minD);
    } else {
        // With only drums left and the controller closing, the drum row is given the full client
        // height of the splitter.
        m_inner.SetRowInfo(1, PaneHeight(&m_inner), minD);
    }
    m_inner.RecalcLayout();
    if (N == 0) {
        if (CWnd* roll = GetInnerPane(2, 1); roll && roll->m_hWnd)
            ::InvalidateRect(roll->m_hWnd, nullptr, FALSE);
    }
    // The button shows the height actually set. If no height was remembered, N is 0 and the button
    // stays up.
    if (CChkBit* b = button(ID_PR_CONTROLLER_PANE))
        b->SetCheck(N > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- saving

std::vector<IPianoRollStatePart*> CPianoRollViewFrame::stateParts() const {
    // Collects the panes that take part in the saved state. The cast yields null for a missing
    // pane or one without the interface, so the list may be shorter. Saving and loading both go
    // through this function and thus visit the panes in the same order.
    std::vector<IPianoRollStatePart*> parts;
    // Drum grid, drum labels, piano roll, controller pane.
    for (auto [row, col] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 1}}) {
        if (auto* part = dynamic_cast<IPianoRollStatePart*>(GetInnerPane(row, col)))
            parts.push_back(part);
    }
    return parts;
}

// Gathers the window's settings into one record, adds track positions and the pattern block, and
// writes it all at the end. The current split between the drum and piano roll rows is also taken
// over into m_rowHeights on the way.
BOOL CPianoRollViewFrame::SaveState(CFile* file, int mode) {
    if (!file)
        return FALSE;
    CPianoRollState state;
    CPianoRollStateRecord& r = state.record;
    // Without a host window the placement stays zero apart from its length. Its rectangle is then
    // empty, which applyState takes as a record without a placement.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (m_host && m_host->m_hWnd)
        ::GetWindowPlacement(m_host->m_hWnd, &placement);
    // The record reserves a fixed 44 bytes: three 4-byte fields, two points of 8 and a rectangle
    // of 16. A different structure size would run into the neighbouring fields, so it stops the
    // build.
    static_assert(sizeof placement == 44);
    std::memcpy(r.Data() + pr_state::kPlacement, &placement, sizeof placement);
    // The ruler is the first source for the time zoom, and the fader stands in when there is none.
    // The value is stored as a whole number.
    ITimeRuler* ruler = GetTimeRuler();
    if (ruler)
        r.Set(pr_state::kTimeZoom, static_cast<std::int32_t>(ruler->GetZoom()));
    else if (CZoomFader* f = fader(ID_PR_TIME_FADER))
        r.Set(pr_state::kTimeZoom, static_cast<std::int32_t>(f->GetPos()));
    r.Set(pr_state::kPianoRollZoom, m_zoom[kNoteKind]);
    r.Set(pr_state::kTool, GetCheckedTool());
    for (IPianoRollStatePart* part : stateParts())
        part->WriteState(r, mode);
    if (m_outer.m_hWnd) {
        r.Set(pr_state::kGridColumnWidth, m_outer.ColumnInfo(0).nCurSize);
        r.Set(pr_state::kTrackListWidth, m_outer.ColumnInfo(1).nCurSize);
    }
    if (ruler) {
        r.Set(pr_state::kAbsoluteSnap, ruler->GetSnapChoice() ? 1 : 0);
        r.Set(pr_state::kSnapAmount, ruler->GetSnapAmount());
        r.Set(pr_state::kSnapMode, ruler->GetSnapMode());
        // With snapping off, the pair 1 and 0 is stored in place of the ruler's grid values.
        const bool on = ruler->GetSnapOn() != FALSE;
        r.Set(pr_state::kSnapValue0, on ? ruler->GetSnapGridValue(0) : 1);
        r.Set(pr_state::kSnapValue1, on ? ruler->GetSnapGridValue(1) : 0);
    }
    // The count and the positions pushed further down come from the same list, so they agree.
    r.Set(pr_state::kTrackCount, static_cast<std::int32_t>(m_tracks.List().size()));
    r.Set(pr_state::kEraseMode, m_eraseMode ? 1 : 0);
    if (m_inner.m_hWnd)
        r.Set(pr_state::kLabelColumnWidth, m_inner.ColumnInfo(0).nCurSize);
    r.Set(pr_state::kDrumZoom, m_zoom[kDrumKind]);
    r.Set(pr_state::kCustomGrid, m_customGrid ? 1 : 0);
    r.Set(pr_state::kGridFollowsSnap, m_gridFollowsSnap ? 1 : 0);
    r.Set(pr_state::kGridTicks, m_gridTicks);
    // The split is taken from the splitter only while both kinds of track are present. With one
    // kind the rows do not show a split between the two, and the last remembered heights are saved
    // instead.
    if (m_inner.m_hWnd && m_tracks.HasKind(kDrumKind) && m_tracks.HasKind(kNoteKind)) {
        m_rowHeights[kDrumKind] = m_inner.RowInfo(1).nCurSize;
        m_rowHeights[kNoteKind] = m_inner.RowInfo(2).nCurSize;
    }
    r.Set(pr_state::kDrumRowHeight, m_rowHeights[kDrumKind]);
    r.Set(pr_state::kPianoRollRowHeight, m_rowHeights[kNoteKind]);
    r.Set(pr_state::kControllerHeight, GetControllerRowHeight());
    // Tracks are stored by position, not by id. LoadState turns the positions back into ids with
    // TrackIdAt.
    for (std::int32_t id : m_tracks.List())
        state.positions.push_back(PositionOf(id));
    // The pattern is stored by file title and name only, without its notes. restorePattern looks
    // it up in the library when the state is read.
    CPianoRollPatternBlock& p = state.pattern;
    p.brushValue = m_brushValue;
    p.valueSource = m_valueSource ? 1 : 0;
    p.secondOption = m_secondOption ? 1 : 0;
    p.builtIn = m_builtInPattern ? 1 : 0;
    p.fileTitle = m_pattern.GetStyleName();
    p.patternName = m_pattern.GetName();
    return WritePianoRollState(*file, state, m_recent) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- reading

BOOL CPianoRollViewFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t size, int mode) {
    if (!file || !guid)
        return FALSE;
    std::int32_t zoom = 0;
    if (CZoomFader* f = fader(ID_PR_TIME_FADER))
        zoom = static_cast<std::int32_t>(f->GetPos());
    // The whole body is read and checked before anything of the window changes.
    CPianoRollState state;
    if (!ReadPianoRollState(*file, *guid, size, zoom, m_charWidth, state))
        return FALSE;
    // Only project data brings its own track list. In the other modes the window keeps the tracks
    // it has, and just the settings are applied.
    if (mode == kStateProjectData) {
        m_tracks.Clear();
        const std::int32_t count = TrackCount();
        for (std::int32_t position : state.positions) {
            // A position must lie within the current tracks: with 8 tracks, 0 to 7 are accepted
            // and 8 ends the load with FALSE before applyState runs.
            if (position < 0 || position >= count || !m_tracks.AppendTrack(TrackIdAt(position)))
                return FALSE;
        }
        // The current tracks are picked from the new list before the panes repaint.
        m_tracks.RepickCurrentTracks();
        repaintPanes();
        repaintTrackList(TRUE);
    }
    applyState(state, mode);
    return TRUE;
}

// Puts a record that was read into the window. The order matters: zooms come before the rows are
// recalculated, row heights before the roll is centred, and the pattern flags before the pattern
// lookup, which may overrule one of them.
void CPianoRollViewFrame::applyState(CPianoRollState& state, int mode) {
    const CPianoRollStateRecord& r = state.record;
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_host); frame && frame->m_hWnd) {
        WINDOWPLACEMENT placement{};
        std::memcpy(&placement, r.Data() + pr_state::kPlacement, sizeof placement);
        // The length field comes from the record as well and is set again, because Windows expects
        // the size of the structure there.
        placement.length = sizeof placement;
        // A record without a placement (all zero) leaves the window where it is.
        if (placement.rcNormalPosition.right > placement.rcNormalPosition.left &&
            placement.rcNormalPosition.bottom > placement.rcNormalPosition.top) {
            FitPlacementToScreen(this, &placement);
            ApplyWindowPlacement(this, frame, &placement);
        }
    }
    m_eraseMode = r.Get(pr_state::kEraseMode) ? TRUE : FALSE;
    m_customGrid = r.Get(pr_state::kCustomGrid) ? TRUE : FALSE;
    m_gridFollowsSnap = r.Get(pr_state::kGridFollowsSnap) ? TRUE : FALSE;
    // Zero or a negative grid size falls back to 960.
    m_gridTicks = r.Get(pr_state::kGridTicks) > 0 ? r.Get(pr_state::kGridTicks) : 960;
    // Only these six zoom steps are accepted. A stored 5, for instance, becomes 12 for the drum
    // grid and 2 for the piano roll.
    auto zoomStep = [](std::int32_t z, int fallback) {
        return z == 2 || z == 3 || z == 4 || z == 6 || z == 8 || z == 12 ? z : fallback;
    };
    m_zoom[kDrumKind] = zoomStep(r.Get(pr_state::kDrumZoom), 12);
    m_zoom[kNoteKind] = zoomStep(r.Get(pr_state::kPianoRollZoom), 2);
    ITimeRuler* ruler = GetTimeRuler();
    // The lower limit also covers a record without a zoom: 0 becomes 1.
    const float timeZoom =
        std::clamp(static_cast<float>(r.Get(pr_state::kTimeZoom)), 1.0f, kMaxTimeZoom);
    if (ruler)
        ruler->SetZoom(timeZoom);
    if (CZoomFader* f = fader(ID_PR_TIME_FADER))
        f->SetPos(timeZoom, FALSE);
    setFader(kNoteKind, m_zoom[kNoteKind]);
    setFader(kDrumKind, m_zoom[kDrumKind]);
    // The grids derive their rows from the zoom, so this follows the assignment of m_zoom.
    if (IPianoRollGrid* grid = GetPianoRollView())
        grid->RecalcRows();
    if (IPianoRollGrid* grid = GetDrumGridView())
        grid->RecalcRows();
    SelectTool(r.Get(pr_state::kTool));
    for (IPianoRollStatePart* part : stateParts())
        part->ReadState(r, mode);
    if (ruler) {
        ruler->SetSnapChoice(r.Get(pr_state::kAbsoluteSnap) ? TRUE : FALSE);
        // An older record states its amount in its own timebase; the amount is kept in 960.
        const std::int32_t timebase = r.Get(pr_state::kSnapTimebase);
        // An amount of 120 in a timebase of 480 becomes 120 * 960 / 480 = 240. The product is
        // formed in 64 bits because a large amount times 960 does not fit into 32. A timebase of 0
        // means the amount is taken as it is.
        const std::int64_t amount = timebase > 0
                                        ? std::int64_t{r.Get(pr_state::kSnapAmount)} * 960 / timebase
                                        : r.Get(pr_state::kSnapAmount);
        ruler->SetSnapAmount(static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, 0, 0x7FFFFFFF)));
        // Modes outside 0 to 6 are pulled to the nearer end.
        ruler->SetSnapMode(std::clamp(r.Get(pr_state::kSnapMode), 0, 6));
        ruler->SetSnapGridValue(0, r.Get(pr_state::kSnapValue0));
        ruler->SetSnapGridValue(1, r.Get(pr_state::kSnapValue1));
    }
    m_rowHeights[kDrumKind] = std::max(0, r.Get(pr_state::kDrumRowHeight));
    m_rowHeights[kNoteKind] = std::max(0, r.Get(pr_state::kPianoRollRowHeight));
    // Heights come from a file, so negative values become 0 and the controller row is also limited
    // from above.
    const int controller = std::clamp(r.Get(pr_state::kControllerHeight), 0, kMaxControllerRow);
    if (m_inner.m_hWnd) {
        // The splitter sets size and minimum together, so the existing minimum is read first and
        // passed back. The current size read with it is not used.
        int cur = 0, min = 0;
        m_inner.GetRowInfo(3, cur, min);
        m_inner.SetRowInfo(3, controller, min);
        m_inner.GetColumnInfo(0, cur, min);
        m_inner.SetColumnInfo(0, std::max(0, r.Get(pr_state::kLabelColumnWidth)), min);
        ApplyRowHeights(m_rowHeights[kDrumKind], m_rowHeights[kNoteKind], controller);
        if (CChkBit* b = button(ID_PR_CONTROLLER_PANE))
            b->SetCheck(controller > 0 ? 1 : 0);
    }
    if (m_outer.m_hWnd) {
        int c0 = 0, min0 = 0, c1 = 0, min1 = 0;
        m_outer.GetColumnInfo(0, c0, min0);
        m_outer.GetColumnInfo(1, c1, min1);
        const std::int32_t w0 = r.Get(pr_state::kGridColumnWidth), w1 = r.Get(pr_state::kTrackListWidth);
        // A track list that was hidden when saved has width 0. The list is then closed and its
        // space goes to the grid column: current widths of 700 and 200 become 900 and 0.
        if (w0 > 0 && w1 > 0) {
            m_outer.SetColumnInfo(0, w0, min0);
            m_outer.SetColumnInfo(1, w1, min1);
        } else {
            m_outer.SetColumnInfo(0, std::max(0, c0 + c1), min0);
            m_outer.SetColumnInfo(1, 0, min1);
        }
        m_outer.RecalcLayout();
    }
    // The now time, in whole ticks, comes into view.
    if (ruler) {
        // Time carries its fraction of a tick in the low 16 bits, and the two shifts clear them.
        // 5.75 ticks, 0x5C000, becomes 0x50000, which is 5.
        const std::int64_t now = ruler->GetNowTime() >> 16 << 16;
        CWnd* roll = GetInnerPane(2, 1);
        RECT client{};
        if (roll && roll->m_hWnd)
            ::GetClientRect(roll->m_hWnd, &client);
        const std::int64_t x = ruler->TimeToPixel(now);
        // The view scrolls only if the now time lies outside the visible width. The width counts
        // as at least 1, so a missing or zero-width pane still gives a valid range.
        if (x < 0 || x >= std::max<LONG>(1, client.right))
            ruler->CenterOnTime(now);
    }
    // The grids centre on their notes again, whatever rows the record held.
    if (auto* roll = dynamic_cast<CPianoRollView*>(GetInnerPane(2, 1)))
        SetTopRow(kNoteKind, roll->ComputeCentredTopRow());
    // A record without a pattern block leaves the brush value, its options and the recent list as
    // they are.
    if (state.hasPatternBlock) {
        const CPianoRollPatternBlock& p = state.pattern;
        m_brushValue = std::clamp(p.brushValue, 0, 127);
        m_valueSource = p.valueSource ? TRUE : FALSE;
        m_secondOption = p.secondOption ? TRUE : FALSE;
        m_builtInPattern = p.builtIn ? TRUE : FALSE;
        if (state.recent)
            m_recent.PrependFrom(*state.recent);
    }
    // This comes after the flags because a failed lookup turns the built-in pattern on. The brush
    // options follow last, so that they reflect the outcome.
    restorePattern(state.pattern);
    ApplyPatternBrushOptions();
}

// Finds the saved pattern by file title and name. On success m_pattern is replaced but
// m_builtInPattern is not touched, so a record can name a pattern and still have the built-in one
// in use. On failure m_pattern keeps its old value and the built-in pattern takes over.
void CPianoRollViewFrame::restorePattern(const CPianoRollPatternBlock& block) {
    CPatternLibrary& library = GetPatternLibrary();
    library.EnsureScanned();
    CStyle* style = nullptr;
    CPattern* pattern = nullptr;
    // The conditions depend on their order: style is valid only after it was found, and its
    // patterns can be searched only once the file is loaded. An empty title skips the lookup.
    if (!block.fileTitle.IsEmpty() && SUCCEEDED(library.FindStyleByName(block.fileTitle, &style)) &&
        style->EnsureLoaded() && SUCCEEDED(style->FindPatternByName(block.patternName, &pattern))) {
        m_pattern = *pattern;
        return;
    }
    m_builtInPattern = TRUE;
}
