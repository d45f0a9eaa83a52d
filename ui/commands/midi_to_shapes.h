// CCmdMidiToShapes (Process > MIDI to Shapes): turns one kind of MIDI data
// of a track (pitch wheel, channel aftertouch, a controller, an RPN or an
// NRPN) inside the selected time range into jump points of an envelope of
// that track. The events leave their clips; the points join the track's
// envelope for the same parameter, or become a new envelope stream. One undo
// step through the change journal. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/midi_to_shapes_dialog.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CCmdMidiToShapes : public CCommand, public IForEachTrack {
public:
    static constexpr std::uint32_t kCommandId = 32948;

    CCmdMidiToShapes() = default;
    // For callers that already know what to convert (scripts, tests).
    CCmdMidiToShapes(std::int32_t source, std::int32_t number, std::int32_t channel);
    // The track used when the selection holds no whole track (RunInteractive
    // takes the document's current track).
    void SetCurrentTrack(std::int32_t trackId) { m_currentTrack = trackId; }

    std::uint32_t GetCommandId() override { return kCommandId; }
    // Takes the time range, asks the registered dialog about the current
    // track, then runs; FALSE without a current track, a dialog or on Cancel.
    BOOL RunInteractive(CSelection* selection) override;
    // Runs the command; then each new envelope's parameter that the project's track keeps in its
    // own value table (a track without MIDI parameter connections) and has no entry for gets
    // one: the envelope's value at the current time, neutral 0.5 (101/127 for volume).
    BOOL Do(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    // One track: 0 go on, 2 stop (an unknown source kind).
    int Visit(CSelection* selection, CTrack* track) override;

    // 7-bit and 14-bit values on 0.0..1.0 with the centres at exactly 0.5.
    static double Normalize7(std::int32_t value);
    static double Normalize14(std::int32_t value);
    // The envelope's parameter kind for a source kind; false for none.
    static bool ParameterKindOf(std::int32_t source, std::uint8_t* eventKind, GUID* parameterKind);

private:
    // The events' values become jump points; one point per tick, the first.
    static void MakeJumpPoints(CStream* stream, std::int32_t source);
    // A new envelope's parameter gets its place on the track after the run: noted here with
    // the envelope's value at the current time.
    void NoteParameterHome(CTrack* track, CStream* envelope, const GUID& parameterKind,
                           std::uint32_t parameterNumber);
    // The track's envelope stream for this parameter; null when none.
    CStream* FindEnvelope(CTrack* track, const GUID& parameterKind, std::uint32_t parameterNumber, CStream* skip);

    std::int32_t m_nSource = 3;
    std::int32_t m_nNumber = 0;
    std::int32_t m_nChannel = -1;
    CXTime m_tFrom;
    CXTime m_tThru;
    std::int32_t m_currentTrack = -1;
    struct ParameterHome {
        std::int32_t trackId;
        GUID parameterKind;
        std::uint32_t parameterNumber;
        double value;
    };
    std::vector<ParameterHome> m_homes;
    // Prepare found no selected track and prepared the current one.
    bool m_useCurrentTrack = false;
};

// The dialog the command asks; null unregisters (the command then answers FALSE).
void SetMidiToShapesDialog(IMidiToShapesDialog* dialog);
IMidiToShapesDialog* GetMidiToShapesDialog();
