/*
 * Opens media files by kind and answers questions about their streams. The kind comes from
 * matching the path against extension strings in the resource table, and it decides which reader
 * filter is created. QuickTime readers depend on one shared instance, created on first use under a
 * mutex and held until it is released explicitly or at exit. The stream queries all go through one
 * function that opens a detector and leaves it on the first stream of the wanted type. Most steps
 * trace their result, while only a failure to create the shared QuickTime instance is recorded in
 * the audio status word.
 */
#include "audio/media/graph/media_sources.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "audio/data/status/last_audio_error.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/system_graph.h"
#include "platform/com/class_registry.h"
#include "platform/system/text.h"
#include "resources/string_table.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

constexpr std::size_t kKindPathChars = 259;
// String table identifiers, not the extensions themselves; the texts are looked up on each check.
constexpr std::uint32_t kQuickTimeExtensions[] = {17915, 17914};
constexpr std::uint32_t kWindowsMediaExtensions[] = {17893, 17403, 17894};

std::mutex gKeepAliveLock;
IBaseFilter* gQuickTimeKeepAlive = nullptr;  // counted

HRESULT RecordSourceFailure(HRESULT hr) {
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

template <std::size_t N>
bool PathHasExtension(const WCHAR* path, const std::uint32_t (&ids)[N]) {
    // A null path has no kind, so callers that test the kind first need no null check of their
    // own.
    if (!path)
        return false;
    // The kind is told from the first 259 characters, as it always was; the
    // file itself is always opened by its whole path.
    std::u16string_view view(path);
    view = view.substr(0, std::min<std::size_t>(view.size(), kKindPathChars));
    const std::u16string lower = platform::text::toLower(view);
    for (const std::uint32_t id : ids) {
        const std::u16string* text = resources::strings().find(id);
        // A missing or empty string would match every path: it names no kind.
        if (!text || text->empty())
            continue;
        // Both sides are lowered, so case does not matter. The text may stand anywhere in the
        // examined part of the path, and one match is enough.
        if (lower.find(platform::text::toLower(*text)) != std::u16string::npos)
            return true;
    }
    return false;
}

// Registers the media file filters before each creation, so callers need no set-up step.
HRESULT CreateFilter(const CLSID& clsid, IBaseFilter** filter) {
    platform::media::RegisterMediaFileFilters();
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<IBaseFilter>(),
                            platform::com::ppvArg(filter));
}

// Fails with the query's status when the filter does not take a file.
HRESULT LoadFile(IBaseFilter* filter, const WCHAR* path) {
    ComPtr<IFileSourceFilter> load;
    HRESULT hr = filter->QueryInterface(uuidof<IFileSourceFilter>(),
                                        platform::com::ppvArg(load.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return load->Load(path, nullptr);
}

}  // namespace

bool IsQuickTimeFile(const WCHAR* path) { return PathHasExtension(path, kQuickTimeExtensions); }

bool IsWindowsMediaFile(const WCHAR* path) {
    return PathHasExtension(path, kWindowsMediaExtensions);
}

// The lock is held during creation, so two threads arriving together cannot both create an
// instance. After a failure the pointer is still null and the next call tries again.
HRESULT EnsureQuickTimeReaderLoaded() {
    std::lock_guard hold(gKeepAliveLock);
    if (gQuickTimeKeepAlive)
        return S_OK;
    // Registered before the creation is tried. If that fails, the handler finds a null pointer at
    // exit and does nothing.
    static const bool releaseAtExit = [] {
        std::atexit(&ReleaseQuickTimeReader);
        return true;
    }();
    (void)releaseAtExit;
    const HRESULT hr = CreateFilter(CLSID_QuickTimeReader, &gQuickTimeKeepAlive);
    if (FAILED(hr))
        WriteMediaTrace("Failed to create Quorvane QtReader filter. QuickTime will not initialize! hr=0x%x\n", hr);
    return hr;
}

// May be called repeatedly: the pointer is cleared under the lock, and a later
// EnsureQuickTimeReaderLoaded creates a new instance.
void ReleaseQuickTimeReader() {
    std::lock_guard hold(gKeepAliveLock);
    if (gQuickTimeKeepAlive)
        gQuickTimeKeepAlive->Release();
    gQuickTimeKeepAlive = nullptr;
}

// Returns a second, separate reader with the file loaded; the shared instance is never handed out.
// `*filter` stays null on failure, and a reader that could not load its file is released here.
HRESULT CreateQuickTimeReader(const WCHAR* path, IBaseFilter** filter) {
    if (!IsQuickTimeFile(path) || !filter)
        return E_INVALIDARG;
    *filter = nullptr;
    HRESULT hr = EnsureQuickTimeReaderLoaded();
    if (FAILED(hr))
        return RecordSourceFailure(hr);
    ComPtr<IBaseFilter> reader;
    if (FAILED(hr = CreateFilter(CLSID_QuickTimeReader, reader.GetAddressOf()))) {
        WriteMediaTrace("Failed to create Quorvane QtReader filter!  hr=0x%x\n", hr);
        return hr;
    }
    if (FAILED(hr = LoadFile(reader.Get(), path))) {
        WriteMediaTrace("Failed to Load QuickTime file!  hr=0x%x \n", hr);
        return hr;
    }
    WriteMediaTrace("QuickTime File Loaded Successfully! hr=0x%x \n", hr);
    *filter = reader.Detach();
    return hr;
}

HRESULT AddQuickTimeSourceFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter) {
    if (!graph || !filter)
        return E_INVALIDARG;
    *filter = nullptr;
    ComPtr<IBaseFilter> reader;
    HRESULT hr = CreateQuickTimeReader(path, reader.GetAddressOf());
    if (FAILED(hr)) {
        WriteMediaTrace("Couldn't create Quorvane QuickTime Source filter, trying default!  hr=0x%x\n", hr);
        // Also the route for files of another kind, which CreateQuickTimeReader rejects with
        // E_INVALIDARG. The path is passed twice: as the file to open and as the filter's name in
        // the graph.
        return graph->AddSourceFilter(path, path, filter);
    }
    // The file is already loaded at this point, so a reader that cannot open it never enters the
    // graph.
    hr = graph->AddFilter(reader.Get(), u"Quorvane QuickTime Source");
    if (FAILED(hr)) {
        WriteMediaTrace("Failed to add Quorvane QuickTime Source filter to graph!  hr=0x%x\n", hr);
        return hr;
    }
    *filter = reader.Detach();
    return hr;
}

