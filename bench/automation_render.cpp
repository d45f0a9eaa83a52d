// Rendering automation envelopes as the transport drives a document during
// playback: connection groups, each holding an envelope connection and the
// parameter it drives, rendered over a 10-minute project in 20 ms windows.
// Reports the time one window takes, per window and per group, and as a share
// of the window's own 20 ms; and the time unbinding all groups takes, as
// closing a project does. Runs on the benchmark's thread only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Automation/automation_doc.h"
#include "bench/stopped_clock.h"
#include "interfaces/automation.h"
#include "interfaces/time_convert.h"
#include "platform/com/guid.h"
#include "platform/com/task_mem.h"
#include "platform/com/unknown.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::MakeComObject;

constexpr std::int64_t kWindow = 200'000;                           // 20 ms in 100-ns units
constexpr std::int64_t kProjectLength = 6'000'000'000;              // 10 minutes
constexpr std::int64_t kWindowsPerPass = kProjectLength / kWindow;  // 30,000
constexpr std::int64_t kSlot = 5'000'000;                           // 500 ms per segment
constexpr double kWindowSeconds = 0.02;
// Distinct envelopes, shared among the connections so that the fake's own
// memory traffic stays small beside the engine's.
constexpr unsigned kShapes = 16;

using Envelope = std::vector<_MP_ENVELOPE_SEGMENT>;

// The window being rendered; every target checks the window it is handed
// against it (one store per window, whatever the number of groups).
struct Window {
    std::int64_t start = -1;
    std::int64_t end = -1;
};

// A parameter's automation across the whole project: one segment per 500 ms
// (ramps of the four curve kinds, about one in eight a hold), and a jump to a
// new level in front of about one slot in four.
Envelope MakeEnvelope(unsigned seed) {
    static constexpr _MP_CURVE_TYPE kCurves[] = {MP_CURVE_LINEAR, MP_CURVE_SQUARE,
                                                 MP_CURVE_INVSQUARE, MP_CURVE_SINE};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(0.f, 1.f);
    std::uniform_int_distribution<int> die(0, 7);
    Envelope env;
    env.reserve(static_cast<std::size_t>(kProjectLength / kSlot) * 5 / 4);
    float value = level(rng);
    for (std::int64_t t = 0; t < kProjectLength; t += kSlot) {
        if (die(rng) < 2) {
            value = level(rng);
            env.push_back({t, t, value, value, MP_CURVE_JUMP, 0});
        }
        const float next = die(rng) == 0 ? value : level(rng);
        env.push_back({t, t + kSlot, value, next, kCurves[die(rng) % 4], 0});
        value = next;
    }
    return env;
}

GUID NumberedGuid(std::uint32_t n, std::uint8_t kind) {
    GUID g = platform::com::guidOf("00000000-5EED-4B1D-8000-000000000000");
    g.Data1 = n;
    g.Data4[7] = kind;
    return g;
}

// What a program's parameter connection answers: fixed attributes (track
// number `track`, parameter 1), its group, and counts of the envelope calls
// the engine makes, each window checked against `expected`; every other
// notification is accepted and dropped.
template <class Derived, class Interface>
class BenchConnection : public ComObject<Derived, Interface> {
public:
    std::int64_t addEnvelopeCalls = 0;
    std::int64_t pointsReceived = 0;
    std::int64_t flushCalls = 0;
    bool windowMismatch = false;  // a window arrived that was not asked for

