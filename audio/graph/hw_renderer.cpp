#include "audio/graph/hw_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/data/laws/gain_law.h"
#include "audio/data/samples/zero_fill.h"
#include "audio/engine/load_meters.h"
#include "audio/engine/sample_buffers.h"
#include "audio/graph/audio_error_report.h"
#include "audio/graph/dsp/mix_kernels.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/nodes/media_types.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/vu_meter_server.h"
#include "interfaces/automation.h"
#include "resources/string_table.h"

namespace {

std::atomic<IOutputDeviceSet*> g_devices{nullptr};

// Names of the four parameters of an output pair, and their kinds.
constexpr std::uint32_t kParamNameIds[4] = {27685, 27694, 27703, 27721};
constexpr GUID kParamTypes[4] = {
    {0x28B80E49, 0xCF8F, 0x4511, {0xA1, 0x08, 0x57, 0x2C, 0xC1, 0x6F, 0x24, 0x19}},
    {0x57140374, 0xFA16, 0x48C5, {0x8B, 0x89, 0xA2, 0x75, 0x5F, 0x74, 0xCD, 0x93}},
    {0xF29BD561, 0xFCBB, 0x47BA, {0x87, 0x33, 0x9F, 0x0F, 0x1C, 0xF2, 0x96, 0xE1}},
    {0x86F12E89, 0xD3E7, 0x46D7, {0xB4, 0x6E, 0x4A, 0x47, 0x91, 0xEE, 0xBB, 0xDF}},
};
constexpr GUID kOutputConnectionType = {0xB7BDD946, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kOutputCategory = {0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kRendererContainer = {0xC4CC0A5F, 0xD848, 0x4AF6, {0xBA, 0x70, 0x19, 0x64, 0x57, 0x91, 0xBC, 0xBC}};

std::int32_t DeviceCount() {
    IOutputDeviceSet* devices = g_devices.load();
    return devices ? std::max(0, devices->GetOutputDeviceCount()) : 0;
}

}  // namespace

void SetOutputDeviceSet(IOutputDeviceSet* devices) {
    g_devices.store(devices);
}

IOutputDeviceSet* GetOutputDeviceSet() {
    return g_devices.load();
}

void CHwFilterSection::Run(const float* src, std::uint32_t srcStride, float* dst, std::uint32_t dstStride,
                           std::uint32_t count, double gain, bool adding) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = src[static_cast<std::size_t>(i) * srcStride];
        const double w = x + c[0] * w1 + c[1] * w2;
        const double y = (w + c[2] * w1 + c[3] * w2) * c[4] * gain;
        w2 = w1;
        w1 = w;
        float& out = dst[static_cast<std::size_t>(i) * dstStride];
        out = adding ? static_cast<float>(out + y) : static_cast<float>(y);
    }
}

// ---- CHwRendererInput --------------------------------------------------------

CHwRendererInput::~CHwRendererInput() {
    DropQueue();
    ReleaseTemp();
    for (IParamConnection* p : params)
        if (p)
            p->Release();
    if (meter)
        meter->Release();
}

void CHwRendererInput::DropQueue() {
    queue.DropAll();
}

void CHwRendererInput::ReleaseTemp() {
    if (temp) {
        temp->Release();
        temp = nullptr;
    }
}

void CHwRendererInput::GetMixGains(double* left, double* right) {
    *left = *right = 1.0;
    if (params.size() < 4)
        return;
    double values[4] = {kUnityFader, kUnityFader, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        if (params[i])
            params[i]->GetCurrentValue(&values[i]);
    }
    *left = values[2] >= 0.5 ? 0.0 : FaderPositionToGain(static_cast<float>(values[0]));
    *right = values[3] >= 0.5 ? 0.0 : FaderPositionToGain(static_cast<float>(values[1]));
}

// ---- CHwRenderer: structure ----------------------------------------------------

HRESULT CHwRenderer::Create(CHwRenderer** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CHwRenderer* renderer = new (std::nothrow) CHwRenderer();
    if (!renderer)
        return ReportAudioError(E_OUTOFMEMORY);
    HRESULT hr = renderer->AddInput(CHwRendererInput::kPlaceholder, nullptr);
    const std::int32_t count = DeviceCount();
    for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i)
        hr = renderer->AddInput(CHwRendererInput::kPair, nullptr);
    if (FAILED(hr)) {
        delete renderer;
        return hr;
    }
    *out = renderer;
    return S_OK;
}

