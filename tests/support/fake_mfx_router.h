// Test doubles of the MIDI-effect plug-in side: a routing plug-in that
// reports a fixed list of (port, channel) outputs, and event and data queues
// over plain vectors. Reference counts are real so that tests can check what
// a holder keeps. A queue is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "platform/com/task_mem.h"

namespace vexil_test {

// Gives the doubles one shared identity and reference count, then builds on it a router with a
// preset output list and two queues that append to public vectors and read back by position. The
// count starts at 1 for the test's own reference and reaching zero frees nothing, so a test can
// still read refs after a holder has let go.
template <class Face>
class FakeUnknown : public Face {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // Just these two ids match; any other one gets a null pointer and E_NOINTERFACE.
        if (iid == IID_IUnknown || iid == Face::iid) {
            *out = static_cast<Face*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // owned by the test, never deleted

    // Atomic so that holders on different threads do not lose counts, though the queues' vectors
    // have no such protection.
    std::atomic<ULONG> refs{1};
};

// The event and data callbacks accept their input and pass nothing on, so output queues stay as
// they were. What a test steers is GetOutputs.
class FakeRouter final : public FakeUnknown<IMfxRouter> {
public:
    std::vector<MfxRouterOutput> outputs;
    // A failure code here makes GetOutputs return it before writing count or pairs. A success code
    // such as S_FALSE is not passed on: the call still returns S_OK.
    HRESULT outputsResult = S_OK;

    HRESULT Connect(IUnknown*) override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue*, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    HRESULT ProcessData(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    // The array comes from CoTaskMemAlloc and belongs to the caller, who must free it with
    // CoTaskMemFree. The extra byte keeps the request above zero for an empty list, which is
    // reported as a count of 0.
    HRESULT GetOutputs(std::int32_t* count, MfxRouterOutput** pairs) override {
        if (!count || !pairs)
            return E_POINTER;
        if (FAILED(outputsResult))
            return outputsResult;
        *count = std::int32_t(outputs.size());
        *pairs = static_cast<MfxRouterOutput*>(CoTaskMemAlloc(outputs.size() * sizeof(MfxRouterOutput) + 1));
        for (std::size_t i = 0; i < outputs.size(); ++i)
            (*pairs)[i] = outputs[i];
        return S_OK;
    }
    HRESULT GetName(WCHAR* buffer) override {
        if (!buffer)
            return E_POINTER;
        // Writes only the terminator, so the name reads as empty.
        buffer[0] = 0;
        return S_OK;
    }
    HRESULT SetName(const WCHAR*) override { return S_OK; }
};

// A plug-in without a router face.
class FakePlainPlugin final : public FakeUnknown<IUnknown> {};

// Events are kept in the order they were added; nothing sorts them by time.
class FakeEventQueue final : public FakeUnknown<IMfxEventQueue2> {
public:
    std::vector<MfxEvent> events;

    HRESULT Add(const MfxEvent* e) override {
        events.push_back(*e);
        return S_OK;
    }
    HRESULT GetCount(std::int32_t* n) override {
        *n = std::int32_t(events.size());
        return S_OK;
    }
    HRESULT GetAt(std::int32_t i, MfxEvent* e) override {
        // Negative indexes must be refused before the cast to size_t, which would turn them into
        // huge positions.
        if (i < 0 || i >= std::int32_t(events.size()))
            return E_INVALIDARG;
        *e = events[std::size_t(i)];
        return S_OK;
    }
    // Without a factory, a FakeMfxEffect that has to copy a sysex, text or lyric buffer to or from
    // this queue stops with E_NOINTERFACE.
    HRESULT GetBufferFactory(IMfxBufferFactory**) override { return E_NOTIMPL; }
};

// Messages and records share one vector, so an index means the same entry in both views and either
// count of additions moves it.
class FakeDataQueue final : public FakeUnknown<IMfxDataQueue2> {
public:
    std::vector<MfxDataRecord> records;

    HRESULT AddMessage(const MfxMessage* m) override {
        // Zeroed first, so any record field that a message does not supply stays zero.
        MfxDataRecord r{};
        r.time = m->time;
        r.status = m->status;
        r.data1 = m->data1;
        r.data2 = m->data2;
        r.extra = m->extra;
        records.push_back(r);
        return S_OK;
    }
    HRESULT GetMessageCount(std::int32_t* n) override {
        *n = std::int32_t(records.size());
        return S_OK;
    }
    HRESULT GetMessage(std::int32_t i, MfxMessage* m) override {
        if (i < 0 || i >= std::int32_t(records.size()))
            return E_INVALIDARG;
        const MfxDataRecord& r = records[std::size_t(i)];
        *m = MfxMessage{r.time, r.status, r.data1, r.data2, r.extra};
        return S_OK;
    }
    HRESULT AddRecord(const MfxDataRecord* r) override {
        records.push_back(*r);
        return S_OK;
    }
    HRESULT GetRecord(std::int32_t i, MfxDataRecord* r) override {
        if (i < 0 || i >= std::int32_t(records.size()))
            return E_INVALIDARG;
        *r = records[std::size_t(i)];
        return S_OK;
    }
};

}  // namespace vexil_test
