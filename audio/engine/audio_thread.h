// CAudioThread: the engine's processing cycle. While the devices play, its
// worker thread waits for a finished device buffer, hands finished buffers
// back to the driver core, renders as many new buffers as the driver wants
// through the graph's root source, reports the position and returns recorded
// buffers to the driver. Start and Stop come from the thread that opens or
// closes the devices; the cycle runs on the worker thread only and neither
// allocates nor waits for a lock the user interface holds.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/data/aud_worker_thread.h"
#include "audio/engine/wave_device_table.h"
#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class IAudioDocument;
class IAudioSource;
class IMixSchedule;
class ITopologyManager;
namespace platform {
class Event;
}

// The render engine as the audio thread drives it.
class IAudioThreadRenderEngine {
public:
    // The document the engine renders; E_FAIL-free null means none.
    virtual HRESULT GetCurrentDocument(IAudioDocument** document) = 0;
    // The current graph and its root source (null when none).
    virtual ITopologyManager* GetTopology() = 0;
    virtual IAudioSource* GetRootSource() = 0;
    // A wake-up of the core asks the transport to start.
    virtual void StartTransport() = 0;
    // Zero once a render failure is recorded.
    virtual BOOL IsSound() = 0;
    virtual BOOL IsRunning() = 0;
    // Records a failure of the audio stream; must neither lock nor allocate.
    virtual void MarkFailed() = 0;
    // Closes an open punch window of a running recording at the position;
    // must neither lock nor allocate.
    virtual void CloseOpenPunch(std::int32_t position) = 0;
    // The graph must be rebuilt before the engine can play again.
    virtual void SetStoppedForRebuild() = 0;
    // Sets the render engine worker's priority; answers the previous one.
    virtual int SetWorkerPriority(int priority) = 0;
    // The mix workers' schedule, when the engine runs one.
    virtual IMixSchedule* GetMixSchedule() { return nullptr; }

protected:
    ~IAudioThreadRenderEngine() = default;
};


class CAudioThread final : public IAudThreadClient, public IAudioThreadControl {
public:
    // The report code posted when the audio stream fails.
    static constexpr HRESULT kStreamFailedReport = 3;
    // Consecutive wake-ups without a finished buffer that are tolerated.
    static constexpr std::int32_t kZeroWaitLimit = 20;

    // The events are the engine root's: the engine event (manual reset)
    // gates the cycle while the devices run; the completion event (auto
    // reset, may be null) wakes it per finished buffer.
    CAudioThread(CWaveDeviceTable& table, IAudioThreadRenderEngine& engine,
                 platform::Event* engineEvent, platform::Event* completionEvent);
    ~CAudioThread();
    CAudioThread(const CAudioThread&) = delete;
    CAudioThread& operator=(const CAudioThread&) = delete;

    // S_OK, or E_OUTOFMEMORY when the worker thread could not be made.
    HRESULT Status() const { return status_; }

    HRESULT Start() override;
    HRESULT Stop() override;
    bool IsPaused() override { return worker_.IsPaused(); }
    // The cycle's way out after a failure (see the source).
    void StopOnError(bool failed);
    // One processing cycle.
    HRESULT RunCycle();

    // The event the cycle signals for the render engine's thread.
    platform::Event& OwnEvent() { return ownEvent_; }
    std::uint32_t CycleCount() const { return cycles_.load(std::memory_order_relaxed); }
    std::int32_t ZeroWaitCount() const { return zeroWaits_; }
    int Priority() const { return priority_.load(std::memory_order_relaxed); }
    bool IsStopping() const { return stopping_.load(std::memory_order_acquire) != 0; }
    // A cycle is in progress (waiting for the devices included).
    bool InCycle() const { return cycleThread_.load(std::memory_order_acquire) != 0; }

private:
    std::uint32_t Work() override { return static_cast<std::uint32_t>(RunCycle()); }
    // True when the event was already set (the wait took no time).
    bool WaitForCompletion(platform::Event& completion, std::uint32_t timeoutMs);
    // The event this cycle waits on: the root's, or the kernel-streaming buffer's it expects.
    platform::Event* CompletionEvent();
    bool BufferDue();
    HRESULT Render(IAudioSource& source, bool* exited);

    CWaveDeviceTable& table_;
    IAudioThreadRenderEngine& engine_;
    platform::Event* engineEvent_;
    platform::Event* completionEvent_;
    CAudWorkerThread worker_;
    platform::Event ownEvent_;
    HRESULT status_ = S_OK;
    std::atomic<std::int32_t> stopping_{0};
    std::atomic<std::int32_t> stopGuard_{0};
    std::atomic<std::uint32_t> cycles_{0};
    std::atomic<int> priority_{-15};
    // The kernel id of the thread inside a cycle (0 outside one).
    std::atomic<std::uint32_t> cycleThread_{0};
    std::int32_t zeroWaits_ = 0;
    std::atomic<bool> registerWithSchedule_{false};
};
