/*
 * Joins one input pin to a renderer: the pin forwards connection, type and stream calls to
 * like-named renderer methods, in most cases after the base pin has accepted them. Samples end in
 * DoRenderSample and the end of the stream in an EC_COMPLETE event, both under m_rendererLock. The
 * flag m_endOfStreamReported holds back repeats of that event until Pause is called from the
 * stopped state.
 */
#include "platform/media/base_renderer.h"

#include "platform/media/mem_allocator.h"

using platform::com::ComPtr;

HRESULT CPoolInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    // The lock spans test and creation, so concurrent callers cannot each make a pool. An
    // allocator already held is kept.
    std::lock_guard hold(*m_lock);
    if (!m_allocator) {
        m_allocator = CMemAllocator::Create();
        if (!m_allocator) {
            *allocator = nullptr;
            return E_OUTOFMEMORY;
        }
    }
    return CBaseInputPin::GetAllocator(allocator);
}

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* status, const WCHAR* name)
    : CPoolInputPin("CRendererInputPin", renderer, renderer->FilterLock(), status, name),
      m_renderer(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type) {
    return m_renderer->CheckMediaType(type);
}

HRESULT CRendererInputPin::GetMediaType(int position, CMediaType* type) {
    return m_renderer->GetMediaType(position, type);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
    const HRESULT hr = CPoolInputPin::SetMediaType(type);
    return FAILED(hr) ? hr : m_renderer->SetMediaType(type);
}

HRESULT CRendererInputPin::BreakConnect() {
    // The renderer goes first, the reverse of CompleteConnect. The base pin disconnects even if
    // the renderer fails, and the renderer's result is returned.
    const HRESULT hr = m_renderer->BreakConnect();
    CPoolInputPin::BreakConnect();
    return hr;
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receive) {
    const HRESULT hr = CPoolInputPin::CompleteConnect(receive);
    return FAILED(hr) ? hr : m_renderer->CompleteConnect(receive);
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CPoolInputPin::Receive(sample);
    // Tested against S_OK rather than with FAILED, so a success code such as S_FALSE also keeps
    // the sample from the renderer.
    if (hr != S_OK)
        return hr;
    return m_renderer->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream() {
    if (!IsConnected() || m_filter->IsStopped())
        return VFW_E_WRONG_STATE;
    return m_renderer->EndOfStream();
}

CBaseRenderer::CBaseRenderer(const CLSID& clsid, const char* objectName, HRESULT* status)
    : CBaseFilter(objectName, &m_interfaceLock, clsid), m_input(this, status, u"In") {}

CBaseRenderer::~CBaseRenderer() = default;

CBasePin* CBaseRenderer::GetPin(int n) {
    return n == 0 ? &m_input : nullptr;
}

HRESULT CBaseRenderer::GetMediaType(int position, CMediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) {
    return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect() {
    return S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
    std::lock_guard hold(m_rendererLock);
    return DoRenderSample(sample);
}

HRESULT CBaseRenderer::EndOfStream() {
    std::lock_guard hold(m_rendererLock);
    if (m_endOfStreamReported)
        return S_OK;
    // Later calls return S_OK without a second event.
    m_endOfStreamReported = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CBaseRenderer::Pause() {
    {
        std::lock_guard hold(m_rendererLock);
        // Must be tested before CBaseFilter::Pause changes the state. Pausing a running filter
        // leaves the flag alone, so a stream that has already ended is not reported again on
        // resuming.
        if (IsStopped())
            m_endOfStreamReported = false;
    }
    return CBaseFilter::Pause();
}
