// CProgramTransportShell: what the transport commands, the status bar and the transport bar ask of
// the program, answered from the application object's flags and options, the project documents,
// the hardware hand-over, the main frame and the engine. The program's main frame is made over
// one; tests use their own. UI thread only, like the commands it serves.
#pragma once

#include "ui/shell/transport_commands.h"

class CQuorvaneApp;

class CProgramTransportShell final : public ITransportShell {
public:
    // The application object must outlive the shell.
    explicit CProgramTransportShell(CQuorvaneApp& app) : m_app(app) {}

    BOOL IsPlayingFlag() override;
    void SetPlayingFlag(BOOL playing) override;
    BOOL IsRecordingFlag() override;
    void SetRecordingFlag(BOOL recording) override;
    CSeq* GetActiveSeq() override;
    BOOL IsStickyNow() override;
    std::int32_t GetSmpteOnPlaySwitchMode() override;
    BOOL HasDocument(CSeq* seq) override;
    void NotifyDocument(CSeq* seq, std::int32_t hint, std::int64_t arg) override;
    void SetDocAuxTime(CSeq* seq, std::int64_t uticks) override;
    void SwitchHardwareProject(CSeq* seq) override;
    void RefreshDocViews(CSeq* seq) override;
    ITransportStatusBar* GetStatusBar() override;
    void ClearQuarterFramePending() override;
    BOOL IsShiftDown() override;
    std::int64_t GetTimeMsec() override;
    BOOL IsAudioEngineRunning() override;
    BOOL IsPlaySelection() override;
    std::int32_t GetPlayListCount() override;
    BOOL CanRecordIntoCurrentTrack(CSeq* seq) override;
    BOOL HasAutomationRecordEnabled(CSeq* seq) override;
    BOOL IsAutomationWriteRequested() override;
    IProjectDocument* GetProjectDocument(CSeq* seq) override;
    std::int32_t GetCurrentTrackId(CSeq* seq) override;
    BOOL WillTrackRecord(CSeq* seq, CTrack* track) override;
    BOOL IsAllowUnArmedRecord() override;
    std::int32_t NextRecordPass(CSeq* seq) override;
    void ShowMessageById(UINT id) override;
    void ShowMessage(const CString& text) override;
    void SetStatusText(const CString& text) override;
    void Beep() override;
    ISyncWaitFrame* GetSyncWaitFrame() override;
    BOOL IsForegroundForSmpte() override;
    ITimePropertyHostProvider* GetTimeHostProvider(CSeq* seq) override;
    void SetDocModified(CSeq* seq) override;
    void NotifyAllDocs(std::int32_t hint, std::int64_t arg) override;
    void SetPlaySelection(BOOL on) override;
    BOOL GetSelectedRange(CSeq* seq, std::int64_t* from, std::int64_t* thru) override;
    BOOL IsClipSelected(CSeq* seq, CStream* clip) override;
    BOOL IsSetNowTimeWithGapping() override;
    BOOL GetSelectionTimes(CSeq* seq, CXTime* from, CXTime* thru) override;
    BOOL SetSelectionTimes(CSeq* seq, const CXTime& from, const CXTime& thru) override;
    void ApplyDocMetronome(CSeq* seq) override;
    void SetDocNowTime(CSeq* seq, const CXTime& time) override;
    std::int32_t GetPanicStrength() override;

private:
    CQuorvaneApp& m_app;
};
