// CPlugInFilterCore: what every wrapper filter of the runtime shares around
// the plug-in's processing object: the saved state (the version text, then
// the plug-in's state block), the page list, the CPU meter, the input type
// check, the current format, and the tail drained at the end of a stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/com/unknown.h"
#include "platform/media/persist_stream.h"
#include "platform/media/transform_filter.h"
#include "pluginruntime/plugin_interfaces.h"

namespace brindlor {

// Masks the six floating-point exceptions (x87 and SSE) before a plug-in
// runs; `emptyRegisters` also marks the x87 registers free.
void MaskFpuExceptions(bool emptyRegisters);

// A type's format block as plug-ins read it: a WAVEFORMATEX in memory, the
// extensible record's fields behind it when the block has them (cbSize says
// how many extra bytes there are). False for a block under 16 bytes.
struct PlugInFormat {
    WAVEFORMATEXTENSIBLE format;
    bool Read(const AM_MEDIA_TYPE& type);
};

class CPlugInFilterCore : public CPersistStream,
                          public ISpecifyPropertyPages,
                          public IPlugInCpuMeter {
public:
    // IPersist
    HRESULT GetClassID(CLSID* id) override;
    // CPersistStream
    int SizeMax() override;
    HRESULT WriteToStream(IStream* stream) override;
    HRESULT ReadFromStream(IStream* stream) override;
    // ISpecifyPropertyPages: the plug-in's own answer.
    HRESULT GetPages(CAUUID* pages) override;
    // IPlugInCpuMeter
    BOOL EnableTiming(BOOL on) override;
    void ResetTiming() override;
    float GetLoad() override;

    IPlugInProcessor* Processor() const { return m_processing; }
    std::uint32_t BlockAlign() const { return m_blockAlign.load(); }
    std::uint32_t SampleRate() const { return m_sampleRate.load(); }

protected:
    // Makes the plug-in's object and takes its processing interface; a
    // failure goes to `status`.
    CPlugInFilterCore(IPlugInFactory* factory, HRESULT* status);
    ~CPlugInFilterCore();

    // The interfaces the core answers, before the base filter's.
    bool QueryCore(REFIID riid, void** out);

    // Audio, not temporally compressed, a format block of at least 16 bytes
    // with a block alignment, and accepted by the plug-in.
    HRESULT CheckInputType(const CMediaType* type);
    // After the base accepted `type` for a pin of `filter`.
    HRESULT ApplyMediaType(PIN_DIRECTION direction, const CMediaType* type,
                           CTransformFilter* filter);
    // The plug-in's tail into delivery buffers of `filter`'s output pin, then
    // end of stream downstream.
    HRESULT DrainTail(CTransformFilter* filter);

    // A buffer for the plug-in's state and its size: S_FALSE for a state of
    // no bytes, E_FAIL when the plug-in has none to give.
    HRESULT StateBuffer(std::int32_t* size, std::unique_ptr<std::uint8_t[]>* buffer);

    // Timing around one processing call of `frames` frames.
    bool TimingOn() const { return m_timingOn.load(std::memory_order_relaxed); }
    void AddTiming(std::int64_t ticks, std::int64_t frames);

    IPlugInFactory* m_factory;              // not counted
    IPlugInProcessor* m_processing = nullptr;  // counted
    std::atomic<std::uint32_t> m_blockAlign{1};
    std::atomic<std::uint32_t> m_sampleRate{0};
    std::atomic<bool> m_timingOn{false};
    std::atomic<std::int64_t> m_frequency{0};
    std::atomic<std::int64_t> m_busyTicks{0};
    std::atomic<std::int64_t> m_framesDone{0};
};

// A flush stops the plug-in (and, when that went well, passes the flush on)
// or starts it again (and passes the end on), under both locks; a failure is
// also reported to the graph.
HRESULT BeginPlugInFlush(CTransformFilter& filter);
HRESULT EndPlugInFlush(CTransformFilter& filter);

// A wrapper for a slot's factory: its non-delegating IUnknown with the
// creator's reference, or null with the failure in `status`. The media kit's
// filters keep one count and cannot be aggregated.
template <class Wrapper>
IUnknown* CreateWrapperObject(IPlugInFactory* factory, IUnknown* outer, HRESULT* status) {
    if (outer) {
        *status = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    auto* filter = new (std::nothrow) Wrapper(factory, status);
    if (!filter) {
        *status = E_OUTOFMEMORY;
        return nullptr;
    }
    if (FAILED(*status)) {
        filter->Release();
        return nullptr;
    }
    return static_cast<IBaseFilter*>(filter);
}

}  // namespace brindlor
