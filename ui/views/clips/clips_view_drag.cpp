// The drag of clips: the preparation at the press, the drag run from the pane, the pane as a
// drop target for it, and the ghost pictures shown while it moves.

#include "ui/views/clips/clips_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/ole_drag.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/drag_drop_options.h"
#include "foundation/persist/mem_stream_file.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/paste_command.h"
#include "model/undo/undo_history.h"
#include "ui/shell/fade_settings.h"
#include "ui/shell/quorvane_app.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "model/time/tempo_map.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_state_manager.h"

// ------------------------------------------------------------------------- drag state, tokens

ClipDragState::~ClipDragState() {
    // ClearItems frees the ghost bitmaps while the items still hold their handles. ClearGhosts
    // then finds an empty list and frees the two bitmaps that belong to no item, background and
    // compose.
    ClearItems();
    ClearGhosts();
}

// Drops the pictures but keeps the items, so a later DrawDragFeedback can build the ghosts again.
// Each handle is nulled after it is deleted, which makes a second call harmless: RunClipDrag calls
// this at its end and the destructor calls it again.
void ClipDragState::ClearGhosts() {
    for (ClipDragItem& item : items) {
        if (item.ghost)
            ::DeleteObject(item.ghost);
        item.ghost = nullptr;
        item.ghostSize = SIZE{0, 0};
    }
    if (background)
        ::DeleteObject(background);
    if (compose)
        ::DeleteObject(compose);
    background = compose = nullptr;
    backgroundSize = composeSize = SIZE{0, 0};
    // With the null background, these values make the next DrawDragFeedback take a new picture of
    // the pane instead of reusing one from an earlier drag or scroll position.
    cacheOrigin = -1;
    cacheTop = -1;
}

// The bitmaps have to be deleted before the vector is emptied, because afterwards nothing holds
// their handles.
void ClipDragState::ClearItems() {
    for (ClipDragItem& item : items)
        if (item.ghost)
            ::DeleteObject(item.ghost);
    items.clear();
}

namespace {

// Maps a number to a pane so that the drag data can carry the number instead of a pointer. Once a
// pane's token is revoked, the lookup finds nothing and no stale pointer is followed.
struct ClipsPaneTokens {
    std::map<std::uint32_t, CClipsView*> panes;
    std::uint32_t next = 1;
};
ClipsPaneTokens& clipsPaneTokens() {
    static ClipsPaneTokens tokens;
    return tokens;
}

constexpr std::size_t kClipsPaneTokenBytes = 4;

}  // namespace

// Tokens count up from 1: the first pane gets 1, the next 2. Zero is kept out because it means "no
// token" both to GetPaneToken, which registers on 0, and to ReadClipsPaneDragData, which refuses
// it.
std::uint32_t RegisterClipsPaneToken(CClipsView* pane) {
    ClipsPaneTokens& t = clipsPaneTokens();
    // A wrapped count skips 0 and every token still in use.
    std::uint32_t token = t.next++;
    while (token == 0 || t.panes.count(token) != 0)
        token = t.next++;
    t.panes[token] = pane;
    return token;
}

// Erasing a token that is not in the map does nothing, so revoking twice, or revoking 0, is
// harmless.
void RevokeClipsPaneToken(std::uint32_t token) { clipsPaneTokens().panes.erase(token); }

CClipsView* FindClipsPaneByToken(std::uint32_t token) {
    auto& panes = clipsPaneTokens().panes;
    auto it = panes.find(token);
    return it == panes.end() ? nullptr : it->second;
}

// Turns the bytes of the pane format back into a pane. The size must be exactly four bytes, as
// OnRenderFileData writes them; null data, another size, token 0 and a revoked token all give
// null.
CClipsView* ReadClipsPaneDragData(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size != kClipsPaneTokenBytes)
        return nullptr;
    std::uint32_t token = 0;
    // Copied rather than read through a cast pointer, since the byte buffer promises no alignment
    // for a 32-bit value.
    std::memcpy(&token, bytes, kClipsPaneTokenBytes);
    CClipsView* pane = token != 0 ? FindClipsPaneByToken(token) : nullptr;
    // Only a drag in progress has a block to describe: a living pane whose drag is over names
    // none, or its last drag's block would be dropped again.
    return pane && pane->GetClipDragState().running ? pane : nullptr;
}

// The process id is part of the format's name because a token means something only in the process
// that issued it. Process 4660 registers a name ending in "ProcessID=1234", so another running
// instance asks for a different format and does not find this one. The static makes the
// registration happen once.
CLIPFORMAT GetClipsPaneFormat() {
    static const CLIPFORMAT format = [] {
        char name[64];
        std::snprintf(name, sizeof name, "Quorvane 7.0 ClipsView ProcessID=%x",
                      static_cast<unsigned>(::getpid()));
        // Widening char by char is enough here, as the name holds only ASCII characters.
        std::u16string wide(name, name + std::strlen(name));
        return static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(wide.c_str()));
    }();
    return format;
}

// ------------------------------------------------------------------------- sources and target

namespace {

// The data of a clip drag: the pane format (the source pane's token) and a Standard MIDI File
// of the selection, each rendered only when a target asks.
class CClipsViewDataSource final : public COleDataSource {
public:
    // Only announces the formats; the bytes are made in OnRenderFileData when a target asks. The
    // MIDI format is left out when its id is 0, which means it was not registered.
    explicit CClipsViewDataSource(CClipsView* view) : m_view(view) {
        DelayRenderFileData(GetClipsPaneFormat());
        if (CClipsView::GetMidiFileFormat() != 0)
            DelayRenderFileData(CClipsView::GetMidiFileFormat());
    }
    // Answers a target's request for one of the announced formats. The pane format costs four
    // bytes, while the MIDI file first copies the selection through RenderSelectionAsMidiFile. Any
    // other format is refused with FALSE.
    BOOL OnRenderFileData(CLIPFORMAT format, std::vector<std::uint8_t>* file) override {
        if (!m_view || !file)
            return FALSE;
        if (format == GetClipsPaneFormat()) {
            // GetPaneToken registers the pane if it has no token yet, so the number written here
            // can be found again by ReadClipsPaneDragData.
            const std::uint32_t token = m_view->GetPaneToken();
            file->resize(kClipsPaneTokenBytes);
            std::memcpy(file->data(), &token, kClipsPaneTokenBytes);
            return TRUE;
        }
        if (format == CClipsView::GetMidiFileFormat())
            return m_view->RenderSelectionAsMidiFile(file);
        return FALSE;
    }

private:
    CClipsView* m_view;
};

class CClipsViewDropSource final : public COleDropSource {
public:
    // The base class decides whether the drag goes on; this override only notes the answer. The
    // flag is rewritten on each query, so after DoDragDrop returns it reflects the last answer,
    // and RunClipDrag copies it into the drag state.
    SCODE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override {
        const SCODE answer = COleDropSource::QueryContinueDrag(escapePressed, keyState);
        cancelled = answer == DRAGDROP_S_CANCEL ? TRUE : FALSE;
        return answer;
    }
    BOOL cancelled = FALSE;
};

// The pane's own target; the track view's target hands it every drag that brings no files.
class CClipsViewDropTarget final : public COleDropTarget {
public:
    explicit CClipsViewDropTarget(CClipsView* view) : m_view(view) {}
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keyState, POINT point) override {
        return m_view->OnDragEnter(data, keyState, point);
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, POINT point) override {
        return m_view->OnDragOver(data, keyState, point);
    }
    void OnDragLeave(CWnd*) override { m_view->OnDragLeave(); }
    DROPEFFECT OnDragScroll(CWnd*, DWORD keyState, POINT point) override { return m_view->OnDragScroll(keyState, point); }
    DROPEFFECT OnDropEx(CWnd*, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed,
                        POINT point) override {
        return m_view->OnDropEx(data, defaultEffect, allowed, point);
    }
    // Sends the plain drop through the same path as OnDropEx, with its one effect as both the
    // default and the allowed effect, and reports success for any result other than
    // DROPEFFECT_NONE.
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, POINT point) override {
        return m_view->OnDropEx(data, effect, effect, point) != DROPEFFECT_NONE ? TRUE : FALSE;
    }

