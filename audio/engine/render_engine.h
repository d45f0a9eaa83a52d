// CRenderEngine: the running state of the audio engine — stopped, paused
// (devices prepared) or running — over the current audio document's graph.
// It starts and stops the devices through the device table, prepares the
// take recorder, keeps the nesting of auditions, renders a mixdown offline
// and runs a worker that lets the graph read ahead from disk while the engine
// runs. State changes run under its lock on the user-interface thread, the
// sequencer's play thread and its own worker; the audio thread reaches it
// only through ThreadFace(), which neither locks nor allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/data/aud_worker_thread.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/input_capture.h"
#include "audio/engine/take_recorder.h"
#include "interfaces/audio_render_engine.h"
#include "interfaces/engine_transport.h"
#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CConfig;
class CWaveDeviceTable;
class IAudioPlugInHost;
struct IReferenceClock;
class IMixSchedule;
class ISynthRack;
struct IAudMemAllocator;
namespace platform {
class Event;
}

// The progress of an offline render as the user sees it; none given: no
// progress is shown and nothing cancels.
class IRenderProgress {
public:
    virtual void Show() = 0;
    // Non-zero when the user cancelled.
    virtual BOOL Update(std::int64_t done, std::int64_t total) = 0;
    virtual void Hide() = 0;

protected:
    ~IRenderProgress() = default;
};

class CRenderEngine final : public IAudioRenderEngine, public IAudThreadClient {
public:
    // Makes the engine's sample allocator; the answer carries one reference.
    using AllocatorMaker = IMemAllocator* (*)(const char* name);

    // E_POINTER for a null out; E_OUTOFMEMORY when the engine, its recorder
    // or its worker cannot be made; the mix threads' code.
    static HRESULT Create(CWaveDeviceTable& table, CConfig* config, CRenderEngine** engine);
    ~CRenderEngine();
    CRenderEngine(const CRenderEngine&) = delete;
    CRenderEngine& operator=(const CRenderEngine&) = delete;

    // ---- IAudioRenderEngine
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT OnEngineEvent(std::int32_t code, HRESULT status, std::int32_t value) override;
    HRESULT IsRunning() override;
    HRESULT IsStreaming() override;
    HRESULT IsMonitoringInput() override;
    std::int32_t IsNotRecording() override;
    std::int32_t IsInputUnarmed(std::int32_t choice) override;
    std::int32_t IsSound() override;
    std::int32_t TakeRebuildStop() override;
    std::int32_t IsNotScrubbing() override;
    HRESULT GetState(std::int32_t* state) override;
    HRESULT SetState(std::int32_t state) override;
    HRESULT GetDocument(IAudioDocument** document) override;
    HRESULT SetDocument(IAudioDocument* document) override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT ClearRecordOffset() override;
    HRESULT BeginAudition() override;
    HRESULT EndAudition() override;
    HRESULT IsAuditioning() override;
    HRESULT RenderToSink(std::int64_t frames, IRenderSink* sink, std::int64_t duration,
                         std::int32_t reserved, BOOL fullSpeed) override;

    // ---- The engine's own operations
    HRESULT EnableMixThreads(bool on);
    // The frames of each round of an offline render (`RenderToSink`); 0, the start, has its
    // rounds follow the device table's buffer size. Only offline rounds follow it: the live
    // devices keep their own buffers. The graph's buffers are built for one device buffer, so
    // a larger figure gives rounds of the device's size.
    void SetOfflineRoundFrames(std::int32_t frames) { offlineRoundFrames_.store(std::max(frames, 0)); }
    std::int32_t GetOfflineRoundFrames() const { return offlineRoundFrames_.load(); }
    // Prepares a plug-in host the graph builds and gives it the engine's
    // clock when it has none; S_OK for a null host.
    HRESULT ApplyReferenceClock(IAudioPlugInHost* host);
    // Borrowed; null when no clock provider is registered.
    IReferenceClock* ReferenceClock() const { return clock_; }
    ITopologyManager* GetTopology();
    void SetFailed(bool failed);
    // The soft-synth pass of one round's pass: E_ACCESSDENIED without a
    // document; every played synth of its rack, queued on the mix workers
    // when `useSchedule` is set and there are some. The first failure ends
    // the pass.
    HRESULT StreamAllSynths(std::int64_t start, std::int32_t frames, BOOL discontinuity,
                            BOOL drain, BOOL useSchedule);
    // The current document's soft-synth rack, or null.
    ISynthRack* SynthRack() const;
    HRESULT StartAt(std::int32_t position, bool noRecording, bool transport);
    HRESULT Stop();
    HRESULT CloseDevicesAndStop();
    HRESULT PrepareDevices(std::int32_t mode);
    HRESULT Run();
    HRESULT SetPosition(std::int32_t position);
    HRESULT Seek(std::int32_t position, bool withRecorder);
    HRESULT StartTransport();
    HRESULT StopTransport();
    HRESULT StartRecording();
    HRESULT StopRecording();
    void PauseWorker();
    void ResumeWorker();
    // E_UNEXPECTED while the worker is paused.
    HRESULT SetWorkerPriority(int priority);
    int GetWorkerPriority() const;

