// Arbitrary bytes as a media file: the file source opens them in memory and
// every audio stream it offers is decoded through the graph to the default
// audio renderer without a clock. Whatever the bytes, the load is refused or
// the run ends (complete or aborted by an error) within its time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com/task_mem.h"
#include "platform/media/media_file.h"
#include "platform/media/system_filter_graph.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

bool MediaFuzzIsAudio(IPin* pin) {
    ComPtr<IEnumMediaTypes> types;
    FUZZ_CHECK(SUCCEEDED(pin->EnumMediaTypes(types.GetAddressOf())));
    AM_MEDIA_TYPE* type = nullptr;
    bool audio = false;
    if (types->Next(1, &type, nullptr) == S_OK && type) {
        audio = type->majortype == MEDIATYPE_Audio;
        FreeMediaType(*type);
        CoTaskMemFree(type);
    }
    return audio;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::media::RegisterMediaFileFilters();
    ComPtr<IBaseFilter> source;
    if (FAILED(platform::media::CreateMediaMemorySource(std::span(data, size), u"fuzz",
                                                         source.GetAddressOf())))
        return 0;
    ComPtr<IGraphBuilder> graph;
    FUZZ_CHECK(platform::media::CreateSystemFilterGraphObject(
                   uuidof<IGraphBuilder>(), platform::com::ppvArg(graph.GetAddressOf())) == S_OK);
    FUZZ_CHECK(graph->AddFilter(source.Get(), u"fuzz") == S_OK);
    ComPtr<IEnumPins> pins;
    FUZZ_CHECK(SUCCEEDED(source->EnumPins(pins.GetAddressOf())));
    IPin* pin = nullptr;
    bool rendered = false;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        if (MediaFuzzIsAudio(pin) && SUCCEEDED(graph->Render(pin)))
            rendered = true;
        pin->Release();
    }
    if (rendered) {
        ComPtr<IMediaFilter> asFilter;
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        FUZZ_CHECK(graph.As(&asFilter) == S_OK && graph.As(&control) == S_OK &&
                   graph.As(&events) == S_OK);
        asFilter->SetSyncSource(nullptr);
        FUZZ_CHECK(SUCCEEDED(control->Run()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < until) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            ended = events->GetEvent(&code, &p1, &p2, 50) == S_OK &&
                    (code == EC_COMPLETE || code == EC_ERRORABORT);
        }
        control->Stop();
        FUZZ_CHECK(ended);
    }
    return 0;
}
