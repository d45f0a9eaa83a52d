// A connection group as the automation renderer and transport see it: it
// records the flushes, SetNow calls, sent windows, punches and recording
// calls made to it and answers with results the test chooses. Owned by the
// test (Release only counts). Sent windows may arrive from the transport's
// pump thread, so they are guarded and a test can wait for the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/task_mem.h"

namespace vexil_test {

struct SentWindow {
    std::int64_t begin;
    std::int64_t end;
    SEND_TYPE type;
    std::uint32_t offered;  // the point count the group was offered
    bool operator==(const SentWindow&) const = default;
};

struct Punch {
    bool in;
    std::int64_t time;
    PUNCH_TYPE type;
    bool operator==(const Punch&) const = default;
};

class FakeParamGroup final : public IParamConnectionGroup {
public:
    explicit FakeParamGroup(GUID groupId) : id(groupId) {}

    // Answers chosen by the test.
    HRESULT initRenderResult = S_OK;
    HRESULT sendResult = S_OK;
    std::uint32_t returnPoints = 0;  // a point count above the offer asks for more room
    bool recordEnabled = false;
    HRESULT enableRecordResult = S_OK;
    int enableRecordCalls = 0;
    HRESULT initRecordResult = S_OK;
    HRESULT endRecordResult = S_OK;
    // Values the group reports; a result other than S_OK leaves the out
    // value untouched (E_NOTIMPL: the group does not report it).
    double value = 0.0;
    HRESULT valueResult = E_NOTIMPL;
    double offsetValue = 0.5;
    HRESULT offsetResult = E_NOTIMPL;
    double currentValue = 0.0;
    HRESULT currentResult = E_NOTIMPL;
    std::int32_t offsetMode = 0;
    HRESULT notifyModeResult = E_NOTIMPL;
    // What HasEnvelope and GetConnectionCount answer.
    HRESULT hasEnvelopeResult = E_NOTIMPL;
    std::uint32_t connectionCount = 0;
    HRESULT connectionCountResult = E_NOTIMPL;
    HRESULT unadviseResult = E_NOTIMPL;
    // What Notify and Unadvise were called with.
    std::vector<std::pair<IParamConnection*, double>> notified;
    std::vector<IParamConnection*> unadvised;
    // What EnableGroup and NotifyEx were called with (both answer E_NOTIMPL).
    struct NotifiedEx {
        IParamConnection* source;
        double value;
        double offset;
    };
    std::vector<std::int32_t> enables;
    std::vector<NotifiedEx> notifiedEx;
    // The mapped ranges set, in order.
    std::vector<double> mappedMin, mappedMax;

    const GUID id;
    std::atomic<long> refs{0};
    int initRenderCalls = 0;
    int endRenderCalls = 0;
    int initRecordCalls = 0;
    int endRecordCalls = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> flushes;
    // The times ResendEnvelope was called from, and its answer.
    std::vector<std::int64_t> resends;
    HRESULT resendResult = E_NOTIMPL;
    std::vector<std::pair<std::int64_t, std::int64_t>> setNows;
    std::vector<Punch> punches;

