// The transport commands: play, stop, play/stop, the time-code play request and rewind, the
// start of a project's playback and the poll that notices the end of playback. They decide
// which project plays, keep the application's playing and recording flags, and reposition
// the now time when playback ends. The main frame's handlers and the application's idle work
// call them; what they need of the application, the frame and the documents comes through
// ITransportShell, so that they run without the frame class. UI thread only; the engine's
// play thread is reached only through the engine's own operations.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"
#include "ui/shell/record_commit.h"
#include "ui/shell/start_play_wait.h"

class CSeq;
class CSeqShuttleProps;
class CStream;
class CTrack;
class CXTime;
class IProjectDocument;
class ITimePropertyHostProvider;

// Command ids of the transport commands.
inline constexpr UINT ID_TRANSPORT_RECORD = 32796;
inline constexpr UINT ID_TRANSPORT_PLAY = 32797;
inline constexpr UINT ID_TRANSPORT_REWIND = 32798;
inline constexpr UINT ID_TRANSPORT_STOP = 32799;
inline constexpr UINT ID_TRANSPORT_SYNC_PLAY_REQUEST = 33652;
inline constexpr UINT ID_TRANSPORT_PLAY_STOP = 33842;
inline constexpr UINT ID_TRANSPORT_RECORD_OPTIONS = 32901;
inline constexpr UINT ID_TRANSPORT_PLAY_SELECTION = 33928;
inline constexpr UINT ID_TRANSPORT_RECORD_AUTOMATION = 33549;

// Document hints the transport sends.
inline constexpr std::int32_t kHintPlayRange = 1;
inline constexpr std::int32_t kHintReturnToTime = 36;
inline constexpr std::int32_t kHintTrackState = 6;
inline constexpr std::int32_t kHintTrackStrip = 8;

// The status bar's share of the transport poll and of a start (Part of the main status bar).
class ITransportStatusBar {
public:
    virtual BOOL IsBarVisible() = 0;
    virtual void RefreshMeters() = 0;
    // Whether the bar's seen and acknowledged dropout counts differ.
    virtual BOOL IsDropoutPending() = 0;
    virtual void CheckDropouts() = 0;
    virtual void ResetDropoutCount() = 0;

protected:
    ~ITransportStatusBar() = default;
};

// What the transport commands need of the application, the main frame and the documents.
class ITransportShell {
public:
    // The application's transport flags.
    virtual BOOL IsPlayingFlag() = 0;
    virtual void SetPlayingFlag(BOOL playing) = 0;
    virtual BOOL IsRecordingFlag() = 0;
    virtual void SetRecordingFlag(BOOL recording) = 0;
    // The project of the active view's document, or null.
    virtual CSeq* GetActiveSeq() = 0;
    // "StickyNow" and "SmpteOnPlaySwitchMode" of the application's options.
    virtual BOOL IsStickyNow() = 0;
    virtual std::int32_t GetSmpteOnPlaySwitchMode() = 0;
    // Whether a project has a document, the document's hint channel and its return-to time
    // (UTicks; the document notifies its own change).
    virtual BOOL HasDocument(CSeq* seq) = 0;
    virtual void NotifyDocument(CSeq* seq, std::int32_t hint, std::int64_t arg) = 0;
    virtual void SetDocAuxTime(CSeq* seq, std::int64_t uticks) = 0;
    // Hands the audio and MIDI hardware to the project's document.
    virtual void SwitchHardwareProject(CSeq* seq) = 0;
    // The track views and console strips showing the project's document.
    virtual void RefreshDocViews(CSeq* seq) = 0;
    // The main status bar, or null before the frame has one.
    virtual ITransportStatusBar* GetStatusBar() = 0;
    // The main frame's quarter-frame pending flag, cleared by the time-code play request.
    virtual void ClearQuarterFramePending() = 0;
    virtual BOOL IsShiftDown() = 0;
    // The program's millisecond clock (the meter refresh is paced by it).
    virtual std::int64_t GetTimeMsec() = 0;