private:
    CClipsView* m_view;
};

}  // namespace

// The token is taken on first use, so a pane that never drags or is never asked for its data
// occupies no entry in the table.
std::uint32_t CClipsView::GetPaneToken() {
    if (m_paneToken == 0)
        m_paneToken = RegisterClipsPaneToken(this);
    return m_paneToken;
}

COleDropTarget* CClipsView::GetClipDropTarget() {
    if (!m_clipDropTarget)
        m_clipDropTarget = std::make_unique<CClipsViewDropTarget>(this);
    return m_clipDropTarget.get();
}

// ------------------------------------------------------------------------- preparation

void CClipsView::PrepareClipDrag(CTrkEvtSelection* selection, POINT point, int pressRow, BOOL folderPress,
                                 CStream* clip, BOOL shift) {
    // Records everything the later drag needs: the block's rows, layer and time range, where
    // inside the block the pointer grabbed it, the items to draw as ghosts, and the snap
    // correction. OnDragOver, OnDropEx and DrawDragFeedback read these values instead of measuring
    // the selection again.
    ClipDragState& d = m_clipDrag;
    if (!selection || !m_pRuler)
        return;
    const std::int64_t from = selection->GetFrom().GetTicks64();
    const std::int64_t thru = selection->GetThru().GetTicks64();
    d.downTicks = from;

    // The block's rows and first layer.
    int firstRow = INT32_MAX;
    int lastRow = INT32_MIN;
    std::uint32_t layer = UINT32_MAX;
    std::set<std::int32_t> layers;
    const int count = GetRowCount();
    // Collects a track row's selected streams, leaving out automation. Streams that share one clip
    // object count once, keyed by the clip pointer; a stream without a clip is keyed by itself.
    // Folder rows and rows without a track give nothing and return false.
    auto selectedStreams = [&](int row, std::vector<CStream*>* out) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        CTrack* track = folder ? nullptr : TrackById(id);
        if (!track)
            return false;
        std::set<const void*> met;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (!s || s->GetStreamClass() == CStream::kClassAutomation || !selection->IsStreamSelected(s))
                continue;
            const void* owner = s->GetClipPtr() ? static_cast<const void*>(s->GetClipPtr()) : s;
            if (met.insert(owner).second)
                out->push_back(s);
        }
        return true;
    };
    // With the press on a folder row, a member track's material also counts at its folder's row.
    CSeq* project = m_doc ? m_doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = project ? project->GetFolderColl() : nullptr;
    // Finds the row of the folder that holds a track's row. It gives back the row itself when the
    // press was not on a folder, when the row is a folder, or when the track lies in no folder, so
    // callers can take the minimum and maximum without special cases.
    auto folderRowOf = [&](int r) {
        BOOL isFolder = FALSE;
        const std::int32_t id = GetRowTrackId(r, &isFolder);
        std::int32_t folderId = -1;
        if (!folderPress || isFolder || !folders || folders->FindFolderOfTrack(id, &folderId) != S_OK)
            return r;
        for (int f = 0; f < count; ++f) {
            BOOL rowIsFolder = FALSE;
            if (GetRowTrackId(f, &rowIsFolder) == folderId && rowIsFolder)
                return f;
        }
        return r;
    };
    // Finds the block's top and bottom rows and the lowest layer used on the top row. If row 3 is
    // the first with material and its clips lie on layers 2 and 1, the first clip sets row 3 and
    // layer 2, and the second lowers the layer to 1.
    for (int r = 0; r < count; ++r) {
        std::vector<CStream*> streams;
        selectedStreams(r, &streams);
        const int rf = streams.empty() ? r : folderRowOf(r);
        for (CStream* s : streams) {
            const std::int32_t k = ClipLayer(s);
            if (std::min(r, rf) < firstRow) {
                firstRow = std::min(r, rf);
                layer = static_cast<std::uint32_t>(k);
            } else if (r == firstRow) {
                layer = std::min(layer, static_cast<std::uint32_t>(k));
            }
            lastRow = std::max(lastRow, std::max(r, rf));
            layers.insert(k);
        }
    }
    // The pressed folder row is made part of the block even if none of its own material set the
    // bounds, so the grabbed row lies between firstRow and lastRow.
    if (folderPress) {
        if (pressRow < firstRow)
            firstRow = pressRow;
        else if (pressRow == firstRow)
            layer = 0;
        lastRow = std::max(lastRow, pressRow);
    }
    // Nothing selected was found on any row, so the pressed row alone stands for the block.
    // Without this the INT32 limits would flow into the row arithmetic below.
    if (firstRow == INT32_MAX) {
        firstRow = lastRow = pressRow;
        layer = 0;
    }
    // UINT32_MAX is still here when only the folder press set the first row and no clip supplied a
    // layer. The block then counts as starting on layer 0.
    if (layer == UINT32_MAX)
        layer = 0;
    // Dragging is not prepared while recording. Up to here only downTicks has been written, so the
    // items and the rest of the drag state stay as they were.
    if (IsRecording())
        return;

    // The items go first, together with their ghosts; ClearGhosts then drops the background and
    // compose bitmaps, so the new drag takes a fresh picture of the pane.
    d.ClearItems();
    d.ClearGhosts();

    // Only material within one client width of the pointer becomes an item.
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    // With the pointer at x = 300 in a pane 800 pixels wide, the window runs from pixel -500 to
    // pixel 1100. Its start is held at time 0, because the pixels left of the origin can lie
    // before the project begins.
    const std::int64_t windowStart = std::max<std::int64_t>(m_tOrigin + m_pRuler->PixelToTime(point.x - width), 0);
    const std::int64_t windowEnd = m_tOrigin + m_pRuler->PixelToTime(point.x + width);

    d.startTicks = from;
    d.startRow = firstRow;
    d.startRowTop = GetRowClientTop(firstRow);
    d.blockWidth = m_pRuler->TimeToPixel16(thru - from);
    d.rowCount = lastRow - firstRow + 1;
    // The client x of the block's start, and from it the distance to the pointer. If the block
    // starts at x = 120 and the press is at 150, grabX is 30, and OnDragOver later takes the time
    // at point.x - 30 as the block's new start.
    const int leftX = static_cast<int>(m_pRuler->TimeToPixel(from) - m_pRuler->TimeToPixel(m_tOrigin));
    d.grabX = point.x - leftX;
    d.grabY = point.y - GetRowClientTop(firstRow);

    DragAnchor& record = m_dragAnchor;
    record.Clear();
    record.range.tStart = from;
    record.range.tEnd = thru;
    // The anchor counts in visible strip positions, not in rows, so hidden rows take no space in
    // it. DragTarget works from this record, and it is also what another pane copies when the drag
    // comes over it.
    record.range.top = RowToVisibleIndex(firstRow);
    record.range.bottom = RowToVisibleIndex(lastRow);
    record.range.lane = static_cast<std::int32_t>(layer);
    record.range.endLane = static_cast<std::int32_t>(layer);
    // Counts the distinct layers over all rows of the block, not just those of the first row, and
    // is at least 1 even for a block without clips.
    record.range.laneCount = std::max<std::int32_t>(1, static_cast<std::int32_t>(layers.size()));
    // The span is the distance between the first and last position, so it is 0 for a block of one
    // row, where rowCount is 1.
    record.rowSpan = record.range.bottom - record.range.top;
    record.grabRowOffset = RowToVisibleIndex(pressRow) - record.range.top;
    record.grabTimeOffset = m_tOrigin + m_pRuler->PixelToTime(point.x) - from;
    d.layerAtPress = static_cast<std::int32_t>(layer);
    d.snapOffset = 0;
    d.anchorTime = from;
    // The block's own place serves as the first "old" area, so the first DrawDragFeedback has a
    // valid range to unite with the new one.
    d.lastGhostRange = record.range;

    // The items, row by row.
    for (int r = firstRow; r <= lastRow && r < count; ++r) {
        BOOL isFolder = FALSE;
        const std::int32_t rowItem = GetRowTrackId(r, &isFolder);
        if (isFolder) {
            if (folderPress)
                AddFolderBarItems(rowItem, r - firstRow, from, thru, windowStart, windowEnd);
            continue;
        }
        std::vector<CStream*> streams;
        selectedStreams(r, &streams);
        for (CStream* s : streams) {
            std::int64_t start = GetClipStartTicks(s);
            std::int64_t end = GetClipEndTicks(s);
            // A partly selected clip is cut to the selection, while a wholly selected one keeps
            // its own bounds. With a selection from 960 to 1920, a clip from 480 to 2400 that is
            // only partly selected gives an item from 960 to 1920.
            if (!selection->IsStreamWhollySelected(s, TRUE)) {
                start = std::max(start, from);
                end = std::min(end, thru);
            }
            // The start is cut to the window before timeOffset is taken from it, so the ghost
            // begins where its kept part lies. With the block at 0 and the window starting at
            // 5000, a clip that starts at 0 gets a timeOffset of 5000.
            start = std::max(start, windowStart);
            if (start > windowEnd || end < windowStart || end <= start)
                continue;
            ClipDragItem item;
            item.rowOffset = r - firstRow;
            item.start = start;
            item.timeOffset = start - from;
            item.end = std::min(end, windowEnd);
            item.streams = {s};
            d.items.push_back(std::move(item));
        }
    }

    // The grab point's correction for snapping. With the ruler snapping relative to the grid,
    // the block keeps its distance from the grid. Snapping to the grid itself, a pressed audio
    // clip with a snap point puts that point on the grid rather than its start; any other block
    // puts its start there.
    d.snapRemainder = 0;
    // The remainder is in pixels and is added to the block's x when feedback is drawn. With Shift
    // the time is held at the block's start, so no correction is needed.
    if (!shift && m_pRuler->IsSnapGridEnabled() && m_pRuler->GetSnapOn()) {
        if (!m_pRuler->GetSnapChoice()) {
            const std::int64_t snapped = PointToTime(leftX, TRUE);
            // If the block's start is at x = 107 and its snapped time lies at x = 100, the
            // remainder is 7. Each snapped position during the drag is then shown 7 pixels further
            // right, which keeps the block's distance from the grid.
            d.snapRemainder = leftX - ClientXOfTime(snapped);
        } else if (const std::int64_t offset = AudioSnapOffsetTicks(clip); offset > 0) {
            d.snapOffset = offset;
            // Negative, because the block's start has to lie before the grid line for the snap
            // point to fall on it: a snap point 12 pixels into the clip gives -12.
            d.snapRemainder = -m_pRuler->TimeToPixel16(offset);
        }
    }
}

