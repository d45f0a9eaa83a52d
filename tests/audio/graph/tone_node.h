// A soft synth as a graph node for the round tests: input 0 is the block to
// render into; it writes a tone at the song frames the block's start time
// names and hands the block out on every output (each output once per
// render), stereo everywhere. The tone is exact in float and differs from
// frame to frame; the right channel is the negated left.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/plugins/alloc/aud_media_sample.h"
#include "interfaces/audio_processor.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/synth_rack.h"
#include "platform/media/media_sample.h"

namespace tone_node {

inline constexpr std::int64_t kUnitsPerSecond = 10000000;

// The tone the node plays at a song frame: exact in float, different from
// frame to frame, the right channel the negated left.
inline float Tone(std::int64_t frame) {
    return static_cast<float>(frame % 101 - 50) / 256.0f;
}

// A synth node: input 0 is the block to render into; it writes the tone at
// the frames the block's start time names and hands the block out on
// output 0. Output 1 hands out the same block, so that draining it can be
// counted. Stereo everywhere.
class ToneNode final : public IAudioProcessor {
public:
    explicit ToneNode(std::uint32_t outputs) : enabled_(outputs, true), taken_(outputs, 0) {}
    ~ToneNode() { Drop(); }

    HRESULT SetName(const WCHAR*) override { return S_OK; }
    HRESULT GetName(CString*) override { return E_NOTIMPL; }
    HRESULT Stop() override {
        state = kStopped;
        Drop();
        return S_OK;
    }
    HRESULT Pause() override {
        state = kPaused;
        return S_OK;
    }
    HRESULT Run() override {
        if (FAILED(runResult))
            return runResult;
        state = kRunning;
        return S_OK;
    }
    HRESULT GetState(std::uint32_t* s) override {
        *s = state;
        return S_OK;
    }
    HRESULT GetSampleRate(std::uint32_t* r) override {
        *r = rate;
        return S_OK;
    }
    HRESULT SetSampleRate(std::uint32_t r) override {
        rate = r;
        return S_OK;
    }
    HRESULT GetBlockSizes(std::uint32_t* b, std::uint32_t* s) override {
        if (b)
            *b = block;
        if (s)
            *s = 0;
        return S_OK;
    }
    HRESULT SetBlockSizes(std::uint32_t b, std::uint32_t) override {
        block = b;
        return S_OK;
    }
    HRESULT GetInputCount(std::uint32_t* c) override {
        *c = 1;
        return S_OK;
    }
    HRESULT GetOutputCount(std::uint32_t* c) override {
        *c = static_cast<std::uint32_t>(enabled_.size());
        return S_OK;
    }
    HRESULT GetInputId(std::uint32_t i, std::int32_t* id) override {
        if (i != 0)
            return E_INVALIDARG;
        *id = kInputId;
        return S_OK;
    }
    HRESULT GetInputIndex(std::int32_t id, std::uint32_t* i) override {
        if (id != kInputId)
            return E_INVALIDARG;
        *i = 0;
        return S_OK;
    }
    HRESULT GetOutputId(std::uint32_t i, std::int32_t* id) override {
        if (i >= enabled_.size())
            return E_INVALIDARG;
        *id = kFirstOutputId + static_cast<std::int32_t>(i);
        return S_OK;
    }
    HRESULT GetOutputIndex(std::int32_t id, std::uint32_t* i) override {
        const std::int32_t k = id - kFirstOutputId;
        if (k < 0 || k >= static_cast<std::int32_t>(enabled_.size()))
            return E_INVALIDARG;
        *i = static_cast<std::uint32_t>(k);
        return S_OK;
    }
    HRESULT AddInputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveInputStream(std::int32_t) override { return E_NOTIMPL; }
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveOutputStream(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetInputChannels(std::uint32_t, std::uint32_t* c) override {
        *c = 2;
        return S_OK;
    }
    HRESULT SetInputChannels(std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT GetOutputChannels(std::uint32_t, std::uint32_t* c) override {
        *c = 2;
        return S_OK;
    }
    HRESULT SetOutputChannels(std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT IsInputDisabled(std::uint32_t) override { return S_OK; }
    HRESULT IsOutputDisabled(std::uint32_t i) override {
        return i < enabled_.size() && enabled_[i] ? S_OK : S_FALSE;
    }
    HRESULT EnableInput(std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT EnableOutput(std::uint32_t i, std::uint32_t on) override {
        if (i >= enabled_.size())
            return E_INVALIDARG;
        enabled_[i] = on != 0;
        return S_OK;
    }
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override {
        ++renders;
        if (index != 0 || FAILED(failure))
            return FAILED(failure) ? failure : E_INVALIDARG;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        sample->GetTime(&start, &end);
        // Reference times are truncated: the frame is the nearest one.
        const std::int64_t first = (start * rate + kUnitsPerSecond / 2) / kUnitsPerSecond;
        float* out = nullptr;
        std::uint32_t count = 1;
        GetChainPointers(sample, &out, &count, nullptr);
        const std::int32_t frames = sample->GetActualDataLength() / 8;
        for (std::int32_t k = 0; k < frames; ++k) {
            out[2 * k] = Tone(first + k);
            out[2 * k + 1] = -Tone(first + k);
        }
        Drop();
        held_ = sample;
        held_->AddRef();
        std::fill(taken_.begin(), taken_.end(), 0);
        return S_OK;
    }
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override {
        *sample = nullptr;
        if (index >= taken_.size())
            return E_INVALIDARG;
        if (!held_ || taken_[index])
            return S_FALSE;
        taken_[index] = 1;
        ++pulls[index];
        held_->AddRef();
        *sample = held_;
        bool all = true;
        for (const int t : taken_)
            all = all && t != 0;
        if (all)
            Drop();
        return S_OK;
    }

    static constexpr std::int32_t kInputId = 900;
    static constexpr std::int32_t kFirstOutputId = 901;
    std::uint32_t state = kStopped;
    std::uint32_t rate = 0;
    std::uint32_t block = 0;
    int renders = 0;
    int pulls[4] = {};
    HRESULT failure = S_OK;
    HRESULT runResult = S_OK;

private:
    void Drop() {
        if (held_)
            held_->Release();
        held_ = nullptr;
    }
    std::vector<bool> enabled_;
    std::vector<int> taken_;
    IMediaSample* held_ = nullptr;
};

// A project's rack of tone nodes. An entry of the output kind numbers its
// outputs as ports -2, -3, ... after the earlier ones; the active word is
// the port flag the rebuild sets.
class ToneRack final : public ISynthRack {
public:
    struct Entry {
        IAudioProcessor* node;
        std::int32_t outputs;
        bool outputKind = true;
        bool connected = true;
        std::int32_t portFlag = 0;
        IMfxSoftSynth* input = nullptr;  // its MIDI side, not owned
    };
    std::vector<Entry> entries;

    std::int32_t GetOutputCount() override {
        std::int32_t n = 0;
        for (const Entry& e : entries)
            n += e.outputKind ? e.outputs : 0;
        return n;
    }
    std::int32_t GetSynthOfOutput(std::int32_t output) override {
        std::int32_t index = -1;
        DecodeOutputPortId(-2 - output, &index, nullptr, nullptr, nullptr, nullptr);
        return index;
    }
    GUID GetClsid(std::int32_t) override { return GUID_NULL; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    void Destroy() override {}
    // Its synths carry no objects: no object is one of them.
    std::int32_t FindSynthPort(IUnknown*) override { return -1; }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }
    std::int32_t GetSynthCount() override { return static_cast<std::int32_t>(entries.size()); }
    IMfxSoftSynth* GetSynthMidiInput(std::int32_t i) override {
        IMfxSoftSynth* input = In(i) ? entries[std::size_t(i)].input : nullptr;
        if (input)
            input->AddRef();
        return input;
    }
    std::int32_t TestEntry(std::int32_t synth) override {
        return IsConnected(synth) == S_OK ? 0 : 1;
    }
    HRESULT IsOutputKind(std::int32_t i) override {
        return !In(i) ? E_INVALIDARG : entries[std::size_t(i)].outputKind ? S_OK : S_FALSE;
    }
    HRESULT IsConnected(std::int32_t i) override {
        return !In(i) ? E_INVALIDARG : entries[std::size_t(i)].connected ? S_OK : S_FALSE;
    }
    HRESULT SetPortFlag(std::int32_t i, std::int32_t flag) override {
        if (!In(i))
            return E_INVALIDARG;
        entries[std::size_t(i)].portFlag = flag;
        return S_OK;
    }
    HRESULT GetPortFlag(std::int32_t i) override {
        return !In(i) ? E_INVALIDARG : entries[std::size_t(i)].portFlag != 0 ? S_OK : S_FALSE;
    }
    HRESULT GetSynthProcessor(std::int32_t i, IAudioProcessor** processor) override {
        *processor = nullptr;
        if (!In(i))
            return E_INVALIDARG;
        *processor = entries[std::size_t(i)].node;
        return S_OK;
    }
    HRESULT DecodeOutputPortId(std::int32_t id, std::int32_t* index, std::int32_t* output,
                               IBaseFilter**, std::int32_t*, std::int32_t*) override {
        std::int32_t k = -2 - id;
        if (id > -2)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].outputKind)
                continue;
            if (k < entries[i].outputs) {
                if (index)
                    *index = static_cast<std::int32_t>(i);
                if (output)
                    *output = k;
                return S_OK;
            }
            k -= entries[i].outputs;
        }
        return E_INVALIDARG;
    }

private:
    bool In(std::int32_t i) const { return i >= 0 && i < static_cast<std::int32_t>(entries.size()); }
};

}  // namespace tone_node
