// Test double of a sequence's audio bridge: records every registration call
// with the stream and the time of the event it names; and a factory of them.
// Used on the test's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/seq_aud_bridge.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"

namespace vexil_test {

// The audio side's object of an audio track: its phase and channel layout.
class FakeAudTrack final : public IAudTrack {
public:
    std::int32_t phase = 0;
    std::int32_t sourceChannels = 2;
    std::int32_t interleave = 0;
    std::int32_t GetPhase() override { return phase; }
    void SetPhase(std::int32_t value) override { phase = value; }
    std::int32_t GetSourceChannelCount() override { return sourceChannels; }
    std::int32_t clipChannels = 1;
    std::int32_t GetWidestClipChannels() override { return clipChannels; }
    HRESULT SetInterleave(std::int32_t channels) override {
        interleave = channels;
        return S_OK;
    }
    // Input monitoring, and the source with its effect container.
    std::vector<std::int32_t> echoes;
    bool hasSource = false;
    IFxChain* sourceEffects = nullptr;
    void SetInputEcho(std::int32_t on) override { echoes.push_back(on); }
    bool HasAudioSource() override { return hasSource; }
    IFxChain* GetSourceEffects() override { return hasSource ? sourceEffects : nullptr; }
};

class FakeSeqAudBridge final : public ISeqAudBridge {
public:
    enum Op { kAdd, kRemove, kRemoveStream, kRebuild, kAddStream, kRefresh, kSortClips };
    struct Call {
        Op op;
        CStream* stream;
        std::int64_t uticks;  // the event's time (old offset for kAddStream); else 0
        bool operator==(const Call&) const = default;
    };

    int OnStreamEventAdded(CStream* stream, const CEvent& event) override {
        calls.push_back({kAdd, stream, event.GetTicks64()});
        return 1;
    }
    void OnStreamEventRemoved(CStream* stream, const CEvent& event) override {
        calls.push_back({kRemove, stream, event.GetTicks64()});
    }
    void OnStreamRemoved(CStream* stream) override {
        calls.push_back({kRemoveStream, stream, 0});
    }
    void RebuildAllAudioTracks() override { calls.push_back({kRebuild, nullptr, 0}); }
    // What the fix-up after a load answers (a file result).
    std::int32_t fixUpResult = 21;
    std::int32_t FixUpAfterLoad(std::int32_t) override { return fixUpResult; }
    void AddStreamEvents(CStream* stream, const CXTime& oldOffset) override {
        calls.push_back({kAddStream, stream, oldOffset.GetTicks64()});
    }
    void ResortTrackEvents(CStream* stream) override {
        calls.push_back({kRefresh, stream, 0});
    }
    void SortTrackClips(CStream* stream) override { calls.push_back({kSortClips, stream, 0}); }
    // Track notices: (track, created flag), -1 for a destroyed track.
    void OnTrackCreated(CTrack* track, int created) override { tracks.push_back({track, created}); }
    void OnTrackDestroyed(CTrack* track) override { tracks.push_back({track, -1}); }
    // Project readings begun and ended.
    void BeginProjectLoad() override { ++loadsBegun; }
    void EndProjectLoad() override { ++loadsEnded; }
    int loadsBegun = 0;
    int loadsEnded = 0;
    // Loop clips: each change of the re-slice flag, and the streams whose
    // loop form changed.
    void SetResortSuspended(int on) override { resliceFlags.push_back(on); }
    void OnLoopClipAudioChanged(CStream* stream) override { loopClipChanges.push_back(stream); }

    // Every audio track shares one audio track object (null: none), unless it has one of its
    // own in `audTracks` (by track id).
    IAudTrack* GetAudTrack(std::int32_t id) override {
        const auto own = audTracks.find(id);
        return own != audTracks.end() ? own->second : audTrack;
    }
    IAudTrack* audTrack = nullptr;
    std::map<std::int32_t, IAudTrack*> audTracks;

    // Recording-ended notices, by their discard flag.
    void OnRecordingEnded(bool discard) override { recordingEnded.push_back(discard); }
    void OnTimebaseChanged() override { ++timebaseChanges; }
    // Where a stream's audio sources lie, as the test sets it.
    bool HasAudioOutsideProjectFolder(CStream*) override { return outsideProjectFolder; }
    bool HasMarkedSource(CStream*) override { return markedSource; }
    bool outsideProjectFolder = false;
    bool markedSource = false;
    int timebaseChanges = 0;

