// Auditioning an edit command: the command runs on a short stretch of the
// selection while only the tracks it touches stay audible, the stretch
// plays once and the command is taken back. The application lends the
// transport side (the audition length option, starting playback, its
// message pump and transport poll); the dialog or sheet that asked is
// reached through IAuditionCaller. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CCommand;
class CPlugInDlg;
class CPresetAuditionPropertySheet;
class CSeq;
class IProjectDocument;

class IAuditionHost {
public:
    // The "AuditionDuration" option, in seconds.
    virtual double GetAuditionSeconds() = 0;
    // The application's transport flag: set while it plays or records.
    virtual BOOL IsTransportRunning() = 0;
    // Starts playback of the project from its now time.
    virtual void Play(CSeq* seq) = 0;
    // Hands the waiting window messages out, then polls the transport
    // state once. The audition calls it in a loop while it waits and plays,
    // so the dialog that asked stays responsive.
    virtual void DispatchAndPoll() = 0;
    // Whether an audio dropout was reported since the last question.
    virtual BOOL HasNewAudioDropout() = 0;

protected:
    ~IAuditionHost() = default;
};

// The application installs its host; without one nothing can be auditioned.
void SetAuditionHost(IAuditionHost* host);
IAuditionHost* GetAuditionHost();

// The dialog or sheet an audition was started from.
class IAuditionCaller {
public:
    // The track position the caller works on itself (left as it is), or -1.
    virtual std::int32_t GetOwnTrackPosition() = 0;
    // Playback has started: the button now stops it.
    virtual void EnableAuditionButton() = 0;
    // Playback of the audition has ended (its range played, a stop or a
    // dropout): the caller leaves its audition state.
    virtual void LeaveAuditionState() = 0;

protected:
    ~IAuditionCaller() = default;
};

// The dialog or sheet as an audition caller; both null gives null.
class CAuditionCallerRef final : public IAuditionCaller {
public:
    CAuditionCallerRef(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet)
        : m_dialog(dialog), m_sheet(sheet) {}
    std::int32_t GetOwnTrackPosition() override;
    void EnableAuditionButton() override;
    void LeaveAuditionState() override;
    IAuditionCaller* Get() { return m_dialog || m_sheet ? this : nullptr; }

private:
    CPlugInDlg* m_dialog;
    CPresetAuditionPropertySheet* m_sheet;
};

// Runs the audition of `command` for the document's selection. TRUE when
// the command ran and its stretch was played; every track's archived state
// is put back in any case.
BOOL RunCommandAudition(CCommand* command, IAuditionCaller* caller, IProjectDocument* document,
                        IAuditionHost* host);