    // What the status bar and the transport bar show besides the flags above.
    virtual BOOL IsAudioEngineRunning() = 0;
    // The main frame's play-selection flag.
    virtual BOOL IsPlaySelection() = 0;
    // Entries of the play list; 0 without one.
    virtual std::int32_t GetPlayListCount() = 0;
    // "AllowUnArmedRecord" is on and the document's current track exists, plays a MIDI port
    // and is not port-locked: recording may arm it.
    virtual BOOL CanRecordIntoCurrentTrack(CSeq* seq) = 0;
    // The document has an automation group armed for recording.
    virtual BOOL HasAutomationRecordEnabled(CSeq* seq) = 0;
    // The engine's automation-write request.
    virtual BOOL IsAutomationWriteRequested() = 0;

    // What recording needs besides the above.
    // The project's document, or null.
    virtual IProjectDocument* GetProjectDocument(CSeq* seq) = 0;
    // The document's current track id (-1 without a document).
    virtual std::int32_t GetCurrentTrackId(CSeq* seq) = 0;
    // Whether the track takes part in the recording (the document's rule).
    virtual BOOL WillTrackRecord(CSeq* seq, CTrack* track) = 0;
    // "AllowUnArmedRecord".
    virtual BOOL IsAllowUnArmedRecord() = 0;
    // Raises the document's record pass counter and answers the new count.
    virtual std::int32_t NextRecordPass(CSeq* seq) = 0;
    virtual void ShowMessageById(UINT id) = 0;
    // The application's message box with a ready text.
    virtual void ShowMessage(const CString& text) = 0;
    // The main frame's status pane; an empty text gives it back to the frame.
    virtual void SetStatusText(const CString& text) = 0;
    virtual void Beep() = 0;
    // The main frame's wait display over the status bar (null: starts wait without one), and
    // "ForegroundForSMPTE".
    virtual ISyncWaitFrame* GetSyncWaitFrame() = 0;
    virtual BOOL IsForegroundForSmpte() = 0;

    // What the record options need besides the above.
    // The time host of the project's document (times shown and typed as the project's), or
    // null.
    virtual ITimePropertyHostProvider* GetTimeHostProvider(CSeq* seq) = 0;
    // Marks the project's document modified.
    virtual void SetDocModified(CSeq* seq) = 0;
    // Notifies every open project document.
    virtual void NotifyAllDocs(std::int32_t hint, std::int64_t arg) = 0;

    // What play selection needs besides the above.
    // The main frame's play-selection flag (read by IsPlaySelection).
    virtual void SetPlaySelection(BOOL on) = 0;
    // FALSE when the project's document has no selection or nothing is selected; else TRUE
    // with the selection's time range (48.16 ticks).
    virtual BOOL GetSelectedRange(CSeq* seq, std::int64_t* from, std::int64_t* thru) = 0;
    // Whether the clip is part of the document's selection.
    virtual BOOL IsClipSelected(CSeq* seq, CStream* clip) = 0;
    // "SetNowTimeWithGapping".
    virtual BOOL IsSetNowTimeWithGapping() = 0;

    // What the toolbars need besides the above.
    // The time range of the project's document's selection (From and Thru); FALSE without a
    // selection.
    virtual BOOL GetSelectionTimes(CSeq* seq, CXTime* from, CXTime* thru) = 0;
    // Sets that range; FALSE without a selection. The caller announces the change.
    virtual BOOL SetSelectionTimes(CSeq* seq, const CXTime& from, const CXTime& thru) = 0;
    // The document's metronome operation: the project's metronome settings reach the engine
    // again.
    virtual void ApplyDocMetronome(CSeq* seq) = 0;
    // The document's now-time setting (paused or guarded as the project's state asks).
    virtual void SetDocNowTime(CSeq* seq, const CXTime& time) = 0;
    // "PanicStrength" of the application's settings: non-zero sends every note-off first.
    virtual std::int32_t GetPanicStrength() = 0;

protected:
    ~ITransportShell() = default;
};

// The project the transport's commands and bars act on: the engine's current project while the
// transport runs, else the active one.
CSeq* TransportProject(ITransportShell& shell);

