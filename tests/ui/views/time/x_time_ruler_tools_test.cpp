// A press on the track view's time ruler is offered first to the clips pane's active tools that
// take presses from the ruler: one that then holds the press gets the moves and the release with
// the ruler as the view (Escape cancels it), one that lets it go leaves the press to the ruler.
// The pane's tools that work on its rows take no ruler presses: a press there over a clip of
// the first row, whichever of them is chosen, stays the ruler's own and edits no clip.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/views/clips/base/mouse_tool.h"

namespace {

using ruler_test::RulerFrameTest;

// A tool that takes presses from the ruler and keeps what it was handed. With `hold` it begins a
// gesture and captures the mouse; without it answers the press and holds nothing.
class RulerPressTool final : public CMouseTool {
public:
    static constexpr std::int32_t kId = 128;
    struct Call {
        char kind;  // d down, m move, u up, c cancel
        CWnd* view;
        POINT at;
    };

    RulerPressTool(CQuorvaneDoc* doc, CToolView* view) : CMouseTool(kId, nullptr, doc, view) {
        m_bLinkedPanePresses = TRUE;
    }

    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override {
        calls.push_back({'d', view, point});
        if (!hold)
            return TRUE;
        CMouseTool::OnLButtonDown(view, flags, point);
        // As the scrub tool does: the mouse and the keys (Escape) come to the view.
        ::SetCapture(view->GetSafeHwnd());
        view->SetFocus();
        return TRUE;
    }
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override {
        if (m_bPressed)
            calls.push_back({'m', view, point});
        return CMouseTool::OnMouseMove(view, flags, point);
    }
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override {
        calls.push_back({'u', view, point});
        CMouseTool::OnLButtonUp(view, flags, point);
        ::ReleaseCapture();
    }
    void CancelDrag(CWnd* view) override {
        calls.push_back({'c', view, POINT{0, 0}});
        CMouseTool::CancelDrag(view);
        ::ReleaseCapture();
    }

    bool hold = true;
    std::vector<Call> calls;
};

class RulerToolTest : public RulerFrameTest {
protected:
    int TimeRowY() { return rowH + rowH / 2; }
    void Command(UINT id) {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    std::int64_t SelFrom() { return doc->GetSelection()->GetFrom().GetTicks64(); }
    std::int64_t SelThru() { return doc->GetSelection()->GetThru().GetTicks64(); }
};

TEST_F(RulerToolTest, AToolHoldingTheRulersPressGetsItsMovesAndReleaseAndOneLettingGoLeavesItToTheRuler) {
    NewProject(1);
    ruler->SetSnapOn(FALSE);
    auto owned = std::make_unique<RulerPressTool>(doc, clips);
    RulerPressTool* tool = owned.get();
    clips->SetTool(std::move(owned));
    tool->SetActive(TRUE);
    const std::int64_t now = ruler->GetNowTime();

    Press(QPoint(100, TimeRowY()));
    ASSERT_EQ(tool->calls.size(), 1u);
    EXPECT_EQ(tool->calls[0].kind, 'd');
    EXPECT_EQ(tool->calls[0].view, static_cast<CWnd*>(ruler)) << "the ruler is the tool's view";
    EXPECT_EQ(tool->calls[0].at.x, 100);
    EXPECT_EQ(tool->calls[0].at.y, TimeRowY());
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kIdle) << "the ruler starts no range";
    MoveTo(QPoint(160, TimeRowY()));
    Release(QPoint(160, TimeRowY()));
    ASSERT_EQ(tool->calls.size(), 3u);
    EXPECT_EQ(tool->calls[1].kind, 'm');
    EXPECT_EQ(tool->calls[1].at.x, 160);
    EXPECT_EQ(tool->calls[2].kind, 'u');
    EXPECT_EQ(tool->calls[2].view, static_cast<CWnd*>(ruler));
    EXPECT_FALSE(tool->IsPressed());
    EXPECT_EQ(ruler->GetNowTime(), now) << "the release was the tool's";
    EXPECT_EQ(SelFrom(), SelThru()) << "no range selected";
    EXPECT_EQ(::GetCapture(), nullptr);

