// The tempo graph's tools through real mouse and key input: drawing free-hand and as a line,
// erasing, selecting and zooming; each edit one undo step, undone and redone.
#include "tests/ui/views/time/tempo_window_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/system_info.h"

namespace {

using namespace tempo_test;
using Entries_t = std::vector<std::pair<std::int32_t, std::int32_t>>;

class TempoToolsTest : public TempoWindowTest {
protected:
    // A project whose map holds `entries`, its tempo window open with 20000 on row 0, 20 tempo
    // units a pixel and 10 pixels a quarter (96 ticks a pixel) from tick 0.
    void OpenWith(const Entries_t& entries, std::int32_t scale = 20, std::int32_t top = 20000) {
        NewProject();
        SetEntries(entries);
        ASSERT_NE(Open(), nullptr);
        Place(scale, 10, top);
    }
    static std::vector<QPoint> Row(int x0, int x1, int y) {
        std::vector<QPoint> points;
        for (int x = x0; x <= x1; ++x)
            points.emplace_back(x, y);
        return points;
    }
    // Undone, the map is `before`; redone, it is `after` again.
    void ExpectUndoRedo(const Entries_t& before, const Entries_t& after) {
        Undo();
        EXPECT_EQ(Entries(), before);
        Redo();
        EXPECT_EQ(Entries(), after);
    }
};

TEST_F(TempoToolsTest, FlatFreeHandStrokeWritesOneChangeAtItsLeftEndAsOneUndoStep) {
    const Entries_t before{{12000, 0}, {9000, 1920}, {15000, 3840}, {7000, 9600}};
    OpenWith(before);
    Tool(ID_TEMPO_TOOL_DRAW);
    const int undo = UndoCount();
    Stroke(Row(5, 60, 100));  // ticks 480 .. 5760 at 18000
    const Entries_t after{{12000, 0}, {18000, 480}, {7000, 9600}};
    EXPECT_EQ(Entries(), after);
    EXPECT_EQ(UndoCount(), undo + 1);
    ExpectUndoRedo(before, after);
}

TEST_F(TempoToolsTest, FreeHandStrokeIsClampedToTheTempoRange) {
    struct Case {
        std::int32_t top, scale;
        int y;
        std::int32_t expected;
    } cases[] = {
        {20000, 100, 2000, 800},  // dragged below the pane and 8.00 BPM: 8.00 BPM
        {100000, 100, -50, 100000},  // above the pane: the top row, 1000.00 BPM
    };
    NewProject();
    SetEntries({{12000, 0}});
    ASSERT_NE(Open(), nullptr);
    Tool(ID_TEMPO_TOOL_DRAW);
    for (const Case& c : cases) {
        SetEntries({{12000, 0}});
        Place(c.scale, 10, c.top);
        Stroke({{30, 10}, {30, c.y}});
        EXPECT_EQ(Entries(), (Entries_t{{12000, 0}, {c.expected, 2880}})) << c.y;
    }
}

TEST_F(TempoToolsTest, SnappedColumnsOnOneTickKeepTheLaterOne) {
    OpenWith({{12000, 0}});
    view_->GetRuler()->SetSnapMode(0);
    view_->GetRuler()->SetSnapAmount(960);
    view_->GetRuler()->SetSnapOn(TRUE);
    Tool(ID_TEMPO_TOOL_DRAW);
    // Columns 20 and 21 (ticks 1920 and 2016) both snap to 1920; the row changes between them.
    Stroke({{20, 100}, {21, 150}});
    EXPECT_EQ(Entries(), (Entries_t{{12000, 0}, {20000 - 150 * 20, 1920}}));
}

TEST_F(TempoToolsTest, LineWritesAChangeWhereItsRowChangesAndAFlatLineOnlyItsStart) {
    OpenWith({{12000, 0}, {9000, 1920}});
    Tool(ID_TEMPO_TOOL_LINE);
    Stroke({{5, 100}, {30, 100}, {60, 100}});
    EXPECT_EQ(Entries(), (Entries_t{{12000, 0}, {18000, 480}}));
    Undo();
    // A line falling one row every ten columns: a change at each tenth column.
    Stroke({{0, 100}, {30, 102}, {20, 102}});
    EXPECT_EQ(Entries(), (Entries_t{{18000, 0}, {17980, 960}, {17960, 1920}}));
}

TEST_F(TempoToolsTest, ErasingOverTheStartKeepsTheFirstEntry) {
    const Entries_t before{{12000, 0}, {9000, 960}, {15000, 1920}, {7000, 9600}};
    OpenWith(before);
    Tool(ID_TEMPO_TOOL_ERASE);
    Stroke(Row(0, 30, 200));
    const Entries_t after{{12000, 0}, {7000, 9600}};
    EXPECT_EQ(Entries(), after);
    ExpectUndoRedo(before, after);
}

TEST_F(TempoToolsTest, NothingIsDrawnWhileRecording) {
    const Entries_t before{{12000, 0}, {9000, 1920}};
    OpenWith(before);
    const int undo = UndoCount();
    shell::SetTransportRecording(TRUE);
    for (UINT tool : {ID_TEMPO_TOOL_DRAW, ID_TEMPO_TOOL_LINE, ID_TEMPO_TOOL_ERASE}) {
        Tool(tool);
        Stroke(Row(0, 40, 100));
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(UndoCount(), undo);
}

TEST_F(TempoToolsTest, AFailingInsertLeavesTheMapAndHistoryAsTheyWere) {
    const Entries_t before{{12000, 0}, {9000, 1920}};
    OpenWith(before);
    const int undo = UndoCount();
    AnswerBox(QMessageBox::Ok);
    EXPECT_FALSE(ApplyTempoEdit(view_, 0, 5000, {{10000, 960}, {10000, -1}}));
    Pump();
    EXPECT_EQ(boxTexts_.size(), 1u);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(UndoCount(), undo);
}

TEST_F(TempoToolsTest, EscapeAbandonsADrawingStroke) {
    const Entries_t before{{12000, 0}, {9000, 1920}};
    OpenWith(before);
    Tool(ID_TEMPO_TOOL_DRAW);
    Press({5, 100});
    Move({40, 100});
    KeyOnGraph(Qt::Key_Escape);
    Release({40, 100});
    EXPECT_EQ(Entries(), before);
}

TEST_F(TempoToolsTest, ShiftClicksMoveTheNearerEdgeOfTheSelection) {
    OpenWith({{12000, 0}});
    struct Case {
        int x;
        std::pair<std::int32_t, std::int32_t> expected;
    } cases[] = {
        {5, {480, 3840}},    // left of the selection: its start
        {22, {2112, 3840}},  // inside, nearer the start
        {38, {1920, 3648}},  // inside, nearer the end
        {30, {1920, 2880}},  // a tie: the end
        {50, {1920, 4800}},  // right of it: its end
    };
    for (const Case& c : cases) {
        view_->SetSelectionTicks(1920, 3840, nullptr);
        Click({c.x, 50}, Qt::ShiftModifier);
        EXPECT_EQ(Selection(), c.expected) << c.x;
    }
}

TEST_F(TempoToolsTest, SelectDragSelectsAndATwoPixelDragIsAClick) {
    OpenWith({{12000, 0}});
    Stroke({{10, 50}, {20, 60}, {40, 80}});
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{960, 3840}));
    // Far down but only 2 pixels across: a click at the press.
    Stroke({{30, 50}, {31, 150}, {32, 250}});
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{2880, 2880}));
}

