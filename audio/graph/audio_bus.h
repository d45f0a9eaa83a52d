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

#include <cstdint>
#include <memory>

#include "audio/graph/nodes/distributor.h"
#include "interfaces/audio_bus.h"

class IAudioDocument;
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
    // The inner chain, first to last (the mixer first); not owned. Replaces
    // what was there.
    void SetInnerNodes(const std::vector<IAudioProcessor*>& nodes);
    // The mixer and chain the bus made and owns (null when it has none).
    CMixer* GetMixer() const { return m_mixer.get(); }
    CAudioProcessor* GetChain() const { return m_chain.get(); }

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

    std::uint32_t m_kind;
    std::int32_t m_id;
    IMediaSample* m_held = nullptr;
    std::uint32_t m_passThrough = 0;
    std::uint32_t m_surround = 0;
    std::unique_ptr<CMixer> m_mixer;
    std::unique_ptr<CAudioProcessor> m_chain;
    CAudBusPersist m_persist;
};

// A copy of a sample (and of every sample it chains) taken from the
// engine's sample allocator: times, flags and data length carried over, data
// copied or, for a silent sample, left as a pending zero fill. A null source
// gives a null copy and S_OK.
HRESULT CloneMediaSample(IMediaSample* source, IMediaSample** copy);