HRESULT CHwRenderer::CreateDetached(CHwRenderer** out) {
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CHwRenderer();
    return *out ? S_OK : ReportAudioError(E_OUTOFMEMORY);
}

CHwRenderer::~CHwRenderer() {
    for (CHwRendererInput* input : m_inputs) {
        DropParams(input);
        input->DropQueue();
    }
    while (!m_inputs.empty()) {
        std::int32_t id = 0;
        GetInputId(static_cast<std::uint32_t>(m_inputs.size() - 1), &id);
        if (FAILED(RemoveInputStream(id))) {
            delete m_inputs.back();
            m_inputs.pop_back();
        }
    }
    FreeSections();
}

HRESULT CHwRenderer::MakeMeter(CHwRendererInput* input) {
    const std::int64_t duration = 10000LL * GetGraphEngineValues().GetMeterFrameSizeMs();
    input->meter = new (std::nothrow) CVUMeterServer(static_cast<std::uint32_t>(duration & 0xFFFFFFFFu),
                                                     static_cast<std::int32_t>(duration >> 32),
                                                     TIME_FORMAT_MEDIA_TIME, nullptr);
    return input->meter ? S_OK : ReportAudioError(E_OUTOFMEMORY);
}

HRESULT CHwRenderer::FormatMeter(std::uint32_t position) {
    CHwRendererInput* input = Input(position);
    if (!input || !input->meter || position >= Inputs().size())
        return S_FALSE;
    std::uint32_t rate = 0;
    GetSampleRate(&rate);
    CMediaType type;
    HRESULT hr = MakeFloatWaveType(&type, static_cast<std::uint16_t>(Inputs()[position].channels), rate);
    if (SUCCEEDED(hr))
        hr = input->meter->SetFormat(&type);
    return hr;
}

HRESULT CHwRenderer::AddInput(std::uint32_t kind, std::int32_t* id) {
    std::int32_t added = 0;
    HRESULT hr = CAudioProcessor::AddInputStream(&added);
    if (FAILED(hr))
        return hr;
    if (id)
        *id = added;
    CHwRendererInput* input = new (std::nothrow) CHwRendererInput(kind);
    if (!input)
        return ReportAudioError(E_OUTOFMEMORY);
    if (FAILED(hr = MakeMeter(input))) {
        delete input;
        return hr;
    }
    m_inputs.push_back(input);
    if (kind == CHwRendererInput::kSurround && m_surround)
        return SetInputChannels(static_cast<std::uint32_t>(m_inputs.size() - 1), m_surround->GetChannelCount());
    FormatMeter(static_cast<std::uint32_t>(m_inputs.size() - 1));
    return S_OK;
}

HRESULT CHwRenderer::AddInputStream(std::int32_t* id) {
    return AddInput(CHwRendererInput::kPlaceholder, id);
}

HRESULT CHwRenderer::SyncInputs() {
    while (m_inputs.size() < Inputs().size()) {
        CHwRendererInput* input =
            new (std::nothrow) CHwRendererInput(m_inputs.empty() ? CHwRendererInput::kPlaceholder : CHwRendererInput::kPair);
        if (!input)
            return ReportAudioError(E_OUTOFMEMORY);
        if (const HRESULT hr = MakeMeter(input); FAILED(hr)) {
            delete input;
            return hr;
        }
        m_inputs.push_back(input);
        FormatMeter(static_cast<std::uint32_t>(m_inputs.size() - 1));
    }
    return S_OK;
}

HRESULT CHwRenderer::RemoveInputStream(std::int32_t id) {
    std::uint32_t position = 0;
    HRESULT hr = GetInputIndex(id, &position);
    if (FAILED(hr))
        return hr;
    if (position >= m_inputs.size())
        return ReportAudioError(E_UNEXPECTED);
    hr = CAudioProcessor::RemoveInputStream(id);
    if (FAILED(hr))
        return hr;
    CHwRendererInput* input = m_inputs[position];
    DropParams(input);
    delete input;
    m_inputs.erase(m_inputs.begin() + position);
    return S_OK;
}

HRESULT CHwRenderer::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    return FormatMeter(index);
}

