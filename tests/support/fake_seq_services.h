// Test doubles for what a project sequence reaches outside its subsystem: the
// topology manager's track order, the audio document and its factory, and
// the engine state. Each writes what it is asked into a shared journal so
// that tests can check the order of creation and teardown. Registration is
// tied to the fakes' lifetime; the test's thread only.
#pragma once

#include <atomic>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/engine_state.h"
#include "interfaces/pitch_markers.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "tests/support/fake_topology_base.h"
#include "tests/support/inert_audio_document.h"
#include "model/seq/seq_services.h"

namespace vexil_test {

using Journal = std::vector<std::string>;

// One track list (kind 1), set by the test; every other kind is refused.
class FakeTopologyManager final : public FakeTopologyBase {
public:
    class FakeBus final : public IAudioBus {
    public:
        explicit FakeBus(std::int32_t id) : id(id) {}
        std::uint32_t GetKind() override { return kind; }
        std::int32_t GetId() override { return id; }
        IEffectsBin* GetEffectsBin() override { return effects; }
        IFxChain* GetFxChain() override { return fxChain; }
        HRESULT IsMuted() override { return muted; }
        std::int32_t id;
        HRESULT muted = S_FALSE;  // S_OK: the bus's mute is on
        std::uint32_t kind = kTrackBus;
        IEffectsBin* effects = nullptr;  // not owned
        IFxChain* fxChain = nullptr;     // not owned
    };
    std::map<std::int32_t, std::unique_ptr<FakeBus>> buses;

    std::vector<std::int32_t> tracks;
    HRESULT failWith = S_OK;    // answered by every operation when set
    bool* destroyed = nullptr;  // set when the manager is destroyed
    // The audio click's graph and node, when a test gives them.
    IClickGraph* clickGraph = nullptr;
    IClickNode* clickNode = nullptr;
    IClickGraph* GetClickGraph() override { return clickGraph; }
    IClickNode* GetClickNode() override { return clickNode; }
    // S_OK: the graph's solo bus set holds a bus.
    HRESULT busSoloed = S_FALSE;
    HRESULT IsAnyBusSoloed() override { return busSoloed; }
    // The ids answered as surround buses (S_OK); every other id gets the default answer.
    std::set<std::int32_t> surroundBuses;
    HRESULT IsBusSurround(std::int32_t id) override {
        return surroundBuses.count(id) ? S_OK : FakeTopologyBase::IsBusSurround(id);
    }

