// CAudioBus: a bus of the audio graph: a chain of inner nodes (the mixer
// that sums its inputs, then the effects chain) run in series by the
// distributor base, whose result the bus hands to each of its outputs: the
// main output 0 and any sends. Output 0 is pulled first in a cycle; every
// further enabled output gets a copy, the last one the copy the bus held.
// In pass-through the bus skips its chain and passes the last sample put in.
// Stream words it gives meaning: word 0 the output's pre-fader flag, word 1
// the mode word, word 2 the gain mode, word 4 the solo-mute word.
// Owned by its topology manager. Structure changes on the user-interface
// thread under the topology lock; PutInput/GetOutput on the rendering thread.
#pragma once

#include <atomic>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "audio/graph/nodes/distributor.h"
#include "interfaces/audio_bus.h"

class IAudioDocument;
class ITopologyManager;
struct IAutomationDoc;
struct IParamConnection;
class CMixer;
class CMixerInput;
class CSurroundConfig;
class CVUMeterServer;
struct IMediaSample;

// What a bus asks of its effects chain beyond the node operations. The
// chain the maker returns implements it; a chain without it counts as one
// without effects that needs nothing else.
class IBusEffectsChain {
public:
    // The effects in the chain (the built-in EQ counts when it is inserted).
    virtual std::uint32_t CountEffects() = 0;
    // True when some effect of the chain is a soft synth.
    virtual bool HasSoftSynth() = 0;
    // Hands the project's surround format to every effect; E_POINTER for null.
    virtual HRESULT SetSurroundConfig(CSurroundConfig* config) = 0;
    // Gives back the media samples the chain holds.
    virtual HRESULT ReleaseBuffers() = 0;
    // Tells every effect the song position (ticks) playback moved to.
    virtual HRESULT ChaseTo(std::int64_t tick) = 0;
    // Makes (attach) or drops the automatable controls of the chain's own
    // effects in the automation document; the first failure.
    virtual HRESULT AttachAutomation(IAutomationDoc* /*automation*/, bool /*attach*/) {
        return S_OK;
    }
    // The owning bus's kind (0 aux, 1 track, 2 output), told when the bus
    // is made; it chooses the automation container of the effects.
    virtual void SetBusKind(std::uint32_t /*kind*/) {}
    // One engine buffer of `frames` frames the chain is to deliver in the
    // coming round, with the flags 0x1 (discontinuity) and 0x2 (the round
    // reaches the loop end). A chain that re-blocks nothing needs no notice.
    virtual HRESULT QueueOutputBytes(std::uint32_t /*frames*/, std::uint32_t /*flags*/) {
        return S_OK;
    }
    // Run by the bus once it has read its own record, the chain's chunk included:
    // the chain finishes what reading left waiting (plug-in states, the built-in
    // EQ, plug-ins that could not be made).
    virtual HRESULT CompleteLoad() { return S_OK; }

protected:
    ~IBusEffectsChain() = default;
};

// Makes the effects chain of a new aux or track bus. The plug-in host sets it
// at start-up; without one a bus is made without a chain.
using BusChainMaker = HRESULT (*)(IAudioDocument* document, std::int32_t busId,
                                  CAudioProcessor** chain);
void SetBusChainMaker(BusChainMaker maker);

class CAudioBus final : public IAudioBus, public CDistributor {
public:
    // A bus of a kind (0 to 2) and id with its mixer and, except for an
    // output bus, its effects chain. E_POINTER for a null out; the out is
    // written only on success.
    static HRESULT Create(CAudioBus** bus, IAudioDocument* document, std::int32_t id,
                          std::uint32_t kind);
    ~CAudioBus() override;

    // IAudioBus
    std::uint32_t GetKind() override { return m_kind; }
    std::int32_t GetId() override { return m_id; }
    // A bus moved into another topology may be renumbered there.
    void SetId(std::int32_t id) { m_id = id; }
    HRESULT GetChannelCount(std::uint32_t* channels) override;
    HRESULT IsOutputSoloMuted(std::uint32_t output) override;
    HRESULT IsMuted() override;
    HRESULT CountPreFaderOutputs(std::uint32_t* count) override;
    HRESULT IsSurround() override { return m_surround ? S_OK : S_FALSE; }
    HRESULT SetInterleave(std::uint32_t channels) override;
    HRESULT SetOutputSoloMute(std::uint32_t output, std::uint32_t muted) override;
    HRESULT SetSurround(std::uint32_t surround) override;
    // The chain the bus runs after its mixer, when it takes stored plug-in
    // lists; null on an output bus.
    IFxChain* GetFxChain() override;
    // The built-in EQ of the bus's effects chain, which runs inside the
    // chain before or after its plug-ins and so before the levels of the
    // bus's outputs; null on a bus without a chain (an output bus).
    IChannelEq* GetChannelEq() override;

