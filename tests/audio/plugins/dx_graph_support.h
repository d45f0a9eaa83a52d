// Scripted filters and pins for the plug-in graph tests: a filter with a
// list of pins that logs its state changes into a shared journal and
// remembers the graph it joined, and pins that connect to each other and
// record disconnections. One thread, except where a test says otherwise.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/task_mem.h"
#include "platform/media/filter_graph.h"
#include "tests/support/set_time_clock.h"

namespace dx_graph_test {

using platform::com::ComPtr;

class DgFilter;

// A pin has no reference count of its own. AddRef and Release go to the owning filter, so a pin
// that is held too long shows in the filter's count, and the pin's memory belongs to the filter's
// destructor.
class DgPin final : public IPin {
public:
    DgPin(DgFilter& owner, PIN_DIRECTION dir) : m_owner(owner), m_dir(dir) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == platform::com::uuidof<IPin>()) {
            *out = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override;
    ULONG Release() override;

    // Both ends are joined in this one call; the other pin's ReceiveConnection is not used. The
    // receiving pin must be a DgPin, as the cast is not checked. A scripted refusal comes first
    // and changes nothing on either side, and only successful calls are counted, on the calling
    // pin.
    HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* type) override {
        if (failConnect)
            return E_FAIL;
        peer = static_cast<DgPin*>(receive);
        peer->peer = this;
        // Without a type both pins keep the subtype they had.
        if (type) {
            type_ = type->subtype;
            peer->type_ = type->subtype;
        }
        ++connects;
        return S_OK;
    }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // Clears this end only: the other pin goes on pointing here until it is told itself. The call
    // is counted even when there was no connection, and S_FALSE then tells the caller so.
    HRESULT Disconnect() override {
        ++disconnects;
        const bool was = peer != nullptr;
        peer = nullptr;
        return was ? S_OK : S_FALSE;
    }
    HRESULT ConnectedTo(IPin** pin) override {
        *pin = peer;
        if (!peer)
            return VFW_E_NOT_CONNECTED;
        // The reference handed to the caller is counted on the filter that owns the peer.
        peer->AddRef();
        return S_OK;
    }
    // Only the subtype is remembered from Connect; the major and format types are fixed, whatever
    // was passed in. No format block is attached, so the caller has none to free.
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (!peer)
            return VFW_E_NOT_CONNECTED;
        *type = {};
        type->majortype = MEDIATYPE_Audio;
        type->subtype = type_;
        type->formattype = FORMAT_WaveFormatEx;
        return S_OK;
    }
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override {
        *dir = m_dir;
        return S_OK;
    }
    HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    DgPin* peer = nullptr;
    GUID type_ = GUID_NULL;
    int connects = 0;
    int disconnects = 0;
    bool failConnect = false;

private:
    DgFilter& m_owner;
    PIN_DIRECTION m_dir;
};

// Born with one reference, which EnumPins passes to its caller, and deleted by the last Release.
// It works on its own copy of the pin list.
class DgPinEnum final : public IEnumPins {
public:
    explicit DgPinEnum(std::vector<DgPin*> pins) : m_pins(std::move(pins)) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG n = 0;
        // Stops at the caller's count or at the end of the list, and adds a reference for each pin
        // handed out. With two pins left, a request for three fills two slots and returns S_FALSE.
        while (n < count && m_at < m_pins.size()) {
            pins[n] = m_pins[m_at++];
            pins[n++]->AddRef();
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins**) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_refs{1};
    std::vector<DgPin*> m_pins;
    std::size_t m_at = 0;
};

// The order in which filters changed state: "name:Pause", "name:Run@t".
class DgJournal {
public:
    // Locked here and in Take, so that filters on different threads can share one journal.
    void Add(std::string entry) {
        std::lock_guard hold(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::lock_guard hold(m_mutex);
        // The move empties the journal, so a later Take returns only what was added since this
        // one.
        return std::move(m_entries);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Lives on the test's stack: counts references but never deletes itself.
class DgFilter final : public IBaseFilter {
public:
    // Inputs are created before outputs and hold a reference to this filter, which must therefore
    // stay at its address. The journal is borrowed and may be null.
    DgFilter(std::string name, int inputs, int outputs, DgJournal* journal = nullptr)
        : m_name(std::move(name)), m_journal(journal) {
        for (int i = 0; i < inputs; ++i)
            pins.push_back(new DgPin(*this, PINDIR_INPUT));
        for (int i = 0; i < outputs; ++i)
            pins.push_back(new DgPin(*this, PINDIR_OUTPUT));
    }
    // The pins are freed whatever the reference count says, so no pin pointer may be used after
    // the filter is gone.
    ~DgFilter() {
        for (DgPin* p : pins)
            delete p;
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == platform::com::uuidof<IBaseFilter>()) {
            *out = static_cast<IBaseFilter*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return Log("Stop"); }
    HRESULT Pause() override { return Log("Pause"); }
    HRESULT Run(REFERENCE_TIME start) override {
        return Log("Run@" + std::to_string(start));
    }
    HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    // Keeps the bare pointer without a reference, so a clock's count is not changed by the filters
    // that were given it.
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        clock_ = clock;
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT EnumPins(IEnumPins** out) override {
        *out = new DgPinEnum(pins);
        return S_OK;
    }
    HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    // The call is recorded before joinResult is returned, even when that is a failure. Leaving a
    // graph arrives here too, with a null graph, and counts as a join. No reference is taken on
    // the graph, which itself holds one on the filter.
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        this->graph = graph;
        joinedAs = name ? std::u16string(name) : std::u16string();
        ++joins;
        return joinResult;
    }
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    DgPin* In(int i) { return InputOrOutput(PINDIR_INPUT, i); }
    DgPin* Out(int i) { return InputOrOutput(PINDIR_OUTPUT, i); }

    std::atomic<ULONG> refs{1};
    std::vector<DgPin*> pins;
    IFilterGraph* graph = nullptr;
    std::u16string joinedAs;
    int joins = 0;
    HRESULT joinResult = S_OK;
    // The answer of Stop, Pause and Run alike.
    HRESULT stateResult = S_OK;
    IReferenceClock* clock_ = nullptr;

private:
    DgPin* InputOrOutput(PIN_DIRECTION dir, int i) {
        for (DgPin* p : pins) {
            PIN_DIRECTION d;
            p->QueryDirection(&d);
            // The index counts down only on pins of the wanted direction, because the second half
            // of the condition is skipped for the others. With pins in, in, out, Out(0) passes
            // both inputs with i still 0 and returns the third pin. An index past the last match
            // gives null.
            if (d == dir && i-- == 0)
                return p;
        }
        return nullptr;
    }
    HRESULT Log(const std::string& what) {
        // The entry is written before the result is returned, so a filter set to fail still
        // appears in the journal.
        if (m_journal)
            m_journal->Add(m_name + ":" + what);
        return stateResult;
    }

    std::string m_name;
    DgJournal* m_journal;
};

// These three methods use the owner's members and so have to wait until DgFilter is complete.
inline ULONG DgPin::AddRef() {
    return m_owner.AddRef();
}
inline ULONG DgPin::Release() {
    return m_owner.Release();
}
inline HRESULT DgPin::QueryPinInfo(PIN_INFO* info) {
    *info = {};
    info->pFilter = &m_owner;
    // The filter pointer goes out with a reference that the caller must release. The name in the
    // structure stays empty.
    m_owner.AddRef();
    info->dir = m_dir;
    return S_OK;
}

// A clock that reads a set time.
using DgClock = vexil_test::SetTimeClock;

}  // namespace dx_graph_test
