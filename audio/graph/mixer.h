// CMixer: the node that sums any number of input streams into its one output stream. Every bus
// owns one. Each input is a CMixerInput pin and the output a CMixerOutput pin: a pin holds the
// automatable parameters that decide its gains (through the pin's parameter collection), a gain
// mode that says how to read them, its gain-ramp state and its level meters. The engine puts
// one sample per enabled input per round (PutInput, possibly from mix worker threads); once
// every enabled input has delivered, GetOutput mixes them, applies the output gains and
// releases the consumed samples. Stream edits, parameter sets and the surround configuration
// change under the topology lock, never during a round; exactly one thread mixes a round.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/graph/dsp/mix_kernels.h"
#include "audio/graph/nodes/audio_processor.h"
#include "audio/plugins/alloc/sample_queue.h"
#include "interfaces/aud_param_collection.h"

class CMixer;
class CSurroundConfig;
class CVUMeterServer;
class IAudioDocument;
struct IAutomationDoc;
struct IMediaSample;
struct IParamConnection;

// The pins' parameter collections come from the factory installed with
// SetAudParamCollectionFactory (interfaces/aud_param_collection.h). Without one a pin has no
// collection and no parameters.

// Gain modes: how a pin's parameters become gains.
enum MixerGainMode : std::uint32_t {
    kGainUnity = 0,
    kGainOutVolume = 1,
    kGainOutVolumePan = 2,
    kGainSurroundMain = 3,  // output pin: volume and mute
    kGainOutRawPair = 4,
    kGainOutSpeakers = 5,
    kGainStereoMain = 6,
    kGainSurroundSend = 7,
    kGainStereoSend = 8,
    kGainStereoSendSurroundMain = 9,
    kGainStereoIntoSurround = 10,
    kGainStereoSendIntoSurround = 11,
    kGainStereoSendIntoSurroundBoth = 12,
};

class CMixerPin {
public:
    // Where a block lies, worked out before a pin processes it.
    struct BlockPosition {
        std::int64_t position = 0;
        std::int64_t end = 0;
        BOOL restart = FALSE;
        bool discontinuity = false;
    };
    // Gains that ended the previous block, per pass and stereo buffer.
    struct GainPair {
        double left = 0.0;
        double right = 0.0;
    };

    CMixerPin(CMixer* owner, std::int32_t streamId);
    virtual ~CMixerPin();
    CMixerPin(const CMixerPin&) = delete;
    CMixerPin& operator=(const CMixerPin&) = delete;

    // Applies the automation at the current position and starts the next block without a ramp.
    virtual HRESULT Reset();

    // The block's position, end, restart mark and discontinuity; moves the automation to the
    // block start unless it is already there.
    void SyncPosition(IMediaSample* sample, std::uint32_t frames, BlockPosition* block);

    // Parameters: removes every one (S_FALSE when there were none), or replaces the set.
    HRESULT ClearParams();
    HRESULT SetParams(const std::vector<IParamConnection*>& params);
    void SetParamOwner(IAudioDocument* owner);

    std::int32_t StreamId() const { return m_streamId; }
    std::uint32_t ParamCount() const { return m_paramCount; }
    IAudParamCollection* Params() const { return m_params; }
    std::int64_t NextPosition() const { return m_nextPosition; }
    void SetNextPosition(std::int64_t position) { m_nextPosition = position; }
    std::int64_t AutomationPosition() const { return m_automationPosition; }
    bool ResetPending() const { return m_resetPending; }
    const GainPair& LastGains(int pass, int buffer) const { return m_lastGains[pass][buffer]; }
    std::uint32_t gainMode = 0;
    std::uint32_t paramBypass = 0;

protected:
    // The collection's automation: absolute moves and advances, tracked so that contiguous
    // blocks need no move.
    void MoveAutomation(std::int64_t position);
    void AdvanceAutomation(std::int64_t frames);
    // The next change point of the automation, or the largest position without parameters.
    std::int64_t NextChangePoint();
    // The raw value of parameter i; false (value 0) when it cannot be read.
    bool RawParam(std::uint32_t index, double* value);
    // Stereo gains and their ramp through the collection; a failing read leaves zeros.
    void StereoGains(std::int32_t volume, std::int32_t pan, std::int32_t mute, BOOL stereo, MixBlock& block,
                     std::uint32_t frames);
    bool HasParams() const { return m_params != nullptr && m_paramCount != 0; }
    // Plans and runs the dezipper ramp from `last` and then the block; `last` becomes the
    // gains reached.
    void MixWithRamp(MixBlock& block, std::int32_t accumulate, bool ramp, GainPair* last, float* scratch);

    CMixer* m_owner;
    GainPair m_lastGains[2][5];
    bool m_resetPending = true;
    IAudParamCollection* m_params = nullptr;
    IMediaParams* m_mediaParams = nullptr;
    std::uint32_t m_paramCount = 0;
    std::int64_t m_automationPosition = -1;
    std::int64_t m_nextPosition = 0;
    std::int32_t m_streamId;
};

