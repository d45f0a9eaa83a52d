// CBaseRenderer: the media kit's base of a filter that consumes a stream:
// one input pin ("In") whose types, samples and end of stream go to the
// derived renderer. Samples are rendered as they arrive (nothing here
// schedules them against a clock); the end of the stream is reported to
// the graph as EC_COMPLETE. When the upstream pin brings no allocator, the
// input pin offers a plain memory pool (CMemAllocator).
//
// Connections and state run under the filter lock; each sample is rendered
// under the renderer lock, which a derived renderer takes for its own state.
#pragma once

#include <mutex>

#include "platform/media/base_filter.h"
#include "platform/media/media_event.h"

class CBaseRenderer;

// An input pin that offers a plain memory pool (CMemAllocator), made on
// first demand, when the upstream pin brings no allocator.
class CPoolInputPin : public CBaseInputPin {
public:
    using CBaseInputPin::CBaseInputPin;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
};

class CRendererInputPin final : public CPoolInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* status, const WCHAR* name);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CBaseRenderer* m_renderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(const CLSID& clsid, const char* objectName, HRESULT* status);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CRendererInputPin* InputPin() { return &m_input; }

    // The type negotiation of the input pin.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The input pin's preferred types; the default offers none.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CompleteConnect(IPin* receive);
    virtual HRESULT BreakConnect();
    // One sample: the default renders it at once under the renderer lock.
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // The default reports EC_COMPLETE (once per run).
    virtual HRESULT EndOfStream();

    // Leaving the stopped state arms the end-of-stream report again.
    HRESULT Pause() override;

    // Raises an event in the graph's event queue; E_UNEXPECTED outside a
    // graph or in one without an event sink.

protected:
    ~CBaseRenderer() override;

    std::recursive_mutex m_interfaceLock;  // the filter lock
    std::recursive_mutex m_rendererLock;
    bool m_endOfStreamReported = false;

private:
    CRendererInputPin m_input;
};
