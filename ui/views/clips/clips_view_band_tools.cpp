// What the split, zoom and mute tools ask of the clips pane when their gesture ends: the pane owns
// the band and the project access, so it splits the clips in the band's rows, zooms to the band
// (or scales one row's waveform to it) and mutes or unmutes the clips, or stretches of clips,
// that the band covers. Each edit is one undo step.
#include "ui/views/clips/clips_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/com/guid.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/clip_mute.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/views/base_document.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The ruler's zoom steps, as its own keys give them.
constexpr UINT kRulerZoomIn = 32940;
constexpr UINT kRulerZoomOut = 32941;


}  // namespace

// Equal ends are left as they are, so a band of no width or height stays one, and ZoomToBand and
// ForEachClipInBand can still tell a click by comparing the ends.
void CClipsView::NormalizeBand(SelectionRange* band) {
    if (!band)
        return;
    if (band->tEnd < band->tStart)
        std::swap(band->tStart, band->tEnd);
    if (band->bottom < band->top)
        std::swap(band->top, band->bottom);
}

// Both times are built on the sequence's own time server. With no selection or no sequence nothing
// is set, and the selection keeps the range it had.
void CClipsView::SetTimeRangeTicks(CTrkEvtSelection* selection, std::int64_t t1, std::int64_t t2) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!selection || !seq)
        return;
    selection->SetFromThru(CXTime(seq->GetTimeServer(), t1), CXTime(seq->GetTimeServer(), t2));
}

// Selects the tracks of the rows from firstRow to lastRow, both included, held within the rows
// that exist. The layer limits bind only at the two ends: from row 2, layer 1 to row 4, layer 0,
// row 2 gets layers 1 and up, row 3 all of them and row 4 layer 0 alone. With allLayers the two
// layer arguments are ignored.
void CClipsView::SelectBandRows(CTrkEvtSelection* selection, int firstRow, int firstLayer, int lastRow, int lastLayer,
                                BOOL allLayers) {
    const int count = GetRowCount();
    for (int row = std::max(firstRow, 0); row <= lastRow && row < count; ++row) {
        if (GetRowHeight(row) <= 0)
            continue;  // a hidden row
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (id < 0)
            continue;
        // A folder row has no layers of its own, so its member tracks are taken whole, whatever
        // the band's layer limits say.
        if (folder) {
            // Only the folder's tracks that still exist and have a strip.
            auto it = m_folderRows.find(id);
            if (it != m_folderRows.end())
                for (std::int32_t member : it->second.tracks)
                    if (TrackById(member) && GetRowOfTrack(member) >= 0)
                        selection->SelectTrack(member, TRUE, 0, 0xFFFFFFFFu);
            continue;
        }
        std::uint32_t low = 0;
        std::uint32_t high = 0xFFFFFFFFu;
        if (!allLayers) {
            if (row == firstRow)
                low = static_cast<std::uint32_t>(firstLayer);
            if (row == lastRow)
                high = static_cast<std::uint32_t>(lastLayer);
            // On a single row the limits can come in reverse, as with layers 3 and 1. Unswapped,
            // that range would hold no layer; swapped, it is 1 to 3. Over several rows the limits
            // belong to different rows and must not be exchanged.
            if (firstRow == lastRow && low > high)
                std::swap(low, high);
        }
        selection->SelectTrack(id, TRUE, low, high);
    }
}

