// CCmdAudPitchDetect: turns monophonic selected audio into MIDI. A pitch
// analysis runs over every selected audio event inside the selection's
// range; the detected pitch becomes notes (a new note when the pitch leaves
// the sounding note's bend range and the note lasted its shortest length)
// and pitch-wheel events (smaller movements) in one new clip on the
// destination track, made when no track sits at that position. The audio is
// not changed. Undo and redo swap the journal, taking the track and clip
// away and back. User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/pitch_time.h"
#include "ui/commands/cmd_aud_base.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CTrack;

// The program-wide options of pitch detection.
struct PitchDetectOptions {
    CPropPitch lowestNote{45, 0, 0, 127};
    CPropPitch highestNote{93, 0, 0, 127};
    CPropInt confidence{85, 0, 100};    // percent
    CPropInt minNoteTicks{15, 0, 32767};
    CPropInt bendRange{2, 1, 24};       // semitones
    CPropInt minWheelTicks{1, 1, 100};
    CPropInt destTrack{1, 1, 2048};     // a track position, 1-based
};
PitchDetectOptions& GetPitchDetectOptions();
// Whether the destination got its once-per-run default (tests reset it).
std::int32_t& PitchDetectDestDefaulted();

class CCmdAudPitchDetect : public CCmdAudBase, public IForEachEvent, private IPitchAdviseSink {
public:
    static constexpr std::uint32_t kCommandId = 32856;

    CCmdAudPitchDetect();
    ~CCmdAudPitchDetect() override;

    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }
    BOOL RunInteractive(CSelection* selection) override;
    // Runs with the option record as it stands (never with unset options).
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // Copies the option record into this run.
    void TakeOptions(const PitchDetectOptions& options);

    // One analysis result (period in samples, confidence 0..1) at the
    // current position; then the position moves on by the period.
    std::int32_t OnPitch(std::int32_t period, double confidence) override;
    // The output step: key -1 means no pitch. Public for the tests of the
    // note and wheel rules.
    void Emit(std::int32_t key, std::int32_t wheel);
    // The per-event state as a new audio event starts at `position`.
    void BeginEvent(std::int32_t position);
    void SetOutput(CStream* stream, ITimeServer* tempoMap, std::int32_t sampleRate);
    CStream* GetOutputStream() const { return m_output; }

private:
    struct PitchSample {
        std::int32_t time;
        std::int32_t period;
        double confidence;
    };
    bool MakeOutput(CSelection* working);

    std::int32_t m_minNoteTicks = 0;
    double m_highHz = 0.0;
    double m_lowHz = 0.0;
    double m_threshold = 0.0;
    std::int32_t m_bendRange = 2;
    std::int32_t m_minWheelTicks = 0;
    CStream* m_output = nullptr;
    std::int32_t m_position = 0;
    std::int32_t m_curNote = -1;
    std::int32_t m_lastWheel = 0;
    std::int32_t m_noteStartTick = 0;
    std::int32_t m_lastWheelTick = 0;
    double m_curHz = 0.0;
    std::int32_t m_destTrack = 0;  // a position in the project's track order
    std::int32_t m_sampleRate = 44100;
    PitchSample m_window[7] = {};
    CTrack* m_destDuplicate = nullptr;  // the journal's duplicate of the destination
    BOOL m_optionsSet = FALSE;
    BOOL m_failed = FALSE;
};