std::int64_t CClipsView::AudioSnapOffsetTicks(CStream* clip) {
    // Returns the pressed clip's snap point as a distance from its start in ticks. Zero means "no
    // snap point" and is the answer for a missing clip, one without events, or one whose first
    // event is not audio.
    if (!clip || !clip->GetClipPtr() || clip->GetEventCount() < 1)
        return 0;
    const CEvent* first = clip->ReadEvent(0);
    if (!first || !first->GetAudioEvent())
        return 0;
    const std::int64_t samples = clip->GetClipPtr()->GetSnapOffset();
    const CXTime start = clip->GetAbsStart();
    const std::int64_t startSamples = start.GetSamples(nullptr, 0);
    const std::int64_t length = clip->GetAbsEnd().GetSamples(nullptr, 0) - startSamples;
    // The point must lie strictly inside the clip. For a clip of 48000 samples, offsets 1 to 47999
    // count; 0 and 48000 give no snap point.
    if (samples < 1 || samples >= length)
        return 0;
    // The snap point's distance from the start in ticks, through the tempo at that place.
    CXTime point(start);
    // The sum is made in samples and read back in ticks, so the tempo map does the conversion. At
    // 48 kHz, 120 beats per minute and 960 ticks per quarter note, 24000 samples are half a second
    // and come out as 960 ticks.
    point.SetSamples(startSamples + samples, 0);
    return std::max<std::int64_t>(point.GetTicks64() - start.GetTicks64(), 0);
}

void CClipsView::AddFolderBarItems(std::int32_t folderId, int rowOffset, std::int64_t from, std::int64_t thru,
                                   std::int64_t windowStart, std::int64_t windowEnd) {
    // Turns the bars shown on a folder row into items, each standing for all the streams under its
    // bar. Only bars that lie wholly between from and thru are taken; a folder without a row
    // record adds nothing.
    auto it = m_folderRows.find(folderId);
    if (it == m_folderRows.end())
        return;
    const CRangeSet& bars = it->second.bars;
    const int count = GetFolderBarCount(folderId);
    for (int i = 0; i < count && i < bars.GetCount(); ++i) {
        // A point inside the bar: its ranges are kept at twice the pixel resolution.
        const int x = (bars[i].start + 1) / 2;
        std::vector<CStream*> streams;
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (!HitTestFolderBar(x, folderId, nullptr, nullptr, &streams, &first, &last) || streams.empty())
            break;
        if (last > thru)
            break;  // the walk ends at the first bar reaching past the selection
        // A bar that starts before the selection is not wholly inside it, so it is passed over
        // while the walk goes on to the next bar.
        if (first < from)
            continue;
        const std::int64_t start = std::max(first, windowStart);
        if (start >= windowEnd || last <= windowStart)
            continue;
        ClipDragItem item;
        item.rowOffset = rowOffset;
        item.start = start;
        item.timeOffset = start - from;
        item.end = std::min(last, windowEnd);
        // The streams move into the item in their found order. BuildGhost takes the first one for
        // the text colour, the width, the frame's notches and the trim markers.
        item.streams = std::move(streams);
        item.folder = TRUE;
        m_clipDrag.items.push_back(std::move(item));
    }
}

int CClipsView::ClientXOfTime(std::int64_t time) {
    // Both times are turned into ruler pixels first and then subtracted. The result is not limited
    // to the pane: a time before the origin gives a negative x. Without a ruler it is 0.
    return m_pRuler ? static_cast<int>(m_pRuler->TimeToPixel(time) - m_pRuler->TimeToPixel(m_tOrigin)) : 0;
}

// ------------------------------------------------------------------------- the drag

BOOL CClipsView::PastDragThreshold(POINT point) const {
    // The system distance is held to at least 1 and must be exceeded, not just reached: with a
    // distance of 4, a move of 4 pixels is still a click and one of 5 starts the drag. Either
    // direction is enough.
    const int cx = std::max(1, ::GetSystemMetrics(SM_CXDRAG));
    const int cy = std::max(1, ::GetSystemMetrics(SM_CYDRAG));
    return std::abs(point.x - m_clipDrag.press.x) > cx || std::abs(point.y - m_clipDrag.press.y) > cy ? TRUE : FALSE;
}

