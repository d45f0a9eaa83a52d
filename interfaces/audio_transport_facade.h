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

class CAudTimeMaster;
class ISeqAudioLink;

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

    // Positions, loop, scrub and recording of the active audio document's
    // transport. Sample positions are 32-bit and wrap after about 12.4 hours
    // at 48 kHz.
    virtual void SetAudioSyncPartners(void* positionSink, void* syncMaster, std::int32_t flag) = 0;
    // The transport's own time source (null: none), asked for the position
    // while another clock drives playback.
    virtual void SetPlayPositionSource(CAudTimeMaster* source) = 0;
    virtual BOOL CueAudioAt(std::int32_t position) = 0;
    // The play position, wrapped into the loop; -1 on failure.
    virtual std::int32_t GetAudioPlayPosition() = 0;
    virtual std::int32_t GetActiveAudioEndTime() = 0;
    virtual std::int32_t GetVideoLengthSamples() = 0;
    virtual BOOL IsAudioTransportActive() = 0;
    virtual BOOL IsVideoPlaying() = 0;
    virtual BOOL IsAudioRecording() = 0;
    virtual BOOL SetAudioScrub(BOOL on, std::int32_t mode) = 0;
    virtual BOOL ScrubAudioTo(std::int32_t position) = 0;
    // Returns whether the loop is enabled after the call.
    virtual BOOL SetAudioLoop(std::int32_t start, std::int32_t end) = 0;
    virtual BOOL ClearAudioLoop() = 0;
    // The loop a loop recording runs over (samples, end after start): the
    // engine loops its play position there and records a take per pass. It
    // stands above the play loop until cleared; the play loop set meanwhile
    // is kept and comes back with the clear. Both answer TRUE without an
    // engine or on success; a range that is not a loop is refused (FALSE,
    // nothing changes).
    virtual BOOL SetAudioRecordLoop(std::int32_t start, std::int32_t end) = 0;
    virtual BOOL ClearAudioRecordLoop() = 0;
    virtual BOOL SetAudioPunchRange(std::int32_t punchIn, std::int32_t punchOut) = 0;
    virtual BOOL ClearAudioPunchRange() = 0;
    virtual BOOL StartAudioRecording() = 0;
    virtual BOOL StopAudioRecording() = 0;

    // Whether kernel-streaming audio drivers can be used (the engine's
    // choice of driver model asks before the layer starts).
    virtual BOOL IsKernelStreamingAvailable() { return FALSE; }
    // Whether the audio layer is open (a project may then play from the
    // audio clock), and whether the render engine is ready to play without
    // audio of the project's own.
    virtual BOOL IsAudioEngineOpen() { return FALSE; }
    virtual BOOL IsRenderEngineReady() { return FALSE; }
    // The input channels over the enabled input devices (0 without an engine).
    virtual std::int32_t GetAudioInputChannelCount() { return 0; }

    // The audio engine as the MIDI core's transport drives it (started and
    // repositioned with MIDI playback); null while no engine offers one.
    virtual ISeqAudioLink* GetSeqAudioLink() { return nullptr; }

    // Lets go of the active audio document (no project is current, or the
    // transport is torn down).
    virtual void DetachActiveAudioDocument() {}

protected:
    ~IAudioTransportFacade() = default;
};
