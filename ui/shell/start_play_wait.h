// The wait before playback really starts (a count-in, or incoming MIDI clock or time code)
// shown in the main frame's status bar, which while it shows it answers whether the user
// pressed Escape, Enter or Space there to cancel the start. One display per start; the
// engine reports to it from inside its start, on the user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/seq_start_play_advise.h"
#include "platform/system/cstring.h"

// String ids of the wait texts.
inline constexpr UINT kCountInText = 17201;
inline constexpr UINT kTimeCodePositionText = 17203;
inline constexpr UINT kWaitMidiClockText = 17210;

// The main frame's side of the wait: its sync-wait mode over the status bar.
class ISyncWaitFrame {
public:
    // Entering an entered mode, or leaving a left one, does nothing.
    virtual void BeginSyncWait() = 0;
    virtual void EndSyncWait() = 0;
    virtual BOOL IsSyncWaitOn() = 0;
    virtual void ShowSyncWaitText(const CString& text) = 0;
    // Runs the pending messages; TRUE as soon as a cancel key reached the status bar.
    virtual BOOL PollSyncWaitCancel() = 0;
    virtual void BringMainWindowToFront() = 0;

protected:
    ~ISyncWaitFrame() = default;
};

class CStartPlayWaitDisplay final : public ISeqStartPlayAdvise {
public:
    // bringToFront: the main window comes forward at the first time-code frame of the start
    // ("ForegroundForSMPTE").
    CStartPlayWaitDisplay(ISyncWaitFrame& frame, BOOL bringToFront);
    ~CStartPlayWaitDisplay() override;

    BOOL OnCountInProgress(std::int32_t beatsRemaining) override;
    BOOL OnWaitingForMidiClock() override;
    BOOL OnWaitingForTimeCode(std::uint32_t smpteFormat) override;
    BOOL OnSmptePosition(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                         std::int32_t frames) override;
    BOOL OnStillWaiting() override;

    // The text shown while waiting for time code of the format.
    static UINT TimeCodeWaitText(std::uint32_t smpteFormat);

private:
    // Enters the mode, shows the text (unless empty) and polls for a cancel.
    BOOL Report(const CString& text);

    ISyncWaitFrame& m_frame;
    BOOL m_bringToFront;
    std::int32_t m_lastCount = -1;
    std::int32_t m_lastFrame = -1;
};