// The enable and check state of a transport command (its update rule).
struct TransportCommandState {
    BOOL enabled = FALSE;
    BOOL checked = FALSE;
};

class CTransportCommands {
public:
    explicit CTransportCommands(ITransportShell& shell);
    ~CTransportCommands();

    // Starts the project: with attach it is made the engine's current project first. out:
    // the tick at which playback started. Returns the new playing flag (0: not running).
    BOOL StartProjectPlayback(CSeq* seq, std::int32_t* startTick, BOOL attach);
    // Makes the active project current and starts it (from tick 0 when the now time lies
    // after its end).
    void StartActiveProject();
    // Stops the transport and places the now time by "StickyNow" (invertSticky turns the
    // rule around). Nothing while not playing.
    void StopTransport(BOOL tellPlayList, BOOL invertSticky);

    void OnPlay();
    void OnStop() { StopTransport(TRUE, FALSE); }
    void OnPlayStop();
    void OnSyncPlayRequest();
    void OnRewind();
    // Record: from stopped starts playback and recording into the armed tracks (or the
    // current track, armed for the pass); while playing with the loop off punches in, and
    // pressed again punches out; with the loop on pressed again stops, and pressed while
    // only playing beeps.
    void OnRecord();
    // Record automation: plays the project writing its record-armed automation as one undo
    // step; pressed again (or while the request stands) it stops, leaving the now time where
    // playback stopped.
    void OnRecordAutomation();
    // Punch-out: the replace flags and the open wipe range close; with suspend the engine
    // stops recording and the recording flag clears.
    void FinishRecordPass(CSeq* seq, BOOL suspend);
    // Record options: the record mode, loop recording with its range and the loop record mode
    // of the project at hand, edited in a modal dialog and stored on OK. Nothing while
    // recording.
    void OnRecordOptions();
    // Play selection: plays the selected clips alone over the selection's time range; the
    // stop puts the range back and makes every clip playable again. While playing it stops.
    void OnPlaySelection();
    // Gives the project new range settings: paused around the change while it plays (with
    // "SetNowTimeWithGapping"), else under an edit guard; the now time is set again so that
    // the engine follows. Nothing while a project busy with audio work records, nor for a
    // project without a document.
    void ApplyShuttleProps(CSeq* seq, const CSeqShuttleProps& range);
    // The update rules of the commands above; a command of another id is disabled.
    TransportCommandState GetCommandState(UINT id);

    // The idle poll: meters and dropouts of the status bar, then the end of playback.
    void PollTransportState();

    // Whether some track (the bus track not counted) is armed and has an input.
    static BOOL HasArmedInputTrack(CSeq* seq);
    // Whether a play from a time-code clock should switch to the audio clock rather than
    // the internal one.
    static BOOL NeedsAudioClockOnPlay(CSeq* seq);

    shell::CRecordCommit& GetRecordCommit() { return m_record; }

private:
    // The record command's failure path: the engine stops recording, the pass is committed
    // as failed and the recording flag clears.
    // undoLoopWipe: the loop range's wipe was pushed for this start and is taken back.
    void FailRecord(CSeq* seq, BOOL undoLoopWipe);
    // Ends the engine's record pass once the transport has stopped and commits it.
    void EndRecording(CSeq* seq);

    BOOL IsStopped() { return !m_shell.IsPlayingFlag() && !m_shell.IsRecordingFlag(); }
    // Marks the clips play selection leaves out (flag 2) while the flag is set; clears the mark
    // on every clip otherwise.
    void SetPlaySelectionClips(CSeq* seq, BOOL playSelection);
    // Whether the project has work that stops a range change while recording (plug-ins,
    // automation).
    static BOOL IsBusyForRange(CSeq* seq);

    ITransportShell& m_shell;
    std::int64_t m_lastMeterRefresh = 0;
    shell::CRecordCommit m_record;
    // The range settings of the project that play selection replaced.
    std::unique_ptr<CSeqShuttleProps> m_savedRange;
};