HRESULT CHwRenderer::EnableInput(std::uint32_t index, std::uint32_t enabled) {
    HRESULT hr = CAudioProcessor::EnableInput(index, enabled);
    if (FAILED(hr))
        return hr;
    CHwRendererInput* input = Input(index);
    IOutputDeviceSet* devices = g_devices.load();
    if (!input || !devices)
        return hr;
    if (input->kind == CHwRendererInput::kPair) {
        // A pair made for a device the configuration no longer has keeps
        // its flag only: there is no device to switch.
        const std::int32_t device = static_cast<std::int32_t>(index) - 1;
        if (device >= DeviceCount())
            return hr;
        return devices->EnableOutputDevice(device, enabled);
    }
    if (input->kind == CHwRendererInput::kSurround && enabled) {
        if (!m_surround)
            return ReportAudioError(E_POINTER);
        for (std::uint32_t c = 0; c < m_surround->GetChannelCount(); ++c) {
            const std::uint32_t m = m_surround->GetChannelOutput(c);
            if (m != 0)
                devices->EnableOutputDevice(static_cast<std::int32_t>((m - 1) / 2), 1);
        }
    }
    return hr;
}

HRESULT CHwRenderer::GetSurroundInput(CHwRendererInput** input, std::uint32_t* position) {
    if (!m_inputs.empty() && m_inputs.back()->kind == CHwRendererInput::kSurround) {
        if (input)
            *input = m_inputs.back();
        if (position)
            *position = static_cast<std::uint32_t>(m_inputs.size() - 1);
        return S_OK;
    }
    if (input)
        *input = nullptr;
    return S_FALSE;
}

HRESULT CHwRenderer::GetSurroundInputId(std::int32_t* id) {
    if (!id)
        return E_INVALIDARG;
    *id = -1;
    std::uint32_t position = 0;
    if (GetSurroundInput(nullptr, &position) != S_OK)
        return S_FALSE;
    return GetInputId(position, id);
}

CVUMeterServer* CHwRenderer::GetInputMeter(std::uint32_t position) {
    CHwRendererInput* input = Input(position);
    return input ? input->meter : nullptr;
}

// ---- bass management -------------------------------------------------------------

void CHwRenderer::FreeSections() {
    for (auto* sections : {&m_lowPass, &m_highPass}) {
        for (CHwFilterSection*& s : *sections) {
            delete s;
            s = nullptr;
        }
    }
}

HRESULT CHwRenderer::RebuildBassManagement() {
    FreeSections();
    m_crossover = 0.0;
    if (!m_surround || m_surround->IsBassManagementOn() != S_OK)
        return S_OK;
    std::uint32_t mode = 0;
    m_surround->GetCrossoverMode(&mode);
    const std::uint32_t hz = mode == 1 ? 116 : mode == 2 ? 120 : mode == 3 ? 180 : 80;
    m_crossover = hz;
    std::uint32_t rate = 0;
    GetSampleRate(&rate);
    const std::uint32_t channels = std::min(m_surround->GetChannelCount(), kMaxSurroundChannels);
    auto design = [&](std::int32_t response, CHwFilterSection** slot) {
        CIirFilterDesign designer;
        std::vector<IirSection> sections;
        if (!designer.Design(rate, {1, response, hz, hz, 1, 0, -96}) || !designer.ExportSections(&sections))
            return false;
        auto* section = new (std::nothrow) CHwFilterSection();
        if (!section)
            return false;
        for (int i = 0; i < 5; ++i)
            section->c[i] = sections[0][static_cast<std::size_t>(i)];
        *slot = section;
        return true;
    };
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint32_t speaker = 0;
        m_surround->GetChannelSpeaker(c, &speaker);
        if (!design(1, &m_lowPass[c]))
            return ReportAudioError(E_FAIL);
        if (speaker != kSpeakerLfe && !design(0, &m_highPass[c]))
            return ReportAudioError(E_FAIL);
    }
    return S_OK;
}

HRESULT CHwRenderer::SetSurroundConfig(CSurroundConfig* config) {
    if (!config)
        return ReportAudioError(E_POINTER);
    m_surround = config;
    const HRESULT hr = RebuildBassManagement();
    CHwRendererInput* surround = nullptr;
    std::uint32_t position = 0;
    if (GetSurroundInput(&surround, &position) == S_OK) {
        CAudioProcessor::SetInputChannels(position, config->GetChannelCount());
        FormatMeter(position);
        DropParams(surround);
    }
    return hr;
}

