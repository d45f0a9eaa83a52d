// Test doubles for the plug-in runtime's own tests: a scripted processing object with its
// factories, and a rig that runs a wrapper filter between a source and a sink in the system
// filter graph (which also collects the filter's events).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/media/base_filter.h"
#include "platform/media/mem_allocator.h"
#include "platform/media/system_filter_graph.h"
#include "pluginruntime/plugin_interfaces.h"
#include "tests/support/plugins/plain_processor_slots.h"

namespace brindlor_test {

// A face no wrapper knows, which the scripted object answers.
struct IBtPrivateFace : IUnknown {
    VEXIL_INTERFACE_ID(IBtPrivateFace, "0D1E2F30-4152-6374-8596-A7B8C9DAEBFC");
    virtual int Answer() = 0;

protected:
    ~IBtPrivateFace() = default;
};

// What the scripted object answers, and what it was told. Shared with the test.
struct BtScript {
    std::mutex lock;
    bool positional = false;    // also answers IInPlaceProcessor2
    bool noProcessor = false;   // answers neither processing identifier
    BOOL processAnswer = TRUE;
    BOOL startAnswer = TRUE;
    BOOL stopAnswer = TRUE;
    BOOL acceptFormats = TRUE;
    std::int32_t stateSize = 4;
    std::vector<std::uint8_t> state = {1, 2, 3, 4};
    int setStateCalls = 0;
    // Tail blocks handed out at end of stream: frames each; then "no".
    std::vector<std::int32_t> tail;
    std::vector<std::int32_t> tailCapacities;
    std::chrono::microseconds busy{0};  // time each Process takes
    std::vector<std::int32_t> processFrames;
    std::vector<std::int64_t> positions;  // -1 for Process without position
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    // Between OnStart and OnStop; processing calls outside that span.
    std::atomic<bool> streaming{false};
    std::atomic<int> outsideStreaming{0};
    std::atomic<long> frames{0};
};

class BtProcessor final : public test_plugin_kit::PlainProcessor<BtProcessor, IInPlaceProcessor2>,
                          public IBtPrivateFace {
public:
    explicit BtProcessor(BtScript* script) : m_script(script) {}

    int Answer() override { return 42; }
    std::int32_t GetStateSize() override {
        std::lock_guard hold(m_script->lock);
        return m_script->stateSize;
    }
    BOOL GetState(void* buffer, std::int32_t bytes) override {
        std::lock_guard hold(m_script->lock);
        if (static_cast<std::size_t>(bytes) != m_script->state.size())
            return FALSE;
        std::memcpy(buffer, m_script->state.data(), m_script->state.size());
        return TRUE;
    }
    BOOL SetState(const void* buffer, std::int32_t bytes) override {
        std::lock_guard hold(m_script->lock);
        ++m_script->setStateCalls;
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        m_script->state.assign(b, b + bytes);
        return TRUE;
    }
    BOOL IsInputFormatSupported(const WAVEFORMATEX*) override { return m_script->acceptFormats; }
    BOOL SetInputFormat(const WAVEFORMATEX*) override { return m_script->acceptFormats; }
    BOOL OnStart() override {
        ++m_script->starts;
        m_script->streaming = m_script->startAnswer != FALSE;
        return m_script->startAnswer;
    }
    BOOL GetTail(void* buffer, std::int32_t capacity, std::int32_t* written) override {
        std::lock_guard hold(m_script->lock);
        m_script->tailCapacities.push_back(capacity);
        if (m_script->tail.empty())
            return FALSE;
        *written = m_script->tail.front();
        m_script->tail.erase(m_script->tail.begin());
        return TRUE;
    }
    BOOL OnStop() override {
        ++m_script->stops;
        m_script->streaming = false;
        return m_script->stopAnswer;
    }
    BOOL Process(void* buffer, std::int32_t frames) override { return Took(-1, buffer, frames); }
    BOOL ProcessAt(std::int64_t position, void* buffer, std::int32_t frames) override {
        return Took(position, buffer, frames);
    }

private:
    HRESULT MoreInterfaces(REFIID riid, void** out) override {
        if (riid != platform::com::uuidof<IBtPrivateFace>())
            return E_NOINTERFACE;
        *out = static_cast<IBtPrivateFace*>(this);
        AddRef();
        return S_OK;
    }

    BOOL Took(std::int64_t position, void* buffer, std::int32_t frames) {
        if (m_script->busy.count() > 0)
            std::this_thread::sleep_for(m_script->busy);
        m_script->frames += frames;
        if (!m_script->streaming)
            ++m_script->outsideStreaming;
        std::lock_guard hold(m_script->lock);
        m_script->processFrames.push_back(frames);
        m_script->positions.push_back(position);
        return m_script->processAnswer;
    }

    BtScript* m_script;

public:
    // Answers the positional face only when the script says so, no processing face at all
    // when it says so.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        const bool positional = riid == platform::com::uuidof<IInPlaceProcessor2>();
        const bool processing = riid == platform::com::uuidof<IPlugInProcessor>();
        if ((positional && !m_script->positional) ||
            ((positional || processing) && m_script->noProcessor)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return PlainProcessor::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return PlainProcessor::AddRef(); }
    ULONG Release() override { return PlainProcessor::Release(); }
};

// A factory of any filter kind over the script; `creates` false: CreateObject gives null.
template <class Kind>
class BtFactory final : public Kind {
public:
    BtFactory(const CLSID& clsid, BtScript* script) : m_clsid(clsid), m_script(script) {}
    const CLSID* GetClsid() override { return &m_clsid; }
    const WCHAR* GetName() override { return m_name; }
    IUnknown* CreateObject() override {
        if (!creates)
            return nullptr;
        return static_cast<IInPlaceProcessor2*>(new BtProcessor(m_script));
    }
    const char* GetDescription() override { return "scripted"; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return 0; }

