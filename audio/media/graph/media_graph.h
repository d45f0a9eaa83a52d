// Free functions over the system filter graph shared by everything that
// builds media graphs: taking a graph apart, finding pins and filters,
// cutting a rendered file down to its audio output pin, switching
// media-object decoders to high-resolution output. Each operation answers a
// status code; those marked "recorded" also leave a failure in the audio
// status word. Called on the thread that owns the graph; no locks.
#pragma once

#include <cstdint>

#include "interfaces/log_server.h"
#include "platform/com/guid.h"
#include "platform/com/property_pages.h"
#include "platform/com/variant.h"
#include "platform/media/device_enum.h"
#include "platform/media/filter_graph.h"

#include <string>
#include <vector>

// Read failure of the audio engine: the file offers nothing the program can read.
inline constexpr HRESULT kNoReadableMedia = static_cast<HRESULT>(0x8CA00020u);

// Disconnects every connected pin of every filter (only the pin in hand;
// its peer when its own filter comes round). E_INVALIDARG for null. Recorded.
HRESULT DisconnectAllPins(IGraphBuilder* graph);
// Removes every filter, collected first. E_INVALIDARG for null. Recorded.
HRESULT RemoveAllFilters(IGraphBuilder* graph);
// DisconnectAllPins, then RemoveAllFilters; the first failure. Recorded.
HRESULT TearDownGraph(IGraphBuilder* graph);

// The pin and everything downstream of it disconnected and every
// downstream filter removed; S_FALSE when the pin is not connected,
// E_INVALIDARG for null or for a peer that is an output pin. Recorded.
HRESULT RemoveDownstream(IGraphBuilder* graph, IPin* pin);
// Every connected output of `filter` whose type is not of `major` loses its
// chain; with `pin` the outputs of `major` lose theirs too and the first
// becomes *pin. Recorded.
HRESULT StripFilterOutputs(IGraphBuilder* graph, const GUID& major, IBaseFilter* filter, IPin** pin);

// The first pin of that direction; E_FAIL when none.
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// The first pin of that direction offering a type of `major`; E_FAIL when none.
HRESULT FindPinByMajorType(IBaseFilter* filter, PIN_DIRECTION direction, const GUID& major,
                           IPin** pin);
// The first object from the enumerator's position that answers `iid`, as
// enumerated (not the queried face); E_NOINTERFACE when none.
HRESULT FindInEnumByInterface(REFIID iid, IEnumPins* pins, IUnknown** object);
HRESULT FindInEnumByInterface(REFIID iid, IEnumFilters* filters, IUnknown** object);
// The filter that splits the file into streams, following the last
// connected output from `start`: S_OK for the first with two outputs
// carrying audio, else S_FALSE with the first video filter, the first
// downstream filter, or null. Recorded.
HRESULT FindDemultiplexer(IBaseFilter* start, IBaseFilter** filter);
// Renders the file and keeps only its audio output pin, unconnected;
// kNoReadableMedia when the file has no audio the graph can render.
HRESULT RenderFileToAudioPin(const WCHAR* path, IGraphBuilder* graph, IPin** pin);

// Media-object decoders (filters answering IDMOWrapperFilter) switched to
// high-resolution output and reconnected; S_FALSE when there are none.
// Recorded.
HRESULT EnableHighResolutionDecoding(IGraphBuilder* graph);

// One filter of a device category: its moniker and its friendly name.
struct CategoryFilter {
    platform::com::ComPtr<IMoniker> moniker;
    std::u16string friendlyName;
};

// Appends one entry per filter of the category, named "Name not found" when
// its property bag has no "FriendlyName". The status of the walk's last
// step: S_FALSE after a complete walk, and for a category without filters
// (nothing added).
HRESULT EnumerateCategoryFilters(const CLSID& category, std::vector<CategoryFilter>* filters);

// The media trace log: a log client that the media helpers write their
// trace lines to at level 4, or none (the program attaches none, so the
// lines are dropped). Setting takes a reference and lets go of the log held
// before; the log held at exit is let go then. Any thread.
void SetMediaTraceLog(ILogServer* log);
// The attached log, without a reference; null when none.
ILogServer* GetMediaTraceLog();
// Writes one trace line whose one argument is the status (a "%x" in the
// text); nothing without a log or when the log does not want level 4.
void WriteMediaTrace(const char* format, HRESULT status);

// The system's modal property frame with a tab per page, for `objects`
// (the window layer implements it and the program installs it).
using PropertyFrameFn = HRESULT (*)(std::uintptr_t owner, int x, int y, const WCHAR* caption,
                                    ULONG objectCount, IUnknown** objects, ULONG pageCount,
                                    const CLSID* pages);
void SetPropertyFrameHook(PropertyFrameFn frame);

// Shows the object's property pages in a modal frame at (x, y) with the
// caption; with `testOnly` only whether it offers pages (the status of
// asking for ISpecifyPropertyPages). E_POINTER for null; E_NOTIMPL when no
// frame is installed; else the status of reading the pages or of the frame.
HRESULT ShowFilterPropertyPages(IUnknown* object, std::uintptr_t owner, const WCHAR* caption, int x,
                                int y, bool testOnly);

struct IMediaObject;

// The system's wrapper that presents a media object as a filter.
struct IDMOWrapperFilter : IUnknown {
    VEXIL_INTERFACE_ID(IDMOWrapperFilter, "52D6F586-9F0F-4824-8FC8-E32CA04930C2");
    using InterfaceBase = IUnknown;
    virtual HRESULT Init(REFCLSID dmo, REFCLSID category) = 0;

protected:
    ~IDMOWrapperFilter() = default;
};

// Only the identity of a media object is used here: it is asked for its
// property bag.
struct IMediaObject : IUnknown {
    VEXIL_INTERFACE_ID(IMediaObject, "D8AD0F58-5494-4102-97C5-EC798E59BCF4");
    using InterfaceBase = IUnknown;

protected:
    ~IMediaObject() = default;
};
