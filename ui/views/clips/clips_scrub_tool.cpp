// The clips pane's scrub tool: the audio transport plays the project at the pointer while the
// button is held, with only the tracks that should be heard left audible.
#include <algorithm>
#include <cstdint>

#include "interfaces/audio_transport_facade.h"
#include "interfaces/automation.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/automation/automation_scrub.h"
#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/wnd.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/clips/clips_view.h"

using namespace clips_tools;

namespace {

// The sample position at a time and back, on the project's converter.
CXTime SamplesTime(CSeq* seq, std::int32_t samples) {
    // The time starts at zero on the project's time server, and SetSamples then places it, so
    // callers can read ticks from it or hand it on as the new now time.
    CXTime t(seq->GetTimeServer(), std::int64_t{0});
    t.SetSamples(samples, 0);
    return t;
}

}  // namespace

CScrubTool::CScrubTool(CQuorvaneDoc* doc, CToolView* view)
    : CMouseTool(kScrubTool, ToolCursor(kCursor), doc, view) {
    // A scrub follows the pointer's x alone, so the time ruler hands it its presses.
    m_bLinkedPanePresses = TRUE;
}

CScrubTool::~CScrubTool() = default;

// Recording counts as well as playback. OnMouseMove asks again on each move, so a transport that
// starts while the button is held stops the scrub from following the pointer.
BOOL CScrubTool::TransportBusy() const { return TransportPlaying() || TransportRecording(); }

// Null when there is no tool view or it is not a window, so callers test it. Starting and stopping
// the timer both go through here, which keeps them on the same window.
CWnd* CScrubTool::TimerWindow() { return dynamic_cast<CWnd*>(m_pToolView); }

// The pointer can leave the pane on the left while captured, so x is held at 0 or above: x = -15
// gives the samples of x = 0.
std::int32_t CScrubTool::SamplesAt(POINT point) {
    return m_pToolView ? static_cast<std::int32_t>(m_pToolView->XToSamples(std::max<LONG>(point.x, 0))) : 0;
}

// ChangeStatusFlags takes the bits to set, then the bits to clear: silencing passes (16, 0),
// restoring passes (0, 16).
void CScrubTool::SilenceAll(BOOL silent) {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    if (!seq)
        return;
    const std::int32_t count = seq->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track)
            track->GetStrip().ChangeStatusFlags(silent ? kSilentWhileScrubbing : 0, silent ? 0 : kSilentWhileScrubbing);
    }
}

// A negative row is ignored, so OnMouseMove can pass -1 for "no row" without a test of its own.
void CScrubTool::SilenceRow(int row, BOOL silent) {
    auto* pane = dynamic_cast<CClipsView*>(m_pToolView);
    if (!pane || !m_pDoc || row < 0)
        return;
    BOOL folder = FALSE;
    const std::int32_t id = pane->GetRowTrackId(row, &folder);
    std::vector<std::int32_t> ids;
    if (folder) {
        // A folder row's id is looked up among the folders, not the tracks; one that is not found
        // leaves the list empty and changes nothing.
        const auto& folders = pane->GetFolderRows();
        if (auto it = folders.find(id); it != folders.end())
            ids = it->second.tracks;
    } else if (id >= 0) {
        ids.push_back(id);
    }
    for (std::int32_t trackId : ids)
        if (CTrack* track = m_pDoc->GetTrackById(trackId))
            track->GetStrip().ChangeStatusFlags(silent ? kSilentWhileScrubbing : 0, silent ? 0 : kSilentWhileScrubbing);
}

// Repeating a state is expected: a normal release sends 0 from OnLButtonUp and again from
// CancelDrag.
void CScrubTool::TellAutomation(std::int32_t state) {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    platform::com::ComPtr<IAutomationDoc> automation;
    if (seq && SUCCEEDED(seq->GetAutomationDoc(automation.GetAddressOf())) && automation)
        SetScrubState(automation.Get(), state);
}

BOOL CScrubTool::ApplyCursor(CWnd*) {
    if (!IsActive())
        return FALSE;
    ::SetCursor(TransportBusy() ? ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_NO)) : m_hCursor);
    return TRUE;
}

// A double-click is consumed only while the transport is busy, the same refusal as for a single
// press.
BOOL CScrubTool::OnLButtonDblClk(CWnd*, UINT, POINT) { return TransportBusy(); }

