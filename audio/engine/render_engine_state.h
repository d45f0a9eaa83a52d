// CRenderEngineState: the audio render engine's run state as the transport
// pausers, edit guards and the project's synth rack see it: the run state
// (0 stopped, 2 running), a transport restart that the engine asks for (read
// once), and whether the renderer is in the middle of work that must not be
// disturbed. The engine sets the request and the busy flag from its own
// threads; the run state changes under the engine's lock. The application
// registers the one instance at start-up (SetGuardRenderEngine).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "interfaces/engine_transport.h"

class CRenderEngineState final : public IRenderEngine {
public:
    // The running engine whose figures the graph reads: its run state,
    // topology, time, rate, block size, loop range, scrub state and start
    // listener. The engine attaches itself once made and detaches before it
    // goes, after its audio thread and workers have stopped; without one the
    // answers are those of an engine with no current graph.
    void AttachEngine(IRenderEngine* engine) { m_engine.store(engine); }
    void DetachEngine(IRenderEngine* engine) {
        IRenderEngine* expected = engine;
        m_engine.compare_exchange_strong(expected, nullptr);
    }
    IRenderEngine* AttachedEngine() const { return m_engine.load(); }

    std::uint32_t GetRunState() override;
    void SetRunState(std::uint32_t state) override;
    BOOL ConsumeRestartRequest() override { return m_restartRequested.exchange(false) ? 1 : 0; }
    BOOL IsBusy() override { return m_busy.load() ? 1 : 0; }

    // The engine asks for a transport restart (after a device change).
    void RequestRestart() { m_restartRequested.store(true); }
    void SetBusy(BOOL busy) { m_busy.store(busy != 0); }

    // Wakes the engine's disk worker: the engine installs the call that sets
    // its worker's event and takes it away before it goes (only its own
    // context clears it). Without one, signalling does nothing.
    using DiskWake = void (*)(void* context);
    void SetDiskWake(DiskWake wake, void* context);
    void ClearDiskWake(void* context);
    void SignalDiskWork() override;

    // ---- Forwarded to the attached engine.
    HRESULT SetDocument(IAudioDocument* document) override;
    void Refresh() override;
    BOOL DevicesOutOfStep() override;
    std::int32_t IsSound() override;
    BOOL IsOpen() override;
    ITopologyManager* GetTopology() override;
    std::int32_t GetEngineTime() override;
    std::uint32_t GetEngineSampleRate() override;
    std::uint32_t GetEngineBlockSize() override;
    void GetEngineLoopRange(std::int32_t* start, std::int32_t* end) override;
    void SetEngineLoopRange(std::int32_t start, std::int32_t end) override;
    BOOL IsScrubbing() override;
    double GetScrubRate() override;
    HRESULT CorrectClockDrift(std::int32_t count, std::int32_t* adjustment, std::int32_t* drift,
                              BOOL perCheck) override;
    // The graph's round streams the soft synths through here.
    HRESULT StreamAllSynths(std::int64_t start, std::int32_t frames, BOOL discontinuity, BOOL drain,
                            BOOL useWorkers) override;
    BOOL HasStartListener() override;
    void NotifyPlaybackStarted(std::int32_t engineTime) override;
    void NotifyPrerollOff() override;
    void StopForEdit() override;
    void Relocate(std::int32_t position) override;
    void NotifyRelocated() override;
    std::int32_t GetInputChannelCount() override;
    std::int32_t GetInputDeviceForChannel(std::int32_t channel) override;
    HRESULT SetInputDeviceInUse(std::int32_t device, BOOL inUse) override;
    std::int32_t GetPrimingRoundCount() override;
    BOOL IsExternalSyncActive() override;
    void AddSyncDriftSample(std::int32_t frames) override;

private:
    std::atomic<IRenderEngine*> m_engine{nullptr};
    std::mutex m_lock;
    std::uint32_t m_runState = kRunStopped;
    std::atomic<bool> m_restartRequested{false};
    std::atomic<bool> m_busy{false};
    std::mutex m_wakeLock;
    DiskWake m_diskWake = nullptr;
    void* m_diskWakeContext = nullptr;
};

// The process-wide render engine state.
CRenderEngineState& GetRenderEngineState();
