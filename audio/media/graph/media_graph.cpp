/*
 * Walks and edits a DirectShow filter graph through its filter and pin enumerators. Most edits
 * rest on two helpers: one gathers the graph's filters before anything is changed, the other
 * visits a filter's pins and stops at the first failure. Rendering a file to an audio pin chains
 * the larger steps: render, find the splitting filter from the source, cut its output chains, then
 * remove the sound device. Separate from the graph work, a mutex guards the shared trace log
 * pointer and an atomic holds the property frame hook. Objects handed out through pointer
 * parameters carry a reference that the caller releases.
 */
#include "audio/media/graph/media_graph.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "audio/media/graph/system_graph.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/media_file.h"
#include "platform/system/format.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Passes the status through unchanged, so it can wrap a return value. Success codes, S_FALSE among
// them, do not touch the audio status word, so an earlier failure stays there.
HRESULT RecordGraphFailure(HRESULT hr) {
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

bool GraphPinIsOutput(IPin* pin) {
    // Starting from input makes a pin whose direction cannot be read count as "not an output".
    PIN_DIRECTION dir = PINDIR_INPUT;
    return SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
}

// Shared search behind both FindInEnumByInterface overloads. It does not reset the enumerator, so
// calling again with the same one goes on after the last match.
template <class Enum, class Item>
HRESULT FindInEnumOf(REFIID iid, Enum* items, IUnknown** object) {
    if (!items || !object)
        return E_INVALIDARG;
    *object = nullptr;
    Item* item = nullptr;
    while (items->Next(1, &item, nullptr) == S_OK) {
        IUnknown* face = nullptr;
        if (SUCCEEDED(item->QueryInterface(iid, reinterpret_cast<void**>(&face))) && face) {
            // The query only tests for the interface. Its reference is dropped at once, because
            // the caller gets the enumerated object itself.
            face->Release();
            *object = item;  // the enumerator's reference
            return S_OK;
        }
        item->Release();
    }
    return E_NOINTERFACE;
}

// The graph's filters, each with a reference, collected before anything
// changes the graph; a null graph or a failing walk is recorded.
HRESULT CollectGraphFilters(IGraphBuilder* graph, std::vector<ComPtr<IBaseFilter>>* out) {
    if (!graph)
        return RecordGraphFailure(E_INVALIDARG);
    ComPtr<IEnumFilters> filters;
    const HRESULT hr = graph->EnumFilters(filters.GetAddressOf());
    if (FAILED(hr))
        return RecordGraphFailure(hr);
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        // Next hands over a counted pointer. Attach takes that reference without adding another,
        // so the vector entry is its one owner.
        ComPtr<IBaseFilter> held;
        held.Attach(filter);
        out->push_back(std::move(held));
    }
    return S_OK;
}

