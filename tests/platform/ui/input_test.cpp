// Qt input turned into messages: clicks and double clicks, keys, capture, focus, the cursor.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/system/clock.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

class Input : public WindowTest {};

TEST_F(Input, DoubleClickDependsOnTheClassStyle) {
    struct Case {
        UINT classStyle;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {CS_DBLCLKS, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    // QTest sends the second click as a lone double-click event; a real pointer sends a press
    // and then, at the same time stamp, the double click.
    for (const bool realPointer : {false, true}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.classStyle << (realPointer ? " real" : " QTest"));
        HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0, c.classStyle);
        QWidget* widget = platform::ui::qt::widgetOf(w);
        pumpAll();
        recorded().clear();
        const QPoint at(30, 40);
        if (realPointer) {
            auto send = [&](QEvent::Type type, Qt::MouseButtons buttons, quint64 stamp) {
                QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
                e.setTimestamp(stamp);
                QCoreApplication::sendEvent(widget, &e);
            };
            send(QEvent::MouseButtonPress, Qt::LeftButton, 1000);
            send(QEvent::MouseButtonRelease, Qt::NoButton, 1050);
            send(QEvent::MouseButtonPress, Qt::LeftButton, 1200);
            send(QEvent::MouseButtonDblClick, Qt::LeftButton, 1200);
            send(QEvent::MouseButtonRelease, Qt::NoButton, 1250);
        } else {
            QTest::mousePress(widget, Qt::LeftButton, {}, at);
            QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
            QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
            QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
        }
        pumpAll();
        EXPECT_EQ(messagesOf(w, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), c.expected);
        for (const Recorded& r : recorded()) {
            if (r.hwnd == w && r.message == WM_LBUTTONDOWN) {
                EXPECT_EQ(r.lParam, MAKELPARAM(30, 40));
                EXPECT_EQ(r.wParam & MK_LBUTTON, MK_LBUTTON);
            }
        }
        DestroyWindow(w);
    }
    }
}

TEST_F(Input, ClicksOnABorderBecomeNonClientMessagesWithScreenPoints) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{100, 100, 300, 300});
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 60, 60}, top, 1, 0, WS_EX_CLIENTEDGE);
    pumpAll();
    recorded().clear();
    QWidget* widget = platform::ui::qt::widgetOf(child);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(1, 1));  // on the border
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 12));
    pumpAll();
    EXPECT_EQ(messagesOf(child, {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    for (const Recorded& r : recorded()) {
        if (r.hwnd != child) continue;
        if (r.message == WM_NCLBUTTONDOWN) {
            EXPECT_EQ(r.wParam, static_cast<WPARAM>(HTBORDER));
            EXPECT_EQ(r.lParam, MAKELPARAM(111, 111));
        }
        if (r.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(r.lParam, MAKELPARAM(7, 9)) << "client coordinates";
        }
    }
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 122);
}

TEST_F(Input, CaptureRedirectsMouseInputAndDisabledWindowsGetNone) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 200});
    HWND a = makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, top, 1);
    HWND b = makeWindow(WS_CHILD | WS_VISIBLE, RECT{100, 100, 150, 150}, top, 2);
    pumpAll();
    EXPECT_EQ(SetCapture(a), nullptr);
    recorded().clear();
    QTest::mouseClick(platform::ui::qt::widgetOf(b), Qt::LeftButton, {}, QPoint(5, 5));
    pumpAll();
    EXPECT_TRUE(messagesOf(b, {WM_LBUTTONDOWN}).empty());
    ASSERT_EQ(messagesOf(a, {WM_LBUTTONDOWN}).size(), 1u);
    for (const Recorded& r : recorded()) {
        if (r.hwnd == a && r.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(r.lParam, MAKELPARAM(105, 105));
        }
    }
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(messagesOf(a, {WM_CAPTURECHANGED}).size(), 1u);
    ReleaseCapture();
    EnableWindow(b, FALSE);
    recorded().clear();
    QTest::mouseClick(platform::ui::qt::widgetOf(b), Qt::LeftButton, {}, QPoint(5, 5));
    pumpAll();
    EXPECT_TRUE(messagesOf(b, {WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
}

TEST_F(Input, VirtualKeysOfQtKeys) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 50, 50});
    SetFocus(w);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int vk;
    };
    const Case cases[] = {
        {Qt::Key_Menu, {}, 93},          {Qt::Key_Plus, Qt::KeypadModifier, 107}, {Qt::Key_Minus, Qt::KeypadModifier, 109},
        {Qt::Key_Equal, {}, 187},        {Qt::Key_Minus, {}, 189},                {Qt::Key_BracketLeft, {}, 219},
        {Qt::Key_BracketRight, {}, 221}, {Qt::Key_F5, {}, VK_F1 + 4},            {Qt::Key_Delete, {}, VK_DELETE},
        {Qt::Key_7, {}, '7'},            {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD0 + 7}, {Qt::Key_Q, {}, 'Q'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        recorded().clear();
        QTest::keyPress(platform::ui::qt::widgetOf(w), c.key, c.mods);
        pumpAll();
        ASSERT_EQ(messagesOf(w, {WM_KEYDOWN}).size(), 1u);
        for (const Recorded& r : recorded()) {
            if (r.message == WM_KEYDOWN) {
                EXPECT_EQ(r.wParam, static_cast<WPARAM>(c.vk));
            }
        }
        EXPECT_LT(GetKeyState(c.vk), 0) << "down once its message was taken";
        QTest::keyRelease(platform::ui::qt::widgetOf(w), c.key, c.mods);
        EXPECT_LT(GetKeyState(c.vk), 0) << "the release is still queued";
        EXPECT_EQ(GetAsyncKeyState(c.vk), 0);
        pumpAll();
        EXPECT_GE(GetKeyState(c.vk), 0);
    }
}