    // What the engine works with (none owned). The audio thread is stopped
    // on Close; the wake event is the one the audio thread signals after
    // each pass; the stop through the facade ends an offline render.
    void SetAudioThread(IAudioThreadControl* thread) { audioThread_ = thread; }
    void SetWakeEvent(platform::Event* event) { wakeEvent_.store(event); }
    void SetAllocatorMaker(AllocatorMaker maker) { allocatorMaker_ = maker; }
    // The processors the mix threads may use (the machine's by default).
    void SetProcessorCount(std::int32_t count) { processors_ = count; }
    void SetRenderProgress(IRenderProgress* progress) { progress_ = progress; }
    // The facade's stop after an offline render (keep flag 0).
    using StopHook = HRESULT (*)(void* context);
    void SetStopHook(StopHook hook, void* context) {
        stopHook_ = hook;
        stopContext_ = context;
    }

    // The lock of every state change; the facade holds it across sequences
    // of them, so that the play thread's scrubbing and the user interface's
    // stops never interleave their device transitions.
    std::recursive_mutex& Lock() { return lock_; }
    bool IsOpen() const { return allocator_ != nullptr; }
    CTakeRecorder* Recorder() { return recorder_.get(); }
    // The input capture service the device table and the audio thread use
    // (null for an engine made without a configuration).
    CEngineInputDevices* InputDevices() { return inputs_.get(); }
    IMixSchedule* MixSchedule() const { return schedule_.get(); }
    std::int32_t AuditionCount() const { return auditionCount_; }
    std::int32_t StoredPosition() const { return position_.load(std::memory_order_relaxed); }
    bool IsStarted() const { return started_.load(std::memory_order_relaxed) != 0; }
    bool IsWorkerPaused() const;
    // The worker's wait in ms for the current document and recorder.
    std::uint32_t WorkerWaitMs();

    // The face the audio thread drives.
    IAudioThreadRenderEngine& ThreadFace() { return threadFace_; }
    // The figures the graph reads of the running engine (run state, time,
    // rate, block, loop, scrub, start listener); the engine attaches it to
    // the process's render state while it lives. No lock, no allocation.
    IRenderEngine& GraphFace() { return graphFace_; }

private:
    class ThreadFaceImpl final : public IAudioThreadRenderEngine {
    public:
        explicit ThreadFaceImpl(CRenderEngine& engine) : engine_(engine) {}
        HRESULT GetCurrentDocument(IAudioDocument** document) override;
        ITopologyManager* GetTopology() override { return engine_.GetTopology(); }
        IAudioSource* GetRootSource() override;
        void StartTransport() override;
        BOOL IsSound() override { return engine_.failed_.load() ? 0 : 1; }
        BOOL IsRunning() override { return engine_.state_.load() == kRunning ? 1 : 0; }
        void MarkFailed() override { engine_.failed_.store(1); }
        void CloseOpenPunch(std::int32_t position) override { engine_.CloseOpenPunch(position); }
        void SetStoppedForRebuild() override { engine_.stoppedForRebuild_.store(1); }
        int SetWorkerPriority(int priority) override;
        IMixSchedule* GetMixSchedule() override { return engine_.schedule_.get(); }