// Calls `visit` with each pin of the filter, in enumeration order, until it
// answers a failure; a failing enumeration is recorded.
template <class Visit>
HRESULT ForEachPin(IBaseFilter* filter, Visit&& visit) {
    // Pins are held only for the length of the visit; a visitor that wants to keep one must add
    // its own reference.
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr))
        return RecordGraphFailure(hr);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        held.Attach(pin);
        // Only failure codes stop the walk. S_FALSE, which RemoveDownstream answers for an
        // unconnected pin, lets it go on, and the final result is then S_OK.
        if (FAILED(hr = visit(pin)))
            return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT DisconnectAllPins(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    HRESULT hr = CollectGraphFilters(graph, &filters);
    if (FAILED(hr))
        return hr;
    // A failing Disconnect is ignored, so one pin does not keep the others connected. Only a
    // filter whose pins cannot be enumerated ends the loop early.
    for (const auto& filter : filters) {
        hr = ForEachPin(filter.Get(), [&](IPin* pin) {
            ComPtr<IPin> peer;
            // Only this pin: its peer is disconnected when its own filter comes round.
            if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer)
                graph->Disconnect(pin);
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT RemoveAllFilters(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    const HRESULT hr = CollectGraphFilters(graph, &filters);
    if (FAILED(hr))
        return hr;
    // The vector still holds a reference to each filter, so none is destroyed before the function
    // returns. The status of each removal is ignored and the rest are still tried.
    for (const auto& f : filters)
        graph->RemoveFilter(f.Get());
    return S_OK;
}

// Connections go first, then the filters. If disconnecting fails, no filter is removed and the
// graph keeps its full set.
HRESULT TearDownGraph(IGraphBuilder* graph) {
    const HRESULT hr = DisconnectAllPins(graph);
    if (FAILED(hr))
        return hr;
    return RemoveAllFilters(graph);
}

// Works depth first, so the far end of a chain goes before the filters that feed it. For splitter
// -> decoder -> renderer, called on the splitter's output, it cuts that link, recurses from the
// decoder's output to remove the renderer, and then removes the decoder. The filter that owns the
// given pin stays in the graph.
HRESULT RemoveDownstream(IGraphBuilder* graph, IPin* pin) {
    if (!graph || !pin)
        return RecordGraphFailure(E_INVALIDARG);
    // The peer must be fetched before the disconnects, since afterwards the pin no longer knows
    // it. Both ends are disconnected because Disconnect acts on one pin only.
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.GetAddressOf())) || !peer)
        return S_FALSE;
    graph->Disconnect(pin);
    graph->Disconnect(peer.Get());
    PIN_INFO info{};
    HRESULT hr = peer->QueryPinInfo(&info);
    if (FAILED(hr))
        return RecordGraphFailure(hr);
    // QueryPinInfo returns its filter pointer with a reference. Attaching it before the checks
    // below releases it on each of their early returns.
    ComPtr<IBaseFilter> owner;
    owner.Attach(info.pFilter);
    if (info.dir == PINDIR_OUTPUT)
        return RecordGraphFailure(E_INVALIDARG);
    if (!owner)
        return RecordGraphFailure(E_UNEXPECTED);
    // Outputs are followed further down, inputs are only disconnected. The first failure in a
    // branch stops the walk and leaves this filter in the graph.
    hr = ForEachPin(owner.Get(), [&](IPin* next) {
        if (GraphPinIsOutput(next))
            return RemoveDownstream(graph, next);
        graph->Disconnect(next);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    return graph->RemoveFilter(owner.Get());
}

// Without `pin`, chains of type `major` survive and the others are removed. With `pin`, each
// connected output loses its chain and the first one of type `major` is returned.
HRESULT StripFilterOutputs(IGraphBuilder* graph, const GUID& major, IBaseFilter* filter, IPin** pin) {
    if (!graph || !filter)
        return RecordGraphFailure(E_INVALIDARG);
    if (pin)
        *pin = nullptr;
    return ForEachPin(filter, [&](IPin* p) -> HRESULT {
        ComPtr<IPin> peer;
        // Inputs and unconnected outputs are passed over with S_OK, which keeps the pin walk
        // going.
        if (!GraphPinIsOutput(p) || FAILED(p->ConnectedTo(peer.GetAddressOf())) || !peer)
            return S_OK;
        // The type belongs to the connection, so it must be read before RemoveDownstream breaks
        // it. FreeMediaType releases the format block, hence the comparison is made first.
        AM_MEDIA_TYPE type{};
        if (HRESULT hr = p->ConnectionMediaType(&type); FAILED(hr))
            return RecordGraphFailure(hr);
        const bool same = type.majortype == major;
        FreeMediaType(type);
        if (same && !pin)
            return S_OK;  // the chain of the kept type stays
        if (HRESULT hr = RemoveDownstream(graph, p); FAILED(hr))
            return hr;
        // Stored only after its chain is gone, so the returned pin is unconnected. It needs its
        // own reference because ForEachPin drops its hold after this visit. Later outputs of the
        // same type are stripped but do not replace it.
        if (same && !*pin) {
            *pin = p;
            p->AddRef();
        }
        return S_OK;
    });
}

// Failures are returned without being recorded; a caller that wants them in the status word
// records them itself, as EnableHighResolutionDecoding does.
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    if (!filter || !pin)
        return E_INVALIDARG;
    *pin = nullptr;
    ComPtr<IEnumPins> pins;
    const HRESULT hr = filter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr))
        return hr;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        // The match keeps the enumerator's reference and passes it to the caller; pins that do not
        // match are released below.
        if (SUCCEEDED(p->QueryDirection(&dir)) && dir == direction) {
            *pin = p;
            return S_OK;
        }
        p->Release();
    }
    return E_FAIL;
}

