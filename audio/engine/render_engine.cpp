/*
 * Drives playback, recording, auditions and offline rendering by keeping one document's graph, the
 * wave device table, a take recorder and a disk worker in step. A start goes through StartAt,
 * which rebuilds the graph if stopped, arms the recorder, prepares the devices, sizes and commits
 * the sample pool and runs the graph; StartTransport then starts the devices and is refused until
 * that has succeeded. State changes hold one recursive lock, so they can call each other, while
 * the audio and worker threads read atomics or only try the lock. The nested face classes give the
 * audio thread, the graph and the recorder narrow views of the same engine.
 */
#include "audio/engine/render_engine.h"

#include <algorithm>
#include <new>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/device_tables.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_transport.h"
#include "audio/data/file_sys.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/wave_device_table.h"
#include "audio/engine/render_engine_state.h"
#include "audio/engine/sample_buffers.h"
#include "audio/engine/synth_streaming.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "foundation/threads/debug_log.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_plugin_host.h"
#include "interfaces/aud_time_link.h"
#include "interfaces/audio_source.h"
#include "interfaces/automation.h"
#include "interfaces/mix_schedule.h"
#include "interfaces/topology_manager.h"
#include "platform/media/media_sample.h"
#include "platform/media/reference_clock.h"
#include "platform/system/clock.h"
#include "platform/system/locked_memory.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"

namespace {

// Wait time put on the worker just before it is held; ResumeWorker puts it back to 0.
constexpr std::uint32_t kPausedWorkerWaitMs = 10;
constexpr std::uint32_t kReadyWaitMs = 2000;
constexpr std::uint32_t kRecordingWaitCapMs = 100;
// The one event code OnEngineEvent acts on.
constexpr std::int32_t kStreamFailed = 3;
constexpr std::int32_t kAuditionStreamKind = 1;
constexpr std::int64_t kUnitsPerSecond = 10'000'000;

// Holds no reference: whoever installs an engine here has to clear the pointer before destroying
// it, since the destructor in this file does not.
std::atomic<CRenderEngine*> gRenderEngine{nullptr};

// The default allocator maker. The caller gets the reference added here and owes one Release,
// which Open pays when the recorder's slots fail and Close pays otherwise.
IMemAllocator* MakeEngineAllocator(const char* name) {
    auto* allocator = new (std::nothrow) CAudMemAllocator(name);
    if (allocator == nullptr) {
        return nullptr;
    }
    IMemAllocator* face = static_cast<IMemAllocator*>(allocator);
    face->AddRef();
    return face;
}

// Frames of `bytes` of samples `bits` wide, in ms at `rate`.
std::uint32_t DurationMs(std::uint64_t bytes, std::int32_t bits, std::int32_t rate) {
    // The width is that of one sample rounded up to whole bytes, at least 1 so that 0 bits cannot
    // divide by zero: 65536 bytes at 16 bits are 32768 samples, which at 44100 give 743 ms. The
    // rate is guarded in the same way.
    const std::uint64_t width = static_cast<std::uint64_t>(std::max((bits + 7) / 8, 1));
    const std::uint64_t frames = bytes / width;
    return static_cast<std::uint32_t>(frames * 1000 / static_cast<std::uint64_t>(std::max(rate, 1)));
}

// The render engine's channel on the program's log; -1 until a log server
// has taken it, so that an engine made after a server appears registers it.
std::atomic<std::int32_t> gRenderLogChannel{-1};

void RegisterRenderEngineLogSource() {
    if (gRenderLogChannel.load() != -1) {
        return;
    }
    ILogServer* server = foundation::AppLog().GetServer();
    std::int32_t channel = -1;
    // Without a server, or when the registration fails, the channel stays -1 and the next engine
    // constructed tries again.
    if (server != nullptr &&
        SUCCEEDED(CDebugLog::LogRegisterChannel(server, u"AudioRenderEngine", &channel))) {
        gRenderLogChannel.store(channel);
    }
}

}  // namespace

CRenderEngine* GetRenderEngine() {
    return gRenderEngine.load();
}

void SetProcessRenderEngine(CRenderEngine* engine) {
    gRenderEngine.store(engine);
}

// The processor count may be 0 where the system cannot tell it; EnableMixThreads then arrives at
// -1 workers and leaves the mixing to the audio thread.
CRenderEngine::CRenderEngine(CWaveDeviceTable& table, CConfig* config)
    : table_(table),
      config_(config),
      processors_(static_cast<std::int32_t>(std::thread::hardware_concurrency())),
      allocatorMaker_(&MakeEngineAllocator) {
    RegisterRenderEngineLogSource();
}

// Builds the engine in dependency order under a unique_ptr, so a failed step runs the destructor
// over what exists so far and leaves *out null. Ownership passes to the caller only at the end,
// after the table has been given the input service.
HRESULT CRenderEngine::Create(CWaveDeviceTable& table, CConfig* config, CRenderEngine** out) {
    auto fail = [](HRESULT status) {
        SetLastAudioError(status);
        return status;
    };
    if (out == nullptr) {
        return fail(E_POINTER);
    }
    *out = nullptr;
    std::unique_ptr<CRenderEngine> engine(new (std::nothrow) CRenderEngine(table, config));
    if (engine == nullptr) {
        return fail(E_OUTOFMEMORY);
    }
    engine->recorder_.reset(new (std::nothrow) CTakeRecorder());
    engine->ownWake_.reset(new (std::nothrow) platform::Event(false, false));
    if (engine->recorder_ == nullptr || engine->ownWake_ == nullptr) {
        return fail(E_OUTOFMEMORY);
    }
    // Set before the worker starts, because the worker's write-back goes through this recorder and
    // the recorder asks its context about devices and document.
    engine->recorder_->SetContext(&engine->recorderContext_);
    // An engine without a configuration gets no capture sink and no input service, which is why
    // inputs_ is tested for null wherever it is used.
    if (config != nullptr) {
        engine->captureSink_.reset(new (std::nothrow) CTakeCaptureSink(*engine->recorder_));
        engine->inputs_.reset(new (std::nothrow) CEngineInputDevices(table, *config));
        if (engine->captureSink_ == nullptr || engine->inputs_ == nullptr) {
            return fail(E_OUTOFMEMORY);
        }
        engine->inputs_->SetCaptureSink(engine->captureSink_.get());
    }
    // The client has to be known before the thread starts, since the thread's cycles run the
    // engine's Work.
    engine->worker_.SetClient(engine.get());
    if (!engine->worker_.Start()) {
        return fail(E_OUTOFMEMORY);
    }
    // The worker idles until Run resumes it. The priority is mirrored in workerPriority_, from
    // which GetWorkerPriority and the audio thread's face answer.
    engine->worker_.SetPriority(THREAD_PRIORITY_IDLE);
    engine->workerPriority_.store(THREAD_PRIORITY_IDLE);
    // The graph reads the engine's figures through the process's render
    // state while this engine lives.
    GetRenderEngineState().AttachEngine(&engine->graphFace_);
    // Disk read-ahead that became due (a relocation) wakes the worker early.
    GetRenderEngineState().SetDiskWake(
        [](void* context) { static_cast<CRenderEngine*>(context)->WakeEvent().Set(); }, engine.get());
    // A missing hook is no error: the engine then simply has no reference clock of its own.
    if (IAudRefClockHook* hook = GetAudRefClockHook()) {
        if (const HRESULT hr = hook->GetAudRefClock(&engine->clock_); FAILED(hr)) {
            return fail(hr);
        }
    }
    // Without a configuration this stays 0 and the engine starts with no mix workers.
    std::int32_t mix = 0;
    if (config != nullptr) {
        config->GetEnableMixThreads(&mix);
    }
    if (const HRESULT hr = engine->EnableMixThreads(mix != 0); FAILED(hr)) {
        return fail(hr);
    }
    // Last: from here on the table's preparing and the audio thread reach
    // the engine's input service.
    if (engine->inputs_ != nullptr) {
        table.SetInputService(engine->inputs_.get());
    }
    *out = engine.release();
    return S_OK;
}