    private:
        CRenderEngine& engine_;
    };

    class GraphFaceImpl final : public IRenderEngine {
    public:
        explicit GraphFaceImpl(CRenderEngine& engine) : engine_(engine) {}
        std::uint32_t GetRunState() override {
            return static_cast<std::uint32_t>(engine_.state_.load());
        }
        // The run state is the engine's own: nobody else sets it.
        void SetRunState(std::uint32_t) override {}
        BOOL ConsumeRestartRequest() override { return 0; }
        // The busy flag is the process's render state's, which the engine
        // raises and lowers.
        BOOL IsBusy() override;
        HRESULT SetDocument(IAudioDocument* document) override {
            return engine_.SetDocument(document);
        }
        // A batch of audio edits ended: the topology edit guard around the
        // call re-chases the streams; the engine keeps nothing per track
        // that would have to be read again.
        void Refresh() override {}
        // The device table attaches no clients to its devices yet (the
        // driver core's device clients, not built yet), so none can have
        // been lost and none stays active.
        BOOL DevicesOutOfStep() override { return 0; }
        void SignalDiskWork() override { engine_.WakeEvent().Set(); }
        std::int32_t IsSound() override { return engine_.failed_.load() != 0 ? 0 : 1; }
        BOOL IsOpen() override { return engine_.IsOpen() ? 1 : 0; }
        ITopologyManager* GetTopology() override { return engine_.GetTopology(); }
        std::int32_t GetEngineTime() override;
        std::uint32_t GetEngineSampleRate() override;
        std::uint32_t GetEngineBlockSize() override;
        void GetEngineLoopRange(std::int32_t* start, std::int32_t* end) override;
        void SetEngineLoopRange(std::int32_t start, std::int32_t end) override;
        BOOL IsScrubbing() override;
        double GetScrubRate() override;
        BOOL HasStartListener() override;
        void NotifyPlaybackStarted(std::int32_t engineTime) override;
        void NotifyPrerollOff() override;
        // Both run inside a topology edit guard, with the topology lock
        // held: they never take the engine's lock, which is always taken
        // before the topology's (StartAt rebuilds the graph under it).
        void StopForEdit() override;
        void Relocate(std::int32_t position) override;
        HRESULT StreamAllSynths(std::int64_t start, std::int32_t frames, BOOL discontinuity,
                                BOOL drain, BOOL useWorkers) override {
            return engine_.StreamAllSynths(start, frames, discontinuity, drain, useWorkers);
        }
        HRESULT CorrectClockDrift(std::int32_t count, std::int32_t* adjustment, std::int32_t* drift,
                                  BOOL perCheck) override {
            return engine_.table_.ComputeAdjustment(count, adjustment, drift, perCheck != 0);
        }
        void NotifyRelocated() override;
        std::int32_t GetInputChannelCount() override;
        std::int32_t GetInputDeviceForChannel(std::int32_t channel) override;
        HRESULT SetInputDeviceInUse(std::int32_t device, BOOL inUse) override;
        // A prime fills every buffer of the output devices' rings.
        std::int32_t GetPrimingRoundCount() override;
        BOOL IsExternalSyncActive() override { return engine_.table_.ExternalSync() ? 1 : 0; }
        void AddSyncDriftSample(std::int32_t frames) override {
            engine_.table_.AddSyncDriftSample(frames);
        }

    private:
        CRenderEngine& engine_;
    };