// Looks at the types a pin offers, not at a connection, so it also works on unconnected pins. A
// pin that cannot describe itself or list its types ends the search with that failure instead of
// being skipped.
HRESULT FindPinByMajorType(IBaseFilter* filter, PIN_DIRECTION direction, const GUID& major,
                           IPin** pin) {
    if (!filter)
        return E_INVALIDARG;
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr))
        return hr;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> held;
        held.Attach(p);
        PIN_INFO info{};
        if (FAILED(hr = p->QueryPinInfo(&info)))
            return hr;
        // Only the direction is needed, but QueryPinInfo has added a reference to the filter that
        // must be given back.
        if (info.pFilter)
            info.pFilter->Release();
        if (info.dir != direction)
            continue;
        ComPtr<IEnumMediaTypes> types;
        if (FAILED(hr = p->EnumMediaTypes(types.GetAddressOf())))
            return hr;
        types->Reset();
        AM_MEDIA_TYPE* type = nullptr;
        bool found = false;
        // Each type is freed in two parts: the format block by FreeMediaType, then the structure
        // itself by CoTaskMemFree. The comparison comes first because it reads that memory.
        while (!found && types->Next(1, &type, nullptr) == S_OK && type) {
            found = type->majortype == major;
            FreeMediaType(*type);
            CoTaskMemFree(type);
        }
        if (found) {
            *pin = held.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT FindInEnumByInterface(REFIID iid, IEnumPins* pins, IUnknown** object) {
    return FindInEnumOf<IEnumPins, IPin>(iid, pins, object);
}

HRESULT FindInEnumByInterface(REFIID iid, IEnumFilters* filters, IUnknown** object) {
    return FindInEnumOf<IEnumFilters, IBaseFilter>(iid, filters, object);
}

// Example: a source with one connected output counts 1, so the walk moves to its peer's filter. If
// that filter's first output carries audio and it has a second output, the count reaches 2 with
// audio seen and it is returned with S_OK.
HRESULT FindDemultiplexer(IBaseFilter* start, IBaseFilter** out) {
    if (!start || !out)
        return RecordGraphFailure(E_INVALIDARG);
    *out = nullptr;
    ComPtr<IBaseFilter> current(start);
    ComPtr<IBaseFilter> firstDownstream;
    ComPtr<IBaseFilter> firstVideo;
    // A graph is a finite chain; the bound only guards against a cycle.
    for (int hops = 0; hops < 64; ++hops) {
        ComPtr<IEnumPins> pins;
        HRESULT hr = current->EnumPins(pins.GetAddressOf());
        if (FAILED(hr))
            return RecordGraphFailure(hr);
        int outputs = 0;
        bool audio = false;
        ComPtr<IPin> lastConnected;
        IPin* p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            ComPtr<IPin> held;
            held.Attach(p);
            PIN_INFO info{};
            if (FAILED(hr = p->QueryPinInfo(&info)))
                return RecordGraphFailure(hr);
            if (info.pFilter)
                info.pFilter->Release();
            if (info.dir != PINDIR_OUTPUT)
                continue;
            // Unconnected outputs count too, but only connected ones can show that audio is
            // present.
            ++outputs;
            ComPtr<IPin> peer;
            if (SUCCEEDED(p->ConnectedTo(peer.GetAddressOf())) && peer) {
                // Overwritten by each connected output, so the walk continues from the last one.
                lastConnected = held;
                AM_MEDIA_TYPE type{};
                if (FAILED(hr = p->ConnectionMediaType(&type)))
                    return RecordGraphFailure(hr);
                if (type.majortype == MEDIATYPE_Audio)
                    audio = true;
                // Only the first filter with a connected video output is remembered, and that can
                // be `start` itself. It is the preferred answer if no splitter turns up.
                if (type.majortype == MEDIATYPE_Video && !firstVideo)
                    firstVideo = current;
                FreeMediaType(type);
            }
            // Tested after each output, so the filter is accepted as soon as both conditions hold,
            // whichever came first.
            if (outputs >= 2 && audio) {
                *out = current.Detach();
                return S_OK;
            }
        }
        // The end of the chain. The fallback below the loop then decides the answer.
        if (!lastConnected)
            break;
        ComPtr<IPin> peer;
        if (FAILED(hr = lastConnected->ConnectedTo(peer.GetAddressOf())) || !peer)
            break;
        PIN_INFO info{};
        if (FAILED(hr = peer->QueryPinInfo(&info)))
            return RecordGraphFailure(hr);
        ComPtr<IBaseFilter> next;
        next.Attach(info.pFilter);
        if (!next)
            break;
        current = next;
        // Set on the first hop only, so it names the filter directly behind `start`. It stays null
        // when nothing is connected there.
        if (!firstDownstream)
            firstDownstream = current;
    }
    *out = firstVideo ? firstVideo.Detach() : firstDownstream.Detach();
    return S_FALSE;
}

