// A source filter for tests of media graphs: one output pin offering one
// type (audio of no particular format unless the test sets `offered`, of
// whose major type it takes any), whose
// buffers come from the downstream pin's pool or, when it has none, from a
// memory pool of its own (two buffers of 64 KiB). Tests deliver through
// `pin` (GetDeliveryBuffer, Deliver, DeliverEndOfStream).
#pragma once

#include <mutex>

#include "platform/media/base_filter.h"
#include "platform/media/mem_allocator.h"

namespace vexil_test {

class AudioSourcePin final : public CBaseOutputPin {
public:
    AudioSourcePin(CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* status)
        : CBaseOutputPin("AudioSourcePin", filter, lock, status, u"Out") {
        offered.majortype = MEDIATYPE_Audio;
    }
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == offered.majortype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        AssignMediaType(*type, offered);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        request->cbBuffer = 65536;
        ALLOCATOR_PROPERTIES got{};
        return allocator->SetProperties(request, &got);
    }
    HRESULT InitAllocator(IMemAllocator** allocator) override {
        *allocator = CMemAllocator::Create();
        return *allocator != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    CMediaType offered;
};

class AudioSourceFilter final : public CBaseFilter {
public:
    explicit AudioSourceFilter(HRESULT* status)
        : CBaseFilter("AudioSourceFilter", &m_lock, GUID_NULL), pin(this, &m_lock, status) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    AudioSourcePin pin;

private:
    ~AudioSourceFilter() override = default;
    std::recursive_mutex m_lock;
};

}  // namespace vexil_test