// Tears down from the outside in: the disk wake goes first, because its callback signals an event
// of this engine, then the worker, then the devices and the graph through Close. Moving the
// worker's stop behind the members it reads would let a disk pass run over released objects.
CRenderEngine::~CRenderEngine() {
    GetRenderEngineState().ClearDiskWake(this);
    PauseWorker();
    worker_.Stop();
    Close();
    // Cleared only if the table still names this engine's service; another engine on the same
    // table may have put in its own.
    if (inputs_ != nullptr && table_.InputService() == inputs_.get()) {
        table_.SetInputService(nullptr);
    }
    schedule_.reset();
    if (clock_ != nullptr) {
        clock_->Release();
    }
    // Last: the audio thread and the workers have stopped reading it.
    GetRenderEngineState().DetachEngine(&graphFace_);
}

// Gives a plug-in host the engine's clock only if it has none after Prepare, so a host that
// brought its own keeps it. A null host counts as nothing to do.
HRESULT CRenderEngine::ApplyReferenceClock(IAudioPlugInHost* host) {
    if (host == nullptr) {
        return S_OK;
    }
    if (const HRESULT hr = host->Prepare(); FAILED(hr)) {
        return Fail(hr);
    }
    if (host->ReferenceClock() == nullptr) {
        host->SetReferenceClock(clock_);
    }
    return S_OK;
}

// Records failures as the last audio error and hands the status back unchanged, so callers can
// wrap a result without testing it first: S_OK and S_FALSE pass through unrecorded.
HRESULT CRenderEngine::Fail(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

// An installed event takes the place of the engine's own. The worker's wait and the signals in
// this file all come through here, so they meet on the same event; swapping it while the worker
// waits leaves that wait on the former one.
platform::Event& CRenderEngine::WakeEvent() {
    platform::Event* installed = wakeEvent_.load();
    return installed != nullptr ? *installed : *ownWake_;
}

// Null without a document. The pointer is borrowed from the document and is good only as long as
// that document stays alive.
ITopologyManager* CRenderEngine::GetTopology() {
    IAudioDocument* document = document_.load();
    return document != nullptr ? document->GetTopology() : nullptr;
}

IAudioSource* CRenderEngine::RootSource() {
    ITopologyManager* topology = GetTopology();
    return topology != nullptr ? topology->GetRootSource() : nullptr;
}

void CRenderEngine::ResetSchedule() {
    if (schedule_ != nullptr) {
        schedule_->Reset();
    }
}

// ---- Opening and closing

HRESULT CRenderEngine::Open() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The allocator pointer is also the mark of an open engine: Close tests the same pointer, and
    // a second Open answers S_FALSE without making another pool.
    if (allocator_ != nullptr) {
        return S_FALSE;
    }
    IMemAllocator* allocator = allocatorMaker_ != nullptr ? allocatorMaker_("RenderEngine") : nullptr;
    if (allocator == nullptr) {
        return Fail(E_OUTOFMEMORY);
    }
    // One slot for each input choice the table offers. allocator_ is not set yet at this point, so
    // a failure has to release the local reference itself; Close would find nothing to do.
    if (const HRESULT hr = recorder_->AllocateSlots(table_.GetInputChoiceCount()); FAILED(hr)) {
        allocator->Release();
        return Fail(hr);
    }
    allocator_ = allocator;
    // The graph's rounds take their samples from the engine's allocator.
    IAudMemAllocator* pool = nullptr;
    // An allocator without this interface still opens the engine; only the shared sample pool is
    // then not installed.
    if (SUCCEEDED(allocator->QueryInterface(platform::com::uuidof<IAudMemAllocator>(),
                                            reinterpret_cast<void**>(&pool))) &&
        pool != nullptr) {
        SetEngineSampleAllocator(pool);
        samplePool_ = pool;
        pool->Release();  // the engine's own reference keeps it
    }
    return S_OK;
}

// Undoes Open and is harmless on a closed engine. The order matters: audio thread, devices, graph
// and worker come to rest before the pool is withdrawn and released, because each of them may
// still hold or request its samples.
HRESULT CRenderEngine::Close() {
    if (allocator_ == nullptr) {
        return S_FALSE;
    }
    if (audioThread_ != nullptr) {
        audioThread_->Stop();
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    table_.Stop();
    // A closed engine neither runs nor keeps its worker going.
    if (state_.load() != kStopped && GetTopology() != nullptr) {
        // Called only with a topology, since Stop without one fails before it changes anything;
        // the state is then set by hand below.
        Stop();
    }
    state_.store(kStopped);
    PauseWorker();
    // Another engine may have installed its pool since, and that one must stay. The withdrawal
    // comes before the Release below, which can free the object samplePool_ points into.
    if (samplePool_ != nullptr && GetEngineSampleAllocator() == samplePool_) {
        SetEngineSampleAllocator(nullptr);
    }
    samplePool_ = nullptr;
    allocator_->Release();
    allocator_ = nullptr;
    // The recorder is emptied rather than destroyed: a later Open sizes it
    // again, and the worker, which may still be finishing a round, reads it.
    recorder_->Reset();
    schedule_.reset();
    return S_OK;
}

// Starts or drops the mix workers. The count is the configured one if positive, else one less than
// the processors, and at most 31: 8 processors with nothing configured give 7, a configured 64
// gives 31, and a single processor gives none.
HRESULT CRenderEngine::EnableMixThreads(bool on) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!on) {
        schedule_.reset();
        return S_OK;
    }
    // Running workers are kept as they are, so a changed count takes effect only after switching
    // off and on again.
    if (schedule_ != nullptr) {
        return S_OK;
    }
    std::int32_t count = 0;
    if (config_ != nullptr) {
        config_->GetMixThreadCount(&count);
    }
    if (count <= 0) {
        count = processors_ - 1;
    }
    if (count <= 0) {
        return S_OK;  // one processor: the audio thread mixes alone
    }
    IMixScheduleFactory* factory = GetMixScheduleFactory();
    if (factory == nullptr) {
        return S_OK;  // no graph offers mix workers
    }
    std::unique_ptr<IMixSchedule> schedule(factory->CreateMixSchedule());
    if (schedule == nullptr) {
        return Fail(E_OUTOFMEMORY);
    }
    // The schedule becomes the engine's only once it has started; on failure the unique_ptr
    // destroys it and schedule_ stays null.
    if (const HRESULT hr = schedule->Start(std::min(count, 31)); FAILED(hr)) {
        return Fail(hr);
    }
    schedule_ = std::move(schedule);
    return S_OK;
}

// ---- Queries

HRESULT CRenderEngine::OnEngineEvent(std::int32_t code, HRESULT, std::int32_t) {
    // Other codes are accepted and ignored.
    if (code != kStreamFailed) {
        return S_OK;
    }
    // Done while the recording is still open and the table still tells where the stream broke off,
    // so that the take ends at that position.
    CloseOpenPunch(table_.GetPosition());
    // Under ASIO the engine is only marked as failed and not stopped from here. The flag makes
    // IsSound answer 0 and makes a later Stop close the devices too. It is set directly, not
    // through SetFailed, so the document's dropout count is not raised.
    if (config_ != nullptr && config_->DriverModel() == ProfileModel::Asio) {
        failed_.store(1);
        return S_OK;
    }
    const HRESULT hr = Stop();
    return FAILED(hr) ? hr : S_OK;
}

// Punch points come in pairs, so an odd count means a range without an end: with 3 points a fourth
// is added at the position, with 2 or 4 nothing happens.
void CRenderEngine::CloseOpenPunch(std::int32_t position) {
    CTakeRecorder* recorder = recorder_.get();
    if (recorder != nullptr && recorder->IsRecording() && (recorder->PunchPointCount() % 2) == 1) {
        recorder->AppendPunchPoint(position);
    }
}

HRESULT CRenderEngine::IsRunning() {
    // Under ASIO no engine thread runs: the driver's started flag stands for it.
    CCoreAsio* asio = CurrentAsioCore();
    // With neither an ASIO core nor an audio thread object this is true, and the engine's and the
    // table's states decide alone.
    const bool threadRuns = asio != nullptr ? asio->Started()
                                            : audioThread_ == nullptr || !audioThread_->IsPaused();
    return state_.load() == kRunning && table_.GetState() == CWaveDeviceTable::kRunning && threadRuns
               ? S_OK
               : S_FALSE;
}

