// The crop tool under the real time ruler: with the ruler's snap-to setting off the distance an
// edge moves snaps as a length of the grid, so an edge off the grid stays off it.
#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>

#include "ui/views/clips/crop_tool.h"

namespace ruler_test {
namespace {

TEST_F(RulerFrameTest, ACropDragSnapsTheDistanceMovedWhenSnapToIsOff) {
    NewProject(1);
    CStream* clip = NoteClip(ids[0], 0.2, 1.0);  // ends at 1.2 beats
    ruler->SetZoom(40.0f);                       // 40 pixels a beat
    Pump();
    ruler->SetSnapMode(0);
    ruler->SetSnapAmount(960);  // one beat
    ruler->SetSnapOn(TRUE);
    ruler->SetSnapChoice(FALSE);  // snap by the distance, not to the grid
    RECT row{};
    ASSERT_TRUE(clips->GetRowRect(0, &row));
    const int y = row.bottom - 6;
    QWidget* pane = platform::ui::qt::widgetOf(clips->m_hWnd);
    auto* crop = dynamic_cast<CCropTool*>(clips->GetTool(CMouseTool::kCropTool));
    ASSERT_NE(crop, nullptr);
    const int edge = XOf(static_cast<std::int64_t>(1.2 * kRulerQuarter));
    // A press on the end edge, moves to `to`, the release there; the end in beats after it.
    const auto drag = [&](int to) {
        const int from = XOf(clip->GetAbsEnd().GetTicks64()) - 1;
        QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(from, y));
        Pump();
        EXPECT_EQ(crop->GetMode(), CCropTool::kTrimEnd);
        for (int x = from + 2;; x = std::min(x + 3, to)) {
            QMouseEvent e(QEvent::MouseMove, QPointF(x, y), pane->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                          Qt::LeftButton, {});
            QApplication::sendEvent(pane, &e);
            Pump();
            if (x == to)
                break;
        }
        QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(to, y));
        Pump();
        return static_cast<double>(clip->GetAbsEnd().GetTicks64()) / kRulerQuarter;
    };
    const auto beatX = [&](double beats) { return XOf(static_cast<std::int64_t>(beats * kRulerQuarter)); };
    ASSERT_EQ(beatX(2.2) - edge, 40) << "a beat spans several pixels";
    // Released 3 pixels short of 2.2 beats: the distance moved snaps to one beat, not the edge
    // to the grid's 2.0.
    EXPECT_NEAR(drag(beatX(2.2) - 3), 2.2, 1e-6);
    // On to 3 pixels past 3.2 beats: again a whole beat further.
    EXPECT_NEAR(drag(beatX(3.2) + 3), 3.2, 1e-6);
}

}  // namespace
}  // namespace ruler_test