TEST_F(Input, AltKeysAreSystemKeysWithContextBit) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 50, 50});
    SetFocus(w);
    QTest::keyClick(platform::ui::qt::widgetOf(w), Qt::Key_F, Qt::AltModifier);
    recorded().clear();
    pumpAll();
    std::vector<UINT> got;  // the F key's messages; Alt's own come around them
    for (const Recorded& r : recorded()) {
        const bool key = r.message == WM_SYSKEYDOWN || r.message == WM_SYSCHAR || r.message == WM_SYSKEYUP;
        if (r.hwnd == w && key && r.wParam != static_cast<WPARAM>(VK_MENU)) got.push_back(r.message);
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP}));
    for (const Recorded& r : recorded()) {
        if (r.message == WM_SYSKEYDOWN) {
            EXPECT_TRUE(r.lParam & (LPARAM{1} << 29));
        }
    }
}

TEST_F(Input, FocusAndActivationMessages) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND a = makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top, 1);
    HWND b = makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top, 2);
    SetFocus(a);
    recorded().clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    ASSERT_EQ(messagesOf(a, {WM_KILLFOCUS}).size(), 1u);
    ASSERT_EQ(messagesOf(b, {WM_SETFOCUS}).size(), 1u);
    EXPECT_EQ(GetActiveWindow(), top);
    HWND other = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_EQ(messagesOf(top, {WM_ACTIVATE}).back(), static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(GetFocus(), other) << "an activated window without focus inside takes it";
    DestroyWindow(other);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, CursorPositionClipAndShowCount) {
    ASSERT_TRUE(SetCursorPos(40, 50));
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 40);
    const RECT clip{100, 100, 200, 150};
    ClipCursor(&clip);
    GetCursorPos(&p);
    EXPECT_EQ((std::vector<LONG>{p.x, p.y}), (std::vector<LONG>{100, 100})) << "pulled inside the clip";
    SetCursorPos(500, 120);
    GetCursorPos(&p);
    EXPECT_EQ((std::vector<LONG>{p.x, p.y}), (std::vector<LONG>{199, 120}));
    RECT got;
    GetClipCursor(&got);
    EXPECT_EQ(got.right, 200);
    ClipCursor(nullptr);
    SetCursorPos(500, 120);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 500);

    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    HCURSOR wait = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT));
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    const HCURSOR before = SetCursor(wait);
    EXPECT_EQ(SetCursor(before), wait);
}

TEST_F(Input, MouseLeaveAfterTrackingAndWheelToFocus) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 200});
    HWND a = makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, top, 1);
    HWND b = makeWindow(WS_CHILD | WS_VISIBLE, RECT{100, 100, 150, 150}, top, 2);
    QTest::mouseMove(platform::ui::qt::widgetOf(a), QPoint(5, 5));
    pumpAll();
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, a, 0};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    recorded().clear();
    QTest::mouseMove(platform::ui::qt::widgetOf(b), QPoint(5, 5));
    pumpAll();
    EXPECT_EQ(messagesOf(a, {WM_MOUSELEAVE}).size(), 1u);
    QTest::mouseMove(platform::ui::qt::widgetOf(a), QPoint(6, 6));
    pumpAll();
    EXPECT_EQ(messagesOf(a, {WM_MOUSELEAVE}).size(), 1u) << "one leave per tracking request";

    SetFocus(b);
    recorded().clear();
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(platform::ui::qt::widgetOf(a), &wheel);
    pumpAll();
    ASSERT_EQ(messagesOf(b, {WM_MOUSEWHEEL}).size(), 1u);
    EXPECT_EQ(messagesOf(top, {WM_MOUSEWHEEL}).size(), 1u) << "unhandled wheel goes on to the parent";
    for (const Recorded& r : recorded()) {
        if (r.hwnd == b && r.message == WM_MOUSEWHEEL) {
            EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(r.wParam), WHEEL_DELTA);
        }
    }
}

TEST_F(Input, HoverComesOnceAfterThePointerRestsForTheHoverTime) {
    platform::ManualClock clock(5000);
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    QTest::mouseMove(platform::ui::qt::widgetOf(w), QPoint(20, 30));
    pumpAll();
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER, w, 100};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    clock.advance(99);
    pumpAll();
    EXPECT_TRUE(messagesOf(w, {WM_MOUSEHOVER}).empty());
    clock.advance(1);
    pumpAll();
    clock.advance(500);
    pumpAll();
    ASSERT_EQ(messagesOf(w, {WM_MOUSEHOVER}).size(), 1u);
    for (const Recorded& r : recorded()) {
        if (r.message == WM_MOUSEHOVER) {
            EXPECT_EQ(r.lParam, MAKELPARAM(20, 30));
        }
    }
}

TEST_F(Input, SystemValuesAreFixed) {
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
    EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &ncm, 0));
    EXPECT_EQ(std::u16string(ncm.lfMessageFont.lfFaceName), u"DejaVu Sans");
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    HWND w = makeWindow(WS_OVERLAPPED, RECT{10, 10, 20, 20});
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_EQ(mi.rcWork.right, work.right);
    EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
    const unsigned beeps = platform::ui::beepCount();
    MessageBeep(MB_OK);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
}

}  // namespace
