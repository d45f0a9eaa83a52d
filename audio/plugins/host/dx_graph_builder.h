// CDxGraphBuilder: the program's own small filter graph for one hosted
// plug-in. It holds only the filters put into it, connects only the pins it
// is told to (no search for intermediate filters, no file rendering) and runs
// on the audio engine's reference clock. Its faces: IFilterGraph2 (with
// IGraphBuilder and IFilterGraph), IMediaControl, and an IMediaFilter object
// that changes the filters' state from the renderer upstream.
//
// Threads: graphs are built and changed on the user-interface thread (an
// offline graph on its command's thread); Run may come from the engine's
// processing thread. One recursive lock per graph serialises every
// operation; an enumerator is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/media/base_filter.h"
#include "platform/media/filter_graph.h"

class CDxGraphBuilder final : public CMediaControl, public IFilterGraph2 {
public:
    // With one reference; E_POINTER for a null out, E_OUTOFMEMORY.
    static HRESULT Create(IGraphBuilder** out);

    // ---- IUnknown (shared by every face)
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- IFilterGraph
    // A name already in the graph gets ".N" from a process-wide counter;
    // the filter becomes the renderer when it has inputs and no outputs.
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    // After the connection every input of the output pin's filter is
    // reconnected, so that filter's inputs must be connected first.
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override { return S_OK; }

    // ---- IGraphBuilder: nothing is built on the caller's behalf.
    HRESULT Connect(IPin*, IPin*) override;
    HRESULT Render(IPin*) override;
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override;
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override;
    HRESULT SetLogFile(std::uintptr_t) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // ---- IFilterGraph2
    HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override;
    // The same type as the one in use changes nothing.
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
    HRESULT RenderEx(IPin*, DWORD, DWORD*) override;

    // ---- IMediaControl
    // From stopped through paused; the start time is the sync source's time,
    // or the engine clock's when none is set (E_FAIL without either).
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    // The state at once, whatever the time-out.
    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;
    HRESULT RenderFile(BSTR) override;
    HRESULT AddSourceFilter(BSTR, IDispatch**) override;
    HRESULT get_FilterCollection(IDispatch**) override;
    HRESULT get_RegFilterCollection(IDispatch**) override;
    HRESULT StopWhenReady() override;

private:
    class CMediaFilter;
    enum class Change { kStop, kPause, kRun };

    CDxGraphBuilder();
    ~CDxGraphBuilder();

    // Every filter upstream of the renderer, the renderer first; E_FAIL
    // without a renderer.
    HRESULT UpstreamOrder(std::vector<platform::com::ComPtr<IBaseFilter>>* order);
    HRESULT ChangeFilters(Change change, REFERENCE_TIME start);
    HRESULT SetSyncSourceLocked(IReferenceClock* clock);
    HRESULT PauseLocked();
    FILTER_STATE StateLocked() const { return m_state; }
    void UpdateRenderer(IBaseFilter* filter);

    std::recursive_mutex m_lock;
    std::atomic<ULONG> m_refs{1};
    std::map<std::u16string, IBaseFilter*> m_filters;  // counted
    FILTER_STATE m_state = State_Stopped;
    platform::com::ComPtr<IReferenceClock> m_sync;
    platform::com::ComPtr<IBaseFilter> m_renderer;
    std::unique_ptr<CMediaFilter> m_mediaFilter;
};

// IEnumFilters over a snapshot of a graph's filters (each counted).
class CDxEnumFilters final : public CCountedEnum<IEnumFilters> {
public:
    // With one reference, or null when it cannot be made.
    static CDxEnumFilters* Create(const std::vector<IBaseFilter*>& filters);

    // Up to `count` filters from the position; S_FALSE when fewer remained.
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFilters** out) override;

private:
    explicit CDxEnumFilters(std::vector<platform::com::ComPtr<IBaseFilter>> filters);
    ~CDxEnumFilters() override = default;

    std::vector<platform::com::ComPtr<IBaseFilter>> m_filters;
    std::size_t m_position = 0;
};

HRESULT CreateGraphBuilder(IGraphBuilder** out);

// The process-wide counter whose value suffixes a duplicate filter name.
std::int32_t DxDuplicateNameCounter();
void SetDxDuplicateNameCounter(std::int32_t value);
