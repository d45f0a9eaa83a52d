// The transform filter bases: CTransformFilter (one input pin "XForm In", one
// output pin "XForm Out"; each input sample becomes one output sample through
// Transform) and CTransInPlaceFilter (the input sample is changed where it
// lies and passed on; copied first only when it cannot be written).
//
// Two locks: the filter lock (connections, state changes; it is the pins'
// lock) and the receive lock (streaming). Whoever takes both takes the filter
// lock first. The bases call StartStreaming when the filter leaves the
// stopped state and StopStreaming when it stops; a derived filter guards its
// own work (Transform, streaming start and stop) with the locks as it needs.
#pragma once

#include <memory>
#include <mutex>

#include "platform/media/base_filter.h"
#include "platform/media/media_event.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* status,
                       const WCHAR* name);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The allocator's read-only flag of the last notification.
    bool ReadOnly() const { return m_readOnly != FALSE; }
    IMemAllocator* PeekAllocator() const { return m_allocator; }

private:
    CTransformFilter* m_transform;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* status,
                        const WCHAR* name);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // A plain memory pool when the input pin offers none.
    HRESULT InitAllocator(IMemAllocator** allocator) override;

private:
    CTransformFilter* m_transform;
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(const char* objectName, const CLSID& clsid);

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    // Streaming starts when the filter leaves the stopped state (with a
    // connected input) and stops when it stops.
    HRESULT Stop() override;
    HRESULT Pause() override;

    // ---- What a derived filter supplies.
    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
    // E_UNEXPECTED unless replaced: a filter that never prepares output
    // samples this way need not supply it.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);

    // ---- Hooks with defaults.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION direction) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receive) { return S_OK; }
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    // The input's sample: an output sample from the output pin's allocator
    // with the input's times and flags, Transform, then delivery (nothing is
    // delivered for S_FALSE).
    virtual HRESULT Receive(IMediaSample* sample);
    // Passed downstream.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // Tells the graph (its event sink), when the filter is in one.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    CTransformInputPin* InputPin() { return m_input.get(); }
    CTransformOutputPin* OutputPin() { return m_output.get(); }
    std::recursive_mutex& FilterLockRef() { return m_csFilter; }
    std::recursive_mutex& ReceiveLock() { return m_csReceive; }

protected:
    ~CTransformFilter() override;

    // An output sample for `in`: a delivery buffer with its times, sync,
    // preroll and discontinuity flags.
    HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

    std::recursive_mutex m_csFilter;
    std::recursive_mutex m_csReceive;
    HRESULT m_pinStatus = S_OK;
    std::unique_ptr<CTransformInputPin> m_input;
    std::unique_ptr<CTransformOutputPin> m_output;
};

// The sample is transformed where it lies: the output pin takes the input's
// type and its buffers are as large as the input's.
class CTransInPlaceFilter : public CTransformFilter {
public:
    // `modifiesData` false: Transform only reads the sample.
    CTransInPlaceFilter(const char* objectName, const CLSID& clsid, bool modifiesData);

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Receive(IMediaSample* sample) override;

    // Changes the sample in place (S_FALSE: deliver nothing).
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    using CTransformFilter::Transform;

protected:
    bool m_modifiesData;
};
