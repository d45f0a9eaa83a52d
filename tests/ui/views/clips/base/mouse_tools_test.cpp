// The two tool bases driven by real mouse and key input on a host view in a splitter: CTool's
// latched modifiers, buttons, capture and cursor; CMouseTool's gestures, the host's walk over
// its tools, the hit record, the modifiers of moves, and the streams under a point.
#include <gtest/gtest.h>

#include "tests/ui/views/clips/base/tool_host_fixture.h"

namespace {

using tool_host_test::kQuarter;
using tool_host_test::ProbeTool;
using tool_host_test::ToolHost;
using tool_host_test::ToolHostTest;

// Real mouse and key events reach the tools through the fixture's host view, and each step checks
// what the tool or host stored. Plain CTool objects hang on host->tool, while CMouseTool probes go
// into host->tools, which the host offers each message in list order. A press or double click
// records the hit and writes the tool's id to the host's m_nPressedToolId; a release or cancel
// puts that back to 0. The stream tests need no input: they call CollectStreamsAt with points on
// the fixture's rows.
class MouseToolsTest : public ToolHostTest {};

TEST_F(MouseToolsTest, ToolLatchesModifiersAtTheFirstPressOnly) {
    CTool tool(-1, nullptr);
    host->tool = &tool;
    // Alt goes down as a key of its own and is up again before the checks, so the 0x8000 read
    // below can only come from the value stored at the press.
    AltDown();
    Press(QPoint(30, 20), Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    AltUp();
    // After a press the getters return masks, not booleans: 8 and 4 are MK_CONTROL and MK_SHIFT.
    // Idle moves of a CMouseTool store 1 instead, so callers should only test for nonzero.
    EXPECT_EQ(tool.IsCtrl(), 8);
    EXPECT_EQ(tool.IsShift(), 4);
    EXPECT_EQ(tool.IsAlt(), 0x8000);
    EXPECT_TRUE(tool.IsLeftDown());
    EXPECT_EQ(::GetCapture(), host->GetSafeHwnd());

    // A right press during the left drag keeps the first latch.
    Press(QPoint(32, 20), {}, Qt::RightButton);
    EXPECT_TRUE(tool.IsRightDown());
    // The right press carried no modifiers, so a second latch would have turned these three values
    // to 0.
    EXPECT_EQ(tool.IsCtrl(), 8);
    EXPECT_EQ(tool.IsShift(), 4);
    EXPECT_EQ(tool.IsAlt(), 0x8000);

    // Releasing either button drops the latch, even though the left button is still held here.
    Release(QPoint(32, 20), {}, Qt::RightButton);
    EXPECT_FALSE(tool.IsRightDown());
    EXPECT_EQ(tool.IsCtrl(), 0) << "a release clears the latch";
    Release(QPoint(32, 20));
    EXPECT_FALSE(tool.IsLeftDown());
    EXPECT_EQ(::GetCapture(), nullptr) << "the view's capture goes back";

    // The next gesture latches afresh.
    Press(QPoint(40, 20), Qt::ShiftModifier);
    EXPECT_EQ(tool.IsShift(), 4);
    EXPECT_EQ(tool.IsCtrl(), 0);
    EXPECT_EQ(tool.IsAlt(), 0);
    Release(QPoint(40, 20));
    // The tool is a local object, so the host must let go of it before the test returns.
    host->tool = nullptr;
}

TEST_F(MouseToolsTest, ToolReleasesOnlyTheViewsOwnCapture) {
    CTool tool(-1, nullptr);
    host->tool = &tool;
    Press(QPoint(30, 20));
    ::SetCapture(top.GetSafeHwnd());
    // The button state is cleared in any case; only the release of the capture depends on who
    // holds it.
    tool.OnCancel(host);
    EXPECT_FALSE(tool.IsLeftDown());
    EXPECT_EQ(::GetCapture(), top.GetSafeHwnd()) << "another window's capture stays";
    ::ReleaseCapture();
    host->tool = nullptr;
}

TEST_F(MouseToolsTest, DestroyingAToolWhoseCursorShowsLeavesTheArrow) {
    const HCURSOR arrow = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    const HCURSOR cross = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_CROSS));
    const HCURSOR beam = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_IBEAM));
    auto tool = std::make_unique<CTool>(-1, cross);
    host->tool = tool.get();
    MoveWith(QPoint(60, 30), {});
    EXPECT_EQ(::GetCursor(), cross) << "a move shows the tool's cursor";
    // The host is detached first so that it keeps no pointer to the deleted tool. The cross is
    // still showing at that point, which is the case the destructor has to handle.
    host->tool = nullptr;
    tool.reset();
    EXPECT_EQ(::GetCursor(), arrow);

    // A tool whose cursor is not showing leaves the cursor alone.
    ::SetCursor(beam);
    // This tool never showed its cross, and the current cursor is the beam, so its destructor
    // finds nothing of its own to replace.
    auto other = std::make_unique<CTool>(-1, cross);
    other.reset();
    EXPECT_EQ(::GetCursor(), beam);
    // A tool without a cursor sets none.
    CTool bare(-1, nullptr);
    bare.SetCursor();
    EXPECT_EQ(::GetCursor(), beam);
}

