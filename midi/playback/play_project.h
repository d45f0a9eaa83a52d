// The project as the playback scheduler reads it: its tracks, their streams
// and settings, the tempo and meter maps, the loop, the system-exclusive banks
// and the outputs (hardware ports, soft synths, drum-map routers). The pump
// hands the scheduler an object of this shape for the project it plays, so the
// scheduler never walks the data model's containers itself and its tests can
// build a project by hand. The engine's immediate-event list is reached
// through IImmediateEvents.
// Threads: read on the play thread while the pump holds its lock, and by input
// echo on the input thread; whoever implements it answers without blocking for
// long and without allocating.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

class CDestinations;
struct CSeqContSpinWords;
class CEvent;
class CMidiEventQueue;
struct IMfxEventFilter;
struct IMfxRouter;
struct IMfxSoftSynth;
struct IMfxBufferFactory;

class IPlayTrack;

// An automation stream's value (0..1) at a tick.
class IPlayEnvelope {
public:
    virtual double ValueAtTick(std::int32_t tick) = 0;

protected:
    ~IPlayEnvelope() = default;
};

class IPlayStream {
public:
    // The track whose stream list holds the stream.
    virtual IPlayTrack* GetOwnerTrack() = 0;
    // 1: the stream's events go to the echo track that accepts each event's
    // port and channel (a stream recorded from several inputs); else 0.
    virtual std::int32_t GetStreamKind() = 0;
    virtual bool IsMidiStream() = 0;
    virtual std::int32_t GetEventCount() = 0;
    // A copy of the event at index (0 <= index < count) and its absolute tick
    // (clip start + event time). A copy, because a take being recorded may
    // grow, and so move, its event storage right after the read.
    virtual CEvent GetEventAndTick(std::int32_t index, std::int32_t* tick) = 0;
    // The input port the event was recorded through (0 when unknown).
    virtual std::uint32_t GetEventPort(std::int32_t index) = 0;
    // The first event whose absolute tick is at or after tick (count when none).
    virtual std::int32_t FindEventIndexAtTick(std::int32_t tick) = 0;
    // Patch, wheel, controller, RPN and NRPN events held.
    virtual std::int32_t GetControllerEventCount() = 0;
    // Absolute ticks: the stream's start, its play range [start, end) and the
    // end of the stream.
    virtual std::int32_t GetStartTick() = 0;
    virtual void GetPlayRange(std::int32_t* start, std::int32_t* end) = 0;
    virtual std::int32_t GetEndTick() = 0;
    // Loop data: false without; else the root key (-1 when the loop has no
    // pitch) and the remix's pitch steps (0 unless the remix is enabled).
    virtual bool GetLoopPitch(std::int32_t* rootKey, std::int32_t* pitchSteps) = 0;
    // The pump's play position: the event index for the current position.
    virtual std::int32_t GetPlayPosition() = 0;
    virtual void SetPlayPosition(std::int32_t index) = 0;
    // The stream's clip asks not to be played (its skip flags are set).
    virtual bool IsSkipped() { return false; }
    // The busy words the pump holds while it reads the stream's events
    // (null: the stream has none).
    virtual CSeqContSpinWords* GetBusyWords() { return nullptr; }
    // The envelopes of the stream's clip that the scheduler applies to its
    // events: the clip's velocity offset, and its mute.
    enum LinkedEnvelope { kVelocityEnvelope = 0, kMuteEnvelope = 1 };
    // Null when the clip has no envelope of that kind.
    virtual IPlayEnvelope* GetLinkedEnvelope(LinkedEnvelope which) {
        (void)which;
        return nullptr;
    }

protected:
    ~IPlayStream() = default;
};

class IPlayTrack {
public:
    virtual std::int32_t GetId() = 0;
    // Position in the project's order; the track word of output records.
    virtual std::int32_t GetIndex() = 0;
    // Negative: no MIDI output.
    virtual std::int32_t GetOutputPort() = 0;
    // Forced channel 0..15, or -1.
    virtual std::int32_t GetChannel() = 0;
    virtual std::int32_t GetTimeOffset() = 0;
    // Non-zero: the pump does not play the track.
    virtual std::int32_t GetExclusion() = 0;
    virtual bool GetInputRouting() = 0;
    // A negative port stays negative instead of playing port 0.
    virtual bool GetPortKeep() = 0;
    // The strip's status byte: zero when the track is heard.
    virtual std::uint8_t GetStatusFlags() = 0;
    virtual bool GetInputEcho() = 0;
    virtual bool IsMutedAt(std::int32_t tick) = 0;
    // The input filter.
    virtual bool IsAnyInputPortEnabled() = 0;
    virtual bool AcceptsInput(std::uint32_t port, std::int32_t channel) = 0;
    // The track's patch (-1 none), bank and bank-select method.
    virtual std::int32_t GetPatch() = 0;
    virtual std::int32_t GetBank() = 0;
    virtual std::int32_t GetBankMethod() = 0;
    // The MIDI-effect chain's inserts (no reference handed out).
    virtual std::int32_t GetMfxInsertCount() = 0;
    virtual IMfxEventFilter* GetMfxInsert(std::int32_t index) = 0;
    virtual bool IsMfxInsertBypassed(std::int32_t index) = 0;
    // The plug-ins of the effect chain of a track without a port; marked:
    // the chain's descriptor asks for transport notifications.
    virtual std::int32_t GetPluginCount() = 0;
    virtual IUnknown* GetPlugin(std::int32_t index, bool* marked) = 0;
    // The MIDI output connections' and the two-state connection's envelopes
    // for [from, to), rendered into the queue.
    virtual void RenderMidiConnections(std::int32_t from, std::int32_t to,
                                       CMidiEventQueue* queue) = 0;
    virtual void RenderTwoStateConnections(std::int32_t from, std::int32_t to,
                                           CMidiEventQueue* queue) = 0;

protected:
    ~IPlayTrack() = default;
};

