/*
 * Creates a file-writing filter by class, gives it its output path and, in the Add functions, puts
 * it into a graph; the last function writes one attribute into a writer's header. The QuickTime
 * and ASF functions differ only in class, trace lines and filter name, and share
 * CreateWriterOfClass and AddWriterOfClass. A writer reaches the caller's out pointer only after
 * its file name is set, so a failed creation leaves that pointer null. The header function needs a
 * writer that offers the ASF writer's service interfaces.
 */
#include "audio/media/graph/media_writers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "audio/media/graph/media_graph.h"
#include "platform/com/class_registry.h"
#include "platform/system/wide_numbers.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Hands the status back, so a return statement can record and answer in one step; a success leaves
// the recorded error as it was.
HRESULT RecordWriterFailure(HRESULT hr) {
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

// The trace lines of one kind of writer.
struct WriterLines {
    const char* create;
    const char* initialise;
    const char* add;
};
constexpr WriterLines kQuickTimeLines{"Failed to create QuickTime Writer Filter!  hr=0x%x\n",
                                      "Failed to initialize QuickTime Writer!  hr=0x%x \n",
                                      "Failed to add QuickTime Writer Filter to graph!  hr=0x%x\n"};
constexpr WriterLines kWindowsMediaLines{"Failed to create WM ASF Writer Filter!  hr=0x%x\n",
                                         "Failed to initialize WMAsfWriter!  hr=0x%x \n",
                                         "Failed to add WM ASF Writer Filter to graph!  hr=0x%x\n"};

HRESULT CreateWriterOfClass(const CLSID& clsid, const WriterLines& lines, const WCHAR* path, IBaseFilter** filter) {
    if (filter == nullptr)
        return E_INVALIDARG;
    *filter = nullptr;
    // Runs at each creation and before CoCreateInstance, so the writer classes are registered by
    // the time one is asked for.
    platform::media::RegisterMediaWriterFilters();
    ComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<IBaseFilter>(),
                                  platform::com::ppvArg(writer.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        WriteMediaTrace(lines.create, hr);
        return hr;
    }
    // The local pointer still owns the writer here, so a missing sink interface or a refused path
    // releases it on return.
    ComPtr<IFileSinkFilter> sink;
    hr = writer.As(&sink);
    if (SUCCEEDED(hr))
        hr = sink->SetFileName(path, nullptr);
    if (FAILED(hr)) {
        WriteMediaTrace(lines.initialise, hr);
        return hr;
    }
    *filter = writer.Detach();
    return S_OK;
}

// On success the caller owns one reference to the writer, besides the graph's own.
HRESULT AddWriterOfClass(const CLSID& clsid, const WriterLines& lines, const WCHAR* path, IGraphBuilder* graph,
                         IBaseFilter** filter, const WCHAR* name) {
    if (graph == nullptr || filter == nullptr)
        return E_INVALIDARG;
    HRESULT hr = CreateWriterOfClass(clsid, lines, path, filter);
    if (FAILED(hr))
        return RecordWriterFailure(hr);
    // A refusal here is traced but not recorded, unlike a creation failure. A success code other
    // than S_OK, such as a changed duplicate name, reaches the caller unchanged.
    hr = graph->AddFilter(*filter, name);
    if (FAILED(hr)) {
        // A caller never goes on with a writer the graph does not hold.
        (*filter)->Release();
        *filter = nullptr;
        WriteMediaTrace(lines.add, hr);
    }
    return hr;
}

}  // namespace

HRESULT CreateQuickTimeWriter(const WCHAR* path, IBaseFilter** filter) {
    return CreateWriterOfClass(CLSID_QuickTimeWriter, kQuickTimeLines, path, filter);
}

HRESULT CreateWindowsMediaWriter(const WCHAR* path, IBaseFilter** filter) {
    return CreateWriterOfClass(CLSID_WMAsfWriter, kWindowsMediaLines, path, filter);
}

HRESULT AddQuickTimeWriterFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter) {
    return AddWriterOfClass(CLSID_QuickTimeWriter, kQuickTimeLines, path, graph, filter, u"QuickTime Writer Filter");
}

HRESULT AddWindowsMediaWriterFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter) {
    return AddWriterOfClass(CLSID_WMAsfWriter, kWindowsMediaLines, path, graph, filter, u"WM ASF Writer Filter");
}

HRESULT AddWriterHeaderAttribute(IBaseFilter* writer, const WCHAR* name, const WCHAR* value, DWORD type) {
    if (writer == nullptr)
        return E_INVALIDARG;
    // Tested before the interfaces are asked for, so an empty value answers S_FALSE even for a
    // writer without a header.
    if (value == nullptr || value[0] == 0)
        return S_FALSE;
    ComPtr<IServiceProvider> provider;
    // Each later step runs only while hr is a success, so the first failure reaches the single
    // check below with its own status.
    HRESULT hr = writer->QueryInterface(uuidof<IServiceProvider>(), platform::com::ppvArg(provider.GetAddressOf()));
    ComPtr<IWMWriterAdvanced2> advanced;
    if (SUCCEEDED(hr))
        hr = provider->QueryService(uuidof<IWMWriterAdvanced2>(), uuidof<IWMWriterAdvanced2>(),
                                    platform::com::ppvArg(advanced.GetAddressOf()));
    ComPtr<IWMHeaderInfo3> header;
    if (SUCCEEDED(hr))
        hr = advanced.As(&header);
    if (FAILED(hr))
        return RecordWriterFailure(hr);
    const std::u16string_view text(value);
    std::vector<BYTE> bytes;
    // The number is parsed as signed and its four bytes are copied unchanged: "128" gives 80 00 00
    // 00 in little-endian order.
    if (type == WMT_TYPE_DWORD) {
        const std::int32_t number = platform::text::_wtoi(text);
        bytes.resize(4);
        std::memcpy(bytes.data(), &number, 4);
    } else {
        // A string is cut to the 4,095 characters of its buffer and passed
        // with its terminator; other types pass the characters as they are.
        const std::size_t chars = type == WMT_TYPE_STRING ? std::min<std::size_t>(text.size(), 4095) : text.size();
        // "Jazz" as a string takes (4 + 1) * 2 = 10 bytes, the last two left zero as terminator;
        // as another type it takes 8. A text of 5,000 characters is cut to 4,095 and takes 8,192
        // bytes.
        bytes.resize((chars + (type == WMT_TYPE_STRING ? 1 : 0)) * sizeof(WCHAR), 0);
        std::memcpy(bytes.data(), text.data(), chars * sizeof(WCHAR));
    }
    // Receives the new attribute's index, which is not used further. The first 0 of the call is
    // the stream number that means the whole file.
    WORD index = 0;
    hr = header->AddAttribute(0, name, &index, static_cast<WMT_ATTR_DATATYPE>(type), 0, bytes.data(),
                              static_cast<DWORD>(bytes.size()));
    // Other success codes become S_OK, which keeps S_FALSE for the empty value alone.
    return FAILED(hr) ? RecordWriterFailure(hr) : S_OK;
}
