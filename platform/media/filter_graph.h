// The media kit's filter and graph contracts: filters (IMediaFilter,
// IBaseFilter) with their pins (IPin, IMemInputPin) and enumerators, and the
// graph that holds them (IFilterGraph, IGraphBuilder, IFilterGraph2,
// IMediaControl, IEnumFilters), with the float audio identifiers and the
// kit's graph status codes. Declarations keep the published method order:
// plug-in filters built against the kit call through these tables.
// Implementations state their own threading.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/persist.h"
#include "platform/media/media_sample.h"
#include "platform/media/reference_clock.h"

// The top bit of a status is its severity: the VFW_S_ codes leave it clear and pass SUCCEEDED, the
// VFW_E_ codes set it. A duplicate name has both forms, 0x0004022D and 0x8004022D, so a caller
// testing only SUCCEEDED cannot tell the first from S_OK.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = static_cast<HRESULT>(0x00040103u);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = static_cast<HRESULT>(0x0004022Du);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004022Du);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);

// The same identifier as KSDATAFORMAT_SUBTYPE_IEEE_FLOAT below, so a comparison with either name
// gives the same answer. The two values must stay equal, because a media type's subtype and a wave
// format's SubFormat both describe float audio with them.
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT =
    platform::com::guidOf("00000003-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT =
    platform::com::guidOf("00000003-0000-0010-8000-00AA00389B71");

// The fixed 32-bit base keeps the size the same on both sides of a plug-in call; the numbers are
// part of the contract too.
enum FILTER_STATE : std::int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : std::int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
using OAFilterState = LONG;

struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IMoniker;
struct IBindCtx;

// Sizes the name arrays inside PIN_INFO and FILTER_INFO. It is part of their binary layout:
// another value would move pGraph in FILTER_INFO and break plug-ins already built.
inline constexpr std::size_t kMaxFilterName = 128;

// Filled in by IPin::QueryPinInfo in memory the caller provides, so the name needs no freeing,
// while the filter pointer does need a Release.
struct PIN_INFO {
    IBaseFilter* pFilter;  // with a reference the caller releases
    PIN_DIRECTION dir;
    WCHAR achName[kMaxFilterName];
};

// The name comes first here and last in PIN_INFO; the order of the fields is fixed by the binary
// layout.
struct FILTER_INFO {
    WCHAR achName[kMaxFilterName];
    IFilterGraph* pGraph;  // with a reference the caller releases
};

struct IEnumPins : IUnknown {
    VEXIL_INTERFACE_ID(IEnumPins, "56A86892-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    // Can hand out several pins in one call; the array must have room for `count` pointers, and
    // the returned pins carry references for the caller to release.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** out) = 0;

protected:
    // Protected and not virtual: code holding an interface pointer cannot delete through it and
    // must call Release. A virtual destructor would also add entries to the method table and shift
    // what plug-ins call. The other interfaces here follow the same rule.
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
    VEXIL_INTERFACE_ID(IEnumMediaTypes, "89C31040-846B-11CE-97D3-00AA0055595A");
    using InterfaceBase = IUnknown;
    // The results are pointers to whole structures, so the receiver has two things to free for a
    // returned type: its contents, through FreeMediaType, and the structure itself.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** out) = 0;

protected:
    ~IEnumMediaTypes() = default;
};

// One end of a connection between two filters. The methods cover making and breaking the
// connection, describing the pin, and the stream signals (end, flush, new segment) that travel
// beside the samples; the samples themselves go through IMemInputPin.
struct IPin : IUnknown {
    VEXIL_INTERFACE_ID(IPin, "56A86891-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    // Called on the output pin with the input pin as `receive`; the output pin then calls
    // ReceiveConnection on the other one, so the two methods are the two halves of one connection.
    virtual HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(LPWSTR* id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    // BeginFlush and EndFlush form a pair: samples are refused between them, so a missing EndFlush
    // leaves the stream blocked.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};

// The sample transport of an input pin. The two sides settle on an allocator first, through
// GetAllocator and NotifyAllocator, and samples follow through Receive.
struct IMemInputPin : IUnknown {
    VEXIL_INTERFACE_ID(IMemInputPin, "56A8689D-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    // `processed` tells how many of the `count` samples were taken, which matters when the call
    // stops partway.
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;

protected:
    ~IMemInputPin() = default;
};

// Derives from IPersist, so the class identifier method sits in the table ahead of Stop.
struct IMediaFilter : IPersist {
    VEXIL_INTERFACE_ID(IMediaFilter, "56A86899-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IPersist;
    // The order here is Stop, Pause, Run, while IMediaControl has Run, Pause, Stop. The two tables
    // must not be brought into line with each other.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // `start` is the reference clock time at which stream time zero falls; a renderer adds it to a
    // sample's time to learn when the sample is due.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
    VEXIL_INTERFACE_ID(IBaseFilter, "56A86895-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IMediaFilter;
    // These methods follow those of IMediaFilter in the table, so an addition to that base would
    // shift them all.
    virtual HRESULT EnumPins(IEnumPins** out) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph is not counted by the filter: the graph holds the filter.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IEnumFilters : IUnknown {
    VEXIL_INTERFACE_ID(IEnumFilters, "56A86893-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** out) = 0;

protected:
    ~IEnumFilters() = default;
};

// Holds the filters and joins their pins. Filters are added by name, which is where the
// duplicate-name statuses above apply.
struct IFilterGraph : IUnknown {
    VEXIL_INTERFACE_ID(IFilterGraph, "56A8689F-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    // Joins exactly these two pins, whereas IGraphBuilder::Connect may place further filters
    // between them.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;

protected:
    ~IFilterGraph() = default;
};

// Extends the table of IFilterGraph, so a pointer to this interface also serves as a pointer to
// the base.
struct IGraphBuilder : IFilterGraph {
    VEXIL_INTERFACE_ID(IGraphBuilder, "56A868A9-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IFilterGraph;
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(std::uintptr_t file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IFilterGraph2 : IGraphBuilder {
    VEXIL_INTERFACE_ID(IFilterGraph2, "36B73882-C2C8-11CF-8B46-00805F6CEF60");
    using InterfaceBase = IGraphBuilder;
    virtual HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR name,
                                              IBaseFilter** filter) = 0;
    // Like Reconnect of IFilterGraph, but with the media type to use given by the caller.
    virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) = 0;

protected:
    ~IFilterGraph2() = default;
};

// Controls the graph as a whole, where IMediaFilter controls a single filter. Its Run takes no
// start time.
struct IMediaControl : IDispatch {
    VEXIL_INTERFACE_ID(IMediaControl, "56A868B1-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IDispatch;
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
    virtual HRESULT RenderFile(BSTR file) = 0;
    virtual HRESULT AddSourceFilter(BSTR file, IDispatch** filter) = 0;
    virtual HRESULT get_FilterCollection(IDispatch** collection) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch** collection) = 0;
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};

// Media types handed across an interface own their format block through the
// task allocator: the receiver frees it with FreeMediaType.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A deep copy into `out` (its old contents are not freed); E_POINTER for a
// null argument, E_OUTOFMEMORY when the format block cannot be had.
HRESULT CopyMediaType(AM_MEDIA_TYPE* out, const AM_MEDIA_TYPE* source);

// The dispatch face every media-control object carries: late binding is not
// offered, each of its operations answers E_NOTIMPL.
class CMediaControl : public IMediaControl {
public:
    // Keeps the pointer, not the text: the string must outlive the object, as a literal does.
    explicit CMediaControl(const char* name) : m_name(name) {}
    const char* Name() const { return m_name; }

    // The late-binding methods leave their output arguments unwritten. The media-control
    // operations remain pure virtual, so a derived class must still supply them.
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }

protected:
    ~CMediaControl() = default;

private:
    const char* m_name;
};

// Two media types are the same connection type: the same major type,
// subtype and format type, and format blocks of equal length and bytes.
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