struct PlayTempoEntry {
    std::int32_t tick;
    std::int32_t bpm100;  // beats per minute x 100
    std::uint32_t time;   // the entry's time word (low 32 bits)
};

struct PlayMeterEntry {
    std::int32_t tick;
    std::int32_t numerator;
    std::int32_t ticksPerBeat;
};

class IPlayProject {
public:
    enum PortClass { kHardwarePort = 0, kSynthPort = 1, kProjectPort = 2, kNoPort = 3 };

    // The tracks without the special track, in project order.
    virtual std::int32_t GetTrackCount() = 0;
    virtual IPlayTrack* GetTrack(std::int32_t position) = 0;
    // Null when the id is not a track of the project.
    virtual IPlayTrack* GetTrackById(std::int32_t id) = 0;

    // Loop enabled and active, and its points in whole ticks.
    virtual bool IsLoopOn() = 0;
    virtual std::int32_t GetLoopStartTick() = 0;
    virtual std::int32_t GetLoopEndTick() = 0;
    // All three at once, from one setting of the loop: the user may change
    // the loop between two of the single reads above.
    virtual void GetLoopRange(bool* on, std::int32_t* start, std::int32_t* end) = 0;
    // Whether the current clock source can loop.
    virtual bool CanClockLoop() = 0;
    // The project's key at a tick (its key track when it has one); -1 none.
    virtual std::int32_t GetKeyAt(std::int32_t tick) = 0;

    virtual std::int32_t GetTempoCount() = 0;
    virtual PlayTempoEntry GetTempoEntry(std::int32_t index) = 0;
    // The entry in force at a tick.
    virtual std::int32_t FindTempoEntry(std::int32_t tick) = 0;
    virtual std::int32_t GetMeterCount() = 0;
    virtual PlayMeterEntry GetMeterEntry(std::int32_t index) = 0;
    virtual std::int32_t FindMeterEntry(std::int32_t tick) = 0;
    // Milliseconds from the project start to the tick.
    virtual std::int32_t TicksToMsec(std::int32_t tick) = 0;

    // A system-exclusive bank by number: false when there is none.
    virtual bool FindSysxBank(std::int32_t bank, const std::uint8_t** bytes,
                              std::int32_t* length) = 0;

    // Outputs by port number.
    virtual PortClass GetPortClass(std::int32_t port) = 0;
    // The output handle of the port's device; 0 when the port has no device.
    virtual std::uint32_t GetPortHandle(std::int32_t port) = 0;
    // The router behind a project port; the enabled synth behind a synth port
    // (null when the slot is empty or disabled). No reference handed out.
    virtual IMfxRouter* GetRouter(std::int32_t port) = 0;
    virtual IMfxSoftSynth* GetSynth(std::int32_t port) = 0;
    // The destinations that routers expand their output over; may be null.
    virtual CDestinations* GetDestinations() = 0;
    // Whether the instrument on the port and channel uses notes as controllers.
    virtual bool UsesNotesAsControllers(std::int32_t port, std::int32_t channel) = 0;

    // Transport notifications that go whatever the flags: the plug-ins of the
    // audio topology's list-0 elements (marked or not) and the audio click's
    // player when the click is on (null otherwise).
    virtual std::int32_t GetTopologyPluginCount() = 0;
    virtual IUnknown* GetTopologyPlugin(std::int32_t index, bool* marked) = 0;
    virtual IMfxSoftSynth* GetAudioClick() = 0;
    // The rack's soft synths.
    virtual std::int32_t GetRackSynthCount() = 0;
    virtual IMfxSoftSynth* GetRackSynth(std::int32_t index) = 0;

protected:
    ~IPlayProject() = default;
};

// The engine's list of events sent at their time outside the packets: MCI
// commands, system-exclusive banks, and system-exclusive data after effects.
class IImmediateEvents {
public:
    virtual void AddImmediateEvent(std::int32_t tick, const CEvent& event) = 0;
    virtual void AddImmediatePortData(std::int32_t tick, std::int32_t port,
                                      IMfxBufferFactory* factory, std::uint32_t buffer) = 0;
    virtual bool IsEmpty() = 0;

protected:
    ~IImmediateEvents() = default;
};
