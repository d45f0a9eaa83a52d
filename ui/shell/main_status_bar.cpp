#include "ui/shell/main_status_bar.h"

#include <algorithm>

#include "audio/data/aud_layer.h"
#include "foundation/threads/recursive_lock.h"
#include "interfaces/aud_meters.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/engine_state.h"
#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "resources/string_table.h"

namespace {

// Texts of the panes.
constexpr UINT kStrMuteLamp = 16200, kStrDiskSpace = 16582, kStrFormat = 17587, kStrCpu = 18245,
    kStrCpuFull = 18246, kStrDisk = 18247, kStrDiskFull = 18248, kStrDropoutPlaying = 18249,
    kStrSoloLamp = 18251, kStrArmLamp = 18252, kStrAutoArmLamp = 18319, kStrDropout = 18336,
    kStrAudioRunning = 18337;
// The meters are read at most this often.
constexpr std::int64_t kMeterReadMs = 500;
// Meter colours: lit and dark, for the green, the light red and the red part.
constexpr COLORREF kMeterLit[3] = {0x5AF050, 0x6666FF, 0x4020FF};
constexpr COLORREF kMeterDark[3] = {0x607B60, 0x656678, 0x000080};

CString paneString(UINT id) { return CString(resources::loadString(id).c_str()); }

// The audio document of the engine's current project, or null.
IAudioDocument* currentAudioDocument() {
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    return seq ? seq->GetAudioDocument() : nullptr;
}

}  // namespace

const UINT CMainStatusBar::kIndicators[kPaneCount] = {0, 0, 0, 0, 0, 0, 0, 0, ID_INDICATOR_METERS};

CMainStatusBar::CMainStatusBar(ITransportShell& shell) : m_shell(shell) {}

CString CMainStatusBar::FormatKilohertz(std::int32_t rate) {
    CString text;
    text.Format(u"%d", rate / 1000);
    std::int32_t rest = rate % 1000;
    if (rest != 0) {
        text += u".";
        // Hundreds, then tens, stopping when nothing is left.
        for (std::int32_t unit = 100; unit >= 10 && rest != 0; unit /= 10) {
            const WCHAR digit[2] = {static_cast<WCHAR>(u'0' + rest / unit), 0};
            text += digit;
            rest %= unit;
        }
    }
    return text;
}

void CMainStatusBar::invalidatePane(int pane) {
    if (!m_hWnd || pane >= GetCount())
        return;
    RECT r{};
    GetItemRect(pane, &r);
    InvalidateRect(&r, TRUE);
}

void CMainStatusBar::ResetDropoutCount() {
    if (IAudioDocument* audio = currentAudioDocument()) {
        const std::uint32_t count = audio->GetDropoutCount();
        m_seenDropouts = count;
        m_acknowledgedDropouts = count;
    } else {
        m_acknowledgedDropouts = m_seenDropouts;
    }
    m_dropoutWhilePlaying = 0;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CMainStatusBar::CheckDropouts() {
    IAudioDocument* audio = currentAudioDocument();
    if (!audio)
        return;
    const std::uint32_t count = audio->GetDropoutCount();
    if (count == m_seenDropouts)
        return;
    m_acknowledgedDropouts = m_seenDropouts;
    m_seenDropouts = count;
    m_dropoutWhilePlaying = m_shell.IsPlayingFlag();
    // A dropout while stopped left the audio transport running on its own: stop it.
    if (!m_shell.IsPlayingFlag() && !m_shell.IsRecordingFlag())
        if (IAudioTransportFacade* audioTransport = GetAudioTransportFacade())
            audioTransport->StopAudioTransport(1, FALSE);
    if (m_hWnd)
        Invalidate(TRUE);
}

void CMainStatusBar::RefreshMeters() {
    const std::int64_t now = GetTimeMsec();
    if (m_lastMeterRead != 0 && now - m_lastMeterRead < kMeterReadMs)
        return;
    m_lastMeterRead = now;
    IAudProcessorMeter* processor = nullptr;
    IAudDiskMeter* disk = nullptr;
    GetProcessorMeter(&processor);
    GetDiskMeter(&disk);
    float cpu = m_processorLoad;
    float io = m_diskLoad;
    // Without an audio engine the meters keep their last picture.
    if (processor)
        processor->GetLoad(&cpu);
    if (disk)
        disk->GetLoad(&io);
    if (cpu != m_processorLoad || io != m_diskLoad) {
        m_processorLoad = cpu;
        m_diskLoad = io;
        invalidatePane(kMeters);
    }
}

void CMainStatusBar::refreshFormat(std::int32_t rate, std::int32_t bits) {
    m_sampleRate = rate;
    m_bitDepth = bits;
    CString text;
    text.Format(paneString(kStrFormat).GetString(), FormatKilohertz(rate).GetString(), bits);
    if (kFormat < GetCount())
        SetPaneText(kFormat, text.GetString());
}

void CMainStatusBar::refreshLamps(CSeq* seq) {
    const BOOL mute = seq && seq->GetCounter(CSeq::kMutedCounter) > 0;
    const BOOL solo = seq && seq->GetCounter(CSeq::kSoloCounter) > 0;
    const std::int32_t arm = seq && seq->GetCounter(CSeq::kArmedCounter) > 0 ? 1 : 0;
    bool changed = false;
    if (mute != m_muteLamp) {
        m_muteLamp = mute;
        invalidatePane(kMute);
        changed = true;
    }
    if (solo != m_soloLamp) {
        m_soloLamp = solo;
        invalidatePane(kSolo);
        changed = true;
    }
    if (arm != m_armLamp) {
        m_armLamp = arm;
        invalidatePane(kArm);
        changed = true;
    }
    if (changed && m_hWnd)
        UpdateWindow();
}

void CMainStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CSeq* seq = m_shell.GetActiveSeq();
    // The lamps follow the project's counters, which change without telling the bar.
    refreshLamps(seq);
    if (seq) {
        if (IAudioDocument* audio = seq->GetAudioDocument()) {
            const std::int32_t rate = audio->GetSampleRate();
            const std::int32_t bits = audio->GetBitDepth();
            if (seq != m_lastSeq || rate != m_sampleRate || bits != m_bitDepth)
                refreshFormat(rate, bits);
        }
    }
    m_lastSeq = seq;
    CStatusBar::OnUpdateCmdUI(target, disableIfNoHandler);
}

