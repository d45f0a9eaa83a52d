// Test doubles of the audio graph and the render engine as the audio thread
// drives them: a root source whose render round writes a rising ramp into the
// next buffer of every open output and queues it (as the hardware renderer
// will), and a render engine with scriptable states that counts what the
// audio thread asks of it. Neither allocates while the cycle runs.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <mutex>
#include <vector>

#include "audio/engine/audio_thread.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/audio_source.h"
#include "interfaces/topology_manager.h"
#include "tests/support/fake_topology_base.h"
#include "tests/support/inert_audio_document.h"
#include "platform/system/sync.h"
#include "platform/system/text.h"

namespace vexil_test {

class RampRootSource final : public IAudioSource {
public:
    explicit RampRootSource(CWaveDeviceTable& table) : table_(table) {}

    HRESULT RenderAudioRound(BOOL, std::int32_t frames) override {
        rounds.fetch_add(1);
        inRound.store(true);
        while (hold.load()) {
            std::this_thread::yield();
        }
        inRound.store(false);
        if (FAILED(result)) {
            return result;
        }
        if (frames <= 0) {
            frames = table_.BufferFrames();
        }
        renderedFrames.fetch_add(frames);
        for (std::int32_t i = 0; i < table_.OutputCount(); ++i) {
            CWaveOutDev* out = table_.GetOutputDevice(i);
            if (!out->IsOpen()) {
                continue;
            }
            DeviceBlock* b = out->block;
            const std::int32_t h = (b->ringIndex + b->outstanding.load()) % b->headerCount;
            WAVEHDR* header = b->Header(h);
            auto* samples = reinterpret_cast<std::int16_t*>(header->lpData);
            const std::int32_t count = std::min<std::int32_t>(
                frames * 2, static_cast<std::int32_t>(header->dwBufferLength / 2));
            for (std::int32_t s = 0; s < count; ++s) {
                samples[s] = static_cast<std::int16_t>(ramp++);
            }
            b->frameCounts[h] = frames;
            header->dwFlags &= ~WHDR_DONE;
            if (handToCore) {
                GetCurrentWaveCore()->OutWrite(b, h);
                continue;
            }
            b->outstanding.fetch_add(1);
            if (selfCompleting != nullptr) {
                // A driver that finishes the oldest buffer as each new one
                // arrives, on the rendering thread.
                b->Header(b->ringIndex)->dwFlags |= WHDR_DONE;
            }
        }
        if (selfCompleting != nullptr) {
            selfCompleting->Set();
        }
        return result;
    }
    BOOL IsEndOfPlay() override { return endOfPlay.load(); }
    BOOL GetTransportFlag() override { return transport.load(); }
    BOOL HasPendingDiskReads() override { return diskReads.load(); }

    // The render engine's calls, counted.
    HRESULT AttachDocument(IAudioDocument* document) override {
        attached = document;
        return S_OK;
    }
    void SetTransportFlag(BOOL on) override { transport.store(on); }
    HRESULT Prime() override {
        primes.fetch_add(1);
        for (int i = 0; i < primeRounds; ++i) {
            if (const HRESULT hr = RenderAudioRound(FALSE, 0); FAILED(hr)) {
                return hr;
            }
        }
        return S_OK;
    }
    HRESULT Seek(std::int32_t position) override {
        lastSeek.store(position);
        table_.SetPosition(position);
        return S_OK;
    }
    HRESULT DoDiskWork() override {
        diskWorks.fetch_add(1);
        if (onDiskWork) {
            onDiskWork();
        }
        return S_OK;
    }
    // A start is a prime: the test graph reads nothing ahead.
    HRESULT StartStreaming() override { return Prime(); }
    // The graph keeps no pre-roll.
    BOOL IsPrerollOver() override { return TRUE; }
    BOOL HasStreamOfKind(std::int32_t kind) override { return kind == 1 && auditionStream.load(); }
    HRESULT RestartAudition() override {
        auditionRestarts.fetch_add(1);
        return S_OK;
    }
    // An offline render counts what the rounds produced from the start.
    HRESULT PrepareOfflineRender() override {
        offlineBase = table_.StoredPosition();
        renderedFrames.store(0);
        return S_OK;
    }
    HRESULT CatchUpOfflineRender(std::int64_t* done, std::int64_t*) override {
        *done = offlineBase + renderedFrames.load();
        return S_OK;
    }
    // The disk-cache slots the test says the document needs (-1: none read).
    std::int32_t ComputeDiskSlotCount() override { return diskSlots; }

