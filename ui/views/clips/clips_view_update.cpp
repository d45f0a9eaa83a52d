// The clips pane's answers to the document's update hints: the least repainting that keeps it
// right, and the caches kept in step with the project.
#include <cstdint>

#include "interfaces/project_document.h"
#include "interfaces/selection_holder.h"
#include "interfaces/time_ruler.h"
#include "midi/engine/seq_engine.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/paint.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/crop_tool.h"
#include "ui/views/clips/fade_tool.h"

namespace {

// The project's pseudo track of the bus pane: never a row here.
constexpr std::int32_t kBusPaneTrack = 2047;

}  // namespace

void CClipsView::FullRepaint() {
    if (GetSafeHwnd())
        InvalidateRect(nullptr, TRUE);
}

void CClipsView::RepaintTrackRow(std::int32_t trackId) {
    CTrack* track = TrackById(trackId);
    if (!track)
        return;
    // The track's contents changed: its envelopes are drawn from fresh caches, unless a tool
    // is moving nodes of them right now.
    if (m_nToolMoves.load() == 0)
        RebuildTrackShapeCaches(track);
    InvalidateRow(GetRowOfTrack(trackId), nullptr);
}

void CClipsView::ForwardToEnvelopeTool(LPARAM hint, CObject* object) {
    if (CMouseTool* tool = GetTool(CMouseTool::kEnvelopeTool))
        tool->OnViewUpdate(this, hint, object);
}

void CClipsView::ForgetClipPictures(LPARAM hint, CObject* object) {
    const auto trackId = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
    switch (hint) {
        // Hints that change nothing a clip is painted from: the selection and the current
        // track (the clip's key holds its selected state), the now time, scrolling (the pass
        // key holds the left edge), the folder rows, the repaint queue and the tools' captions.
        case 1: case 4: case 9: case 10: case 11: case 13: case 14: case 19: case 22: case 23: case 24:
        case 25: case 29: case 30: case 36: case 38: case 39: case 40:
            return;
        case 6: case 15: case 18:
            if (trackId == -1)
                m_clipPictures.Clear();
            else
                m_clipPictures.ForgetTrack(trackId);
            return;
        case 17:
            m_clipPictures.Forget(reinterpret_cast<CStream*>(object));
            return;
        default:
            m_clipPictures.Clear();
            return;
    }
}

void CClipsView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    const auto argument = reinterpret_cast<std::intptr_t>(object);
    const auto trackId = static_cast<std::int32_t>(argument);
    ForgetClipPictures(hint, object);
    // A recording that began or ended since the last update starts or ends the previews; the
    // now-time hint does so once it has placed the now time where the take starts.
    if (hint != 14)
        SyncRecordingPreview();
    switch (hint) {
        case 1: case 4: case 10: case 11: case 23: case 25: case 29: case 30: case 36: case 38: case 40:
            return;
        case 5: case 7: case 8: case 12: case 16: case 27: case 28: case 33: case 34: case 35: case 37:
            FullRepaint();
            return;
        case 2: case 3: case 32:
            DropShapeCaches();
            FullRepaint();
            return;
        case 21: case 26:
            if (hint == 21)
                ForwardToEnvelopeTool(hint, object);
            // Parameters or colours changed: colours are computed again as the caches rebuild.
            ForgetEnvelopeColours();
            DropShapeCaches();
            FullRepaint();
            return;
        case 9: case 22: case 24:
            ForwardToEnvelopeTool(hint, object);  // what the envelope tool's captions name changed
            return;
        case 6:
            if (trackId == -1)
                FullRepaint();
            else if (trackId != kBusPaneTrack)
                RepaintTrackRow(trackId);
            return;
        case 13:
            OnSelectionHint(reinterpret_cast<const CSelectionSummary*>(object));
            return;
        case 14:
            OnNowTimeHint(argument);
            SyncRecordingPreview();
            // While the transport runs the previews grow with the now time; a changed record
            // pass restarts them even when this pane's project does not record.
            if ((m_bTransportRunning || IsPlaying() || IsRecording()) &&
                (IsRecording() || GetTimerManagerState() != m_nPreviewPass || !m_recordSet.empty()))
                UpdateRecordingPreview();
            return;
        case 15:
        case 18:
            m_pCurrentClip = nullptr;
            if (trackId == -1) {
                // Any track may have changed: every envelope is drawn from a fresh cache.
                DropShapeCaches();
                FullRepaint();
                if (hint == 15)
                    RefreshRowLayers(-1);
            } else if (trackId != kBusPaneTrack && TrackById(trackId)) {
                RepaintTrackRow(trackId);
                if (hint == 15) {
                    RefreshRowLayers(GetRowOfTrack(trackId));
                    RebuildFolderRows(TRUE);
                }
            }
            return;
        case 17:
            OnStreamDeleted(reinterpret_cast<CStream*>(object));
            return;
        case 19:
            if (TrackById(trackId))
                m_deferredRows.Remove(trackId);
            return;
        case 20:
            m_pCurrentClip = nullptr;
            if (trackId != -1)
                RepaintTrackRow(trackId);
            RebuildFolderRows(FALSE);
            DropShapeCaches();
            FullRepaint();
            return;
        case 31:
            if (CWnd* parent = GetParent())
                parent->Invalidate(TRUE);
            return;
        case 39:
            RebuildFolderRows(TRUE);
            return;
        default:
            FullRepaint();
            return;
    }
}