// A topology set to stream always answers S_OK even on a stopped engine. Otherwise the engine must
// be running and the root source must carry the transport flag that StartAt sets and StopTransport
// clears.
HRESULT CRenderEngine::IsStreaming() {
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (topology->GetAlwaysStream()) {
        return S_OK;
    }
    if (state_.load() != kRunning) {
        return S_FALSE;
    }
    IAudioSource* source = topology->GetRootSource();
    return source != nullptr && source->GetTransportFlag() ? S_OK : S_FALSE;
}

HRESULT CRenderEngine::IsMonitoringInput() {
    IAudioDocument* document = document_.load();
    return document != nullptr && document->HasLiveInputTrack() ? S_OK : S_FALSE;
}

// Answers in the negative, 1 for not recording, and counts a missing recorder as not recording.
// IsInputUnarmed follows the same pattern.
std::int32_t CRenderEngine::IsNotRecording() {
    return recorder_ == nullptr || !recorder_->IsRecording() ? 1 : 0;
}

std::int32_t CRenderEngine::IsInputUnarmed(std::int32_t choice) {
    return recorder_ == nullptr || !recorder_->IsArmed(choice) ? 1 : 0;
}

// A query with a side effect: dropouts the document has counted but nobody acknowledged mark the
// engine as failed. With 3 counted and 2 acknowledged the first call marks it, and later calls
// skip that step because failed_ is already set. The mark stays until SetFailed(false), which Run
// calls.
std::int32_t CRenderEngine::IsSound() {
    IAudioDocument* document = document_.load();
    if (document != nullptr && document->GetDropoutCount() != document->GetAcknowledgedDropouts() &&
        failed_.load() == 0) {
        SetFailed(true);
    }
    return failed_.load() == 0 ? 1 : 0;
}

// Reads and clears the flag in one exchange, so a stop made by StopForEdit is reported as 0
// exactly once; before and after that the answer is 1.
std::int32_t CRenderEngine::TakeRebuildStop() {
    return stoppedForRebuild_.exchange(0) != 0 ? 0 : 1;
}

std::int32_t CRenderEngine::IsNotScrubbing() {
    return table_.IsScrubbing() ? 0 : 1;
}

HRESULT CRenderEngine::GetState(std::int32_t* state) {
    if (state == nullptr) {
        return Fail(E_POINTER);
    }
    *state = state_.load();
    return S_OK;
}

// The pointer is lent without a reference, and S_FALSE goes with a null one.
HRESULT CRenderEngine::GetDocument(IAudioDocument** document) {
    if (document == nullptr) {
        return Fail(E_POINTER);
    }
    *document = document_.load();
    return *document != nullptr ? S_OK : S_FALSE;
}

// QueryInterface adds a reference the caller has to release. A closed engine answers S_OK with a
// null pointer, so the pointer must be tested, not the status alone.
HRESULT CRenderEngine::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) {
        return Fail(E_POINTER);
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    *allocator = nullptr;
    if (allocator_ == nullptr) {
        return S_OK;
    }
    return Fail(allocator_->QueryInterface(platform::com::uuidof<IMemAllocator>(),
                                           reinterpret_cast<void**>(allocator)));
}

HRESULT CRenderEngine::ClearRecordOffset() {
    if (recorder_ == nullptr) {
        return Fail(E_INVALIDARG);
    }
    recorder_->SetLatencyOffset(0);
    return S_OK;
}

// Without a document nothing changes, not even the flag. Setting it raises the document's dropout
// count; clearing it acknowledges the dropouts so far, without which the next IsSound would mark
// the engine as failed again at once.
void CRenderEngine::SetFailed(bool failed) {
    IAudioDocument* document = document_.load();
    if (document == nullptr) {
        return;
    }
    failed_.store(failed ? 1 : 0);
    if (failed) {
        document->RaiseDropoutCount();
    } else {
        document->SetAcknowledgedDropouts(document->GetDropoutCount());
    }
    if (schedule_ != nullptr) {
        schedule_->SetFailed(failed ? 1 : 0);
    }
}

// ---- State changes

HRESULT CRenderEngine::SetState(std::int32_t state) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!IsOpen()) {
        return S_FALSE;
    }
    // Asking for the present state is no restart: a running engine keeps its position and its
    // devices.
    if (state == state_.load()) {
        return S_OK;
    }
    if (state == kRunning) {
        const bool devicesRan = table_.GetState() == CWaveDeviceTable::kRunning;
        if (const HRESULT hr = StartAt(0, false, false); FAILED(hr)) {
            return hr;
        }
        return devicesRan ? S_OK : Fail(table_.Start(0));
    }
    if (state == kStopped) {
        return CloseDevicesAndStop();
    }
    // Other states are only recorded; devices, graph and worker are left as they are.
    state_.store(state);
    return S_OK;
}

HRESULT CRenderEngine::SetDocument(IAudioDocument* document) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (document == document_.load()) {
        return S_OK;
    }
    // Must come before the pointer changes: Stop reaches the graph through document_, so after the
    // exchange it would stop the new document's graph and leave the old one running.
    CloseDevicesAndStop();
    document_.store(document);
    if (document == nullptr) {
        return S_OK;
    }
    ITopologyManager* topology = document->GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (IAudioSource* source = topology->GetRootSource()) {
        source->AttachDocument(document);
    }
    ResetSchedule();
    return S_OK;
}

// The offset is the sum of the source's two latency words, 128 and 64 giving 192. A source that
// reports its own latency leaves the 0 that StartAt has set.
void CRenderEngine::SetRecorderLatency(IAudioSource* source) {
    if (source != nullptr && !source->ReportsOwnLatency()) {
        std::int32_t first = 0;
        std::int32_t second = 0;
        source->GetLatencyWords(&first, &second);
        recorder_->SetLatencyOffset(first + second);
    }
}

// Sizes the pool for the prepared devices and the rebuilt graph. Decommit comes first because an
// allocator refuses new properties while it is committed; StartAt commits it again afterwards.
HRESULT CRenderEngine::ConfigureAllocator(ITopologyManager& topology) {
    allocator_->Decommit();
    const std::int32_t frames = std::max(table_.BufferFrames(), 1);
    // 8 bytes for each frame and 32 more: 512 frames make 4128 bytes. A buffer size not known yet
    // counts as 1 frame, so the request is never empty.
    const LONG size = static_cast<LONG>(frames) * 8 + 32;
    const LONG extra = config_ != nullptr ? std::max(config_->ExtraPluginBufs(), 0) : 0;
    ALLOCATOR_PROPERTIES request{};
    // At least one buffer even for an empty graph; a negative configured extra counts as 0.
    request.cBuffers = std::max<LONG>(topology.GetGraphBufferCount(), 1) + extra;
    request.cbBuffer = size;
    request.cbAlign = 32;
    request.cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    if (const HRESULT hr = allocator_->SetProperties(&request, &actual); FAILED(hr)) {
        return Fail(hr);
    }
    // An allocator may grant less than it was asked for and still report success, so the granted
    // size is what decides.
    return actual.cbBuffer < size ? Fail(E_FAIL) : S_OK;
}