// On success the pin is unconnected and its filter is still in the graph, ready for the caller to
// connect. After a failure the graph may keep whatever was rendered so far.
HRESULT RenderFileToAudioPin(const WCHAR* path, IGraphBuilder* graph, IPin** pin) {
    if (!path || !graph || !pin)
        return E_INVALIDARG;
    *pin = nullptr;
    HRESULT hr = graph->RenderFile(path, nullptr);
    // These codes are folded into one "nothing readable" answer. VFW_S_AUDIO_NOT_RENDERED is a
    // success code, so it has to be caught before the FAILED test or it would pass as a full
    // render.
    if (hr == VFW_E_INVALIDMEDIATYPE || hr == VFW_E_INVALID_MEDIA_TYPE ||
        hr == VFW_S_AUDIO_NOT_RENDERED || hr == VFW_E_CANNOT_CONNECT ||
        hr == CLASS_E_CLASSNOTAVAILABLE || hr == VFW_E_NO_AUDIO_HARDWARE)
        return kNoReadableMedia;
    if (FAILED(hr))
        return hr;
    // RenderFile adds the source filter under the file's name, which is why the path serves as the
    // lookup key.
    ComPtr<IBaseFilter> source;
    if (FAILED(hr = graph->FindFilterByName(path, source.GetAddressOf())))
        return hr;
    ComPtr<IBaseFilter> demux;
    // S_FALSE passes this test as well, so a fallback filter is stripped in the same way as a real
    // splitter.
    if (FAILED(hr = FindDemultiplexer(source.Get(), demux.GetAddressOf())))
        return hr;
    ComPtr<IPin> audio;
    // No filter behind the source: nothing was rendered, so no audio output.
    if (demux) {
        if (FAILED(hr = StripFilterOutputs(graph, MEDIATYPE_Audio, demux.Get(),
                                           audio.GetAddressOf())))
            return hr;
    }
    // Stripping removes only what hangs on the chosen filter, so a sound device elsewhere in the
    // graph may remain. It is removed before the audio check, even when no audio pin was found.
    ComPtr<IBaseFilter> device;
    if (SUCCEEDED(graph->FindFilterByName(u"Default DirectSound Device", device.GetAddressOf())) &&
        device) {
        if (FAILED(hr = graph->RemoveFilter(device.Get())))
            return hr;
    }
    if (!audio)
        return kNoReadableMedia;
    *pin = audio.Detach();
    return S_OK;
}