// Here the reader joins the graph first and loads the file afterwards, the reverse of the
// QuickTime order. There is no fallback to the default source filter.
HRESULT AddWindowsMediaSourceFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter) {
    if (!IsWindowsMediaFile(path) || !graph || !filter)
        return E_INVALIDARG;
    *filter = nullptr;
    ComPtr<IBaseFilter> reader;
    HRESULT hr = CreateFilter(CLSID_WMAsfReader, reader.GetAddressOf());
    if (FAILED(hr)) {
        WriteMediaTrace("Failed to create WMAsfReader filter!  hr=0x%x\n", hr);
        return hr;
    }
    hr = graph->AddFilter(reader.Get(), u"ASF Reader");
    if (FAILED(hr))
        WriteMediaTrace("Failed to add ASF reader filter to graph!  hr=0x%x\n", hr);
    else
        hr = LoadFile(reader.Get(), path);
    // Reached from both steps, so a reader that could not be added writes this line too, after its
    // own.
    if (FAILED(hr)) {
        // A reader already added stays in the graph for its tear-down.
        WriteMediaTrace("Failed to Load WM file!  hr=0x%x \n", hr);
    } else {
        WriteMediaTrace("WM File Loaded Successfully!  hr=0x%x \n", hr);
        *filter = reader.Detach();
    }
    WriteMediaTrace("Returning From AddWindowsMediaSourceFilter with code hr=0x%x \n", hr);
    return hr;
}

// The detector is handed out even when no stream matches, with VFW_E_INVALIDMEDIATYPE and an index
// of -1. Example: for streams video, audio and a `major` of audio, stream 0 is passed over, stream
// 1 matches, and the index is 1.
HRESULT OpenMediaDetStream(const WCHAR* path, const GUID& major, IMediaDet** detector,
                           LONG* index) {
    if (!detector)
        return E_INVALIDARG;
    *detector = nullptr;
    if (index)
        *index = -1;
    platform::media::RegisterMediaDet();
    ComPtr<IMediaDet> det;
    HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMediaDet>(),
                                  platform::com::ppvArg(det.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    // A private copy, because put_Filename takes a pointer to non-const text.
    std::u16string name = path ? std::u16string(path) : std::u16string();
    ComPtr<IBaseFilter> reader;
    // If the QuickTime reader cannot be made or cannot load the file, the detector is given the
    // plain file name instead.
    if (IsQuickTimeFile(path) && SUCCEEDED(CreateQuickTimeReader(path, reader.GetAddressOf())))
        hr = det->put_Filter(reader.Get());
    else
        hr = det->put_Filename(name.data());
    if (FAILED(hr))
        return hr;
    LONG count = 0;
    const HRESULT counted = det->get_OutputStreams(&count);
    LONG found = -1;
    // A failed count skips the loop, so it ends as "no stream of that type" and not with the
    // count's own status.
    for (LONG i = 0; SUCCEEDED(counted) && i < count; ++i) {
        // The stream must be selected before its type can be asked. One that cannot be selected is
        // skipped, and the search goes on.
        if (FAILED(det->put_CurrentStream(i)))
            continue;
        GUID type{};
        if (SUCCEEDED(det->get_StreamType(&type)) && type == major) {
            found = i;
            // Leaving here keeps the matching stream current, which AskDetector relies on for its
            // question.
            break;
        }
    }
    if (index)
        *index = found;
    *detector = det.Detach();
    return found >= 0 ? counted : VFW_E_INVALIDMEDIATYPE;
}

namespace {

// Asks the detector, on the file's first stream of `major`, one question.
template <class T>
HRESULT AskDetector(const WCHAR* path, const GUID& major, T* out,
                    HRESULT (IMediaDet::*ask)(T*)) {
    if (!out)
        return E_INVALIDARG;
    // Lives only for this call, so each question opens the file anew.
    ComPtr<IMediaDet> det;
    HRESULT hr = OpenMediaDetStream(path, major, det.GetAddressOf(), nullptr);
    // Asked only when a matching stream is current; otherwise the opening status is returned and
    // `*out` is left alone.
    if (SUCCEEDED(hr))
        hr = ((*det.Get()).*ask)(out);
    return hr;
}

}  // namespace

HRESULT GetMediaStreamLength(const WCHAR* path, const GUID& major, double* seconds) {
    return AskDetector(path, major, seconds, &IMediaDet::get_StreamLength);
}

// Fixed to video, the kind of stream for which a frame rate has a meaning.
HRESULT GetVideoFrameRate(const WCHAR* path, double* framesPerSecond) {
    return AskDetector(path, MEDIATYPE_Video, framesPerSecond, &IMediaDet::get_FrameRate);
}

// On success the caller owns the format block inside `*type` and must free it.
HRESULT GetMediaStreamType(const WCHAR* path, const GUID& major, AM_MEDIA_TYPE* type) {
    return AskDetector(path, major, type, &IMediaDet::get_StreamMediaType);
}