// Brings the engine from any state to running at `position`, with the devices prepared but not
// started. `transport` picks a start that plays and may record, while `noRecording` leaves the
// recorder's takes and armed inputs untouched. It requires an open engine and a document with a
// topology, and on failure started_ stays 0.
HRESULT CRenderEngine::StartAt(std::int32_t position, bool noRecording, bool transport) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (allocator_ == nullptr) {
        return Fail(E_FAIL);
    }
    // Cleared first, so that after a failure further down StartTransport refuses instead of
    // starting half prepared devices.
    started_.store(0);
    recorder_->SetLatencyOffset(0);
    const std::int32_t state = state_.load();
    // A running engine is stopped completely, which brings it to kStopped and so into the rebuild
    // below. A paused one skips the rebuild and keeps its graph.
    if (state == kRunning) {
        if (const HRESULT hr = CloseDevicesAndStop(); FAILED(hr)) {
            return hr;
        }
    }
    if (state_.load() == kStopped) {
        Stop();
        if (const HRESULT hr = topology->RebuildGraphFor(transport ? 1 : 0); FAILED(hr)) {
            return Fail(hr);
        }
    }
    // Read once the graph is rebuilt: an edit that left a rebuild pending (arming a track, say)
    // must not keep this start from arming the recording inputs.
    const bool renderable = topology->IsRenderable() != 0;
    IAudioSource* source = topology->GetRootSource();
    if (source != nullptr) {
        source->SetTransportFlag(transport ? 1 : 0);
    }
    if (renderable && !noRecording) {
        recorder_->DiscardTakes();
        recorder_->DisarmAll();
        IAudioDocument* document = document_.load();
        // The document lists its armed inputs by index and ends the list with a negative choice.
        // Everything was disarmed before, so inputs dropped since the last start do not linger.
        for (std::int32_t i = 0;; ++i) {
            const std::int32_t choice = document->GetRecordArmedInput(i);
            if (choice < 0) {
                break;
            }
            if (const HRESULT hr = recorder_->SetArmed(choice, true); FAILED(hr)) {
                return Fail(hr);
            }
        }
        // Has to precede PrepareDevices, because inputs are opened together with the devices and
        // one enabled later would miss this start.
        EnableArmedInputs();
        if (transport) {
            SetRecorderLatency(source);
            if (const HRESULT hr = recorder_->OpenTakeFiles(); FAILED(hr)) {
                return Fail(hr);
            }
            recorder_->Seek(position);
            // StartRecording was called before this start and only left a note. The note is taken
            // here, after the files are open and the recorder stands at the start position.
            if (recordPending_ != 0) {
                recorder_->BeginRecord();
                recordPending_ = 0;
            }
            if (const HRESULT hr = recorder_->Arm(); FAILED(hr)) {
                return Fail(hr);
            }
        }
    }
    // PrepareDevices seeks to this stored position, so it must be set before that call.
    position_.store(position);
    // Until the devices run the engine answers with the table's stored position: it is the
    // start now, not where the last run stopped. A recording begun in between (the transport
    // starts it right after this start) opens its take there.
    table_.StorePosition(position);
    // Still set when the recording block above was skipped or ran without the transport; the note
    // must not survive into a later start.
    if (recordPending_ != 0) {
        SetRecorderLatency(source);
        recorder_->Seek(position);
        recorder_->BeginRecord();
        recordPending_ = 0;
    }
    ResetSchedule();
    // The allocator is sized after the devices are prepared: preparing sets
    // the buffer frames its buffers must hold.
    if (const HRESULT hr = PrepareDevices(renderable ? 2 : 0); FAILED(hr)) {
        return hr;
    }
    // The take files were opened before the devices set the buffer size: the scratch the
    // cycle converts recorded buffers in is sized for it now, else the first buffer would not
    // fit and the recording would fail with nothing written.
    if (renderable && !noRecording && transport) {
        if (const HRESULT hr = recorder_->SizeScratchForBuffers(); FAILED(hr)) {
            return Fail(hr);
        }
    }
    // Needs the prepared devices, since it reads the formats of the inputs that were really
    // opened.
    ConfigureCapture(position);
    if (const HRESULT hr = ConfigureAllocator(*topology); FAILED(hr)) {
        return hr;
    }
    // After the sizing and before StartStreaming, so that the source finds buffers it can take.
    if (const HRESULT hr = allocator_->Commit(); FAILED(hr)) {
        return Fail(hr);
    }
    if (source != nullptr) {
        if (const HRESULT hr = source->StartStreaming(); FAILED(hr)) {
            return Fail(hr);
        }
    }
    if (const HRESULT hr = Run(); FAILED(hr)) {
        return hr;
    }
    // Last of all: only a start that got through each step lets StartTransport and an immediate
    // StartRecording go ahead.
    started_.store(1);
    return S_OK;
}

// Leaves the engine paused at position_ with prepared devices. Modes 1 and 2 prepare the table
// with flag 1, and mode 2 also moves the recorder; StartAt uses 2 for a renderable graph and 0
// otherwise. A graph that is not renderable skips the devices but is still positioned and paused.
HRESULT CRenderEngine::PrepareDevices(std::int32_t mode) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (topology->IsRenderable()) {
        const std::int32_t flag = mode == 1 || mode == 2 ? 1 : 0;
        // Running devices are stopped before they are prepared again and closed ones are prepared
        // directly; in other states the table is left as it stands.
        const std::int32_t devices = table_.GetState();
        HRESULT hr = S_OK;
        if (devices == CWaveDeviceTable::kRunning) {
            table_.Stop();
            hr = table_.Prepare(flag);
        } else if (devices == CWaveDeviceTable::kClosed) {
            hr = table_.Prepare(flag);
        }
        if (FAILED(hr)) {
            return Fail(hr);
        }
    }
    state_.store(kPaused);
    // Cleared here and again in Run, so BeginAudition can set its mark only after StartAt has
    // returned.
    auditionStartedEngine_ = 0;
    // The disk cache gets as many slots as the document's reads need.
    if (IAudioSource* source = topology->GetRootSource()) {
        // A negative count leaves the disk pool as it is; 0 is passed on like other counts.
        const std::int32_t slots = source->ComputeDiskSlotCount();
        if (slots >= 0 && !ConfigureDiskBufferPool(slots)) {
            return Fail(E_OUTOFMEMORY);
        }
    }
    Seek(position_.load(), mode == 2);
    if (const HRESULT hr = StepRackSynths(SynthRack(), RackSynthStep::kPause); FAILED(hr)) {
        return Fail(hr);
    }
    return Fail(topology->PauseGraph());
}

// Sets a prepared engine going: inputs, rack synths, graph and lastly the disk worker. It does not
// start the devices; StartTransport or SetState does that.
HRESULT CRenderEngine::Run() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (state_.load() == kRunning) {
        return S_OK;
    }
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    // Set before the worker resumes, because Work does nothing while the state is not kRunning.
    state_.store(kRunning);
    auditionStartedEngine_ = 0;
    // Clears the failure of the last run and acknowledges its dropouts, so IsSound starts afresh.
    SetFailed(false);
    if (inputs_ != nullptr) {
        inputs_->SetRunning(true);
    }
    if (const HRESULT hr = StepRackSynths(SynthRack(), RackSynthStep::kRun); FAILED(hr)) {
        return Fail(hr);
    }
    if (const HRESULT hr = topology->RunGraph(); FAILED(hr)) {
        return Fail(hr);
    }
    // An offline render reads ahead on its own thread between its rounds:
    // the worker stays held, so that two passes never share the reader.
    if ((table_.openOutputCount != 0 || table_.openInputCount != 0) && topology->IsRenderable() &&
        !offlineRender_.load()) {
        if (IAudioSource* source = topology->GetRootSource()) {
            // Gives the source up to 2000 ms to have its first data; the start goes on whatever
            // comes of the wait.
            source->WaitReady(kReadyWaitMs);
        }
        ResumeWorker();
    }
    return S_OK;
}

// Translates armed choices into devices. The table finds a device by choice but EnableDevice wants
// its index, hence the inner search. Two armed choices of one device enable it twice, with the
// same outcome.
void CRenderEngine::EnableArmedInputs() {
    if (inputs_ == nullptr) {
        return;
    }
    const std::int32_t choices = table_.GetInputChoiceCount();
    for (std::int32_t choice = 0; choice < choices; ++choice) {
        if (!recorder_->IsArmed(choice)) {
            continue;
        }
        std::int32_t first = 0;
        if (CWaveInDev* in = table_.FindInputOfChoice(choice, &first)) {
            for (std::int32_t i = 0; i < table_.InputCount(); ++i) {
                if (table_.GetInputDevice(i) == in) {
                    inputs_->EnableDevice(i, true);
                }
            }
        }
    }
}

// Tells the capture sink the format and first choice number of each open input and moves that
// input to the start position.
void CRenderEngine::ConfigureCapture(std::int32_t position) {
    if (inputs_ == nullptr) {
        return;
    }
    std::int32_t first = 0;
    for (std::int32_t i = 0; i < table_.InputCount(); ++i) {
        CWaveInDev* in = table_.GetInputDevice(i);
        if (in->IsOpen() && in->block != nullptr) {
            const WAVEFORMATEX& format = in->block->Format().Format;
            captureSink_->SetInput(i, first, format.wBitsPerSample, format.nBlockAlign,
                                   &in->dither);
            inputs_->SetPosition(i, position);
        }
        // Advanced for closed inputs too, so the numbering does not depend on which are open:
        // inputs with 2, 2 and 1 choices start at 0, 2 and 4 even if the second is closed.
        first += table_.GetInputChoices(i, nullptr);
    }
}