    // What the take recorder reads: the device table, the current document
    // and the program's transport.
    class RecorderContext final : public CTakeRecorder::Context {
    public:
        explicit RecorderContext(CRenderEngine& engine) : engine_(engine) {}
        bool IsScrubbing() override;
        void GetLoopRange(std::int32_t* start, std::int32_t* end) override;
        std::int32_t PlayPosition() override;
        bool IsTransportActive() override;
        std::int32_t InputChoiceCount() override;
        std::int32_t BufferFrames() override;
        HRESULT DocumentStatus() override;
        HRESULT FreeDiskBytes(std::uint64_t* bytes) override;
        void ReportError(std::uint32_t code) override;
        void SetRecordingFailed(bool failed) override;
        void InputShape(std::int32_t input, std::int32_t* channels,
                        std::int32_t* widePacking) override;
        std::int32_t EngineBits() override;
        std::int32_t FirstChoiceOf(std::int32_t choice) override;
        HRESULT DocumentFormat(std::int32_t* rate, std::int32_t* bits) override;
        HRESULT CreateTakePath(std::u16string* path) override;
        bool ImportTake(const std::u16string& path, CAudEvent* event) override;
        void WakeWriter() override;
        bool IsRecordingFailed() override;
        void PostReport(std::uint32_t code) override;
        void ReportWriteFailure(const std::u16string& path) override;

    private:
        CRenderEngine& engine_;
    };

    CRenderEngine(CWaveDeviceTable& table, CConfig* config);
    std::uint32_t Work() override;
    // One step of the worker: the root source's disk pass (none for a null
    // source) and the take files' write-back.
    void ServiceDisk(IAudioSource* source);
    void CloseOpenPunch(std::int32_t position);
    IAudioSource* RootSource();
    HRESULT Fail(HRESULT status);
    void ResetSchedule();
    platform::Event& WakeEvent();
    HRESULT ConfigureAllocator(ITopologyManager& topology);
    void SetRecorderLatency(IAudioSource* source);
    // Switches on the inputs of the armed choices.
    void EnableArmedInputs();
    // Tells the capture sink the shape of every opened input and starts
    // the inputs' capture positions at `position`.
    void ConfigureCapture(std::int32_t position);
    HRESULT RenderLoop(std::int64_t frames, IRenderSink* sink, std::int64_t duration,
                       BOOL fullSpeed);

    CWaveDeviceTable& table_;
    CConfig* config_;
    std::atomic<std::int32_t> state_{kStopped};
    std::atomic<std::int32_t> started_{0};
    std::int32_t recordPending_ = 0;
    std::int32_t auditionActive_ = 0;
    std::int32_t auditionStartedEngine_ = 0;
    std::int32_t auditionCount_ = 0;
    std::recursive_mutex lock_;
    std::atomic<IAudioDocument*> document_{nullptr};
    IMemAllocator* allocator_ = nullptr;
    // The allocator's face registered as the graph's sample pool (no reference).
    IAudMemAllocator* samplePool_ = nullptr;
    std::unique_ptr<CTakeRecorder> recorder_;
    std::unique_ptr<CTakeCaptureSink> captureSink_;
    std::unique_ptr<CEngineInputDevices> inputs_;
    CAudWorkerThread worker_;
    std::atomic<bool> workerPaused_{true};
    std::atomic<int> workerPriority_{-15};
    std::unique_ptr<IMixSchedule> schedule_;
    std::atomic<platform::Event*> wakeEvent_{nullptr};
    // Waited on while no wake event is installed.
    std::unique_ptr<platform::Event> ownWake_;
    std::atomic<std::int32_t> stopping_{0};
    std::atomic<std::int32_t> failed_{0};
    std::atomic<std::int32_t> stoppedForRebuild_{0};
    std::atomic<std::int32_t> position_{0};
    std::atomic<std::int32_t> offlineRoundFrames_{0};
    // Set while an offline render runs: it makes the disk passes itself,
    // and Run leaves the worker held.
    std::atomic<bool> offlineRender_{false};

    IAudioThreadControl* audioThread_ = nullptr;
    // One reference, taken at creation.
    IReferenceClock* clock_ = nullptr;
    std::int32_t processors_;
    AllocatorMaker allocatorMaker_;
    IRenderProgress* progress_ = nullptr;
    StopHook stopHook_ = nullptr;
    void* stopContext_ = nullptr;
    ThreadFaceImpl threadFace_{*this};
    GraphFaceImpl graphFace_{*this};
    RecorderContext recorderContext_{*this};
};

// The process's render engine (the engine root sets it); null before the
// root has made one and after it is gone.
CRenderEngine* GetRenderEngine();
void SetProcessRenderEngine(CRenderEngine* engine);
