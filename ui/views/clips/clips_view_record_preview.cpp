// The life of the recording preview in the clips pane: when each recording row gets a growing
// picture of its take, how the picture grows with the now time, when a loop pass starts it
// again and when it ends. The pictures belong to the strips of the track view; the pane decides
// when they exist and repaints only what they newly cover. User-interface thread only.
#include "ui/views/clips/clips_view.h"

#include <algorithm>
#include <memory>

#include "audio/data/aud_layer.h"
#include "audio/data/seq_aud_bridge.h"
#include "interfaces/aud_engine.h"
#include "interfaces/engine_state.h"
#include "interfaces/audio_record_source.h"
#include "interfaces/project_document.h"
#include "interfaces/time_convert.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "midi/engine/seq_engine.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/record_preview.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

BOOL PreviewPicturesOn() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app ? (app->m_bDisplayRecordPreview != 0 ? TRUE : FALSE) : TRUE;
}

BOOL InsideLoopRange(CSeq* seq, std::int64_t t) {
    return t >= seq->GetLoopStart() && t < seq->GetLoopEnd() ? TRUE : FALSE;
}

// One step of a preview in 48.16 ticks at its start: the picture's peak period (100-ns units)
// through the project's time converter; 0 for a preview without peaks.
std::int64_t PreviewStepTicks(CSeq* seq, const CRecordPreviewEvent& preview) {
    const std::int64_t period = preview.GetPeakPeriod();
    ITimeConvert* converter = seq ? seq->GetTimeServer() : nullptr;
    if (period <= 0 || !converter)
        return 0;
    const double startSecond = converter->ToSeconds(preview.GetStart(), 0);
    return std::max<std::int64_t>(converter->ToUTicks(static_cast<double>(period) * 1e-07, startSecond), 0);
}

}  // namespace

IAudioRecordSource* CClipsView::GetPreviewInput(CTVStripBase* strip, CTrack* track) {
    if (!strip || !track || strip->GetStripKind() != kStripAudioTrack)
        return nullptr;
    const std::int32_t id = track->GetTrackId();
    // Taken once per recording; later asks answer the same input, so that the end of the
    // preview stops the very input its pictures read.
    if (auto it = m_previewInputs.find(id); it != m_previewInputs.end())
        return it->second;
    IAudioRecordSource* input = nullptr;
    if (IWaveDev* engine = GetAudWaveDev())
        if (engine->GetRecordSource(track->GetStrip().input, &input) != S_OK)
            input = nullptr;
    m_previewInputs[id] = input;
    return input;
}

COLORREF CClipsView::GetPreviewColour(CTrack* track) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || !track || !track->GetAudioTrack())
        return 0;
    return static_cast<COLORREF>(GetEngineTrackColour(seq, track->GetTrackId()));
}

void CClipsView::SyncRecordingPreview() {
    // Only the project the engine plays records: another project's pane stays as it is.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* playing = engine ? engine->GetCurrentSeq() : nullptr;
    const BOOL recording = IsRecording() && seq && (!playing || playing == seq) ? TRUE : FALSE;
    if (recording && !m_bSeenRecording) {
        m_bSeenRecording = TRUE;
        OnDocumentCommand32796();
    } else if (!recording && m_bSeenRecording) {
        m_bSeenRecording = FALSE;
        EndRecordingPreview();
    }
}

void CClipsView::OnDocumentCommand32796() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(m_doc);
    if (!seq || !doc || !m_strips)
        return;
    const std::int64_t now = m_tNow;
    const BOOL display = PreviewPicturesOn();
    m_recordSet.clear();
    m_bHasRecordSet = TRUE;
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row) {
        std::int32_t id = -1;
        BOOL folder = FALSE;
        if (!RowToItem(row, &id, &folder) || folder)
            continue;
        CTrack* track = TrackById(id);
        CTVStripBase* strip = track ? StripOfRow(row) : nullptr;
        if (!strip || !doc->WillTrackRecord(track))
            continue;
        m_recordSet.insert(id);
        TVRecordPreviewState& state = strip->GetRecordPreview();
        state.lastDrawn = -1;
        state.active = TRUE;
        IAudioRecordSource* input = GetPreviewInput(strip, track);
        // The record command started this take: its peaks are placed after the input's latency.
        auto preview = std::make_unique<CRecordPreviewEvent>(input, 0, now, 0, TRUE, GetPreviewColour(track));
        preview->CreateGdiObjects(display);
        state.Add(now, std::move(preview));
    }
}