    bool creates = true;
    // The memory that held the class identifier now holds another.
    void Reuse(const CLSID& other) { m_clsid = other; }

private:
    CLSID m_clsid;
    WCHAR m_name[17] = u"Scripted plug-in";
    BtScript* m_script;
};

class BtPageFactory final : public IPropPageFactory {
public:
    explicit BtPageFactory(const CLSID& clsid) : m_clsid(clsid) {}
    const CLSID* GetClsid() override { return &m_clsid; }
    const WCHAR* GetName() override { return u"Scripted page"; }
    IUnknown* CreateObject() override { return nullptr; }
    const void* GetInstance() override { return this; }
    std::uint32_t GetTemplateId() override { return 1; }

private:
    CLSID m_clsid;
};

// A class identifier per number, for tests that add many classes.
inline CLSID BtClsid(std::uint32_t n, std::uint16_t kind = 0) {
    GUID g = platform::com::guidOf("00000000-7A3C-4B5D-9E6F-1A2B3C4D5E6F");
    g.Data1 = n;
    g.Data2 = static_cast<std::uint16_t>(g.Data2 + kind);
    return g;
}

// ---- Source and sink

// An audio type: format tag, channels, rate, bits.
inline CMediaType BtAudioType(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                              std::uint16_t bits) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = GUID_NULL;
    type.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX f;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    platform::media::StoreWaveFormat(f, type.AllocFormatBuffer(platform::media::kWaveFormatExBytes));
    return type;
}

class BtSource;

class BtSourcePin final : public CBaseOutputPin {
public:
    BtSourcePin(BtSource* filter, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return SameMediaType(*type, type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 4;
        request->cbBuffer = bufferBytes;
        ALLOCATOR_PROPERTIES got{};
        return allocator->SetProperties(request, &got);
    }
    HRESULT InitAllocator(IMemAllocator** allocator) override {
        *allocator = CMemAllocator::Create();
        return S_OK;
    }

    CMediaType type_;
    LONG bufferBytes = 8192;
};

class BtSource final : public CBaseFilter {
public:
    explicit BtSource(const CMediaType& type)
        : CBaseFilter("BtSource", &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_status) {
        m_pin.type_ = type;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    BtSourcePin& Pin() { return m_pin; }

    // Delivers `bytes` bytes (each byte its index) with the start time given (none: untimed).
    HRESULT Send(LONG bytes, const REFERENCE_TIME* start = nullptr) {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (LONG i = 0; i < bytes; ++i)
            data[i] = static_cast<BYTE>(i);
        sample->SetActualDataLength(bytes);
        if (start) {
            REFERENCE_TIME s = *start;
            sample->SetTime(&s, nullptr);
        }
        hr = m_pin.Deliver(sample);
        sample->Release();
        return hr;
    }

private:
    ~BtSource() override = default;
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    BtSourcePin m_pin;
};

inline BtSourcePin::BtSourcePin(BtSource* filter, std::recursive_mutex* lock, HRESULT* status)
    : CBaseOutputPin("BtSourcePin", filter, lock, status, u"Out") {}

class BtSinkPin final : public CBaseInputPin {
public:
    BtSinkPin(CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* status)
        : CBaseInputPin("BtSinkPin", filter, lock, status, u"In") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override {
        const HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        std::lock_guard hold(seenLock);
        lengths.push_back(sample->GetActualDataLength());
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const auto* f = reinterpret_cast<const float*>(data);
        floats.insert(floats.end(), f, f + sample->GetActualDataLength() / 4);
        arrived.notify_all();
        return S_OK;
    }
    HRESULT EndOfStream() override {
        ++endOfStreams;
        arrived.notify_all();
        return S_OK;
    }
    // Waits (up to two seconds) until `count` samples or an end of stream arrived.
    bool WaitFor(std::size_t count) {
        std::unique_lock hold(seenLock);
        return arrived.wait_for(hold, std::chrono::seconds(2), [&] {
            return lengths.size() >= count || endOfStreams.load() > 0;
        });
    }
    HRESULT BeginFlush() override {
        ++flushes;
        return CBaseInputPin::BeginFlush();
    }
    // The pool the upstream output pin chose for this pin.
    ALLOCATOR_PROPERTIES Pool() {
        ALLOCATOR_PROPERTIES props{};
        if (m_allocator)
            m_allocator->GetProperties(&props);
        return props;
    }