DROPEFFECT CClipsView::RunClipDrag() {
    ClipDragState& d = m_clipDrag;
    // Clears what an earlier drag left in the drop fields. DROPEFFECT_NONE matters most: it tells
    // OnDragOver and OnDragLeave that no feedback is on the screen that would have to be removed
    // first.
    d.pending = FALSE;
    d.dropTicks = -1;
    d.dropRow = -1;
    d.dropY = -1;
    d.dropEffect = DROPEFFECT_NONE;
    d.cancelled = FALSE;
    // Pending painting is finished now because DrawDragFeedback copies the pane's picture from the
    // screen; an area not yet painted would end up in that background.
    UpdateWindow();

    CClipsViewDataSource source(this);
    CClipsViewDropSource dropSource;
    POINT press = d.press;
    ::ClientToScreen(GetSafeHwnd(), &press);
    const int cx = std::max(1, ::GetSystemMetrics(SM_CXDRAG));
    const int cy = std::max(1, ::GetSystemMetrics(SM_CYDRAG));
    // The right and bottom edges of a RECT are exclusive, hence the extra 1. A press at x = 100
    // with a distance of 4 gives 96 to 105, which holds the pixels 96 to 104, the same ones
    // PastDragThreshold treats as no drag.
    const RECT start{press.x - cx, press.y - cy, press.x + cx + 1, press.y + cy + 1};
    if (::GetCapture() != GetSafeHwnd())
        ::SetCapture(GetSafeHwnd());
    // Set only around the DoDragDrop call, which returns when the drag has ended.
    // ReadClipsPaneDragData accepts this pane as a source only while the flag is up, so targets
    // must be able to see it during the call.
    d.running = TRUE;
    const DROPEFFECT effect = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, &start, &dropSource);
    d.running = FALSE;
    d.cancelled = dropSource.cancelled;
    d.ClearGhosts();
    // A drop inside this pane is answered by OnDropEx with DROPEFFECT_COPY even when it was a
    // move, so it does not reach this deletion.
    if (effect == DROPEFFECT_MOVE) {
        // Another pane pasted the material: the move takes it away here.
        if (CTrkEvtSelection* selection = TrkSelection())
            DoDeleteSelection(selection, 0);
    }
    return effect;
}

// ------------------------------------------------------------------------- the pane as target

BOOL CClipsView::GetDragSourceView(COleDataObject* data, CClipsView** out) {
    // Finds the pane a drag comes from and brings its block data into this pane's drag state, so
    // the methods below can use the same fields for their own drags and for those of others. FALSE
    // means the data names no dragging pane.
    if (out)
        *out = nullptr;
    ClipDragState& d = m_clipDrag;
    const std::vector<std::uint8_t> bytes = data ? data->GetData(GetClipsPaneFormat()) : std::vector<std::uint8_t>{};
    CClipsView* source = ReadClipsPaneDragData(bytes.data(), bytes.size());
    if (!source) {
        // Foreign data has no block, so its start is placed directly under the pointer by a grabX
        // of 0. While this pane's own drag runs, the values are still the block's real ones and
        // must stay.
        if (!d.running) {
            d.blockWidth = d.rowCount = d.grabX = d.grabY = 0;
        }
        return FALSE;
    }
    if (source != this) {
        // The measurements come from the source because only its PrepareClipDrag saw the press.
        // The items are not copied, which is why a drag from another pane is shown here as an
        // outline and not as ghosts.
        const ClipDragState& s = source->m_clipDrag;
        d.blockWidth = s.blockWidth;
        d.rowCount = s.rowCount;
        d.grabX = s.grabX;
        d.grabY = s.grabY;
        // With both snap switches on, the drop snaps the block's start itself: the source's
        // correction of the grab point would move it off the grid.
        d.snapRemainder = m_pRuler && m_pRuler->GetSnapOn() && m_pRuler->GetSnapChoice() ? 0 : s.snapRemainder;
        d.downTicks = s.downTicks;
        d.snapOffset = s.snapOffset;
        m_dragAnchor = source->m_dragAnchor;
    }
    if (out)
        *out = source;
    return TRUE;
}

// One usable format is enough. An id of 0 stands for a format that was not registered and is
// skipped, so it is not asked for.
BOOL CClipsView::IsAcceptedClipDrag(COleDataObject* data) {
    if (!data)
        return FALSE;
    const CLIPFORMAT formats[] = {GetClipsPaneFormat(), GetMidiFileFormat(), GetNativeFormat()};
    for (CLIPFORMAT f : formats)
        if (f != 0 && data->IsDataAvailable(f))
            return TRUE;
    return FALSE;
}

DROPEFFECT CClipsView::OnDragEnter(COleDataObject* data, DWORD keyState, POINT point) {
    ClipDragState& d = m_clipDrag;
    if (!m_pRuler)
        return DROPEFFECT_NONE;
    // The snap gesture runs from here to the drop, anchored on the row under the pointer.
    m_pRuler->BeginSnapAt(DropAnchorAt(point.y));
    // The answer is kept for the whole visit: OnDragOver, OnDragScroll and OnDropEx test this flag
    // instead of asking the data again.
    d.accepted = IsAcceptedClipDrag(data);
    if (!d.accepted)
        return DROPEFFECT_NONE;
    CClipsView* source = nullptr;
    if (GetDragSourceView(data, &source) && source != this) {
        CSeq* mine = m_doc ? m_doc->GetSeq() : nullptr;
        CSeq* theirs = source->m_doc ? source->m_doc->GetSeq() : nullptr;
        // Clips can move between panes only if both projects exist and run at the same sample
        // rate; a drag from a 44100 Hz project is refused by one at 48000 Hz. A drag within the
        // same pane skips this check.
        if (!mine || !theirs || mine->GetSampleRate() != theirs->GetSampleRate()) {
            d.accepted = FALSE;
            return DROPEFFECT_NONE;
        }
    }
    // Data from another program (or a pane format that names no living dragging pane) brings no
    // block of its own: the last drag's record would outline a block that is not coming.
    if (!source)
        m_dragAnchor.Clear();
    d.source = source;
    // A drag that comes over another project's pane brings that project's window forward.
    if (auto* frame = dynamic_cast<CChildFrame*>(GetParentFrame());
        frame && CChildFrame::GetActiveFrame() != frame) {
        MDIActivateFrame(frame);
        UpdateWindow();
    }
    return OnDragOver(data, keyState, point);
}

std::int32_t CClipsView::DropAnchorAt(int y) {
    // Gives the id of the track or folder under y, or -1 when no row is there. The ruler receives
    // it as the anchor of the snap gesture.
    int row = -1;
    int layer = 0;
    if (HitTestRow(y, &row, &layer, nullptr) != 0 || row < 0 || row >= GetRowCount())
        return -1;
    BOOL folder = FALSE;
    return GetRowTrackId(row, &folder);
}

int CClipsView::DropRowAt(int y) {
    // A miss counts as the position just below the last row. With five rows, numbered 0 to 4, a
    // pointer under them gives 5, which PasteDrop turns into "new tracks".
    int row = -1;
    int layer = 0;
    const int count = GetRowCount();
    if (HitTestRow(y, &row, &layer, nullptr) != 0 || row < 0 || row > count)
        row = count;
    return row;
}

