// CCmdAud: the base of the destructive audio commands that run one offline
// effect over the selected audio. Its DoIt gathers every selected audio
// event of the working copy into one work list, hands the list to the
// command's Process and then lets the repeats of looped clips follow their
// edited event. The effect writes new files and points the working copy's
// events at them; the journal swap puts them into the project, so undo and
// redo never touch the old files. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/commands/cmd_aud_base.h"
#include "ui/commands/selection.h"

class CAudFx;
class CAudTrack;

class CCmdAud : public CCmdAudBase, public IForEachStream, public IForEachEvent {
public:
    CCmdAud() = default;
    ~CCmdAud() override;

    BOOL DoIt(CSelection* working) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    // The command's processing of the work list (never empty when called).
    virtual BOOL Process(CSelection* selection) = 0;

    int Visit(CSelection* selection, CStream* stream) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // The track of the first audio event the last walk met: its position in
    // the project's track order (-1 before any) and its name.
    std::int32_t GetTrackPosition() const { return m_trackPosition; }
    const std::u16string& GetTrackName() const { return m_trackName; }

protected:
    // The common shape of a Process that runs one effect over the work
    // list's range: TRUE when it went through; FALSE after a cancel without
    // a message, or after the last audio error was reported.
    BOOL ApplyEffect(CAudFx* effect);

    CAudTrack* m_workList = nullptr;  // only while DoIt runs
    std::int32_t m_trackPosition = -1;
    std::u16string m_trackName;
    std::int32_t m_phase = 0;
    BOOL m_walkFailed = FALSE;
};

// Shows the pending audio error: a report waiting in the active project's
// audio error reporter wins (and is shown and cleared, leaving the engine's
// last error unread); otherwise the text of the engine's last error, which
// is taken. Answers 0, so that callers can return it as their failure.
BOOL ReportLastAudioError();
// The same for a given project (null: only the engine's last error).
BOOL ReportLastAudioErrorFor(CSeq* project);

// Receives the texts ReportLastAudioError shows; none installed: the
// application's message box. Tests install one.
using AudioErrorMessageSink = void (*)(const std::u16string& text);
void SetAudioErrorMessageSink(AudioErrorMessageSink sink);