TEST_F(TempoToolsTest, EscapeDuringASelectDragLeavesThePressPoint) {
    OpenWith({{12000, 0}});
    view_->SetSelectionTicks(0, 9600, nullptr);
    Press({10, 50});
    Move({40, 50});
    KeyOnGraph(Qt::Key_Escape);
    Release({40, 50});
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{960, 960}));
}

TEST_F(TempoToolsTest, AZoomModeClickZoomsInOneStepAndAltZoomsOut) {
    OpenWith({{12000, 0}}, 64, 100000);
    Command(ID_TEMPO_ZOOM_MODE);
    ASSERT_TRUE(view_->zoomMode);
    Click({100, 200});
    EXPECT_EQ(view_->tempoPerPixel, 51);
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 13);
    EXPECT_FALSE(view_->zoomMode);  // a click ends zoom mode
    Command(ID_TEMPO_ZOOM_MODE);
    QTest::keyPress(W(), Qt::Key_Alt, Qt::AltModifier);
    Pump();
    Click({100, 200}, Qt::AltModifier);
    QTest::keyRelease(W(), Qt::Key_Alt, Qt::NoModifier);
    Pump();
    EXPECT_EQ(view_->tempoPerPixel, 64);
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 10);
}

TEST_F(TempoToolsTest, ReleasingZDuringAZoomDragKeepsZoomModeUntilTheDragEnds) {
    OpenWith({{12000, 0}}, 64, 100000);
    ::SetFocus(view_->m_hWnd);
    QTest::keyPress(W(), Qt::Key_Z);
    Pump();
    ASSERT_TRUE(view_->zoomMode);
    Press({100, 100});
    QTest::keyRelease(W(), Qt::Key_Z);
    Pump();
    EXPECT_TRUE(view_->zoomMode);
    Move({200, 150});
    Move({300, 200});
    Release({300, 200});
    EXPECT_FALSE(view_->zoomMode);
    // The band from row 100 to 200 at 64 units a pixel now fills the pane's height.
    EXPECT_LT(view_->tempoPerPixel, 64);
}

// The zoom-mode button by mouse: a click enters zoom mode until one zoom ends it (the button
// pops out); a double-click locks it, so zooms follow one another until the button is clicked
// again.
TEST_F(TempoToolsTest, TheZoomModeButtonEntersZoomModeOnceOrLockedByADoubleClick) {
    OpenWith({{12000, 0}}, 64, 100000);
    auto* button = dynamic_cast<CChkBit*>(view_->GetFrame()->GetControl(ID_TEMPO_ZOOM_MODE));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(::IsWindowVisible(button->m_hWnd));
    QWidget* face = platform::ui::qt::widgetOf(button->m_hWnd);
    const QPoint middle(4, 4);
    QTest::mouseClick(face, Qt::LeftButton, {}, middle);
    Pump();
    ASSERT_TRUE(view_->zoomMode);
    EXPECT_TRUE(button->GetCheck());
    Click({100, 200});
    EXPECT_EQ(view_->tempoPerPixel, 51);
    EXPECT_FALSE(view_->zoomMode);
    EXPECT_FALSE(button->GetCheck());

    // A double-click: its first click enters zoom mode, the second locks the button.
    QTest::mouseClick(face, Qt::LeftButton, {}, middle);
    QTest::mouseDClick(face, Qt::LeftButton, {}, middle);
    Pump();
    ASSERT_TRUE(view_->zoomMode);
    EXPECT_TRUE(button->IsLatched());
    Click({100, 200});
    Click({100, 200});
    EXPECT_EQ(view_->tempoPerPixel, 32);  // 64 -> 51 -> 40 -> 32
    EXPECT_TRUE(view_->zoomMode) << "locked, zoom mode stays after each zoom";
    QTest::mouseClick(face, Qt::LeftButton, {}, middle);
    Pump();
    EXPECT_FALSE(view_->zoomMode);
    EXPECT_FALSE(button->IsLatched());
    EXPECT_FALSE(button->GetCheck());
}

}  // namespace