// Calls visit once per track for each clip whose time window meets t1 to t2, with that window and
// a flag for the layer limits. Clips outside the limits are still visited, with FALSE, so the
// caller decides what becomes of them: splitting passes over them, while one kind of mute acts on
// them. Folder rows are walked only when folders is set.
void CClipsView::ForEachClipInBand(int firstRow, int firstLayer, int lastRow, int lastLayer, std::int64_t t1,
                                   std::int64_t t2, BOOL folders,
                                   const std::function<void(CStream*, std::int64_t, std::int64_t, BOOL)>& visit) {
    auto walkTrack = [&](CTrack* track, std::uint32_t low, std::uint32_t high) {
        // Several streams can share one clip, and the clip must be visited once. The walk runs
        // from the last stream to the first, so the last one that is not automation stands for the
        // clip.
        std::set<const void*> met;
        for (std::int32_t i = track->GetStreamCount(); i-- > 0;) {
            CStream* s = track->GetStreamAt(i);
            // Skipped before the clip is noted in met; otherwise an envelope could take the clip's
            // place and the stream with its material would be passed over.
            if (!s || s->GetStreamClass() == CStream::kClassAutomation)
                continue;
            // A stream without a clip counts as its own owner, so two such streams are not
            // mistaken for one.
            const void* owner = s->GetClipPtr() ? static_cast<const void*>(s->GetClipPtr()) : s;
            if (!met.insert(owner).second)
                continue;
            // The clip's window: the content range of a clip would follow the nodes of an
            // envelope that joined it.
            const std::int64_t cs = GetClipStartTicks(s);
            const std::int64_t ce = GetClipEndTicks(s);
            // Overlapping the band; a band of no width takes the clips that hold its time.
            const bool overlaps = t1 == t2 ? cs <= t1 && t1 < ce : cs < t2 && ce > t1;
            // Windows that only touch are left out. For a clip from 0 to 960, a band from 960 to
            // 1920 misses it; a click at 0 hits it and a click at 960 does not, so of two clips
            // end to end only the later one is taken.
            if (!overlaps)
                continue;
            const auto layer = static_cast<std::uint32_t>(ClipLayer(s));
            visit(s, cs, ce, layer >= low && layer <= high ? TRUE : FALSE);
        }
    };
    const int count = GetRowCount();
    for (int row = std::max(firstRow, 0); row <= lastRow && row < count; ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (folder) {
            auto it = m_folderRows.find(id);
            // Members get the full layer range, so a clip reached through a folder is reported as
            // inside.
            if (folders && it != m_folderRows.end())
                for (std::int32_t member : it->second.tracks)
                    if (CTrack* track = TrackById(member))
                        walkTrack(track, 0, 0xFFFFFFFFu);
            continue;
        }
        CTrack* track = TrackById(id);
        if (!track)
            continue;
        // The layer limits: from the first layer on the first row, up to the last layer on the
        // last row, in order on a row that is both.
        std::uint32_t low = 0;
        std::uint32_t high = 0xFFFFFFFFu;
        if (row == firstRow)
            low = static_cast<std::uint32_t>(firstLayer);
        if (row == lastRow)
            high = static_cast<std::uint32_t>(lastLayer);
        if (firstRow == lastRow && low > high)
            std::swap(low, high);
        walkTrack(track, low, high);
    }
}

// ------------------------------------------------------------------------------------- split

void CClipsView::SplitInBand() {
    // The split works through the selection: the band is turned into a time range, tracks and
    // clips, the command cuts what is selected, and the selection is then emptied. What the user
    // had selected before is not brought back.
    CTrkEvtSelection* selection = TrkSelection();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!selection || !seq)
        return;
    // A move of one pixel or less sideways is a click and makes one cut at the band's start; from
    // two pixels on it is a drag and cuts at both ends. Pressed at x 100, release at 101 is a
    // click and at 102 a drag.
    const BOOL moved = std::abs(m_ptMouse.x - m_nDownX) > 1 ? TRUE : FALSE;
    // The order matters: the band is put in order first, and rows and times are read from it only
    // after AdjustBand has had its chance to change it.
    NormalizeBand(&m_band);
    AdjustBand(&m_band);
    int firstRow = 0, firstLayer = 0, lastRow = 0, lastLayer = 0;
    BandRowRange(m_band, &firstRow, &firstLayer, &lastRow, &lastLayer);
    SetTimeRangeTicks(selection, m_band.tStart, m_band.tEnd);
    SelectBandRows(selection, firstRow, firstLayer, lastRow, lastLayer, FALSE);
    // The split command cuts the clips whose material is selected: a time range of no width
    // (a click) selects none of it, so the clips under the band are selected as well.
    const std::int64_t t1 = m_band.tStart;
    // For a click the range is closed to a single time even if the band's ends differ slightly, so
    // ForEachClipInBand takes just the clips that hold that time.
    const std::int64_t t2 = moved ? m_band.tEnd : m_band.tStart;
    ForEachClipInBand(firstRow, firstLayer, lastRow, lastLayer, t1, t2, TRUE,
                      [selection](CStream* clip, std::int64_t, std::int64_t, BOOL inside) {
                          if (inside)
                              selection->SelectClip(clip);
                      });
    InvalidateSelectedTracks();
    // If the allocation fails, the edit is skipped but the cleanup below still runs.
    if (auto command = std::unique_ptr<CCmdSplitClips>(new (std::nothrow) CCmdSplitClips)) {
        const CXTime first(seq->GetTimeServer(), m_band.tStart);
        const CXTime second(seq->GetTimeServer(), m_band.tEnd);
        // The command is handed on only when it has really split something; otherwise the
        // unique_ptr deletes it and no empty undo step is left.
        if (command->SplitAt(selection, first, moved ? &second : nullptr) && command->IsDone())
            commands::PushOrTakeBack(m_doc, command.release());
    }
    // This has to come before SelectNone, while the tracks to repaint are still selected.
    InvalidateSelectedTracks();
    selection->SelectNone();
    NotifySelection(nullptr);
}

