// Nudging with the track view's own snap grid: Alt+Right typed into the clips pane moves a
// selected clip by half a grid step and snaps it through the real ruler, so it lands on the next
// grid line, and the painted clip moves with it; Alt+Left brings it back. Ctrl+Z and Ctrl+Y typed
// straight after each nudge undo and redo it, with the project's Edit commands installed as the
// program installs them.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include "tests/support/ui_modal_driver.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/nudge_prop_page.h"
#include "ui/commands/nudge_settings.h"

namespace {

using ruler_test::RulerFrameTest;

class RulerGridNudgeTest : public RulerFrameTest {
protected:
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        RulerFrameTest::SetUp();
        kept_ = GetNudgeSettings()[0];
        CNudgeProps grid;
        grid.timeType = CPropEnum<CNudgeProps::ETimeType>(CNudgeProps::kSnapGrid, CNudgeProps::kMusical,
                                                          CNudgeProps::kSnapGrid);
        GetNudgeSettings()[0] = grid;
    }
    void TearDown() override {
        GetNudgeSettings()[0] = kept_;
        RulerFrameTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
    }
    void Type(Qt::Key key, Qt::KeyboardModifiers mods) {
        vexil_test::typeKey(clips->m_hWnd, key, mods);
        Pump();
    }
    std::int64_t OffsetTicks(CStream* clip) { return clip->GetAbsOffset().GetTicks64() >> 16; }

    CNudgeProps kept_;
};

TEST_F(RulerGridNudgeTest, AltRightAndAltLeftMoveTheSelectedClipByGridLinesAndUndoByKey) {
    NewProject(1);
    ASSERT_EQ(ruler->GetZoom(), 10.0f);  // 10 pixels a quarter
    // A grid of one quarter: the step is 481 ticks, snapped to the nearest quarter.
    ruler->SetSnapOn(TRUE);
    ruler->SetSnapMode(ISnapGrid::kMusical);
    ruler->SetSnapAmount(960);
    CStream* clip = NoteClip(ids[0], 8.0, 8.0);  // quarters 8 to 16: x 80 to 160
    auto* selection = static_cast<CTrkEvtSelection*>(doc->GetSelection());
    ASSERT_EQ(selection->SelectStream(clip), 1);
    ::SetFocus(clips->m_hWnd);
    Pump();

    RECT row{};
    ASSERT_TRUE(clips->GetRowRect(0, &row));
    const int y = row.top + (row.bottom - row.top) * 2 / 3;
    Paint(clips);
    const COLORREF empty = Pixel(clips->m_hWnd, 190, y);
    const COLORREF body = Pixel(clips->m_hWnd, 120, y);
    ASSERT_NE(body, empty);
    // Where the clip's first and last quarters meet what lies outside it.
    auto edges = [&] {
        Paint(clips);
        return std::vector<bool>{Pixel(clips->m_hWnd, 85, y) == body, Pixel(clips->m_hWnd, 165, y) == body};
    };
    const std::vector<bool> atStart{true, false};
    const std::vector<bool> oneLater{false, true};
    ASSERT_EQ(edges(), atStart);

    const std::int32_t before = doc->GetUndoHistory()->GetCount();
    Type(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(OffsetTicks(clip), 9 * 960);
    EXPECT_EQ(edges(), oneLater);
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), before + 1);
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(OffsetTicks(clip), 8 * 960);
    EXPECT_EQ(edges(), atStart);
    Type(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(OffsetTicks(clip), 9 * 960);
    EXPECT_EQ(edges(), oneLater);

    // Back by half a step, snapped to the grid line it came from.
    Type(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(OffsetTicks(clip), 8 * 960);
    EXPECT_EQ(edges(), atStart);
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), before + 2);
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(OffsetTicks(clip), 9 * 960);
    EXPECT_EQ(edges(), oneLater);
    Type(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(OffsetTicks(clip), 8 * 960);
    EXPECT_EQ(edges(), atStart);
}

}  // namespace
