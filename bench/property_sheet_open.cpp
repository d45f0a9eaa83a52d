// Opening a generic property sheet of three pages, each with fifteen bound controls (edits with
// spin arrows, check boxes, track bars), until its message queue is idle, then closing it. The
// counter `ratio_of_100ms` is the time per opening divided by 100 ms, beyond which a response
// stops feeling instant; the goal is at most 0.25. Offscreen Qt platform; one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "resources/templates.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

constexpr UINT kIdleCheck = WM_USER + 0x321;

std::string pageText(int page) {
    std::string t = "DIALOG 0 0 220 160\nSTYLE 0x40000000\nCAPTION \"Page " + std::to_string(page + 1) + "\"\n";
    for (int i = 0; i < 5; ++i) {
        const std::string y = std::to_string(4 + i * 18);
        t += "CONTROL " + std::to_string(100 + i) + " \"EDIT\" \"\" 0x50810080 4 " + y + " 50 12\n";
        t += "CONTROL " + std::to_string(200 + i) + " \"BUTTON\" \"Check\" 0x50010003 70 " + y + " 50 10\n";
        t += "CONTROL " + std::to_string(300 + i) + " \"msctls_trackbar32\" \"\" 0x50010000 130 " + y + " 80 16\n";
    }
    return t;
}

class BoundPage : public CGenPropertyPage {
public:
    explicit BoundPage(const resources::DialogTemplate* t) : CGenPropertyPage(0, 0) {
        m_lpDialogTemplate = t;
        m_strCaption = t->caption.c_str();
        for (int i = 0; i < 5; ++i) {
            BindProperty(100 + i, &edits[i]);
            BindProperty(200 + i, &checks[i]);
            BindProperty(300 + i, &sliders[i]);
        }
    }
    CPropInt edits[5]{{1, 0, 100}, {2, 0, 100}, {3, 0, 100}, {4, 0, 100}, {5, 0, 100}};
    CPropBool checks[5]{CPropBool{TRUE}, CPropBool{FALSE}, CPropBool{TRUE}, CPropBool{FALSE}, CPropBool{TRUE}};
    CPropInt sliders[5]{{10, 0, 127}, {20, 0, 127}, {30, 0, 127}, {40, 0, 127}, {50, 0, 127}};
};

// Closes itself once its queue holds nothing more to do.
class IdleClosingSheet : public CGenPropertySheet {
public:
    IdleClosingSheet() : CGenPropertySheet(u"Options", nullptr, 0) {
        onMessage(kIdleCheck, [this](WPARAM, LPARAM) -> LRESULT {
            // Everything queued behind the opening (the paints of the sheet, its pages and
            // controls) runs before the sheet closes.
            MSG msg{};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        });
    }
    BOOL OnInitDialog() override {
        const BOOL r = CGenPropertySheet::OnInitDialog();
        PostMessage(kIdleCheck);
        return r;
    }
};

struct PropertySheetOpenSetup {
    std::unique_ptr<CBaseApp> app;
    std::vector<resources::DialogTemplate> templates;
    PropertySheetOpenSetup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        for (int i = 0; i < 3; ++i) templates.push_back(*resources::parseDialog(pageText(i)));
    }
};

PropertySheetOpenSetup& propertySheetOpenSetup() {
    static PropertySheetOpenSetup* s = new PropertySheetOpenSetup;
    return *s;
}

void BM_OpenSheetOfThreePagesUntilIdle(benchmark::State& state) {
    PropertySheetOpenSetup& s = propertySheetOpenSetup();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BoundPage a(&s.templates[0]), b(&s.templates[1]), c(&s.templates[2]);
        IdleClosingSheet sheet;
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
        benchmark::DoNotOptimize(sheet.DoModal());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_of_100ms"] = seconds / static_cast<double>(state.iterations()) / 0.1;
}
BENCHMARK(BM_OpenSheetOfThreePagesUntilIdle)->Unit(benchmark::kMillisecond);

}  // namespace
