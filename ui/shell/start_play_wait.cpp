/*
 * Turns the callbacks of a waiting start into status-bar texts and returns the frame's cancel poll
 * as their answer. They all end in Report, so the first one enters the wait mode and the
 * destructor leaves it. The count and time-code callbacks remember the last value shown and pass
 * an empty text when it repeats, which polls without writing the text again.
 */
#include "ui/shell/start_play_wait.h"

#include "foundation/text/string_helpers.h"

CStartPlayWaitDisplay::CStartPlayWaitDisplay(ISyncWaitFrame& frame, BOOL bringToFront)
    : m_frame(frame), m_bringToFront(bringToFront) {}

CStartPlayWaitDisplay::~CStartPlayWaitDisplay() {
    if (m_frame.IsSyncWaitOn())
        m_frame.EndSyncWait();
}

BOOL CStartPlayWaitDisplay::Report(const CString& text) {
    m_frame.BeginSyncWait();
    if (!text.IsEmpty())
        m_frame.ShowSyncWaitText(text);
    return m_frame.PollSyncWaitCancel();
}

BOOL CStartPlayWaitDisplay::OnCountInProgress(std::int32_t beatsRemaining) {
    CString text;
    if (beatsRemaining != m_lastCount) {
        m_lastCount = beatsRemaining;
        // The text counts one higher than the beats remaining: 3 reads as 4, and 0 reads as 1.
        text.Format(u"%s %d", LoadResString(kCountInText), beatsRemaining + 1);
    }
    return Report(text);
}

BOOL CStartPlayWaitDisplay::OnWaitingForMidiClock() {
    return Report(CString(LoadResString(kWaitMidiClockText)));
}

UINT CStartPlayWaitDisplay::TimeCodeWaitText(std::uint32_t smpteFormat) {
    switch (smpteFormat) {
    case 0: return 17211;
    case 1: return 17212;
    case 2: return 17214;
    case 4: return 18428;
    case 5: return 18429;
    default: return 17213;
    }
}

BOOL CStartPlayWaitDisplay::OnWaitingForTimeCode(std::uint32_t smpteFormat) {
    return Report(CString(LoadResString(TimeCodeWaitText(smpteFormat))));
}

BOOL CStartPlayWaitDisplay::OnSmptePosition(std::int32_t hours, std::int32_t minutes,
                                            std::int32_t seconds, std::int32_t frames) {
    CString text;
    if (frames != m_lastFrame) {
        // m_lastFrame is -1 only until the first position is shown, so the window comes forward at
        // most once per display object.
        if (m_lastFrame == -1 && m_bringToFront)
            m_frame.BringMainWindowToFront();
        text.Format(u"%s %02u:%02u:%02u:%02u.", LoadResString(kTimeCodePositionText),
                    static_cast<unsigned>(hours), static_cast<unsigned>(minutes),
                    static_cast<unsigned>(seconds), static_cast<unsigned>(frames));
        m_lastFrame = frames;
    }
    return Report(text);
}

BOOL CStartPlayWaitDisplay::OnStillWaiting() { return Report(CString()); }