    // IAudioProcessor overrides
    HRESULT Stop() override;
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT RemoveInputStream(std::int32_t id) override;
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT AddOutputStream(std::int32_t* id) override;
    HRESULT RemoveOutputStream(std::int32_t id) override;
    HRESULT GetOutputChannels(std::uint32_t index, std::uint32_t* channels) override;
    HRESULT EnableOutput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;
    // The bus chunk: the node chunk, kind, id, the mixer's chunk and (except
    // on an output bus) the effects chain's chunk, then the surround flag.
    // The inner nodes must be in place before loading.
    IPersistStreamInit* GetPersistStream() override;

    // The topology's view.
    void SetPassThrough(std::uint32_t on) { m_passThrough = on; }
    std::uint32_t GetPassThrough() const { return m_passThrough; }
    HRESULT IsOutputPreFader(std::uint32_t output);
    HRESULT SetOutputPreFader(std::uint32_t output, std::uint32_t preFader);
    HRESULT IsOutputModeSet(std::uint32_t output);
    HRESULT SetOutputMode(std::uint32_t output, std::uint32_t mode);
    // The mix jobs one cycle of this bus takes: 0 in pass-through; else per
    // enabled input its channel pairs and those of output 0, then (when any)
    // the channel pairs of every enabled output.
    std::uint32_t GetMixJobCount();
    // Drops the held sample, the mixer's queued inputs and the chain's
    // buffers (the allocator wants its samples back).
    HRESULT ReleaseHeldSamples();
    // Brings the mixer, the chain and (on a surround bus) the channel counts
    // to the project's surround format. E_POINTER for null.
    HRESULT ApplySurroundConfig(CSurroundConfig* config);
    // The mixer input serving a bus input (by stream id): its silenced flag,
    // linear gain and polarity (non-zero: normal). E_UNEXPECTED without a
    // mixer, E_INVALIDARG when the input has no mixer pin.
    HRESULT SetInputSoloMute(std::int32_t inputId, std::uint32_t silenced);
    HRESULT SetInputGain(std::int32_t inputId, double gain);
    HRESULT SetInputPhase(std::int32_t inputId, std::uint32_t normal);
    HRESULT SetInputMode(std::uint32_t input, std::uint32_t mode);
    // An output's send word (word 3); E_INVALIDARG out of range.
    HRESULT SetOutputSendWord(std::uint32_t output, std::uint32_t value);
    HRESULT GetOutputSendWord(std::uint32_t output, std::uint32_t* value);
    // Level meters of a mixer input (pre- or post-fader) and of the mix
    // (output 0 only), made on first request; null without a mixer, out of
    // range, or when the meter cannot be made.
    CVUMeterServer* GetInputMeter(std::uint32_t input, std::uint32_t preFader);
    CVUMeterServer* GetOutputMeter(std::uint32_t output);
    // Forwarded to the mixer; without one they do nothing.
    HRESULT Seek(std::int64_t time);
    HRESULT RefreshMeterFormats();
    HRESULT ResetMeters();
    // The chain's extra face, or null.
    IBusEffectsChain* GetChainQueries() const;
    // The effects in the chain (0 without a chain).
    std::uint32_t CountChainEffects() const;
    bool HoldsSample() const { return m_held != nullptr; }
    // Releases the sample a pass-through bus (or a bus with several
    // outputs) holds for the round.
    void DropHeldSample() { DropHeld(); }
    // How many threads are deciding to push this bus's outputs (the one
    // that raises it to 1 pushes); rendering threads only.
    std::atomic<std::int32_t>& PushCount() { return m_pushCount; }
    // The inner chain, first to last (the mixer first); not owned. Replaces
    // what was there.
    void SetInnerNodes(const std::vector<IAudioProcessor*>& nodes);
    // The mixer and chain the bus made and owns (null when it has none).
    CMixer* GetMixer() const { return m_mixer.get(); }
    CAudioProcessor* GetChain() const { return m_chain.get(); }
    // The chunk of a chain this chainless bus read and keeps for its next
    // save (empty when none).
    const std::vector<std::uint8_t>& KeptChainChunk() const { return m_keptChain; }