// -------------------------------------------------------------------------------------- zoom

void CClipsView::ZoomRulerToRange(std::int64_t from, std::int64_t thru) {
    if (!m_pRuler || thru <= from || m_rcClient.right <= 0)
        return;
    // A quarter is 960 << 16 = 62914560 ticks, and the zoom is in pixels per quarter. A range of
    // 251658240 ticks is 4 quarters, so in a pane 800 pixels wide the zoom is 200.
    const double quarters = static_cast<double>(thru - from) / static_cast<double>(std::int64_t{960} << 16);
    const double zoom = m_rcClient.right / quarters;
    // A zoom outside the ruler's limits is dropped, not clamped: neither scale nor scroll changes.
    if (zoom < ITimeRuler::kMinZoom || zoom > ITimeRuler::kMaxZoom)
        return;
    m_pRuler->SetZoom(static_cast<float>(zoom));
    m_pRuler->SyncScroll(from, thru);
}

// Copies the zooms now in force back to the faders, so it must run after the zoom has been
// changed. Either fader may be missing from the frame.
void CClipsView::SyncZoomFaders(CTrackViewFrame* frame) {
    if (!frame)
        return;
    if (auto* time = dynamic_cast<CZoomFader*>(frame->GetControl(ID_TV_TIME_FADER)); time && m_pRuler)
        time->SetPos(m_pRuler->GetZoom(), FALSE);
    if (auto* rows = dynamic_cast<CZoomFader*>(frame->GetControl(ID_TV_TRACK_FADER)))
        rows->SetPos(static_cast<float>(frame->GetTrackRowZoom()), FALSE);
}

void CClipsView::ReturnFromZoomTool(CTrackViewFrame* frame) {
    // The strips can ask to keep the zoom tool; a frame without strips does not keep it. The
    // command is posted, not sent, so it is handled only after the current mouse message is done
    // with.
    CTrackView* strips = frame ? frame->GetTrackView() : nullptr;
    if (!frame || (strips && strips->KeepsZoomTool()))
        return;
    ::PostMessageW(frame->GetSafeHwnd(), WM_COMMAND, kCmdZoomTool, 0);
}

void CClipsView::ZoomRowToBand() {
    NormalizeBand(&m_band);
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (!m_strips || !frame)
        return;
    const int row = m_nDownRow;
    auto* zoom = dynamic_cast<CZoomTool*>(GetTool(CMouseTool::kZoomTool));
    // With one channel chosen the band lies in half of the row, so it has to grow to half the
    // row's height, not all of it. For a row 100 high at scale 1, a band of 25 in the upper
    // channel gives 100 * 1 / (25 * 2) = 2; with all channels a band of 50 gives 2 as well.
    const double f = zoom && zoom->GetWaveZoom() == CZoomTool::kAllChannels ? 1.0 : 2.0;
    const int bandHeight = m_band.bottom - m_band.top;
    // A band of no height (the pointer on the channel's centre line) would give an infinite
    // scale: the row keeps the one it has.
    if (bandHeight > 0)
        frame->SetRowScale(row, GetRowHeight(row) * frame->GetRowScale(row) / (bandHeight * f));
    ZoomRulerToRange(m_band.tStart, m_band.tEnd);
    SyncZoomFaders(frame);
    if (GetSafeHwnd())
        Invalidate(TRUE);
    ReturnFromZoomTool(frame);
}

