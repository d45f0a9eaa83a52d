// An in-process effect filter for the offline graph tests: float audio in,
// float audio out, each sample times a gain. Its input takes the channel
// counts of a mask, its output one fixed count (0: the input's); stereo into
// a mono output is averaged and mono into stereo duplicated. At the end of
// the stream it can ring out a tail of constant samples, and it can fail
// inside a chosen Receive. It counts what it saw. Tests only; one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/plugins/offline/offline_graph.h"
#include "platform/media/base_filter.h"

namespace offline_test {

// Each sample that reaches the input pin is turned at once into one output sample: Receive counts
// and measures it, then hands Emit a function that mixes channels and applies the gain, and Emit
// fetches a buffer from the output pin, fills it and delivers it. The pins hold no state of their
// own beyond a pointer to the filter, where the script, the counters, the lock and the status
// live. The script is read at each use. The input must be connected before the output, because the
// output format is derived from the input's current type. EndOfStream sends the optional tail
// before passing the end on.
struct FxScript {
    // The default 0x6 is binary 110, so bits 1 and 2 are set: mono and stereo are accepted.
    unsigned inputMask = 0x6;  // bit n: n channels accepted
    int outputChannels = 0;    // 0: as the input
    float gain = 1.0f;
    // Counted in frames and sent as a single sample; 0 sends no tail.
    int tailFrames = 0;
    float tailValue = 0.0f;
    // 2 makes the third accepted sample fail; -1 matches no count, so nothing fails.
    int failAtReceive = -1;  // 0-based count of the Receive that fails
};

// Declared ahead because the pins point to the filter while the filter holds the pins by value;
// the pin bodies that use it follow the filter's definition.
class CScriptedFx;

class CScriptedFxInput final : public CBaseInputPin {
public:
    CScriptedFxInput(CScriptedFx* fx, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CScriptedFx* m_fx;
};

class CScriptedFxOutput final : public CBaseOutputPin {
public:
    CScriptedFxOutput(CScriptedFx* fx, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Emit does not compare its output with the buffer size, so frames * channels * 4 bytes, tail
    // included, must fit in what is set here. Mono spread to stereo doubles the bytes of its
    // input.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        request->cbBuffer = 4 * kOfflineBufferBytes;
        ALLOCATOR_PROPERTIES got{};
        return allocator->SetProperties(request, &got);
    }

private:
    CScriptedFx* m_fx;
};

class CScriptedFx final : public CBaseFilter {
public:
    explicit CScriptedFx(const FxScript& script)
        : CBaseFilter("CScriptedFx", &m_lock, GUID_NULL),
          script(script),
          m_in(this, &m_lock, &m_status),
          m_out(this, &m_lock, &m_status) {}

    int GetPinCount() override { return 2; }
    // The cast gives both branches a common type, as the two pin classes are unrelated to each
    // other. An index other than 0 or 1 answers null.
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr;
    }
    // 0 stands for an input without a wave format; the output pin's CheckMediaType relies on that.
    int InChannels() const {
        const WAVEFORMATEX* w = m_in.CurrentMediaType().WaveFormat();
        return w ? w->nChannels : 0;
    }
    int OutChannels(int in) const {
        return script.outputChannels ? script.outputChannels : in;
    }
    CScriptedFxInput& In() { return m_in; }
    CScriptedFxOutput& Out() { return m_out; }

    // Sends `frames` frames of output made by `fill` (value index -> sample).
    template <class Fill>
    HRESULT Emit(int frames, Fill fill) {
        IMediaSample* out = nullptr;
        HRESULT hr = m_out.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        // No buffer was obtained, so there is nothing to release on this path.
        if (FAILED(hr))
            return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        // Derived the same way as in Receive, so the index given to fill splits into frame and
        // channel there with the same count.
        const int oc = OutChannels(InChannels());
        auto* f = reinterpret_cast<float*>(dst);
        for (int i = 0; i < frames * oc; ++i)
            f[i] = fill(i);
        // The length is in bytes, 4 per float: 3 stereo frames give 3 * 2 * 4 = 24.
        out->SetActualDataLength(frames * oc * 4);
        hr = m_out.Deliver(out);
        // Released whether or not the delivery succeeded; a kept reference would hold one of the
        // two buffers back from the allocator.
        out->Release();
        return hr;
    }