    std::mutex seenLock;
    std::condition_variable arrived;
    std::vector<LONG> lengths;
    std::vector<float> floats;  // what arrived, read as 32-bit floats
    std::atomic<int> endOfStreams{0};
    std::atomic<int> flushes{0};
};

class BtSink final : public CBaseFilter {
public:
    BtSink() : CBaseFilter("BtSink", &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_status) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    BtSinkPin& Pin() { return m_pin; }

private:
    ~BtSink() override = default;
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    BtSinkPin m_pin;
};

// Source -> wrapper -> sink in a system filter graph.
struct BtRig {
    platform::com::ComPtr<IFilterGraph2> graph;
    platform::com::ComPtr<IMediaControl> control;
    platform::com::ComPtr<IMediaEvent> events;
    platform::com::ComPtr<IBaseFilter> wrapper;
    BtSource* source = nullptr;
    BtSink* sink = nullptr;

    ~BtRig() {
        if (control)
            control->Stop();
        if (source)
            source->Release();
        if (sink)
            sink->Release();
    }

    // Builds the rig around a new object of `clsid` with the source offering `type`.
    ::testing::AssertionResult Build(const CLSID& clsid, const CMediaType& type,
                                     LONG bufferBytes = 8192) {
        platform::com::ComPtr<IClassFactory> factory;
        HRESULT hr = CActiveMovieManager::GetClassObject(
            clsid, platform::com::uuidof<IClassFactory>(),
            platform::com::ppvArg(factory.GetAddressOf()));
        if (FAILED(hr))
            return ::testing::AssertionFailure() << "no class object: " << std::hex << hr;
        hr = factory->CreateInstance(nullptr, platform::com::uuidof<IBaseFilter>(),
                                     platform::com::ppvArg(wrapper.GetAddressOf()));
        if (FAILED(hr))
            return ::testing::AssertionFailure() << "not created: " << std::hex << hr;
        if (FAILED(platform::media::CreateSystemFilterGraphObject(
                platform::com::uuidof<IFilterGraph2>(),
                platform::com::ppvArg(graph.GetAddressOf()))))
            return ::testing::AssertionFailure() << "no graph";
        graph.As(&control);
        graph.As(&events);
        source = new BtSource(type);
        source->Pin().bufferBytes = bufferBytes;
        sink = new BtSink();
        graph->AddFilter(source, u"source");
        graph->AddFilter(wrapper.Get(), u"wrapper");
        graph->AddFilter(sink, u"sink");
        IPin* in = nullptr;
        IPin* out = nullptr;
        wrapper->FindPin(u"XForm In", &in);
        wrapper->FindPin(u"XForm Out", &out);
        if (!in || !out)
            return ::testing::AssertionFailure() << "no pins";
        const HRESULT first = graph->ConnectDirect(&source->Pin(), in, nullptr);
        const HRESULT second =
            SUCCEEDED(first) ? graph->ConnectDirect(out, &sink->Pin(), nullptr) : first;
        in->Release();
        out->Release();
        if (FAILED(second))
            return ::testing::AssertionFailure() << "not connected: " << std::hex << second;
        return ::testing::AssertionSuccess();
    }

    // The events raised so far.
    std::vector<std::pair<LONG, LONG_PTR>> Events() {
        std::vector<std::pair<LONG, LONG_PTR>> got;
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            got.emplace_back(code, p1);
            events->FreeEventParams(code, p1, p2);
        }
        return got;
    }
};

}  // namespace brindlor_test
