// CEffectsBin: the effects chain of an audio bus: an ordered list of hosted
// plug-in instances (CDxPlugIn) that each cycle's buffer passes through, the
// bypassed ones skipped, with mono/stereo conversion between instances whose
// channel counts differ. An empty or wholly bypassed chain hands its input on
// unchanged. Its saved chunk carries the node record, the chain's bypass
// flag, the plug-in count and the built-in EQ's placement.
// The built-in EQ, once inserted, is an instance like the others kept first
// or last in the list and driven through its proxy (CEqProxy); user indices
// of IFxChain and IAudEffectsBin skip it, and user edits never remove it.
// Threads: list edits run on the user-interface thread inside the topology's
// edit guard (the audio cycle keeps away from the graph meanwhile);
// PutInput/GetOutput run on the rendering thread under the chain's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/nodes/audio_processor.h"
#include "audio/graph/nodes/buffer_matcher.h"
#include "interfaces/aud_effects_bin.h"
#include "interfaces/channel_eq.h"
#include "interfaces/fx_chain.h"

class CDxPlugIn;
class CEqProxy;
class ISynthRack;
class IAudioDocument;
struct IMediaSample;

class CEffectsBin final : public CAudioProcessor,
                          public IBusEffectsChain,
                          public IFxChain,
                          public IAudEffectsBin,
                          public IChannelEq {
public:
    // A chain with one input and one output of two channels, for the bus
    // busId. E_POINTER for a null out; out is written only on success.
    static HRESULT Create(CEffectsBin** out, IAudioDocument* document, std::int32_t busId);
    ~CEffectsBin() override;

    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;
    // Stop and Pause drop the held buffer; all three reach the buffer matcher,
    // every instance and the chain's own state. The first failure.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    // Stops, pauses and runs the buffer matcher (dropping what it gathered),
    // then restarts every plug-in's graph with the caller's value (a soft synth
    // hears it as the song position), in position order; all are restarted
    // and the first failure is returned.
    HRESULT RestartAll(std::int64_t value);
    // Lets go of the buffer a chain with nothing active holds for its next
    // output, and of everything the buffer matcher gathered or expects (the
    // engine stops, the allocator wants its samples back or the chain goes).
    void ReleaseEngineState();
    // Tells the buffer matcher to expect one engine buffer of `frames` frames
    // at the chain's output width (at most two channels), with the request
    // flags of CBufferMatcher. Nothing for a chain without instances;
    // E_OUTOFMEMORY when 128 requests already wait.
    HRESULT QueueOutputBytes(std::uint32_t frames, std::uint32_t flags) override;
    // Node streams: a new input goes to the first instance too, a new output
    // to the last; enabling streams changes nothing in a chain.
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT AddOutputStream(std::int32_t* id) override;
    HRESULT EnableInput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT EnableOutput(std::uint32_t index, std::uint32_t enabled) override;
    // The chain's own output width; the last instance is then fed that width
    // too, whatever it produces is converted to it on the way out.
    HRESULT SetOutputChannels(std::uint32_t index, std::uint32_t channels) override;
    // An empty chain, or a bypassed one whose built-in EQ is off, gives what
    // it takes; otherwise what the last instance produces.
    HRESULT GetOutputChannels(std::uint32_t index, std::uint32_t* channels) override;
    CBufferMatcher* GetBufferMatcher() const { return m_matcher.get(); }
    // The chain's own rate and sizes, handed to every instance.
    HRESULT SetSampleRate(std::uint32_t rate) override;
    HRESULT SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) override;
    // The chain's own input count, then the instances' from the first on.
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    IPersistStreamInit* GetPersistStream() override;

    std::int32_t GetEffectCount() const { return static_cast<std::int32_t>(m_slots.size()); }

    // IFxChain. Indices outside the stated ranges are refused before anything
    // changes (E_INVALIDARG, FALSE for the yes/no operations).
    std::int32_t GetPlugInCount() override;
    HRESULT InsertPlugIn(std::int32_t index, PlugInRef* ref, std::uint32_t flags) override;
    BOOL RemovePlugIn(std::int32_t index) override;
    BOOL InsertExistingPlugIn(std::int32_t index, IUnknown* plugIn) override;
    BOOL GetPlugInInfo(std::int32_t index, PlugInRef* ref) override;
    BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) override;
    BOOL MovePlugIn(std::int32_t index, IFxChain* target, std::int32_t targetIndex) override;
    HRESULT RemoveAllPlugIns() override;
    HRESULT PushPlugInParamValues(std::int32_t index) override;
    BOOL IsBypassed() override { return m_bypassed; }
    void SetBypassed(BOOL bypassed) override;
    void SetAudDocument(IAudioDocument* document) override { m_document = document; }
    IAudioDocument* GetAudDocument() override { return m_document; }
    BOOL IsPlugInBypassed(std::int32_t index) override;
    void SetPlugInBypass(std::int32_t index, BOOL bypassed) override;
    // A stored plug-in list's record is inserted like the user's own choice:
    // its class, name, bypass and (from version 2 on) instance identifier and
    // rack fields; the adapter may stand in. Positions are user indices.
    HRESULT LoadPlugIn(const FxChainRecord& record, std::int32_t position,
                       std::uint32_t flags) override;
    HRESULT GetPlugIn(std::int32_t position, IUnknown** out) override;

    // IAudEffectsBin. Plug-in indices are user indices.
    HRESULT EnableBuiltInEq(BOOL on) override;
    BOOL IsBuiltInEqOff() override;
    HRESULT GetEqProxy(IEqProxy** out) override;
    HRESULT GetEqFilter(IUnknown** out) override;
    HRESULT GetEqPosition(std::uint32_t* atEnd) override;
    // Moves an inserted EQ to the other end; without one only the position is kept.
    HRESULT SetEqPosition(std::uint32_t atEnd) override;
    HRESULT SetParamsAdvised(BOOL advised) override;
    HRESULT GetParamName(std::int32_t plugIn, std::uint32_t param, WCHAR* buffer,
                         std::uint32_t* length) override;
    HRESULT GetParamValue(std::int32_t plugIn, std::uint32_t param, float* value) override;
    HRESULT GetParamText(std::int32_t plugIn, std::uint32_t param, float normalised,
                         WCHAR* buffer, std::uint32_t* length) override;
    HRESULT SetParamValue(std::int32_t plugIn, std::uint32_t param, float value,
                          std::uint32_t mode) override;
    HRESULT BeginEndCapture(std::int32_t plugIn, std::uint32_t param, BOOL begin) override;
    HRESULT GetParamGroup(std::int32_t plugIn, std::uint32_t param,
                          IParamConnectionGroup** group) override;
    HRESULT GetParamCount(std::int32_t plugIn, std::uint32_t* count) override;
    HRESULT IsSurround(BOOL* surround) override;

    // IChannelEq: the built-in EQ as its bus's channel EQ. Switching on makes the EQ the
    // first time; the mode is the EQ's position (0 before the plug-ins, 1 after them);
    // GetEqFilter is the one above.
    HRESULT SetEqEnabled(BOOL on) override { return EnableBuiltInEq(on); }
    HRESULT IsEqBypassed() override { return IsBuiltInEqOff() ? S_FALSE : S_OK; }
    HRESULT GetEqParams(IEqProxy** out) override;
    HRESULT GetEqMode(int* mode) override;
    HRESULT SetEqMode(int mode) override;

    // Makes the EQ proxy when there is none (with its automation connections when
    // `reconnect`), or only its connections; with `insert` also creates the EQ instance, first
    // or last as the position says, bypassed, and attaches the proxy to it.
    HRESULT EnsureBuiltInEq(bool insert, bool reconnect);
    CEqProxy* GetEqProxyObject() const { return m_eqProxy; }
    // Whether the EQ instance is in the list.
    bool IsEqInserted() const;
    // A user index as a list position, and back.
    std::int32_t MapIndexPastBuiltInEq(std::int32_t user) const;
    std::int32_t MapIndexToUser(std::int32_t position) const;

    // The instance at a chain position, or null.
    CDxPlugIn* GetPlugInAt(std::int32_t position) const;
    // The automation container type every instance of this chain is owned by.
    const GUID& GetContainerGuid() const { return m_containerGuid; }
    // Each instance's input takes what the one before it gives, from `start`
    // on; with `forced` the instance at `start` is set even when it already
    // matches. A plug-in refusing mono or stereo is offered the other.
    HRESULT PropagateChannelCounts(std::int32_t start, bool forced);

    // IBusEffectsChain. Chasing to a song position restarts every plug-in
    // with the position in ticks; releasing the buffers is ReleaseEngineState.
    std::uint32_t CountEffects() override { return static_cast<std::uint32_t>(m_slots.size()); }
    bool HasSoftSynth() override;
    // Hands the format to every instance in position order and keeps it;
    // E_FAIL when an instance refuses it: the chain and the instances before
    // the refusing one go back to the format the chain had.
    HRESULT SetSurroundConfig(CSurroundConfig* config) override;
    HRESULT ReleaseBuffers() override;
    HRESULT ChaseTo(std::int64_t tick) override;
    CSurroundConfig* GetSurroundConfig() const { return m_surround; }
    // 0: the built-in EQ runs first, 1: last.
    std::uint32_t GetEqAtEnd() const { return m_eqAtEnd; }
    std::int32_t GetBusId() const { return m_busId; }
    // The owning bus's kind (0 to 2; others count as one more kind), which
    // chooses the automation container type of the chain's plug-ins.
    void SetBusKind(std::uint32_t kind) override;
    // The built-in EQ's view and every plug-in make (attach) or drop their
    // automation connections; plug-ins keep their settings across. The first
    // failure; the others still attach.
    HRESULT AttachAutomation(IAutomationDoc* automation, bool attach) override;
    // After the chunk was read: the proxy is re-attached to a saved built-in
    // EQ (the project is told when it cannot be), the instances whose plug-in
    // could not be made (declined in safe mode, missing, failed) are dropped,
    // the others brought to the chain's rate, sizes and channel counts.
    HRESULT CompleteLoad() override;
    // The rack entry of the rack synth at a user index is made this chain's
    // (a synth moved here from another chain); FALSE when its filter cannot be
    // had, TRUE for any other plug-in.
    BOOL RepointRackEntry(std::int32_t user);

