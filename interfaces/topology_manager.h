// ITopologyManager: the audio graph's keeper of a project's buses and display
// order, as the rest of the program sees it: the buses by kind in ordered id
// lists (kind 1 is the track buses, so the track order), the edit bracket
// and the audio-source holds of a transport pause. One per project, owned by
// the audio document; used on the user-interface thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class IAudioBus;
class IAudioSource;
struct IAudioProcessor;
struct IAudioRenderer;
struct IVUMeter;
struct IVUMeterHistory;
struct IPersistStreamInit;
struct IUnknown;
class CSurroundConfig;
class IClickGraph;
class IClickNode;

// The capture object behind a node's stream: records the stream's levels
// into a temporary file of a folder between Start and Stop. `a` is the
// file's block size in memory pages and `b` the frames per entry, 0 taking
// the graph's default for each; the folder must be an absolute path.
class ITopologyStreamCapture {
public:
    virtual HRESULT Start(std::int32_t a, std::int32_t b, const WCHAR* path) = 0;
    virtual HRESULT Stop() = 0;

protected:
    ~ITopologyStreamCapture() = default;
};

class ITopologyManager {
public:
    enum : std::int32_t {
        kListTracks = 1,
        // Item access only: the lists of kinds 0, 1 and 2 one after another.
        kListAll = 3,
    };

    virtual ~ITopologyManager() = default;