// Stops transport, worker, synths and graph, but closes the devices only after a failure;
// CloseDevicesAndStop is the call that takes them down as well. Stopping a stopped engine is S_OK,
// even without a document.
HRESULT CRenderEngine::Stop() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (state_.load() == kStopped) {
        return S_OK;
    }
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (failed_.load() != 0) {
        table_.Stop();
    }
    StopTransport();
    // Set before the worker is held, so that Work begins no further disk pass.
    state_.store(kStopped);
    if (inputs_ != nullptr) {
        inputs_->SetRunning(false);
    }
    // The graph is stopped only after this returns, since a disk pass may still be reading its
    // sources.
    PauseWorker();
    StepRackSynths(SynthRack(), RackSynthStep::kStop);
    topology->StopGraph();
    ResetSchedule();
    return S_OK;
}

// Only a CAudDocument carries a rack. The cast gives null for another kind of document and for
// none at all, and the callers hand that null on.
ISynthRack* CRenderEngine::SynthRack() const {
    const auto* document = dynamic_cast<const CAudDocument*>(document_.load());
    return document != nullptr ? document->GetSynthRack() : nullptr;
}

// Runs the rack's synths for one block, spread over the mix workers if asked for and present, else
// without a schedule. It takes no lock, and its missing-document error is not recorded as the last
// audio error.
HRESULT CRenderEngine::StreamAllSynths(std::int64_t start, std::int32_t frames,
                                       BOOL discontinuity, BOOL drain, BOOL useSchedule) {
    if (document_.load() == nullptr) {
        return E_ACCESSDENIED;
    }
    IMixSchedule* schedule = useSchedule ? schedule_.get() : nullptr;
    return StreamRackSynths(SynthRack(), schedule, start, frames, discontinuity, drain);
}

// The engine is stopped even if the devices report an error, and the devices' error then takes
// precedence over the one from Stop.
HRESULT CRenderEngine::CloseDevicesAndStop() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const HRESULT devices = table_.Stop();
    const HRESULT stop = Stop();
    return FAILED(devices) ? devices : stop;
}

// The position is stored as well as sought, so a later PrepareDevices returns to it. A paused
// engine has to start streaming again, because what its source had read ahead belongs to the old
// place.
HRESULT CRenderEngine::SetPosition(std::int32_t position) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    position_.store(position);
    const HRESULT hr = Seek(position, true);
    if (SUCCEEDED(hr) && state_.load() == kPaused) {
        if (IAudioSource* source = RootSource()) {
            return Fail(source->StartStreaming());
        }
    }
    return hr;
}

// Leaves the clock to the root source if there is one; only without a source is the table moved
// directly. The recorder moves before the topology is checked, so it follows even when the call
// then fails.
HRESULT CRenderEngine::Seek(std::int32_t position, bool withRecorder) {
    if (withRecorder) {
        recorder_->Seek(position);
    }
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    IAudioSource* source = topology->GetRootSource();
    if (source == nullptr) {
        table_.SetPosition(position);
        return S_OK;
    }
    return Fail(source->Seek(position));
}

// Second half of a start: needs started_ from a completed StartAt and sets the prepared devices
// going.
HRESULT CRenderEngine::StartTransport() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (started_.load() == 0) {
        return Fail(E_UNEXPECTED);
    }
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    // A graph waiting for its rebuild had an edit since the start: the devices were prepared
    // for the graph before it, and starting them would stream nothing while reporting
    // success. The start has to be made again, so the caller hears of it.
    if (!topology->IsRenderable()) {
        return Fail(E_UNEXPECTED);
    }
    // Started ahead of the devices, so that the first captured buffer already finds the recorder
    // running.
    recorder_->Start();
    return Fail(table_.Start(1));
}

// Clears started_, so the transport cannot be started again without a new StartAt. The engine's
// state is not changed here; Stop does that after calling this.
HRESULT CRenderEngine::StopTransport() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (IAudioSource* source = topology->GetRootSource()) {
        source->SetTransportFlag(0);
    }
    table_.StopTransport();
    started_.store(0);
    return S_OK;
}

// Begins at once on a started engine. Before a start it only leaves a note, which StartAt takes up
// when the recorder stands at its position.
HRESULT CRenderEngine::StartRecording() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (started_.load() != 0) {
        recordPending_ = 0;
        return Fail(recorder_->BeginRecord());
    }
    recordPending_ = 1;
    return S_OK;
}

HRESULT CRenderEngine::StopRecording() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A recording requested but not yet begun is called off too; otherwise the next start would
    // still open it.
    recordPending_ = 0;
    return Fail(recorder_->EndRecord());
}

// ---- Auditions

HRESULT CRenderEngine::BeginAudition() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    // A running recording is never disturbed. The refused call is counted all the same, so the
    // caller's EndAudition stays in balance.
    if (recorder_->IsRecording()) {
        ++auditionCount_;
        return Fail(E_ACCESSDENIED);
    }
    // Taken before anything is stopped: the restarts below clear the transport flag this answer
    // depends on.
    const bool transport = IsStreaming() == S_OK;
    const std::int32_t state = state_.load();
    const bool wasActive = auditionActive_ != 0;
    auditionActive_ = 1;
    HRESULT hr = S_OK;
    if (state != kRunning) {
        SetPosition(0);
        hr = StartAt(0, false, transport);
        // Set after StartAt because PrepareDevices and Run both clear it. EndAudition reads it to
        // decide whether the engine should stop with the last audition.
        auditionStartedEngine_ = 1;
    } else if (transport && !wasActive) {
        // With live input monitored the whole engine is started again from 0; otherwise the source
        // alone restarts and the devices run on. A nested audition takes neither way.
        if (IsMonitoringInput() == S_OK) {
            CloseDevicesAndStop();
            SetPosition(0);
            hr = StartAt(0, false, transport);
        } else if (IAudioSource* source = topology->GetRootSource()) {
            hr = source->RestartAudition();
        }
    }
    ++auditionCount_;
    const HRESULT start = table_.Start(1);
    // The devices are started even after a failed step, but the earlier error is the one reported.
    return Fail(FAILED(hr) ? hr : start);
}

// Only the last of nested auditions has an effect on the engine, and it stops the engine only if
// an audition started it: playback that ran before goes on. Surplus calls leave the count at 0.
HRESULT CRenderEngine::EndAudition() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (auditionCount_ > 0) {
        --auditionCount_;
    }
    HRESULT hr = S_OK;
    if (auditionCount_ == 0) {
        if (auditionStartedEngine_ != 0) {
            auditionStartedEngine_ = 0;
            hr = CloseDevicesAndStop();
        }
        auditionActive_ = 0;
    }
    // Done at the end of each audition, nested ones included.
    if (IAudioSource* source = topology->GetRootSource()) {
        source->ClearAuditionPoint();
    }
    return hr;
}

// Needs three things at once: a stream of the audition kind in the source, an audition still open
// and a running engine.
HRESULT CRenderEngine::IsAuditioning() {
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    IAudioSource* source = topology->GetRootSource();
    if (source == nullptr || !source->HasStreamOfKind(kAuditionStreamKind)) {
        return S_FALSE;
    }
    return auditionActive_ != 0 && state_.load() == kRunning ? S_OK : S_FALSE;
}

// ---- The worker

// Returns once no disk pass of the worker runs: the caller may then stop the
// graph, change the document or destroy what the pass read.
void CRenderEngine::PauseWorker() {
    // Held again even if already marked as paused, because the promise above rests on Hold having
    // returned and not on the flag.
    if (worker_.IsPaused()) {
        worker_.Hold();
        return;
    }
    worker_.SetWaitTime(kPausedWorkerWaitMs);
    // Makes Work skip its pass, and the event then ends a wait in progress; without the signal,
    // Hold could take as long as WorkerWaitMs allows.
    stopping_.store(1);
    WakeEvent().Set();
    // The cycle in progress ends at the priority it ran at; a thread lowered
    // first could be kept from finishing it for as long as the machine is busy.
    worker_.Hold();
    worker_.SetPriority(THREAD_PRIORITY_IDLE);
    workerPriority_.store(THREAD_PRIORITY_IDLE);
    // Lowered only once the worker is held; left at 1, it would keep the worker from doing disk
    // passes after the next resume.
    stopping_.store(0);
}

