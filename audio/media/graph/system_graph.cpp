#include "audio/media/graph/system_graph.h"

#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "platform/com/class_registry.h"
#include "platform/media/system_filter_graph.h"

using platform::com::ComPtr;

namespace {

HRESULT Fail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

// The graph's filters, each with a reference.
HRESULT ListFilters(IGraphBuilder* graph, std::vector<ComPtr<IBaseFilter>>* filters) {
    ComPtr<IEnumFilters> walk;
    HRESULT hr = graph->EnumFilters(walk.GetAddressOf());
    if (FAILED(hr))
        return hr;
    IBaseFilter* filter = nullptr;
    while (walk->Next(1, &filter, nullptr) == S_OK) {
        ComPtr<IBaseFilter> held;
        held.Attach(filter);
        filters->push_back(std::move(held));
    }
    return S_OK;
}

}  // namespace

HRESULT CreateSystemFilterGraph(IGraphBuilder** graph) {
    if (!graph)
        return Fail(E_POINTER);
    *graph = nullptr;
    HRESULT hr = platform::media::RegisterSystemFilterGraph();
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                              platform::com::uuidof<IGraphBuilder>(),
                              reinterpret_cast<void**>(graph));
    return FAILED(hr) ? Fail(hr) : hr;
}

HRESULT TearDownFilterGraph(IGraphBuilder* graph) {
    if (!graph)
        return Fail(E_POINTER);
    std::vector<ComPtr<IBaseFilter>> filters;
    HRESULT first = ListFilters(graph, &filters);
    if (FAILED(first))
        return Fail(first);
    for (const auto& filter : filters) {
        ComPtr<IEnumPins> pins;
        HRESULT hr = filter->EnumPins(pins.GetAddressOf());
        if (FAILED(hr)) {
            if (SUCCEEDED(first))
                first = hr;
            continue;
        }
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            hr = graph->Disconnect(pin);
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
            pin->Release();
        }
    }
    for (const auto& filter : filters) {
        const HRESULT hr = graph->RemoveFilter(filter.Get());
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return FAILED(first) ? Fail(first) : S_OK;
}

int GetFrameBytes(const WAVEFORMATEX* format) {
    if (!format)
        return 0;
    if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return format->nChannels * 4;
    return format->nChannels * ((format->wBitsPerSample + 7) / 8);
}
