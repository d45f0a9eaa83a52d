// Tooltips in the program's own windows: the pointer resting on a piano roll zoom button
// brings up the button's tip below it after the initial delay, and moving off the button takes it
// away again.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

#include <string>

#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "ui/views/midi/pr_frame.h"

namespace {

using pr_window_test::PianoRollWindowTest;

class PianoRollTooltipTest : public PianoRollWindowTest {
protected:
    static HWND FindChild(HWND in, int id) {
        for (HWND child = GetWindow(in, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (GetDlgCtrlID(child) == id)
                return child;
            if (HWND deeper = FindChild(child, id))
                return deeper;
        }
        return nullptr;
    }
    // The tooltip windows of the thread that are shown now.
    static std::vector<HWND> ShownTips() {
        std::vector<HWND> tips;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM found) -> BOOL {
                WCHAR cls[32] = {};
                GetClassNameW(hwnd, cls, 32);
                if (std::u16string(cls) == u"tooltips_class32" && IsWindowVisible(hwnd))
                    reinterpret_cast<std::vector<HWND>*>(found)->push_back(hwnd);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&tips));
        return tips;
    }
};

TEST_F(PianoRollTooltipTest, RestingOnAZoomButtonShowsItsTip) {
    platform::ManualClock clock(5000);
    const auto ids = NewProject(1);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    HWND button = FindChild(frame->GetHostWindow()->m_hWnd, static_cast<int>(ID_PR_TIME_ZOOM_IN));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(ShownTips().empty());

    QTest::mouseMove(platform::ui::qt::widgetOf(button), QPoint(4, 4));
    Pump();
    clock.advance(500);
    Pump();
    const std::vector<HWND> tips = ShownTips();
    ASSERT_EQ(tips.size(), 1u);
    RECT tip{}, face{};
    GetWindowRect(tips[0], &tip);
    GetWindowRect(button, &face);
    EXPECT_GT(tip.top, face.top) << "below the pointer";
    TTTOOLINFOW ask{};
    WCHAR text[128] = {};
    ask.cbSize = sizeof ask;
    ask.hwnd = GetParent(button);
    ask.uId = reinterpret_cast<UINT_PTR>(button);
    ask.lpszText = text;
    SendMessageW(tips[0], TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ask));
    EXPECT_EQ(std::u16string(text).rfind(u"Zoom In Horizontally", 0), 0u) << "the button's own tip";

    // Off the button: the tip goes.
    QTest::mouseMove(platform::ui::qt::widgetOf(frame->GetHostWindow()->m_hWnd), QPoint(300, 300));
    Pump();
    EXPECT_TRUE(ShownTips().empty());
}

}  // namespace