void CMainStatusBar::drawLamp(CDC& dc, const RECT& rect, UINT text, COLORREF ink, COLORREF paper) {
    dc.SetTextColor(ink);
    dc.SetBkColor(paper);
    dc.SetBkMode(OPAQUE);
    dc.ExtTextOut(rect.left + 2, rect.top, ETO_OPAQUE | ETO_CLIPPED, &rect, paneString(text));
}

void CMainStatusBar::drawMeter(CDC& dc, const RECT& rect, float value, UINT textBelowFull,
                               UINT textFull) {
    const int width = rect.right - rect.left;
    const int lit = static_cast<int>(static_cast<float>(width) * std::clamp(value, 0.0f, 1.0f));
    const int bounds[4] = {0, static_cast<int>(width * 0.7), static_cast<int>(width * 0.9), width};
    for (int part = 0; part < 3; ++part) {
        const int from = bounds[part];
        const int to = bounds[part + 1];
        const int split = std::clamp(lit, from, to);
        if (split > from)
            dc.FillSolidRect(rect.left + from, rect.top, split - from, rect.bottom - rect.top,
                             kMeterLit[part]);
        if (to > split)
            dc.FillSolidRect(rect.left + split, rect.top, to - split, rect.bottom - rect.top,
                             kMeterDark[part]);
    }
    CString text;
    if (value < 1.0f)
        text.Format(paneString(textBelowFull).GetString(), static_cast<int>(value * 100.0f));
    else
        text = paneString(textFull);
    dc.SetTextColor(kBlack);
    dc.SetBkMode(TRANSPARENT);
    dc.ExtTextOut(rect.left + 2, rect.top, ETO_CLIPPED, &rect, text);
}

void CMainStatusBar::DrawItem(DRAWITEMSTRUCT* item) {
    CDC dc;
    dc.Attach(item->hDC);
    const RECT rect = item->rcItem;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    dc.SelectStockObject(DEFAULT_GUI_FONT);
    switch (item->itemID) {
    case kDropout:
        if (IsDropoutPending()) {
            if (m_dropoutWhilePlaying)
                drawLamp(dc, rect, kStrDropoutPlaying, kWhite, kRed);
            else
                drawLamp(dc, rect, kStrDropout, kDarkRed, face);
        } else if (m_shell.IsAudioEngineRunning()) {
            drawLamp(dc, rect, kStrAudioRunning, kDarkGreen, face);
        } else {
            dc.FillSolidRect(&rect, face);
        }
        break;
    case kMute:
        m_muteLamp ? drawLamp(dc, rect, kStrMuteLamp, kBlack, kYellow) : dc.FillSolidRect(&rect, face);
        break;
    case kSolo:
        m_soloLamp ? drawLamp(dc, rect, kStrSoloLamp, kBlack, kGreen) : dc.FillSolidRect(&rect, face);
        break;
    case kArm:
        if (m_armLamp == 0)
            dc.FillSolidRect(&rect, face);
        else
            drawLamp(dc, rect, m_armLamp == 1 ? kStrArmLamp : kStrAutoArmLamp, kBlack, kRed);
        break;
    case kMeters: {
        RECT inner = rect;
        InflateRect(&inner, -1, -1);
        dc.FillSolidRect(&inner, face);
        const int middle = (inner.left + inner.right) / 2;
        drawMeter(dc, RECT{inner.left, inner.top, middle - 1, inner.bottom}, m_processorLoad, kStrCpu,
                  kStrCpuFull);
        drawMeter(dc, RECT{middle + 1, inner.top, inner.right, inner.bottom}, m_diskLoad, kStrDisk,
                  kStrDiskFull);
        break;
    }
    default:
        break;
    }
    dc.Detach();
}
