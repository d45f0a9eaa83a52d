// An in-memory audio graph behind ITopologyManager for the data model's
// routing and restore tests: buses of the three kinds in ordered lists, one
// hardware output node whose inputs are fed by output buses, streams with
// their own words, connections found from either end, the main bus, the node
// id counter and a log of every changing call (and of the edit brackets) so
// that tests check the final graph and the order of calls. A call can be made
// to fail by its log name. Test thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_object.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/effects_bin.h"
#include "interfaces/topology_manager.h"
#include "platform/com/unknown.h"
#include "tests/support/fake_topology_base.h"

namespace vexil_test {

// The top bit is set, so FAILED() sees it as an error. Disconnect and GetConnection answer it when
// no link touches the stream they are asked about, and FindSend returns the same value for an
// unknown send.
inline constexpr HRESULT kGraphNotConnected = static_cast<HRESULT>(0x80040209);

// One object plays both interfaces, so the graph can hand out the same node as a processor or as a
// bus. It keeps its own streams but knows nothing of links; those live in FakeTopologyGraph, which
// also owns the node.
class FakeGraphNode final : public IAudioProcessor, public IAudioBus {
public:
    // A stream has two addresses: its position in the list and its word. Positions shift when an
    // earlier stream is removed, while the word stays the same, so links are keyed by word and
    // per-stream settings are reached by position.
    struct Stream {
        std::int32_t word;
        bool enabled = true;
        std::uint32_t channels = 2;
        // Holds this value until FakeTopologyGraph::SetOutputStreamWord stores another. It is
        // saved with the stream for inputs too, although that setter reaches outputs alone.
        std::uint32_t sendWord = 0xFFFFFFFF;
    };
    // A bin that remembers the document it was handed, and holds the plug-in objects a test
    // puts into it (borrowed; handed out with a reference).
    struct Bin final : IEffectsBin {
        std::int32_t GetEffectCount() override { return static_cast<std::int32_t>(effects.size()); }
        HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override {
            return E_NOTIMPL;
        }
        HRESULT GetEffectReference(std::int32_t, PlugInReference*) override { return E_NOTIMPL; }
        // Each successful call takes one reference that the caller must release. The entries are
        // called through directly, so a test must put no null pointer into the list and must keep
        // the objects alive while they are there.
        HRESULT GetEffectObject(std::int32_t index, IUnknown** out) override {
            if (!out || index < 0 || static_cast<std::size_t>(index) >= effects.size())
                return E_INVALIDARG;
            *out = effects[static_cast<std::size_t>(index)];
            (*out)->AddRef();
            return S_OK;
        }
        std::vector<IUnknown*> effects;
        std::int32_t GetBinValue() override { return 0; }
        void SetBinValue(std::int32_t) override {}
        HRESULT SetDocument(IAudioDocument* d) override {
            document = d;
            ++documentsSet;
            return S_OK;
        }
        IAudioDocument* document = nullptr;
        int documentsSet = 0;
    };

    // Of the flags only bit 2 is read, so flags 2 and 3 both make a surround node and flags 1 does
    // not. The counter is borrowed and must outlive the node.
    FakeGraphNode(std::int32_t id, std::int32_t kind, std::uint32_t flags,
                  std::int32_t* nextWord)
        : id(id), kind(kind), surround((flags & 2) != 0), nextWord_(nextWord) {}

    std::int32_t id;
    std::int32_t kind;  // bus kind 0..2, or -1 for the hardware output
    bool surround;
    CString name;
    // Order matters: a stream's index here is the index that the IAudioProcessor calls take.
    std::vector<Stream> inputs;
    std::vector<Stream> outputs;
    Bin bin;
    // The chain the bus hands to stored plug-in lists; none unless a test sets one.
    IFxChain* fxChain = nullptr;
    // Counts calls of SetName, including one that sets the same text again. Names assigned
    // straight to the field, as AddBus and the load do, are not counted.
    int renames = 0;

