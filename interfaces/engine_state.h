// ISeqEngineState: what the project sequence asks of the sequencer engine's
// process-wide state: the current project, the playing flag, making a project
// current and the last note heard on MIDI input. The engine implements it and
// registers it at start-up; called on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;

class ISeqEngineState {
public:
    // The project attached to the engine, or null.
    virtual CSeq* GetCurrentSeq() = 0;
    // Non-zero while the transport plays the current project.
    virtual BOOL IsPlaying() = 0;
    // Makes a project the engine's current one (`flag` 1: hand its audio
    // document to the renderer and select its clock).
    virtual HRESULT SetCurrentSeq(CSeq* seq, std::int32_t flag) = 0;
    // The note number last received on MIDI input.
    virtual std::int32_t GetLastMidiInNote() = 0;

protected:
    ~ISeqEngineState() = default;
};