class CMixerInput final : public CMixerPin {
public:
    // Flag bits.
    static constexpr std::uint32_t kFloatSamples = 1u << 0;
    static constexpr std::uint32_t kSilenced = 1u << 1;
    static constexpr std::uint32_t kPolarityNormal = 1u << 2;
    static constexpr std::uint32_t kChannelGains = 1u << 3;
    static constexpr std::uint32_t kPreMeterActive = 1u << 4;
    static constexpr std::uint32_t kPostMeterActive = 1u << 5;
    static constexpr std::uint32_t kAlternatePan = 1u << 6;

    CMixerInput(CMixer* owner, std::int32_t streamId);
    ~CMixerInput() override;

    HRESULT Reset() override;
    // Fills the block's gains for `frames` frames into an output of outChannels; angleOffset
    // is the pass's spread direction (0 with one pass).
    void ComputeGains(MixBlock& block, std::uint32_t outChannels, std::uint32_t frames, double angleOffset);
    // Mixes the first queued sample into *outSample (first: the first input of the sum, which
    // replaces what the buffer holds and, when handOn allows, may hand its own sample on as the
    // output). S_FALSE with nothing queued.
    HRESULT Mix(IMediaSample** outSample, bool first, bool handOn = true);

    // Queue side, used by the mixer.
    bool Enqueue(CAudMediaSample* sample);  // true when the queue was empty
    bool DropFirst();                       // true while samples remain
    void DrainQueue();
    bool HasQueued() { return !m_queue.IsEmpty(); }
    CAudMediaSample* PeekQueued() { return m_queue.Peek(); }
    // Asks for the pin's and its queue's lines ahead of a drop.
    void PrefetchQueue() const {
        __builtin_prefetch(this);
        m_queue.PrefetchQueue();
    }

    HRESULT MakeMeters();
    HRESULT FormatMeters();
    // Both meters stand as their last restart left them, in the formats FormatMeters would
    // state now: another restart would change nothing.
    bool MetersRestarted();
    void FreeMeterBuffer();
    void RecomputeEffectiveChannels();
    void SetLinkedPin(CMixerInput* pin) { m_linkedPin = pin; }
    CMixerInput* LinkedPin() const { return m_linkedPin; }

    std::uint32_t channels = 2;
    std::uint32_t effectiveChannels = 2;
    std::uint32_t flags = kFloatSamples | kPolarityNormal;
    double inputGain = 1.0;
    CMixerInput* nextActive = nullptr;
    bool active = false;
    // The share of the active inputs this pin is summed in (see CMixer's mix groups).
    std::uint32_t mixGroup = 0;
    CVUMeterServer* PreMeter() const { return m_preMeter; }
    CVUMeterServer* PostMeter() const { return m_postMeter; }

private:
    HRESULT EnsureMeterBuffer(std::uint32_t frames);
    // The pin whose format and 16-bit scaling apply: the linked pin's mixer's first input.
    CMixerInput* GainSource(bool* missing);
    void SurroundGains(MixBlock& block, std::uint32_t outChannels, double angleOffset);

    // A meter's float format as last built: routing restates every input's
    // formats at each new connection, and an unchanged one is handed on as it
    // stands instead of being built again.
    struct MeterFormat {
        CMediaType type;
        std::uint16_t channels = 0;
        std::uint32_t rate = 0;
        bool built = false;
        HRESULT For(std::uint16_t wantChannels, std::uint32_t wantRate);
        bool Is(std::uint16_t wantChannels, std::uint32_t wantRate) const {
            return built && channels == wantChannels && rate == wantRate;
        }
    };

    CVUMeterServer* m_preMeter = nullptr;
    CVUMeterServer* m_postMeter = nullptr;
    MeterFormat m_preFormat;
    MeterFormat m_postFormat;
    IMediaSample* m_meterBuffer = nullptr;
    std::uint32_t m_meterBufferFrames = 0;
    CMixerInput* m_linkedPin = nullptr;
    CSampleQueue m_queue;
    // Channel p of a stereo input for the two mono passes into a surround bus.
    std::vector<std::uint8_t> m_monoScratch;
    std::vector<float> m_kernelScratch;
};

class CMixerOutput final : public CMixerPin {
public:
    explicit CMixerOutput(CMixer* owner, std::int32_t streamId);
    ~CMixerOutput() override;

    HRESULT Reset() override;
    void ComputeGains(MixBlock& block, std::uint32_t outChannels, std::uint32_t frames);
    // Applies the output gains in place and feeds the output meter.
    HRESULT Process(IMediaSample* sample);
    HRESULT MakeMeter();
    HRESULT FormatMeter();
    CVUMeterServer* Meter() const { return m_meter; }

private:
    CVUMeterServer* m_meter = nullptr;
};

class CMixer final : public CAudioProcessor {
public:
    // A mixer with its output stream and output pin; the pins' collections join paramOwner's
    // parameter connections.
    static HRESULT Create(CMixer** out, IAudioDocument* paramOwner);
    ~CMixer() override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT AddInputStreamWithId(std::int32_t id) override;
    HRESULT RemoveInputStream(std::int32_t id) override;
    // The output is fixed: E_FAIL.
    HRESULT AddOutputStream(std::int32_t* id) override;
    HRESULT RemoveOutputStream(std::int32_t id) override;
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT SetOutputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT EnableInput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;