    std::int32_t NewInput() {
        // The word comes from the counter shared by the whole graph, so inputs and outputs of all
        // nodes draw from one sequence. With the counter at 100, an input here gets 100 and the
        // next stream on any node gets 101.
        inputs.push_back({(*nextWord_)++});
        return inputs.back().word;
    }
    // As on a real node, only the first output starts enabled; a send added
    // later stays off until it is switched on.
    std::int32_t NewOutput() {
        // The emptiness test runs before the new element goes in, so it is true for the first
        // output. If all outputs are removed, the next one added starts enabled again.
        outputs.push_back({(*nextWord_)++, outputs.empty()});
        return outputs.back().word;
    }
    // Turns a word into its position in the list, or -1 when the list has no such word. Callers
    // test for a negative result before they use it as an index.
    static std::int32_t Find(const std::vector<Stream>& list, std::int32_t word) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].word == word)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    // IAudioBus.
    std::uint32_t GetKind() override { return static_cast<std::uint32_t>(kind); }
    // A plain id with no lookup behind it; the graph's node map uses the same number as its key.
    std::int32_t GetId() override { return id; }
    // Output buses have no effects bin here, so callers must be ready for null even though the
    // node object does contain one.
    IEffectsBin* GetEffectsBin() override { return kind == kOutputBus ? nullptr : &bin; }
    IFxChain* GetFxChain() override { return fxChain; }
    HRESULT IsSurround() override { return surround ? S_OK : S_FALSE; }
    // A bus's channels are those of its first output, as the graph's buses answer them.
    HRESULT GetChannelCount(std::uint32_t* channels) override { return GetOutputChannels(0, channels); }

    // IAudioProcessor: the stream side; the rest is not part of the graph.
    HRESULT SetName(const WCHAR* text) override {
        // A null text becomes an empty name instead of reaching the string constructor.
        name = CString(text ? text : u"");
        ++renames;
        return S_OK;
    }
    HRESULT GetName(CString* out) override {
        *out = name;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Run() override { return S_OK; }
    HRESULT GetState(std::uint32_t* s) override {
        *s = kStopped;
        return S_OK;
    }
    HRESULT GetSampleRate(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetBlockSizes(std::uint32_t*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetBlockSizes(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetInputCount(std::uint32_t* n) override {
        *n = static_cast<std::uint32_t>(inputs.size());
        return S_OK;
    }
    HRESULT GetOutputCount(std::uint32_t* n) override {
        *n = static_cast<std::uint32_t>(outputs.size());
        return S_OK;
    }
    HRESULT GetInputId(std::uint32_t i, std::int32_t* w) override {
        if (i >= inputs.size())
            return E_INVALIDARG;
        *w = inputs[i].word;
        return S_OK;
    }
    // The reverse of GetInputId: word in, position out. On an unknown word the out value is left
    // as the caller had it.
    HRESULT GetInputIndex(std::int32_t w, std::uint32_t* i) override {
        const std::int32_t at = Find(inputs, w);
        if (at < 0)
            return E_INVALIDARG;
        *i = static_cast<std::uint32_t>(at);
        return S_OK;
    }
    HRESULT GetOutputId(std::uint32_t i, std::int32_t* w) override {
        if (i >= outputs.size())
            return E_INVALIDARG;
        *w = outputs[i].word;
        return S_OK;
    }
    HRESULT GetOutputIndex(std::int32_t w, std::uint32_t* i) override {
        const std::int32_t at = Find(outputs, w);
        if (at < 0)
            return E_INVALIDARG;
        *i = static_cast<std::uint32_t>(at);
        return S_OK;
    }
    HRESULT AddInputStream(std::int32_t* w) override {
        *w = NewInput();
        return S_OK;
    }
    HRESULT RemoveInputStream(std::int32_t w) override {
        const std::int32_t at = Find(inputs, w);
        if (at < 0)
            return E_INVALIDARG;
        // Later inputs move down by one: with words 100, 103, 105, removing 103 leaves 105 at
        // index 1 instead of 2. Links are not looked at here; the graph's RemoveNodeInput checks
        // them before it calls this.
        inputs.erase(inputs.begin() + at);
        return S_OK;
    }
    HRESULT AddOutputStream(std::int32_t* w) override {
        *w = NewOutput();
        return S_OK;
    }
    HRESULT RemoveOutputStream(std::int32_t w) override {
        const std::int32_t at = Find(outputs, w);
        if (at < 0)
            return E_INVALIDARG;
        // The enabled flags of the remaining outputs do not change, so removing the first output
        // does not switch on the one that takes its place.
        outputs.erase(outputs.begin() + at);
        return S_OK;
    }
    HRESULT GetInputChannels(std::uint32_t i, std::uint32_t* c) override {
        if (i >= inputs.size())
            return E_INVALIDARG;
        *c = inputs[i].channels;
        return S_OK;
    }
    HRESULT SetInputChannels(std::uint32_t i, std::uint32_t c) override {
        if (i >= inputs.size())
            return E_INVALIDARG;
        inputs[i].channels = c;
        return S_OK;
    }
    HRESULT GetOutputChannels(std::uint32_t i, std::uint32_t* c) override {
        if (i >= outputs.size())
            return E_INVALIDARG;
        *c = outputs[i].channels;
        return S_OK;
    }
    HRESULT SetOutputChannels(std::uint32_t i, std::uint32_t c) override {
        if (i >= outputs.size())
            return E_INVALIDARG;
        outputs[i].channels = c;
        return S_OK;
    }
    HRESULT IsInputDisabled(std::uint32_t i) override {
        // Read the answer from the code, not from the name: S_OK means the stream is enabled,
        // S_FALSE that it is switched off. Both count as success, so SUCCEEDED() cannot tell them
        // apart.
        return i >= inputs.size() ? E_INVALIDARG : inputs[i].enabled ? S_OK : S_FALSE;
    }
    HRESULT IsOutputDisabled(std::uint32_t i) override {
        // Same convention as for inputs, so a second output that was just added answers S_FALSE
        // until EnableOutput turns it on.
        return i >= outputs.size() ? E_INVALIDARG : outputs[i].enabled ? S_OK : S_FALSE;
    }
    HRESULT EnableInput(std::uint32_t i, std::uint32_t on) override {
        if (i >= inputs.size())
            return E_INVALIDARG;
        inputs[i].enabled = on != 0;
        return S_OK;
    }
    HRESULT EnableOutput(std::uint32_t i, std::uint32_t on) override {
        if (i >= outputs.size())
            return E_INVALIDARG;
        outputs[i].enabled = on != 0;
        return S_OK;
    }
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }

private:
    // Points into the graph that made the node and is not owned. Sharing it is what keeps stream
    // words unique across nodes.
    std::int32_t* nextWord_;
};

// A capture object that records how it was started and stopped.
class FakeStreamCapture final : public ITopologyStreamCapture {
public:
    HRESULT Start(std::int32_t a, std::int32_t b, const WCHAR* path) override {
        started = true;
        // Each start overwrites the values of the one before, and Stop leaves them alone, so a
        // test can still read them after the capture has ended.
        args = {a, b};
        folder = path ? path : u"";
        return S_OK;
    }
    HRESULT Stop() override {
        started = false;
        // Counts every call, even one without a start before it, so a test can notice a doubled
        // stop.
        ++stops;
        return S_OK;
    }
    bool started = false;
    int stops = 0;
    // The pair of -1 shows that Start has not been called yet.
    std::pair<std::int32_t, std::int32_t> args{-1, -1};
    std::u16string folder;
};

// Declared early because the image keeps a pointer to the graph while the graph holds the image as
// a member.
class FakeTopologyGraph;

// The graph's saved form, for tests that save a project and open it into
// another graph: every node with its streams and name, the bus lists, the
// links and the two counters. Loading replaces the graph's whole state.
class FakeGraphImage final : public CZrbPersistObject {
public:
    // The pointer is only stored here. The graph passes its own address while it is still being
    // built, so nothing may be called through it at this point.
    explicit FakeGraphImage(FakeTopologyGraph* graph)
        : CZrbPersistObject(persist_ids::MakeTag(0x7E01, 0)), m_graph(graph) {}
    // One routine serves both directions, saving and loading. Its body follows the graph class
    // because it needs the complete type.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    // Borrowed: the image is a member of this graph, so the two live and die together.
    FakeTopologyGraph* m_graph;
};

// The graph owns its nodes and hands out plain pointers to them without taking a reference. Nodes
// and the saved image hold pointers back into the graph, so it must stay at one address for its
// whole life.
class FakeTopologyGraph final : public FakeTopologyBase {
public:
    using Node = FakeGraphNode;
    // Lies below the first id that the counter gives out, so an allocated bus cannot take it.
    static constexpr std::int32_t kHardwareId = 1;

    // The solo set of the buses.
    std::set<std::int32_t> soloedBuses;
    // Keeps ids only and does not ask whether such a bus exists. Soloing a bus twice has the same
    // effect as once, and one call with false clears it.
    HRESULT SetBusSolo(std::int32_t id, BOOL solo) override {
        if (solo)
            soloedBuses.insert(id);
        else
            soloedBuses.erase(id);
        return S_OK;
    }
    HRESULT IsBusSoloed(std::int32_t id) override { return soloedBuses.count(id) ? S_OK : S_FALSE; }
    HRESULT IsAnyBusSoloed() override { return soloedBuses.empty() ? S_FALSE : S_OK; }

    // Whether a bus is a surround bus, answered only when a test asks for it (the strips then
    // give sends into surround buses their surround panners).
    bool answersBusSurround = false;
    HRESULT IsBusSurround(std::int32_t id) override {
        if (!answersBusSurround) return E_NOTIMPL;
        // An unknown id answers S_FALSE, the same as a bus that is not surround, not an error.
        Node* node = At(id);
        return node && node->surround ? S_OK : S_FALSE;
    }
    // Sees the surround configuration the project is handed; without it the graph has none.
    std::function<void(const CSurroundConfig*)> onSurroundConfig;
    HRESULT SetSurroundConfig(const CSurroundConfig* config) override {
        if (!onSurroundConfig) return E_NOTIMPL;
        onSurroundConfig(config);
        return S_OK;
    }
    // The configuration the graph answers as its own comes from `answerSurroundConfig`, which a
    // test that links the surround configuration sets (copying it here would tie every test
    // program to the audio graph).
    std::function<HRESULT(CSurroundConfig*)> answerSurroundConfig;
    HRESULT GetSurroundConfig(CSurroundConfig* config) override {
        // The null check comes first, so a null pointer answers E_POINTER whether or not a test
        // has set the callback.
        if (!config) return E_POINTER;
        return answerSurroundConfig ? answerSurroundConfig(config) : E_NOTIMPL;
    }
    // The audio click's part of the graph, when a test gives one.
    IClickGraph* clickGraph = nullptr;
    IClickGraph* GetClickGraph() override { return clickGraph; }

    // A hardware output with `pairs` inputs, each fed by an output bus
    // named "Out <n>"; the counter starts above them.
    explicit FakeTopologyGraph(std::int32_t pairs = 3) {
        // The counter's address goes to the node here, which works because the members already
        // have their initial values when the constructor body runs.
        auto hw = std::make_unique<Node>(kHardwareId, -1, 0, &nextWord);
        hardware = hw.get();
        nodes[kHardwareId] = std::move(hw);
        nextId = 10;
        // With the default three pairs the buses get ids 10, 11 and 12. Each round draws two
        // words, so bus 10 has output 100 feeding hardware input 101, bus 11 has 102 into 103 and
        // bus 12 has 104 into 105. The next free id is then 13.
        for (std::int32_t i = 0; i < pairs; ++i) {
            std::uint32_t id = 0;
            AllocNodeId(&id, TRUE);
            Node* bus = MakeBus(2, static_cast<std::int32_t>(id), 0);
            // The number is a single character counted up from '1', so the names are digits for up
            // to nine pairs.
            bus->name = CString(u"Out " + std::u16string(1, char16_t(u'1' + i)));
            bus->NewOutput();
            Join(bus->id, bus->outputs[0].word, kHardwareId, hardware->NewInput());
        }
        log.clear();
    }

    // Owns the nodes. Pointers from At, GetBus or GetNode stay good while other nodes come and go,
    // but not after their own node is deleted or an image is loaded.
    std::map<std::int32_t, std::unique_ptr<Node>> nodes;
    // One ordered list of ids for each bus kind, with the kind as the index. The hardware output
    // is in none of them. Each id listed must also be a key in the node map, since GetBusByIndex
    // looks it up there.
    std::vector<std::int32_t> lists[3];
    Node* hardware = nullptr;
    // The id of the main bus, or -1 when there is none. DeleteBus puts it back to -1 when that bus
    // goes.
    std::int32_t mainBus = -1;
    // The next stream word for any node. It only counts up while the graph is edited, so the word
    // of a removed stream is not given to a new one.
    std::int32_t nextWord = 100;
    // The next node id to hand out. It is saved with the graph, so ids allocated after a load
    // continue from the saved graph's count.
    std::uint32_t nextId = 10;
    // (node, output word) -> (node, input word)
    std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>> links;
    // Holds one line for each logged call, written before the call checks its arguments, so
    // refused calls show up too. The test helpers AddBus and Feed write nothing.
    std::vector<std::string> log;
    // Maps a call name to the result it should give. An entry stays in force until the test
    // removes it. It works for methods that consult Check, and a success code such as S_FALSE has
    // no effect because they test with FAILED.
    std::map<std::string, HRESULT> failures;
    // Filled on demand by GetStreamObject, one capture for each node id. A map keeps its elements
    // in place, so pointers handed out earlier survive later insertions.
    std::map<std::int32_t, FakeStreamCapture> captures;
    // Goes up in BeginEdit and down in EndEdit, so it is back at 0 when the brackets match; nested
    // brackets count as separate ones.
    int openEdits = 0;
    // Whether a project saves the graph (GetPersist); off, a project saves
    // none and opening one leaves the graph as it is.
    bool keepsImage = false;
    FakeGraphImage image{this};
    // When set, a consumed id becomes a track bus at once, as the audio side
    // enters a track it is told about. Such an id stays provisional: making a
    // bus under it (CreateBus, AddBus) takes it back out of the track order,
    // so the tracks of a loaded project and the buses an older file's load
    // makes from the same counter stay apart.
    bool consumedIdsJoinTracks = false;
    // Ids that AllocNodeId turned into track buses by itself. CreateBus accepts such an id
    // although a node already exists under it, and MakeBus then takes it off this set.
    std::set<std::int32_t> provisionalTracks;
    // When set, new track ids come from the node counter (GetNextTrackId); off, the graph has
    // no track-id counter, as the interface's default answers.
    bool givesTrackIds = false;

    // The common lookup by id, with null for an unknown one. It also finds the hardware output, so
    // callers that want a bus must check for a negative kind as well.
    Node* At(std::int32_t id) {
        const auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // A bus of a kind with one output; kind 0 and 1 buses feed nothing yet.
    Node* AddBus(std::int32_t kind, std::uint32_t flags = 0, const char16_t* name = u"") {
        std::uint32_t id = 0;
        // With consumedIdsJoinTracks on, this call already makes a track bus under the new id;
        // MakeBus then replaces it with the bus that was asked for.
        AllocNodeId(&id, TRUE);
        Node* bus = MakeBus(kind, static_cast<std::int32_t>(id), flags);
        bus->name = CString(name);
        bus->NewOutput();
        return bus;
    }
    // Connects a node's output at an index to a new input of a target.
    void Feed(std::int32_t from, std::size_t output, std::int32_t to) {
        // Both ids and the output index must exist, as nothing is checked. An output that already
        // feeds something is moved to the new input, since a link is stored under its output.
        Join(from, At(from)->outputs[output].word, to, At(to)->NewInput());
    }
    // The node an output at an index feeds, -1 when none.
    std::int32_t PeerOf(std::int32_t node, std::size_t output) {
        // Looks up by output alone, which is enough because an output is the key of its link and
        // so has at most one peer.
        const auto it = links.find({node, At(node)->outputs[output].word});
        return it == links.end() ? -1 : it->second.first;
    }
    // Matches the start of the line as plain text, so "Connect 1" also finds "Connect 10 -> 1".
    // End the prefix with a space to match a whole number.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    // ---- ITopologyManager
    HRESULT AllocNodeId(std::uint32_t* id, BOOL consume) override {
        if (!id)
            return E_INVALIDARG;
        // The id 2047 is skipped: when the counter stands there the caller gets 2048, and
        // consuming it moves the counter to 2049.
        std::uint32_t next = nextId;
        if (next == 2047)
            next = 2048;
        *id = next;
        // Without consume the counter stays where it is, so two such calls in a row answer the
        // same id.
        if (consume) {
            nextId = next + 1;
            if (consumedIdsJoinTracks) {
                MakeBus(ITopologyManager::kListTracks, static_cast<std::int32_t>(next), 0)->NewOutput();
                // Marked after MakeBus on purpose. MakeBus removes the mark from the id it is
                // given, so marking first would leave an ordinary track, and a later CreateBus
                // under that id would answer E_UNEXPECTED.
                provisionalTracks.insert(static_cast<std::int32_t>(next));
            }
        }
        return S_OK;
    }
    HRESULT GetNextTrackId(std::int32_t* id, BOOL reserve) override {
        if (!givesTrackIds)
            return FakeTopologyBase::GetNextTrackId(id, reserve);
        if (!id)
            return E_INVALIDARG;
        std::uint32_t next = 0;
        // Track ids and node ids share one counter here, so reserving a track id also moves the
        // next bus id on.
        AllocNodeId(&next, reserve);
        *id = static_cast<std::int32_t>(next);
        return S_OK;
    }
    HRESULT GetPersist(IPersistStreamInit** persist) override {
        if (!persist)
            return E_POINTER;
        *persist = nullptr;
        // The out pointer was cleared just before this, so a caller that finds no saved form also
        // sees null.
        if (!keepsImage)
            return E_NOTIMPL;
        return image.QueryInterface(platform::com::uuidof<IPersistStreamInit>(),
                                    platform::com::ppvArg(persist));
    }
    HRESULT GetBusName(std::int32_t id, std::u16string* name) override {
        Node* n = At(id);
        if (!n || !name)
            return E_INVALIDARG;
        *name = n->name.str();
        return S_OK;
    }
    HRESULT CollectBusIds(std::int32_t nodeId, std::int32_t streamId, const std::int32_t* kind,
                          std::set<std::int32_t>* ids) override {
        // The recursive calls below come through here as well, but their results are dropped; a
        // failure that is set beforehand stops the walk at its first step. Found ids are added to
        // the caller's set, which is not cleared.
        if (HRESULT hr = Check("CollectBusIds"); FAILED(hr))
            return hr;
        // Reached at an output, as the real graph does: the bus it feeds, then on out of every
        // output of that bus (the hardware output is no bus and ends the walk).
        if (const auto down = links.find({nodeId, streamId}); down != links.end()) {
            Node* target = At(down->second.first);
            if (!target || target->kind < 0)
                return S_OK;
            // The kind limits what is collected, not how far the walk goes. If bus 13 feeds bus
            // 14, which feeds output bus 10, asking at 13's output for kind 2 passes through 14
            // and collects just 10.
            if (!kind || target->kind == *kind)
                ids->insert(target->id);
            // Switched-off outputs are followed too, since enabled is not read. The walk keeps no
            // record of visited nodes, so the links must not form a loop.
            for (const Node::Stream& out : target->outputs)
                CollectBusIds(target->id, out.word, kind, ids);
            return S_OK;
        }
        // No link starts at this stream, so it is taken as an input and the walk goes up against
        // the flow. Asked at hardware input 101 in the default graph, it collects bus 10 and then
        // whatever feeds bus 10.
        for (const auto& [from, to] : links) {
            if (to != std::make_pair(nodeId, streamId))
                continue;
            Node* source = At(from.first);
            if (!kind || (source && source->kind == *kind))
                ids->insert(from.first);
            if (source)
                for (const Node::Stream& in : source->inputs)
                    CollectBusIds(from.first, in.word, kind, ids);
        }
        return S_OK;
    }
    HRESULT GetNodeName(std::int32_t id, std::u16string* name) override {
        if (!name)
            return E_POINTER;
        Node* n = At(id);
        if (!n)
            return E_INVALIDARG;
        *name = n->name.str();
        return S_OK;
    }
    // The send map: (source, send index) -> target node; unknown sends answer 0x80040209.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> sends;
    HRESULT FindSend(std::int32_t source, std::int32_t sendIndex, std::int32_t* target,
                     std::int32_t* second) override {
        if (!target || !second)
            return E_INVALIDARG;
        // These entries are set by tests and are independent of the links, so connecting or
        // disconnecting streams does not change what is found here.
        const auto it = sends.find({source, sendIndex});
        if (it == sends.end())
            return static_cast<HRESULT>(0x80040209);
        *target = it->second;
        *second = 0;
        return S_OK;
    }
    // Either out pointer may be null when the caller wants just the other, or only wants to know
    // whether the node exists.
    HRESULT GetNode(std::int32_t id, IAudioProcessor** node, std::int32_t* kind) override {
        Node* n = At(id);
        if (!n)
            return E_INVALIDARG;
        if (node)
            *node = n;
        // This is a node kind, numbered apart from the bus kinds: the hardware output answers 3,
        // and buses of all three kinds answer 2.
        if (kind)
            *kind = n->kind < 0 ? 3 : 2;
        return S_OK;
    }
    HRESULT Connect(std::int32_t from, std::int32_t out, std::int32_t to,
                    std::int32_t in) override {
        // Written ahead of the failure check, so a connection that a test makes fail still appears
        // in the order of calls.
        log.push_back("Connect " + std::to_string(from) + " -> " + std::to_string(to));
        if (HRESULT hr = Check("Connect"); FAILED(hr))
            return hr;
        Node* a = At(from);
        Node* b = At(to);
        // Direction is fixed: the first stream must be an output of the source and the second an
        // input of the target. Swapping the ends fails, as a word is looked for in the matching
        // list alone.
        if (!a || !b || Node::Find(a->outputs, out) < 0 || Node::Find(b->inputs, in) < 0)
            return E_INVALIDARG;
        // One output feeds one input and the reverse. In the default graph bus 10 must be
        // disconnected, or given a second output, before it can be connected elsewhere.
        if (Linked(from, out) || Linked(to, in))
            return E_UNEXPECTED;
        links[{from, out}] = {to, in};
        return S_OK;
    }
    HRESULT Disconnect(std::int32_t node, std::int32_t stream) override {
        log.push_back("Disconnect " + std::to_string(node));
        if (HRESULT hr = Check("Disconnect"); FAILED(hr))
            return hr;
        // The stream may be named from either end of the link. Words come from one counter, so a
        // node and word pair cannot mean both an input and an output.
        for (auto it = links.begin(); it != links.end(); ++it)
            if (it->first == std::make_pair(node, stream) ||
                it->second == std::make_pair(node, stream)) {
                // Erasing makes the iterator unusable, so the method has to return here instead of
                // going on with the loop.
                links.erase(it);
                return S_OK;
            }
        return kGraphNotConnected;
    }
    HRESULT GetConnection(std::int32_t node, std::int32_t stream, std::int32_t* other,
                          std::int32_t* otherStream) override {
        if (HRESULT hr = Check("GetConnection"); FAILED(hr))
            return hr;
        for (const auto& [from, to] : links) {
            // Tells which end the caller named, so that the answer is the opposite one. For bus 10
            // with word 100 it is (1, 101), and for node 1 with word 101 it is (10, 100).
            const bool fromSide = from == std::make_pair(node, stream);
            if (fromSide || to == std::make_pair(node, stream)) {
                const auto& peer = fromSide ? to : from;
                if (other)
                    *other = peer.first;
                if (otherStream)
                    *otherStream = peer.second;
                return S_OK;
            }
        }
        return kGraphNotConnected;
    }
    // Takes the input's position, while AddNodeInput and RemoveNodeInput deal in words. The log
    // line holds the node and the flag but not the position.
    HRESULT EnableNodeInput(std::int32_t node, std::uint32_t at, BOOL on) override {
        log.push_back("EnableNodeInput " + std::to_string(node) + " " + std::to_string(on));
        Node* n = At(node);
        return n ? n->EnableInput(at, on) : E_INVALIDARG;
    }
    HRESULT EnableNodeOutput(std::int32_t node, std::uint32_t at, BOOL on) override {
        log.push_back("EnableNodeOutput " + std::to_string(node) + " " + std::to_string(on));
        Node* n = At(node);
        return n ? n->EnableOutput(at, on) : E_INVALIDARG;
    }
    HRESULT AddNodeInput(std::int32_t node, std::int32_t* stream) override {
        log.push_back("AddNodeInput " + std::to_string(node));
        if (HRESULT hr = Check("AddNodeInput"); FAILED(hr))
            return hr;
        Node* n = At(node);
        if (!n || !stream)
            return E_INVALIDARG;
        *stream = n->NewInput();
        return S_OK;
    }
    HRESULT RemoveNodeInput(std::int32_t node, std::int32_t stream) override {
        log.push_back("RemoveNodeInput " + std::to_string(node));
        Node* n = At(node);
        // A stream in use is refused, so that no link is left pointing at a word its node no
        // longer has. Callers must disconnect first.
        if (!n || Linked(node, stream))
            return E_INVALIDARG;
        return n->RemoveInputStream(stream);
    }
    HRESULT AddNodeOutput(std::int32_t node, std::int32_t* stream) override {
        log.push_back("AddNodeOutput " + std::to_string(node));
        if (HRESULT hr = Check("AddNodeOutput"); FAILED(hr))
            return hr;
        Node* n = At(node);
        if (!n || !stream)
            return E_INVALIDARG;
        *stream = n->NewOutput();
        return S_OK;
    }
    HRESULT RemoveNodeOutput(std::int32_t node, std::int32_t stream) override {
        log.push_back("RemoveNodeOutput " + std::to_string(node));
        Node* n = At(node);
        if (!n || Linked(node, stream))
            return E_INVALIDARG;
        return n->RemoveOutputStream(stream);
    }
    HRESULT GetMainBus(IAudioBus** bus) override {
        if (!bus)
            return E_INVALIDARG;
        *bus = mainBus < 0 ? nullptr : At(mainBus);
        // Having no main bus is a success with a null pointer, so callers must test the pointer or
        // compare with S_OK.
        return mainBus < 0 ? S_FALSE : S_OK;
    }
    HRESULT EnsureMainBus(IAudioBus** bus) override {
        if (!bus)
            return E_INVALIDARG;
        // An existing main bus is returned with S_FALSE and leaves no log line, so the log shows
        // the call that had to make one.
        if (mainBus >= 0) {
            *bus = At(mainBus);
            return S_FALSE;
        }
        log.push_back("EnsureMainBus");
        if (HRESULT hr = Check("EnsureMainBus"); FAILED(hr))
            return hr;
        // Made as a surround bus of kind 2 with the next free id, 13 in a fresh default graph. It
        // is not connected to the hardware output; that is left to the caller.
        Node* made = AddBus(2, 2, u"Main");
        mainBus = made->id;
        *bus = made;
        return S_OK;
    }

    // Kind 3 stands for all three lists together, here and in GetBusByIndex; the methods that work
    // on the order of one list refuse it.
    HRESULT GetBusCount(std::uint32_t* count, std::int32_t kind) override {
        if (!count || kind < 0 || kind > 3)
            return E_INVALIDARG;
        *count = static_cast<std::uint32_t>(
            kind == 3 ? lists[0].size() + lists[1].size() + lists[2].size() : lists[kind].size());
        return S_OK;
    }
    HRESULT CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t flags,
                      IAudioBus** bus) override {
        log.push_back("CreateBus " + std::to_string(kind) + " " + std::to_string(id) + " " +
                      std::to_string(flags));
        if (HRESULT hr = Check("CreateBus"); FAILED(hr))
            return hr;
        if (kind < 0 || kind > 2)
            return E_INVALIDARG;
        // An existing id is refused unless it is provisional, in which case MakeBus replaces the
        // automatic track with the requested bus.
        if (nodes.count(id) && !provisionalTracks.count(id))
            return E_UNEXPECTED;
        Node* made = MakeBus(kind, id, flags);
        made->NewOutput();
        if (bus)
            *bus = made;
        return S_OK;
    }
    HRESULT GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) override {
        if (!bus || kind < 0 || kind > 3)
            return E_INVALIDARG;
        // For kind 3 the lists are joined in the order 0, 1, 2. With sizes 2, 1 and 3, index 2 is
        // the only bus of kind 1 and index 3 the first of kind 2.
        std::vector<std::int32_t> all;
        for (int k = 0; k < 3; ++k)
            if (kind == 3 || kind == k)
                all.insert(all.end(), lists[k].begin(), lists[k].end());
        if (index >= all.size())
            return E_INVALIDARG;
        return GetBus(all[index], bus);
    }
    HRESULT GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) override {
        if (!position)
            return E_POINTER;
        if (kind < 0 || kind > 2)
            return E_INVALIDARG;
        const auto it = std::find(lists[kind].begin(), lists[kind].end(), id);
        if (it == lists[kind].end())
            return E_INVALIDARG;
        *position = static_cast<std::int32_t>(it - lists[kind].begin());
        return S_OK;
    }
    HRESULT MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) override {
        if (kind < 0 || kind > 2 || from >= lists[kind].size() || to >= lists[kind].size())
            return E_INVALIDARG;
        const std::int32_t id = lists[kind][from];
        // The target is the position after the move: moving 0 to 2 in 10, 11, 12 gives 11, 12, 10.
        // Once the entry is taken out, the last allowed target is the end of the list, where
        // insertion is still valid.
        lists[kind].erase(lists[kind].begin() + from);
        lists[kind].insert(lists[kind].begin() + to, id);
        return S_OK;
    }
    HRESULT GetBus(std::int32_t id, IAudioBus** bus) override {
        Node* n = At(id);
        if (!bus || !n || n->kind < 0)
            return E_INVALIDARG;
        *bus = n;
        return S_OK;
    }
    HRESULT DeleteBus(std::int32_t id) override {
        log.push_back("DeleteBus " + std::to_string(id));
        Node* n = At(id);
        if (!n || n->kind < 0)
            return E_INVALIDARG;
        // Drops links on both sides of the bus. The step comes from erase or from next, because an
        // erased iterator cannot be advanced.
        for (auto it = links.begin(); it != links.end();)
            it = it->first.first == id || it->second.first == id ? links.erase(it) : std::next(it);
        // The list is found through the node's kind, so this has to come before the node itself is
        // destroyed further down.
        auto& list = lists[n->kind];
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        // Without this, GetMainBus would answer S_OK with a null pointer for an id that is gone.
        if (mainBus == id)
            mainBus = -1;
        nodes.erase(id);
        return S_OK;
    }
    HRESULT GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                        std::uint32_t count) override {
        if (!order || kind < 0 || kind > 2 || count > lists[kind].size())
            return E_INVALIDARG;
        // Copies the first entries of the list, as many as asked for; a count of 0 gives an empty
        // order and is not an error.
        order->assign(lists[kind].begin(), lists[kind].begin() + count);
        return S_OK;
    }
    HRESULT SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) override {
        if (kind < 0 || kind > 2 || order.size() != lists[kind].size())
            return E_INVALIDARG;
        // Only the number of ids is checked, so the caller must pass the same ids in a new order;
        // the new list is taken as it is.
        lists[kind].assign(order.begin(), order.end());
        return S_OK;
    }
    HRESULT SetSampleRate(std::uint32_t) override { return S_OK; }
    void BeginEdit(std::uint32_t reason) override {
        // The reason goes into the log alone; edits made outside the brackets work just the same.
        ++openEdits;
        log.push_back("BeginEdit " + std::to_string(reason));
    }
    void EndEdit() override {
        --openEdits;
        log.push_back("EndEdit");
    }

    HRESULT UpdateNode(std::int32_t id, std::int32_t what) override {
        log.push_back("UpdateNode " + std::to_string(id) + " " + std::to_string(what));
        return At(id) ? S_OK : E_INVALIDARG;
    }
    HRESULT SetOutputStreamWord(std::int32_t id, std::uint32_t output,
                                std::uint32_t value) override {
        // The log line is written before the node and the output index are checked. The index is a
        // position in the node's outputs, not a stream word.
        log.push_back("SetOutputStreamWord " + std::to_string(id) + " " + std::to_string(output) +
                      " " + std::to_string(value));
        Node* n = At(id);
        if (!n || output >= n->outputs.size())
            return E_INVALIDARG;
        n->outputs[output].sendWord = value;
        return S_OK;
    }
    HRESULT GetHardwareOutput(std::uint32_t index, IAudioProcessor** node,
                              std::int32_t* id) override {
        if (HRESULT hr = Check("GetHardwareOutput"); FAILED(hr))
            return hr;
        if (index != 0)
            return E_INVALIDARG;
        if (node)
            *node = hardware;
        if (id)
            *id = kHardwareId;
        return S_OK;
    }
    HRESULT PrepareRemoveNode(std::int32_t id, std::uint32_t flags) override {
        // Records the call and leaves the graph as it was; the bus goes away with DeleteBus.
        log.push_back("PrepareRemoveNode " + std::to_string(id) + " " + std::to_string(flags));
        return At(id) ? S_OK : E_INVALIDARG;
    }
    HRESULT GetStreamObject(std::int32_t id, std::int32_t selector,
                            ITopologyStreamCapture** object) override {
        // Selector 3 is the one that is answered. Asking again for the same node returns the same
        // capture object, so its recorded state carries over between calls.
        if (!At(id) || selector != 3 || !object)
            return E_INVALIDARG;
        *object = &captures[id];
        return S_OK;
    }
    HRESULT SetNodeScrubMode(std::int32_t id, std::int32_t part, std::int32_t mode) override {
        log.push_back("SetNodeScrubMode " + std::to_string(id) + " " + std::to_string(part) + " " +
                      std::to_string(mode));
        return At(id) ? S_OK : E_INVALIDARG;
    }

