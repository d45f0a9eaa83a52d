// The audio transport as a scrub drives it, for the tests of the views that scrub: it records
// scrubbing switched on and off and where, every position the scrub was sent to, and how often
// the transport was serviced; its play position follows the scrub (the engine catching up with
// the pointer) and a test may set it. Install it with SetAudioTransportFacade.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/audio_transport_facade.h"

namespace vexil_test {

class ScrubTransport final : public IAudioTransportFacade {
public:
    std::int32_t StartAudioEngine(std::int32_t) override { return 0; }
    void StopAudioEngine() override {}
    BOOL IsAudioEngineRunning() override { return TRUE; }
    BOOL IsAudioTransportArmed() override { return FALSE; }
    BOOL PrerollAudioAt(std::int32_t, std::int32_t) override { return TRUE; }
    BOOL StartAudioTransport() override { return TRUE; }
    BOOL ServiceAudioTransportTick() override {
        ++services;
        return TRUE;
    }
    BOOL HasMoreAudioToPlay() override { return FALSE; }
    BOOL HasMoreVideoToPlay() override { return FALSE; }
    BOOL StopAudioTransport(std::int32_t, BOOL) override { return TRUE; }
    void SetPendingVideoSync(std::int64_t) override {}
    void ArmAudioTransport() override {}
    BOOL ResumeAudioTransport() override { return TRUE; }
    BOOL SuspendAudioTransport() override { return TRUE; }
    void SetAudioSyncPartners(void*, void*, std::int32_t) override {}
    void SetPlayPositionSource(CAudTimeMaster*) override {}
    BOOL CueAudioAt(std::int32_t) override { return TRUE; }
    std::int32_t GetAudioPlayPosition() override { return position; }
    std::int32_t GetActiveAudioEndTime() override { return 0; }
    std::int32_t GetVideoLengthSamples() override { return 0; }
    BOOL IsAudioTransportActive() override { return scrubbing; }
    BOOL IsVideoPlaying() override { return FALSE; }
    BOOL IsAudioRecording() override { return FALSE; }
    BOOL SetAudioScrub(BOOL on, std::int32_t at) override {
        scrubbing = on;
        switches.emplace_back(on != FALSE, at);
        if (on)
            position = at;
        return TRUE;
    }
    BOOL ScrubAudioTo(std::int32_t at) override {
        targets.push_back(at);
        position = at;
        return TRUE;
    }
    BOOL SetAudioLoop(std::int32_t, std::int32_t) override { return FALSE; }
    BOOL ClearAudioLoop() override { return TRUE; }
    BOOL SetAudioRecordLoop(std::int32_t, std::int32_t) override { return TRUE; }
    BOOL ClearAudioRecordLoop() override { return TRUE; }
    BOOL SetAudioPunchRange(std::int32_t, std::int32_t) override { return TRUE; }
    BOOL ClearAudioPunchRange() override { return TRUE; }
    BOOL StartAudioRecording() override { return FALSE; }
    BOOL StopAudioRecording() override { return TRUE; }

    BOOL scrubbing = FALSE;
    std::int32_t position = 0;
    int services = 0;
    std::vector<std::pair<bool, std::int32_t>> switches;
    std::vector<std::int32_t> targets;
};

}  // namespace vexil_test
