// The time under the pointer in the real track view: a mouse move over a new project's clips pane
// shows the time at that x in pane 1 of the main window's status bar.

#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <QTest>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/status_bar.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/main_frame.h"

namespace {

using ClipsViewTimeTipTest = clip_project::ClipsViewFrameTest;

TEST_F(ClipsViewTimeTipTest, MovingOverTheClipsPaneShowsTheTimeUnderThePointer) {
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
    CDocument* doc = Tmpl()->GetDocuments().front();
    CTrackViewFrame* frame = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
            frame = f;
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->GetFrame(), static_cast<IToolViewFrame*>(frame));
    auto* main = dynamic_cast<CMainFrame*>(main_);
    ASSERT_NE(main, nullptr);
    main->GetStatusBar().SetPaneText(1, u"");

    QTest::mouseMove(platform::ui::qt::widgetOf(pane->m_hWnd), QPoint(40, 5));
    Pump();
    const std::u16string shown(main->GetStatusBar().GetPaneText(1).GetString());
    ASSERT_FALSE(shown.empty());
    // The pane's time at x = 40 in the ruler's display format (measure:beat:tick without a ruler).
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    CSeq* seq = base->GetSeq();
    const std::int64_t at = std::max<std::int64_t>(pane->PointToTime(40, FALSE), 0);
    CPropSamples expected(base, CXTime(seq->GetTimeServer(), at).GetSamples(nullptr, 0), 0, INT64_MAX);
    expected.SetDisplayMode(3);
    CString text;
    expected.FormatValue(text);
    EXPECT_EQ(shown.substr(shown.find_first_not_of(u' ')), std::u16string(text.GetString()));
}

}  // namespace