    // ---- The graph's operations, in slot order. Slots declared further
    // down with the bus registry (6 to 9, 11, 12, 14, 24, 26 to 28, 30, 1
    // and 61) keep their places there. The bodies answer as a topology that
    // does not keep the part of the graph concerned (E_NOTIMPL).
    // Slot 0: the project sample rate. E_POINTER for null.
    virtual HRESULT GetSampleRate(std::uint32_t* rate) { return rate ? E_NOTIMPL : E_POINTER; }
    // Slot 2: the topology's saved form, with a reference.
    virtual HRESULT GetPersist(IPersistStreamInit** persist) { return E_NOTIMPL; }
    // Slot 3: the graph's one audio source, or null.
    virtual IAudioSource* GetAudioSource() = 0;
    // Slot 4: the next node id; `consume` advances the counter. 2047 is
    // never handed out. E_INVALIDARG for null.
    virtual HRESULT AllocNodeId(std::uint32_t* id, BOOL consume) { return E_NOTIMPL; }
    // Slot 5: how far the source streams ahead of the engine clock (samples).
    virtual std::int32_t GetSourceLead() = 0;
    // Slot 10: a bus's name, or its default name.
    virtual HRESULT GetBusName(std::int32_t id, std::u16string* name) { return E_NOTIMPL; }
    // Slot 13: the ids of the buses reached from a node stream, optionally
    // only those of one bus kind.
    virtual HRESULT CollectBusIds(std::int32_t nodeId, std::int32_t streamId,
                                  const std::int32_t* kind, std::set<std::int32_t>* ids) {
        return E_NOTIMPL;
    }
    // Slot 15: moves a bus with its connections into another topology.
    virtual HRESULT TransferBus(std::int32_t id, ITopologyManager* other) { return E_NOTIMPL; }
    // Slots 16 to 23: automation binding, control bypass, control links and
    // the words of a bus output.
    virtual HRESULT AttachNodeAutomation(std::int32_t id, BOOL attach) { return E_NOTIMPL; }
    virtual HRESULT SetControlBypass(std::int32_t kind, BOOL bypass) { return E_NOTIMPL; }
    virtual HRESULT IsControlBypassed(std::int32_t kind) { return E_NOTIMPL; }
    virtual HRESULT RelinkInputControls(std::int32_t sourceNode, std::int32_t sourceOutput,
                                        std::int32_t targetBus, std::int32_t targetInput) {
        return E_NOTIMPL;
    }
    virtual HRESULT IsBusOutputPreFader(std::int32_t id, std::uint32_t output) {
        return E_NOTIMPL;
    }
    virtual HRESULT SetBusOutputPreFader(std::int32_t id, std::uint32_t output, BOOL preFader) {
        return E_NOTIMPL;
    }
    virtual HRESULT IsBusOutputModeSet(std::int32_t id, std::uint32_t output) { return E_NOTIMPL; }
    virtual HRESULT SetBusOutputMode(std::int32_t id, std::uint32_t output, std::uint32_t mode) {
        return E_NOTIMPL;
    }
    // Slot 25: re-evaluates track solo muting.
    virtual HRESULT ApplySolo() { return E_NOTIMPL; }
    // Slot 29: the first `count` ids of a kind's list, as a set.
    virtual HRESULT GetBusIdSet(std::int32_t kind, std::set<std::int32_t>* ids,
                                std::uint32_t count) {
        return E_NOTIMPL;
    }
    // Slots 31 to 35: the renderers (hardware and file), by node id.
    virtual HRESULT GetRendererCount(std::uint32_t* count) { return E_NOTIMPL; }
    virtual HRESULT RemoveRenderer(std::int32_t id) { return E_NOTIMPL; }
    // Slot 36: a node's processor and node kind (1 source, 2 bus, 3
    // renderer); either out may be null. E_INVALIDARG for an unknown id.
    virtual HRESULT GetNode(std::int32_t id, IAudioProcessor** node, std::int32_t* kind) {
        return E_NOTIMPL;
    }
    // Slots 37 to 40: the connection map. An output feeds at most one input
    // and an input has at most one source; a connection is found from
    // either end.
    virtual HRESULT Connect(std::int32_t sourceNode, std::int32_t sourceOutput,
                            std::int32_t targetNode, std::int32_t targetInput) {
        return E_NOTIMPL;
    }
    virtual HRESULT Disconnect(std::int32_t node, std::int32_t stream) { return E_NOTIMPL; }
    virtual HRESULT DisconnectNode(std::int32_t node) { return E_NOTIMPL; }
    virtual HRESULT GetConnection(std::int32_t node, std::int32_t stream, std::int32_t* otherNode,
                                  std::int32_t* otherStream) {
        return E_NOTIMPL;
    }
    // Slots 41 to 46: a node's streams.
    virtual HRESULT EnableNodeInput(std::int32_t node, std::uint32_t position, BOOL enable) {
        return E_NOTIMPL;
    }
    virtual HRESULT EnableNodeOutput(std::int32_t node, std::uint32_t position, BOOL enable) {
        return E_NOTIMPL;
    }
    virtual HRESULT AddNodeInput(std::int32_t node, std::int32_t* stream) { return E_NOTIMPL; }
    virtual HRESULT RemoveNodeInput(std::int32_t node, std::int32_t stream) { return E_NOTIMPL; }
    virtual HRESULT AddNodeOutput(std::int32_t node, std::int32_t* stream) { return E_NOTIMPL; }
    virtual HRESULT RemoveNodeOutput(std::int32_t node, std::int32_t stream) { return E_NOTIMPL; }
    // Slots 47 and 48: saved copies of the connection map.
    virtual HRESULT PushConnections() { return E_NOTIMPL; }
    virtual HRESULT PopConnections() { return E_NOTIMPL; }
    // Slots 49 to 51: the solo bus set.
    virtual HRESULT SetBusSolo(std::int32_t id, BOOL solo) { return E_NOTIMPL; }
    virtual HRESULT IsBusSoloed(std::int32_t id) { return E_NOTIMPL; }
    virtual HRESULT IsAnyBusSoloed() { return E_NOTIMPL; }
    // Monitor mode 3, record preview: a state above 0 has the audio track of
    // the source id meter its live input while it is not heard (the input is
    // heard only through input echo); 0 or less ends it. The two buffer
    // settings of the live preview come along. E_INVALIDARG for another mode
    // or a source id without a track.
    static constexpr std::int32_t kMonitorRecordPreview = 3;
    virtual HRESULT SetBusMonitorMode(std::int32_t sourceId, std::int32_t mode, std::int32_t state,
                                      std::uint32_t bufferPages, std::uint32_t sampleFrequency) = 0;
    // Slots 52 to 54: chase suspension. While suspended, a plain edit does
    // not resynchronise the streams; the outermost resume catches up.
    virtual HRESULT SuspendChase() { return E_NOTIMPL; }
    virtual HRESULT ResumeChase(BOOL chase, BOOL relocate, std::int32_t position) {
        return E_NOTIMPL;
    }
    virtual std::int32_t GetChaseSuspendCount() = 0;
    // Slots 62 to 67: surround and the main bus.
    virtual CSurroundConfig* GetSurroundConfigPtr() = 0;
    virtual HRESULT SetSurroundConfig(const CSurroundConfig* config) { return E_NOTIMPL; }
    virtual HRESULT GetMainBus(IAudioBus** bus) { return E_NOTIMPL; }
    virtual HRESULT EnsureMainBus(IAudioBus** bus) { return E_NOTIMPL; }
    virtual HRESULT SetBusSurround(std::int32_t id, BOOL surround) { return E_NOTIMPL; }
    virtual HRESULT IsBusSurround(std::int32_t id) { return E_NOTIMPL; }
    // Slot 68: whether a node output feeds a stereo destination.
    virtual BOOL IsOutputStereo(std::int32_t node, std::int32_t stream) = 0;
    // The node a node's send (by send index) feeds, from the send map, and the map's second
    // value; 0x80040209 when the node has no such send, E_INVALIDARG for a null out.
    virtual HRESULT FindSend(std::int32_t source, std::int32_t sendIndex, std::int32_t* target,
                             std::int32_t* second) {
        return (target && second) ? E_NOTIMPL : E_INVALIDARG;
    }
    // A send is named by the stream id of the source's output that carries it. The name of a
    // node, or its numbered default when it has none; E_POINTER for null.
    virtual HRESULT GetNodeName(std::int32_t id, std::u16string* name) {
        return name ? E_NOTIMPL : E_POINTER;
    }
    // The pre/post flag of a node's send stream: S_OK when set (the send is taken after the
    // node's fader), S_FALSE when clear (before it); E_INVALIDARG for an unknown node or stream.
    virtual HRESULT GetSendPrePost(std::int32_t node, std::int32_t stream) { return E_NOTIMPL; }
    // Stores the flag and feeds the send from the new point.
    virtual HRESULT SetSendPrePost(std::int32_t node, std::int32_t stream, BOOL post) {
        return E_NOTIMPL;
    }
    // The pan link of a node's send stream (the stream's mode word): S_OK when set (the send
    // pans with the node's own output pan), S_FALSE when clear; E_INVALIDARG for an unknown
    // node or stream.
    virtual HRESULT GetSendLink(std::int32_t node, std::int32_t stream) { return E_NOTIMPL; }
    // Stores the link and hands it to the mixer input the send feeds; answers the first failure.
    virtual HRESULT SetSendLink(std::int32_t node, std::int32_t stream, BOOL link) {
        return E_NOTIMPL;
    }
    // The same pan link by the send's output position: 1 when the send pans on its own (the
    // link is clear), 0 when it follows the node's own pan; E_INVALIDARG for an unknown node or
    // position.
    virtual HRESULT IsSendPanUnlinked(std::int32_t node, std::uint32_t position) = 0;
    // Sets or clears the link of the send at an output position and hands it to the mixer input
    // the send feeds; E_INVALIDARG for an unknown node or position.
    virtual HRESULT SetSendPanLink(std::int32_t node, std::uint32_t position, BOOL linked) = 0;