void CClipsView::ZoomToBand(POINT point, BOOL select) {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    int row = 0;
    // A pointer dragged above the pane is tested as if it were at its top edge.
    HitTestRow(std::max<LONG>(point.y, 0), &row, nullptr, nullptr);
    const int count = GetRowCount();
    // The rows come from where the button went down and came up, not from the band's edges, and
    // the drag may run either way.
    const int firstRow = std::min(row, m_nDownRow);
    const int lastRow = std::max(row, m_nDownRow);
    NormalizeBand(&m_band);
    if (CTrkEvtSelection* selection = select ? TrkSelection() : nullptr) {
        SetTimeRangeTicks(selection, m_band.tStart, m_band.tEnd);
        SelectBandRows(selection, firstRow, 0, lastRow, 0, TRUE);
        InvalidateSelectedTracks();
        NotifySelection(this);
    }
    // A band flat in either direction is enough to count as a click, since there is then no area
    // to zoom to.
    if (m_band.tStart == m_band.tEnd || m_band.top == m_band.bottom) {
        // A click: one step in (out with Alt), centred on the click.
        const BOOL out = IsAltDown();
        if (frame)
            frame->ZoomRows(0, out ? FALSE : TRUE);
        if (m_pRuler) {
            m_pRuler->OnRulerCommand(out ? kRulerZoomOut : kRulerZoomIn);
            m_pRuler->CenterOnTime(m_band.tStart);
        }
        if (m_strips) {
            // Puts the clicked row about halfway down the page. The sum is done in visible indexes
            // and turned back into a row: index 10 with 8 rows shown gives 10 - 4 = 6 as the top,
            // and near the start it stops at 0.
            const int shown = std::max(GetPageRowCount(), 1);
            const int top = std::max(RowToVisibleIndex(firstRow) - shown / 2, 0);
            m_strips->SetTopRow(CTVStateManager::kTrackRows, VisibleIndexToRow(top));
            NotifyScroll(0, 0);
        }
        BOOL folder = FALSE;
        // A click below the last row gives -1 and, like a click on a folder row, leaves the
        // current track alone.
        const std::int32_t id = firstRow < count ? GetRowTrackId(firstRow, &folder) : -1;
        if (auto* base = dynamic_cast<CBaseDocument*>(m_doc); base && !folder && id >= 0 && TrackById(id))
            base->SetCurrentTrack(id, TRUE);
    } else {
        // An m_nZoomAxes of 2 leaves the rows as they are, 1 leaves the time, and other values
        // zoom both. The last row is held to the last existing one, because the drag may end below
        // it.
        if (m_nZoomAxes != 2 && frame && count > 0)
            frame->FitRowRange(firstRow, std::min(lastRow, count - 1));
        if (m_nZoomAxes != 1)
            ZoomRulerToRange(m_band.tStart, m_band.tEnd);
    }
    SyncZoomFaders(frame);
    if (GetSafeHwnd())
        Invalidate(TRUE);
    ReturnFromZoomTool(frame);
}

// The result says only whether any stream was found, not how many. The list is emptied first, so
// nothing from an earlier call stays in it.
int CClipsView::CollectFolderStreamsAt(int x, std::int32_t folderId, std::vector<CStream*>* out) {
    if (!out)
        return 0;
    out->clear();
    HitTestFolderBar(x, folderId, nullptr, nullptr, out, nullptr, nullptr);
    return out->empty() ? 0 : 1;
}

