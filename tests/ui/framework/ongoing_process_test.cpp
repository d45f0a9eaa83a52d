// The shared ongoing-process dialog: one dialog for repeated calls, closing on a null title or a
// cancel with the cancelled flag, and nothing without a dialog or a factory.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

}  // namespace