private:
    class CEffectsBinPersist : public CZrbPersistObject {
    public:
        explicit CEffectsBinPersist(CEffectsBin* bin);
        HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
        bool EqInserted() const { return m_eqInserted != 0; }

    private:
        HRESULT ExchangeNodeAndCount(CPersistDDX* ddx);
        // The chunk body being read: its size and where it began.
        std::uint64_t m_bodyBytes = 0;
        std::uint64_t m_bodyStart = 0;
        CEffectsBin* m_bin;
        // Whether the saved chain had the built-in EQ inserted.
        std::uint32_t m_eqInserted = 0;
    };

    CEffectsBin(IAudioDocument* document, std::int32_t busId);
    void DropHeld();
    // The state change of every instance; the first failure.
    HRESULT ChangeState(HRESULT (IAudioProcessor::*change)(), bool dropHeld);
    // The next instance at or after `start` that processes, or -1.
    std::int32_t FindActivePlugIn(std::int32_t start) const;
    // Whether the graph's source is not yet idle while the first rack synth of
    // the chain is not the click player: then nothing in the chain processes.
    bool SoftSynthGateClosed() const;
    // The project's synth rack, or null.
    ISynthRack* Rack() const;
    // The rack entry of this chain's container for a class, or -1.
    std::int32_t FindOwnRackEntry(const CLSID& clsid) const;
    // Adds or updates a rack synth's entry with this chain as its owner.
    HRESULT RegisterRackSynth(CDxPlugIn* instance);
    // Lets a soft synth go from the project: a synth played as an effect is
    // disconnected, its rack entry removed. The removal's status (S_OK for
    // anything else).
    HRESULT DropRackEntry(CDxPlugIn* instance);
    // Switches a soft synth's rack entry; S_FALSE when it has none.
    HRESULT EnableRackEntry(CDxPlugIn* instance, BOOL on);
    // Every soft synth's rack entry follows the chain's bypass; the first
    // failing switch ends the walk.
    HRESULT UpdateSynthRackEnables();
    // A rack synth taken over from another chain: its entry (added when the
    // rack has none for its filter) follows this chain's bypass.
    void AdoptRackSynth(CDxPlugIn* instance);

    // The cycle's last step: a non-empty chain outside scrubbing hands the
    // buffer (may be null, consumed) to the buffer matcher and answers with
    // what the matcher gives; otherwise the buffer itself.
    HRESULT FinishOutput(IMediaSample* buffer, bool throughMatcher, IMediaSample** out);
    // A fresh instance identifier when the record's is taken; an empty one takes over
    // the identifier of an orphaned envelope group of the same class, else a fresh one.
    HRESULT PrepareInstanceId(PlugInRef* ref);
    // The instance identifier of the envelopes a removed plug-in of this class left in
    // this chain's groups, or GUID_NULL.
    GUID FindOrphanedInstanceId(const CLSID& clsid) const;
    ITopologyManager* Topology() const;
    // Puts an instance at a position and brings it to the chain's rate, sizes
    // and run state.
    HRESULT StartInstance(CDxPlugIn* instance);
    void DestroyAll();
    // Destroys every instance but the built-in EQ, which stays as the only one.
    void ClearPlugIns();
    // The instance at a user index of the user's own plug-ins (never the EQ), or null.
    CDxPlugIn* UserPlugIn(std::int32_t user) const;
    // Inserts a new instance at a list position.
    HRESULT InsertAtPosition(std::int32_t position, PlugInRef* ref, std::uint32_t flags);
    bool IsEq(const CDxPlugIn* instance) const;
    // Gives an inserted EQ its automation connections, keeping its settings; the
    // connections' status.
    HRESULT ReconnectLoadedEq();
    // Makes a read instance's plug-in, asking the project's safe mode first
    // and reporting a plug-in that cannot be made.
    void LoadFilter(CDxPlugIn* instance, IUnknown* automation);
    // A read soft synth that the saved rack lists under this chain's container
    // takes its entry over again; another one plays as a plain effect.
    void LoadRackSynth(CDxPlugIn* instance, bool throughAdapter);
    // Whether the owning bus (found by id in the topology) is a surround bus.
    bool IsOnSurroundBus() const;
    // Fits an instance taken over from another chain to this chain's bus width; *forced:
    // the channel counts must be set again from it. False when it had to be made again and
    // could not be: it is then out of the list again, undestroyed.
    bool FitTakenOverToBus(std::int32_t index, bool* forced);
    // Gives the instances from a position on this chain's container identity, their
    // automation groups and recorded envelopes moving along.
    void ReassignParamsFrom(std::int32_t position);

    IAudioDocument* m_document;
    std::int32_t m_busId;
    std::uint32_t m_busKind = 3;
    GUID m_containerGuid;
    std::vector<CDxPlugIn*> m_slots;  // owned
    std::recursive_mutex m_lock;      // one cycle's pass
    // Re-blocks what the instances produce into the buffers the engine asked
    // for; every buffer of a non-empty chain goes through it last.
    std::unique_ptr<CBufferMatcher> m_matcher;
    IMediaSample* m_held = nullptr;
    // The soft-synth gate as the cycle's PutInput found it.
    bool m_gateClosed = false;
    // Copied from the buffer that entered the chain, put on the buffers
    // handed between instances.
    bool m_stampDiscontinuity = false;
    bool m_stampTimeValid = false;
    std::int64_t m_stampStart = 0;
    BOOL m_bypassed = 0;
    std::uint32_t m_reserved = 0;
    std::uint32_t m_eqAtEnd = 0;
    CEqProxy* m_eqProxy = nullptr;  // owned
    BOOL m_paramsAdvised = 1;
    CSurroundConfig* m_surround = nullptr;
    CEffectsBinPersist m_persist;
};

// With on, new aux and track buses get a CEffectsBin as their chain; with
// off, buses made afterwards have none.
void RegisterBusEffectsChains(bool on = true);