    ~FakeTopologyManager() override {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    HRESULT GetBusCount(std::uint32_t* count, std::int32_t kind) override {
        if (FAILED(failWith))
            return failWith;
        if (kind == 0 && kindZeroCount) {
            *count = *kindZeroCount;
            return S_OK;
        }
        if (kind == 0 && !auxBuses.empty()) {
            *count = std::uint32_t(auxBuses.size());
            return S_OK;
        }
        if (kind == 2 && !outputBuses.empty()) {
            *count = std::uint32_t(outputBuses.size());
            return S_OK;
        }
        if (kind == kListAll && listAll) {
            *count = std::uint32_t(tracks.size() + otherBuses.size());
            return S_OK;
        }
        if (kind != kListTracks)
            return E_INVALIDARG;
        *count = std::uint32_t(tracks.size());
        return S_OK;
    }
    // When set, the count answered for bus kind 0 (else that kind is refused).
    std::optional<std::uint32_t> kindZeroCount;
    // The buses of kind 0 by index, when a test gives them (not owned).
    std::vector<IAudioBus*> auxBuses;
    // The buses of kind 2 (outputs) by index, when a test gives them (not owned); without
    // them that kind is refused.
    std::vector<IAudioBus*> outputBuses;
    // With listAll, the list of every kind answers the track buses, then
    // these (each a bus of kind 2 made on first use).
    bool listAll = false;
    std::vector<std::int32_t> otherBuses;
    // The ids whose automation was attached (or detached), in order.
    std::vector<std::pair<std::int32_t, BOOL>> automationAttached;
    HRESULT AttachNodeAutomation(std::int32_t id, BOOL attach) override {
        automationAttached.emplace_back(id, attach);
        return S_OK;
    }
    // The renderers in id order (not owned); none by default.
    std::vector<IAudioRenderer*> renderers;
    HRESULT GetRendererByIndex(std::uint32_t position, IAudioRenderer** renderer) override {
        if (!renderer || position >= renderers.size())
            return E_INVALIDARG;
        *renderer = renderers[position];
        return S_OK;
    }
    // Ids for new tracks, from this one up (0: none are given). A consumed
    // id joins the track order at once, as the audio side enters a track
    // it is told about.
    std::uint32_t nextNodeId = 0;
    HRESULT AllocNodeId(std::uint32_t* id, BOOL consume) override {
        if (!id || nextNodeId == 0)
            return E_NOTIMPL;
        if (nextNodeId == 2047)
            ++nextNodeId;
        *id = nextNodeId;
        if (consume)
            tracks.push_back(static_cast<std::int32_t>(nextNodeId++));
        return S_OK;
    }
    HRESULT CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t, IAudioBus** bus) override {
        if (FAILED(failWith))
            return failWith;
        if (kind != kListTracks || std::find(tracks.begin(), tracks.end(), id) != tracks.end())
            return E_INVALIDARG;
        tracks.push_back(id);
        return GetBus(id, bus);
    }
    HRESULT GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) override {
        if (FAILED(failWith))
            return failWith;
        if (kind == 0 && index < auxBuses.size()) {
            *bus = auxBuses[index];
            return S_OK;
        }
        if (kind == 2 && index < outputBuses.size()) {
            *bus = outputBuses[index];
            return S_OK;
        }
        if (kind == kListAll && listAll && index >= tracks.size() &&
            index - tracks.size() < otherBuses.size()) {
            const HRESULT hr = GetBus(otherBuses[index - tracks.size()], bus);
            if (SUCCEEDED(hr))
                static_cast<FakeBus*>(*bus)->kind = 2;
            return hr;
        }
        if ((kind != kListTracks && !(kind == kListAll && listAll)) || index >= tracks.size())
            return E_INVALIDARG;
        return GetBus(tracks[index], bus);
    }
    // The send map: (source, send index) -> target node; unknown sends answer 0x80040209.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> sends;
    HRESULT FindSend(std::int32_t source, std::int32_t sendIndex, std::int32_t* target,
                     std::int32_t* second) override {
        if (!target || !second)
            return E_INVALIDARG;
        const auto it = sends.find({source, sendIndex});
        if (it == sends.end())
            return static_cast<HRESULT>(0x80040209);
        *target = it->second;
        *second = 0;
        return S_OK;
    }
    // Names answered by GetBusName; other ids have none.
    std::map<std::int32_t, std::u16string> busNames;
    HRESULT GetBusName(std::int32_t id, std::u16string* name) override {
        const auto it = busNames.find(id);
        if (!name || it == busNames.end())
            return E_INVALIDARG;
        *name = it->second;
        return S_OK;
    }
    HRESULT GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) override {
        if (FAILED(failWith))
            return failWith;
        const auto it = std::find(tracks.begin(), tracks.end(), id);
        if (kind != kListTracks || it == tracks.end())
            return E_INVALIDARG;
        *position = std::int32_t(it - tracks.begin());
        return S_OK;
    }
    HRESULT MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) override {
        if (FAILED(failWith))
            return failWith;
        if (kind != kListTracks || from >= tracks.size() || to >= tracks.size())
            return E_INVALIDARG;
        const std::int32_t id = tracks[from];
        tracks.erase(tracks.begin() + from);
        tracks.insert(tracks.begin() + to, id);
        return S_OK;
    }
    // With answerNodes, every id of the track list answers as a bus node
    // (kind 2, no processor); otherwise no node is known.
    bool answerNodes = false;
    HRESULT GetNode(std::int32_t id, IAudioProcessor** node, std::int32_t* kind) override {
        if (!answerNodes || std::find(tracks.begin(), tracks.end(), id) == tracks.end())
            return E_INVALIDARG;
        if (node)
            *node = nullptr;
        if (kind)
            *kind = 2;
        return S_OK;
    }
    // Every track id has a bus, made on first use.
    HRESULT GetBus(std::int32_t id, IAudioBus** bus) override {
        if (!bus)
            return E_INVALIDARG;
        auto it = buses.find(id);
        if (it == buses.end())
            it = buses.emplace(id, std::make_unique<FakeBus>(id)).first;
        *bus = it->second.get();
        return S_OK;
    }
    HRESULT DeleteBus(std::int32_t id) override {
        const auto it = std::find(tracks.begin(), tracks.end(), id);
        if (it == tracks.end())
            return E_INVALIDARG;
        tracks.erase(it);
        return S_OK;
    }
    HRESULT GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                        std::uint32_t count) override {
        if (FAILED(failWith))
            return failWith;
        if (kind != kListTracks || count > tracks.size())
            return E_INVALIDARG;
        order->assign(tracks.begin(), tracks.begin() + count);
        return S_OK;
    }
    HRESULT SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) override {
        if (FAILED(failWith))
            return failWith;
        if (kind != kListTracks)
            return E_INVALIDARG;
        ++orderReplacements;
        tracks.assign(order.begin(), order.end());
        return S_OK;
    }
    HRESULT SetSampleRate(std::uint32_t rate) override {
        if (FAILED(failWith))
            return failWith;
        sampleRate = rate;
        return S_OK;
    }
    void BeginEdit(std::uint32_t reason) override {
        ++editDepth;
        editReasons.push_back(reason);
        if (onBeginEdit)
            onBeginEdit();
    }
    void EndEdit() override {
        if (onEndEdit)
            onEndEdit();
        --editDepth;
    }
    void CloseProjectEdit(std::uint32_t mode, BOOL resync, std::int64_t sample) override {
        closes.push_back({mode, resync, sample});
        EndEdit();
    }

    // The track-id counter: E_NOTIMPL while it is negative.
    std::int32_t nextTrackId = -1;
    HRESULT GetNextTrackId(std::int32_t* id, BOOL reserve) override {
        if (!id)
            return E_INVALIDARG;
        if (nextTrackId < 0)
            return E_NOTIMPL;
        *id = nextTrackId;
        if (reserve)
            nextTrackId = nextTrackId + 1 == 2047 ? 2048 : nextTrackId + 1;
        return S_OK;
    }

    int orderReplacements = 0;
    std::uint32_t sampleRate = 0;
    int editDepth = 0;
    std::vector<std::uint32_t> editReasons;
    struct Close {
        std::uint32_t mode;
        BOOL resync;
        std::int64_t sample;
    };
    std::vector<Close> closes;  // project edit closes, in order
    // Called as a bracket opens and closes, to see the state at those points.
    std::function<void()> onBeginEdit;
    std::function<void()> onEndEdit;

    // Track sources by track id, with their width and mixer slot; a source
    // exchange moves them between two fakes.
    struct Source {
        std::int32_t channels = 1;
        std::int32_t slot = -1;
        BOOL noMeters = FALSE;
        double gain = 1.0;
        std::int32_t phase = 1;
        std::uint32_t flags = 0;  // the creation flags
    };
    std::map<std::int32_t, Source> sources;
    std::int32_t nextSlot = 0;
    int rebuilds = 0;
    bool refuseStereo = false;
    HRESULT createSourceResult = S_OK;

    BOOL HasTrackSource(std::int32_t id) override { return sources.count(id) != 0; }
    HRESULT CreateTrackSource(std::int32_t id, std::int32_t, std::uint32_t flags,
                              BOOL noMeters) override {
        if (FAILED(createSourceResult))
            return createSourceResult;
        sources[id].noMeters = noMeters;
        sources[id].flags = flags;
        return S_OK;
    }
    HRESULT RemoveTrackSource(std::int32_t id) override {
        return sources.erase(id) != 0 ? S_OK : E_INVALIDARG;
    }
    HRESULT ExchangeTrackSource(std::int32_t id, ITopologyManager* other) override {
        auto* peer = dynamic_cast<FakeTopologyManager*>(other);
        if (peer == nullptr)
            return E_INVALIDARG;
        const auto mine = sources.extract(id);
        const auto theirs = peer->sources.extract(id);
        if (!theirs.empty())
            sources[id] = theirs.mapped();
        if (!mine.empty())
            peer->sources[id] = mine.mapped();
        return S_OK;
    }
    std::int32_t GetMixerSlot(std::int32_t id, BOOL add) override {
        const auto it = sources.find(id);
        if (it == sources.end())
            return -1;
        if (it->second.slot == -1 && add)
            it->second.slot = nextSlot++;
        return it->second.slot;
    }
    void ReleaseMixerSlot(std::int32_t slot) override { releasedSlots.push_back(slot); }
    HRESULT GetTrackSourceName(std::int32_t id, std::u16string* name) override {
        if (!sources.count(id))
            return E_INVALIDARG;
        *name = u"Source " + std::u16string(1, char16_t(u'0' + id % 10));
        return S_OK;
    }
    // The source nodes handed out by track id (a source without a node
    // answers E_FAIL, as a graph without that source does).
    std::map<std::int32_t, IAudioSource*> sourceNodes;
    HRESULT GetTrackAudioSource(std::int32_t id, IAudioSource** source) override {
        *source = nullptr;
        const auto it = sourceNodes.find(id);
        if (!sources.count(id) || it == sourceNodes.end())
            return E_FAIL;
        *source = it->second;
        return S_OK;
    }
    HRESULT SetTrackGain(std::int32_t id, double gain) override {
        sources[id].gain = gain;
        return S_OK;
    }
    HRESULT SetTrackPhase(std::int32_t id, std::int32_t phase) override {
        sources[id].phase = phase;
        return S_OK;
    }
    HRESULT SetBusInterleave(std::int32_t id, std::int32_t channels) override {
        if ((channels == 2 && refuseStereo) || !sources.count(id))
            return E_FAIL;
        sources[id].channels = channels;
        return S_OK;
    }
    HRESULT RebuildGraph() override {
        ++rebuilds;
        return S_OK;
    }
    std::vector<std::int32_t> releasedSlots;
};

