// Message throughput of the window layer: post and dispatch through the UI thread's queue, a
// direct send, and invalidate-then-paint of a window, on the offscreen Qt platform.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace {

// Measures how fast the platform's Win32-style window calls move messages, with three benchmarks
// that share one window. The first benchmark to run creates it through benchWindow, and later ones
// get the same handle. Its procedure answers WM_PAINT itself and hands other messages, among them
// the WM_USER ones, to the default procedure, so little but delivery is timed.
LRESULT countingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    static int painted = 0;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        benchmark::DoNotOptimize(++painted);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND benchWindow() {
    static HWND hwnd = [] {
        // Set before the application starts, because Qt picks its platform plugin when the
        // application object is created.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &countingProc;
        wc.lpszClassName = u"BenchWindow";
        RegisterClassW(&wc);
        return CreateWindowExW(0, u"BenchWindow", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    }();
    return hwnd;
}

void BM_PostAndDispatch(benchmark::State& state) {
    HWND hwnd = benchWindow();
    const int batch = static_cast<int>(state.range(0));
    MSG m;
    for (auto _ : state) {
        // The whole batch is queued before the first message is taken out, so with 5000 the queue
        // grows that long in each iteration.
        for (int i = 0; i < batch; ++i) PostMessageW(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessageW(&m);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDispatch)->Arg(1)->Arg(100)->Arg(5000);

void BM_SendSameThread(benchmark::State& state) {
    HWND hwnd = benchWindow();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(hwnd, WM_USER, 1, 2));
}
BENCHMARK(BM_SendSameThread);

void BM_InvalidateAndPaint(benchmark::State& state) {
    HWND hwnd = benchWindow();
    const RECT a{10, 10, 60, 40};
    const RECT b{100, 80, 180, 200};
    for (auto _ : state) {
        // The two rectangles do not touch (x 10 to 60 and 100 to 180), so the update area is not
        // one rectangle.
        InvalidateRect(hwnd, &a, FALSE);
        InvalidateRect(hwnd, &b, FALSE);
        UpdateWindow(hwnd);
    }
}
BENCHMARK(BM_InvalidateAndPaint);

}  // namespace
