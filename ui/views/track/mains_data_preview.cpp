// The bus lanes' recording preview: while an automation recording pass writes into a bus, the
// bus's strip keeps pictures of the span recorded so far, which the lanes grow with the now
// time, clear at each new loop pass and take away at the stop. The pictures belong to the bus
// strips; the lanes decide when they exist and repaint only what they newly cover.
// User-interface thread only.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "interfaces/time_convert.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "midi/engine/seq_engine.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/xtime.h"
#include "model/undo/automation_record.h"
#include "platform/ui/cdc.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/record_preview.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// One step of a preview in 48.16 ticks at its start; 0 for a preview without peaks (an
// automation preview has none and grows by pixels).
std::int64_t LanePreviewStepTicks(CSeq* seq, const CRecordPreviewEvent& preview) {
    // The period counts units of 1e-07 seconds, so 200000 stands for 0.02 s. The start of the
    // preview goes into the conversion too, because the ticks that a stretch of seconds covers
    // depend on the tempo at that place.
    const std::int64_t period = preview.GetPeakPeriod();
    ITimeConvert* converter = seq ? seq->GetTimeServer() : nullptr;
    // A result of 0 also serves as the divisor guard: UpdateRecordingPreviews rounds by the step
    // only when it is not 0.
    if (period <= 0 || !converter)
        return 0;
    const double startSecond = converter->ToSeconds(preview.GetStart(), 0);
    return std::max<std::int64_t>(converter->ToUTicks(static_cast<double>(period) * 1e-07, startSecond), 0);
}

}  // namespace

CUndoAutomationRecord* CMainsDataView::RecordingState() const {
    return m_frame ? m_frame->GetRecordingState() : nullptr;
}

BOOL CMainsDataView::IsRecordingAutomation() const {
    CUndoAutomationRecord* record = RecordingState();
    // State 1: the pass is prepared and writing; it is kept or dropped at the stop.
    return IsPlaying() && record && record->GetState() == 1 ? TRUE : FALSE;
}

// Gives the strip of a row if it is an audio or a surround bus, and null for other kinds, so
// callers treat a null result as a row to skip.
CTVStripBase* CMainsDataView::BusStripOfRow(int row) {
    CMainsView* strips = m_frame ? m_frame->GetMainsView() : nullptr;
    CTVStripBase* strip = strips ? strips->GetStrip(row, TRUE) : nullptr;
    if (!strip)
        return nullptr;
    const std::int32_t kind = strip->GetStripKind();
    return kind == kStripAudioBus || kind == kStripSurroundBus ? strip : nullptr;
}

// Arms the strips of the buses that the pass records. The active flag set here is what the update,
// the drawing and the stop test later, so a strip that is not armed gets no pictures during the
// pass.
void CMainsDataView::OnTransportStarted() {
    CTVStateManager* manager = Manager();
    CUndoAutomationRecord* record = RecordingState();
    if (!manager || !record || !IsRecordingAutomation())
        return;
    const int rows = manager->GetRowCount(kBusRowKind);
    for (int row = 0; row < rows; ++row) {
        CTVStripBase* strip = BusStripOfRow(row);
        if (!strip || !record->RecordsBus(RowToBusId(row)))
            continue;
        TVRecordPreviewState& state = strip->GetRecordPreview();
        // -1 means that nothing has been drawn yet, which makes the next repaint start at the
        // beginning of the picture.
        state.lastDrawn = -1;
        state.active = TRUE;
    }
}