DROPEFFECT CClipsView::OnDragOver(COleDataObject* data, DWORD keyState, POINT point) {
    ClipDragState& d = m_clipDrag;
    if (!m_pRuler)
        return DROPEFFECT_NONE;
    m_pRuler->MoveSnapAnchor(DropAnchorAt(point.y));
    if (!d.accepted)
        return DROPEFFECT_NONE;
    CClipsView* source = nullptr;
    GetDragSourceView(data, &source);
    // The pointer is moved back by the grab distance, so t is the time where the block would
    // start, not the time under the pointer. Ctrl chooses a copy, and Shift replaces t by the
    // block's original start.
    std::int64_t t = PointToTime(point.x - d.grabX, TRUE);
    const int row = DropRowAt(point.y);
    const int rowTop = GetRowClientTop(row);
    const DROPEFFECT effect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    if (keyState & MK_SHIFT)
        t = d.downTicks;
    // The block's would-be start, with how far it is from where the block began.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()); frame && seq)
        frame->ShowCursorTimeTip(t, TRUE, CXTime(seq->GetTimeServer(), d.anchorTime));

    // The place of the feedback now on screen has to be worked out before dropTicks and dropRow
    // are overwritten: the inverted outline is removed by drawing exactly the same rectangle once
    // more.
    SelectionRange old;
    if (d.dropEffect != DROPEFFECT_NONE)
        DragTarget(&old, d.snapRemainder + d.grabX + ClientXOfTime(d.dropTicks), d.dropRow, m_dragAnchor, nullptr);
    const BOOL shown = d.dropEffect != DROPEFFECT_NONE;
    d.dropEffect = effect;
    const BOOL unchanged = shown && t == d.dropTicks && row == d.dropRow ? TRUE : FALSE;
    d.dropTicks = t;
    d.dropRow = row;
    d.dropY = rowTop;
    SelectionRange now;
    DragTarget(&now, d.snapRemainder + d.grabX + ClientXOfTime(t), row, m_dragAnchor, &point);
    const std::int32_t oldLane = m_dragAnchor.range.lane;
    m_dragAnchor.range.lane = now.lane;
    // The layer can change while time and row stay the same, for instance when the pointer moves
    // within a row that shows several lanes, so the early return compares the lanes too.
    if (unchanged && oldLane == now.lane)
        return effect;
    if (source != this) {
        // OnDragLeave reads this flag to know how to remove the feedback: an outline is drawn a
        // second time, while ghosts need a repaint.
        d.xorFeedback = TRUE;
        if (shown)
            DrawXorDragRect(old);
        DrawXorDragRect(now);
    } else {
        d.xorFeedback = FALSE;
        const SelectionRange* drawn = DrawDragFeedback(now);
        // The ghosts may end later or earlier than the plain range, since audio changes its length
        // in ticks with the tempo. If the range ends at 4800 and the ghosts at 4900, the anchor's
        // end grows by 100, and the next DragTarget starts from the corrected length.
        if (drawn && drawn->tEnd != now.tEnd)
            m_dragAnchor.range.tEnd += drawn->tEnd - now.tEnd;
    }
    return effect;
}

DROPEFFECT CClipsView::OnDragScroll(DWORD keyState, POINT point) {
    // Scrolls when the pointer is in the band along the pane's edge, and reports DROPEFFECT_SCROLL
    // only if ScrollInBand did something.
    if (!m_clipDrag.accepted)
        return DROPEFFECT_NONE;
    const int inset = GetClipsDragScrollInset();
    if (keyState & MK_SHIFT) {
        RECT inner{};
        GetClientRect(&inner);
        ::InflateRect(&inner, -inset, -inset);
        if (point.x < inner.left || point.x > inner.right)
            return DROPEFFECT_NONE;  // the time is held: no sideways scrolling
    }
    return COleDropTarget::ScrollInBand(this, point, inset) ? DROPEFFECT_SCROLL : DROPEFFECT_NONE;
}

void CClipsView::OnDragLeave() {
    ClipDragState& d = m_clipDrag;
    // Takes the feedback off the screen, if there is any. OnDropEx uses it too, before it looks at
    // the drop. The accepted flag is left alone, so the drop can still test it afterwards.
    if (d.dropEffect != DROPEFFECT_NONE) {
        SelectionRange last;
        DragTarget(&last, d.snapRemainder + d.grabX + ClientXOfTime(d.dropTicks), d.dropRow, m_dragAnchor, nullptr);
        if (d.xorFeedback) {
            DrawXorDragRect(last);
            d.xorFeedback = FALSE;
        } else {
            // Repainting the pane takes the ghosts away.
            Invalidate(FALSE);
            UpdateWindow();
        }
    }
    // Marks the screen as free of feedback, so a second call does nothing and the next OnDragOver
    // draws without trying to remove an older outline.
    d.dropEffect = DROPEFFECT_NONE;
}

std::vector<std::int32_t> CClipsView::DropTrackOrder() {
    // Lists the track ids from top to bottom, without folder rows. DoDragDropEdit gets this list
    // along with a distance from TrackRowsBetween, and both leave folders out, so a step of one
    // means the next track in the list.
    std::vector<std::int32_t> order;
    const int count = GetRowCount();
    for (int r = 0; r < count; ++r) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(r, &folder);
        if (!folder && id >= 0)
            order.push_back(id);
    }
    return order;
}

int CClipsView::TrackRowsBetween(int fromIndex, int toIndex) {
    // Counts the tracks from the upper position up to, but not including, the lower one, and makes
    // the result negative for a move upwards. From 2 to 5 with a folder at 3, the tracks at 2 and
    // 4 count: the result is 2, and from 5 to 2 it is -2.
    const int lo = std::min(fromIndex, toIndex);
    const int hi = std::max(fromIndex, toIndex);
    const int visible = m_stripRows.GetRowCount(FALSE);
    int n = 0;
    for (int index = lo; index < hi; ++index) {
        if (index >= visible) {
            ++n;  // past the last row: new tracks
            continue;
        }
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(VisibleIndexToRow(index), &folder);
        if (!folder && id >= 0)
            ++n;
    }
    return toIndex < fromIndex ? -n : n;
}

DROPEFFECT CClipsView::OnDropEx(COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT, POINT point) {
    ClipDragState& d = m_clipDrag;
    // The feedback goes first, while dropTicks and dropRow still describe where it was drawn.
    // After the lines below change them, an outline could no longer be matched and removed.
    OnDragLeave();
    if (!m_pRuler || !m_strips || !d.accepted ||
        (defaultEffect != DROPEFFECT_MOVE && defaultEffect != DROPEFFECT_COPY))
        return DROPEFFECT_NONE;
    m_pRuler->EndSnap();
    CClipsView* source = nullptr;
    GetDragSourceView(data, &source);
    const int x = point.x - d.grabX;
    const BOOL shift = (::GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE;
    // With Shift held, dropTicks keeps the value that OnDragOver stored last.
    if (!shift)
        d.dropTicks = PointToTime(x, TRUE);
    d.dropRow = DropRowAt(point.y);
    const int first = GetFirstVisibleRow();
    // Turns the client y into a position in the whole list of rows by adding the top of the first
    // visible row: y = 30 with 240 pixels scrolled away gives 270.
    d.dropY = point.y + (first > 0 ? GetRowTop(first) : 0);
    if (source != this)
        return PasteDrop(data, source, defaultEffect);

    CTrkEvtSelection* selection = TrkSelection();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!selection || !seq)
        return DROPEFFECT_NONE;
    // The time offset from the block's start (as the pane places it) to the drop. With both snap
    // switches on, the block's start itself lands on the grid; otherwise the block keeps its
    // distance from the grid and moves by whole grid steps.
    const BOOL snapStart = m_pRuler->GetSnapOn() && m_pRuler->GetSnapChoice() ? TRUE : FALSE;
    // The start goes through pixels and back, so it carries the same rounding as the drop time.
    // When both are snapped, the difference is in whole grid steps: on a grid of 960, a start of
    // 1000 snaps to 960, a drop at 2880 gives 1920, and the block lands at 2920.
    std::int64_t offset = d.dropTicks - PointToTime(ClientXOfTime(d.startTicks), snapStart ? FALSE : TRUE);
    if (snapStart) {
        const std::int64_t start = m_pRuler->SnapTime(std::max<std::int64_t>(0, d.startTicks + offset), FALSE);
        // If the start is 1000 and the snapped time is 2880, the offset is 1880. A snap point 240
        // ticks into the clip lowers it to 1640: the clip starts at 2640 and its snap point lies
        // at 2880.
        offset = start - d.startTicks - d.snapOffset;
    }
    const std::int64_t from = selection->GetFrom().GetTicks64();
    if (offset < 0 && from + offset < 0)
        offset = -from;  // material never moves before time 0
    // Comes after the snapping and the limit at time 0 so that Shift overrides both: the block may
    // change tracks or layers but keeps its time.
    if (shift)
        offset = 0;
    SelectionRange target;
    DragTarget(&target, 0, d.dropRow, m_dragAnchor, &point);
    // Only the top position and the lane of the target are used here, so the x passed to
    // DragTarget can be 0.
    const int tracks = TrackRowsBetween(m_dragAnchor.range.top, target.top);
    // A drop at the block's own time, track and layer changes nothing, so it ends without an edit.
    // This holds for a copy as well.
    if (offset == 0 && tracks == 0 && target.lane == d.layerAtPress)
        return DROPEFFECT_NONE;
    std::uint32_t flags = defaultEffect == DROPEFFECT_COPY ? DragCopy : 0;
    if (target.lane != d.layerAtPress)
        flags |= DragSetLayer;
    const std::vector<std::int32_t> order = DropTrackOrder();
    DoDragDropEdit(selection, &order, CXTime(seq->GetTimeServer(), offset), tracks, 0, flags, 0, TRUE, d.layerAtPress,
                   target.lane);
    // The source is this pane: it must delete nothing afterwards.
    return DROPEFFECT_COPY;
}

