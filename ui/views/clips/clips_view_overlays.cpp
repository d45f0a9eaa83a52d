// What the clips pane's paint pass draws over the rows for other activities: the recording
// overlays of a track row (the armed shade and the growing pictures of the take), the mark where
// an extended audio clip's sound begins, and the beats the extract-timing audition shows at the
// top of the pane. Also the horizontal extent of a clip, which a take being recorded stretches
// to the now time.
#include "ui/views/clips/clips_view.h"

#include <algorithm>

#include "foundation/ui/drawing.h"
#include "interfaces/project_document.h"
#include "interfaces/pulse_markers.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/record_preview.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr int kColorTimingMarker = 15;

std::vector<CClipsView*>& Living() {
    static std::vector<CClipsView*> views;
    return views;
}

// The extract-timing audition's markers go to every pane showing the audition's project.
class PanePulseMarkers final : public IPulseMarkerView {
public:
    void ShowPulseMarkers(CSeq* project, const std::vector<std::int32_t>& pulses) override {
        for (CClipsView* view : Living()) {
            IProjectDocument* doc = view->GetProjectDocument();
            if (doc && doc->GetSeq() == project)
                view->ShowTimingMarkers(pulses);
        }
    }
    void HidePulseMarkers() override {
        for (CClipsView* view : Living())
            if (view->IsShowingTimingMarkers())
                view->HideTimingMarkers();
    }
};
PanePulseMarkers g_pulseMarkers;

}  // namespace

const std::vector<CClipsView*>& CClipsView::LivingViews() { return Living(); }

// The first pane registers the panes' marker view, the last one takes it away.
void CClipsView::JoinLivingViews(BOOL join) {
    auto& views = Living();
    if (join) {
        views.push_back(this);
        if (!GetPulseMarkerView())
            SetPulseMarkerView(&g_pulseMarkers);
        return;
    }
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    if (views.empty() && GetPulseMarkerView() == &g_pulseMarkers)
        SetPulseMarkerView(nullptr);
}

CTVStripBase* CClipsView::StripOfRow(int row) {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    CTrackView* strips = frame ? frame->GetTrackView() : nullptr;
    return strips ? strips->GetStrip(row, TRUE) : nullptr;
}

void CClipsView::GetClipExtentX(CStream* stream, int* left, int* right) {
    const std::int64_t start = GetClipStartTicks(stream);
    std::int64_t end = GetClipEndTicks(stream);
    if (stream->GetRecordFlag() == 1) {
        // The take grows with the transport; a punch range ends it at the punch-out.
        end = m_tNow - 1;
        CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
        if (seq && seq->IsPunchEnabled())
            end = std::min(end, seq->GetPunchOut());
    }
    *left = std::max(X16(start - m_tOrigin), -2000);
    const std::int64_t visibleEnd = m_tOrigin + XToTime(m_rcClient.right);
    if (end <= visibleEnd + XToTime(8))
        *right = X16(end - m_tOrigin) + 1;
    else
        *right = m_rcClient.right + 8;
}

void CClipsView::GetPreviewRect(RECT* out, const CRecordPreviewEvent& preview, const RECT& rowRect,
                                std::int64_t drawnOffset) {
    *out = RECT{0, 0, 0, 0};
    std::int64_t start = std::max<std::int64_t>(preview.GetStart() + drawnOffset, 0);
    std::int64_t end = std::max<std::int64_t>(preview.GetStart() + preview.GetLength(), 0);
    start = std::max(start, m_tOrigin);
    end = std::min(end, m_tOrigin + XToTime(m_rcClient.right));
    if (start >= end)
        return;
    *out = RECT{X16(start - m_tOrigin), rowRect.top + 1, X16(end - m_tOrigin), rowRect.bottom - 1};
}