private:
    // Keyed by the bare method name, while log lines also carry the arguments.
    HRESULT Check(const std::string& call) {
        const auto it = failures.find(call);
        return it == failures.end() ? S_OK : it->second;
    }
    // Checks both ends of the links, so it works for an input as well as an output word.
    bool Linked(std::int32_t node, std::int32_t stream) {
        for (const auto& [from, to] : links)
            if (from == std::make_pair(node, stream) || to == std::make_pair(node, stream))
                return true;
        return false;
    }
    // Callers must pass a kind from 0 to 2, as it indexes the lists, and an id that is free or
    // provisional. The bus comes without an output; each caller adds one itself.
    Node* MakeBus(std::int32_t kind, std::int32_t id, std::uint32_t flags) {
        // The automatic track under this id goes first, both from the track order and from the
        // nodes. If 13 was provisional and is now made as another kind, it is listed under that
        // kind alone. Pointers to the old node are no longer valid.
        if (provisionalTracks.erase(id)) {
            auto& tracks = lists[ITopologyManager::kListTracks];
            tracks.erase(std::remove(tracks.begin(), tracks.end(), id), tracks.end());
            nodes.erase(id);
        }
        auto node = std::make_unique<Node>(id, kind, flags, &nextWord);
        Node* raw = node.get();
        nodes[id] = std::move(node);
        lists[kind].push_back(id);
        return raw;
    }
    // Stores the link with no checks and no log line. Connect does its own checking; this is for
    // the constructor and Feed.
    void Join(std::int32_t from, std::int32_t out, std::int32_t to, std::int32_t in) {
        links[{from, out}] = {to, in};
    }
};