void CRenderEngine::ResumeWorker() {
    // No pause between cycles, since Work does its own waiting on the wake event.
    worker_.SetWaitTime(0);
    // Linux processes never run in a real-time priority class of their own.
    worker_.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    workerPriority_.store(THREAD_PRIORITY_ABOVE_NORMAL);
    if (worker_.IsPaused()) {
        worker_.Resume();
    }
}

bool CRenderEngine::IsWorkerPaused() const {
    return worker_.IsPaused();
}

// Refused while the worker is paused, so that it keeps the idle priority PauseWorker gave it;
// ResumeWorker sets its own.
HRESULT CRenderEngine::SetWorkerPriority(int priority) {
    if (worker_.IsPaused()) {
        return E_UNEXPECTED;
    }
    worker_.SetPriority(priority);
    workerPriority_.store(priority);
    return S_OK;
}

int CRenderEngine::GetWorkerPriority() const {
    return worker_.IsStarted() ? workerPriority_.load() : 0;
}

// How long the worker may sleep between disk passes. While recording it is the time the record
// buffer holds, rounded up to whole pages and capped at 100 ms: 5 KB with 4096-byte pages become
// 8192 bytes, 4096 samples at 16 bits, so 92 ms at 44100, while 64 KB would give 743 and is cut to
// 100. Otherwise it is the time of one disk slot, at least 1 ms.
std::uint32_t CRenderEngine::WorkerWaitMs() {
    IAudioDocument* document = document_.load();
    const std::int32_t bits = document != nullptr ? document->GetBitDepth() : 16;
    if (recorder_ != nullptr && recorder_->IsRecording()) {
        const std::uint64_t page = std::max<std::size_t>(platform::PageSize(), 1);
        const std::uint64_t bytes =
            (static_cast<std::uint64_t>(std::max(GetAudConfig().diskRecBufSize, 0)) * 1024 + page - 1) /
            page * page;
        return std::min(DurationMs(bytes, bits, table_.SampleRate()), kRecordingWaitCapMs);
    }
    // A pool without slots must not turn the worker into a busy loop.
    return std::max(DurationMs(GetDiskSlotDataSize(), bits, table_.SampleRate()), 1u);
}

// One cycle of the worker: at most one disk pass, then a wait that the wake event can cut short.
// As the loop lies outside, Hold has no more than this one cycle to wait for.
std::uint32_t CRenderEngine::Work() {
    if (state_.load() == kRunning && stopping_.load() == 0) {
        ServiceDisk(RootSource());
        WakeEvent().Wait(WorkerWaitMs());
    }
    return 0;
}

// Reads ahead for the source, then writes recorded data back. A null source skips the reading
// only; the offline render uses that when no reads are pending.
void CRenderEngine::ServiceDisk(IAudioSource* source) {
    if (source != nullptr) {
        source->DoDiskWork();
    }
    // The take files' halves that the cycle filled go to disk here.
    if (recorder_ != nullptr) {
        recorder_->FlushTakeWrites();
    } else if (GetPendingHalves() > 0 && FAILED(FlushPending())) {
        // The worker has no caller to give an error to, so the failure is left on the document.
        if (IAudioDocument* document = document_.load()) {
            document->SetRecordingFailed(1);
        }
    }
}

// ---- The audio thread's face

HRESULT CRenderEngine::ThreadFaceImpl::GetCurrentDocument(IAudioDocument** document) {
    *document = engine_.document_.load();
    // S_OK even when the pointer is null, unlike GetDocument, so the audio thread has to test the
    // pointer.
    return S_OK;
}

IAudioSource* CRenderEngine::ThreadFaceImpl::GetRootSource() {
    return engine_.RootSource();
}

void CRenderEngine::ThreadFaceImpl::StartTransport() {
    // The audio thread never waits for the engine's lock: the user interface
    // may hold it while it stops the devices, which waits for this cycle.
    // When the lock is taken, the core's wake flag is raised again so that
    // the next cycle tries once more.
    std::unique_lock<std::recursive_mutex> lock(engine_.lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (CWaveCore* core = GetCurrentWaveCore()) {
            core->m_sync.wakeFlag.store(1, std::memory_order_release);
        }
        return;
    }
    // Runs under the lock taken above, which StartTransport can take again because it is
    // recursive.
    engine_.StartTransport();
}

// ---- The graph's face

BOOL CRenderEngine::GraphFaceImpl::IsBusy() {
    return GetRenderEngineState().IsBusy();
}

std::int32_t CRenderEngine::GraphFaceImpl::GetEngineTime() {
    return engine_.table_.GetPosition();
}

// A table with no rate yet answers with the default, so the graph never has to divide by 0.
std::uint32_t CRenderEngine::GraphFaceImpl::GetEngineSampleRate() {
    const std::int32_t rate = engine_.table_.SampleRate();
    return rate > 0 ? static_cast<std::uint32_t>(rate) : kDefaultSampleRate;
}

std::uint32_t CRenderEngine::GraphFaceImpl::GetEngineBlockSize() {
    // A negative value would turn into a huge block size in the unsigned result, so it becomes 0.
    return static_cast<std::uint32_t>(std::max(engine_.table_.BufferFrames(), 0));
}

// A range the table cannot give is reported as -1 for both ends, never as half a range.
void CRenderEngine::GraphFaceImpl::GetEngineLoopRange(std::int32_t* start, std::int32_t* end) {
    if (FAILED(engine_.table_.GetEngineLoopRange(start, end))) {
        *start = -1;
        *end = -1;
    }
}

void CRenderEngine::GraphFaceImpl::SetEngineLoopRange(std::int32_t start, std::int32_t end) {
    // An inverted range is refused by the table and recorded there.
    engine_.table_.SetEngineLoopRange(start, end);
}

BOOL CRenderEngine::GraphFaceImpl::IsScrubbing() {
    return engine_.table_.IsScrubbing() ? 1 : 0;
}

double CRenderEngine::GraphFaceImpl::GetScrubRate() {
    return engine_.table_.ScrubSpeed();
}

// One round for each output buffer, so that the devices' queue can be filled before playback; the
// default serves while no buffers exist.
std::int32_t CRenderEngine::GraphFaceImpl::GetPrimingRoundCount() {
    const std::int32_t buffers = engine_.table_.OutputBufferCount();
    return buffers > 0 ? buffers : kDefaultPrimingRounds;
}

BOOL CRenderEngine::GraphFaceImpl::HasStartListener() {
    return engine_.table_.PositionSink() != nullptr ? 1 : 0;
}

void CRenderEngine::GraphFaceImpl::NotifyPlaybackStarted(std::int32_t engineTime) {
    if (CAudTimeAdvise* sink = engine_.table_.PositionSink()) {
        sink->OnAudioStart(engineTime);
    }
}

void CRenderEngine::GraphFaceImpl::NotifyPrerollOff() {
    if (CAudTimeAdvise* sink = engine_.table_.PositionSink()) {
        sink->OnCountInEnd();
    }
}

// The devices and the audio thread stop; the user interface reads the flag
// once and then stops the engine itself, outside the edit.
void CRenderEngine::GraphFaceImpl::StopForEdit() {
    // Raised before the devices stop, so whoever sees them stopped finds the flag already set.
    // TakeRebuildStop takes it down again.
    engine_.stoppedForRebuild_.store(1);
    if (const HRESULT hr = engine_.table_.Stop(); FAILED(hr)) {
        SetLastAudioError(hr);
    }
}

// The engine clock moves to the new song position; the releasing guard
// moves the streams and the disk reader there.
void CRenderEngine::GraphFaceImpl::Relocate(std::int32_t position) {
    // Kept in step with the table's clock, because a later PrepareDevices seeks to position_ and
    // would otherwise go back to the old place.
    engine_.position_.store(position);
    engine_.table_.SetPosition(position);
}