CXTime GetClipboardLength() {
    // The length of the time range that was copied, not of the clips themselves. Without a
    // recorded start or end it is a time of 0.
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CSeq* seq = record.project;
    ITimeServer* server = seq ? seq->GetTimeServer() : nullptr;
    if (!record.from || !record.thru)
        return CXTime(server, std::int64_t{0});
    return CXTime(server, record.thru->GetTicks64() - record.from->GetTicks64());
}

DROPEFFECT CClipsView::PasteDrop(COleDataObject* data, CClipsView* source, DROPEFFECT defaultEffect) {
    // Pastes material that does not come from this pane: it fills the program's clipboard, works
    // out time and track, and runs a paste command. Every early return gives DROPEFFECT_NONE,
    // which keeps a source pane from deleting its material.
    ClipDragState& d = m_clipDrag;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CSelection* selection = m_doc ? m_doc->GetSelection() : nullptr;
    if (!seq || !selection || !data)
        return DROPEFFECT_NONE;

    // The material into the program's clipboard: the other pane's selection, or the dropped data
    // (the project format before the MIDI file).
    BOOL loaded = FALSE;
    if (source) {
        loaded = CopySelectionForDrag(source->m_doc);
    } else {
        // The first format the data offers is the one used. The break stands outside any test of
        // the result, so a project that fails to load ends the drop and the MIDI file is not
        // tried.
        for (CLIPFORMAT format : {GetNativeFormat(), GetMidiFileFormat()}) {
            if (format == 0 || !data->IsDataAvailable(format))
                continue;
            CMemStreamFile file(data->GetData(format));
            loaded = LoadClipboardFromSystem(&file);
            break;
        }
    }
    const CClipboardSeqRecord& clipboard = GetClipboardSeqRecord();
    if (!loaded || !HasClipboardSeq() || !clipboard.project || clipboard.project->GetTrackCount(FALSE) < 1)
        return DROPEFFECT_NONE;

    // Where: the drop time (with the grab point's snap correction of a pane's block) on the row
    // under the pointer; the position below the last row pastes onto new tracks.
    std::int64_t ticks = std::max<std::int64_t>(d.dropTicks, 0);
    // The correction is in pixels, so the time is turned into a pixel position, moved and turned
    // back: a drop at pixel 400 with a remainder of 7 pastes at the time of pixel 407. Data
    // without a source pane has no grab point to correct.
    if (source && d.snapRemainder != 0)
        ticks = std::max<std::int64_t>(
            m_pRuler->PixelToTime(static_cast<int>(m_pRuler->TimeToPixel(ticks)) + d.snapRemainder), 0);
    ITimeServer* server = seq->GetTimeServer();
    const CXTime pasteTime(server, ticks);
    const int row = std::min(d.dropRow, GetRowCount());
    BOOL folder = FALSE;
    // Below the last row there is no id, and -1 is passed on as the track.
    const std::int32_t target = row >= 0 && row < GetRowCount() ? GetRowTrackId(row, &folder) : -1;
    d.pasteTarget = target;
    const CXTime length(server, GetClipboardLength().GetTicks64());

    SnapshotDragDropOptions();
    CDragDropOptions& options = DragDropOptions();
    if (options.AskEveryTime.Get() &&
        !AskDragDropOptions(defaultEffect == DROPEFFECT_COPY ? kDragContextCopy : kDragContextMove, FALSE))
        return DROPEFFECT_NONE;

    CQuorvaneApp* app = GetQuorvaneApp();
    const TrackViewFadeSettings& fades = GetTrackViewFadeSettings();
    CPasteArgs a;
    a.pasteTime = &pasteTime;
    a.trackId = target;
    a.unused3 = 0;
    a.unused4 = -1;
    a.existing = options.DropBehavior.Get();
    a.toOneTrack = FALSE;
    a.repetitions = 1;
    a.alignToMeasures = TRUE;
    a.interval = &length;
    a.method = CPasteArgs::kNewClips;
    // Events, clips and clip automation are pasted; tempos, meter, key and markers stay out, which
    // matches what CopySelectionForDrag puts into the clipboard.
    a.eventsAndClips = TRUE;
    a.clipAutomation = TRUE;
    a.trackBusAutomation = FALSE;
    a.tempos = FALSE;
    a.meterKey = FALSE;
    a.markers = FALSE;
    a.chromatic = FALSE;
    a.transpose = 0;
    a.givenTrackMap = nullptr;
    a.linkRepetitions = TRUE;
    a.ask = TRUE;
    a.stringOffset = 0;
    a.autoCrossfade = app && app->m_bAutoCrossfade ? TRUE : FALSE;
    a.crossfadeInCurve = fades.crossfadeIn;
    a.crossfadeOutCurve = fades.crossfadeOut;
    a.linkToSource = FALSE;
    a.keepClipsWhole = FALSE;
    a.noLinks = TRUE;
    auto paste = std::make_unique<CCmdPaste>(seq, a);
    CUndoHistory* history = m_doc->GetUndoHistory();
    // The command must have run and be marked done before it enters the history. Otherwise the
    // unique_ptr destroys it here and no undo step appears; on success release hands its ownership
    // to the history.
    if (!history || !paste->RunDirect(selection, TRUE) || !paste->IsDone())
        return DROPEFFECT_NONE;
    history->Push(paste.release());
    // The paste may have added rows: the splitter's panes follow.
    if (auto* splitter = dynamic_cast<CTrackFrameSplitterWnd*>(GetParent()))
        splitter->ScrollPanes(row);
    // A move from another pane: that pane takes the material away when its drag ends.
    return defaultEffect;
}

// ------------------------------------------------------------------------- feedback

void CClipsView::DrawXorDragRect(const SelectionRange& range) {
    if (range.tStart == 0 && range.tEnd == 0 && range.top == 0 && range.bottom == 0)
        return;  // a cleared range draws nothing
    RECT r{};
    SelectionToRect(&r, range);
    // A very narrow outline is not drawn. The test depends only on the range's rectangle, so the
    // call that should remove it skips it too, and drawing and removing stay in pairs.
    if (r.right - r.left < 5)
        return;
    CClientDC dc(this);
    HPEN pen = ::CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HGDIOBJ oldPen = dc.SelectObject(pen);
    HGDIOBJ oldBrush = dc.SelectStockObject(NULL_BRUSH);
    // R2_NOT inverts the pixels under the pen, so the same rectangle drawn twice restores the
    // screen. The null brush keeps the inside untouched.
    const int oldRop = dc.SetROP2(R2_NOT);
    dc.Rectangle(&r);
    dc.SetROP2(oldRop);
    dc.SelectObject(oldBrush);
    // The old pen goes back into the DC before the new one is deleted, because GDI does not delete
    // a pen that is still selected.
    dc.SelectObject(oldPen);
    ::DeleteObject(pen);
}

BOOL CClipsView::HasTempoChanges(const SelectionRange&) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    // A single entry is one tempo for the whole project. With two or more, the ghosts are rebuilt
    // at each move, wherever the changes lie, as the range is not looked at.
    return seq && seq->GetTempoMap() && seq->GetTempoMap()->GetEntryCount() > 1 ? TRUE : FALSE;
}