class FakeAudioDocument final : public vexil_test::InertAudioDocument {
public:
    FakeAudioDocument(Journal* journal, IAutomationDoc* automationDoc, std::int32_t rate,
                      std::int32_t bits)
        : journal(journal), automationDoc(automationDoc), sampleRate(rate), bitDepth(bits) {}

    ITopologyManager* GetTopology() override {
        return topologyOverride ? topologyOverride : &topology;
    }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        if (!automationDoc)
            return E_FAIL;
        automationDoc->AddRef();
        *out = automationDoc;
        return S_OK;
    }
    void SetTimeServer(ITimeServer* server) override {
        journal->push_back(server ? "audio-doc listener" : "audio-doc listener cleared");
        listener = server;
    }
    void SetPitchMarkers(IPitchMarkers* markers) override {
        journal->push_back(markers ? "audio-doc pitch markers" : "audio-doc pitch markers cleared");
        pitchMarkers = markers;
    }
    std::int32_t GetSampleRate() override { return sampleRate; }
    std::int32_t GetBitDepth() override { return bitDepth; }
    std::uint32_t GetFolderWord() override { return folderWord; }
    void Delete() override {
        journal->push_back("audio-doc deleted");
        delete this;
    }
    HRESULT ReportError(HRESULT code, const WCHAR* text) override {
        errors.push_back({code, text});
        return S_OK;
    }
    std::uint32_t GetDropoutCount() override { return dropoutCount; }
    std::uint32_t GetAcknowledgedDropouts() override { return acknowledgedDropouts; }
    void SetAcknowledgedDropouts(std::uint32_t count) override { acknowledgedDropouts = count; }
    void SetLoopEnabled(BOOL enabled) override { loopEnabled = enabled; }
    void SetLoopStartSample(std::uint32_t sample) override { loopStartSample = sample; }
    void SetLoopEndSample(std::uint32_t sample) override { loopEndSample = sample; }
    std::int64_t GetVideoListLength() override { return videoLength; }
    void SetSafeMode(ISafeMode* mode) override { safeMode = mode; }
    HRESULT CheckAudioFolder(const WCHAR* folder) override {
        checkedFolders.emplace_back(folder);
        return S_OK;
    }
    void SetFolderWord(std::uint32_t word) override { folderWord = word; }
    std::u16string GetRecordFolder() override { return recordFolder; }
    std::vector<std::u16string> checkedFolders;
    std::u16string recordFolder;
    ISafeMode* safeMode = nullptr;

    Journal* journal;
    std::vector<std::pair<HRESULT, std::u16string>> errors;
    IAutomationDoc* automationDoc;
    std::int32_t sampleRate;
    std::int32_t bitDepth;
    std::uint32_t folderWord = 0;
    std::uint32_t dropoutCount = 0;
    std::uint32_t acknowledgedDropouts = 0;
    BOOL loopEnabled = 0;
    std::uint32_t loopStartSample = 0;
    std::uint32_t loopEndSample = 0;
    std::int64_t videoLength = 0;
    ITimeServer* listener = nullptr;
    IPitchMarkers* pitchMarkers = nullptr;
    FakeTopologyManager topology;
    // Answered by GetTopology instead of `topology` when set (not owned).
    ITopologyManager* topologyOverride = nullptr;
    // The embedded-audio block: every call in order ("begin", "write",
    // "end", "read"), each answering embeddedResult.
    std::vector<std::string> embedded;
    HRESULT embeddedResult = S_OK;
    HRESULT BeginEmbeddedAudio(IStream*) override { return Embedded("begin"); }
    HRESULT WriteEmbeddedAudio(IStream*, const CEvent&) override { return Embedded("write"); }
    HRESULT EndEmbeddedAudio(IStream*) override { return Embedded("end"); }
    HRESULT ReadEmbeddedAudio(IStream*) override { return Embedded("read"); }
    HRESULT Embedded(const char* call) {
        embedded.push_back(call);
        return embeddedResult;
    }
    // The bundle reader: reports bundleWritten and bundleStored, leaves
    // bundleError in the last-error word (when set) and answers
    // bundleResult; the project path of each call is logged ("" for none).
    std::vector<std::u16string> bundleWritten;
    std::vector<std::u16string> bundleStored;
    std::u16string bundleFolder;
    HRESULT bundleResult = S_OK;
    HRESULT bundleError = S_OK;
    std::vector<std::u16string> bundleCalls;
    HRESULT ReadBundleAudio(IStream*, const WCHAR* projectPath, std::vector<std::u16string>* written,
                            std::vector<std::u16string>* stored) override {
        bundleCalls.push_back(projectPath ? projectPath : u"");
        *written = bundleWritten;
        *stored = bundleStored;
        if (bundleError != S_OK)
            SetLastAudioError(bundleError);
        return bundleResult;
    }
    std::u16string GetBundleAudioFolder() override { return bundleFolder; }
    std::uint32_t panLawMode = 0;
    std::uint32_t GetPanLawMode() override { return panLawMode; }
    void SetPanLawMode(std::uint32_t mode) override { panLawMode = mode; }
    // Answered to clips that bind their parameters (not owned; null: none).
    IClipAutomationHost* clipHost = nullptr;
    IClipAutomationHost* GetClipAutomationHost() override { return clipHost; }
    // The project's soft-synth rack (not owned; null: none).
    ISynthRack* synthRack = nullptr;
    ISynthRack* GetSynthRack() const override { return synthRack; }