void CClipsView::DrawRecordPreview(CDC* dc, int row) {
    if (!dc || !m_strips || !m_doc || !m_doc->GetSeq())
        return;
    CStripSizeInfo info;
    if (m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info) != S_OK || info.IsHidden())
        return;
    std::int32_t id = -1;
    BOOL folder = FALSE;
    if (!RowToItem(row, &id, &folder) || folder)
        return;
    CTrack* track = TrackById(id);
    if (!track)
        return;
    const RECT rowRect = GetRowRect(row, -1);
    if (track->GetStrip().recordArmed) {
        CShadeOverlay armed(dc->GetSafeHdc(), 32, 32, 0, 0, 2, 32, GetColorFromTable(kColorArmedShade));
        armed.Draw(dc->GetSafeHdc(), &rowRect);
    }
    CTVStripBase* strip = StripOfRow(row);
    if (!strip)
        return;
    TVRecordPreviewState& preview = strip->GetRecordPreview();
    if (!preview.active)
        return;
    ITimeConvert* converter = m_doc->GetSeq()->GetTimeServer();
    if (!IsRecording() && strip->GetStripKind() == kStripMidiTrack) {
        // A MIDI take draws as its clip; the preview only notes how far it reaches.
        if (preview.current) {
            RECT r{};
            GetPreviewRect(&r, *preview.current, rowRect, 0);
            preview.lastDrawn = m_tOrigin + XToTime(r.right);
        }
        return;
    }
    RECT box{};
    dc->GetClipBox(&box);
    for (auto& [key, event] : preview.events) {
        if (!event)
            continue;
        RECT r{};
        GetPreviewRect(&r, *event, rowRect, 0);
        r.left = std::max(r.left, box.left);
        r.right = std::min(r.right, box.right);
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        const CXTime from(converter, m_tOrigin + XToTime(r.left));
        const CXTime to(converter, m_tOrigin + XToTime(r.right));
        CXTime reached;
        const HRESULT hr = event->Draw(dc->GetSafeHdc(), r, from, to, &reached);
        preview.lastDrawn = SUCCEEDED(hr) ? reached.GetTicks64() : -1;
    }
}

void CClipsView::DrawAudioStartMarker(CDC* dc, CStream* s, const RECT& clipRect) {
    if (!dc || !s || s->GetStreamClass() != CStream::kClassAudio || IsFrozenClip(s))
        return;
    // Loop clips repeat their audio: their start is no single sound.
    if (s->IsLoopEnabled())
        return;
    const std::int64_t offset = s->GetAbsOffset().GetTicks64();
    const std::int64_t start = GetClipStartTicks(s);
    if (offset <= start || GetClipEndTicks(s) < offset)
        return;
    const int x = X16(offset - m_tOrigin);
    if (x < clipRect.left || x >= clipRect.right)
        return;
    const COLORREF c = GetColorFromTable(kColorAudioStart);
    HPEN pen = ::CreatePen(PS_SOLID, 1, c);
    HBRUSH brush = ::CreateSolidBrush(c);
    const HGDIOBJ oldPen = dc->SelectObject(pen);
    const HGDIOBJ oldBrush = dc->SelectObject(brush);
    dc->MoveTo(x, clipRect.bottom - 2);
    dc->LineTo(x, clipRect.top);
    const POINT tri[3] = {{x, clipRect.bottom - 2}, {x + 7, clipRect.bottom - 2}, {x, clipRect.bottom - 9}};
    dc->Polygon(tri, 3);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
}

void CClipsView::InvalidateTimingBand() {
    if (!GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    const RECT band{client.left, client.top, client.right, client.top + 2 * ::GetSystemMetrics(SM_CXVSCROLL)};
    InvalidateRect(&band, FALSE);
}

void CClipsView::ShowTimingMarkers(const std::vector<std::int32_t>& beats) {
    m_timingMarkers = beats;
    m_bShowTimingMarkers = TRUE;
    InvalidateTimingBand();
}

void CClipsView::HideTimingMarkers() {
    m_timingMarkers.clear();
    m_bShowTimingMarkers = FALSE;
    InvalidateTimingBand();
}

// Each beat: a cross at the foot of the band, a stem at its right up to y 2 and three short
// strokes off the stem's top, like a flag.
void CClipsView::DrawTimingMarkers(CDC* dc) {
    if (!dc || !m_bShowTimingMarkers)
        return;
    const int c = ::GetSystemMetrics(SM_CXVSCROLL);
    const int q = c / 4;
    const int s = c / 2;
    const int h = 2 * c;
    HPEN pen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kColorTimingMarker));
    const HGDIOBJ old = dc->SelectObject(pen);
    for (std::size_t i = 0; i < m_timingMarkers.size(); i += 2) {
        const int x = SamplesToX(m_timingMarkers[i]);
        dc->MoveTo(x - q, h - s);
        dc->LineTo(x + q, h);
        dc->MoveTo(x - q, h - 1);
        dc->LineTo(x + q, h - s);
        dc->LineTo(x + q, 2);
        for (int k = 0; k < 3; ++k) {
            dc->MoveTo(x + q, k);
            dc->LineTo(x + q + s, k + s);
        }
    }
    dc->SelectObject(old);
    ::DeleteObject(pen);
}