    std::atomic<int> rounds{0};
    std::atomic<HRESULT> result{S_OK};
    std::atomic<BOOL> endOfPlay{FALSE};
    std::atomic<BOOL> transport{FALSE};
    std::atomic<BOOL> diskReads{FALSE};
    std::uint16_t ramp = 0;
    // While set, a round waits inside (a slow graph); inRound says it is there.
    std::atomic<bool> hold{false};
    std::atomic<bool> inRound{false};
    // When set, every round also completes the oldest queued buffer and
    // signals this completion event, so cycles keep themselves going.
    platform::Event* selfCompleting = nullptr;
    // When set, each filled buffer goes to the current core's OutWrite, as
    // the hardware renderers hand it over, instead of being counted queued.
    bool handToCore = false;

    IAudioDocument* attached = nullptr;
    std::atomic<int> primes{0};
    // Rounds a prime renders into the prepared devices, as the graph fills
    // them before a start.
    int primeRounds = 0;
    std::atomic<std::int32_t> lastSeek{-1};
    std::atomic<int> diskWorks{0};
    // Runs inside each disk pass, on the thread that makes it.
    std::function<void()> onDiskWork;
    std::atomic<BOOL> auditionStream{FALSE};
    std::atomic<int> auditionRestarts{0};
    std::atomic<std::int64_t> renderedFrames{0};
    std::int64_t offlineBase = 0;
    std::int32_t diskSlots = -1;

private:
    CWaveDeviceTable& table_;
};

// A graph that answers how many track buses it has, whether it can render
// now and whether it must be rebuilt; it keeps no buses of its own.
class ScriptedTopology final : public FakeTopologyBase {
public:
    std::atomic<BOOL> renderable{TRUE};
    std::atomic<BOOL> mustRebuild{FALSE};
    // A graph waiting for its rebuild: it can render once it has had it.
    std::atomic<bool> rebuildMakesRenderable{false};
    std::atomic<std::uint32_t> trackBuses{0};
    HRESULT GetBusCount(std::uint32_t* count, std::int32_t kind) override {
        if (count)
            *count = kind == kListTracks ? trackBuses.load() : 0;
        return S_OK;
    }
    HRESULT CreateBus(std::int32_t, std::int32_t, std::uint32_t, IAudioBus**) override { return E_NOTIMPL; }
    HRESULT GetBusByIndex(std::uint32_t, std::int32_t, IAudioBus**) override { return E_INVALIDARG; }
    HRESULT GetBusIndex(std::int32_t, std::int32_t, std::int32_t*) override { return E_INVALIDARG; }
    HRESULT MoveBus(std::int32_t, std::uint32_t, std::uint32_t) override { return E_INVALIDARG; }
    HRESULT GetBus(std::int32_t id, IAudioBus** bus) override {
        for (const auto& [known, found] : buses) {
            if (known == id && bus) {
                *bus = found;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    // Buses GetBus answers, by id (not owned).
    std::vector<std::pair<std::int32_t, IAudioBus*>> buses;
    HRESULT DeleteBus(std::int32_t) override { return E_INVALIDARG; }
    HRESULT GetBusOrder(std::int32_t, std::vector<std::uint32_t>*, std::uint32_t) override { return E_INVALIDARG; }
    HRESULT SetBusOrder(std::int32_t, const std::vector<std::uint32_t>&) override { return S_OK; }
    HRESULT SetSampleRate(std::uint32_t) override { return S_OK; }
    void BeginEdit(std::uint32_t reason) override {
        if (graphLock != nullptr && openEdits == 0)
            graphLock->lock();
        edits.push_back(reason);
        ++openEdits;
    }
    void EndEdit() override {
        if (--openEdits == 0 && graphLock != nullptr)
            graphLock->unlock();
    }
    // When set, the outermost edit holds it, as the graph's lock that the
    // audio cycle only tries.
    std::mutex* graphLock = nullptr;
    // The reasons of the edits begun, and how many are open (user-interface thread).
    std::vector<std::uint32_t> edits;
    int openEdits = 0;
    BOOL IsRenderable() override { return renderable.load(); }
    BOOL MustRebuild() override { return mustRebuild.load(); }

    // The graph's own audio source (slot 3), not owned; null for none.
    IAudioSource* source = nullptr;
    IAudioSource* GetAudioSource() override { return source; }
    // The render engine's calls.
    IAudioSource* root = nullptr;
    std::atomic<BOOL> alwaysStream{FALSE};
    std::atomic<int> rebuilds{0};
    std::atomic<BOOL> lastRebuildTransport{FALSE};
    // The last run state given to the graph: 0 stopped, 1 paused, 2 running.
    std::atomic<int> graphState{0};
    HRESULT fileOutcome = S_OK;
    std::atomic<int> discards{0};
    IAudioSource* GetRootSource() override { return root; }
    HRESULT RebuildGraphFor(BOOL transport) override {
        rebuilds.fetch_add(1);
        lastRebuildTransport.store(transport);
        if (rebuildMakesRenderable.load())
            renderable.store(TRUE);
        return S_OK;
    }
    HRESULT PauseGraph() override {
        graphState.store(1);
        return S_OK;
    }
    HRESULT RunGraph() override {
        graphState.store(2);
        return S_OK;
    }
    HRESULT StopGraph() override {
        graphState.store(0);
        return S_OK;
    }
    BOOL GetAlwaysStream() override { return alwaysStream.load(); }
    HRESULT GetFileRenderOutcome() override { return fileOutcome; }
    void DiscardRenderedFiles() override { discards.fetch_add(1); }
};

// A project's audio document over a scripted graph: its dropout counters and
// whether a track monitors a live input.
class GraphDocument final : public vexil_test::InertAudioDocument {
public:
    explicit GraphDocument(ITopologyManager* topology) : topology_(topology) {}
    ~GraphDocument() {
        if (!takeFolder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(takeFolder_, ec);
        }
    }
    GraphDocument(const GraphDocument&) = delete;
    GraphDocument& operator=(const GraphDocument&) = delete;
    ITopologyManager* GetTopology() override { return topology_; }
    ISynthRack* GetSynthRack() const override { return synthRack; }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        *out = automationDoc;
        if (automationDoc == nullptr) {
            return E_FAIL;
        }
        automationDoc->AddRef();
        return S_OK;
    }
    void SetTimeServer(ITimeServer*) override {}
    void SetPitchMarkers(IPitchMarkers*) override {}
    std::int32_t GetSampleRate() override { return rate; }
    std::int32_t GetBitDepth() override { return bits; }
    std::uint32_t GetFolderWord() override { return 0; }
    void Delete() override {}
    std::uint32_t GetDropoutCount() override { return dropouts.load(); }
    std::uint32_t GetAcknowledgedDropouts() override { return acknowledged.load(); }
    void SetAcknowledgedDropouts(std::uint32_t count) override { acknowledged.store(count); }
    void RaiseDropoutCount() override { dropouts.fetch_add(1); }
    BOOL HasLiveInputTrack() override { return liveInput.load(); }
    std::int32_t GetRecordArmedInput(std::int32_t index) override {
        return index >= 0 && index < static_cast<std::int32_t>(armedInputs.size())
                   ? armedInputs[static_cast<std::size_t>(index)]
                   : -1;
    }
    std::u16string GetRecordFolder() override { return recordFolder; }
    void SetRecordingFailed(BOOL failed) override { recordingFailed = failed; }
    BOOL IsRecordingFailed() override { return recordingFailed; }
    HRESULT ReportError(HRESULT code, const WCHAR*) override {
        reported.push_back(code);
        return S_OK;
    }
    // Takes go to the record folder, or to a scratch folder of the
    // document's own when none is set.
    HRESULT NameTakeFile(std::u16string* path) override {
        std::filesystem::path folder = platform::text::toUtf8(recordFolder);
        if (recordFolder.empty()) {
            if (takeFolder_.empty()) {
                std::string pattern =
                    (std::filesystem::temp_directory_path() / "takes-XXXXXX").string();
                if (mkdtemp(pattern.data()) == nullptr) {
                    return E_FAIL;
                }
                takeFolder_ = pattern;
            }
            folder = takeFolder_;
        }
        *path = platform::text::fromUtf8((folder / ("take-" + std::to_string(++takesNamed) + ".wav")).string());
        return S_OK;
    }
    BOOL ImportTakeFile(const WCHAR* path, CAudEvent* event) override {
        return importTake ? importTake(path, event) : 0;
    }
    void SetSafeMode(ISafeMode* mode) override { safeMode = mode; }
    ISafeMode* GetSafeMode() override { return safeMode; }

    // Input choices of the tracks armed for recording.
    std::vector<std::int32_t> armedInputs;
    std::u16string recordFolder;
    BOOL recordingFailed = FALSE;
    std::vector<HRESULT> reported;
    std::int32_t rate = 44100;
    std::int32_t bits = 16;
    std::atomic<std::uint32_t> dropouts{0};
    std::atomic<std::uint32_t> acknowledged{0};
    std::atomic<BOOL> liveInput{FALSE};
    IAutomationDoc* automationDoc = nullptr;
    // The project's soft-synth rack (not owned); null for none.
    ISynthRack* synthRack = nullptr;
    std::int32_t takesNamed = 0;
    std::function<BOOL(const WCHAR*, CAudEvent*)> importTake;
    ISafeMode* safeMode = nullptr;

private:
    ITopologyManager* topology_;
    std::filesystem::path takeFolder_;
};

// The sequencer's audio-clock sink, counting what it is told and keeping the
// last values; it allocates nothing, so the audio thread may call it.
class CountingTimeSink final : public CAudTimeAdvise {
public:
    void OnAudioStart(std::int32_t position) override {
        lastStart = position;
        starts.fetch_add(1);
    }
    void OnAudioPosition(std::int32_t position, std::int32_t offset, std::int32_t,
                         std::int32_t) override {
        lastPosition = position;
        lastOffset = offset;
        reports.fetch_add(1);
    }
    void OnAudioNotify(std::int32_t) override { stops.fetch_add(1); }
    void OnCountInEnd() override { countIns.fetch_add(1); }
    void OnStartLatchRelease() override { drained.fetch_add(1); }

    std::atomic<int> starts{0};
    std::atomic<std::int32_t> lastStart{-1};
    std::atomic<int> reports{0};
    std::atomic<std::int32_t> lastPosition{-1};
    std::atomic<std::int32_t> lastOffset{0};
    std::atomic<int> stops{0};
    std::atomic<int> drained{0};
    std::atomic<int> countIns{0};
};

class ScriptedRenderEngine final : public IAudioThreadRenderEngine {
public:
    HRESULT GetCurrentDocument(IAudioDocument** document) override {
        *document = hasDocument ? reinterpret_cast<IAudioDocument*>(this) : nullptr;
        return documentResult;
    }
    ITopologyManager* GetTopology() override { return topology; }
    IAudioSource* GetRootSource() override { return source; }
    void StartTransport() override { transportStarts.fetch_add(1); }
    BOOL IsSound() override { return !failed.load(); }
    BOOL IsRunning() override { return running.load(); }
    void MarkFailed() override { failed = TRUE; }
    void CloseOpenPunch(std::int32_t position) override {
        punchClosedAt = position;
        punchCloses.fetch_add(1);
    }
    void SetStoppedForRebuild() override { stoppedForRebuild = TRUE; }
    int SetWorkerPriority(int priority) override { return workerPriority.exchange(priority); }

    bool hasDocument = true;
    HRESULT documentResult = S_OK;
    ITopologyManager* topology = nullptr;
    IAudioSource* source = nullptr;
    std::atomic<int> transportStarts{0};
    std::atomic<BOOL> failed{FALSE};
    std::atomic<BOOL> running{TRUE};
    std::atomic<std::int32_t> punchClosedAt{-1};
    std::atomic<int> punchCloses{0};
    std::atomic<BOOL> stoppedForRebuild{FALSE};
    std::atomic<int> workerPriority{0};
};

}  // namespace vexil_test
