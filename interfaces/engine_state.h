// ISeqEngineState: what the project sequence asks of the sequencer engine's
// process-wide state: the current project, the playing flag, making a project
// current and the last note heard on MIDI input. The engine implements it and
// registers it at start-up; called on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;
class CSeqInputProps;
class CSeqOutputProps;
class CTrack;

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

    // The engine lock: the play thread reads positions under it, the user
    // interface moves the now time under it.
    virtual void LockEngine() = 0;
    virtual void UnlockEngine() = 0;
    // A locate to a loop (whole ticks, end after start) that the play and
    // record code keep to while it pends: playback reaching the loop end goes
    // on from the loop start, so that a loop recording records a take per
    // pass. It stands above the project's own play range until cleared.
    virtual void SetPendingLocate(std::int32_t startTicks, std::int32_t endTicks) = 0;
    // FALSE when no locate pends; else TRUE with its loop.
    virtual BOOL GetPendingLocate(std::int32_t* startTicks, std::int32_t* endTicks) = 0;
    // Drops the pending locate (a new now time set while playing supersedes
    // it).
    virtual void ClearPendingLocate() = 0;
    // The engine core's hold flag: set while a resync on the audio clock is
    // under way.
    virtual BOOL GetCoreHold() = 0;
    virtual void SetCoreHold(BOOL hold) = 0;
    // Selects the audio clock and raises the resync requests; answers
    // whether the transport runs on that clock.
    virtual BOOL SelectAudioClockForResync() = 0;
    // Runs the transport's pump once.
    virtual void PumpTransport() = 0;
    // Tells the engine core to re-synchronise to the now position.
    virtual void ResyncCore() = 0;
    // While the transport is stopped: the current project's now time is
    // placed again, so that the clock and the core re-locate to it (after a
    // dropout or a stop of the audio engine moved them on by themselves).
    virtual void SetNowWhileStopped() = 0;
    // Hands the loop range (whole ticks) to the engine core.
    virtual void SetCoreLoop(BOOL enabled, std::int32_t from, std::int32_t thru) = 0;
    // Non-zero while the transport records (with playing).
    virtual BOOL IsRecording() = 0;
    // The punch range in ticks; false when punching is off.
    virtual BOOL GetPunchRange(std::int32_t* from, std::int32_t* to) = 0;
    // Hands the engine the record filter or the sync outputs of the current
    // project's records.
    virtual void ApplyInputProps(const CSeqInputProps& props) = 0;
    virtual void ApplyOutputProps(const CSeqOutputProps& props) = 0;

    // Hands the engine a track's strip state (status, effective and stored
    // Key+ and Vel+), and the same for every track of a project.
    virtual void UpdateTrackRouting(CTrack* track) = 0;
    virtual void UpdateSeqRouting(CSeq* seq) = 0;

protected:
    ~ISeqEngineState() = default;
};
