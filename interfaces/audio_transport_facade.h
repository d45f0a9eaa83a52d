// IAudioTransportFacade: the audio layer as the sequencer engine and its
// clocks drive it: bringing the layer up and down, and the audio transport
// (arming, preroll, start, the per-tick service, the pending-work queries,
// the video sync point, stop, suspend and resume). This is the program's one
// audio-transport interface: later members are added here. Every operation
// answers sensibly when the audio engine is absent (the program runs
// MIDI-only). User-interface thread and the play thread.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class IAudioTransportFacade {
public:
    // Brings the audio layer up with a driver model (32 multimedia wave API,
    // 2000 kernel streaming, 666 ASIO). Results: 0 started; 3 started without
    // a usable device; 10 a component is not registered; 11 an interface is
    // missing; 12 any other failure; 13 out of memory. 0 and 3 are success.
    virtual std::int32_t StartAudioEngine(std::int32_t driverModel) = 0;
    // Counterpart of a successful start; only the last one tears down.
    virtual void StopAudioEngine() = 0;

    // Whether the engine's transport runs (0 without an engine).
    virtual BOOL IsAudioEngineRunning() = 0;
    // The armed flag: set by ArmAudioTransport, cleared by every stop.
    virtual BOOL IsAudioTransportArmed() = 0;
    // Prepares the transport at a sample position before a clock starts it.
    virtual BOOL PrerollAudioAt(std::int32_t position, std::int32_t flag) = 0;
    virtual BOOL StartAudioTransport() = 0;
    // Called on every clock tick while playing (drift correction of video).
    virtual BOOL ServiceAudioTransportTick() = 0;
    // The two pending-work queries: audio (or video) still to play.
    virtual BOOL HasMoreAudioToPlay() = 0;
    virtual BOOL HasMoreVideoToPlay() = 0;
    virtual BOOL StopAudioTransport(std::int32_t stopMode, BOOL keepRecording) = 0;
    // A video sync point (signed, 100-ns units) taken by the next tick service.
    virtual void SetPendingVideoSync(std::int64_t offset) = 0;
    virtual void ArmAudioTransport() = 0;
    virtual BOOL ResumeAudioTransport() = 0;
    virtual BOOL SuspendAudioTransport() = 0;

    // Whether kernel-streaming audio drivers can be used (the engine's
    // choice of driver model asks before the layer starts).
    virtual BOOL IsKernelStreamingAvailable() { return FALSE; }

protected:
    ~IAudioTransportFacade() = default;
};
