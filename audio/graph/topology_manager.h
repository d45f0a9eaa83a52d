// CTopologyManager: the keeper of a project's processing graph: the one
// audio source, the buses (one owner each, three ordered id lists by bus
// kind; kind 1, the track buses, gives the track display order), the plain
// connection map between node streams, the node id counter, and the topology
// lock between the user interface and the audio thread. Every change that a
// running engine may see is made under an edit guard (CTopologyEditGuard,
// which brackets BeginEdit/EndEdit): the outermost guard on the render
// engine's current topology takes the lock while the engine runs, and its
// release resynchronises the streams, chases, rebuilds and relocates as its
// reasons ask. Failures are also left in the engine's last-error word unless
// noted. One per project, owned by the audio document. User-interface thread,
// except TryLockForRound/UnlockAfterRound (the audio thread) and the counts.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/mix_schedule.h"
#include "audio/graph/surround_config.h"
#include "foundation/persist/persist_object.h"
#include "foundation/threads/recursive_lock.h"
#include "interfaces/topology_manager.h"

class IAudioDocument;
class CAudDocument;
class CAudTrack;
class CRackInputService;
class CBaseAudioStream;
class CClickGraph;
class CVUMeterServer;
class IRenderEngine;

// Installs the maker of file renderers (interfaces/audio_renderer.h); what it
// makes must also be an IAudioRenderer and a CAudioProcessor (anything else is
// refused with E_UNEXPECTED).
void SetFileRendererMaker(FileRendererMaker maker);

// The engine-wide pending relocate position (song samples), NO_RELOCATE
// when none is pending. Written inside an edit guard, consumed by its release.
void SetPendingRelocate(std::int32_t position);
std::int32_t GetPendingRelocate();

class CTopologyManager;
class CTopologyStreamCapture;

// The topology's saved form (class 0x2002, versions 0 to 6, each in its own
// nested chunk): the persisted-object face that hands every version to the
// topology's own Persist.
class CTopologyPersist final : public CZrbPersistObject {
public:
    explicit CTopologyPersist(CTopologyManager* owner);
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    CTopologyManager* m_owner;
};

class CTopologyManager final : public ITopologyManager, public IMixInputPusher {
public:
    static constexpr std::int32_t kListCount = 3;
    // The special track's bus id: never a node id.
    static constexpr std::uint32_t kReservedNodeId = 2047;
    // Node kinds answered by GetNode.
    static constexpr std::int32_t kNodeSource = 1;
    static constexpr std::int32_t kNodeBus = 2;
    static constexpr std::int32_t kNodeRenderer = 3;
    // A processor the graph keeps but does not own (AddProcessorNode).
    static constexpr std::int32_t kNodeProcessor = 4;
    // CreateBus flags.
    static constexpr std::uint32_t kCreateAttachAutomation = 0x1;
    static constexpr std::uint32_t kCreateSurround = 0x2;

    // A topology without a document or source (the document's own creation
    // path supplies them later, or not at all in tests of the registry).
    CTopologyManager();
    ~CTopologyManager() override;
    CTopologyManager(const CTopologyManager&) = delete;
    CTopologyManager& operator=(const CTopologyManager&) = delete;

    // The full creation: the document (not owned), the first node id (the
    // source's). E_POINTER for a null out or document; a failure to make the
    // source is returned and nothing is written to the out.
    friend HRESULT CreateTopologyManager(ITopologyManager** topology, IAudioDocument* document,
                                         std::uint32_t firstNodeId);