    // Buses are kept in three ordered id lists, one per bus kind (kind 1,
    // the track buses, is the track display order); kind 3 stands for the
    // three lists one after another where a row says so.
    // The number of buses of a kind, or of all (kind 3); E_INVALIDARG for a
    // null out or another kind.
    virtual HRESULT GetBusCount(std::uint32_t* count, std::int32_t kind) = 0;
    // Creates and registers a bus of a kind (0 to 2) and id, appended to its
    // kind's list; E_UNEXPECTED when the id exists (nothing changes).
    virtual HRESULT CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t flags,
                              IAudioBus** bus) = 0;
    // The bus at a position of a kind's list (kind 3: the lists as one);
    // E_INVALIDARG for a null out, another kind or a position past the end.
    virtual HRESULT GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) = 0;
    // The position of a bus id in a kind's list; E_POINTER for a null out,
    // E_INVALIDARG when the id is not in the list.
    virtual HRESULT GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) = 0;
    // Moves the id at `from` so that it ends up at `to` (both below the
    // list's length, else E_INVALIDARG).
    virtual HRESULT MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) = 0;
    // The bus with an id; E_INVALIDARG for a null out or an unknown id.
    virtual HRESULT GetBus(std::int32_t id, IAudioBus** bus) = 0;
    // Deletes a bus and takes its id out of its list; E_INVALIDARG when
    // there is none.
    virtual HRESULT DeleteBus(std::int32_t id) = 0;
    // Replaces the vector with the first `count` ids of a kind's list (count
    // not above the list's length, else E_INVALIDARG).
    virtual HRESULT GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                                std::uint32_t count) = 0;
    // Overwrites a kind's list with the same ids in a new order
    // (E_INVALIDARG for other ids or another length; nothing changes).
    virtual HRESULT SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) = 0;

    // Stores the project's sample rate for the graph's nodes; E_INVALIDARG
    // for 0.
    virtual HRESULT SetSampleRate(std::uint32_t rate) = 0;
    // The edit bracket that CTopologyEditGuard (topology_edit_guard.h) holds
    // around every change the audio thread may see: brackets nest, and the
    // outermost one keeps the audio thread out of the graph while the engine
    // runs. The reason flags say what the outermost end must redo.
    virtual void BeginEdit(std::uint32_t reason) = 0;
    virtual void EndEdit() = 0;
    // The audio rendering of the project changed (a clip gained a fade): the
    // engine side drops what it has rendered ahead and reads it again.
    virtual void RefreshEngine() = 0;
    // Closes a bracket opened for a project edit: the outermost close
    // rebuilds the graph in `mode` and, with `resync`, moves the renderer to
    // the sample position. Without more to do it is a plain EndEdit.
    virtual void CloseProjectEdit(std::uint32_t mode, BOOL resync, std::int64_t samplePosition) {
        (void)mode;
        (void)resync;
        (void)samplePosition;
        EndEdit();
    }

    // Audio-source holds of a track (side 0 or 1): while a hold object lives
    // the source is kept out of the renderer. NeedsNoHold answers non-zero
    // when the source needs none; HoldSource gives the hold (counted) or null.
    virtual BOOL NeedsNoHold(std::int32_t trackIndex, std::int32_t side) = 0;
    virtual HRESULT HoldSource(std::int32_t trackIndex, std::int32_t side, IUnknown** hold) {
        (void)trackIndex;
        (void)side;
        if (hold)
            *hold = nullptr;
        return E_NOTIMPL;
    }

    // The project's surround configuration, copied into *config (a value the caller owns):
    // E_POINTER for null; E_NOTIMPL from a topology that keeps none.
    virtual HRESULT GetSurroundConfig(CSurroundConfig* config) {
        return config ? E_NOTIMPL : E_POINTER;
    }

    // The id a new track gets: the manager's track-id counter, never 2047;
    // with `reserve` the counter moves past it. E_INVALIDARG for null.
    virtual HRESULT GetNextTrackId(std::int32_t* id, BOOL reserve) {
        (void)reserve;
        if (id)
            *id = 0;
        return E_NOTIMPL;
    }

    // False while a graph rebuild is pending.
    virtual BOOL IsRenderable() = 0;

    // Non-zero when the graph must be rebuilt before it can play again (the
    // audio thread's failure exit asks).
    virtual BOOL MustRebuild() = 0;

    // Route steps held while a project is read: each new route would pass
    // the solo set over every track and restart the meters of every input of
    // the buses it joins, n times over for n tracks read. While held, those
    // steps are noted; the last release (holds nest) runs each once and
    // answers their first failure, also left in the engine's last-error word.
    virtual void HoldRouteSteps() = 0;
    virtual HRESULT ReleaseRouteSteps() = 0;

    // The audio document's tracks in the graph, by track id. The
    // operations that change sources answer E_NOTIMPL by default (a topology
    // that does not keep track sources); the queries are every topology's own.
    virtual BOOL HasTrackSource(std::int32_t trackId) = 0;
    // Makes and registers the track's source (kind 1: an audio track), with
    // its meters on unless `noMeters`.
    virtual HRESULT CreateTrackSource(std::int32_t trackId, std::int32_t kind, std::uint32_t flags,
                                      BOOL noMeters) {
        return E_NOTIMPL;
    }
    // Disconnects the source (re-attaching what it fed) and removes it.
    virtual HRESULT RemoveTrackSource(std::int32_t trackId) { return E_NOTIMPL; }
    // Swaps the sources of a track id (either may be missing), with the
    // automation of their parameters, between this topology and another.
    virtual HRESULT ExchangeTrackSource(std::int32_t trackId, ITopologyManager* other) {
        return E_NOTIMPL;
    }
    // The mixer slot of a track id (added when missing and `add`); -1 none.
    virtual std::int32_t GetMixerSlot(std::int32_t trackId, BOOL add) = 0;
    virtual void ReleaseMixerSlot(std::int32_t slot) = 0;
    virtual HRESULT GetTrackSourceName(std::int32_t trackId, std::u16string* name) {
        return E_NOTIMPL;
    }
    // The source node of a track id (no reference); E_FAIL when there is none.
    virtual HRESULT GetTrackAudioSource(std::int32_t trackId, IAudioSource** source) {
        if (source)
            *source = nullptr;
        return E_FAIL;
    }
    // Items over every track source (their effects included).
    virtual HRESULT CountTrackSourceItems(std::int32_t* count) = 0;
    virtual HRESULT SetTrackGain(std::int32_t trackId, double gain) { return E_NOTIMPL; }
    virtual HRESULT SetTrackPhase(std::int32_t trackId, std::int32_t phase) { return E_NOTIMPL; }
    // 1 or 2 channels for a source or bus.
    virtual HRESULT SetBusInterleave(std::int32_t id, std::int32_t channels) { return E_NOTIMPL; }
    virtual HRESULT RebuildGraph() { return E_NOTIMPL; }
    // Asks the graph to connect (a document's Connect).
    virtual HRESULT ConnectGraph() = 0;

    // ---- What the render engine asks of the graph (user-interface thread
    // and the render engine's worker).
    // The graph's root audio source, owned by the topology; null when none.
    virtual IAudioSource* GetRootSource() = 0;
    // Rebuilds the graph for a start with or without the transport.
    virtual HRESULT RebuildGraphFor(BOOL transport) {
        (void)transport;
        return RebuildGraph();
    }
    // Moves every node of the graph to a run state.
    virtual HRESULT PauseGraph() = 0;
    virtual HRESULT RunGraph() = 0;
    virtual HRESULT StopGraph() = 0;
    // The graph streams even while the transport is stopped.
    virtual BOOL GetAlwaysStream() = 0;
    // The number of buffers each node of the graph needs at once.
    virtual std::int32_t GetGraphBufferCount() = 0;
    // The outcome of an offline render's file writers, and the discarding
    // of what they wrote.
    virtual HRESULT GetFileRenderOutcome() = 0;
    virtual void DiscardRenderedFiles() = 0;

    // ---- Renderers, meters and surround (slots 32, 33, 34 and 55 to 60,
    // 63). A meter point of a bus: 0 the mix, 1 and 2 the pre- and
    // post-fader meter where output 0 arrives, 3 a track bus's track.
    // The hardware renderer (kind 1, null until made) or a new file renderer
    // (kinds 2 to 4). E_INVALIDARG for a null out, E_NOTIMPL other kinds.
    virtual HRESULT CreateRenderer(std::uint32_t kind, IAudioRenderer** renderer) {
        return E_NOTIMPL;
    }
    // The renderer at a position of the id order, or with a node id.
    virtual HRESULT GetRendererByIndex(std::uint32_t position, IAudioRenderer** renderer) {
        return E_NOTIMPL;
    }
    virtual HRESULT GetRenderer(std::int32_t id, IAudioRenderer** renderer) { return E_NOTIMPL; }
    // A new level-meter client at a bus point; E_ACCESSDENIED while chase
    // is suspended.
    virtual HRESULT CreateMeter(std::int32_t busId, std::uint32_t point, IVUMeter** meter) {
        return E_NOTIMPL;
    }
    // The level meter of a node at a tap point (0 to 3, as above) for a meter
    // on screen, with a reference the caller releases. E_POINTER for a null
    // out; fails while the graph waits for a rebuild.
    virtual HRESULT GetMeter(std::int32_t nodeId, std::uint32_t point, IVUMeter** meter) = 0;
    // The level history at a bus point, with a reference.
    virtual HRESULT GetMeterHistory(std::int32_t busId, std::uint32_t point,
                                    IVUMeterHistory** history) {
        return E_NOTIMPL;
    }
    // S_OK when the meter at a bus point has users, a format and a clock.
    virtual HRESULT IsMeterActive(std::int32_t busId, std::uint32_t point) = 0;
    // Formats and resets every meter of the graph / resets their clients'
    // accumulated levels.
    virtual HRESULT RefreshGraphMeterFormats() { return E_NOTIMPL; }
    virtual HRESULT ResetGraphMeterAccumulators() { return E_NOTIMPL; }
    // Before a run: the graph's input side (the audio source), its output
    // side (the hardware renderer) and every bus in id order start again from
    // silence, their levels and held peaks cleared. Parts the graph does not
    // have yet are passed over; the first failure stops the walk and is
    // stored as the engine's last error.
    virtual HRESULT ResetNodes() = 0;
    // 0: levels against the clock, 1: every frame in turn.
    virtual HRESULT SetMeterLookupMode(std::int32_t busId, std::uint32_t point,
                                       std::uint32_t mode) {
        return E_NOTIMPL;
    }
    // ---- Node and stream operations the data model's bus routing and
    // topology restore use. The bodies answer as a topology that does not
    // keep the part of the graph concerned (E_NOTIMPL); every topology has
    // its stream objects.
    // Re-reads a node's streams after they changed (`what` 1: streams).
    virtual HRESULT UpdateNode(std::int32_t id, std::int32_t what) { return E_NOTIMPL; }
    // Stores the send word of a node's output at an index.
    virtual HRESULT SetOutputStreamWord(std::int32_t id, std::uint32_t output,
                                        std::uint32_t value) {
        return E_NOTIMPL;
    }
    // The node of a hardware output and its id (either out may be null);
    // E_INVALIDARG beyond the last.
    virtual HRESULT GetHardwareOutput(std::uint32_t index, IAudioProcessor** node,
                                      std::int32_t* id) {
        return E_NOTIMPL;
    }
    // Readies a node for removal (flags 0).
    virtual HRESULT PrepareRemoveNode(std::int32_t id, std::uint32_t flags) { return E_NOTIMPL; }
    // The capture object of a node's stream, not counted; it lives at least
    // as long as the node. The selector is the bus's meter point (3: the
    // track stream of a track bus). Fails for a node or point without a
    // meter.
    virtual HRESULT GetStreamObject(std::int32_t id, std::int32_t selector,
                                    ITopologyStreamCapture** object) = 0;
    // Switches one part (0 to 2) of a node to scrub mode 0 or 1.
    virtual HRESULT SetNodeScrubMode(std::int32_t id, std::int32_t part, std::int32_t mode) {
        return E_NOTIMPL;
    }
    // ---- The audio click. Not counted; null from a topology without a
    // click source.
    // The graph the project's click player is placed in.
    virtual IClickGraph* GetClickGraph() = 0;
    // The click source node that counts in.
    virtual IClickNode* GetClickNode() = 0;
    // ---- Parameter owners, read by the gang dialog's labels.
    // The container that owns a parameter of a container (for parameters a
    // bus exposes on behalf of another one); E_NOTIMPL where the topology
    // does not keep owners, and the caller names the container itself.
    virtual HRESULT FindParamOwner(std::int32_t container, std::uint32_t parameter,
                                   std::int32_t* owner) {
        return E_NOTIMPL;
    }
    // ---- Processor nodes that the graph does not own (a rack synth's
    // capsule). Adding gives the node a fresh node id (E_POINTER for a null
    // node or out, E_INVALIDARG when the node is already in the graph);
    // removing disconnects it and forgets it (E_INVALIDARG for an id that is
    // no processor node). The caller keeps the node alive until removed.
    virtual HRESULT AddProcessorNode(IAudioProcessor* node, std::int32_t* id) {
        if (id)
            *id = -1;
        return node && id ? E_NOTIMPL : E_POINTER;
    }
    virtual HRESULT RemoveProcessorNode(std::int32_t id) {
        (void)id;
        return E_NOTIMPL;
    }

    // ---- Before and during a render to files: S_OK while every renderer
    // but the hardware one is a file renderer still able to write, E_FAIL
    // as soon as one has failed or ended, E_UNEXPECTED for any other kind.
    virtual HRESULT CheckFileRenderers() = 0;

    // ---- The console's surround query: S_OK when the topology's mode word
    // is non-zero (the console then shows its tall surround panners), S_FALSE
    // when it is zero. Topologies that keep no mode word answer E_NOTIMPL.
    virtual HRESULT QueryModeFlag() { return E_NOTIMPL; }
};