    HRESULT GetID(GUID* pID) override {
        *pID = id_;
        return S_OK;
    }
    HRESULT GetConnectionType(GUID* pType) override {
        *pType = type_;
        return S_OK;
    }
    HRESULT GetContainerAttributes(GUID* pContainerID, INT* pnContainerNum, GUID* pID) override {
        *pContainerID = CONTAINER_TRACK;
        *pnContainerNum = track_;
        *pID = GUID_NULL;
        return S_OK;
    }
    HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pnContainerNum, INT* phHandle,
                                             GUID* pID) override {
        *phHandle = track_;
        return GetContainerAttributes(pContainerID, pnContainerNum, pID);
    }
    HRESULT GetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) override {
        *pCategoryID = CATEGORY_MIXER;
        *pClsid = GUID_NULL;
        return S_OK;
    }
    HRESULT GetParameterAttributes(GUID* pParameterType, std::uint32_t* pdwNum) override {
        *pParameterType = GUID_NULL;
        *pdwNum = 1;
        return S_OK;
    }
    HRESULT GetParameterName(LPWSTR* ppwsz) override {
        static constexpr char16_t kName[] = u"Volume";
        auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kName));
        if (!text)
            return E_OUTOFMEMORY;
        std::memcpy(text, kName, sizeof kName);
        *ppwsz = text;
        return S_OK;
    }
    HRESULT GetNeutralValue(double* pdNeutral) override {
        *pdNeutral = 0.5;
        return S_OK;
    }
    HRESULT GetCurrentValue(double* pdValue) override {
        *pdValue = 0.5;
        return S_OK;
    }
    HRESULT GetConnectionGroup(IParamConnectionGroup** ppGroup) override {
        return group_.CopyTo(ppGroup);
    }
    HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) override {
        group_ = pGroup;
        return S_OK;
    }
    HRESULT OnAddEnvelope(std::uint32_t cPoints, _MP_ENVELOPE_SEGMENT*, std::int64_t start,
                          std::int64_t end) override {
        ++addEnvelopeCalls;
        pointsReceived += cPoints;
        if (start != expected_->start || end != expected_->end)
            windowMismatch = true;
        return S_OK;
    }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override {
        ++flushCalls;
        return S_OK;
    }

    HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
    HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
    HRESULT OnNotify(double) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }
    HRESULT OnReset() override { return S_OK; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT OnInitRecord() override { return S_OK; }
    HRESULT OnEndRecord() override { return S_FALSE; }
    HRESULT OnPunchIn(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnPunchOut(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    HRESULT IsOffsetable() override { return S_FALSE; }

    // Not asked for during set-up or rendering.
    HRESULT SetID(GUID*) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT SetConnectionType(GUID*) override { return E_NOTIMPL; }
    HRESULT SetContainerAttributes(GUID*, INT, GUID*) override { return E_NOTIMPL; }
    HRESULT SetCategoryAttributes(GUID*, GUID*) override { return E_NOTIMPL; }
    HRESULT SetParameterAttributes(GUID*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT SetParameterName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT Lock(std::int32_t) override { return E_NOTIMPL; }
    HRESULT BindToConnectionGroup() override { return E_NOTIMPL; }
    HRESULT SetNeutralValue(double) override { return E_NOTIMPL; }
    HRESULT SetInitialOffset(double) override { return E_NOTIMPL; }
    HRESULT GetParamInfo(_MP_PARAMINFO*) override { return E_NOTIMPL; }
    HRESULT IsEqualDoc(IUnknown*) override { return E_NOTIMPL; }

protected:
    BenchConnection(const GUID& id, const GUID& type, INT track, const Window* expected)
        : id_(id), type_(type), track_(track), expected_(expected) {}

private:
    GUID id_;
    GUID type_;
    INT track_;
    const Window* expected_;
    ComPtr<IParamConnectionGroup> group_;
};

// The parameter that a group's envelope drives (a track fader).
class TargetConnection final : public BenchConnection<TargetConnection, IParamConnection> {
public:
    TargetConnection(const GUID& id, INT track, const Window* expected)
        : BenchConnection(id, CONNTYPE_AUDIO, track, expected) {}
};

// An envelope connection over a shared, sorted segment list; segments are
// found by binary search, as a stream finds the shapes of a window.
class EnvelopeConnection final
    : public BenchConnection<EnvelopeConnection, IParamConnectionEnvelope> {
public:
    EnvelopeConnection(const GUID& id, INT track, const Window* expected,
                       std::shared_ptr<const Envelope> envelope)
        : BenchConnection(id, CONNTYPE_ENVELOPE, track, expected), env_(std::move(envelope)) {}

    // The segments overlapping [start, end) behind the `dwCount` entries the
    // group filled; the array is replaced when its capacity (the count passed
    // in) cannot hold them all.
    HRESULT GetEnvelope(std::int64_t start, std::int64_t end, std::uint32_t* pcPoints,
                        _MP_ENVELOPE_SEGMENT** ppEnvelope, std::uint32_t dwCount) override {
        if (!pcPoints || !ppEnvelope)
            return E_POINTER;
        const auto first = std::partition_point(env_->begin(), env_->end(), [start](const auto& s) {
            return s.rtStart == s.rtEnd ? s.rtStart < start : s.rtEnd <= start;
        });
        auto last = first;
        while (last != env_->end() && last->rtStart < end)
            ++last;
        const auto total = dwCount + static_cast<std::uint32_t>(last - first);
        if (!*ppEnvelope || total > *pcPoints) {
            auto* grown = static_cast<_MP_ENVELOPE_SEGMENT*>(
                CoTaskMemAlloc(std::max<std::uint32_t>(total, 1) * sizeof(_MP_ENVELOPE_SEGMENT)));
            if (!grown)
                return E_OUTOFMEMORY;
            if (dwCount > 0)
                std::memcpy(grown, *ppEnvelope, dwCount * sizeof(_MP_ENVELOPE_SEGMENT));
            CoTaskMemFree(*ppEnvelope);
            *ppEnvelope = grown;
        }
        std::copy(first, last, *ppEnvelope + dwCount);
        *pcPoints = total;
        return S_OK;
    }

    // Inside a ramp: its value at t (linear), time unchanged. Past a segment:
    // the level it left and its end. Before the first: its start, S_FALSE.
    HRESULT GetValueAt(std::int64_t* prt, double* pdValue) override {
        if (!prt || !pdValue)
            return E_POINTER;
        const std::int64_t t = *prt;
        const Envelope& env = *env_;
        if (env.empty() || t < env.front().rtStart) {
            *pdValue = env.empty() ? 0.0 : env.front().valStart;
            *prt = env.empty() ? t : env.front().rtStart;
            return S_FALSE;
        }
        const auto& s =
            *(std::upper_bound(env.begin(), env.end(), t,
                               [](std::int64_t v, const auto& e) { return v < e.rtStart; }) -
              1);
        if (t < s.rtEnd) {
            const double f = static_cast<double>(t - s.rtStart) / (s.rtEnd - s.rtStart);
            *pdValue = s.valStart + f * (s.valEnd - s.valStart);
            return S_OK;
        }
        *pdValue = s.rtStart == s.rtEnd ? s.valStart : s.valEnd;
        *prt = s.rtEnd;
        return S_OK;
    }

private:
    std::shared_ptr<const Envelope> env_;
};

// A document in read/write automation mode with `groups` connection groups,
// each made by the collection and bound to one envelope connection and the
// track parameter it drives; both connections are in the document's table.
class Project {
public:
    explicit Project(int groups) {
        clock_ = MakeComObject<BenchStoppedClock>();
        doc_ = MakeComObject<CAutomationDoc>();
        if (!clock_ || !doc_)
            return;
        doc_->SetTimeServer(clock_.Get());
        doc_->SetAutomationMode(AUTOMATION_MODE_READWRITE);
        ComPtr<IParamConnectionGroups> collection;
        if (FAILED(doc_->QueryInterface(IID_PPV_ARGS(collection.GetAddressOf()))) ||
            FAILED(doc_->QueryInterface(IID_PPV_ARGS(table_.GetAddressOf()))))
            return;
        std::vector<std::shared_ptr<const Envelope>> shapes;
        for (unsigned i = 0; i < kShapes; ++i)
            shapes.push_back(std::make_shared<const Envelope>(MakeEnvelope(101 + i)));
        for (int i = 0; i < groups; ++i) {
            const auto n = static_cast<std::uint32_t>(i);
            Binding b;
            GUID id = NumberedGuid(n, 0);
            if (FAILED(collection->Create(&id, nullptr, b.group.GetAddressOf())))
                return;
            b.envelope = MakeComObject<EnvelopeConnection>(NumberedGuid(n, 1), i, &window_,
                                                           shapes[n % kShapes]);
            b.target = MakeComObject<TargetConnection>(NumberedGuid(n, 2), i, &window_);
            if (!b.envelope || !b.target || FAILED(b.group->Advise(b.envelope.Get())) ||
                FAILED(b.group->Advise(b.target.Get())) || FAILED(table_->Add(b.envelope.Get())) ||
                FAILED(table_->Add(b.target.Get())))
                return;
            bindings_.push_back(std::move(b));
        }
        ok_ = true;
    }

    ~Project() {
        if (doc_)
            doc_->End();
        UnbindAll();
    }

    // What closing the project does to the automation: every connection
    // leaves its group and the table, in the order the tracks were made.
    bool UnbindAll() {
        bool ok = true;
        for (Binding& b : bindings_) {
            ok &= b.group->Unadvise(b.target.Get()) == S_OK;
            ok &= b.group->Unadvise(b.envelope.Get()) == S_OK;
            ok &= table_->Remove(b.target.Get()) == S_OK;
            ok &= table_->Remove(b.envelope.Get()) == S_OK;
        }
        bindings_.clear();
        return ok;
    }

    bool ok() const { return ok_; }
    IAutomationRenderer* renderer() { return doc_.Get(); }

    void ExpectWindow(std::int64_t start, std::int64_t end) { window_ = {start, end}; }
    // Whether every target got exactly `windows` envelope windows, each the
    // one asked for and none empty, and the envelope connections none.
    bool Delivered(std::int64_t windows) const {
        for (const Binding& b : bindings_) {
            if (b.target->addEnvelopeCalls != windows || b.target->windowMismatch ||
                b.target->pointsReceived < windows || b.envelope->addEnvelopeCalls != 0)
                return false;
        }
        return true;
    }

private:
    struct Binding {
        ComPtr<IParamConnectionGroup> group;
        ComPtr<EnvelopeConnection> envelope;
        ComPtr<TargetConnection> target;
    };
    Window window_;
    ComPtr<BenchStoppedClock> clock_;
    ComPtr<CAutomationDoc> doc_;
    ComPtr<IParamConnections> table_;
    std::vector<Binding> bindings_;
    bool ok_ = false;
};

// Wall-clock seconds of `work`, for the manual timing: the figures are held
// against the window's length in real time.
template <class Work>
double Timed(Work work) {
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Per-window figures from the measured time and the windows rendered: time
// per window and per group and window (ns), and the share of the window's
// 20 ms that rendering it took (%).
void ReportWindows(benchmark::State& state, double seconds, std::int64_t windows, int groups) {
    const double w = static_cast<double>(windows);
    state.counters["ns_per_window"] = seconds * 1e9 / w;
    state.counters["ns_per_group_window"] = seconds * 1e9 / (w * groups);
    state.counters["window_load_%"] = seconds / (w * kWindowSeconds) * 100.0;
    state.SetItemsProcessed(windows * groups);  // group-windows
}

// The whole project per iteration: Begin, 30,000 consecutive windows, End.
void BM_RenderPass(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    Project project(groups);
    if (!project.ok()) {
        state.SkipWithError("setting the project up failed");
        return;
    }
    IAutomationRenderer* renderer = project.renderer();
    std::int64_t windows = 0;
    double seconds = 0.0;
    bool failed = false;
    for (auto _ : state) {
        const double pass = Timed([&] {
            failed |= renderer->Begin(0) != S_OK;
            for (std::int64_t t = 0; t < kProjectLength; t += kWindow) {
                project.ExpectWindow(t, t + kWindow);
                failed |= renderer->SEND(t, t + kWindow, SEND_TYPE::SEND) != S_OK;
            }
            failed |= renderer->End() != S_OK;
        });
        state.SetIterationTime(pass);
        seconds += pass;
        windows += kWindowsPerPass;
    }
    if (failed || !project.Delivered(windows)) {
        state.SkipWithError("a render call failed or a window went astray");
        return;
    }
    ReportWindows(state, seconds, windows, groups);
}

// One window per iteration, walking through the project; at its end the pass
// is ended and a new one begun outside the measured time.
void BM_RenderWindow(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    Project project(groups);
    if (!project.ok() || project.renderer()->Begin(0) != S_OK) {
        state.SkipWithError("setting the project up failed");
        return;
    }
    IAutomationRenderer* renderer = project.renderer();
    std::int64_t windows = 0;
    std::int64_t t = 0;
    double seconds = 0.0;
    bool failed = false;
    for (auto _ : state) {
        project.ExpectWindow(t, t + kWindow);
        const double window =
            Timed([&] { failed |= renderer->SEND(t, t + kWindow, SEND_TYPE::SEND) != S_OK; });
        state.SetIterationTime(window);
        seconds += window;
        ++windows;
        t += kWindow;
        if (t == kProjectLength) {
            failed |= renderer->End() != S_OK || renderer->Begin(0) != S_OK;
            t = 0;
        }
    }
    failed |= renderer->End() != S_OK;
    if (failed || !project.Delivered(windows)) {
        state.SkipWithError("a render call failed or a window went astray");
        return;
    }
    ReportWindows(state, seconds, windows, groups);
}

// Unbinding every group of a project, as closing it does: the time must grow
// with the number of groups, not with its square.
void BM_UnbindAll(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    bool failed = false;
    for (auto _ : state) {
        Project project(groups);
        if (!project.ok()) {
            state.SkipWithError("setting the project up failed");
            return;
        }
        state.SetIterationTime(Timed([&] { failed |= !project.UnbindAll(); }));
    }
    if (failed)
        state.SkipWithError("a connection could not leave its group or the table");
    state.SetItemsProcessed(state.iterations() * groups);
}

// On a shared machine the fastest repetition is the truest figure; "min"
// joins the mean, median and deviation when repetitions are asked for.
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_RenderPass)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnbindAll)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->UseManualTime()
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWindow)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
