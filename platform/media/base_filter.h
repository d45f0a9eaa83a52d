// The media kit's filter and pin bases: CBaseFilter (state, clock, graph
// membership, pin enumeration), CBasePin (connection handshake and media-type
// negotiation), CBaseInputPin (IMemInputPin) and CBaseOutputPin (allocator
// choice and delivery), with the pin and media-type enumerators. A derived
// filter supplies its pins and a derived pin its types and buffer sizes.
//
// Pins have no reference count of their own: they live and die with their
// filter, and their IUnknown operations are the filter's. Connections,
// state changes and negotiation run under the lock the filter hands to its
// pins (the filter lock); delivery (Receive) takes no lock here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/filter_graph.h"
#include "platform/media/media_event.h"

inline constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);

// A media type held by value: `out` becomes a copy of `in`, format included.
void AssignMediaType(CMediaType& out, const AM_MEDIA_TYPE& in);

class CBasePin;

class CBaseFilter : public IBaseFilter {
public:
    // The filter starts with one reference, its creator's.
    CBaseFilter(const char* objectName, std::recursive_mutex* lock, const CLSID& clsid);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetClassID(CLSID* id) override;
    // Connected pins are made inactive when the filter stops and active
    // when it leaves the stopped state.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** out) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* info) override;

    virtual int GetPinCount() = 0;
    // Pin n, or null beyond the end; no reference is added.
    virtual CBasePin* GetPin(int n) = 0;

    bool IsStopped() const { return m_state.load() == State_Stopped; }
    FILTER_STATE State() const { return m_state.load(); }
    IFilterGraph* Graph() const { return m_graph; }
    REFERENCE_TIME StartTime() const { return m_start; }
    std::recursive_mutex* FilterLock() const { return m_lock; }
    // Raises an event to the graph the filter is in (its IMediaEventSink);
    // E_UNEXPECTED outside a graph or when the graph takes no events.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

protected:
    virtual ~CBaseFilter();

    std::recursive_mutex* m_lock;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    platform::com::ComPtr<IReferenceClock> m_clock;
    REFERENCE_TIME m_start = 0;

private:
    const char* m_objectName;
    CLSID m_clsid;
    std::atomic<ULONG> m_refs{1};
    IFilterGraph* m_graph = nullptr;  // not counted: the graph holds the filter
    std::u16string m_name;
};

class CBasePin : public IPin {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock,
             HRESULT* status, const WCHAR* name, PIN_DIRECTION dir);
    virtual ~CBasePin();

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return m_filter->AddRef(); }
    ULONG Release() override { return m_filter->Release(); }

    // With a complete type, only that type is tried; otherwise the pin's own
    // types, then the receiver's.
    HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // Negotiation: S_OK when the type is acceptable.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The pin's preferred type at `position`: S_OK, VFW_S_NO_MORE_ITEMS past
    // the end, E_INVALIDARG for a negative position.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    // The peer may be connected to: the opposite direction.
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receive);
    virtual HRESULT BreakConnect();
    // The filter leaves or enters the stopped state.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const { return m_connected != nullptr; }
    IPin* GetConnected() const { return m_connected; }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    CBaseFilter* Filter() const { return m_filter; }
    const std::u16string& Name() const { return m_name; }

protected:
    HRESULT AttemptConnection(IPin* receive, const CMediaType& type);
    HRESULT TryTypes(IPin* receive, IEnumMediaTypes* types);
    void Unhook();

    CBaseFilter* m_filter;
    std::recursive_mutex* m_lock;
    IPin* m_connected = nullptr;  // counted
    CMediaType m_mt;
    PIN_DIRECTION m_dir;
    std::u16string m_name;
    const char* m_objectName;
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_segmentStop = 0;
    double m_segmentRate = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock,
                  HRESULT* status, const WCHAR* name);
    ~CBaseInputPin() override;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return m_filter->AddRef(); }
    ULONG Release() override { return m_filter->Release(); }

    // The allocator notified last; VFW_E_NO_ALLOCATOR before any.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // The state checks only: VFW_E_WRONG_STATE while stopped or
    // unconnected, S_FALSE while flushing; derived pins process the sample.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

protected:
    IMemAllocator* m_allocator = nullptr;  // counted
    BOOL m_readOnly = FALSE;
    std::atomic<bool> m_flushing{false};
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock,
                   HRESULT* status, const WCHAR* name);
    ~CBaseOutputPin() override;

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // The input pin's allocator when it has one and AcceptsAllocator agrees,
    // else InitAllocator's; each sized by DecideBufferSize and notified to the
    // input pin.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual bool AcceptsAllocator(IMemAllocator*) { return true; }
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // The kit has no pool of its own: VFW_E_NO_ALLOCATOR unless replaced.
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags);
    // Hands the sample to the connected input pin.
    HRESULT Deliver(IMediaSample* sample);
    // Tells the connected pin that no more samples follow.
    HRESULT DeliverEndOfStream();

    IMemAllocator* Allocator() const { return m_allocator; }

protected:
    IMemAllocator* m_allocator = nullptr;  // counted
    IMemInputPin* m_input = nullptr;       // counted
};

// The IUnknown part of an enumerator: its own count (1 when made), deleted
// at 0; answers IUnknown and I.
template <class I>
class CCountedEnum : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == platform::com::uuidof<I>()) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~CCountedEnum() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// Hands out a filter's pins (each with a reference: the filter's).
class CEnumPins final : public CCountedEnum<IEnumPins> {
public:
    static CEnumPins* Create(CBaseFilter* filter);
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** out) override;

private:
    explicit CEnumPins(std::vector<IPin*> pins) : m_pins(std::move(pins)) {}
    ~CEnumPins() override;
    std::vector<IPin*> m_pins;
    std::size_t m_position = 0;
};

// Hands out copies of a pin's preferred types (the caller frees each with
// FreeMediaType and CoTaskMemFree).
class CEnumMediaTypes final : public CCountedEnum<IEnumMediaTypes> {
public:
    static CEnumMediaTypes* Create(CBasePin* pin);
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** out) override;

private:
    explicit CEnumMediaTypes(CBasePin* pin) : m_pin(pin) { m_pin->AddRef(); }
    ~CEnumMediaTypes() override { m_pin->Release(); }
    CBasePin* m_pin;
    int m_position = 0;
};
