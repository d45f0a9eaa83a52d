// IEngineTransport: the sequencer engine's transport as the transport
// pausers and edit guards drive it: which project is current, whether it
// plays, and stopping and restarting it. IRenderEngine: the audio render
// engine's run state and its restart and busy answers. The engine registers
// both at start-up (foundation/threads/seq_edit_guard.h). User-interface
// thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class IAudioDocument;
class IEditedProject;
class ITopologyManager;

class IEngineTransport {
public:
    // The project attached to the engine, or null.
    virtual IEditedProject* GetCurrentProject() = 0;
    virtual BOOL IsPlaying() = 0;
    // The transport's running flag (set by resume, cleared by suspend).
    virtual BOOL IsTransportRunning() = 0;
    virtual void SuspendTransport() = 0;
    virtual void ResumeTransport() = 0;
    virtual void StopPlayback(std::int32_t flag) = 0;
    virtual void StartPlayback(std::int32_t flag, std::int32_t mode) = 0;
    // Attaches the project to the engine again before a restart.
    virtual HRESULT ReattachProject(IEditedProject* project) = 0;

protected:
    ~IEngineTransport() = default;
};

class IRenderEngine {
public:
    // Run states: 0 stopped, 2 running.
    static constexpr std::uint32_t kRunStopped = 0;
    static constexpr std::uint32_t kRunRunning = 2;
    // The figures of an engine whose devices have not said otherwise.
    static constexpr std::uint32_t kDefaultSampleRate = 44100;
    static constexpr std::int32_t kDefaultPrimingRounds = 2;

    virtual std::uint32_t GetRunState() = 0;
    virtual void SetRunState(std::uint32_t state) = 0;
    // Whether a transport restart was asked for since the last question; the
    // question clears the request.
    virtual BOOL ConsumeRestartRequest() = 0;
    // The renderer is in the middle of work that must not be disturbed.
    virtual BOOL IsBusy() = 0;
    // The audio document the renderer plays; null detaches it.
    virtual HRESULT SetDocument(IAudioDocument* document) = 0;
    // 1 while no render failure is recorded, 0 when one is.
    virtual std::int32_t IsSound() = 0;
    // Re-reads the document's tracks after a batch of audio edits.
    virtual void Refresh() = 0;
    // The renderer has been opened (its devices and allocator are ready).
    virtual BOOL IsOpen() = 0;

    // ---- What a topology edit guard asks of the render engine.
    // The topology of the engine's current document, or null.
    virtual ITopologyManager* GetTopology() = 0;
    // The engine time in samples at the engine's rate.
    virtual std::int32_t GetEngineTime() = 0;
    virtual std::uint32_t GetEngineSampleRate() = 0;
    virtual std::uint32_t GetEngineBlockSize() = 0;
    // The loop range in samples; a negative start means the loop is off.
    virtual void GetEngineLoopRange(std::int32_t* start, std::int32_t* end) = 0;
    // Widens the loop: a loop shorter than one round plays as one round.
    virtual void SetEngineLoopRange(std::int32_t start, std::int32_t end) = 0;
    virtual BOOL IsScrubbing() = 0;
    // The scrub speed while scrubbing: below 0 plays backwards.
    virtual double GetScrubRate() = 0;
    // True when a device the engine uses has lost its client, or an unused
    // output still has an active one.
    virtual BOOL DevicesOutOfStep() = 0;
    // An edit could not keep the streams in step: raise the stopped-by-edit
    // flag (read once by the user interface) and stop the engine.
    virtual void StopForEdit() = 0;
    // Tells the engine that an edit moved the streams to a new position.
    virtual void NotifyRelocated() = 0;
    // Moves the engine to a song position (samples) when a batch of edits ends.
    virtual void Relocate(std::int32_t position) = 0;

    // Wakes the engine's disk thread: read-ahead work waits (a relocation
    // was applied to the disk reader).
    virtual void SignalDiskWork() = 0;

    // ---- The engine's start listener (the time sink of the sequencer's
    // clock), as the render round tells it about a pre-roll. Audio thread for
    // the start, user-interface thread for the pre-roll switch.
    // Somebody waits to hear when playback really starts after a pre-roll.
    virtual BOOL HasStartListener() = 0;
    // Playback really started at this engine time (samples).
    virtual void NotifyPlaybackStarted(std::int32_t engineTime) = 0;
    // The pre-roll was switched off while the streams stood at its end.
    virtual void NotifyPrerollOff() = 0;

    // ---- The render round's soft-synth pass, once per pass before the
    // streams: every synth of the current document's rack that plays renders
    // the pass (start in reference time), on the mix workers when asked and
    // the engine has them; with `drain` what nothing reads is emptied.
    virtual HRESULT StreamAllSynths(std::int64_t start, std::int32_t frames, BOOL discontinuity,
                                    BOOL drain, BOOL useWorkers) = 0;
    // ---- The speed correction of a real-time round of `count` frames: the
    // frames to add (or, negative, to leave out) so that the round follows
    // the scrub target or the external clock, and the drift it measured.
    // `perCheck` spreads an external-clock correction over the buffers of a
    // check.
    virtual HRESULT CorrectClockDrift(std::int32_t count, std::int32_t* adjustment,
                                      std::int32_t* drift, BOOL perCheck) = 0;

    // ---- The input devices a graph rebuild wants opened: those holding the
    // input channel of a track that is armed or echoes its input. Channels
    // are numbered as tracks' input ports are.
    virtual std::int32_t GetInputChannelCount() = 0;
    // The input device holding a channel, -1 for none.
    virtual std::int32_t GetInputDeviceForChannel(std::int32_t channel) = 0;
    // Marks a device in use (opened with the devices) or not; S_FALSE when
    // nothing changed.
    virtual HRESULT SetInputDeviceInUse(std::int32_t device, BOOL inUse) = 0;

    // ---- How many rounds a prime runs to fill the output devices' buffers
    // before playback starts (a scrub always primes two).
    virtual std::int32_t GetPrimingRoundCount() = 0;

    // ---- Following an external clock (a sync master, sync enabled and
    // "SmpteMode"): real-time rounds of a playing source correct their
    // length (`CorrectClockDrift`) and hand back the drift each correction
    // measured.
    virtual BOOL IsExternalSyncActive() = 0;
    virtual void AddSyncDriftSample(std::int32_t frames) = 0;

protected:
    ~IRenderEngine() = default;
};