    std::vector<SentWindow> Sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::size_t SentCount() {
        std::lock_guard lock(m_mutex);
        return m_sent.size();
    }
    // Waits for at least n windows; false after a generous guard time, which
    // only a lost wake-up ever reaches.
    bool WaitForSent(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_sent.size() >= n; });
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IParamConnectionGroup>()) {
            *ppv = static_cast<IParamConnectionGroup*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    HRESULT GetID(GUID* pID) override {
        *pID = id;
        return S_OK;
    }
    HRESULT SetNow(std::int64_t prev, std::int64_t now) override {
        setNows.emplace_back(prev, now);
        return S_OK;
    }
    HRESULT InitRender() override {
        ++initRenderCalls;
        return initRenderResult;
    }
    HRESULT EndRender() override {
        ++endRenderCalls;
        return S_OK;
    }
    HRESULT FlushEnvelope(IParamConnection*, std::int64_t start, std::int64_t end) override {
        flushes.emplace_back(start, end);
        return S_OK;
    }
    HRESULT SendEnvelope(std::int64_t start, std::int64_t end, std::uint32_t* pcPoints,
                         _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE type) override {
        {
            std::lock_guard lock(m_mutex);
            m_sent.push_back({start, end, type, *pcPoints});
        }
        m_cv.notify_all();
        if (!ppEnvelope || !*ppEnvelope)
            return E_POINTER;
        if (returnPoints > *pcPoints) {
            // Grows the lent buffer the way a group with more points does.
            void* grown =
                CoTaskMemRealloc(*ppEnvelope, returnPoints * sizeof(_MP_ENVELOPE_SEGMENT));
            if (!grown)
                return E_OUTOFMEMORY;
            *ppEnvelope = static_cast<_MP_ENVELOPE_SEGMENT*>(grown);
            *pcPoints = returnPoints;
        }
        return sendResult;
    }
    HRESULT IsRecordEnabled() override { return recordEnabled ? S_OK : S_FALSE; }
    HRESULT InitRecord() override {
        ++initRecordCalls;
        return initRecordResult;
    }
    HRESULT EndRecord() override {
        ++endRecordCalls;
        return endRecordResult;
    }
    HRESULT PunchIn(IParamConnection*, std::int64_t t, PUNCH_TYPE type) override {
        punches.push_back({true, t, type});
        return S_OK;
    }
    HRESULT PunchOut(IParamConnection*, std::int64_t t, PUNCH_TYPE type) override {
        punches.push_back({false, t, type});
        return S_OK;
    }

    // Not used by the code under test.
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT Advise(IParamConnection*) override { return E_NOTIMPL; }
    HRESULT Unadvise(IParamConnection* conn) override {
        unadvised.push_back(conn);
        return unadviseResult;
    }
    HRESULT UnadviseEx(IParamConnection*, UNADVISE_OPTIONS) override { return E_NOTIMPL; }
    HRESULT DeleteAttributes() override { return E_NOTIMPL; }
    HRESULT MergeFrom(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT GetConnectionCount(std::uint32_t* out) override {
        if (connectionCountResult == S_OK && out)
            *out = connectionCount;
        return connectionCountResult;
    }
    HRESULT EnumParamConnections(IEnumParamConnections**) override { return E_NOTIMPL; }
    HRESULT FindAttributes(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, std::uint32_t,
                           CONNECTION_ATTRIBUTES**, std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetValue(double* out) override { return Report(value, valueResult, out); }
    HRESULT GetOffsetValue(double* out) override { return Report(offsetValue, offsetResult, out); }
    HRESULT GetCurrentValue(double* out) override {
        return Report(currentValue, currentResult, out);
    }
    HRESULT GetValueAt(std::int64_t, double*) override { return E_NOTIMPL; }
    HRESULT GetAutomationValueAt(std::int64_t*, double*) override { return E_NOTIMPL; }
    HRESULT EnableGroup(std::int32_t on) override {
        enables.push_back(on);
        return E_NOTIMPL;
    }
    HRESULT IsGroupEnabled() override { return E_NOTIMPL; }
    HRESULT Notify(IParamConnection* source, double value, std::int32_t) override {
        notified.emplace_back(source, value);
        return S_OK;
    }
    HRESULT NotifyEx(IParamConnection* source, double value, double offset) override {
        notifiedEx.push_back({source, value, offset});
        return E_NOTIMPL;
    }
    HRESULT Reset(IParamConnection*) override { return E_NOTIMPL; }
    HRESULT AddEnvelope(IParamConnection*, std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                        std::int64_t) override {
        return E_NOTIMPL;
    }
    HRESULT ResendEnvelope(IParamConnection*, std::int64_t start) override {
        resends.push_back(start);
        return resendResult;
    }
    HRESULT EnableRecord(std::int32_t on) override {
        if (SUCCEEDED(enableRecordResult))
            recordEnabled = on != 0;
        ++enableRecordCalls;
        return enableRecordResult;
    }
    HRESULT SetTimeoutPunch(IParamConnection*, std::int32_t, INT) override { return E_NOTIMPL; }
    HRESULT GetTimeoutPunch(IParamConnection*, std::int32_t*, INT*) override { return E_NOTIMPL; }
    HRESULT Snapshot() override { return E_NOTIMPL; }
    HRESULT GetGang(IParamGang**) override { return E_NOTIMPL; }
    HRESULT SetGang(IParamGang*) override { return E_NOTIMPL; }
    HRESULT GetMappedMin(double*) override { return E_NOTIMPL; }
    HRESULT SetMappedMin(double v) override {
        mappedMin.push_back(v);
        return S_OK;
    }
    HRESULT GetMappedMax(double*) override { return E_NOTIMPL; }
    HRESULT SetMappedMax(double v) override {
        mappedMax.push_back(v);
        return S_OK;
    }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    // The modes set, in order; the last one is also what GetNotifyMode answers.
    HRESULT SetNotifyMode(std::int32_t mode) override {
        notifyModesSet.push_back(mode);
        offsetMode = mode;
        return S_OK;
    }
    std::vector<std::int32_t> notifyModesSet;
    HRESULT GetNotifyMode(std::int32_t* out) override {
        if (notifyModeResult == S_OK)
            *out = offsetMode;
        return notifyModeResult;
    }
    HRESULT SetInitialOffset(double) override { return E_NOTIMPL; }
    HRESULT HasEnvelope() override { return hasEnvelopeResult; }

    static HRESULT Report(double v, HRESULT result, double* out) {
        if (result == S_OK)
            *out = v;
        return result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<SentWindow> m_sent;
};

}  // namespace vexil_test
