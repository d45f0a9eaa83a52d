// One automation pass over 256 controls bound to automated parameters: each control's widget
// connection takes the group's value (what the automation library does for every member of a
// group it moves) against the same 256 values set on the controls directly. The goal is that
// the connection costs at most three times the direct call, for controls that keep a value set
// on any thread as the program's controls do (under a lock of their own, for the
// user-interface thread to show). The same pair over a bare control whose SetValue is one
// atomic store shows the connection's own cost, and a last case moves the values through the
// groups themselves, for scale. Runs on the benchmark's thread only.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Automation/automation_doc.h"
#include "bench/stopped_clock.h"
#include "interfaces/automation.h"
#include "panels/automation/widget_connection.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace {

using platform::com::ComPtr;
using platform::com::MakeComObject;

constexpr int kControls = 256;

// A fader over 0..127. Guarded, it keeps the value and a pending-refresh mark under its own
// lock, as a control that the engine's threads may set does; bare, it stores the value only.
template <bool Guarded>
class Fader final : public CWidgetAdvise {
public:
    HRESULT GetRange(double* minimum, double* maximum) override {
        *minimum = 0.0;
        *maximum = 127.0;
        return S_OK;
    }
    HRESULT SetValue(double value) override {
        if constexpr (Guarded) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_value.store(value, std::memory_order_relaxed);
            m_refreshPending = true;
        } else {
            m_value.store(value, std::memory_order_relaxed);
        }
        return S_OK;
    }
    HRESULT GetValue(double* value) override {
        *value = m_value.load(std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT SetGang(const std::uint32_t*) override { return S_OK; }
    BOOL IsEnabled() override { return TRUE; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnReserved() override { return S_OK; }
    HRESULT OnUnadvise(std::uint32_t) override { return S_OK; }
    HRESULT OnAdvise(std::uint32_t) override { return S_OK; }
    HRESULT OnPunch(BOOL) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }

private:
    std::mutex m_lock;
    std::atomic<double> m_value{0.0};
    bool m_refreshPending = false;
};

// 256 faders, each bound through its own widget connection to a group of its own.
template <bool Guarded>
class Console {
public:
    // Shared: every fader shows the same parameter, so all the connections join one group.
    explicit Console(bool shared = false) : m_faders(kControls) {
        m_clock = MakeComObject<BenchStoppedClock>();
        m_doc = MakeComObject<CAutomationDoc>();
        if (!m_clock || !m_doc)
            return;
        m_doc->SetTimeServer(m_clock.Get());
        for (int i = 0; i < kControls; ++i) {
            WidgetConnectionParams p;
            p.name = u"Volume";
            p.neutral = 0.5;
            p.connectionType = CONNTYPE_STRIP;
            p.container = CONTAINER_TRACK;
            p.containerIndex = shared ? 0u : static_cast<std::uint32_t>(i);
            p.category = CATEGORY_MIXER;
            p.parameter = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
            CWidgetParamConnection* raw = nullptr;
            if (FAILED(CWidgetConnection::Create(p, &m_faders[i], m_doc.Get(), &raw)))
                return;
            ComPtr<CWidgetParamConnection> c;
            c.Attach(raw);
            ComPtr<IParamConnectionGroup> group;
            if (FAILED(c->BindToConnectionGroup()) || c->GetConnectionGroup(group.GetAddressOf()) != S_OK)
                return;
            m_connections.push_back(c);
            m_groups.push_back(group);
        }
    }
    ~Console() {
        for (auto& c : m_connections)
            c->Detach(FALSE);
    }
    bool Ready() const { return m_connections.size() == kControls; }

    std::vector<Fader<Guarded>> m_faders;
    std::vector<ComPtr<CWidgetParamConnection>> m_connections;
    std::vector<ComPtr<IParamConnectionGroup>> m_groups;

private:
    ComPtr<BenchStoppedClock> m_clock;
    ComPtr<CAutomationDoc> m_doc;
};

// The pass's values: a slow ramp, different per control.
double ValueOf(int control, std::uint64_t pass) {
    return static_cast<double>((pass * 7 + static_cast<std::uint64_t>(control) * 13) % 1000) / 999.0;
}

// Runs `step` (console, control, pass) for every control in each pass over a bound console.
template <bool Guarded, class Step>
void RunConsolePasses(benchmark::State& state, Step step) {
    Console<Guarded> console;
    if (!console.Ready()) {
        state.SkipWithError("the console could not be bound");
        return;
    }
    std::uint64_t pass = 0;
    for (auto _ : state) {
        for (int i = 0; i < kControls; ++i)
            step(console, i, pass);
        ++pass;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kControls);
}

template <bool Guarded>
void BM_WidgetConnectionsPerPass(benchmark::State& state) {
    RunConsolePasses<Guarded>(state, [](Console<Guarded>& console, int i, std::uint64_t pass) {
        console.m_connections[i]->OnNotify(ValueOf(i, pass));
    });
}
BENCHMARK(BM_WidgetConnectionsPerPass<true>)->Name("WidgetConnectionsPerPass/GuardedControls");
BENCHMARK(BM_WidgetConnectionsPerPass<false>)->Name("WidgetConnectionsPerPass/BareControls");

template <bool Guarded>
void BM_DirectWidgetSetValuePerPass(benchmark::State& state) {
    std::vector<Fader<Guarded>> faders(kControls);
    std::vector<CWidgetAdvise*> widgets;
    for (auto& f : faders)
        widgets.push_back(&f);
    benchmark::DoNotOptimize(widgets.data());
    std::uint64_t pass = 0;
    for (auto _ : state) {
        for (int i = 0; i < kControls; ++i)
            widgets[i]->SetValue(127.0 * ValueOf(i, pass));
        benchmark::ClobberMemory();
        ++pass;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kControls);
}
BENCHMARK(BM_DirectWidgetSetValuePerPass<true>)->Name("DirectSetValuePerPass/GuardedControls");
BENCHMARK(BM_DirectWidgetSetValuePerPass<false>)->Name("DirectSetValuePerPass/BareControls");

// One group driving all 256 connections: a single Notify per pass reaches every member (each
// bracketed by a punch in and out, as an automation pass outside a punch does).
template <bool Guarded>
void BM_OneGroupDrivesAllPerPass(benchmark::State& state) {
    Console<Guarded> console(true);
    if (!console.Ready() || console.m_groups.front().Get() != console.m_groups.back().Get()) {
        state.SkipWithError("the connections did not share one group");
        return;
    }
    IParamConnectionGroup* group = console.m_groups.front().Get();
    std::uint64_t pass = 0;
    for (auto _ : state) {
        group->Notify(nullptr, ValueOf(0, pass), FALSE);
        ++pass;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kControls);
}
BENCHMARK(BM_OneGroupDrivesAllPerPass<true>)->Name("OneGroupDrivesAllPerPass/GuardedControls");
BENCHMARK(BM_OneGroupDrivesAllPerPass<false>)->Name("OneGroupDrivesAllPerPass/BareControls");

// For scale: the same pass entered at the groups, as a playing project moves them.
void BM_GroupNotifyPerPass(benchmark::State& state) {
    RunConsolePasses<true>(state, [](Console<true>& console, int i, std::uint64_t pass) {
        console.m_groups[i]->Notify(nullptr, ValueOf(i, pass), FALSE);
    });
}
BENCHMARK(BM_GroupNotifyPerPass)->Name("GroupNotifyPerPass/GuardedControls");

}  // namespace