BOOL CScrubTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    if (TransportBusy())
        return TRUE;  // refused quietly: the press is consumed
    auto* pane = dynamic_cast<CClipsView*>(m_pToolView);
    shell::SwitchHardwareProject(m_pDoc);
    // The video view is not part of the program: only audio is scrubbed.
    m_pVideoView = nullptr;
    // Any window other than the pane counts as the ruler; a null view counts as a press in the
    // pane.
    m_bFromRuler = view && view != static_cast<CWnd*>(pane) ? TRUE : FALSE;
    // Everything is silenced before the audio scrub starts, and tracks are then opened
    // selectively, so a track without a shown row is not heard.
    SilenceAll(TRUE);
    if (m_bFromRuler && pane) {
        // Rows of zero height are skipped, which keeps their tracks silent unless a shown folder
        // row contains them.
        for (int row = 0; row < pane->GetRowCount(); ++row)
            if (pane->GetRowHeight(row) > 0)
                SilenceRow(row, FALSE);
        // The pointer stays over the ruler horizontally, anywhere vertically.
        RECT window{};
        view->GetWindowRect(&window);
        // The virtual screen can begin above zero when a monitor sits over the primary one: top
        // -1080 and height 2160 give a clip from -1080 to 1080.
        const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
        const RECT clip{window.left, top, window.right, top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        ::ClipCursor(&clip);
    }
    const std::int32_t samples = SamplesAt(point);
    if (m_nMode != kVideoOnly)
        if (IAudioTransportFacade* transport = GetAudioTransportFacade())
            transport->SetAudioScrub(TRUE, samples);
    // Automation is told too, so that its groups know the engine is scrubbing.
    TellAutomation(1);
    // The base call must come before the OnMouseMove below, which leaves without scrubbing while
    // m_bPressed is clear.
    CMouseTool::OnLButtonDown(view, flags, point);
    // Kept so that CancelDrag releases the capture of the window that took it, whichever view the
    // cancel comes through.
    m_pCaptureView = view;
    if (view && view->GetSafeHwnd()) {
        ::SetCapture(view->GetSafeHwnd());
        // Escape reaches the view, which cancels the scrub.
        view->SetFocus();
    }
    // The timer belongs to the tool view even when the ruler was pressed.
    if (CWnd* timer = TimerWindow(); timer && timer->GetSafeHwnd())
        timer->SetTimer(kScrubTimer, kScrubPeriodMs, nullptr);
    // With no current row, the move made here by hand opens the row under the press at once,
    // before the pointer has moved.
    m_nScrubRow = -1;
    OnMouseMove(view, flags, point);
    return TRUE;
}

BOOL CScrubTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnMouseMove(view, flags, point);
    if (TransportBusy()) {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_NO)));
        return TRUE;
    }
    ::SetCursor(m_hCursor);
    if (!m_bPressed)
        return TRUE;
    if (!m_bFromRuler) {
        auto* pane = dynamic_cast<CClipsView*>(m_pToolView);
        // A y outside the rows becomes -1: the previous row falls silent and no other is opened.
        int row = -1;
        if (pane && pane->HitTestRow(point.y, &row, nullptr, nullptr) < 0)
            row = -1;
        if (pane && row >= pane->GetRowCount())
            row = -1;
        // The old row is silenced before the new one is opened. If a folder row and the next row
        // share a track, the reverse order would silence the track that was just opened.
        if (row != m_nScrubRow) {
            SilenceRow(m_nScrubRow, TRUE);
            m_nScrubRow = row;
            SilenceRow(row, FALSE);
        }
    }
    if (m_nMode != kVideoOnly) {
        if (IAudioTransportFacade* transport = GetAudioTransportFacade()) {
            // The transport is serviced right after the new target is set, so the sound need not
            // wait up to 50 ms for the timer.
            transport->ScrubAudioTo(SamplesAt(point));
            transport->ServiceAudioTransportTick();
        }
    }
    return TRUE;
}

void CScrubTool::OnTimer(CWnd*, UINT_PTR timerId) {
    if (timerId != kScrubTimer)
        return;
    IAudioTransportFacade* transport = GetAudioTransportFacade();
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    if (!transport || !seq)
        return;
    // The timer also services the transport while the pointer rests, when no mouse moves arrive to
    // do it.
    transport->ServiceAudioTransportTick();
    const std::int32_t position = transport->GetAudioPlayPosition();
    // A negative position is no position: nothing is announced, and OnLButtonUp leaves the now
    // time alone for the same reason.
    if (position < 0)
        return;
    const std::int64_t ticks = SamplesTime(seq, position).GetTicks64();
    // Only the ticks above the low 16 bits are sent: 6553600 goes out as 100. This tells the views
    // where the scrub is without changing the project's now time.
    m_pDoc->Notify(nullptr, static_cast<std::int32_t>(kHintNowTime), static_cast<std::intptr_t>(ticks >> 16));
}

void CScrubTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    TellAutomation(0);
    // Reset before the pressed test, so a release with no running scrub also ends the one-shot
    // mode.
    m_nMode = kAudioAndVideo;
    if (!m_bPressed) {
        CMouseTool::OnLButtonUp(view, flags, point);
        return;
    }
    IAudioTransportFacade* transport = GetAudioTransportFacade();
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    if (transport && seq) {
        // The position has to be read before CancelDrag, which switches the audio scrub off.
        const std::int32_t position = transport->GetAudioPlayPosition();
        if (position >= 0)
            m_pDoc->SetNowTime(SamplesTime(seq, position));
    }
    CancelDrag(view);
}

// Release and cancel both end here. The cleanup depends on m_bPressed, so the base call comes
// last, and a call with no scrub running leaves the transport and the tracks untouched.
void CScrubTool::CancelDrag(CWnd* view) {
    if (m_bPressed) {
        if (m_pCaptureView && m_pCaptureView->GetSafeHwnd() && ::GetCapture() == m_pCaptureView->GetSafeHwnd())
            ::ReleaseCapture();
        if (CWnd* timer = TimerWindow(); timer && timer->GetSafeHwnd())
            timer->KillTimer(kScrubTimer);
        if (IAudioTransportFacade* transport = GetAudioTransportFacade())
            transport->SetAudioScrub(FALSE, 0);
        // A scrub cancelled without a release (Escape) must not leave automation scrubbing.
        TellAutomation(0);
        m_pVideoView = nullptr;
        ::ClipCursor(nullptr);
        // Every track is heard again, however the scrub ended: a cancelled scrub must not
        // leave tracks silent for the next playback.
        SilenceAll(FALSE);
    }
    m_pCaptureView = nullptr;
    CMouseTool::CancelDrag(view);
}