    HRESULT SetInputParams(const std::vector<IParamConnection*>& params, std::uint32_t index,
                           std::uint32_t gainMode);
    HRESULT SetOutputParams(const std::vector<IParamConnection*>& params, std::uint32_t gainMode);
    HRESULT ClearPinParams(std::int32_t streamId);
    HRESULT SetInputParamBypass(std::uint32_t index, std::uint32_t value);
    HRESULT SetOutputParamBypass(std::uint32_t value);
    HRESULT SetInputChannelGains(std::uint32_t index, std::uint32_t on);
    HRESULT SetInputAlternatePan(std::uint32_t index, std::uint32_t on);
    HRESULT SetSurroundConfig(CSurroundConfig* config);
    // Every pin expects its next block at time × rate / 10,000,000.
    HRESULT SetStartTime(std::int64_t time);
    void SetParamOwner(IAudioDocument* owner);
    HRESULT CreateMissingInputs();
    HRESULT RefreshMeterFormats();
    HRESULT ResetMeters();
    // A sample of (channels + 1) / 2 zero-filled stereo buffers (0: the output's channels).
    HRESULT AllocOutputSample(IMediaSample** out, std::uint32_t channels);

    CMixerInput* Input(std::uint32_t index) const { return index < m_inputs.size() ? m_inputs[index] : nullptr; }
    CMixerOutput* Output() const { return m_output; }
    CSurroundConfig* SurroundConfig() const { return m_surround; }
    IAudioDocument* ParamOwner() const { return m_paramOwner; }
    std::uint32_t OutputChannels() const;
    std::uint32_t Rate() const;
    std::uint32_t LargestBlock() const;
    std::uint32_t ActiveCount() const { return m_activeCount.load(); }
    // Active inputs with a queued sample.
    std::uint32_t PendingCount() const;
    // Every active input (at least one) has a sample queued: the round can be mixed.
    bool AllInputsQueued() const;
    // Active inputs per mix group, and the number of groups (0: one plain sum).
    static constexpr std::uint32_t kMixGroupSize = 16;
    std::uint32_t MixGroupCount() const { return m_groupCount; }

private:
    // A run of consecutive active inputs summed on its own. With more active inputs than one
    // group holds, the delivery that completes a group sums that group at once into a partial
    // buffer, on whichever thread brought it; the round's mix then only adds the partials in
    // group order. The order of every addition is fixed by the active list alone, so the
    // result does not depend on which thread summed what.
    struct alignas(64) MixGroup {
        CMixerInput* first = nullptr;
        std::uint32_t count = 0;
        // Inputs of the group with a queued sample; the delivery that makes it `count` counts
        // the group complete.
        std::atomic<std::uint32_t> pending{0};
        // The group's sum of its inputs' first samples, made before the completing delivery
        // counts the group complete, so a thread that sees every group complete sees it too.
        IMediaSample* partial = nullptr;
        HRESULT result = S_OK;
    };

    CMixer() = default;
    HRESULT AddPin(std::int32_t id);
    // Takes a pin off the active list, draining its queue and freeing its meter buffer.
    void Deactivate(CMixerInput* pin);
    // Splits the active list into mix groups again (after the list changed) and counts each
    // group's pending inputs; partial sums made so far are dropped.
    void RegroupInputs();
    void DropPartials();
    // Sums a group's inputs into a new sample of its own.
    HRESULT MixGroupInputs(MixGroup& group, IMediaSample** out);
    // The round's sum of every group, made here where no delivery made it before.
    HRESULT MixGroups(IMediaSample** out);
    // Drops the first sample of every active input after a round's mix.
    void DropMixedSamples();

    IAudioDocument* m_paramOwner = nullptr;
    IAutomationDoc* m_automationDoc = nullptr;
    CMixerOutput* m_output = nullptr;
    std::vector<CMixerInput*> m_inputs;
    CMixerInput* m_activeHead = nullptr;
    // The active list in order, for the drop that follows a round's mix.
    std::vector<CMixerInput*> m_activePins;
    std::atomic<std::uint32_t> m_rendering{0};
    std::atomic<std::uint32_t> m_activeCount{0};
    // Inputs with a queued sample, counted by every delivery while the inputs form one group.
    // With mix groups each delivery counts only in its own group's line, and a group counts
    // in m_completeGroups when its last input arrives: with hundreds of inputs fed from
    // several threads, one counter written by every delivery moved between the cores at
    // each of them.
    std::atomic<std::uint32_t> m_pendingCount{0};
    CSurroundConfig* m_surround = nullptr;
    std::unique_ptr<MixGroup[]> m_groups;
    std::uint32_t m_groupCount = 0;
    // Last, on a line of its own.
    alignas(64) std::atomic<std::uint32_t> m_completeGroups{0};

    friend class CMixerInput;
};

// The pins make their collections through the installed factory.
HRESULT CreatePinParamCollection(IAudioDocument* owner, IAudParamCollection** out);
