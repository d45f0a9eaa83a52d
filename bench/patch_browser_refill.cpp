// The patch browser on the offscreen platform over an instrument of 128 banks, each with its own
// list of 128 names (eight kinds of sound in turn). Timed: one refill of the list for the search
// text "pad" (every name of every bank tested, the 2048 matching rows inserted and sorted by
// name), as the search field's timer runs it. frame_ratio is the time of one refill over a
// 16.7 ms frame at 60 frames a second; the goal is at most 1. One thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/name_list.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "ui/dialogs/patches/patch_browser_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

constexpr double kPatchBrowserRefillFrameSeconds = 1.0 / 60.0;
constexpr UINT kRunTimed = WM_APP + 0x41;
constexpr int kBanks = 128;
constexpr int kNames = 128;
constexpr const char* kKinds[8] = {"Piano", "Organ", "Strings", "Brass", "Lead", "Pad", "Drums", "Bass"};
// Names of the kind "Pad": one in eight of every bank.
constexpr int kExpectedRows = kBanks * kNames / 8;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "the patch browser benchmark failed: %s\n", what);
    std::abort();
}

struct Setup {
    std::unique_ptr<vexil_test::ScopedRegistryFolder> home;
    std::unique_ptr<CBaseApp> app;
    CInstrument* instrument = nullptr;
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        home = std::make_unique<vexil_test::ScopedRegistryFolder>();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        InitNameLists();
        const std::filesystem::path file = home->path() / "bench.ins";
        {
            std::ofstream out(file, std::ios::binary);
            out << ".Patch Names\n";
            for (int b = 0; b < kBanks; ++b) {
                out << "[Bank " << b << "]\n";
                for (int n = 0; n < kNames; ++n) out << n << '=' << kKinds[n % 8] << ' ' << b << '-' << n << '\n';
            }
            out << ".Instrument Definitions\n[Big Synth]\n";
            for (int b = 0; b < kBanks; ++b) out << "Patch[" << b << "]=Bank " << b << '\n';
        }
        if (!LoadInstrumentDefinitions(file)) fail("the definitions did not load");
        if (!FindInstrument(u"Big Synth", &instrument)) fail("no instrument");
    }
};

Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

// The browser runs the timed part from inside its own modal loop once it is up, then closes.
class TimedBrowser : public CPatchBrowserDlg {
public:
    TimedBrowser(IInstrument* instrument, std::function<void(TimedBrowser&)> timed)
        : CPatchBrowserDlg(instrument, nullptr, nullptr), m_timed(std::move(timed)) {}
    BOOL OnInitDialog() override {
        const BOOL r = CPatchBrowserDlg::OnInitDialog();
        PostMessage(kRunTimed);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kRunTimed) return CPatchBrowserDlg::WindowProc(message, wParam, lParam);
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        m_timed(*this);
        PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return 0;
    }

private:
    std::function<void(TimedBrowser&)> m_timed;
};

void BM_PatchBrowserRefillWithSearch(benchmark::State& state) {
    Setup& s = setup();
    double seconds = 0.0;
    LRESULT rows = 0;
    std::u16string first;
    TimedBrowser browser(s.instrument, [&](TimedBrowser& dialog) {
        const HWND list = ::GetDlgItem(dialog.m_hWnd, CPatchBrowserDlg::kList);
        const HWND search = ::GetDlgItem(dialog.m_hWnd, CPatchBrowserDlg::kSearch);
        if (!list || !search) fail("no list or search field");
        ::SetWindowTextW(search, u"pad");
        ::KillTimer(dialog.m_hWnd, CPatchBrowserDlg::kSearchTimer);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            dialog.FillList();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        rows = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        WCHAR text[64] = {};
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 64;
        ::SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
        first = text;
    });
    benchmark::DoNotOptimize(browser.DoModal());
    // What was timed filtered and sorted: only the "Pad" names, the first by name at the top.
    if (rows != kExpectedRows) fail("the refill did not list exactly the matching names");
    if (first != u"Pad 0-101") fail("the refill did not sort the rows by name");
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kPatchBrowserRefillFrameSeconds;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["names_searched"] = kBanks * kNames;
}
BENCHMARK(BM_PatchBrowserRefillWithSearch)->Unit(benchmark::kMillisecond);

}  // namespace