// The same sequence of exchanges runs for saving and loading, so both agree on the layout by
// construction. A change of order or fields here changes the saved form, which is accepted for
// version 0 alone.
inline HRESULT FakeGraphImage::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    FakeTopologyGraph& g = *m_graph;
    const bool writing = ddx->IsWriting();
    HRESULT hr = S_OK;
    // Exchanges one four-byte value and keeps the first failure in hr. After that it does nothing
    // more, so calls can be chained with ||, and a false result means that hr holds the error.
    auto word = [&](auto& v) {
        static_assert(sizeof v == 4);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeBytes(4, &v);
        return SUCCEEDED(hr);
    };
    // A count read from the file is held to what a test graph can have.
    auto count = [&](std::uint32_t& n) { return word(n) && n <= 4096; };
    // The count goes first so that a load can size the list before it reads into it. A false
    // result may also mean a count above 4096 while hr is still a success, which is why callers
    // fall back to STG_E_READFAULT.
    auto streams = [&](std::vector<FakeGraphNode::Stream>& list) {
        std::uint32_t n = static_cast<std::uint32_t>(list.size());
        if (!count(n))
            return false;
        list.resize(n, FakeGraphNode::Stream{0});
        for (FakeGraphNode::Stream& s : list) {
            // The flag travels as a four-byte integer, since word accepts no other size, and any
            // value but 0 reads back as enabled.
            std::uint32_t enabled = s.enabled ? 1 : 0;
            if (!word(s.word) || !word(enabled) || !word(s.channels) || !word(s.sendWord))
                return false;
            s.enabled = enabled != 0;
        }
        return true;
    };
    if (!word(g.nextWord) || !word(g.nextId) || !word(g.mainBus))
        return FAILED(hr) ? hr : E_FAIL;
    std::uint32_t nodes = static_cast<std::uint32_t>(g.nodes.size());
    if (!count(nodes))
        return FAILED(hr) ? hr : STG_E_READFAULT;
    auto it = g.nodes.begin();
    // Nodes that are read gather here, and lists and links in locals further down, so a file that
    // ends early leaves the graph's own nodes, lists and links in place.
    std::map<std::int32_t, std::unique_ptr<FakeGraphNode>> loaded;
    for (std::uint32_t i = 0; i < nodes; ++i) {
        std::int32_t id = 0, kind = 0;
        std::uint32_t surround = 0;
        FakeGraphNode* node = nullptr;
        // Nodes are written in rising order of id, as the map holds them. The order of the buses
        // is saved separately with the lists.
        if (writing) {
            node = (it++)->second.get();
            id = node->id;
            kind = node->kind;
            surround = node->surround ? 1 : 0;
        }
        if (!word(id) || !word(kind) || !word(surround))
            return hr;
        if (!writing) {
            // The constructor takes flags, so the saved surround value is turned back into flag 2.
            // The node gets this graph's counter, not that of the graph it was saved from.
            auto made = std::make_unique<FakeGraphNode>(id, kind, surround ? 2u : 0u, &g.nextWord);
            node = made.get();
            loaded[id] = std::move(made);
        }
        if (FAILED(hr = ddx->ExchangeString(&node->name)) || !streams(node->inputs) || !streams(node->outputs))
            return FAILED(hr) ? hr : STG_E_READFAULT;
    }
    std::vector<std::int32_t> lists[3];
    for (int k = 0; k < 3; ++k) {
        // Starts from the current list in both directions. When saving these are the values
        // written; when loading the list is resized to the count read and each entry is
        // overwritten.
        lists[k] = g.lists[k];
        std::uint32_t n = static_cast<std::uint32_t>(lists[k].size());
        if (!count(n))
            return FAILED(hr) ? hr : STG_E_READFAULT;
        lists[k].resize(n);
        for (std::int32_t& id : lists[k])
            if (!word(id))
                return hr;
    }
    // Links are flattened to source node, output word, target node, input word. The default
    // graph's first one becomes 10, 100, 1, 101.
    std::vector<std::array<std::int32_t, 4>> links;
    for (const auto& [from, to] : g.links)
        links.push_back({from.first, from.second, to.first, to.second});
    std::uint32_t n = static_cast<std::uint32_t>(links.size());
    if (!count(n))
        return FAILED(hr) ? hr : STG_E_READFAULT;
    links.resize(n);
    for (auto& link : links)
        for (std::int32_t& v : link)
            if (!word(v))
                return hr;
    // Saving ends here, so that the replacement below happens on a load alone.
    if (writing)
        return S_OK;
    // Destroys the old nodes, so pointers a test took before the load are no longer valid. Loaded
    // nodes start with empty bins and no effects chain, as neither is part of the image.
    g.nodes = std::move(loaded);
    // The old pointer led to a node that was just destroyed, so it is looked up again; it is null
    // if the image has no node 1.
    g.hardware = g.At(FakeTopologyGraph::kHardwareId);
    for (int k = 0; k < 3; ++k)
        g.lists[k] = std::move(lists[k]);
    g.links.clear();
    for (const auto& link : links)
        g.links[{link[0], link[1]}] = {link[2], link[3]};
    // The marks belonged to the replaced nodes. A mark left behind would let CreateBus replace a
    // loaded bus that has the same id.
    g.provisionalTracks.clear();
    return S_OK;
}

}  // namespace vexil_test