// Makes the band symmetric about the centre of the chosen channel, as far out as the pointer is,
// and keeps it within that channel. In the upper channel of a row with top 100 and height 80 the
// centre is 120 and the limits are 100 to 140: a pointer at y 130 gives 110 to 130, and one at 170
// gives the whole 100 to 140.
void CClipsView::FitBandToPoint(SelectionRange* band, POINT point) {
    auto* zoom = dynamic_cast<CZoomTool*>(GetTool(CMouseTool::kZoomTool));
    if (!band)
        return;
    const int top = GetRowTop(m_nDownRow);
    const int h = GetRowHeight(m_nDownRow);
    const int mode = zoom ? zoom->GetWaveZoom() : 0;
    int centre = 0;
    int low = top;
    int high = top + h;
    switch (mode) {
        case CZoomTool::kUpperChannel:
            centre = static_cast<int>(top + h / 4.0 + 0.5);
            high = top + h / 2;
            break;
        case CZoomTool::kLowerChannel:
            centre = static_cast<int>(top + 3.0 * h / 4.0 + 0.5);
            low = top + h / 2;
            break;
        case CZoomTool::kAllChannels: centre = static_cast<int>(top + h / 2.0 + 0.5); break;
        // The centre stays 0 here, so the upper edge is held to the row's top and the lower one
        // follows the pointer: with top 100, a pointer at y 130 gives 100 to 130.
        default: break;
    }
    const int d = std::abs(centre - static_cast<int>(point.y));
    band->top = std::max(centre - d, low);
    band->bottom = std::min(centre + d, high);
}

// -------------------------------------------------------------------------------------- mute

namespace {

// A clip the mute band acts on: the state it gets and, for a time range, the stretch.
struct MuteTarget {
    CStream* clip = nullptr;
    // Non-zero mutes the clip, 0 makes it heard.
    std::int32_t mute = 0;
    // In ticks, already cut to the clip's window; read only when the mute works on time ranges.
    std::int64_t from = 0;
    std::int64_t thru = 0;
};

// GetClip hands over a reference that must be released here, so the flag is read first. A stream
// without a clip counts as not muted.
BOOL ClipMuted(CStream* stream) {
    CClip* clip = stream ? stream->GetClip() : nullptr;
    if (!clip)
        return FALSE;
    const BOOL muted = clip->TestFlags(CClip::kMuted) ? TRUE : FALSE;
    clip->Release();
    return muted;
}

}  // namespace

// Finds the stretch around the given time over which the mute envelope keeps one value. With
// points 0, 1, 1, 0 at 0, 100, 200, 300 and the value 1 at time 150, the stretch is 100 to 300. A
// side on which the value does not change keeps the content's limit, and without an envelope or
// points the whole content is returned. Both out pointers must be valid.
void CClipsView::MuteStretchAt(CStream* clip, std::int64_t at, std::int64_t contentStart, std::int64_t contentEnd,
                               std::int64_t* from, std::int64_t* thru) {
    *from = contentStart;
    *thru = contentEnd;
    CStream* envelope = clip ? clip->FindLinkedEnvelopeStream(commands::kClipMuteParameter) : nullptr;
    const std::int32_t n = envelope ? envelope->GetEventCount() : 0;
    if (n == 0)
        return;
    const double value = MuteValueAt(envelope, at);
    auto pointAt = [envelope](std::int32_t i, std::int64_t* ticks) {
        std::int64_t t = 0;
        CEvent* e = envelope->GetEvent(i, &t);
        *ticks = t;
        // A point without an event or shape reads as 0.
        const CShapeEvent* shape = e ? e->GetShape() : nullptr;
        return shape ? shape->GetStartValue() : 0.0;
    };
    // The end: the first point at or after the time whose value differs.
    std::int32_t change = n;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t t = 0;
        const double v = pointAt(i, &t);
        if (t >= at && v != value) {
            change = i;
            *thru = t;
            break;
        }
    }
    // The start: back from there over the points of the same value, to the earliest of them.
    std::int32_t j = change - 1;
    std::int64_t t = 0;
    // Stops on the nearest earlier point of another value, so the stretch starts one point later.
    // If j runs down to -1 there is no such point, and the start stays at the content's start.
    while (j >= 0 && pointAt(j, &t) == value)
        --j;
    if (j >= 0 && j + 1 < n)
        pointAt(j + 1, from);
}

