// CHwRenderer: the node that ends every real-time path. Each render round it receives one
// buffer per hardware output pair (input k feeds output device k - 1; input 0 is a placeholder
// whose buffers are ignored) and optionally one multichannel surround buffer (the last input).
// Once every expected input has delivered, the delivery that completes the round writes all
// pairs to the devices: level and mute parameters applied, surround channels routed to their
// device channels with bass management, every input metered. Deliveries may come from several
// threads (an atomic countdown picks the writer, a spin lock serialises the write with Stop);
// structural changes run under the topology lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/graph/nodes/audio_processor.h"
#include "audio/plugins/alloc/sample_queue.h"
#include "audio/plugins/alloc/spin_lock.h"
#include "audio/plugins/iir/iir_filter_design.h"
#include "interfaces/audio_renderer.h"

class CSurroundConfig;
class CVUMeterServer;
struct IParamConnection;
struct IUnknown;

// The device set the renderers write (null: none, every write answers 0).
void SetOutputDeviceSet(IOutputDeviceSet* devices);
IOutputDeviceSet* GetOutputDeviceSet();

// One biquad in direct form II: w = x + c0 w1 + c1 w2; y = (w + c2 w1 + c3 w2) c4 gain.
struct CHwFilterSection {
    double c[5] = {0, 0, 0, 0, 0};
    double w1 = 0.0;
    double w2 = 0.0;
    // Runs `count` frames from src (stride in floats) into dst, replacing or adding.
    void Run(const float* src, std::uint32_t srcStride, float* dst, std::uint32_t dstStride, std::uint32_t count,
             double gain, bool adding);
};

class CHwRendererInput {
public:
    static constexpr std::uint32_t kPlaceholder = 0;
    static constexpr std::uint32_t kPair = 1;
    static constexpr std::uint32_t kSurround = 2;

    explicit CHwRendererInput(std::uint32_t kind) : kind(kind) {}
    virtual ~CHwRendererInput();
    CHwRendererInput(const CHwRendererInput&) = delete;
    CHwRendererInput& operator=(const CHwRendererInput&) = delete;

    void DropQueue();
    void ReleaseTemp();
    // Left and right gains from the level and mute parameters (1.0 without parameters).
    void GetMixGains(double* left, double* right);

    std::uint32_t delivered = 0;
    std::uint32_t kind;
    CVUMeterServer* meter = nullptr;
    CSampleQueue queue;
    IMediaSample* temp = nullptr;
    std::vector<IParamConnection*> params;
};

class CHwRenderer final : public CAudioProcessor, public IAudioRenderer {
public:
    static constexpr std::uint32_t kMaxSurroundChannels = 10;

    // The renderer with its placeholder input and one pair input per hardware output device.
    static HRESULT Create(CHwRenderer** out);
    // A renderer without inputs, for a stored node state to be read into
    // (SyncInputs then makes the inputs' own objects).
    static HRESULT CreateDetached(CHwRenderer** out);
    ~CHwRenderer() override;

    // IAudioRenderer
    std::uint32_t GetRendererType() override { return 1; }
    std::uint32_t GetRendererId() override { return m_nodeId; }
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetFormat(const void*, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetFormat(void*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetFileName(std::uint32_t, const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetFileName(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT CreateAudioEvent(std::uint32_t, void**) override { return E_NOTIMPL; }

    // IAudioProcessor
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT RemoveInputStream(std::int32_t id) override;
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveOutputStream(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetOutputChannels(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetOutputChannels(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT IsOutputDisabled(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT EnableOutput(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT EnableInput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;

    HRESULT AddInput(std::uint32_t kind, std::int32_t* id);
    // Inputs for stream records loaded without them: the placeholder first, pairs after.
    HRESULT SyncInputs();
    HRESULT SetSurroundConfig(CSurroundConfig* config);
    // The last input when it is a surround input (S_OK), else null and S_FALSE.
    HRESULT GetSurroundInput(CHwRendererInput** input, std::uint32_t* position);
    HRESULT GetSurroundInputId(std::int32_t* id);
    CVUMeterServer* GetInputMeter(std::uint32_t position);
    // Drops every input's parameters and, when attaching, creates them again in `automationDoc`.
    HRESULT SetParamsAttached(IUnknown* automationDoc, BOOL attach);
    HRESULT CreateParams(IUnknown* automationDoc, GUID* containerId, std::int32_t containerNumber,
                         std::int32_t inputId);
    void DropParams(CHwRendererInput* input);
    // The input's parameter array and its code (4 placeholder or pair, 5 surround).
    HRESULT GetParams(std::int32_t inputId, std::vector<IParamConnection*>** params, std::uint32_t* code);
    HRESULT RefreshMeterFormats();
    HRESULT ResetMeterAccumulators();
    // Empties every input's queue and releases the temporary buffers under
    // the round lock (the allocator wants its samples back).
    void DrainInputs();
    // The render round's start: every expected input is awaited again.
    void ResetRound();
    // Delivers silence of `frames` frames to every enabled input.
    HRESULT RenderSilence(std::uint32_t frames);

    void SetNodeId(std::uint32_t id) { m_nodeId = id; }
    void SetExpectedInputs(std::uint32_t count) { m_expected = count; }
    std::uint32_t ExpectedInputs() const { return m_expected; }
    std::int32_t RemainingInputs() const { return m_remaining.load(); }
    CHwRendererInput* Input(std::uint32_t position) const {
        return position < m_inputs.size() ? m_inputs[position] : nullptr;
    }
    std::uint32_t InputCount() const { return static_cast<std::uint32_t>(m_inputs.size()); }
    const CHwFilterSection* LowPass(std::uint32_t channel) const { return m_lowPass[channel]; }
    const CHwFilterSection* HighPass(std::uint32_t channel) const { return m_highPass[channel]; }
    double CrossoverFrequency() const { return m_crossover; }

private:
    CHwRenderer() = default;
    HRESULT MakeMeter(CHwRendererInput* input);
    // IsInputDisabled answers S_OK for an enabled input and S_FALSE for a disabled one.
    bool InputEnabled(std::uint32_t position) { return IsInputDisabled(position) == S_OK; }
    HRESULT FormatMeter(std::uint32_t position);
    HRESULT RebuildBassManagement();
    void FreeSections();
    HRESULT WriteRound(std::uint32_t position);
    HRESULT RouteSurround(std::uint64_t* written);
    IMediaSample* TempBuffer(CHwRendererInput* input);

    std::array<CHwFilterSection*, kMaxSurroundChannels> m_lowPass{};
    std::array<CHwFilterSection*, kMaxSurroundChannels> m_highPass{};
    std::uint32_t m_nodeId = 0;
    std::vector<CHwRendererInput*> m_inputs;
    std::atomic<std::int32_t> m_remaining{0};
    std::uint32_t m_expected = 0;
    CSpinLock m_roundLock;
    CSurroundConfig* m_surround = nullptr;
    double m_crossover = 0.0;
    std::vector<float> m_subwoofer;
};