private:
    ~FakeAudioDocument() = default;
};

// Registers itself for its lifetime. Documents without an automation
// document of the source get `defaultAutomationDoc`.
class FakeAudioDocumentFactory final : public IAudioDocumentFactory {
public:
    explicit FakeAudioDocumentFactory(Journal* journal) : journal(journal) {
        SetAudioDocumentFactory(this);
    }
    ~FakeAudioDocumentFactory() { SetAudioDocumentFactory(nullptr); }
    FakeAudioDocumentFactory(const FakeAudioDocumentFactory&) = delete;
    FakeAudioDocumentFactory& operator=(const FakeAudioDocumentFactory&) = delete;

    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate,
                                        std::int32_t bits, std::uint32_t flags) override {
        journal->push_back("audio-doc created");
        lastRate = rate;
        lastBits = bits;
        lastFlags = flags;
        lastAutomationDoc = automationDoc;
        if (fail)
            return nullptr;
        last = new FakeAudioDocument(journal, automationDoc ? automationDoc : defaultAutomationDoc,
                                     rate < 0 ? 44100 : rate, bits < 0 ? 16 : bits);
        last->topologyOverride = defaultTopology;
        return last;
    }

    Journal* journal;
    bool fail = false;
    IAutomationDoc* defaultAutomationDoc = nullptr;
    // The topology every new document hands track ids out from (its own when null).
    ITopologyManager* defaultTopology = nullptr;
    FakeAudioDocument* last = nullptr;
    IAutomationDoc* lastAutomationDoc = nullptr;
    std::int32_t lastRate = 0;
    std::int32_t lastBits = 0;
    std::uint32_t lastFlags = 0;
};

