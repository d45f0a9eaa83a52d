// The shared ongoing-process dialog: one dialog for repeated calls, closing on a null title or a
// cancel with the cancelled flag, and nothing without a dialog or a factory.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/dialogs/ongoing_process.h"

namespace {

struct OngoingFake : IOngoingProcessDialog {
    HWND hwnd = nullptr;
    std::vector<std::u16string> texts;
    BOOL cancelled = FALSE;
    HWND GetHwnd() const override { return hwnd; }
    void SetText(LPCWSTR text) override { texts.emplace_back(text ? text : u"(null)"); }
    BOOL IsCancelled() const override { return cancelled; }
};

int g_ongoingMade = 0;
OngoingFake* g_ongoingLast = nullptr;
bool g_ongoingRefuse = false;

std::unique_ptr<IOngoingProcessDialog> ongoingMake(LPCWSTR, LPCWSTR, int, HWND parent) {
    if (g_ongoingRefuse) return nullptr;
    ++g_ongoingMade;
    auto d = std::make_unique<OngoingFake>();
    d->hwnd = CreateWindowExW(0, u"STATIC", u"Working", WS_POPUP, 0, 0, 100, 40, parent, nullptr, nullptr, nullptr);
    g_ongoingLast = d.get();
    return d;
}

class OngoingProcess : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        g_ongoingMade = 0;
        g_ongoingLast = nullptr;
        g_ongoingRefuse = false;
        SetOngoingProcessFactory(&ongoingMake);
        main_ = CreateWindowExW(0, u"STATIC", u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    }
    void TearDown() override {
        if (GetOngoingProcessDialog()) ShowOngoingProcess(main_, nullptr, nullptr, 0);
        SetOngoingProcessFactory(nullptr);
        UiAppTest::TearDown();
    }
    HWND main_ = nullptr;
};

TEST_F(OngoingProcess, RepeatedCallsUpdateOneDialogAndANullTitleClosesIt) {
    EXPECT_EQ(ShowOngoingProcess(main_, u"Copy", u"one", 0), 0);
    EXPECT_EQ(ShowOngoingProcess(main_, u"Copy", u"two", 0), 0);
    ASSERT_EQ(g_ongoingMade, 1);
    EXPECT_EQ(g_ongoingLast->texts, (std::vector<std::u16string>{u"one", u"two"}));
    HWND dialog = g_ongoingLast->hwnd;
    EXPECT_FALSE(IsWindowEnabled(main_));  // the main window waits under the dialog
    EXPECT_TRUE(IsWindowVisible(dialog));

    g_ongoingLast->cancelled = TRUE;  // seen at the close as the answer
    EXPECT_EQ(ShowOngoingProcess(main_, nullptr, u"done", 0), TRUE);
    EXPECT_EQ(GetOngoingProcessDialog(), nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(main_));
    // Without a dialog a null title answers 0.
    EXPECT_EQ(ShowOngoingProcess(main_, nullptr, u"again", 0), 0);
}

TEST_F(OngoingProcess, ACancelClosesAtTheNextUpdateAndAMissingDialogAnswersZero) {
    ShowOngoingProcess(main_, u"Scan", u"a", 0);
    g_ongoingLast->cancelled = TRUE;
    EXPECT_EQ(ShowOngoingProcess(main_, u"Scan", u"b", 0), TRUE);
    EXPECT_EQ(GetOngoingProcessDialog(), nullptr);
    // The next call with a title opens a new one.
    EXPECT_EQ(ShowOngoingProcess(main_, u"Scan", u"c", 0), 0);
    EXPECT_EQ(g_ongoingMade, 2);
    ShowOngoingProcess(main_, nullptr, nullptr, 0);

    g_ongoingRefuse = true;
    EXPECT_EQ(ShowOngoingProcess(main_, u"Scan", u"d", 0), 0);
    EXPECT_EQ(GetOngoingProcessDialog(), nullptr);
    SetOngoingProcessFactory(nullptr);
    EXPECT_EQ(ShowOngoingProcess(main_, u"Scan", u"e", 0), 0);
}


// What the active window was told about redrawing while the dialog appeared.
std::vector<WPARAM> g_ongoingRedraws;
LONG_PTR g_ongoingModalProc = 0;
LRESULT ongoingModalProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETREDRAW) g_ongoingRedraws.push_back(wParam);
    return CallWindowProcW(reinterpret_cast<WNDPROC>(g_ongoingModalProc), h, message, wParam, lParam);
}

// Position of a top-level window in the stacking order, 0 in front; -1 when not found.
int ongoingZOrder(HWND hwnd) {
    int i = 0;
    for (HWND w = GetWindow(hwnd, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT), ++i)
        if (w == hwnd) return i;
    return -1;
}

TEST_F(OngoingProcess, UnderAnotherActiveWindowTheDialogStaysBehindItAndCentredOverItsOwner) {
    MoveWindow(main_, 100, 100, 400, 300, TRUE);
    HWND modal = CreateWindowExW(0, u"STATIC", u"Options", WS_POPUP | WS_VISIBLE, 150, 150, 200, 100, main_, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(modal, nullptr);
    SetActiveWindow(modal);
    ASSERT_EQ(GetActiveWindow(), modal);
    g_ongoingRedraws.clear();
    g_ongoingModalProc = SetWindowLongPtrW(modal, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ongoingModalProc));

    EXPECT_EQ(ShowOngoingProcess(main_, u"Copy", u"one", 0), 0);
    ASSERT_NE(g_ongoingLast, nullptr);
    HWND dialog = g_ongoingLast->hwnd;
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_FALSE(IsWindowEnabled(main_));
    EXPECT_EQ(GetActiveWindow(), modal);
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 100 + (400 - 100) / 2);
    EXPECT_EQ(r.top, 100 + (300 - 40) / 2);
    // The active window stays in front of the dialog, and so does the root of its owners.
    EXPECT_LT(ongoingZOrder(modal), ongoingZOrder(dialog));
    EXPECT_LT(ongoingZOrder(main_), ongoingZOrder(dialog));
    // Its drawing was held while the dialog appeared off-screen, then let go again.
    EXPECT_EQ(g_ongoingRedraws, (std::vector<WPARAM>{FALSE, TRUE}));
    ShowOngoingProcess(main_, nullptr, nullptr, 0);
    SetWindowLongPtrW(modal, GWLP_WNDPROC, g_ongoingModalProc);
    DestroyWindow(modal);
}

}  // namespace