    FxScript script;
    // Counts samples the base class accepted, including the one chosen to fail.
    int receives = 0;
    int endOfStreams = 0;
    int discontinuities = 0;
    // One entry per processed sample, in order of arrival; the failing Receive adds none.
    std::vector<int> framesSeen;

private:
    // Private, so a filter has to be made with new and given up through its reference count.
    ~CScriptedFx() override = default;
    // The lock and status are declared before the pins because the pins receive their addresses;
    // members are built in this order and destroyed in reverse.
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    CScriptedFxInput m_in;
    CScriptedFxOutput m_out;
};

inline CScriptedFxInput::CScriptedFxInput(CScriptedFx* fx, std::recursive_mutex* lock,
                                          HRESULT* status)
    : CBaseInputPin("CScriptedFxInput", fx, lock, status, u"In"), m_fx(fx) {}

inline HRESULT CScriptedFxInput::CheckMediaType(const CMediaType* type) {
    const WAVEFORMATEX* w = type->WaveFormat();
    // The bound of 8 is tested before the shift and keeps it within the width of the mask. With
    // mask 0x6, two channels give 1 << 2 = 4, which is in the mask, while three give 8, which is
    // not.
    if (!w || w->wFormatTag != WAVE_FORMAT_IEEE_FLOAT || w->nChannels > 8 ||
        !(m_fx->script.inputMask & (1u << w->nChannels)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

inline HRESULT CScriptedFxInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Any answer other than S_OK ends here, success codes such as S_FALSE included, and the sample
    // is not counted.
    if (hr != S_OK)
        return hr;
    // The old value is the index, so the first sample is number 0. The chosen failure comes before
    // the discontinuity and frame records, which therefore leave that sample out.
    const int index = m_fx->receives++;
    if (index == m_fx->script.failAtReceive)
        return E_FAIL;
    if (sample->IsDiscontinuity() == S_OK)
        ++m_fx->discontinuities;
    BYTE* src = nullptr;
    sample->GetPointer(&src);
    const int ic = m_fx->InChannels();
    const int oc = m_fx->OutChannels(ic);
    // 1600 bytes of stereo are 1600 / (4 * 2) = 200 frames.
    const int frames = sample->GetActualDataLength() / (4 * ic);
    m_fx->framesSeen.push_back(frames);
    const auto* in = reinterpret_cast<const float*>(src);
    const float g = m_fx->script.gain;
    // Capturing by reference is sound because Emit calls the function only before it returns.
    return m_fx->Emit(frames, [&](int i) {
        const int frame = i / oc;
        const int c = i % oc;
        // With equal counts the channel is copied. Stereo into another count gives each output
        // channel the mean, so 0.2 and 0.6 become 0.4. The last case reads one value per frame,
        // which is the layout of mono: frame 5 takes in[5] for each output channel.
        float v = 0.0f;
        if (ic == oc)
            v = in[frame * ic + c];
        else if (ic == 2)
            v = (in[2 * frame] + in[2 * frame + 1]) * 0.5f;
        else
            v = in[frame];
        return v * g;
    });
}

inline HRESULT CScriptedFxInput::EndOfStream() {
    ++m_fx->endOfStreams;
    // The tail goes out before the end is passed on. Its value is used as it stands, without the
    // gain, and if it cannot be sent the end is not forwarded.
    if (m_fx->script.tailFrames > 0) {
        const float v = m_fx->script.tailValue;
        const HRESULT hr = m_fx->Emit(m_fx->script.tailFrames, [v](int) { return v; });
        if (FAILED(hr))
            return hr;
    }
    return m_fx->Out().DeliverEndOfStream();
}

inline CScriptedFxOutput::CScriptedFxOutput(CScriptedFx* fx, std::recursive_mutex* lock,
                                            HRESULT* status)
    : CBaseOutputPin("CScriptedFxOutput", fx, lock, status, u"Out"), m_fx(fx) {}

inline HRESULT CScriptedFxOutput::CheckMediaType(const CMediaType* type) {
    const WAVEFORMATEX* w = type->WaveFormat();
    const int in = m_fx->InChannels();
    // A channel count of 0 means the input is not connected yet, so every type is refused until it
    // is.
    if (!w || in == 0 || w->wFormatTag != WAVE_FORMAT_IEEE_FLOAT ||
        w->nChannels != m_fx->OutChannels(in))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

inline HRESULT CScriptedFxOutput::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    // Just one type is offered, at position 0: float at the input's sample rate, with the channel
    // count the script gives.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX* in = m_fx->In().CurrentMediaType().WaveFormat();
    if (!in)
        return VFW_E_NOT_CONNECTED;
    BuildFloatMediaType(static_cast<std::int32_t>(in->nSamplesPerSec),
                        m_fx->OutChannels(in->nChannels), type, nullptr);
    return S_OK;
}

}  // namespace offline_test
