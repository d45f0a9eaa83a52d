// The element list of Options > Colors on the offscreen platform: the sheet opened as the menu
// command opens it (the colour-set bar, the page with its 194 owner-drawn rows) on a fresh
// configuration folder with the colour table registered. Timed: one full repaint of the list
// (every visible row's swatch and name drawn, nothing cached between repaints), with the first
// row selected and with the list scrolled to its end. frame_ratio is the time of one repaint
// over a 16.7 ms frame at 60 frames a second; the goal is at most 0.25. One thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/colours/screen_colors_dlg.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"

namespace {

constexpr double kScreenColorsListPaintFrameSeconds = 1.0 / 60.0;
constexpr UINT kScreenColorsListPaintRunTimed = WM_APP + 0x40;

// The sheet runs the timed part from inside its own modal loop once it is up, then closes.
class TimedColourSheet : public CColorSetsPropSheet {
public:
    explicit TimedColourSheet(std::function<void()> timed)
        : CColorSetsPropSheet(u"Colors", nullptr, 0), m_timed(std::move(timed)) {
        onMessage(kScreenColorsListPaintRunTimed, [this](WPARAM, LPARAM) -> LRESULT {
            // Whatever the opening queued (layout, first paints) runs before the timing.
            MSG msg{};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            m_timed();
            PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        });
    }
    BOOL OnInitDialog() override {
        const BOOL r = CColorSetsPropSheet::OnInitDialog();
        PostMessage(kScreenColorsListPaintRunTimed);
        return r;
    }

private:
    std::function<void()> m_timed;
};

struct ScreenColorsListPaintSetup {
    std::unique_ptr<vexil_test::ScopedRegistryFolder> home;
    std::unique_ptr<CBaseApp> app;
    ScreenColorsListPaintSetup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        home = std::make_unique<vexil_test::ScopedRegistryFolder>();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        LoadScreenColors();
        SetScreenColorTable(GetScreenColorTable());
    }
};

ScreenColorsListPaintSetup& screenColorsSetup() {
    static ScreenColorsListPaintSetup* s = new ScreenColorsListPaintSetup;
    return *s;
}

[[noreturn]] void screenColorsListPaintFail(const char* what) {
    std::fprintf(stderr, "the colours sheet benchmark failed: %s\n", what);
    std::abort();
}

// Opens the sheet, selects `row` (scrolling it into view) and times full repaints of the list.
void runRepaints(benchmark::State& state, int row) {
    screenColorsSetup();
    CScreenColorsDlg page(FALSE);
    double seconds = 0.0;
    RECT client{};
    LRESULT count = 0, top = 0;
    int itemHeight = 0;
    TimedColourSheet sheet([&] {
        const HWND list = page.m_hWnd ? ::GetDlgItem(page.m_hWnd, CScreenColorsDlg::kList) : nullptr;
        if (!list)
            screenColorsListPaintFail("no element list");
        count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
        const LRESULT at = row < 0 ? count - 1 : row;
        ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
        ::UpdateWindow(list);
        top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
        itemHeight = static_cast<int>(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        ::GetClientRect(list, &client);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // What was timed painted the rows: the top row's swatch shows its element's colour.
        RECT r{};
        ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&r));
        const int element = static_cast<int>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(top), 0));
        const HDC dc = ::GetDC(list);
        const COLORREF painted = ::GetPixel(dc, r.left + (r.bottom - r.top) / 2, (r.top + r.bottom) / 2);
        ::ReleaseDC(list, dc);
        if (painted != GetColorFromTable(element))
            screenColorsListPaintFail("the repaint did not draw the rows' swatches");
    });
    sheet.AddPage(&page);
    benchmark::DoNotOptimize(sheet.DoModal());
    if (count != kScreenColorCount - 3)
        screenColorsListPaintFail("the list does not hold every shown element");
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kScreenColorsListPaintFrameSeconds;
    state.counters["rows"] = static_cast<double>(count);
    state.counters["top_row"] = static_cast<double>(top);
    state.counters["rows_in_view"] = itemHeight > 0 ? static_cast<double>(client.bottom) / itemHeight : 0.0;
    state.counters["width"] = client.right;
    state.counters["height"] = client.bottom;
}

void BM_ColourListRepaintAtTheTop(benchmark::State& state) { runRepaints(state, 0); }
BENCHMARK(BM_ColourListRepaintAtTheTop)->Unit(benchmark::kMicrosecond);

void BM_ColourListRepaintAtTheEnd(benchmark::State& state) { runRepaints(state, -1); }
BENCHMARK(BM_ColourListRepaintAtTheEnd)->Unit(benchmark::kMicrosecond);

}  // namespace