    std::size_t CountOf(Op op) const {
        std::size_t n = 0;
        for (const Call& c : calls)
            n += c.op == op ? 1 : 0;
        return n;
    }

    std::vector<Call> calls;
    std::vector<std::pair<CTrack*, int>> tracks;
    std::vector<int> resliceFlags;
    std::vector<CStream*> loopClipChanges;
    std::vector<bool> recordingEnded;

    // Strip notices by name, with the track each named.
    std::vector<std::pair<std::string, CTrack*>> stripNotices;
    void OnStripOutputPortChanged(CTrack* t) override { stripNotices.emplace_back("port", t); }
    void OnStripArchivedChanged(CTrack* t) override { stripNotices.emplace_back("archived", t); }
    void OnStripSoloChanged(CTrack* t) override { stripNotices.emplace_back("solo", t); }
    void OnStripMuteChanged(CTrack* t) override { stripNotices.emplace_back("mute", t); }
    void OnStripTimeOffsetChanged(CTrack* t) override { stripNotices.emplace_back("time", t); }
    void OnStripGainChanged(CTrack* t) override { stripNotices.emplace_back("gain", t); }
    void OnStripArmChanged(CTrack* t) override { stripNotices.emplace_back("arm", t); }
    int OnStripInputChanged(CTrack* t) override {
        stripNotices.emplace_back("input", t);
        return 1;
    }
    std::size_t NoticesNamed(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& s : stripNotices)
            n += s.first == name ? 1 : 0;
        return n;
    }
    // Plug-in states kept for later; with keepStates false none are kept.
    bool keepStates = false;
    std::vector<IStream*> keptStates;
    bool DeferPlugInLoad(IPersistStream*, IStream* state) override {
        if (!keepStates)
            return false;
        keptStates.push_back(state);
        return true;
    }
    // Automation moves between containers: (old number, new number), with
    // the categories; the move answers reparentResult.
    struct Reparented {
        GUID oldCategory;
        std::int32_t oldNumber;
        GUID newCategory;
        std::int32_t newNumber;
    };
    std::vector<Reparented> reparented;
    HRESULT reparentResult = S_OK;
    HRESULT ReparentConnections(IAutomationDoc*, IParamConnection* temporary, const GUID& oldCategory,
                                std::int32_t oldNumber, const GUID& newCategory,
                                std::int32_t newNumber) override {
        if (!temporary)
            return E_POINTER;
        reparented.push_back({oldCategory, oldNumber, newCategory, newNumber});
        return reparentResult;
    }
    // The keep-routing flag of each time the document was made active.
    std::vector<std::int32_t> activations;
    void SetDocumentActive(std::int32_t keepRouting) override { activations.push_back(keepRouting); }
};

// Makes FakeSeqAudBridge objects and registers itself as the sequence's
// bridge factory for its lifetime; remembers what it made and destroyed.
class FakeSeqAudBridgeFactory final : public ISeqAudBridgeFactory {
public:
    FakeSeqAudBridgeFactory() { SetSeqAudBridgeFactory(this); }
    ~FakeSeqAudBridgeFactory() {
        SetSeqAudBridgeFactory(nullptr);
        for (FakeSeqAudBridge* b : made)
            delete b;
    }
    FakeSeqAudBridgeFactory(const FakeSeqAudBridgeFactory&) = delete;
    FakeSeqAudBridgeFactory& operator=(const FakeSeqAudBridgeFactory&) = delete;

    ISeqAudBridge* CreateSeqAudBridge(CSeq* seq) override {
        if (refuse)
            return nullptr;
        made.push_back(new FakeSeqAudBridge);
        made.back()->audTrack = audTrack;
        made.back()->fixUpResult = fixUpResult;
        seqs.push_back(seq);
        return made.back();
    }
    void DestroySeqAudBridge(ISeqAudBridge* bridge) override { destroyed.push_back(bridge); }

    bool refuse = false;
    IAudTrack* audTrack = nullptr;  // handed to every bridge made
    std::int32_t fixUpResult = 21;  // likewise
    std::vector<FakeSeqAudBridge*> made;
    std::vector<CSeq*> seqs;
    std::vector<ISeqAudBridge*> destroyed;
};

}  // namespace vexil_test