void CClipsView::UpdateRecordingPreview() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || !m_strips)
        return;
    const std::int64_t pixel = m_pRuler ? XToTime(1) : 0;
    const std::int64_t now = m_tNow;
    const CSeqShuttleProps range = seq->GetShuttleProps();
    const bool loopPasses = range.flag1 && range.flag3;
    const std::uint16_t pass = GetTimerManagerState();
    const BOOL recordFlag = IsRecording();
    const BOOL display = PreviewPicturesOn();
    const bool loop = seq->IsLoopEnabled() != 0;
    const int firstVisible = GetFirstVisibleRow();
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row) {
        CStripSizeInfo info;
        if (m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info) != S_OK)
            continue;
        CTVStripBase* strip = StripOfRow(row);
        if (!strip || !strip->GetRecordPreview().active)
            continue;
        TVRecordPreviewState& state = strip->GetRecordPreview();
        const bool shown = !info.IsHidden() && row >= firstVisible;
        std::int32_t id = -1;
        BOOL folder = FALSE;
        CTrack* track = RowToItem(row, &id, &folder) && !folder ? TrackById(id) : nullptr;
        const bool inRecordSet = m_bHasRecordSet && m_recordSet.count(id) != 0;
        if (loopPasses && pass >= 1 && pass != m_nPreviewPass) {
            // A new loop pass: the last pass's pictures go, and the new take starts afresh.
            state.lastDrawn = -1;
            strip->SetRecordPreview(nullptr);
            if (!state.events.empty()) {
                state.events.clear();
                if (shown)
                    InvalidateRow(row, nullptr);
            }
            if (!recordFlag && !loop) {
                auto preview = std::make_unique<CRecordPreviewEvent>(GetPreviewInput(strip, track), 0, now, 0, TRUE,
                                                                     GetPreviewColour(track));
                preview->CreateGdiObjects(display);
                state.Add(range.from, std::move(preview));
            }
            continue;
        }
        if (!state.current) {
            const bool create = recordFlag ? inRecordSet : (loop && InsideLoopRange(seq, now));
            if (create) {
                // The pictures are made whenever they are shown: a take of a later loop pass
                // shows its waveform like the first one.
                auto preview = std::make_unique<CRecordPreviewEvent>(GetPreviewInput(strip, track), 0, now, 0,
                                                                     recordFlag ? FALSE : TRUE, GetPreviewColour(track));
                preview->CreateGdiObjects(display);
                state.Add(now, std::move(preview));
            }
            continue;
        }
        CRecordPreviewEvent* preview = state.current;
        const bool finish = recordFlag ? (m_bHasRecordSet && !inRecordSet) : (loop && !InsideLoopRange(seq, now));
        if (finish) {
            preview->Stop();
            state.lastDrawn = -1;
            strip->SetRecordPreview(nullptr);
        }
        const std::int64_t length = now - preview->GetStart();
        if (length <= 0)
            continue;
        // Growth is repainted in steps: a pixel's time, or the picture's own step when that is
        // shorter. A preview without a step grows by pixels.
        const std::int64_t step = PreviewStepTicks(seq, *preview);
        const std::int64_t least = step > 0 ? std::min(pixel, step) : pixel;
        if (length - preview->GetLength() <= least)
            continue;
        preview->SetExtent(preview->GetStart(), step > 0 ? length / step * step : length);
        if (!shown || !GetSafeHwnd())
            continue;
        const std::int64_t drawn = std::max<std::int64_t>(state.lastDrawn - preview->GetStart(), 0);
        RECT part{};
        GetPreviewRect(&part, *preview, GetRowRect(row, -1), drawn);
        if (part.right <= part.left || part.bottom <= part.top)
            continue;
        part.left -= 2;
        part.right += 2;
        InvalidateRect(&part, TRUE);
    }
    m_nPreviewPass = pass;
}

void CClipsView::ArmRecordingPreview() {
    if (!IsRecording() || !m_bHasRecordSet)
        return;
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row) {
        std::int32_t id = -1;
        BOOL folder = FALSE;
        if (!RowToItem(row, &id, &folder) || folder || !TrackById(id) || !m_recordSet.count(id))
            continue;
        if (CTVStripBase* strip = StripOfRow(row)) {
            strip->GetRecordPreview().lastDrawn = -1;
            strip->GetRecordPreview().active = TRUE;
        }
    }
}

void CClipsView::EndRecordingPreview() {
    if (m_strips) {
        const int rows = GetRowCount();
        for (int row = 0; row < rows; ++row) {
            CTVStripBase* strip = StripOfRow(row);
            if (!strip || !strip->GetRecordPreview().active)
                continue;
            TVRecordPreviewState& state = strip->GetRecordPreview();
            state.lastDrawn = -1;
            state.active = FALSE;
            strip->SetRecordPreview(nullptr);
            if (state.events.empty())
                continue;
            state.events.clear();
            CStripSizeInfo info;
            if (m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info) == S_OK && !info.IsHidden())
                InvalidateRow(row, nullptr);
        }
    }
    // The inputs taken at the start stop their preview data and are given back.
    for (auto& [id, input] : m_previewInputs)
        if (input) {
            input->Stop(0, 0);
            input->Release();
        }
    m_previewInputs.clear();
    m_recordSet.clear();
    m_bHasRecordSet = FALSE;
    m_nPreviewPass = 0;
}

void CClipsView::ResetRecordingPreview() {
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row)
        if (CTVStripBase* strip = StripOfRow(row); strip && strip->GetRecordPreview().active) {
            strip->SetRecordPreview(nullptr);
            strip->GetRecordPreview().lastDrawn = -1;
        }
}