void CClipsView::MuteInBand(int, int, BOOL rangeMode, int kind, BOOL dragged) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq)
        return;
    ITimeConvert* conv = seq->GetTimeServer();
    NormalizeBand(&m_band);
    int firstRow = 0, firstLayer = 0, lastRow = 0, lastLayer = 0;
    BandRowRange(m_band, &firstRow, &firstLayer, &lastRow, &lastLayer);
    const std::int64_t t1 = m_band.tStart;
    const std::int64_t t2 = m_band.tEnd;

    std::vector<MuteTarget> targets;
    // The targets are gathered first and edited afterwards, so no edit changes the streams during
    // the walk. Folder rows are left out.
    ForEachClipInBand(firstRow, firstLayer, lastRow, lastLayer, t1, t2, FALSE,
                      [&](CStream* s, std::int64_t cs, std::int64_t ce, BOOL inside) {
                          MuteTarget target{s, 0, t1, t2};
                          if (kind == 3) {
                              // Clips within the band's layers become heard, and those of the same
                              // tracks and time on other layers are muted.
                              target.mute = inside ? 0 : 1;
                          } else if (kind == 2) {
                              if (!inside)
                                  return;
                              // Each clip is turned over from its own state, so a band over a
                              // mixed set mutes some clips and unmutes others.
                              target.mute = ClipMuted(s) ? 0 : 1;
                          } else {
                              // These kinds go by the band's lane alone and ignore the inside
                              // flag: 0 mutes, the other unmutes.
                              if (ClipLayer(s) != m_band.lane)
                                  return;
                              target.mute = kind == 0 ? 1 : 0;
                          }
                          // A click has no width to act on, so it takes the stretch of even mute
                          // state around the clicked time. Kind 3 keeps the band's own times even
                          // without a drag.
                          if (kind != 3 && !dragged)
                              MuteStretchAt(s, t1, cs, ce, &target.from, &target.thru);
                          // A band from 100 to 500 over a clip from 200 to 400 gives the stretch
                          // 200 to 400.
                          target.from = std::max(target.from, cs);
                          target.thru = std::min(target.thru, ce);
                          targets.push_back(target);
                      });

    // Nothing was hit, so only the area of the drawn band needs repainting; it has to be worked
    // out before Clear empties the band.
    if (targets.empty()) {
        if (GetSafeHwnd()) {
            RECT r{X16(t1 - m_tOrigin), m_band.top, X16(t2 - m_tOrigin), m_band.bottom};
            InvalidateRect(&r, TRUE);
        }
        m_band.Clear();
        return;
    }
    auto MuteMode = [](std::int32_t mute) { return mute ? commands::kMute : commands::kMakeHeard; };
    if (targets.size() == 1) {
        const MuteTarget& t = targets.front();
        if (rangeMode)
            commands::RunClipMuteByTimeOnStream(t.clip, CXTime(conv, t.from), CXTime(conv, t.thru), MuteMode(t.mute),
                                                nullptr);
        else
            commands::RunClipMute(m_doc, t.clip, t.mute, nullptr);
    } else {
        // With several targets the actions are not run one by one: each maker builds its action
        // when RunAsOneStep asks for it, and all go under one group name. A maker holds its own
        // copy of the target, not a reference to the loop variable.
        std::vector<std::function<CUndoAction*()>> makers;
        for (const MuteTarget& t : targets)
            makers.emplace_back([this, conv, rangeMode, t, MuteMode]() -> CUndoAction* {
                if (rangeMode)
                    return commands::NewClipMuteByTime(t.clip, CXTime(conv, t.from), CXTime(conv, t.thru),
                                                       MuteMode(t.mute), nullptr);
                return commands::NewClipMuteUndoAction(m_doc, t.clip, t.mute, nullptr);
            });
        clips_tools::RunAsOneStep(m_doc, CMuteTool::kGroupName, makers);
    }
    if (GetSafeHwnd())
        Invalidate(FALSE);
}
