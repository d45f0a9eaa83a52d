// A console's meter bridge: 64 stereo meters (the program's bitmap 1406) side by side in one host
// window. Each frame polls every meter's source, whose levels move, then paints what became
// invalid and hands it to Qt (offscreen platform). "full": every frame repaints the whole
// window; "span": only the spans the polls invalidate are repainted. frame_ratio is the time
// of one frame as a share of a 33.3 ms frame at 30 frames a second (goal: at most 0.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/fake_vu_meter.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/nw_meter.h"

namespace {

constexpr int kMeters = 64;
constexpr int kMeterHeight = 160;
constexpr double kMeterBridgeFrameSeconds = 1.0 / 30.0;

// A stereo source whose peak, RMS and hold follow slow sine waves of their own phase.
class MovingSource {
public:
    explicit MovingSource(double phase) : m_phase(phase), m_max(-100.0f) {}
    void Step(int frame) {
        const double t = frame * 0.15 + m_phase;
        for (int c = 0; c < 2; ++c) {
            const float peak = static_cast<float>(-30.0 + 28.0 * std::sin(t + c * 0.7));
            m_max = std::max(m_max, peak);
            source.levels[c] = VUMeterLevel{peak, peak - 8.0f, peak + 3.0f};
            source.maxima[c] = VUMeterLevel{m_max, peak - 8.0f, m_max};
        }
    }
    vexil_test::FakeVUMeter source{2};

private:
    double m_phase;
    float m_max;
};

class Bridge final : public CWnd, public CNWControlSite {
public:
    Bridge() {
        CreateEx(0, nullptr, u"bridge", WS_POPUP | WS_VISIBLE, RECT{0, 0, kMeters * 20, kMeterHeight + 8}, nullptr, 0);
        for (int i = 0; i < kMeters; ++i) {
            sources.push_back(std::make_unique<MovingSource>(i * 0.37));
            auto* meter = new CNWVertBitmapVUMeter(this, 1406, 9, 8, 5, 9, 2);
            const POINT at{i * 20 + 1, 4};
            const SIZE size{17, kMeterHeight};
            meter->SetPosition(&at, FALSE);
            meter->SetSize(&size, FALSE);
            meter->SetVUMeter(&sources.back()->source);
            meter->SetVisible(1);
            AddControl(meter, FALSE, FALSE);
            meters.push_back(meter);
        }
    }
    ~Bridge() override {
        DeleteAllControls();
        DestroyWindow();
    }
    void InvalidateHost() override { Invalidate(TRUE); }
    void ClientToScreen(POINT* p) override { ::ClientToScreen(m_hWnd, p); }
    void ScreenToClient(POINT* p) override { ::ScreenToClient(m_hWnd, p); }
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override {}

    void Frame(int frame, bool full) {
        for (int i = 0; i < kMeters; ++i) {
            sources[i]->Step(frame);
            meters[i]->UpdateLevels();
        }
        if (full) Invalidate(TRUE);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }

    std::vector<std::unique_ptr<MovingSource>> sources;
    std::vector<CNWVertBitmapVUMeter*> meters;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            DrawAll(&dc);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

void startUi() {
    static const bool started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return platform::ui::startApplication();
    }();
    (void)started;
}

void BM_MeterBridgeFrame(benchmark::State& state) {
    startUi();
    const bool full = state.range(0) != 0;
    Bridge bridge;
    int frame = 0;
    bridge.Frame(frame++, true);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bridge.Frame(frame++, full);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kMeterBridgeFrameSeconds;
    state.SetLabel(full ? "full" : "span");
}
BENCHMARK(BM_MeterBridgeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