// ---- parameters ----------------------------------------------------------------------

HRESULT CHwRenderer::SetParamsAttached(IUnknown* automationDoc, BOOL attach) {
    HRESULT first = S_OK;
    for (std::uint32_t i = 0; i < m_inputs.size(); ++i) {
        DropParams(m_inputs[i]);
        if (!attach)
            continue;
        std::int32_t id = 0;
        GetInputId(i, &id);
        GUID container = kRendererContainer;
        const HRESULT hr = CreateParams(automationDoc, &container, static_cast<std::int32_t>(m_nodeId), id);
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    }
    return first;
}

HRESULT CHwRenderer::CreateParams(IUnknown* automationDoc, GUID* containerId, std::int32_t containerNumber,
                                  std::int32_t inputId) {
    std::uint32_t position = 0;
    if (FAILED(GetInputIndex(inputId, &position)) || position >= m_inputs.size())
        return ReportAudioError(E_INVALIDARG);
    CHwRendererInput* input = m_inputs[position];
    if (input->kind == CHwRendererInput::kSurround || !input->params.empty())
        return S_FALSE;
    for (int k = 0; k < 4; ++k) {
        const std::u16string* text = resources::strings().find(kParamNameIds[k]);
        const WCHAR* name = text ? text->c_str() : u"";
        const double neutral = k < 2 ? kUnityFader : 0.0;
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof neutral);
        std::memcpy(&bits, &neutral, sizeof bits);
        GUID type = kOutputConnectionType;
        GUID category = kOutputCategory;
        GUID parameter = kParamTypes[k];
        GUID none{};
        GUID noneClass{};
        IParamConnection* connection = nullptr;
        const HRESULT hr = CreateAudioParamConnectionEx(
            automationDoc, static_cast<std::uint32_t>(inputId), name, static_cast<std::uint32_t>(bits),
            static_cast<std::uint32_t>(bits >> 32), &type, containerId, containerNumber, &none, &category,
            &noneClass, &parameter, name, static_cast<std::uint32_t>(inputId), nullptr, &connection);
        if (FAILED(hr))
            return hr;
        connection->SetInitialOffset(neutral);
        input->params.push_back(connection);
    }
    return S_OK;
}

void CHwRenderer::DropParams(CHwRendererInput* input) {
    if (!input)
        return;
    if (input->kind != CHwRendererInput::kSurround) {
        for (IParamConnection* p : input->params) {
            IParamConnectionGroup* group = nullptr;
            if (p && SUCCEEDED(p->GetConnectionGroup(&group)) && group) {
                group->Unadvise(p);
                group->EnableRecord(0);
                group->Release();
            }
        }
    }
    for (IParamConnection* p : input->params)
        if (p)
            p->Release();
    input->params.clear();
}

HRESULT CHwRenderer::GetParams(std::int32_t inputId, std::vector<IParamConnection*>** params, std::uint32_t* code) {
    std::uint32_t position = 0;
    if (!params || !code || FAILED(GetInputIndex(inputId, &position)) || position >= m_inputs.size())
        return E_INVALIDARG;
    CHwRendererInput* input = m_inputs[position];
    *code = input->kind == CHwRendererInput::kSurround ? 5 : 4;
    if (input->kind == CHwRendererInput::kSurround && input->params.empty() && m_surround) {
        const std::uint32_t pairs = static_cast<std::uint32_t>(DeviceCount());
        const std::uint32_t channels = std::min(m_surround->GetChannelCount(), Inputs()[position].channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint32_t m = m_surround->GetChannelOutput(c);
            const std::uint32_t pair = (m == 0 || m > 2 * pairs) ? 0 : (m - 1) / 2 + 1;
            CHwRendererInput* source = Input(pair);
            const std::uint32_t side = m == 0 ? 0 : (m - 1) % 2;
            if (!source || source->params.size() < 4)
                continue;
            for (IParamConnection* p : {source->params[side], source->params[side + 2]}) {
                p->AddRef();
                input->params.push_back(p);
            }
        }
    }
    *params = &input->params;
    return S_OK;
}

// ---- meters and state ----------------------------------------------------------------