    // ---- Graph slots
    HRESULT GetSampleRate(std::uint32_t* rate) override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    IAudioSource* GetAudioSource() override;
    HRESULT AllocNodeId(std::uint32_t* id, BOOL consume) override;
    std::int32_t GetSourceLead() override;
    HRESULT GetBusCount(std::uint32_t* count, std::int32_t kind) override;
    HRESULT CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t flags,
                      IAudioBus** bus) override;
    HRESULT GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) override;
    // An absent id is not recorded.
    HRESULT GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) override;
    // Out-of-range positions are not recorded.
    HRESULT MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) override;
    // An unknown id is not recorded.
    HRESULT GetBus(std::int32_t id, IAudioBus** bus) override;
    HRESULT CollectBusIds(std::int32_t nodeId, std::int32_t streamId, const std::int32_t* kind,
                          std::set<std::int32_t>* ids) override;
    HRESULT DeleteBus(std::int32_t id) override;
    HRESULT GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                        std::uint32_t count) override;
    HRESULT GetBusIdSet(std::int32_t kind, std::set<std::int32_t>* ids,
                        std::uint32_t count) override;
    HRESULT SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) override;
    HRESULT GetNode(std::int32_t id, IAudioProcessor** node, std::int32_t* kind) override;
    HRESULT Connect(std::int32_t sourceNode, std::int32_t sourceOutput, std::int32_t targetNode,
                    std::int32_t targetInput) override;
    HRESULT Disconnect(std::int32_t node, std::int32_t stream) override;
    HRESULT DisconnectNode(std::int32_t node) override;
    HRESULT GetConnection(std::int32_t node, std::int32_t stream, std::int32_t* otherNode,
                          std::int32_t* otherStream) override;
    // A parameter a node keeps for one of its inputs (the hardware renderer's
    // output levels, numbered by input id) belongs to the node that feeds the
    // input. The container itself (S_FALSE) when nothing feeds it;
    // E_INVALIDARG for a container that is no node, E_POINTER without out.
    HRESULT FindParamOwner(std::int32_t container, std::uint32_t parameter,
                           std::int32_t* owner) override;
    // A node's stream edits, guarded; they touch neither the connection map
    // nor formats. E_FAIL for an unknown node.
    HRESULT AddNodeInput(std::int32_t node, std::int32_t* stream) override;
    HRESULT RemoveNodeInput(std::int32_t node, std::int32_t stream) override;
    HRESULT AddNodeOutput(std::int32_t node, std::int32_t* stream) override;
    HRESULT RemoveNodeOutput(std::int32_t node, std::int32_t stream) override;
    // Saved copies of the connection map (temporary routing); a pop with
    // nothing saved: E_ACCESSDENIED.
    HRESULT PushConnections() override;
    HRESULT PopConnections() override;
    HRESULT SuspendChase() override;
    // The outermost resume runs one guarded edit (reasons 0x1F with `chase`,
    // else 0x17) that relocates to `position` with `relocate`. Always S_OK.
    HRESULT ResumeChase(BOOL chase, BOOL relocate, std::int32_t position) override;
    std::int32_t GetChaseSuspendCount() override { return m_chaseSuspend.load(); }
    HRESULT GetSurroundConfig(CSurroundConfig* config) override;
    CSurroundConfig* GetSurroundConfigPtr() override { return &m_surround; }
    // Copies the configuration in and applies it to every bus and the
    // hardware renderer (E_INVALIDARG for null).
    HRESULT SetSurroundConfig(const CSurroundConfig* config) override;
    BOOL IsOutputStereo(std::int32_t node, std::int32_t stream) override;
    // A bus's name, or its numbered default by kind (never fails for a
    // bus that exists; E_POINTER for null, E_INVALIDARG for an unknown id).
    HRESULT GetBusName(std::int32_t id, std::u16string* name) override;
    // Sends (topology_sends.cpp): a send is a node output above the main one, named by its
    // stream id; the second value FindSend answers is the output's position.
    HRESULT FindSend(std::int32_t source, std::int32_t sendIndex, std::int32_t* target,
                     std::int32_t* second) override;
    HRESULT GetNodeName(std::int32_t id, std::u16string* name) override;
    HRESULT GetSendPrePost(std::int32_t node, std::int32_t stream) override;
    HRESULT SetSendPrePost(std::int32_t node, std::int32_t stream, BOOL post) override;
    HRESULT GetSendLink(std::int32_t node, std::int32_t stream) override;
    HRESULT SetSendLink(std::int32_t node, std::int32_t stream, BOOL link) override;
    HRESULT IsSendPanUnlinked(std::int32_t node, std::uint32_t position) override;
    HRESULT SetSendPanLink(std::int32_t node, std::uint32_t position, BOOL linked) override;
    // The topology's saved form, with a reference (E_INVALIDARG for null,
    // not recorded).
    HRESULT GetPersist(IPersistStreamInit** persist) override;

    // ---- Mixing state (the solo bus set, control bypass per bus kind)
    // A kind outside 0..3 (3: all kinds) is refused with E_INVALIDARG.
    HRESULT SetControlBypass(std::int32_t kind, BOOL bypass) override;
    HRESULT IsControlBypassed(std::int32_t kind) override;
    // Makes or removes a bus's route controls (or the hardware renderer's
    // output controls) and hands them to the mixer pins they steer.
    HRESULT AttachNodeAutomation(std::int32_t id, BOOL attach) override;
    // Hands the controls of a node's output to a bus input, whatever the
    // connection map says.
    HRESULT RelinkInputControls(std::int32_t sourceNode, std::int32_t sourceOutput,
                                std::int32_t targetBus, std::int32_t targetInput) override;
    HRESULT IsBusOutputPreFader(std::int32_t id, std::uint32_t output) override;
    // Stores the flag on the output and hands it to the mixer input the
    // output feeds (E_UNEXPECTED, flag kept, when that is not a bus), then
    // re-evaluates track solo.
    HRESULT SetBusOutputPreFader(std::int32_t id, std::uint32_t output, BOOL preFader) override;
    HRESULT IsBusOutputModeSet(std::int32_t id, std::uint32_t output) override;
    HRESULT SetBusOutputMode(std::int32_t id, std::uint32_t output, std::uint32_t mode) override;
    // Silences the bus inputs fed by tracks that solo mutes; sends taken
    // before the fader stay heard. E_ACCESSDENIED without a source.
    HRESULT ApplySolo() override;
    HRESULT SetTrackGain(std::int32_t trackId, double gain) override;
    HRESULT SetTrackPhase(std::int32_t trackId, std::int32_t phase) override;
    // Membership of the solo bus set; a change takes a rebuild guard, and
    // the rebuild applies it (ApplyBusSolo).
    HRESULT SetBusSolo(std::int32_t id, BOOL solo) override;
    HRESULT IsBusSoloed(std::int32_t id) override;
    HRESULT IsAnyBusSoloed() override;
    // Sets the input-mode flag of the source's document track (under an edit
    // guard, so that no round reads it half way); the buffer settings size
    // the preview picture's own store and change nothing in the graph.
    HRESULT SetBusMonitorMode(std::int32_t sourceId, std::int32_t mode, std::int32_t state,
                              std::uint32_t bufferPages, std::uint32_t sampleFrequency) override;
    // Sets every bus output's solo-mute word from the solo bus set.
    HRESULT ApplyBusSolo();

    // ---- Whole-graph operations and the push of samples
    // Both block figures to the source, every bus and every file renderer
    // (never the hardware renderer), then kept. E_ACCESSDENIED without a
    // source (not recorded).
    HRESULT SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock);
    // Renderers (the hardware one only in real time), the source, then
    // every bus; the first failure. E_ACCESSDENIED without a source.
    HRESULT StopGraph() override;
    HRESULT PauseGraph() override;
    HRESULT RunGraph() override;
    // The render engine drives the project's audio source as the graph's root.
    IAudioSource* GetRootSource() override;
    // Seeks the source to a sample position and gives every bus that
    // position's reference time (100-ns units) as its start time.
    HRESULT SeekGraph(std::int32_t position, BOOL engine);
    // The mix jobs one round takes (at least 1): track buses, other buses
    // with a connected output, and the hardware renderer's enabled inputs.
    std::uint32_t CountMixJobs();
    // A sample arriving at a bus input: put in, and when the bus can mix
    // (or passes through) its outputs are pushed on by exactly one thread.
    // S_FALSE for a disabled input or when this call did not push.
    HRESULT PushInput(IAudioProcessor* node, std::uint32_t input, IMediaSample* sample,
                      CMixSchedule* schedule) override;
    // Pulls each enabled output and hands it to the node it feeds (buses
    // through the schedule when there is one). S_FALSE when an output had
    // nothing, which ends the push.
    HRESULT PushOutputs(CAudioBus* bus, CMixSchedule* schedule);
    std::uint32_t GetBlockSize() const { return m_blockSize; }
    std::uint32_t GetSecondBlock() const { return m_secondBlock; }

    // ---- Format propagation along the routing
    // Hands a node's enable state and channel counts to the inputs its
    // outputs feed and records each output's target, then does the same
    // downstream; the ids of the buses reached are added to `reached` when
    // given. S_FALSE for null or the audio source (its streams are the
    // rebuild's). A cycle in the map ends the walk where it closes.
    HRESULT PropagateFrom(CAudioProcessor* node, std::set<std::int32_t>* reached = nullptr);
    HRESULT PropagateNodeFormat(CAudioProcessor* node);
    // Disables the inputs of every bus not in `reached` and propagates that.
    HRESULT PropagateUnfedBuses(const std::set<std::int32_t>& reached);
    // Enables each hardware renderer input (but the placeholder) whose
    // feeding bus has an enabled input; their number is what a round waits for.
    HRESULT UpdateHardwareRendererInputs();
    // Re-applies every track's solo-mute, gain and phase to the bus input
    // its track bus's main output feeds. E_ACCESSDENIED without a source
    // or document.
    HRESULT RefreshTrackInputs();
    // Enable state of a node's stream; a change is guarded and propagated.
    HRESULT EnableNodeInput(std::int32_t node, std::uint32_t position, BOOL enable) override;
    HRESULT EnableNodeOutput(std::int32_t node, std::uint32_t position, BOOL enable) override;
    HRESULT GetMainBus(IAudioBus** bus) override;
    // The main bus, made on first use (surround, named, feeding the
    // hardware renderer's surround input): S_FALSE when it existed.
    HRESULT EnsureMainBus(IAudioBus** bus) override;
    // The project has reached its engine host: the hardware renderer and its
    // output buses are made under an edit guard (S_FALSE when they exist).
    HRESULT ConnectGraph() override;
    HRESULT SetBusSurround(std::int32_t id, BOOL surround) override;
    HRESULT IsBusSurround(std::int32_t id) override;
    HRESULT SetBusInterleave(std::int32_t id, std::int32_t channels) override;
    // Moves a bus with its connections and solo state into another
    // topology; *newId is its id there (renumbered when the id is taken).
    // E_POINTER null out, E_INVALIDARG the same topology, E_UNEXPECTED a
    // foreign one, E_FAIL an unknown bus or an exception while copying.
    HRESULT TransferBus(ITopologyManager* target, std::int32_t* newId, std::int32_t busId);
    HRESULT TransferBus(std::int32_t id, ITopologyManager* other) override;
    HRESULT ExchangeTrackSource(std::int32_t trackId, ITopologyManager* other) override;

    // ---- Renderers (the hardware renderer and file renderers, by node id)
    HRESULT GetRendererCount(std::uint32_t* count) override;
    HRESULT CreateRenderer(std::uint32_t kind, IAudioRenderer** renderer) override;
    HRESULT GetRendererByIndex(std::uint32_t position, IAudioRenderer** renderer) override;
    HRESULT GetRenderer(std::int32_t id, IAudioRenderer** renderer) override;
    HRESULT RemoveRenderer(std::int32_t id) override;
    // Makes the hardware renderer with its output buses on first use;
    // S_FALSE when it exists.
    HRESULT EnsureHardwareRenderer();
    // One output bus per hardware renderer input (the placeholder and each
    // pair), named and connected; existing ones are only named again. The
    // bus feeding the surround input becomes the main bus.
    HRESULT SyncOutputBuses();
    CHwRenderer* GetHardwareRenderer() const { return m_hwRenderer; }
    // The renderer with a node id as a graph node, or null.
    CAudioProcessor* GetRendererProcessor(std::int32_t id);

    // ---- Meters
    HRESULT CreateMeter(std::int32_t busId, std::uint32_t point, IVUMeter** meter) override;
    HRESULT GetMeter(std::int32_t nodeId, std::uint32_t point, IVUMeter** meter) override;
    HRESULT GetMeterHistory(std::int32_t busId, std::uint32_t point,
                            IVUMeterHistory** history) override;
    HRESULT IsMeterActive(std::int32_t busId, std::uint32_t point) override;
    HRESULT RefreshGraphMeterFormats() override;
    HRESULT ResetGraphMeterAccumulators() override;
    HRESULT ResetNodes() override;
    HRESULT SetMeterLookupMode(std::int32_t busId, std::uint32_t point,
                               std::uint32_t mode) override;
    // The level-history recorder of a bus point as a start/stop object:
    // selector is the meter point. Made on first ask for a point that has a
    // meter and kept with the topology; it finds the point's meter afresh on
    // every start and stop, so a rebuilt stream is followed.
    HRESULT GetStreamObject(std::int32_t id, std::int32_t selector,
                            ITopologyStreamCapture** object) override;
    // The meter server of a bus point (3: a track bus's track stream);
    // E_ACCESSDENIED while chase is suspended, VFW_E_NOT_CONNECTED for
    // points 1 and 2 of an unconnected bus, E_NOTIMPL for other points and
    // for point 3 of other buses, E_FAIL when the point has no meter.
    HRESULT GetMeterSource(std::int32_t busId, std::uint32_t point, CVUMeterServer** server);

    // ---- Whole-graph queries and the sample allocator's callback
    // Brings every bus (kinds 0, 1, 2 in list order) and the hardware
    // renderer to the topology's surround format, under a guard.
    HRESULT ApplySurroundConfig();
    // Adds the effects of every bus's chain to *total.
    HRESULT CountEffects(std::uint32_t* total);
    // The audio source's loop remix streams, playing or not (0 without a
    // source).
    HRESULT CountLoopStreams(std::uint32_t* count);
    BOOL HasNoSoftSynthEffects();
    // Gives back the media samples the buses and the hardware renderer
    // hold; S_FALSE (refused) while the audio thread may be rendering this
    // topology outside an edit. A second call does nothing until an edit
    // guard on a running engine clears the released flag.
    HRESULT ReleaseGraphSamples(std::uint32_t unused);
    HRESULT ReleaseBusEntryBuffers(CAudioBus* bus);

    // ---- What other subsystems' edits ask of the graph by node id
    // The data model's bus routing and topology restore call these through
    // the graph's interface.
    // A node's streams changed (`what` non-zero): the graph is rebuilt
    // before it plays again. E_INVALIDARG for an unknown node.
    HRESULT UpdateNode(std::int32_t id, std::int32_t what) override;
    // An output's send word; E_INVALIDARG for an unknown bus or output.
    HRESULT SetOutputStreamWord(std::int32_t id, std::uint32_t output, std::uint32_t value) override;
    HRESULT GetOutputStreamWord(std::int32_t id, std::uint32_t output, std::uint32_t* value);
    // Hardware output 0 is the hardware renderer (its node and id; either
    // out may be null); E_INVALIDARG otherwise.
    HRESULT GetHardwareOutput(std::uint32_t index, IAudioProcessor** node, std::int32_t* id) override;
    // Releases the samples a bus holds before it goes.
    HRESULT PrepareRemoveNode(std::int32_t id, std::uint32_t flags) override;
    // The scrub mode (0 or 1) of a part (0 to 2) of a node; E_INVALIDARG
    // for other values or an unknown node.
    HRESULT SetNodeScrubMode(std::int32_t id, std::int32_t part, std::int32_t mode) override;

    HRESULT AddProcessorNode(IAudioProcessor* node, std::int32_t* id) override;
    HRESULT RemoveProcessorNode(std::int32_t id) override;
    HRESULT CheckFileRenderers() override;
    // What an offline render asks when it ends or fails: whether every
    // file renderer could write to the end (CheckFileRenderers).
    HRESULT GetFileRenderOutcome() override { return CheckFileRenderers(); }
    // A failed or cancelled offline render: every file renderer closes its
    // files and deletes them, so that no partial file is left.
    void DiscardRenderedFiles() override;
    // Flag bits of an effects request.
    static constexpr std::uint32_t kEffectsDiscontinuity = 0x1;
    static constexpr std::uint32_t kEffectsAtLoopEnd = 0x2;
    // Before a round's streams are delivered: the effects chain of every bus
    // with an enabled input queues one output request of `frames` frames.
    // Nothing while the engine scrubs; the first failure is returned.
    HRESULT QueueEffectsRequests(std::uint32_t frames, BOOL discontinuity, BOOL atLoopEnd);
    // One pass of every processor node that feeds a bus (a routed rack
    // synth): the node renders `frames` frames starting at `start`
    // (reference time) into a fresh sample on its input 0; each routed
    // output is pushed into the bus input it feeds, each unrouted one is
    // taken and dropped so that nothing backs up inside the node. Rendering
    // threads, with the round's lock held. The first failure is returned.
    HRESULT StreamProcessorNodes(std::int64_t start, std::int32_t frames, BOOL discontinuity,
                                 CMixSchedule* schedule);
    // Whether some processor node feeds a bus (the round then streams them).
    bool HasRoutedProcessorNodes() const { return m_routedProcessors.load() != 0; }
    HRESULT GetNodeScrubMode(std::int32_t id, std::int32_t part, std::int32_t* mode);

    // ---- The edit bracket: BeginEdit acquires a guard, EndEdit releases
    // the most recent one. A bracket on a topology that is not the render
    // engine's current one does nothing at all.
    void BeginEdit(std::uint32_t reason) override;
    void EndEdit() override;
    // One bracket of the default reasons: the source is resynchronised and the
    // disk reader reads ahead again. Nothing while this is not the render
    // engine's current topology.
    void RefreshEngine() override;
    // Releases the bracket opened for a project edit as an outermost guard
    // with the rebuild mode as its reasons and, with `resync`, a pending
    // relocation to the sample position.
    void CloseProjectEdit(std::uint32_t mode, BOOL resync, std::int64_t samplePosition) override;

    // ---- Neighbours' operations
    HRESULT GetNextTrackId(std::int32_t* id, BOOL reserve) override;
    // Counted holds on the graph's audio source, one per call.
    BOOL NeedsNoHold(std::int32_t trackIndex, std::int32_t side) override;
    HRESULT HoldSource(std::int32_t trackIndex, std::int32_t side, IUnknown** hold) override;
    BOOL IsRenderable() override { return m_rebuildPending.load() ? FALSE : TRUE; }
    BOOL MustRebuild() override { return m_rebuildPending.load() ? TRUE : FALSE; }
    void HoldRouteSteps() override { ++m_routeStepHolds; }
    HRESULT ReleaseRouteSteps() override;
    // Brings the running graph into step with the project: which track
    // streams run, channel counts, pass-through, propagation, renderer
    // inputs, track solo/gain/phase. Clears the pending flag and counts.
    // Without a project document only the solo set is applied. RebuildGraph
    // uses the source's playing state;
    // RebuildGraphFor (a transport start) re-sends rate and block sizes.
    HRESULT RebuildGraph() override;
    HRESULT RebuildGraphFor(BOOL transport) override;
    HRESULT RebuildGraphWith(BOOL playing, BOOL force);

    // ---- The lock. True while the graph renders to the hardware (no file
    // renderers attached): the audio thread's round then takes the lock.
    bool IsRealTime() const { return m_fileRendererCount == 0; }
    // The audio thread's try; never waits. While an edit waits for the lock
    // the try fails at once, so that the edit waits for one round at most.
    bool TryLockForRound() { return m_lockWanted.load() == 0 && m_lock.TryLock(); }
    void UnlockAfterRound() { m_lock.Leave(); }
    // True while an edit waits to take the lock.
    bool IsLockWanted() const { return m_lockWanted.load() != 0; }
    void EnterLock() { m_lock.Enter(); }
    void LeaveLock() { m_lock.Leave(); }

    std::uint32_t GetSampleRate() const { return m_sampleRate; }
    std::int32_t GetEditDepth() const { return m_editDepth.load(); }
    CAudioSource* GetSource() const { return m_source.get(); }
    IAudioDocument* GetDocument() const { return m_document; }
    std::int32_t GetRebuildCount() const { return m_rebuilds; }
    std::uint32_t GetActiveHolds() const { return m_holds->load(); }
    // The list of one bus kind (0 to 2), or null.
    const std::vector<std::uint32_t>* KindList(std::int32_t kind) const;
    // Appends the bus's id to its kind's list; removes its first occurrence
    // (S_FALSE when absent).
    HRESULT AddBusToKindList(IAudioBus* bus);
    HRESULT RemoveBusFromKindList(IAudioBus* bus);
    // Adds the key of every connection of a node (either end) to the set;
    // E_UNEXPECTED for a key already there, E_INVALIDARG for null.
    HRESULT CollectNodeConnections(std::int32_t nodeId,
                                   std::set<std::pair<std::int32_t, std::int32_t>>* keys);

    // ---- The saved graph. Persist runs one version's body (0 to 6; others
    // E_INVALIDARG); the bodies below are its versions. User-interface
    // thread, while the project is saved or opened.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx);
    HRESULT PersistGraph(CPersistDDX* ddx);
    HRESULT PersistGraphAndOrder(CPersistDDX* ddx);
    HRESULT PersistSoloSet(CPersistDDX* ddx);
    HRESULT PersistBusOrder(CPersistDDX* ddx);
    HRESULT PersistBusIdList(CPersistDDX* ddx, std::int32_t kind);
    HRESULT PersistSurround(CPersistDDX* ddx);
    HRESULT PersistPanLaw(CPersistDDX* ddx);
    // Re-attaches a loaded graph to the live hardware renderer (made when
    // there is none) through the renderer that was stored with it.
    HRESULT RebindHardwareRenderer(CHwRenderer* legacy);
    // Drops the track buses whose track the audio source no longer has.
    HRESULT PurgeOrphanTrackBuses();
    // S_OK when every connection names a stream of a graph node at both ends.
    HRESULT ValidateConnections(const std::map<std::pair<std::int32_t, std::int32_t>,
                                               std::pair<std::int32_t, std::int32_t>>& map);
    // Disconnects every connection with an end that does not resolve.
    HRESULT RepairConnections(const std::map<std::pair<std::int32_t, std::int32_t>,
                                             std::pair<std::int32_t, std::int32_t>>& map);
    const std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>>&
    Connections() const {
        return m_connections;
    }
    std::uint32_t GetNextNodeId() const { return m_nextNodeId; }

    // ---- A track's source as its own node: the track bus of the track id
    // (no reference; the topology keeps it). E_FAIL when the track has no
    // track bus. Its sends answer their parameter numbers.
    HRESULT GetTrackAudioSource(std::int32_t trackId, IAudioSource** source) override;
    // A document track's place in the graph: a track stream of the audio
    // source and the track bus of the track id, whose entry in the track-bus
    // list is the track's display position. The special track 2047 has a
    // stream but no bus: it is never part of the display order. The mixer
    // slot table is not kept (tracks play through their buses): no slot, and
    // counting source items answers E_NOTIMPL.
    BOOL HasTrackSource(std::int32_t trackId) override;
    HRESULT CreateTrackSource(std::int32_t trackId, std::int32_t kind, std::uint32_t flags,
                              BOOL noMeters) override;
    HRESULT RemoveTrackSource(std::int32_t trackId) override;
    std::int32_t GetMixerSlot(std::int32_t trackId, BOOL add) override;
    void ReleaseMixerSlot(std::int32_t slot) override;
    HRESULT CountTrackSourceItems(std::int32_t* count) override;
    // Nothing in the program asks the graph to stream while stopped.
    BOOL GetAlwaysStream() override { return FALSE; }
    // The buffers each node of the graph takes from the engine's allocator.
    std::int32_t GetGraphBufferCount() override { return 4; }
    // The graph's click sources, made on first use (null when memory runs
    // out); both faces are the one CClickGraph.
    IClickGraph* GetClickGraph() override;
    IClickNode* GetClickNode() override;