// The releasing guard moved the streams: the device table keeps the flag and
// where the first output stood.
void CRenderEngine::GraphFaceImpl::NotifyRelocated() {
    engine_.table_.NotifyRelocated(true);
}

std::int32_t CRenderEngine::GraphFaceImpl::GetInputChannelCount() {
    return engine_.table_.GetInputChoiceCount();
}

// Finds the input whose run of choices contains the channel, with the same numbering
// ConfigureCapture uses: inputs with 2, 2 and 1 choices put channel 3 on input 1, and channel 5 on
// none, which is -1.
std::int32_t CRenderEngine::GraphFaceImpl::GetInputDeviceForChannel(std::int32_t channel) {
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < engine_.table_.InputCount(); ++i) {
        const std::int32_t n = engine_.table_.GetInputChoices(i, nullptr);
        if (channel >= start && channel < start + n) {
            return i;
        }
        start += n;
    }
    return -1;
}

// Inputs are opened with the devices, and a running engine delivers from
// those it opened: what the graph wants takes effect at the next start, so
// that an edit during a take never cuts the input it records from.
HRESULT CRenderEngine::GraphFaceImpl::SetInputDeviceInUse(std::int32_t device, BOOL inUse) {
    if (engine_.inputs_ == nullptr || engine_.state_.load() == kRunning) {
        return S_FALSE;
    }
    if (device < 0 || device >= engine_.table_.InputCount()) {
        return E_INVALIDARG;
    }
    // Both sides are reduced to true or false first, as either may hold other nonzero values.
    // S_FALSE tells the graph that nothing had to change.
    if ((engine_.table_.GetInputDevice(device)->active != 0) == (inUse != 0)) {
        return S_FALSE;
    }
    return engine_.inputs_->EnableDevice(device, inUse != 0);
}

// Returns the priority from before the call, so the audio thread can put it back later. That value
// comes back even when the engine refuses the change because the worker is paused.
int CRenderEngine::ThreadFaceImpl::SetWorkerPriority(int priority) {
    const int previous = engine_.workerPriority_.load();
    engine_.SetWorkerPriority(priority);
    return previous;
}

// ---- The offline render

HRESULT CRenderEngine::RenderToSink(std::int64_t frames, IRenderSink* sink, std::int64_t duration,
                                    std::int32_t, BOOL fullSpeed) {
    // The document, its graph and the sink are checked before the progress display opens, so these
    // errors need no clearing up.
    IAudioDocument* document = document_.load();
    if (document == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    ITopologyManager* topology = document->GetTopology();
    if (topology == nullptr) {
        return Fail(E_ACCESSDENIED);
    }
    if (topology->GetRootSource() == nullptr) {
        return Fail(E_POINTER);
    }
    if (sink == nullptr) {
        return Fail(E_POINTER);
    }
    if (progress_ != nullptr) {
        progress_->Show();
    }
    // The render reads every project audio file: those closed are opened
    // again first, before the sink begins.
    HRESULT hr = CFileRef::OpenClosedFiles();
    if (SUCCEEDED(hr)) {
        // The render owns the disk pass from here until it has stopped the
        // engine: a worker pass still running over the last document ends
        // first, and none begins while the render runs.
        offlineRender_.store(true);
        PauseWorker();
        hr = RenderLoop(frames, sink, duration, fullSpeed);
        // Held once more before the flag falls, whatever the loop or its stop hook did with the
        // worker.
        PauseWorker();
        offlineRender_.store(false);
    } else {
        // Only this failure is recorded here; RenderLoop records its own.
        Fail(hr);
    }
    if (progress_ != nullptr) {
        progress_->Hide();
    }
    return hr;
}

// Renders without waiting for the devices: it starts the engine as playback would, then pulls
// rounds from the source until `done` reaches `total`, doing the worker's disk pass itself between
// rounds. Expects the checks of RenderToSink to have passed. S_FALSE means cancelled.
HRESULT CRenderEngine::RenderLoop(std::int64_t frames, IRenderSink* sink, std::int64_t duration,
                                  BOOL fullSpeed) {
    IAudioDocument* document = document_.load();
    ITopologyManager* topology = document->GetTopology();
    IAudioSource* source = topology->GetRootSource();
    const std::int64_t rate = std::max<std::int32_t>(document->GetSampleRate(), 1);
    const std::int32_t start = table_.StoredPosition();
    // Times for the automation are in units of 100 ns: frame 88200 at 44100 is 20,000,000, two
    // seconds. The rate is at least 1 because it divides here and in the pacing.
    std::int64_t time = static_cast<std::int64_t>(start) * kUnitsPerSecond / rate;
    IAutomationRenderer* automation = nullptr;
    bool sinkBegun = false;

    // Every way out after the sink has begun ends it and the automation
    // renderer; a failure or a cancel leaves no file behind.
    auto cleanUp = [&](HRESULT code) {
        if (sinkBegun) {
            sink->End();
        }
        if (automation != nullptr) {
            automation->End();
            automation->Release();
        }
        // E_FAIL says little, so a more exact failure from the file render replaces it if there is
        // one.
        if (code == E_FAIL) {
            if (const HRESULT outcome = topology->GetFileRenderOutcome(); FAILED(outcome)) {
                code = outcome;
            }
        }
        topology->DiscardRenderedFiles();
        return Fail(code);
    };

    // sinkBegun is still false here, so cleaning up does not end a sink that never began.
    if (const HRESULT hr = sink->Begin(); FAILED(hr)) {
        return cleanUp(hr);
    }
    sinkBegun = true;
    IAutomationDoc* automationDoc = nullptr;
    if (SUCCEEDED(document->GetAutomationDoc(&automationDoc)) && automationDoc != nullptr) {
        // The renderer comes with its own reference, so the document interface can be released
        // right away; cleanUp or the normal end releases the renderer.
        automationDoc->QueryInterface(platform::com::uuidof<IAutomationRenderer>(),
                                      reinterpret_cast<void**>(&automation));
        automationDoc->Release();
    }
    if (automation == nullptr) {
        return cleanUp(E_NOINTERFACE);
    }
    automation->Begin(time);
    automation->SEND(time, time + duration, SEND);

    if (const HRESULT hr = StartAt(start, false, true); FAILED(hr)) {
        return cleanUp(hr);
    }
    if (const HRESULT hr = StartTransport(); FAILED(hr)) {
        return cleanUp(hr);
    }
    if (const HRESULT hr = source->PrepareOfflineRender(); FAILED(hr)) {
        return cleanUp(hr);
    }
    // Read after the start. `done` begins here and is compared with `frames` directly, so `frames`
    // is a position to reach, not a number of frames to render; the progress figures subtract the
    // base again.
    const std::int64_t base = table_.GetPosition();
    sink->Advance(rate * duration / kUnitsPerSecond);

    std::int64_t done = base;
    std::int64_t total = frames;
    std::int64_t last = done;
    std::int64_t secondMark = base + rate;
    const std::uint32_t paceStart = GetTickCount();
    std::int64_t paced = 0;
    while (done < total) {
        // May move both `done` and `total`, which is why the step and the remaining length are
        // worked out anew in each turn.
        if (const HRESULT hr = source->CatchUpOfflineRender(&done, &total); FAILED(hr)) {
            return cleanUp(hr);
        }
        // A sink may end the render early, but not while a recording runs. This leaves by the
        // normal ending and keeps the files, whereas a cancel through the progress display
        // discards them.
        if (IsNotRecording() && sink->ShouldStop(done, total)) {
            break;
        }
        if (progress_ != nullptr && progress_->Update(done - base, total - base)) {
            return cleanUp(S_FALSE);
        }
        const std::int64_t step = done - last;
        // The position may stand still but not run backwards.
        if (step < 0) {
            return cleanUp(E_UNEXPECTED);
        }
        last = done;
        // Decided before the round and used again after it, when the next second of automation is
        // sent.
        const bool crossed = done >= secondMark;
        if (crossed) {
            sink->Advance(step + rate);
        }
        const std::int64_t left = total - done;
        // The graph's buffers hold one device buffer: a round is never longer.
        const std::int32_t device = table_.BufferFrames();
        const std::int32_t round = offlineRoundFrames_.load() > 0 ? std::min(offlineRoundFrames_.load(), device) : device;
        // The round is cut to what is left: with 512 device frames and 200 left, 200 are rendered,
        // and a configured round of 4096 is still held to 512. Nothing left gives 0 and ends the
        // loop.
        const auto pass = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::max(round, 1), std::max<std::int64_t>(left, 0)));
        if (pass <= 0) {
            break;
        }
        if (const HRESULT hr = source->RenderAudioRound(0, pass); FAILED(hr)) {
            return cleanUp(hr);
        }
        // The worker's step, done here: the disk pass and the take files'
        // write-back.
        ServiceDisk(source->HasPendingDiskReads() ? source : nullptr);
        paced += pass;
        if (!fullSpeed) {
            // Paced against the render's start, so that neither the disk
            // passes nor the clock's whole milliseconds add up over a long
            // render.
            const std::uint32_t spent = GetTickCount() - paceStart;
            // The time the audio rendered so far would take to play: 44100 frames at 44100 are due
            // after 1000 ms, so with 400 spent the thread sleeps 600. A render that is behind does
            // not sleep until it has caught up. The unsigned subtraction above stays right when
            // the tick counter wraps.
            const auto due = static_cast<std::uint32_t>(paced * 1000 / rate);
            if (due > spent) {
                Sleep(due - spent);
            }
        }
        if (crossed) {
            // One second for each round that crossed the mark. If `done` jumped further, the mark
            // is still behind and the following rounds catch up one second at a time.
            time += kUnitsPerSecond;
            automation->SEND(time, time + kUnitsPerSecond, SEND);
            secondMark += rate;
        }
    }

    // An installed hook takes over the stopping entirely; the engine does not stop itself in that
    // case.
    if (stopHook_ != nullptr) {
        stopHook_(stopContext_);
    } else {
        CloseDevicesAndStop();
    }
    // Ended only after the engine was told to stop. The paths below return without cleanUp, so
    // sink and renderer are finished here by hand.
    sink->End();
    sinkBegun = false;
    automation->End();
    automation->Release();
    automation = nullptr;
    // A last chance to cancel: the audio is complete, but the files are discarded all the same.
    if (progress_ != nullptr && progress_->Update(1, 1)) {
        topology->DiscardRenderedFiles();
        return S_FALSE;
    }
    // The rounds can all have succeeded while writing a file failed, so that outcome decides the
    // result.
    if (const HRESULT outcome = topology->GetFileRenderOutcome(); FAILED(outcome)) {
        topology->DiscardRenderedFiles();
        return Fail(outcome);
    }
    return S_OK;
}