HRESULT CHwRenderer::RefreshMeterFormats() {
    HRESULT first = S_OK;
    for (std::uint32_t i = 0; i < m_inputs.size(); ++i) {
        HRESULT hr = FormatMeter(i);
        if (SUCCEEDED(hr) && m_inputs[i]->meter) {
            m_inputs[i]->meter->Reset();
            hr = m_inputs[i]->meter->SetFixedBuffer(0);
        }
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    }
    return first;
}

HRESULT CHwRenderer::ResetMeterAccumulators() {
    HRESULT first = S_OK;
    for (CHwRendererInput* input : m_inputs) {
        if (!input->meter)
            continue;
        const HRESULT hr = input->meter->ResetClientAccumulators();
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    }
    return first;
}

HRESULT CHwRenderer::Stop() {
    CAudioProcessor::Stop();
    RefreshMeterFormats();
    DrainInputs();
    return S_OK;
}

void CHwRenderer::DrainInputs() {
    CSpinLockGuard guard(m_roundLock);
    for (CHwRendererInput* input : m_inputs) {
        input->DropQueue();
        input->ReleaseTemp();
    }
}

HRESULT CHwRenderer::Pause() {
    for (std::uint32_t i = 0; i < m_inputs.size(); ++i) {
        FormatMeter(i);
        GetGraphEngineValues().AttachMeter(m_inputs[i]->meter);
    }
    // The processor load measured before the pause says nothing about the
    // rounds to come.
    AudioThreadLoadTimer().Reset();
    const HRESULT hr = CAudioProcessor::Pause();
    for (std::uint32_t i = 0; i < m_inputs.size(); ++i) {
        if (InputEnabled(i) && m_inputs[i]->meter)
            m_inputs[i]->meter->SetFixedBuffer(0);
    }
    for (auto* sections : {&m_lowPass, &m_highPass})
        for (CHwFilterSection* s : *sections)
            if (s)
                s->w1 = s->w2 = 0.0;
    return hr;
}

HRESULT CHwRenderer::Run() {
    const HRESULT hr = CAudioProcessor::Run();
    // While running, the meters of the enabled inputs drop frames rather than grow their
    // buffers when nobody reads them.
    for (std::uint32_t i = 0; i < m_inputs.size(); ++i) {
        if (InputEnabled(i) && m_inputs[i]->meter)
            m_inputs[i]->meter->SetFixedBuffer(1);
    }
    return hr;
}

void CHwRenderer::ResetRound() {
    m_remaining.store(static_cast<std::int32_t>(m_expected));
    for (CHwRendererInput* input : m_inputs)
        input->delivered = 0;
}

// ---- the round -------------------------------------------------------------------------

IMediaSample* CHwRenderer::TempBuffer(CHwRendererInput* input) {
    if (!input->temp) {
        IMediaSample* sample = nullptr;
        if (FAILED(GetSampleBuffer(&sample, 1, "CHwRenderer::GetTempBuffer")))
            return nullptr;
        input->temp = sample;
    }
    return input->temp;
}

HRESULT CHwRenderer::PutInput(std::uint32_t index, IMediaSample* sample) {
    if (index >= m_inputs.size())
        return ReportAudioError(E_INVALIDARG);
    if (!sample)
        return ReportAudioError(E_POINTER);
    CHwRendererInput* input = m_inputs[index];
    if (input->kind == CHwRendererInput::kPlaceholder)
        return S_OK;
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    if (!own)
        return ReportAudioError(E_INVALIDARG);
    own->AddRef();
    input->queue.Push(own);
    if (input->delivered)
        return S_OK;
    if (m_remaining.fetch_sub(1) - 1 != 0) {
        input->delivered = 1;
        return S_OK;
    }
    CSpinLockGuard guard(m_roundLock);
    return WriteRound(index);
}

