// The shared ongoing-process window: its buttons by option, Cancel as the default button (on the
// painted pixels), the answer of SetTextAndPump after the user's Cancel, and the program-wide
// ShowOngoingProcess driving it.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/report/ongoing_process_dlg.h"
#include "ui/framework/dialogs/ongoing_process.h"

namespace {

// Gives each test a visible main window to own the dialogs, and afterwards clears the program-wide
// dialog and factory, which would otherwise carry over into the next test.
class OngoingProcessDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        main_ = CreateWindowExW(0, u"STATIC", u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                                nullptr, nullptr);
    }
    void TearDown() override {
        // A test that stops halfway can leave the program-wide window open, so it is ended here
        // while its owner main_ still exists.
        if (GetOngoingProcessDialog()) ShowOngoingProcess(main_, nullptr, nullptr, 0);
        SetOngoingProcessFactory(nullptr);
        DestroyWindow(main_);
        UiAppTest::TearDown();
    }
    // A real mouse event on the widget only starts the press. The dialog learns of it when
    // messages are next pumped.
    static void Click(HWND button) {
        QTest::mouseClick(platform::ui::qt::widgetOf(button), Qt::LeftButton, {}, QPoint(6, 6));
    }
    // Renders the widget into an image, so the comparison does not depend on what covers it on the
    // screen.
    static QImage Pixels(HWND control) { return platform::ui::qt::widgetOf(control)->grab().toImage(); }
    static std::u16string TextOf(HWND control) {
        // The zeroed buffer gives an empty text if nothing is read, and a text is cut at 127
        // characters.
        WCHAR text[128] = {};
        GetWindowTextW(control, text, 128);
        return text;
    }
    HWND main_ = nullptr;
};

TEST_F(OngoingProcessDlgTest, WithoutOptionBitZeroOnlyCancelShowsAndItIsTheDefaultButton) {
    COngoingProcessDlg plain(u"Copying", u"file 1", 0, CWnd::FromHandle(main_));
    // The constructor already creates the window, but showing it is left to the caller.
    ASSERT_NE(plain.m_hWnd, nullptr);
    const HWND ok = GetDlgItem(plain.m_hWnd, IDOK);
    const HWND cancel = GetDlgItem(plain.m_hWnd, IDCANCEL);
    ShowWindow(plain.m_hWnd, SW_SHOW);
    EXPECT_EQ(TextOf(plain.m_hWnd), u"Copying");
    EXPECT_EQ(TextOf(GetDlgItem(plain.m_hWnd, COngoingProcessDlg::kTextId)), u"file 1");
    EXPECT_FALSE(IsWindowVisible(ok));
    EXPECT_FALSE(IsWindowEnabled(ok));
    EXPECT_TRUE(IsWindowVisible(cancel));
    // DM_GETDEFID answers the button's id in the low word and a marker in the high word, so the
    // whole value would not equal IDCANCEL.
    EXPECT_EQ(LOWORD(SendMessageW(plain.m_hWnd, DM_GETDEFID, 0, 0)), IDCANCEL);
    // Drawn as the default button: the same button drawn as an ordinary one looks different.
    const QImage asDefault = Pixels(cancel);
    // Only the style changes between the two images. TRUE asks for a redraw, so the second image
    // shows the new style.
    SendMessageW(cancel, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    const QImage asOrdinary = Pixels(cancel);
    // A null first image would differ from a real second one and let the comparison pass without
    // proof.
    ASSERT_FALSE(asDefault.isNull());
    EXPECT_NE(asDefault, asOrdinary);

    // With the option bit set, OK appears and takes the default role from Cancel. The null text is
    // accepted here as well.
    COngoingProcessDlg offered(u"Copying", nullptr, COngoingProcessDlg::kOfferOk, CWnd::FromHandle(main_));
    ShowWindow(offered.m_hWnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(offered.m_hWnd, IDOK)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(offered.m_hWnd, IDOK)));
    EXPECT_EQ(LOWORD(SendMessageW(offered.m_hWnd, DM_GETDEFID, 0, 0)), IDOK);
}

TEST_F(OngoingProcessDlgTest, AfterCancelSetTextAndPumpAnswersZero) {
    struct Case {
        int options;
        int button;
        int result;
    };
    // Without the option Cancel ends the dialog with result 2. With it, OK ends it with result 1.
    for (const Case c : {Case{0, IDCANCEL, 2}, Case{COngoingProcessDlg::kOfferOk, IDOK, 1}}) {
        COngoingProcessDlg dialog(u"Scan", u"a", c.options, CWnd::FromHandle(main_));
        ShowWindow(dialog.m_hWnd, SW_SHOW);
        EXPECT_EQ(dialog.SetTextAndPump(u"b", FALSE), 1);
        EXPECT_EQ(TextOf(GetDlgItem(dialog.m_hWnd, COngoingProcessDlg::kTextId)), u"b");
        // This 0 comes before a button is pressed, so 0 alone does not prove that the user ended
        // the process. GetResult tells which button it was.
        EXPECT_EQ(dialog.SetTextAndPump(nullptr, TRUE), 0);  // told not to pump
        Click(GetDlgItem(dialog.m_hWnd, c.button));
        // The button's command is handled by the pump of the next call, which then answers 0.
        EXPECT_EQ(dialog.SetTextAndPump(u"c", FALSE), 0);
        EXPECT_EQ(dialog.GetResult(), c.result);
        // The answer stays 0 on later calls, so a caller that misses the first one still stops.
        EXPECT_EQ(dialog.SetTextAndPump(u"d", FALSE), 0);
    }
}

TEST_F(OngoingProcessDlgTest, ShowOngoingProcessDrivesTheDialog) {
    SetOngoingProcessFactory(&MakeOngoingProcessDlg);
    EXPECT_EQ(ShowOngoingProcess(main_, u"Search", u"drive C", 0), 0);
    auto* dialog = dynamic_cast<COngoingProcessDlg*>(GetOngoingProcessDialog());
    ASSERT_NE(dialog, nullptr);
    // The handle is kept because the dialog object may no longer be used once the closing update
    // has run.
    const HWND h = dialog->m_hWnd;
    EXPECT_TRUE(IsWindowVisible(h));
    // The main window is disabled while the process window is up and enabled again when it closes.
    EXPECT_FALSE(IsWindowEnabled(main_));
    // A second call with the window already open changes its text and keeps the same window.
    EXPECT_EQ(ShowOngoingProcess(main_, u"Search", u"drive D", 0), 0);
    EXPECT_EQ(TextOf(GetDlgItem(h, COngoingProcessDlg::kTextId)), u"drive D");
    Click(GetDlgItem(h, IDCANCEL));
    // The next update closes the window with the second button's answer.
    EXPECT_EQ(ShowOngoingProcess(main_, u"Search", u"drive E", 0), 2);
    EXPECT_EQ(GetOngoingProcessDialog(), nullptr);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindowEnabled(main_));
}

}  // namespace