// The filters are sorted out before any is touched, so a graph without wrapped media objects is
// left as it was and answers S_FALSE.
HRESULT EnableHighResolutionDecoding(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    HRESULT hr = CollectGraphFilters(graph, &filters);
    if (FAILED(hr))
        return hr;
    std::vector<std::pair<ComPtr<IBaseFilter>, ComPtr<IDMOWrapperFilter>>> wrapped;
    for (const auto& filter : filters) {
        ComPtr<IDMOWrapperFilter> wrapper;
        if (SUCCEEDED(filter->QueryInterface(uuidof<IDMOWrapperFilter>(),
                                             platform::com::ppvArg(wrapper.GetAddressOf()))) &&
            wrapper)
            wrapped.emplace_back(filter, std::move(wrapper));
    }
    if (wrapped.empty())
        return S_FALSE;
    for (auto& [f, wrapper] : wrapped) {
        ComPtr<IPin> output;
        if (FAILED(hr = FindPinByDirection(f.Get(), PINDIR_OUTPUT, output.GetAddressOf())))
            return RecordGraphFailure(hr);
        // The peer is kept because it is needed for the reconnection. A decoder whose first output
        // is unconnected ends the whole operation with a recorded failure.
        ComPtr<IPin> peer;
        if (FAILED(hr = output->ConnectedTo(peer.GetAddressOf())))
            return RecordGraphFailure(hr);
        if (FAILED(hr = graph->Disconnect(output.Get())) || FAILED(hr = graph->Disconnect(peer.Get())))
            return RecordGraphFailure(hr);
        // Holds the outcome of the property step apart from `hr`, so that a failure there does not
        // skip the reconnection.
        HRESULT kept = S_OK;
        ComPtr<IMediaObject> object;
        ComPtr<IPropertyBag> bag;
        // The bag is reached through the media object, not through the filter. If either query
        // fails, nothing is written and `kept` carries the reason.
        if (FAILED(kept = wrapper->QueryInterface(uuidof<IMediaObject>(),
                                                  platform::com::ppvArg(object.GetAddressOf()))) ||
            FAILED(kept = object->QueryInterface(uuidof<IPropertyBag>(),
                                                 platform::com::ppvArg(bag.GetAddressOf())))) {
        } else {
            VARIANT on{};
            on.vt = VT_BOOL;
            on.boolVal = VARIANT_TRUE;
            kept = bag->Write(u"_HIRESOUTPUT", &on);
        }
        // Runs whether or not the property was accepted, so the decoder is connected again in both
        // cases. The property is written before this, so the new connection is negotiated with it
        // already set.
        if (FAILED(hr = graph->Connect(output.Get(), peer.Get())))
            return RecordGraphFailure(hr);
        // Returned without being recorded, and the decoders after this one are not switched.
        if (FAILED(kept))
            return kept;
    }
    return S_OK;
}

HRESULT EnumerateCategoryFilters(const CLSID& category, std::vector<CategoryFilter>* filters) {
    if (!filters)
        return E_INVALIDARG;
    // Registration comes first so that the class is known when CoCreateInstance asks for it.
    platform::media::RegisterSystemDeviceEnum();
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  uuidof<ICreateDevEnum>(),
                                  platform::com::ppvArg(devices.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumMoniker> walk;
    hr = devices->CreateClassEnumerator(category, walk.GetAddressOf(), 0);
    // An empty category answers S_FALSE with no enumerator. Testing with FAILED would let that
    // null pointer through to the walk.
    if (hr != S_OK || !walk)
        return hr;
    walk->Reset();
    for (;;) {
        IMoniker* moniker = nullptr;
        hr = walk->Next(1, &moniker, nullptr);
        if (hr != S_OK || !moniker)
            break;
        CategoryFilter entry;
        entry.moniker.Attach(moniker);
        // Stays in place if the bag, the value or its type is not as expected, so an unnamed
        // filter is still listed.
        entry.friendlyName = u"Name not found";
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, uuidof<IPropertyBag>(),
                                             platform::com::ppvArg(bag.GetAddressOf()))) &&
            bag) {
            VARIANT name;
            VariantInit(&name);
            // The string is copied into the entry here, before VariantClear frees the BSTR.
            if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                name.bstrVal)
                entry.friendlyName = name.bstrVal;
            VariantClear(&name);
        }
        filters->push_back(std::move(entry));
    }
    return hr;
}