HRESULT CHwRenderer::WriteRound(std::uint32_t position) {
    IOutputDeviceSet* devices = g_devices.load();
    std::uint64_t written = 0;
    CHwRendererInput* surround = nullptr;
    if (GetSurroundInput(&surround, nullptr) == S_OK) {
        if (const HRESULT hr = RouteSurround(&written); FAILED(hr))
            return hr;
    }
    bool missing = false;
    bool waiting = false;
    HRESULT result = S_OK;
    for (std::uint32_t k = 1; k < m_inputs.size(); ++k) {
        CHwRendererInput* input = m_inputs[k];
        if (input->kind != CHwRendererInput::kPair)
            continue;
        IMediaSample* buffer = input->queue.Pop();
        if (!buffer && input->temp) {
            buffer = input->temp;
            buffer->AddRef();
        }
        if (!buffer) {
            missing = true;
            continue;
        }
        const std::uint32_t channels = Inputs()[k].channels;
        double left = 1.0, right = 1.0;
        input->GetMixGains(&left, &right);
        BYTE* data = nullptr;
        const LONG length = buffer->GetActualDataLength();
        if (SUCCEEDED(buffer->GetPointer(&data)) && (left != 1.0 || right != 1.0) && length > 0) {
            MixBlock block{};
            block.dst = reinterpret_cast<float*>(data);
            block.src = data;
            block.frames = static_cast<std::uint32_t>(length) / (channels * 4);
            block.gain0 = left;
            block.gain1 = right;
            block.bytesPerSample = 4;
            block.srcChannels = block.dstChannels = std::min<std::uint32_t>(channels, 2);
            MixSamplesIntoFloat(block, 0, nullptr);
        }
        HRESULT hr = devices ? devices->WriteOutputDevice(static_cast<std::int32_t>(k) - 1, buffer, channels) : S_OK;
        if (hr == S_FALSE)
            waiting = true;
        if (input->meter && input->meter->IsActive())
            input->meter->AddSample(buffer);
        buffer->Release();
        if (FAILED(hr))
            return ReportAudioError(hr);
        result = hr;
    }
    if (devices && devices->AlwaysOpenAllDevices() && missing && !waiting) {
        for (std::uint32_t k = 1; k < m_inputs.size(); ++k) {
            if (m_inputs[k]->kind != CHwRendererInput::kPair || IsInputDisabled(k) != S_FALSE)
                continue;
            const std::uint32_t d = 2 * (k - 1);
            if (d + 1 < 64 && (written & (std::uint64_t{3} << d)) != 0)
                continue;
            devices->WriteSilentBlock(static_cast<std::int32_t>(k) - 1);
        }
    }
    // A device waiting for the rest of its block lets the round take one more delivery.
    if (waiting)
        m_remaining.fetch_add(1);
    else
        m_inputs[position]->delivered = 1;
    return result;
}