    // ---- Route controls: the automatable volume and pan of an aux bus (key
    // -1) and the level, pan, surround and mute controls of each output (key
    // = the output's stream id). Each list holds one reference per control;
    // its order is the order the fed mixer pin indexes. User-interface
    // thread, under the topology edit guard.
    using ControlList = std::vector<IParamConnection*>;
    // Creates (attach non-zero) or removes every control of the bus and
    // remembers the automation document (null when detaching).
    HRESULT AttachAutomation(ITopologyManager* topology, IAutomationDoc* automation,
                             std::uint32_t attach);
    // Chooses an output's gain mode from where it and output 0 go (stereo or
    // surround), and makes its controls; S_FALSE when the output already has
    // the controls of that mode (on a surround bus: any controls).
    HRESULT SetupOutputControls(ITopologyManager* topology, IAutomationDoc* automation,
                                std::int32_t streamId);
    // Keeps each grouped control's group state in the stream record, leaves
    // the group and releases the control, then forgets the key.
    HRESULT RemoveControls(std::int32_t key);
    // Removes every control the bus holds and detaches the chain's effects,
    // whatever the last attach was; the bus is detached afterwards.
    void DetachAllControls();
    // Binds the controls to their groups again and gives the groups their
    // kept state back.
    HRESULT RelinkControls(std::int32_t key);
    // Keeps each grouped control's group state, leaving it grouped.
    HRESULT UnlinkControls(std::int32_t key);
    // Takes every control out of its group and disarms the group's recording.
    HRESULT UngroupControls(std::int32_t key);
    // Key -1, then every output; unlinking keeps every key's state first and
    // then ungroups every key (a bus about to move to another project).
    HRESULT RelinkAllControls();
    HRESULT UnlinkAllControls();
    // The list of a key (borrowed) and, for key -1, the number of bus
    // controls, else the output's gain mode. E_INVALIDARG for an absent key.
    HRESULT GetOutputControls(std::int32_t key, const ControlList** list, std::uint32_t* mode);
    // Hands a control list to the mixer pin of a bus input, or (output 0's
    // id) to the mixer output; an empty list unlinks.
    HRESULT LinkInputControls(std::int32_t streamId, const ControlList& list,
                              std::uint32_t gainMode);
    IAutomationDoc* GetAutomationDoc() const { return m_automation; }
    // The attach argument of the last AttachAutomation.
    bool IsAutomationAttached() const { return m_attached; }
    bool HasControls(std::int32_t key) const { return m_controls.count(key) != 0; }

private:
    class CAudBusPersist : public CZrbPersistObject {
    public:
        explicit CAudBusPersist(CAudioBus* bus);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    private:
        HRESULT ExchangeMain(CPersistDDX* ddx);
        CAudioBus* m_bus;
    };

    CAudioBus(std::int32_t id, std::uint32_t kind);
    void DropHeld();
    // The first inner node when it is a mixer.
    CMixer* InnerMixer() const;
    // The mixer pin of a bus input; null with E_UNEXPECTED (no mixer) or
    // E_INVALIDARG (no pin) in *hr.
    CMixerInput* MixerPinFor(std::int32_t inputId, HRESULT* hr);
    CStreamInfo* OutputRecord(std::uint32_t output);
    // S_OK when a word of an output's record is set, S_FALSE when 0, and
    // its setter; E_INVALIDARG for an output out of range.
    HRESULT AskOutputWord(std::uint32_t output, std::uint32_t CStreamInfo::*word);
    HRESULT SetOutputWord(std::uint32_t output, std::uint32_t CStreamInfo::*word,
                          std::uint32_t value);

    HRESULT CreateBusControls(IAutomationDoc* automation);
    HRESULT CreateOutputControls(ITopologyManager* topology, IAutomationDoc* automation,
                                 std::uint32_t mode, std::int32_t streamId);
    HRESULT CreateControl(IAutomationDoc* automation, std::int32_t key, const WCHAR* name,
                          double neutral, const GUID& parameterType, std::uint32_t number);
    // The stream record keeping a key's group state: input 0 for key -1.
    CStreamInfo* ControlRecord(std::int32_t key);
    // Calls visit(record, control) for each control of a key; E_INVALIDARG
    // when the key has none.
    template <typename Visit>
    HRESULT ForEachControl(std::int32_t key, Visit&& visit);
    void KeepGroupState(CStreamInfo* record, IParamConnection* control);
    void RestoreGroupState(CStreamInfo* record, IParamConnection* control);

    std::uint32_t m_kind;
    std::int32_t m_id;
    std::map<std::int32_t, ControlList> m_controls;
    IAutomationDoc* m_automation = nullptr;  // not owned
    bool m_attached = false;
    IMediaSample* m_held = nullptr;
    std::atomic<std::int32_t> m_pushCount{0};
    std::uint32_t m_passThrough = 0;
    std::uint32_t m_surround = 0;
    std::unique_ptr<CMixer> m_mixer;
    std::unique_ptr<CAudioProcessor> m_chain;
    // A bus without a chain that read one from its chunk: that chain's
    // chunk, header included, written back as it was by the next save.
    std::vector<std::uint8_t> m_keptChain;
    CAudBusPersist m_persist;
};

// A copy of a sample (and of every sample it chains) taken from the
// engine's sample allocator: times, flags and data length carried over, data
// copied or, for a silent sample, left as a pending zero fill. A null source
// gives a null copy and S_OK.
HRESULT CloneMediaSample(IMediaSample* source, IMediaSample** copy);