    // Escape during the tool's gesture cancels it.
    Press(QPoint(120, TimeRowY()));
    QTest::keyClick(Widget(), Qt::Key_Escape);
    Pump();
    ASSERT_EQ(tool->calls.size(), 5u);
    EXPECT_EQ(tool->calls[4].kind, 'c');
    EXPECT_FALSE(tool->IsPressed());
    Release(QPoint(120, TimeRowY()));
    EXPECT_EQ(tool->calls.size(), 5u) << "a release after the cancel is the ruler's";
    EXPECT_EQ(ruler->GetNowTime(), now);

    // A tool that answers the press but holds nothing leaves the click to the ruler.
    tool->hold = false;
    Click(QPoint(200, TimeRowY()));
    ASSERT_EQ(tool->calls.size(), 6u);
    EXPECT_EQ(tool->calls[5].kind, 'd');
    EXPECT_EQ(ruler->GetNowTime(), SampleTime(TimeAt(200)));
    // An inactive tool is not offered the press.
    tool->SetActive(FALSE);
    Click(QPoint(240, TimeRowY()));
    EXPECT_EQ(tool->calls.size(), 6u);
    EXPECT_EQ(ruler->GetNowTime(), SampleTime(TimeAt(240)));
}

// The ruler's time row lies where the clips pane's first row does in the pane's own coordinates:
// the pane's row tools, handed such a press, would work on that row's clip.
TEST_F(RulerToolTest, ThePanesRowToolsLeaveTheRulersPressesAlone) {
    NewProject(1);
    ruler->SetSnapOn(FALSE);
    CStream* clip = NoteClip(ids[0], 8.0, 8.0);  // x 80 to 160 in the pane and the ruler
    ASSERT_EQ(frame->GetStateManager()->SetRowHeight(CTVStateManager::kTrackRows, 0, 80, 3), S_OK);
    frame->RefreshPanes();
    Pump();
    RECT row{};
    ASSERT_TRUE(clips->GetRowRect(0, &row));
    ASSERT_LE(row.top, rowH / 2);
    ASSERT_GT(row.bottom, TimeRowY()) << "both ruler rows lie over the first row's place";
    CXTime first;
    clip->GetFirstEventTime(&first);
    const std::int64_t clipAt = first.GetTicks64();
    const std::int32_t steps = History()->GetCount();

    struct Case {
        const char* name;
        UINT command;
    };
    const Case cases[] = {
        {"the default tools", CClipsView::kCmdDefaultTool}, {"the envelope tool", CClipsView::kCmdEnvelopeTool},
        {"the split tool", CClipsView::kCmdSplitTool},      {"the mute tool", CClipsView::kCmdMuteTool},
        {"the zoom tool", CClipsView::kCmdZoomTool},
    };
    int x = 90;
    for (const Case& c : cases) {
        Command(CClipsView::kCmdDefaultTool);
        if (c.command != CClipsView::kCmdDefaultTool)
            Command(c.command);
        ASSERT_FALSE(clips->GetActiveTools().empty()) << c.name;
        // A drag in the time row selects a range; a click sets the now time.
        Drag(QPoint(x, TimeRowY()), QPoint(x + 40, TimeRowY()));
        EXPECT_EQ(SelFrom(), SampleTime(TimeAt(x))) << c.name;
        EXPECT_EQ(SelThru(), SampleTime(TimeAt(x + 40))) << c.name;
        Click(QPoint(x + 10, TimeRowY()));
        EXPECT_EQ(ruler->GetNowTime(), SampleTime(TimeAt(x + 10))) << c.name;
        // A marker-row click selects the span (no markers: the project) or beeps; no clip edit.
        Click(QPoint(x + 20, rowH / 2));
        clip->GetFirstEventTime(&first);
        EXPECT_EQ(first.GetTicks64(), clipAt) << c.name << ": the clip stays";
        EXPECT_EQ(doc->GetTrackById(ids[0])->GetStreamCount(), 1) << c.name << ": nothing split";
        EXPECT_EQ(History()->GetCount(), steps) << c.name << ": no edit recorded";
        EXPECT_EQ(::GetCapture(), nullptr) << c.name;
        x += 8;
    }
}

}  // namespace