HRESULT CHwRenderer::RouteSurround(std::uint64_t* written) {
    *written = 0;
    if (!m_surround)
        return ReportAudioError(E_POINTER);
    CHwRendererInput* surround = m_inputs.back();
    const std::uint32_t position = static_cast<std::uint32_t>(m_inputs.size() - 1);
    CAudMediaSample* sample = surround->queue.Pop();
    if (!sample)
        return S_OK;
    for (CHwRendererInput* input : m_inputs) {
        if (input->kind == CHwRendererInput::kPair && input->temp)
            ZeroFillMediaSample(input->temp, FALSE);
    }
    const LONG length = sample->GetActualDataLength();
    const std::uint32_t frames = length > 0 ? static_cast<std::uint32_t>(length) / 8 : 0;
    float* buffers[5];
    std::uint32_t bufferCount = 0;
    for (CAudMediaSample* member = sample; member && bufferCount < 5; member = member->ChainNext()) {
        BYTE* p = nullptr;
        if (FAILED(member->GetPointer(&p)))
            break;
        buffers[bufferCount++] = reinterpret_cast<float*>(p);
    }
    const std::uint32_t routed =
        std::min({Inputs()[position].channels, m_surround->GetChannelCount(), 2 * bufferCount});
    const bool bass = m_surround->IsBassManagementOn() == S_OK;
    if (bass) {
        if (m_subwoofer.size() < frames)
            m_subwoofer.resize(frames);
        ZeroFillBuffer(m_subwoofer.data(), static_cast<std::int32_t>(frames));
    }
    const std::uint32_t pairs = static_cast<std::uint32_t>(m_inputs.size()) - 1;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    const bool discontinuity = sample->IsDiscontinuity() == S_OK;
    // The pair buffer that receives device channel d: the queued head (added to), else the
    // temporary buffer (the first channel overwrites).
    auto target = [&](std::uint32_t d, bool* queued) -> float* {
        CHwRendererInput* pair = Input(d / 2 + 1);
        if (!pair || pair->kind != CHwRendererInput::kPair)
            return nullptr;
        IMediaSample* buffer = pair->queue.Peek();
        *queued = buffer != nullptr;
        if (!buffer) {
            buffer = TempBuffer(pair);
            if (!buffer)
                return nullptr;
            buffer->SetActualDataLength(static_cast<LONG>(frames * 8));
        }
        BYTE* p = nullptr;
        if (FAILED(buffer->GetPointer(&p)))
            return nullptr;
        if (timed) {
            REFERENCE_TIME s = start, e = stop;
            buffer->SetTime(&s, &e);
        } else {
            REFERENCE_TIME zero = 0;
            buffer->SetTime(&zero, nullptr);
        }
        buffer->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        return reinterpret_cast<float*>(p) + d % 2;
    };
    float* subwoofer = nullptr;
    const double subGain = routed ? 1.0 / std::sqrt(static_cast<double>(routed)) : 0.0;
    for (std::uint32_t c = 0; c < routed; ++c) {
        const std::uint32_t m = m_surround->GetChannelOutput(c);
        if (m == 0)
            continue;
        const std::uint32_t d = m - 1;
        // A channel routed beyond the output pairs has nowhere to go.
        if (d >= 2 * pairs || d >= 64)
            continue;
        const bool first = (*written & (std::uint64_t{1} << d)) == 0;
        *written |= std::uint64_t{1} << d;
        std::uint32_t speaker = 0;
        m_surround->GetChannelSpeaker(c, &speaker);
        bool queued = false;
        float* out = target(d, &queued);
        if (!out)
            continue;
        float* channel = buffers[c / 2] + c % 2;
        if (bass && c < kMaxSurroundChannels) {
            if (m_lowPass[c])
                m_lowPass[c]->Run(channel, 2, m_subwoofer.data(), 1, frames, subGain, true);
            if (speaker != kSpeakerLfe && m_highPass[c])
                m_highPass[c]->Run(channel, 2, channel, 2, frames, 1.0, false);
            if (speaker == kSpeakerLfe)
                subwoofer = out;
        }
        const bool add = queued || !first;
        for (std::uint32_t f = 0; f < frames; ++f)
            out[2 * f] = add ? out[2 * f] + channel[2 * f] : channel[2 * f];
    }
    for (std::uint32_t c = 0; c < routed; ++c) {
        const std::uint32_t m = m_surround->GetChannelOutput(c);
        if (m == 0 || m - 1 >= 2 * pairs)
            continue;
        const std::uint32_t base = ((m - 1) / 2) * 2;
        for (std::uint32_t d = base; d < base + 2 && d < 64; ++d) {
            if (*written & (std::uint64_t{1} << d))
                continue;
            *written |= std::uint64_t{1} << d;
            bool queued = false;
            if (float* out = target(d, &queued))
                for (std::uint32_t f = 0; f < frames; ++f)
                    out[2 * f] = 0.0f;
        }
    }
    if (bass && subwoofer) {
        for (std::uint32_t f = 0; f < frames; ++f)
            subwoofer[2 * f] = m_subwoofer[f];
    }
    sample->SetChain(nullptr, 0);
    sample->Release();
    return S_OK;
}

HRESULT CHwRenderer::RenderSilence(std::uint32_t frames) {
    HRESULT first = S_OK;
    for (std::uint32_t i = 0; i < m_inputs.size(); ++i) {
        if (!InputEnabled(i))
            continue;
        IMediaSample* sample = nullptr;
        HRESULT hr = GetSampleBuffer(&sample, 1, "CHwRenderer::RenderSilence");
        if (SUCCEEDED(hr)) {
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            // Never more than the buffer holds.
            const std::uint32_t capacity = static_cast<std::uint32_t>(std::max<LONG>(0, sample->GetSize())) / 8;
            const std::uint32_t n = std::min(frames, capacity);
            ZeroFillBuffer(reinterpret_cast<float*>(p), static_cast<std::int32_t>(2 * n));
            const std::uint32_t channels = std::min<std::uint32_t>(Inputs()[i].channels, 2);
            sample->SetActualDataLength(static_cast<LONG>(channels * n * 4));
            hr = PutInput(i, sample);
            sample->Release();
        }
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    }
    m_remaining.store(0);
    return first;
}