private:
    using StreamKey = std::pair<std::int32_t, std::int32_t>;
    // A bus on its way from one topology to another: taken out of the first
    // with the connection entries and downstream inputs it carries along,
    // not yet entered in the second.
    struct MovingBus {
        std::unique_ptr<CAudioBus> bus;
        std::int32_t oldId = -1;
        bool soloed = false;
        std::vector<std::pair<StreamKey, StreamKey>> moved;
        std::vector<StreamKey> fed;
    };
    // The two halves of a transfer; the caller holds guards on both
    // topologies. Taking out leaves this topology without the bus; placing
    // enters it here (renumbered when its id is taken) at the end of its
    // kind's list.
    HRESULT TakeBusOut(CTopologyManager* target, std::int32_t busId, MovingBus* moving);
    HRESULT PlaceBus(MovingBus* moving, std::int32_t* newId);
    // Enters a new hardware renderer under a node id (no output buses).
    HRESULT InstallHardwareRenderer(std::uint32_t id);
    // The version-0 load's steps.
    HRESULT LoadGraph(CPersistDDX* ddx);
    HRESULT LoadBuses(CPersistDDX* ddx, std::uint32_t count, CHwRenderer* legacy);
    HRESULT RebindBusOutputs(CAudioBus* bus, CHwRenderer* legacy, CAudioBus* mixBus);
    // Moves the node id counter past every id in use.
    void RaiseNextNodeId();
    // What one guard saw at acquisition and must do at its release.
    struct GuardWords {
        bool active = false;
        std::uint32_t renderStateSeen = 0;
        std::uint32_t locked = 0;
        BOOL sourcePlayingSeen = 0;
        std::uint32_t reason = 0;
    };
    class CSourceHold;

    std::vector<std::uint32_t>* List(std::int32_t kind);
    HRESULT ApplyControlBypass(CAudioBus* bus, std::uint32_t flag);
    // Hands the controls and flags of a bus output to the mixer input it
    // feeds (an empty list while the output is disabled); S_FALSE when the
    // output feeds nothing.
    HRESULT RelinkOutputDownstream(CAudioBus* bus, std::uint32_t position);
    // The control steps of a new connection between two buses.
    HRESULT LinkConnectionControls(CAudioBus* source, std::int32_t sourceOutput,
                                   std::uint32_t outputPosition, CAudioBus* target,
                                   std::int32_t targetInput);
    // Runs an edit on input 0 of a track's bus.
    HRESULT EditTrackInput(std::int32_t trackId,
                           HRESULT (*edit)(CAudioBus*, std::int32_t, double), double value);
    // An output's pre-fader flag or mode word, handed on to the mixer input
    // it feeds.
    HRESULT FeedOutputFlag(std::int32_t id, std::uint32_t output, std::uint32_t value,
                           bool preFader);
    void CollectSoloFeeders(std::int32_t busId, std::uint32_t input, std::set<StreamKey>* feeders);
    void CollectSoloListeners(std::int32_t busId, std::set<std::int32_t>* listeners);
    // True when the bus `target` is `from` or lies downstream of it.
    bool ReachesBus(std::int32_t from, std::int32_t target);
    HRESULT PropagateFromNode(std::int32_t nodeId, CAudioProcessor* node,
                              std::set<std::int32_t>* reached, std::set<std::int32_t>* onPath);
    // The node id of a bus or renderer in this topology (false otherwise).
    bool NodeIdOf(CAudioProcessor* node, std::int32_t* id);
    // A bus, else a renderer, with that id as a graph node; null otherwise.
    CAudioProcessor* FindBusOrRenderer(std::int32_t id);
    // A node's processor (bus, renderer or source); E_FAIL when unknown.
    HRESULT GetNodeProcessor(std::int32_t id, IAudioProcessor** node);
    // PropagateFrom(node) then UpdateHardwareRendererInputs, for a node id.
    // Solo, gain and phase of a track handed to its bus's new route.
    void ApplyTrackStateToNewRoute(CAudioBus* trackBus);
    // While route steps are held, notes that the bus's meters are owed a
    // restart; false when they are not held (or the note cannot be kept), and
    // the caller restarts them now.
    bool OweMeterRestart(std::int32_t busId);
    // The output bus a new track plays through: the one feeding the
    // hardware renderer's first pair (the main bus's input left out), else
    // its placeholder input. S_FALSE without a hardware renderer or feeder.
    HRESULT FindDefaultTrackOutput(std::int32_t* target);
    // Routes a track bus's main output to that bus when it is not connected
    // (S_FALSE when it is, or when there is no such bus yet).
    HRESULT RouteTrackBusToDefaultOutput(std::int32_t trackId);
    // The same for every track bus of the graph.
    HRESULT RouteLooseTrackBuses();
    HRESULT PropagateAfterEdit(std::int32_t nodeId);
    // The node of a stream whose enable state is to change: S_FALSE when it
    // already has that state.
    HRESULT FindStreamToEnable(std::int32_t node, std::uint32_t position, BOOL enable,
                               bool output, IAudioProcessor** processor);
    // Runs one step on the renderers (the hardware one only in real time),
    // stopping at the first failure.
    HRESULT ForEachRenderer(const std::function<HRESULT(IAudioProcessor*)>& step,
                            bool hardwareToo);
    static constexpr std::uint32_t kGraphStop = 0;
    static constexpr std::uint32_t kGraphPause = 1;
    static constexpr std::uint32_t kGraphRun = 2;
    HRESULT StepGraph(std::uint32_t state);
    HRESULT CollectBusIdsFrom(std::int32_t nodeId, std::int32_t streamId, const std::int32_t* kind,
                              std::set<std::int32_t>* ids, std::set<StreamKey>* visited);
    CAudioBus* FindBus(std::int32_t id);
    bool IsCurrentTopology();
    // Rack synth outputs (synth index, output of that synth) tracks play.
    using SynthOutputSet = std::set<std::pair<std::int32_t, std::int32_t>>;
    // The rebuild's step for one track stream (output `output` of the source).
    // `inputPorts` collects the input port of an armed or echoing track.
    HRESULT RebuildTrackStream(CAudDocument* document, std::uint32_t output,
                               CBaseAudioStream* stream, CAudioBus* bus, BOOL playing,
                               std::set<std::int32_t>* reached, SynthOutputSet* usedSynthOutputs,
                               std::set<std::int32_t>* inputPorts);
    // Every input device of the engine is marked in use exactly when it
    // holds one of `inputPorts`; each device is set once, so one that stays
    // in use is never switched off on the way.
    static HRESULT MarkInputDevices(IRenderEngine* engine, const std::set<std::int32_t>& inputPorts);
    // A mixer input fed by a track bus in pass-through is linked to that
    // bus's mixer, whose first input holds the stream's format, the track's
    // gain and its polarity. The rebuild sets the links; they are dropped
    // before a bus or a bus input can go, so none outlives the pin it names.
    void DropPinLinks();
    // A track whose input port is a rack output gets the rack's handle of
    // it and, when its stream runs and the synth is connected, marks that
    // output used; any other track loses a handle it had from the rack.
    HRESULT NoteSynthInput(CAudDocument* document, CAudTrack* track, bool active,
                           SynthOutputSet* used);
    // The rebuild's step for the rack: every connected synth of the output
    // kind has its used and bus-routed outputs on and the rest off; its
    // active word follows; one switched on gets the rate and block sizes.
    HRESULT RebuildRackSynths(CAudDocument* document, const SynthOutputSet& used,
                              bool rateChanged, bool blocksChanged);
    // The document's input service becomes the rack's, unless one is set.
    void InstallRackInputService(CAudDocument* document);
    void UninstallRackInputService();
    // The rebuild's step for the processor nodes: routed outputs run and
    // their bus inputs are fed; the rest is switched off.
    HRESULT RebuildProcessorNodes(bool rateChanged, bool blocksChanged,
                                  std::set<std::int32_t>* reached);
    // Whether some output of a processor node is switched on (the rebuild
    // switches on exactly the routed ones).
    static bool HasEnabledOutput(IAudioProcessor* node);
    // The bus (null when none) and its input position that output `output`
    // of processor node `id` is connected to.
    HRESULT RoutedBusInput(std::int32_t id, IAudioProcessor* node, std::uint32_t output,
                           CAudioBus** bus, std::uint32_t* position);
    HRESULT StreamProcessorNode(std::int32_t id, IAudioProcessor* node, std::int64_t start,
                                std::int32_t frames, BOOL discontinuity, CMixSchedule* schedule);
    // Decide which thread pushes a bus whose inputs are complete. The
    // decision concerns one bus, so buses share out a few locks, each on a
    // line of its own: one lock for the whole graph had every mix worker
    // queueing on it at every sample.
    struct alignas(64) PushLockLine {
        CSpinLock lock;
    };
    static constexpr std::size_t kPushLocks = 16;
    std::array<PushLockLine, kPushLocks> m_pushLocks;
    CSpinLock& PushLockOf(const CAudioBus* bus) {
        return m_pushLocks[(reinterpret_cast<std::uintptr_t>(bus) / 64) % kPushLocks].lock;
    }
    // Processor nodes with an output that feeds a bus, as the last rebuild
    // found them.
    std::atomic<std::int32_t> m_routedProcessors{0};
    // Runs a stream edit on a node under a guard.
    HRESULT EditNodeStreams(std::int32_t node,
                            const std::function<HRESULT(IAudioProcessor*)>& edit);
    void AcquireGuard(GuardWords& words);
    void ReleaseGuard(GuardWords& words);
    // The release's resync passes; answers the remaining retries.
    std::int32_t Resync(const GuardWords& words);
    // The chase of a resync pass: the target position in song ticks to the
    // buses' chains. False when the document cannot convert the time.
    bool SamplesToTicks(std::int32_t samples, std::uint32_t rate, std::int64_t* ticks);
    void ChaseBusEffects(std::int64_t ticks);
    // The rack's played synths after a relocation: a chase restarts each
    // one's capsule at the tick position; a relocation alone re-times each
    // synth (stop, then start, at the position). The first failure is
    // recorded and returned.
    HRESULT ChasePlugIns(std::int64_t ticks);
    HRESULT RetimePlugIns(std::int64_t ticks);
    // Runs the source's, the renderer's and then every bus's meter step,
    // stopping at the first failure.
    HRESULT ForEachMeteredNode(const std::function<HRESULT(CAudioSource*)>& source,
                               const std::function<HRESULT(CHwRenderer*)>& renderer,
                               const std::function<HRESULT(CAudioBus*)>& bus);

    IAudioDocument* m_document = nullptr;
    std::uint32_t m_sampleRate = 44100;
    std::uint32_t m_blockSize = 0;
    std::uint32_t m_secondBlock = 0;
    std::unique_ptr<CAudioSource> m_source;
    CHwRenderer* m_hwRenderer = nullptr;
    IAudioBus* m_mainBus = nullptr;
    std::map<std::int32_t, IAudioRenderer*> m_renderers;
    std::map<std::int32_t, std::array<std::uint32_t, 3>> m_scrubModes;
    std::map<std::int32_t, std::unique_ptr<CAudioBus>> m_buses;
    // Processor nodes by node id (not owned).
    std::map<std::int32_t, IAudioProcessor*> m_processorNodes;
    // Processor nodes that are played rack synths: the engine's synth pass
    // renders them, the round only pushes their routed outputs. Written by
    // the rebuild, read by rounds holding the lock.
    std::set<std::int32_t> m_rackSynthNodes;
    std::unique_ptr<CRackInputService> m_rackInput;
    std::map<StreamKey, StreamKey> m_connections;
    std::vector<std::map<StreamKey, StreamKey>> m_connectionStack;
    std::array<std::vector<std::uint32_t>, kListCount> m_lists;
    std::set<std::int32_t> m_soloBuses;
    std::array<std::uint32_t, kListCount> m_controlBypass{};
    std::uint32_t m_nextNodeId = 0;
    std::uint32_t m_fileRendererCount = 0;
    std::atomic<std::int32_t> m_chaseSuspend{0};
    std::atomic<std::int32_t> m_editDepth{0};
    CRecursiveLock m_lock;
    std::atomic<std::int32_t> m_lockWanted{0};
    std::atomic<std::uint32_t> m_buffersReleased{0};
    CSurroundConfig m_surround;
    std::vector<GuardWords> m_guards;
    std::atomic<bool> m_rebuildPending{false};
    // Route steps held (HoldRouteSteps): the holds, whether a solo pass is
    // owed, and the buses whose meters are to be restarted at the release.
    std::int32_t m_routeStepHolds = 0;
    bool m_soloOwed = false;
    std::set<std::int32_t> m_metersOwed;
    std::int32_t m_rebuilds = 0;
    std::int32_t m_nextTrackId = 0;
    // Shared with the hold objects, which may outlive the topology.
    std::shared_ptr<std::atomic<std::uint32_t>> m_holds =
        std::make_shared<std::atomic<std::uint32_t>>(0);
    CTopologyPersist m_persist{this};
    // The track sources handed out, by track id.
    std::map<std::int32_t, std::shared_ptr<IAudioSource>> m_trackSources;
    // The stream objects handed out, by (bus id, meter point).
    std::map<StreamKey, std::shared_ptr<CTopologyStreamCapture>> m_streamCaptures;
    // Let go first, while the graph its nodes sit in is whole.
    std::unique_ptr<CClickGraph> m_clickGraph;
};

HRESULT CreateTopologyManager(ITopologyManager** topology, IAudioDocument* document,
                              std::uint32_t firstNodeId);