void CClipsView::OnStreamDeleted(CStream* stream) {
    if (!stream)
        return;
    if (m_pCurrentClip == stream)
        m_pCurrentClip = nullptr;
    // A gesture over the stream ends without an edit.
    if (auto* crop = dynamic_cast<CCropTool*>(GetTool(CMouseTool::kCropTool)))
        crop->OnStreamDeleted(this, stream);
    if (auto* fade = dynamic_cast<CFadeTool*>(GetTool(CMouseTool::kFadeTool)))
        fade->CancelIfTarget(this, stream);
    ForgetShapeCacheOfStream(stream);
}

void CClipsView::OnSelectionHint(const CSelectionSummary* summaries) {
    if (!summaries) {
        RefreshShapeSelection(0, GetRowCount());
        FullRepaint();
        return;
    }
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    for (int block = 0; block < 2; ++block) {
        const CSelectionSummary& summary = summaries[block];
        for (const std::int32_t id : summary.trackIds) {
            CTrack* track = id != kBusPaneTrack ? TrackById(id) : nullptr;
            if (!track)
                continue;
            const int row = GetRowOfTrack(id);
            RECT r = GetRowRect(row, -1);
            if (GetSafeHwnd() && r.bottom > r.top)
                InvalidateRect(&r, TRUE);
            RefreshShapeSelection(row, row + 1);
            // Clips that hold Thru, also those ending exactly at it, show the selection's edge.
            const std::int32_t n = track->GetStreamCount();
            for (std::int32_t i = 0; i < n; ++i) {
                CStream* s = track->GetStreamAt(i);
                if (!s)
                    continue;
                if (GetClipStartTicks(s) >= summary.thruTicks)
                    break;
                if (GetClipEndTicks(s) >= summary.thruTicks)
                    InvalidateClip(s);
            }
            std::int32_t folderId = -1;
            if (seq && seq->GetFolderColl() && SUCCEEDED(seq->GetFolderColl()->FindFolderOfTrack(id, &folderId))) {
                auto it = m_folderRows.find(folderId);
                RECT visible{};
                if (it != m_folderRows.end() && ::IntersectRect(&visible, &it->second.rect, &m_rcClient))
                    InvalidateRect(&visible, FALSE);
            }
        }
    }
}

void CClipsView::OnNowTimeHint(std::intptr_t wholeTicks) {
    std::int64_t now = 0;
    // While the transport plays (or records) the hint carries the time the engine reached.
    const BOOL running = m_bTransportRunning || IsPlaying() || IsRecording();
    if (m_pRuler)
        now = running ? static_cast<std::int64_t>(wholeTicks) << 16 : m_pRuler->GetNowTime();
    const std::int64_t right = m_tOrigin + XToTime(m_rcClient.right);
    const auto inside = [&](std::int64_t t) { return t >= m_tOrigin && t < right; };
    const auto pixel = [&](std::int64_t t) { return TimeToX(t) - TimeToX(m_tOrigin); };
    if (GetSafeHwnd() && m_pRuler) {
        CClientDC dc(this);
        if (!inside(now)) {
            if (inside(m_tNow))
                DrawNowLine(&dc, m_tNow);
        } else if (!inside(m_tNow)) {
            DrawNowLine(&dc, now);
        } else if (pixel(now) != pixel(m_tNow)) {
            DrawNowLine(&dc, m_tNow);
            DrawNowLine(&dc, now);
        }
    }
    m_tNow = now;
}
