// A console strip's own input: presses on controls and on empty area, the send switches while
// recording, the context-menu key, the focus walk that scrolls the sends, and the strip menu's
// items in the inspector.
#include <gtest/gtest.h>

#include "platform/ui/menu.h"
#include "tests/app/console_strip_fixture.h"
#include "ui/views/console/strip_send_params.h"

namespace {

using namespace console_test;

using StripInput = StripTest;

TEST_F(StripInput, APressOnEmptyAreaStartsAStripDragAndOnAControlItActivatesTheStrip) {
    TestStrip* strip = MakeStrip();
    LoggingPane& pane = frame.panes[0];
    const POINT on = CentreOf(strip->knob);
    QTest::mousePress(WidgetOf(strip), Qt::LeftButton, {}, QPoint(on.x, on.y));
    Pump();
    EXPECT_EQ(pane.active, strip);
    EXPECT_EQ(pane.dragged, nullptr);
    EXPECT_EQ(strip->GetFocusControl(), strip->knob);
    QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, QPoint(on.x, on.y));
    Pump();
    // Empty area (right of the knob, above the trim slider).
    QTest::mousePress(WidgetOf(strip), Qt::LeftButton, {}, QPoint(70, strip->knob->GetRect().top));
    Pump();
    EXPECT_EQ(pane.dragged, strip);
    QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, QPoint(70, strip->knob->GetRect().top));
    Pump();
}

TEST_F(StripInput, ASendSwitchClickWhileRecordingChangesNothingAndFreesTheMouse) {
    TestStrip* strip = MakeStrip();
    CNWControl* enable = strip->AddBound(strip_send::kEnable, 3, 0.0, TRUE);
    ASSERT_EQ(strip->lastBind, S_OK);
    const POINT at = CentreOf(enable);
    engine_.recording = TRUE;
    QTest::mousePress(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
    QTest::mouseMove(WidgetOf(strip), QPoint(at.x + 30, at.y));
    QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x + 30, at.y));
    Pump();
    engine_.recording = FALSE;
    EXPECT_DOUBLE_EQ(enable->GetValue(), 0.0);
    EXPECT_EQ(::GetCapture(), nullptr);
    // Not recording, the same drag moves it.
    QTest::mousePress(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
    QTest::mouseMove(WidgetOf(strip), QPoint(at.x + 30, at.y));
    QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x + 30, at.y));
    Pump();
    EXPECT_GT(enable->GetValue(), 0.0);
}

TEST_F(StripInput, TheContextKeyNeedsAFocusAndTabScrollsTheVisibleSends) {
    TestStrip* strip = MakeStrip();
    strip->SetFocusControl(nullptr, FALSE);
    EXPECT_FALSE(strip->SendValueCommand(CMixerBaseStrip::kContextMenuKey));

    manager.SetModuleState(4, 1);  // two send rows
    for (int i = 0; i < 3; ++i)
        strip->AddSend();
    frame.panes[0].sends = 3;
    strip->SetFocusControl(strip->m_sends[1].pPanText, FALSE);
    strip->FocusNextControl();
    EXPECT_EQ(strip->GetFirstSend(), 1);
    EXPECT_EQ(strip->GetFocusControl(), strip->m_sends[2].pDest);
    // Back from the first shown send's chooser scrolls up to the pan field before it.
    strip->SetFocusControl(strip->m_sends[1].pDest, FALSE);
    strip->FocusPrevControl();
    EXPECT_EQ(strip->GetFirstSend(), 0);
    EXPECT_EQ(strip->GetFocusControl(), strip->m_sends[0].pPanText);
    // From the last send's pan field the ordinary walk goes on.
    strip->m_nFirstSend = 1;
    strip->SetFocusControl(strip->m_sends[2].pPanText, FALSE);
    strip->FocusNextControl();
    EXPECT_EQ(strip->GetFirstSend(), 1);
    EXPECT_NE(strip->GetFocusControl(), strip->m_sends[2].pPanText);
}

TEST_F(StripInput, TheInspectorsStripMenuLacksTheHideAndMeterItems) {
    TestStrip* strip = MakeStrip();
    auto build = [] {
        HMENU menu = ::CreatePopupMenu();
        for (UINT id : {33457u, 33458u, 33481u, 33520u, 33845u, 33865u, 33826u})
            ::AppendMenuW(menu, MF_STRING, id, u"item");
        return menu;
    };
    auto ids = [](HMENU menu) {
        std::vector<UINT> out;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
            out.push_back(::GetMenuItemID(menu, i));
        return out;
    };
    HMENU console = build();
    strip->PrepareContextMenu(console, nullptr);
    EXPECT_EQ(ids(console).size(), 7u);
    ::DestroyMenu(console);
    strip->m_bInInspector = TRUE;
    HMENU inspector = build();
    strip->PrepareContextMenu(inspector, nullptr);
    EXPECT_EQ(ids(inspector), (std::vector<UINT>{33865u, 33826u}));
    // The narrow item is checked for a narrow strip; the insert items are grey while recording.
    ASSERT_EQ(manager.SetStripWidthMode(kStripId, 0), S_OK);
    engine_.recording = TRUE;
    strip->PrepareContextMenu(inspector, nullptr);
    engine_.recording = FALSE;
    EXPECT_TRUE(::GetMenuState(inspector, 33865, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(::GetMenuState(inspector, 33826, MF_BYCOMMAND) & MF_GRAYED);
    ::DestroyMenu(inspector);
}

}  // namespace
