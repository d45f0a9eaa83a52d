// Drawing through a device context into a 1024 x 768 memory bitmap, as a view repainting the
// whole of a large window does: a solid fill, a copy blit, an XOR blit, a halftone shrink, a
// line of text and a run of short lines. Offscreen Qt platform; the benchmark's thread only.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/gdi.h"

namespace {

constexpr int kW = 1024;
constexpr int kH = 768;

struct BenchDc {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    BenchDc() {
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateBitmap(kW, kH, 1, 32, nullptr);
        SelectObject(dc, bmp);
    }
};

BenchDc& target() {
    static BenchDc* t = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        return new BenchDc;
    }();
    return *t;
}

BenchDc& source() {
    static BenchDc* s = [] {
        target();
        return new BenchDc;
    }();
    return *s;
}

void BM_FillRect(benchmark::State& state) {
    HDC dc = target().dc;
    const RECT all{0, 0, kW, kH};
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    for (auto _ : state) FillRect(dc, &all, brush);
    DeleteObject(brush);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FillRect)->Unit(benchmark::kMillisecond);

void BM_BitBlt(benchmark::State& state) {
    const DWORD rop = static_cast<DWORD>(state.range(0));
    for (auto _ : state) BitBlt(target().dc, 0, 0, kW, kH, source().dc, 0, 0, rop);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BitBlt)->Arg(SRCCOPY)->Arg(SRCINVERT)->Unit(benchmark::kMillisecond);

void BM_StretchHalftone(benchmark::State& state) {
    SetStretchBltMode(target().dc, HALFTONE);
    for (auto _ : state) StretchBlt(target().dc, 0, 0, kW / 2, kH / 2, source().dc, 0, 0, kW, kH, SRCCOPY);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_StretchHalftone)->Unit(benchmark::kMillisecond);

void BM_TextLine(benchmark::State& state) {
    HDC dc = target().dc;
    for (auto _ : state) TextOutW(dc, 10, 10, u"Track 12 Bass - Verse 2 (take 3)", -1);
}
BENCHMARK(BM_TextLine)->Unit(benchmark::kMicrosecond);

void BM_ShortLines(benchmark::State& state) {
    HDC dc = target().dc;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            MoveToEx(dc, i % kW, 0, nullptr);
            LineTo(dc, i % kW, 40);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ShortLines)->Unit(benchmark::kMillisecond);

}  // namespace