void CMainsDataView::UpdateRecordingPreviews() {
    CTVStateManager* manager = Manager();
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!manager || !seq)
        return;
    // The project's now time as the engine moves it (48.16 ticks).
    CXTime nowTime;
    if (FAILED(seq->GetNow(&nowTime)))
        return;
    const std::int64_t now = nowTime.GetTicks64();
    // Without a ruler the width of a pixel is taken as 0 instead of leaving, so the pictures are
    // still kept up to date.
    const std::int64_t pixel = m_pRuler ? m_pRuler->PixelToTime(1) : 0;
    const std::uint16_t pass = GetTimerManagerState();
    const CSeqShuttleProps range = seq->GetShuttleProps();
    const bool loops = range.flag1 && range.flag3;
    CUndoAutomationRecord* record = RecordingState();
    const BOOL recording = IsRecordingAutomation();
    const int rows = manager->GetRowCount(kBusRowKind);
    for (int row = 0; row < rows; ++row) {
        CStripSizeInfo info;
        if (manager->GetRowState(kBusRowKind, row, &info) != S_OK)
            continue;
        CTVStripBase* strip = BusStripOfRow(row);
        if (!strip || !strip->GetRecordPreview().active)
            continue;
        TVRecordPreviewState& state = strip->GetRecordPreview();
        const bool shown = !info.IsHidden();
        const std::int32_t busId = RowToBusId(row);
        // The pass number is compared with the one stored by the previous update. With 1 stored
        // and 2 reported, the pictures of pass 1 are dropped; the bus then starts a new picture on
        // a later update, because this one moves on to the next row.
        if (loops && pass >= 1 && pass != m_recordPass) {
            // A new loop pass: what the last pass recorded is written over, so its pictures go.
            state.lastDrawn = -1;
            // The strip is told to let go of its preview while the pictures in the list still
            // exist, and the list is emptied afterwards.
            strip->SetRecordPreview(nullptr);
            if (!state.events.empty()) {
                state.events.clear();
                if (shown)
                    InvalidateRow(row, nullptr);
            }
            continue;
        }
        // The first update that finds the bus being written starts a picture of length 0 at the
        // now time. Add takes over ownership, and later updates make the picture longer.
        if (!state.current) {
            if (record && record->IsRecordingInto(busId))
                state.Add(now, std::make_unique<CRecordPreviewEvent>(nullptr, 0, now, 0, FALSE));
            continue;
        }
        CRecordPreviewEvent* preview = state.current;
        // The local pointer stays in use after the strip has let go, so the stretch up to the
        // current now time is still added below. This relies on the list keeping the stopped
        // picture alive.
        if (recording && record && !record->IsRecordingInto(busId)) {
            // The bus was punched out: its picture stays drawn but grows no more after this.
            preview->Stop();
            strip->SetRecordPreview(nullptr);
            state.lastDrawn = -1;
        }
        const std::int64_t step = LanePreviewStepTicks(seq, *preview);
        std::int64_t length = now - preview->GetStart();
        if (length <= 0 || length - preview->GetLength() <= std::min(step, pixel))
            continue;
        // Cuts the length down to whole steps, so that no partly filled step is shown: with a step
        // of 3000, a length of 10000 becomes 9000.
        if (step != 0)
            length = length / step * step;
        // The extent is set before the test for a hidden row, so a picture goes on growing while
        // its row is hidden.
        preview->SetExtent(preview->GetStart(), length);
        if (!shown || !m_hWnd)
            continue;
        // Repainting begins where the last drawing ended. With a start of 1000 and a drawn end of
        // 5000 the offset is 4000; with -1 the difference is negative and becomes 0, which
        // repaints the whole picture.
        const std::int64_t drawn = std::max<std::int64_t>(state.lastDrawn - preview->GetStart(), 0);
        const RECT part = GetPreviewRect(*preview, GetRowRect(row, -1), drawn);
        if (part.right > part.left && part.bottom > part.top)
            ::InvalidateRect(m_hWnd, &part, TRUE);
    }
    // Stored after the loop, since each row has to compare against the previous pass number.
    m_recordPass = pass;
}

// Goes by the active flags and not by the recording state, so the pictures are cleared whatever
// state the recording has reached at the stop.
void CMainsDataView::OnTransportStopped() {
    if (CTVStateManager* manager = Manager()) {
        const int rows = manager->GetRowCount(kBusRowKind);
        for (int row = 0; row < rows; ++row) {
            CTVStripBase* strip = BusStripOfRow(row);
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
            if (manager->GetRowState(kBusRowKind, row, &info) == S_OK && !info.IsHidden())
                InvalidateRow(row, nullptr);
        }
    }
    // Back to 0 even without a manager, so the next recording does not inherit a pass number.
    m_recordPass = 0;
}

// Turns the part of a preview from the offset to its end into client pixels, cut to the visible
// time and inset by one pixel at the top and bottom: a band of 10 to 50 gives 11 to 49. An empty
// rectangle means that nothing is visible.
RECT CMainsDataView::GetPreviewRect(const CRecordPreviewEvent& preview, const RECT& band, std::int64_t offset) {
    const RECT none{0, 0, 0, 0};
    if (!m_pRuler)
        return none;
    std::int64_t start = std::max<std::int64_t>(preview.GetStart() + offset, 0);
    std::int64_t end = std::max<std::int64_t>(preview.GetStart() + preview.GetLength(), 0);
    start = std::max(start, m_tOrigin);
    end = std::min(end, m_tOrigin + ClientTimeWidth());
    if (start >= end)
        return none;
    RECT r{X16(start - m_tOrigin), band.top + 1, X16(end - m_tOrigin), band.bottom - 1};
    // A visible stretch narrower than a pixel would give an empty rectangle, so it is widened to
    // one pixel.
    if (r.right == r.left)
        ++r.right;
    return r;
}

void CMainsDataView::DrawRecordingPreviews(CDC* dc, CTVStripBase* strip, const RECT& band) {
    if (!dc || !strip || !strip->GetRecordPreview().active)
        return;
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITimeConvert* converter = seq ? seq->GetTimeServer() : nullptr;
    TVRecordPreviewState& state = strip->GetRecordPreview();
    RECT box{};
    dc->GetClipBox(&box);
    for (auto& [key, preview] : state.events) {
        if (!preview)
            continue;
        RECT r = GetPreviewRect(*preview, band, 0);
        r.left = std::max(r.left, box.left);
        r.right = std::min(r.right, box.right);
        r.top = std::max(r.top, box.top);
        r.bottom = std::min(r.bottom, box.bottom);
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        // The ruler needs no check here, because without one GetPreviewRect returns an empty
        // rectangle and the loop has moved on. The clipped edges are turned back into times so
        // that Draw gets just the span to be painted.
        const CXTime from(converter, m_tOrigin + m_pRuler->PixelToTime(r.left));
        const CXTime to(converter, m_tOrigin + m_pRuler->PixelToTime(r.right));
        CXTime reached;
        const HRESULT hr = preview->Draw(dc->GetSafeHdc(), r, from, to, &reached);
        // Remembers how far the drawing came for the next partial repaint. After a failure -1
        // makes that repaint cover the whole picture. With several pictures, the last one drawn
        // sets the value.
        state.lastDrawn = SUCCEEDED(hr) ? reached.GetTicks64() : -1;
    }
}