// The client rectangle of one strip position (a shown row, or one past the last).
RECT CClipsView::StripIndexRect(int index) {
    SelectionRange one;
    one.top = one.bottom = index;
    RECT r{};
    SelectionToRect(&r, one);
    return r;
}

RECT CClipsView::DragStripRect(int index) {
    // Several items often share a row, so its rectangle is measured once per DrawDragFeedback
    // call. That method empties the map at its start, since scrolling or a layout change would
    // make the values wrong.
    auto& cache = m_clipDrag.stripRects;
    auto it = cache.find(index);
    if (it == cache.end())
        it = cache.emplace(index, StripIndexRect(index)).first;
    return it->second;
}

int CClipsView::DragLaneHeight(int index, int layer) {
    auto& cache = m_clipDrag.laneHeights;
    auto it = cache.find({index, layer});
    if (it == cache.end()) {
        const RECT lane = GetRowRect(VisibleIndexToRow(index), layer);
        it = cache.emplace(std::make_pair(index, layer), static_cast<int>(lane.bottom - lane.top)).first;
    }
    return it->second;
}

int CClipsView::GetGhostWidth(CStream* stream, std::int64_t start, std::int64_t end, std::int64_t newStart,
                              std::int64_t* newEnd) {
    // Gives the ghost's width in pixels at its new place and, if asked, its new end in ticks.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    ITimeServer* server = seq ? seq->GetTimeServer() : nullptr;
    const bool keepsSamples = stream && server && stream->GetStreamClass() == CStream::kClassAudio &&
                              !stream->IsLoopEnabled();
    if (!keepsSamples) {
        // MIDI and loop clips keep their length in ticks.
        if (newEnd)
            *newEnd = newStart + (end - start);
        // The width is limited to the signed 16-bit range, so a very long clip gives at most 32767
        // pixels.
        return std::clamp(X16(end - start), -32768, 32767);
    }
    // An audio clip keeps its length in samples: across a tempo change its length in ticks
    // changes, and so does its ghost's width.
    const CXTime from(server, start);
    const CXTime to(server, end);
    const CXTime at(server, newStart);
    CXTime later(server, std::int64_t{0});
    // A clip of one second, at 960 ticks per quarter note, has 1920 ticks at 120 beats per minute.
    // Moved to a place at 60, the same samples cover 960 ticks, and at the same zoom the ghost is
    // half as wide.
    later.SetSamples(at.GetSamples(nullptr, 0) + (to.GetSamples(nullptr, 0) - from.GetSamples(nullptr, 0)), 0);
    later.MakeTicks();
    const std::int64_t shifted = later.GetTicks64();
    if (newEnd)
        *newEnd = shifted;
    return ClientXOfTime(shifted) - ClientXOfTime(newStart);
}

void CClipsView::BuildGhost(CDC* dc, CDC* work, ClipDragItem& item, const SelectionRange& range) {
    // Draws one item's picture for its place in the given range and stores its size and end with
    // it. An older picture is freed first, and an item without streams, or a failed bitmap, is
    // left with no ghost, which the drawing loop skips.
    ClipDragState& d = m_clipDrag;
    if (item.ghost)
        ::DeleteObject(item.ghost);
    item.ghost = nullptr;
    if (item.streams.empty())
        return;
    CStream* main = item.streams.front();
    const int index = item.rowOffset + range.top;
    RECT rowRect = DragStripRect(index);
    int height = rowRect.bottom - rowRect.top;
    const int visible = m_stripRows.GetRowCount(FALSE);
    // A shown row gives the height of the clip's lane; a position past the last row has no lanes,
    // so the whole strip's height is used. Folder items take lane 0.
    if (index < visible)
        height = DragLaneHeight(index, item.folder ? 0 : ClipLayer(main));
    if (height < 19)
        height = 18;
    // Leaves one pixel free above and below; DrawDragFeedback places the ghost at the row's top
    // plus 1. With the smallest height of 18 the picture is 16 pixels high.
    const int ghostHeight = height - 2;
    std::int64_t newEnd = 0;
    const int width =
        std::max(1, GetGhostWidth(main, item.start, item.end, range.tStart + item.timeOffset, &newEnd) + 3);
    item.ghostEnd = newEnd;
    // Made to match the pane's DC, not the work DC: a new memory DC holds a monochrome bitmap, and
    // one made to match it would have no colours.
    item.ghost = ::CreateCompatibleBitmap(dc->GetSafeHdc(), width, ghostHeight);
    if (!item.ghost)
        return;
    item.ghostSize = SIZE{width, ghostHeight};
    COLORREF text = GetStreamColor(main, -1);
    COLORREF back = item.folder ? GetColorFromTable(192) : GetStreamColor2(main, -1);
    if (d.blackContents) {
        text = RGB(0, 0, 0);
        back = RGB(255, 255, 255);
    }
    HGDIOBJ old = work->SelectObject(item.ghost);
    RECT r{0, 0, width, ghostHeight};
    FillRectOpaque(work, r, back);
    r.left += 1;
    r.right -= 1;
    DrawGhostClipContents(work, index, range, item, r, text, back);
    ::OffsetRect(&r, -1, 0);
    DrawClipFrame(work, r, FALSE, TRUE);
    DrawGhostLoopNotches(work, main, r);
    DrawGhostTrimMarkers(work, main, r);
    // The ghost must leave the work DC here, as a bitmap cannot be deleted while it is selected,
    // and the next item's ghost uses the same DC.
    work->SelectObject(old);
    // Kept as the colour that TransparentBlt leaves out in DrawDragFeedback.
    d.lastGhostBack = back;
}

