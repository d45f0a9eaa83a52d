// CCmdAudExtractTiming: finds the pulses (onsets) of the selected audio and
// turns them into tempo changes that make the project's beat follow them
// and/or into one note per pulse on the internal clipboard for pasting. The
// analysis runs while the option sheet is open, over the selected clips in a
// private audio document, so project audio is never changed; audition shows
// the pulses as markers in the clips pane. The tempo changes are an undoable
// edit of the journal's duplicate time server; the notes are not part of the
// edit. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/commands/cmd_aud.h"

class IAudioDocument;
struct ExtractTimingOptions;

class CCmdAudExtractTiming : public CCmdAud {
public:
    static constexpr std::uint32_t kCommandId = 32855;
    static constexpr UINT kMsgNotesOnClipboard = 16437;
    static constexpr UINT kMsgNoNotes = 17045;
    static constexpr UINT kMsgNoSteadyBeat = 16840;

    CCmdAudExtractTiming();
    ~CCmdAudExtractTiming() override;

    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    BOOL CanAudition() override { return TRUE; }
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    // Analyses when the options it depends on changed, then shows the pulses
    // in the clips pane.
    BOOL Audition(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet,
                  IProjectDocument* document) override;
    BOOL Undo() override;
    BOOL Redo() override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    // Not used: DoIt works from the pulse list.
    BOOL Process(CSelection*) override { return FALSE; }

    // Copies the option record into this run; true when the pulse list must
    // be worked out again (threshold, spacing or the steady-beat choice changed).
    bool CopyOptions(const ExtractTimingOptions& options);
    // Runs the pulse finder over the collected clips, sorts the pulses and
    // applies the steady-beat filter when it is chosen. FALSE when the finder
    // failed.
    BOOL Analyse(CSelection* selection);

    // Pairs of (absolute sample, strength), sorted after an analysis.
    const std::vector<std::int32_t>& GetPulses() const { return m_pulses; }
    std::int32_t GetPulseCount() const { return m_pulseCount; }
    bool GetNotesMade() const { return m_notesMade; }
    bool GetSteadyBeatApplied() const { return m_steadyBeatApplied; }
    // The string id of the last refusal (16395 tempo out of range, 17146 a
    // tempo that could not be written), -1 when none.
    std::int32_t GetErrorWord() const { return m_errorWord; }
    // The tick distance between two tempo entries: one pulse note value.
    std::int32_t GetTickStep() const;

private:
    // The selected clips into a work list over the analysis document; false
    // when the walk or the document failed. Groove clips are left out.
    bool Collect(CSelection* selection, bool dropGrooveClips);
    void ReleaseWorkList();
    bool MakeNotes(CSelection* working, CSeq* seq);
    void NotifyTempoChanged(CSelection* selection);

    std::int32_t m_pulseParams[2] = {-1, -1};
    std::vector<std::int32_t> m_pulses;
    std::int32_t m_pulseCount = 0;
    bool m_makeNotes = false;
    bool m_notesMade = false;
    bool m_velocityFromStrength = true;
    bool m_setTempo = false;
    bool m_steadyBeat = false;
    bool m_steadyBeatApplied = false;
    std::int32_t m_notePitch = 42;
    std::int32_t m_pulseDivisor = 4;
    std::int32_t m_fixedVelocity = 127;
    std::int32_t m_errorWord = -1;
    CSelection* m_selection = nullptr;
    IAudioDocument* m_analysisDocument = nullptr;  // owned
    std::unique_ptr<CAudTrack> m_list;
};

// The menu-enable test: a selected audio event on a stream that does not loop.
BOOL ExtractTimingAvailable(CSelection* selection);
