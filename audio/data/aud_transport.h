// CAudTransportFacade: the process-wide audio transport: which audio document
// the engine plays, where playback stands (wrapped into the loop), and the
// start, stop, loop, scrub, preroll, punch and recording requests, forwarded
// to the engine facade (IWaveDev, IScrub), the render engine and the video
// player. Every operation answers as stated when the engine is absent.
//
// Called from the user-interface thread and the sequencer's play thread. The
// facade's own state is atomic; the engine synchronises its own calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/audio_transport_facade.h"

class CAudDocument;
class IRenderEngine;
class IVideoPlayer;
struct IScrub;
struct IWaveDev;

class CAudTransportFacade final : public IAudioTransportFacade {
public:
    // Where the facade finds its neighbours; the default asks the audio
    // layer, the render-engine registration, the clock services' video player
    // and the millisecond clock. Tests hand in their own.
    class Neighbours {
    public:
        virtual IWaveDev* Engine();
        virtual IScrub* Scrub();
        virtual IRenderEngine* RenderEngine();
        virtual IVideoPlayer* VideoPlayer();
        virtual std::int64_t TimeMsec();

    protected:
        ~Neighbours() = default;
    };

    // Null neighbours: the process-wide ones.
    explicit CAudTransportFacade(Neighbours* neighbours = nullptr);

    // Makes a document the engine's current one (null detaches). Always TRUE.
    BOOL SetActiveAudioDocument(CAudDocument* doc, std::int32_t unused = 0);
    CAudDocument* GetActiveAudioDocument() const { return m_active.load(); }
    // Clears the active document when it is `doc` (a document being destroyed).
    void DetachAudioDocument(CAudDocument* doc);

    std::int32_t StartAudioEngine(std::int32_t driverModel) override;
    void StopAudioEngine() override;
    BOOL IsKernelStreamingAvailable() override;
    BOOL IsAudioEngineRunning() override;
    // The audio layer has an engine (started and not yet stopped).
    BOOL IsAudioEngineOpen() override;
    // The render engine has opened its devices and can render.
    BOOL IsRenderEngineReady() override;
    // The engine's input channels over its enabled inputs (0 without an engine).
    std::int32_t GetAudioInputChannelCount() override;
    BOOL IsAudioTransportArmed() override { return m_armed.load(); }
    BOOL PrerollAudioAt(std::int32_t position, std::int32_t flag) override;
    BOOL StartAudioTransport() override;
    BOOL ServiceAudioTransportTick() override;
    BOOL HasMoreAudioToPlay() override;
    BOOL HasMoreVideoToPlay() override;
    BOOL StopAudioTransport(std::int32_t stopMode, BOOL keepRecording) override;
    void SetPendingVideoSync(std::int64_t offset) override;
    void ArmAudioTransport() override { m_armed.store(1); }
    BOOL ResumeAudioTransport() override { return 1; }
    BOOL SuspendAudioTransport() override { return 1; }

    void SetAudioSyncPartners(void* positionSink, void* syncMaster, std::int32_t flag) override;
    void SetPlayPositionSource(CAudTimeMaster* source) override { m_positionSource.store(source); }
    BOOL CueAudioAt(std::int32_t position) override;
    std::int32_t GetAudioPlayPosition() override;
    std::int32_t GetActiveAudioEndTime() override;
    std::int32_t GetVideoLengthSamples() override;
    BOOL IsAudioTransportActive() override;
    BOOL IsVideoPlaying() override;
    BOOL IsAudioRecording() override;
    BOOL SetAudioScrub(BOOL on, std::int32_t mode) override;
    BOOL ScrubAudioTo(std::int32_t position) override;
    BOOL SetAudioLoop(std::int32_t start, std::int32_t end) override;
    BOOL ClearAudioLoop() override;
    BOOL SetAudioRecordLoop(std::int32_t start, std::int32_t end) override;
    BOOL ClearAudioRecordLoop() override;
    BOOL IsRecordLoopSet() const { return m_recordLoopOn.load(); }
    BOOL SetAudioPunchRange(std::int32_t punchIn, std::int32_t punchOut) override;
    BOOL ClearAudioPunchRange() override;
    BOOL StartAudioRecording() override;
    BOOL StopAudioRecording() override;
    void DetachActiveAudioDocument() override { SetActiveAudioDocument(nullptr); }

    // The stored loop (both -1 when none), read in one load so that the
    // start and end always belong to the same range, and whether it is
    // enabled.
    struct LoopRange {
        std::int32_t start;
        std::int32_t end;
    };
    LoopRange GetLoopRange() const {
        const std::uint64_t loop = m_loop.load();
        return {LoopStart(loop), LoopEnd(loop)};
    }
    BOOL IsLoopEnabled() const { return m_loopEnabled.load(); }
    BOOL IsScrubbing() const { return m_scrubbing.load(); }
    BOOL IsVideoSyncPending() const { return m_syncPending.load(); }

private:
    // Loop start and end travel together, so that a reader never pairs the
    // start of one range with the end of another.
    static std::uint64_t PackLoop(std::int32_t start, std::int32_t end) {
        return (std::uint64_t(std::uint32_t(start)) << 32) | std::uint32_t(end);
    }
    static std::int32_t LoopStart(std::uint64_t loop) { return std::int32_t(loop >> 32); }
    static std::int32_t LoopEnd(std::uint64_t loop) { return std::int32_t(loop & 0xFFFFFFFFu); }

    void RefreshEndAndVideoLength(CAudDocument* doc);
    // The loop as the engine and the video are given it.
    BOOL ApplyAudioLoop(std::int32_t start, std::int32_t end);
    BOOL ApplyNoAudioLoop();
    void CancelVideoSync() { m_syncPending.store(0); }

    Neighbours* m_neighbours;
    std::atomic<CAudDocument*> m_active{nullptr};
    std::atomic<std::int32_t> m_videoLength{0};
    std::atomic<BOOL> m_armed{0};
    std::atomic<BOOL> m_loopEnabled{0};
    std::atomic<std::uint64_t> m_loop{PackLoop(-1, -1)};
    // While a record loop stands, the play loop asked for meanwhile waits
    // here (both -1: none). User-interface thread.
    std::atomic<BOOL> m_recordLoopOn{0};
    std::uint64_t m_waitingPlayLoop = PackLoop(-1, -1);
    std::atomic<BOOL> m_scrubbing{0};
    // The offset and stamp are written before the flag is raised, and the
    // flag is taken (exchanged) before they are read.
    std::atomic<BOOL> m_syncPending{0};
    std::atomic<std::int64_t> m_syncOffset{0};
    std::atomic<std::int64_t> m_syncStampMs{0};
    std::atomic<CAudTimeMaster*> m_positionSource{nullptr};
};

// The program's facade.
CAudTransportFacade& GetAudioTransport();

// Shorthands for the program's facade.
BOOL SetActiveAudioDocument(CAudDocument* doc, std::int32_t unused = 0);
CAudDocument* GetActiveAudioDocument();