TEST_F(MouseToolsTest, GesturesMarkThePressedToolAndEveryEndResetsIt) {
    // The probes are allocated with new and not deleted here, because the host destroys the tools
    // in its list along with its window.
    auto* envelope = new ProbeTool(CMouseTool::kEnvelopeTool, doc.get(), host);
    auto* scrub = new ProbeTool(CMouseTool::kScrubTool, doc.get(), host);
    host->tools = {envelope, scrub};
    envelope->SetActive(TRUE);
    scrub->SetActive(TRUE);

    // Neither consumes: both see the press, the later one holds the mark, the host runs its own.
    Press(QPoint(50, 55));
    EXPECT_EQ(envelope->presses, 1);
    EXPECT_EQ(scrub->presses, 1);
    // Each tool that sees the press overwrites the mark, so with nobody consuming it the last one
    // in the list, scrub, is left as the owner.
    EXPECT_EQ(host->m_nPressedToolId, CMouseTool::kScrubTool);
    EXPECT_EQ(host->ownHandling, 1);
    EXPECT_TRUE(scrub->IsPressed());
    const CToolHit& hit = scrub->GetHit();
    EXPECT_EQ(hit.x, 50);
    EXPECT_EQ(hit.y, 55);
    EXPECT_EQ(hit.row, 1);
    EXPECT_EQ(hit.lane, 0);
    // x 50 at 10 pixels a quarter is 5 quarters; y 55 falls in the second row, which starts at 40.
    EXPECT_EQ(hit.time, 5 * kQuarter) << "10 pixels a quarter, not snapped";
    EXPECT_EQ(hit.anchorRow, -1) << "tools leave the anchor alone";
    Release(QPoint(50, 55));
    EXPECT_EQ(host->m_nPressedToolId, 0);
    EXPECT_FALSE(envelope->IsPressed());

    // The first tool that consumes stops the walk and the host's own handling.
    envelope->consumePresses = true;
    Press(QPoint(12, 25));
    EXPECT_EQ(envelope->presses, 2);
    EXPECT_EQ(scrub->presses, 1);
    // Still 1 from the first press: a consumed press skips the host's own handling as well as the
    // tools further down the list.
    EXPECT_EQ(host->ownHandling, 1);
    EXPECT_EQ(envelope->GetHit().row, 0);
    EXPECT_EQ(envelope->GetHit().lane, 1) << "the lower of track 1's two lanes";
    EXPECT_EQ(host->m_nPressedToolId, CMouseTool::kEnvelopeTool);

    // Ending a gesture resets the mark even when another tool set it.
    scrub->OnRButtonDown(host, 0, POINT{12, 25});
    EXPECT_EQ(host->m_nPressedToolId, CMouseTool::kScrubTool);
    envelope->CancelDrag(host);
    EXPECT_EQ(host->m_nPressedToolId, 0);
    EXPECT_FALSE(envelope->IsPressed());
    // The left button is still down after the cancel; this release lets the next press start a new
    // gesture.
    Release(QPoint(12, 25));

    // An inactive tool is not offered the message.
    scrub->SetActive(FALSE);
    // Envelope has to let presses through again, otherwise scrub would miss the press whether or
    // not it is active.
    envelope->consumePresses = false;
    Press(QPoint(12, 25));
    EXPECT_EQ(scrub->presses, 1);
    Release(QPoint(12, 25));
}

// Counts the double clicks that reach it.
class DoubleClickProbe final : public CMouseTool {
public:
    DoubleClickProbe(CQuorvaneDoc* doc, CToolView* view) : CMouseTool(CMouseTool::kSplitTool, nullptr, doc, view) {}
    // The base runs first, so the values copied afterwards show the state it set up. They are
    // copied here because the release that follows resets them.
    BOOL OnLButtonDblClk(CWnd* view, UINT flags, POINT point) override {
        CMouseTool::OnLButtonDblClk(view, flags, point);
        ++doubleClicks;
        pressedAtDoubleClick = IsPressed();
        markAtDoubleClick = m_pToolView->m_nPressedToolId;
        return FALSE;
    }
    int doubleClicks = 0;
    BOOL pressedAtDoubleClick = FALSE;
    std::int32_t markAtDoubleClick = 0;
};