// Registers itself for its lifetime.
class FakeSeqEngineState final : public ISeqEngineState {
public:
    explicit FakeSeqEngineState(Journal* journal) : journal(journal) { SetSeqEngineState(this); }
    ~FakeSeqEngineState() { SetSeqEngineState(nullptr); }
    FakeSeqEngineState(const FakeSeqEngineState&) = delete;
    FakeSeqEngineState& operator=(const FakeSeqEngineState&) = delete;

    CSeq* GetCurrentSeq() override { return current; }
    BOOL IsPlaying() override { return playing; }
    BOOL IsRecording() override { return recording; }
    BOOL GetPunchRange(std::int32_t* from, std::int32_t* to) override {
        if (from)
            *from = punchFrom;
        if (to)
            *to = punchTo;
        return punch;
    }
    HRESULT SetCurrentSeq(CSeq* seq, std::int32_t) override {
        journal->push_back("engine current");
        current = seq;
        return S_OK;
    }
    std::int32_t GetLastMidiInNote() override { return lastNote; }
    void LockEngine() override { engineLock.lock(); }
    void UnlockEngine() override { engineLock.unlock(); }
    void SetPendingLocate(std::int32_t start, std::int32_t end) override {
        journal->push_back("pending locate " + std::to_string(start) + " " + std::to_string(end));
        pendingLocate = true;
        pendingStart = start;
        pendingEnd = end;
    }
    BOOL GetPendingLocate(std::int32_t* start, std::int32_t* end) override {
        if (start)
            *start = pendingStart;
        if (end)
            *end = pendingEnd;
        return pendingLocate ? TRUE : FALSE;
    }
    void ClearPendingLocate() override {
        journal->push_back("clear pending locate");
        pendingLocate = false;
    }
    // Read by the clock's threads while the now time is set on others.
    std::atomic<bool> pendingLocate{false};
    std::atomic<std::int32_t> pendingStart{0};
    std::atomic<std::int32_t> pendingEnd{0};
    BOOL GetCoreHold() override { return coreHold; }
    void SetCoreHold(BOOL hold) override {
        journal->push_back(hold ? "core hold" : "core release");
        coreHold = hold;
    }
    BOOL SelectAudioClockForResync() override {
        journal->push_back("audio clock");
        return onAudioClock;
    }
    void PumpTransport() override { journal->push_back("pump"); }
    void ApplyInputProps(const CSeqInputProps&) override { journal->push_back("engine input props"); }
    void ApplyOutputProps(const CSeqOutputProps&) override {
        journal->push_back("engine output props");
    }
    void ResyncCore() override { journal->push_back("core resync"); }
    void SetNowWhileStopped() override { journal->push_back("now while stopped"); }
    void SetCoreLoop(BOOL enabled, std::int32_t from, std::int32_t thru) override {
        journal->push_back("core loop " + std::to_string(enabled) + " " + std::to_string(from) +
                           " " + std::to_string(thru));
    }

    // Routing refreshes handed to the engine.
    std::vector<CTrack*> trackRoutings;
    std::vector<CSeq*> seqRoutings;
    void UpdateTrackRouting(CTrack* track) override { trackRoutings.push_back(track); }
    void UpdateSeqRouting(CSeq* seq) override { seqRoutings.push_back(seq); }

    Journal* journal;
    CSeq* current = nullptr;
    BOOL playing = 0;
    BOOL recording = 0;
    BOOL punch = 0;  // with the range below, both ends inside
    std::int32_t punchFrom = 0;
    std::int32_t punchTo = 0;
    std::int32_t lastNote = 0;
    std::mutex engineLock;
    BOOL coreHold = 0;
    BOOL onAudioClock = 0;
};

}  // namespace vexil_test