const SelectionRange* CClipsView::DrawDragFeedback(const SelectionRange& range) {
    // Builds the new picture off screen, background first and ghosts over it, and copies it to the
    // pane in one step, so no half-drawn state shows. Returns the range as drawn, which stays
    // valid until the next call changes it, or null when a DC or bitmap cannot be made.
    ClipDragState& d = m_clipDrag;
    CClientDC dc(this);
    CDC compose;
    CDC single;
    if (!compose.CreateCompatibleDC(&dc) || !single.CreateCompatibleDC(&dc))
        return nullptr;
    RECT client{};
    GetClientRect(&client);
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;
    RECT newRect{};
    SelectionToRect(&newRect, range);
    SelectionRange drawn = range;
    d.stripRects.clear();
    d.laneHeights.clear();

    // The pane's picture without the drag, taken once and again after a scroll.
    const int top = GetFirstVisibleRow();
    if (!d.background || d.cacheOrigin != m_tOrigin || d.cacheTop != top || d.backgroundSize.cx != cw ||
        d.backgroundSize.cy != ch) {
        if (d.background)
            ::DeleteObject(d.background);
        d.background = ::CreateCompatibleBitmap(dc.GetSafeHdc(), std::max(cw, 1), std::max(ch, 1));
        d.backgroundSize = SIZE{cw, ch};
        if (!d.background)
            return nullptr;
        HGDIOBJ old = single.SelectObject(d.background);
        ::BitBlt(single.GetSafeHdc(), 0, 0, cw, ch, dc.GetSafeHdc(), 0, 0, SRCCOPY);
        single.SelectObject(old);
        d.cacheOrigin = m_tOrigin;
        d.cacheTop = top;
    }
    // The area covers the old and the new place together. Copying the clean background over all of
    // it removes the old ghosts in the same step that shows the new ones.
    RECT oldRect{};
    SelectionToRect(&oldRect, d.lastGhostRange);
    RECT area{};
    ::UnionRect(&area, &oldRect, &newRect);

    // Ghost pictures, rebuilt when the rows change (heights) or tempo changes may change widths.
    if (!d.compose || range.top != d.lastGhostRange.top || HasTempoChanges(range) || d.ghostsStale) {
        d.ghostsStale = FALSE;
        d.lastGhostBack = RGB(255, 255, 255);
        std::int64_t latestEnd = range.tEnd;
        BOOL any = FALSE;
        for (ClipDragItem& item : d.items) {
            BuildGhost(&dc, &single, item, range);
            if (item.streams.empty())
                continue;
            const std::int64_t end = item.ghostEnd;
            // The first ghost's end replaces the range's end instead of being compared with it, so
            // the result is the latest end of the ghosts themselves, even if that is earlier than
            // the range's.
            latestEnd = any ? std::max(latestEnd, end) : end;
            any = TRUE;
        }
        ++d.ghostRebuilds;
        if (any && latestEnd != drawn.tEnd) {
            drawn.tEnd = latestEnd;
            const int right = ClientXOfTime(latestEnd) + 3;
            // The rectangle only grows here. The extra 3 pixels match the 3 that BuildGhost adds
            // to each ghost's width.
            newRect.right = std::max<LONG>(newRect.right, right);
            ::UnionRect(&area, &oldRect, &newRect);
        }
    }

    RECT clip{};
    if (!::IntersectRect(&clip, &area, &client)) {
        // The range is recorded even though nothing of it is visible, so the next call starts from
        // the block's true last place.
        d.lastGhostRange = drawn;
        return &d.lastGhostRange;
    }
    clip.right += 3;
    const int w = clip.right - clip.left;
    const int h = clip.bottom - clip.top;
    // The bitmap is reused as long as it is large enough in both directions, so it may be larger
    // than the area; only its top left part of w by h is drawn and copied.
    if (!d.compose || d.composeSize.cx < w || d.composeSize.cy < h) {
        if (d.compose)
            ::DeleteObject(d.compose);
        d.compose = ::CreateCompatibleBitmap(dc.GetSafeHdc(), w, h);
        d.composeSize = SIZE{w, h};
        if (!d.compose)
            return nullptr;
    }
    HGDIOBJ oldCompose = compose.SelectObject(d.compose);
    HGDIOBJ oldSingle = single.SelectObject(d.background);
    ::BitBlt(compose.GetSafeHdc(), 0, 0, w, h, single.GetSafeHdc(), clip.left, clip.top, SRCCOPY);
    // One opacity holds for the whole ghost, without alpha values per pixel. The clamp keeps the
    // cast to BYTE from wrapping: 300 becomes 255 and not 44.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(std::clamp(d.opacity, 0, 255)), 0};
    const int visible = m_stripRows.GetRowCount(FALSE);
    for (ClipDragItem& item : d.items) {
        if (!item.ghost)
            continue;
        const int index = item.rowOffset + range.top;
        // A folder bar can be shown only on another folder row, so over a track or past the last
        // row its ghost is left out.
        if (item.folder) {
            BOOL folder = FALSE;
            if (index >= visible)
                continue;
            GetRowTrackId(VisibleIndexToRow(index), &folder);
            if (!folder)
                continue;
        } else if (m_strips) {
            // A clip of a hidden row (a member inside a closed folder) shows in its folder's bar.
            auto* track = dynamic_cast<CTrack*>(item.streams.front()->GetTrack());
            CStripSizeInfo info;
            if (track && SUCCEEDED(m_strips->FindStripState(0, track->GetTrackId(), &info)) && info.hideFlags != 0)
                continue;
        }
        const RECT rowRect = DragStripRect(index);
        // Positions in the compose bitmap count from the clip's corner. With the block at x = 200,
        // an item 50 pixels into it and the clip starting at 180, the ghost is drawn at 70.
        const int x = newRect.left + X16(item.timeOffset) - clip.left;
        const int y = rowRect.top + 1 - clip.top;
        single.SelectObject(item.ghost);
        const int gw = item.ghostSize.cx;
        const int gh = item.ghostSize.cy;
        switch (d.transparent) {
            case 1:
                ::TransparentBlt(compose.GetSafeHdc(), x, y, gw, gh, single.GetSafeHdc(), 0, 0, gw, gh,
                                 d.lastGhostBack);
                break;
            case 2:
                ::AlphaBlend(compose.GetSafeHdc(), x, y, gw, gh, single.GetSafeHdc(), 0, 0, gw, gh, blend);
                break;
            default:
                ::BitBlt(compose.GetSafeHdc(), x, y, gw, gh, single.GetSafeHdc(), 0, 0, SRCCOPY);
                break;
        }
    }
    // Takes the last ghost out of the DC, so that a later BuildGhost or ClearGhosts can delete it.
    single.SelectObject(oldSingle);
    ::BitBlt(dc.GetSafeHdc(), clip.left, clip.top, w, h, compose.GetSafeHdc(), 0, 0, SRCCOPY);
    compose.SelectObject(oldCompose);
    d.lastGhostRange = drawn;
    return &d.lastGhostRange;
}

void CClipsView::DrawGhostTrimMarkers(CDC* dc, CStream* stream, const RECT& rect) {
    // Draws a small triangle in a lower corner for each end where the clip is trimmed. Looped
    // clips get none.
    if (!stream || stream->IsLoopEnabled())
        return;
    const int b = rect.bottom;
    const int l = rect.left;
    const int r = rect.right;
    HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(kColorBackground));
    HGDIOBJ oldBrush = dc->SelectObject(brush);
    HGDIOBJ oldPen = dc->SelectStockObject(BLACK_PEN);
    if (stream->IsTrimmedAtStart()) {
        const POINT tri[] = {{l, b + 1}, {l, b - 5}, {l + 6, b + 1}};
        dc->Polygon(tri, 3);
        dc->MoveTo(l, b - 5);
        dc->LineTo(l + 5, b);
    }
    if (stream->IsTrimmedAtEnd()) {
        const POINT tri[] = {{r + 2, b + 1}, {r + 2, b - 7}, {r - 6, b + 1}};
        dc->Polygon(tri, 3);
        dc->MoveTo(r - 1, b - 5);
        dc->LineTo(r - 6, b);
    }
    // Pen and brush go back first, because the solid brush can be deleted only once it is no
    // longer selected.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    ::DeleteObject(brush);
}

// ------------------------------------------------------------------------- rendering

BOOL CopySelectionForDrag(IProjectDocument* document) {
    // Puts a document's selection into the program's clipboard, replacing what was there.
    // PasteDrop uses it for another pane's material and RenderSelectionAsMidiFile for the MIDI
    // file.
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CSelection* selection = document ? document->GetSelection() : nullptr;
    if (!seq || !selection)
        return FALSE;
    auto copy = std::make_unique<CCmdCopy>(seq);
    SetPropBool(copy->EventsAndClips, TRUE);
    SetPropBool(copy->Tempos, FALSE);
    SetPropBool(copy->MeterKey, FALSE);
    SetPropBool(copy->Markers, FALSE);
    // Whether the copied clips share their data with the originals follows the user's drag option;
    // the other choices are fixed for a drag.
    SetPropBool(copy->ShareClipData, DragDropOptions().LinkedClipsWhenPossible.Get());
    return copy->CopyForDrag(selection, nullptr, TRUE);
}

CLIPFORMAT CClipsView::GetMidiFileFormat() { return static_cast<CLIPFORMAT>(g_cfStandardMidiFile); }
CLIPFORMAT CClipsView::GetNativeFormat() { return static_cast<CLIPFORMAT>(g_cfQuorvaneVexil); }

BOOL CClipsView::RenderSelectionAsMidiFile(std::vector<std::uint8_t>* file) {
    // The selection has to reach the clipboard first, since RenderClipboardSeq writes the file
    // from there. The output vector is changed only when both steps succeed.
    if (!file || g_cfStandardMidiFile == 0 || !CopySelectionForDrag(m_doc))
        return FALSE;
    CMemStreamFile mem;
    if (!RenderClipboardSeq(g_cfStandardMidiFile, &mem))
        return FALSE;
    *file = mem.GetBytes();
    return TRUE;
}