// ---- What the take recorder reads

bool CRenderEngine::RecorderContext::IsScrubbing() { return engine_.table_.IsScrubbing(); }

void CRenderEngine::RecorderContext::GetLoopRange(std::int32_t* start, std::int32_t* end) {
    if (FAILED(engine_.table_.GetEngineLoopRange(start, end))) {
        *start = -1;
        *end = -1;
    }
}

std::int32_t CRenderEngine::RecorderContext::PlayPosition() {
    return GetAudioTransport().GetAudioPlayPosition();
}

bool CRenderEngine::RecorderContext::IsTransportActive() {
    return GetAudioTransport().IsAudioTransportActive() != 0;
}

std::int32_t CRenderEngine::RecorderContext::InputChoiceCount() {
    return engine_.table_.GetInputChoiceCount();
}

std::int32_t CRenderEngine::RecorderContext::BufferFrames() { return engine_.table_.BufferFrames(); }

// Lets the recorder tell a missing document from other errors before it asks for names or formats.
HRESULT CRenderEngine::RecorderContext::DocumentStatus() {
    return engine_.document_.load() != nullptr ? S_OK : E_ACCESSDENIED;
}

HRESULT CRenderEngine::RecorderContext::FreeDiskBytes(std::uint64_t* bytes) {
    IAudioDocument* document = engine_.document_.load();
    if (document == nullptr) {
        return E_ACCESSDENIED;
    }
    std::u16string folder = document->GetRecordFolder();
    // A document without a record folder is measured by the current directory.
    if (folder.empty()) {
        folder.push_back(u'.');  // assigning a literal here trips a false -Wrestrict in GCC 12
    }
    std::uint64_t total = 0;
    return GetAudFileSysOrProcess().GetDiskSpace(folder.c_str(), &total, bytes);
}

void CRenderEngine::RecorderContext::ReportError(std::uint32_t code) {
    if (IAudioDocument* document = engine_.document_.load()) {
        document->ReportError(static_cast<HRESULT>(code), nullptr);
    }
}

void CRenderEngine::RecorderContext::SetRecordingFailed(bool failed) {
    if (IAudioDocument* document = engine_.document_.load()) {
        document->SetRecordingFailed(failed ? 1 : 0);
    }
}

// Finds the channel count and packing for an input through the driver profile of its enabled
// entry. Input numbers wrap around the enabled inputs, so input 5 of 2 uses entry 1; a negative
// number or no enabled inputs falls back to profile 0.
void CRenderEngine::RecorderContext::InputShape(std::int32_t input, std::int32_t* channels,
                                                std::int32_t* widePacking) {
    CDeviceTables* tables = engine_.config_ != nullptr ? &engine_.config_->Tables() : nullptr;
    std::int32_t profile = 0;
    if (tables != nullptr && input >= 0 && tables->enabledInputCount > 0) {
        profile = CDeviceTables::IndexOfNumber(
            tables->enabledInputs[static_cast<std::size_t>(input % tables->enabledInputCount)]
                .profile);
    }
    if (tables == nullptr) {
        *channels = 2;
        *widePacking = 0;
        return;
    }
    // Anything but a mono profile counts as stereo, so the recorder deals with 1 or 2 channels
    // only.
    const CDriverProfile& chosen = tables->Profile(profile);
    *channels = chosen.channelCount == 1 ? 1 : 2;
    *widePacking = chosen.widePacking;
}

std::int32_t CRenderEngine::RecorderContext::EngineBits() { return engine_.table_.BitsPerSample(); }

// Maps a choice to the first choice of the device it belongs to, or -1 if no input offers it.
std::int32_t CRenderEngine::RecorderContext::FirstChoiceOf(std::int32_t choice) {
    std::int32_t first = -1;
    return engine_.table_.FindInputOfChoice(choice, &first) != nullptr ? first : -1;
}

HRESULT CRenderEngine::RecorderContext::DocumentFormat(std::int32_t* rate, std::int32_t* bits) {
    IAudioDocument* document = engine_.document_.load();
    if (document == nullptr) {
        return E_ACCESSDENIED;
    }
    *rate = document->GetSampleRate();
    *bits = document->GetBitDepth();
    return S_OK;
}

HRESULT CRenderEngine::RecorderContext::CreateTakePath(std::u16string* path) {
    IAudioDocument* document = engine_.document_.load();
    return document != nullptr ? document->NameTakeFile(path) : E_ACCESSDENIED;
}

bool CRenderEngine::RecorderContext::ImportTake(const std::u16string& path, CAudEvent* event) {
    IAudioDocument* document = engine_.document_.load();
    return document != nullptr && document->ImportTakeFile(path.c_str(), event) != 0;
}

// The same event the worker waits on in Work, so filled halves reach the disk before the wait
// would have run out.
void CRenderEngine::RecorderContext::WakeWriter() { engine_.WakeEvent().Set(); }

bool CRenderEngine::RecorderContext::IsRecordingFailed() {
    IAudioDocument* document = engine_.document_.load();
    return document != nullptr && document->IsRecordingFailed() != 0;
}

// Posted instead of being passed to the document as ReportError does, so it also works with no
// document set.
void CRenderEngine::RecorderContext::PostReport(std::uint32_t code) {
    PostAudioReport(static_cast<HRESULT>(code), CTakeRecorder::kRecordingFailed, nullptr);
}

void CRenderEngine::RecorderContext::ReportWriteFailure(const std::u16string& path) {
    // An empty path is sent as null, so the report carries no file name.
    PostAudioReport(static_cast<HRESULT>(CTakeRecorder::kReportWriteFailed),
                    CTakeRecorder::kRecordingFailed, path.empty() ? nullptr : path.c_str());
}