namespace {

// The longest trace line handed to the log, terminator included.
constexpr std::size_t kMaxTraceLine = 512;
constexpr std::int32_t kTraceLevel = 4;

// Guards only the pointer below. Calls into a log are made outside it, so a slow log does not
// block other threads here.
std::mutex gTraceLogLock;
ILogServer* gTraceLog = nullptr;  // counted

void ReleaseMediaTraceLogAtExit() { SetMediaTraceLog(nullptr); }

}  // namespace

void SetMediaTraceLog(ILogServer* log) {
    if (log) {
        // The static initialiser runs once, on the first non-null log, so the exit handler is
        // registered a single time however often logs are swapped.
        static const bool releaseAtExit = [] {
            std::atexit(&ReleaseMediaTraceLogAtExit);
            return true;
        }();
        (void)releaseAtExit;
        log->AddRef();
    }
    ILogServer* old = nullptr;
    {
        std::lock_guard hold(gTraceLogLock);
        old = gTraceLog;
        gTraceLog = log;
    }
    // Released after the lock is dropped: this may destroy the log, and a destructor that called
    // back into these functions would otherwise deadlock on the mutex.
    if (old)
        old->Release();
}

// The pointer is good only while that log stays attached; SetMediaTraceLog on another thread may
// release it.
ILogServer* GetMediaTraceLog() {
    std::lock_guard hold(gTraceLogLock);
    return gTraceLog;
}

void WriteMediaTrace(const char* format, HRESULT status) {
    if (!format)
        return;
    // Takes its own reference under the lock, so the log survives this call even if another thread
    // replaces it meanwhile.
    ComPtr<ILogServer> log;
    {
        std::lock_guard hold(gTraceLogLock);
        log = gTraceLog;
    }
    if (!log || log->IsFiltered(0, kTraceLevel) != S_OK)
        return;
    std::u16string line = platform::text::formatW(platform::text::fromAnsi(format).c_str(),
                                                  static_cast<std::uint32_t>(status));
    // Leaves room for the terminator: a line of 600 characters is cut to 511.
    if (line.size() > kMaxTraceLine - 1)
        line.resize(kMaxTraceLine - 1);
    log->WriteLine(0, kTraceLevel, line.c_str());
}

namespace {

// Null until a hook is installed; ShowFilterPropertyPages then answers E_NOTIMPL.
std::atomic<PropertyFrameFn> gPropertyFrame{nullptr};

}  // namespace

void SetPropertyFrameHook(PropertyFrameFn frame) { gPropertyFrame.store(frame); }

HRESULT ShowFilterPropertyPages(IUnknown* object, std::uintptr_t owner, const WCHAR* caption, int x,
                                int y, bool testOnly) {
    if (!object)
        return E_POINTER;
    ComPtr<ISpecifyPropertyPages> specify;
    HRESULT hr = object->QueryInterface(uuidof<ISpecifyPropertyPages>(),
                                        platform::com::ppvArg(specify.GetAddressOf()));
    // In test mode the query's status is the whole answer, and neither the pages nor the hook are
    // touched.
    if (testOnly || FAILED(hr))
        return hr;
    CAUUID pages{};
    if (FAILED(hr = specify->GetPages(&pages)))
        return hr;
    // Loaded once, so the null test and the call use the same pointer even if the hook is changed
    // in between.
    const PropertyFrameFn frame = gPropertyFrame.load();
    IUnknown* objects[1] = {object};
    hr = frame ? frame(owner, x, y, caption, 1, objects, pages.cElems, pages.pElems) : E_NOTIMPL;
    // GetPages allocates the array and leaves it to the caller to free, also when there is no
    // frame to show it.
    CoTaskMemFree(pages.pElems);
    return hr;
}