TEST_F(MouseToolsTest, ADoubleClickBeginsAGestureLikeAPress) {
    auto* tool = new DoubleClickProbe(doc.get(), host);
    host->tools = {tool};
    tool->SetActive(TRUE);
    QTest::mouseDClick(Widget(), Qt::LeftButton, Qt::ControlModifier, QPoint(30, 45));
    tool_host_test::pumpHost();
    ASSERT_EQ(tool->doubleClicks, 1);
    EXPECT_TRUE(tool->pressedAtDoubleClick);
    EXPECT_EQ(tool->markAtDoubleClick, CMouseTool::kSplitTool);
    EXPECT_EQ(tool->GetHit().row, 1);
    // x 30 is 3 quarters and y 45 lies in the second row, so a double click fills the hit record
    // just as a press does.
    EXPECT_EQ(tool->GetHit().time, 3 * kQuarter);
    Release(QPoint(30, 45));
    EXPECT_EQ(host->m_nPressedToolId, 0) << "the release after it ends the gesture";
    EXPECT_FALSE(tool->IsPressed());
}

TEST_F(MouseToolsTest, MovesLatchModifiersOnlyWhileIdle) {
    auto* tool = new ProbeTool(CMouseTool::kFadeTool, doc.get(), host);
    host->tools = {tool};
    tool->SetActive(TRUE);
    MoveWith(QPoint(70, 10), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(tool->IsShift(), 1);
    EXPECT_EQ(tool->IsCtrl(), 1);
    EXPECT_EQ(tool->GetLastPoint().x, 70);
    MoveWith(QPoint(72, 10), {});
    EXPECT_EQ(tool->IsShift(), 0) << "every idle move latches";

    // This press latches no modifiers, so the Shift held in the next move would show up if moves
    // still latched during a drag. The last point does keep following the pointer.
    Press(QPoint(72, 10));
    MoveWith(QPoint(90, 12), Qt::ShiftModifier, Qt::LeftButton);
    EXPECT_EQ(tool->IsShift(), 0) << "a key pressed during the drag does not change how it ends";
    EXPECT_EQ(tool->GetLastPoint().x, 90);
    EXPECT_EQ(tool->GetLastPoint().y, 12);
    Release(QPoint(90, 12));
}

TEST_F(MouseToolsTest, HostsDeleteTheirToolsThroughTheBase) {
    int destroyed = 0;
    host->tools = {new ProbeTool(CMouseTool::kEnvelopeTool, doc.get(), host, &destroyed),
                   new ProbeTool(CMouseTool::kMuteTool, doc.get(), host, &destroyed)};
    host->DestroyWindow();
    // The window is gone, so the fixture's pointer is cleared to keep later code from using it.
    host = nullptr;
    EXPECT_EQ(destroyed, 2);
}

TEST_F(MouseToolsTest, StreamsAtAPointKeepTheHitLaneAndDropLockedClips) {
    Track(1)->SetLayersOn(1);
    Track(1)->SetLayerCount(2);
    CStream* upper = Clip(1, 0, 9600, 0);
    CStream* lower = Clip(1, 0, 9600, 1);
    CStream* locked = Clip(1, 0, 9600, 1);
    Lock(locked);
    Clip(1, 20000, 960, 1);  // elsewhere in time
    ProbeTool tool(CMouseTool::kEnvelopeTool, doc.get(), host);

    CStreamPtrArray streams;
    // Starting at -1, which counts as true, makes the EXPECT_FALSE below prove that the call
    // really wrote the flag.
    BOOL lowerHalf = -1;
    EXPECT_TRUE(tool.CollectStreamsAt(streams, &lowerHalf, POINT{50, 25}));
    // Each other clip fails one test: upper is in the wrong lane, locked is locked, and the last
    // one lies at another time.
    EXPECT_EQ(streams, CStreamPtrArray{lower});
    EXPECT_FALSE(lowerHalf) << "y 25 lies above the middle of the lane 20..40";
    // The call appends to the list it is given, so the list is emptied between queries.
    streams.clear();
    EXPECT_TRUE(tool.CollectStreamsAt(streams, &lowerHalf, POINT{50, 35}));
    // The lane 20..40 has its middle at 30, so y 35 is in the lower half.
    EXPECT_TRUE(lowerHalf);
    streams.clear();
    EXPECT_TRUE(tool.CollectStreamsAt(streams, nullptr, POINT{50, 5}));
    EXPECT_EQ(streams, CStreamPtrArray{upper});

    // With the layers hidden every clip counts as lane 0 and the whole row is one lane.
    Track(1)->SetLayersOn(0);
    // The host's row data is kept apart from the track's layer setting, so both have to change
    // together.
    host->rows[0].lanes = 1;
    streams.clear();
    EXPECT_TRUE(tool.CollectStreamsAt(streams, nullptr, POINT{50, 25}));
    // The locked clip stays out here too; hiding the layers lifts only the lane test.
    EXPECT_EQ(streams, (CStreamPtrArray{upper, lower}));

    // Nothing there, or below the last row.
    streams.clear();
    EXPECT_FALSE(tool.CollectStreamsAt(streams, nullptr, POINT{50, 55}));
    EXPECT_TRUE(streams.empty());
    EXPECT_FALSE(tool.CollectStreamsAt(streams, nullptr, POINT{50, 170}));
}

TEST_F(MouseToolsTest, AFolderRowOfAHostThatIsNoClipsPaneAddsNothing) {
    CStream* other = Clip(3, 0, 9600);
    ProbeTool tool(CMouseTool::kEnvelopeTool, doc.get(), host);
    CStreamPtrArray streams;
    EXPECT_FALSE(tool.CollectStreamsAt(streams, nullptr, POINT{50, 80}));
    EXPECT_TRUE(streams.empty());
    streams.push_back(other);
    // The result tells whether the list holds anything after the call, not whether this call added
    // something. Callers that need the latter must pass an empty list.
    EXPECT_TRUE(tool.CollectStreamsAt(streams, nullptr, POINT{50, 80})) << "the list held an entry already";
    EXPECT_EQ(streams, CStreamPtrArray{other});

    EXPECT_TRUE(tool.IsOverNonTrackRow(POINT{50, 80}));
    EXPECT_FALSE(tool.IsOverNonTrackRow(POINT{50, 50}));
    EXPECT_FALSE(tool.IsOverNonTrackRow(POINT{50, 170})) << "no row";
}

// A host that is a clips pane: it tells the tools what it draws on its folder rows.
class ClipsLikeHost final : public ToolHost, public IFolderStreamSource {
public:
    // Replaces the contents of the output list with the preset streams and notes the arguments, so
    // a test can check what the tool asked for.
    int CollectFolderStreamsAt(int x, std::int32_t folderId, std::vector<CStream*>* out) override {
        asked.push_back({x, folderId});
        *out = drawn;
        return static_cast<int>(drawn.size());
    }
    std::vector<CStream*> drawn;
    std::vector<std::pair<int, std::int32_t>> asked;
};

TEST_F(MouseToolsTest, AFolderRowOfAClipsPaneGivesItsUnlockedStreams) {
    auto* pane = new ClipsLikeHost;  // never a window: the tool only asks it
    // With the same rows and ruler as the real host, y 80 is again the folder row.
    pane->rows = host->rows;
    pane->m_pRuler = &ruler;
    CStream* a = Clip(2, 0, 960);
    CStream* b = Clip(3, 0, 960);
    Lock(b);
    pane->drawn = {a, b};
    ProbeTool tool(CMouseTool::kMuteTool, doc.get(), pane);
    CStreamPtrArray streams;
    EXPECT_TRUE(tool.CollectStreamsAt(streams, nullptr, POINT{44, 80}));
    // The pane hands over both streams, and the tool itself drops the locked one.
    EXPECT_EQ(streams, CStreamPtrArray{a});
    ASSERT_EQ(pane->asked.size(), 1u);
    // The pane is asked once, with the pixel x as given rather than a time, and with the folder's
    // id.
    EXPECT_EQ(pane->asked[0], (std::pair<int, std::int32_t>{44, 900}));
    delete pane;
}

TEST_F(MouseToolsTest, LockedClipsAndTheTimeReadout) {
    CStream* free = Clip(2, 0, 960);
    CStream* locked = Clip(2, 960, 960);
    Lock(locked);
    EXPECT_FALSE(CMouseTool::IsClipLocked(free));
    EXPECT_TRUE(CMouseTool::IsClipLocked(locked));
    // A stream with no clip attached counts as unlocked, and so does a null pointer.
    CStream* bare = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    EXPECT_FALSE(CMouseTool::IsClipLocked(bare));
    EXPECT_FALSE(CMouseTool::IsClipLocked(nullptr));

    ProbeTool tool(CMouseTool::kScrubTool, doc.get(), host);
    tool.ShowTimeTip(7 * kQuarter);
    EXPECT_EQ(host->readout.shown, std::vector<std::int64_t>{7 * kQuarter});
    // A tool without a view has no readout to write to, so the call does nothing and the list
    // keeps its single entry.
    ProbeTool loose(CMouseTool::kScrubTool, doc.get(), nullptr);
    loose.ShowTimeTip(kQuarter);
    EXPECT_EQ(host->readout.shown.size(), 1u);
}

}  // namespace
