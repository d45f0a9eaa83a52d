// The piano roll frame in the program: vertical zoom by its commands (Shift: the end steps, each
// enabled only short of its end), by the faders (snapped, one history entry per drag) and by a
// band, a drum grid zoom clamping its top row while a pop restores only the piano roll; the
// piano roll's zoom buttons repeat when held (manual clock) and the drum grid's do not; the tool
// commands check one toolbar button, the zoom tool remembers the tool; the keys of table 198 work
// only with the focus inside the window; previous and next track sets wrap; the rows follow the
// kinds of the tracks with the controller row at most 128 pixels; the scroll-bar controls sit in
// order under the shortened bars and leave a bar too short for them.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

#include "platform/system/clock.h"
#include "platform/ui/input.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

using pr_window_test::PianoRollWindowTest;

// The helpers below drive the frame as a user would, through commands, posted messages and queued
// mouse input, then pump. Their assertions return only from the helper itself, so a test goes on
// after a failed one.
class PianoRollFrameTest : public PianoRollWindowTest {
protected:
    // The repeat hook is static and outlives a test unless it is cleared. It goes before the base
    // class takes the windows down, so that no button calls it meanwhile.
    void TearDown() override {
        CChkBit::SetRepeatIdleHook(nullptr);
        PianoRollWindowTest::TearDown();
    }
    // Gives null when no tracks could be made, so callers assert on the result before they use it.
    // The ids are handed out before that check and are empty in that case.
    CPianoRollViewFrame* Open(int tracks, std::vector<std::int32_t>* ids = nullptr) {
        const auto made = NewProject(tracks);
        if (ids)
            *ids = made;
        return made.empty() ? nullptr : OpenOnAll(made);
    }
    BOOL Enabled(CPianoRollViewFrame* frame, UINT id) {
        CCanDoCmdUI ui;
        return ui.IsCommandEnabled(id, frame->GetHostWindow());
    }
    // With `press` the fader's pressed notification is posted first, as at the start of a drag;
    // without it the call stands for a further move of the same drag. The posted message waits in
    // the queue until Pump, so the frame's state is to be read only after this returns.
    void Fader(CPianoRollViewFrame* frame, UINT id, float value, bool press) {
        auto* fader = dynamic_cast<CZoomFader*>(frame->GetControl(id));
        ASSERT_NE(fader, nullptr);
        if (press)
            ::PostMessageW(frame->GetHostWindow()->m_hWnd, WM_COMMAND,
                           MAKEWPARAM(id, CZoomFader::kPressed),
                           reinterpret_cast<LPARAM>(fader->m_hWnd));
        fader->SetPos(value, TRUE);
        Pump();
    }
    // Holds a scroll-bar button down for `ms` of the manual clock, the pointer over it.
    void Hold(CPianoRollViewFrame* frame, platform::ManualClock& clock, UINT id, std::uint64_t ms) {
        CWnd* button = frame->GetControl(id);
        ASSERT_NE(button, nullptr);
        // A control without room has an empty rectangle and cannot be pressed. The drum grid's
        // buttons are like that until the test opens their row.
        ASSERT_FALSE(Hidden(button));
        const std::uint64_t start = clock.nowMs();
        bool released = false;
        // The hook moves the manual clock 5 ms a call, and that is what makes time pass for the
        // held button. Started at 10000 with 520 ms to hold, it queues the release on the call
        // that finds 10520. The flag keeps later calls from queuing another.
        CChkBit::SetRepeatIdleHook([&] {
            if (clock.nowMs() - start >= ms && !released) {
                platform::ui::QueueMouseButton(button->m_hWnd, POINT{3, 3}, VK_LBUTTON, false);
                released = true;
            }
            clock.advance(5);
        });
        // SetCursorPos takes screen coordinates while the queued button messages take client ones,
        // so the same point is converted to have both agree.
        POINT at{3, 3};
        ::ClientToScreen(button->m_hWnd, &at);
        ::SetCursorPos(at.x, at.y);
        platform::ui::QueueMouseButton(button->m_hWnd, POINT{3, 3}, VK_LBUTTON, true);
        Pump();
        // The hook queues a release only if it is called for long enough. For a button that does
        // not repeat this one ends the press, so that no button stays down for the next step.
        platform::ui::QueueMouseButton(button->m_hWnd, POINT{3, 3}, VK_LBUTTON, false);
        Pump();
        // The hook refers to locals of this call, so it has to be gone before they are.
        CChkBit::SetRepeatIdleHook(nullptr);
    }
    // Screen coordinates let controls with different parent windows be compared edge by edge.
    static RECT ScreenRect(CWnd* wnd) {
        RECT r{};
        ::GetWindowRect(wnd->m_hWnd, &r);
        return r;
    }
    // Goes by an empty rectangle in either direction and does not ask for the window's visible
    // style.
    static bool Hidden(CWnd* wnd) {
        const RECT r = ScreenRect(wnd);
        return r.right == r.left || r.bottom == r.top;
    }
};

TEST_F(PianoRollFrameTest, ZoomCommandsFadersBandsAndHistory) {
    CPianoRollViewFrame* frame = Open(2);
    ASSERT_NE(frame, nullptr);
    // Index 0 is the piano roll and 1 the drum grid. A smaller number means taller rows, so
    // zooming in counts down and zooming out counts up.
    EXPECT_EQ(frame->GetVerticalZoom(0), 2);
    EXPECT_EQ(frame->GetVerticalZoom(1), 12);
    EXPECT_FALSE(Enabled(frame, ID_PR_ZOOM_IN)) << "at 2 the rows are as tall as they go";
    EXPECT_TRUE(Enabled(frame, ID_PR_ZOOM_OUT));

    Command(frame, ID_PR_ZOOM_OUT);
    EXPECT_EQ(frame->GetVerticalZoom(0), 3);
    EXPECT_FLOAT_EQ(dynamic_cast<CZoomFader*>(frame->GetControl(ID_PR_FADER))->GetPos(), 3.0f);
    QWidget* host = platform::ui::qt::widgetOf(frame->GetHostWindow()->m_hWnd);
    // Shift has to be down while the command runs, and up again straight after, or the later
    // commands would jump to an end step too.
    QTest::keyPress(host, Qt::Key_Shift);
    Command(frame, ID_PR_ZOOM_OUT);
    QTest::keyRelease(host, Qt::Key_Shift);
    EXPECT_EQ(frame->GetVerticalZoom(0), 12);
    EXPECT_FALSE(Enabled(frame, ID_PR_ZOOM_OUT));
    EXPECT_TRUE(Enabled(frame, ID_PR_ZOOM_IN));
    Command(frame, ID_PR_ZOOM_OUT);
    EXPECT_EQ(frame->GetVerticalZoom(0), 12) << "a disabled command does nothing";
    ASSERT_EQ(frame->GetZoomHistory().size(), 2u) << "one entry per command";
    // The newest entry comes first, and an entry holds the step before its change: 3 from before
    // the jump to 12, then 2 from before the first command.
    EXPECT_EQ(frame->GetZoomHistory()[0].zoom, 3);
    EXPECT_EQ(frame->GetZoomHistory()[1].zoom, 2);

    // A fader drag: one entry when it begins, the values snapped to steps.
    Fader(frame, ID_PR_FADER, 6.99f, true);
    // The value 6.99 lies just short of 7, halfway between steps 6 and 8, and 2.49 below just
    // short of halfway between 2 and 3. Both must land on the lower step.
    EXPECT_EQ(frame->GetVerticalZoom(0), 6);
    Fader(frame, ID_PR_FADER, 2.49f, false);
    EXPECT_EQ(frame->GetVerticalZoom(0), 2);
    EXPECT_FLOAT_EQ(dynamic_cast<CZoomFader*>(frame->GetControl(ID_PR_FADER))->GetPos(), 2.0f);
    // Two entries from the commands and one from the press; the second move came without a press
    // and adds none.
    EXPECT_EQ(frame->GetZoomHistory().size(), 3u);

    // A band of no height: the end step, no NaN.
    frame->ZoomToRect(0, 30, 30, 20, 40);
    EXPECT_EQ(frame->GetVerticalZoom(0), 2);
    EXPECT_EQ(frame->GetPianoRollTopRow(), 20);
    // Here the band's last two numbers run backwards, from 50 to 40, and the zoom ends at the
    // opposite step. The top row becomes 50, which the pop further down relies on.
    frame->ZoomToRect(0, 30, 30, 50, 40);
    EXPECT_EQ(frame->GetVerticalZoom(0), 12);
    EXPECT_EQ(frame->GetZoomHistory().size(), 5u);

    // The drum grid: its top row clamps to the rows its labels hold (none here); a pop afterwards
    // restores the piano roll only.
    frame->SetTopRow(1, 40);
    Command(frame, ID_PR_DRUM_ZOOM_IN);
    EXPECT_EQ(frame->GetVerticalZoom(1), 8);
    EXPECT_EQ(frame->GetDrumGridTopRow(), 0);
    // Moves the top row away from 50, so that the pop has something to restore. The entry on top
    // was pushed by the drum zoom and holds the piano roll's step 12 and top row 50.
    frame->SetTopRow(0, 33);
    frame->PopZoomHistory();
    EXPECT_EQ(frame->GetVerticalZoom(0), 12) << "the entry the drum zoom pushed: the piano roll's";
    EXPECT_EQ(frame->GetPianoRollTopRow(), 50);
    EXPECT_EQ(frame->GetVerticalZoom(1), 8) << "the drum grid's step stays";
    while (!frame->GetZoomHistory().empty())
        frame->PopZoomHistory();
    EXPECT_EQ(frame->GetVerticalZoom(0), 2) << "back to the step before the first change";
    Command(frame, ID_PR_ZOOM_OUT);
    frame->PopZoomHistory();
    // The command before left a single entry, which the first pop used up; this one meets the
    // empty history.
    frame->PopZoomHistory();
    EXPECT_EQ(frame->GetVerticalZoom(0), 2) << "an empty history does nothing";
}

// Drum names of 40 rows, noting the top row they are given.
class PrfDrumLabels : public CView, public IPianoRollRowLabels {
public:
    // Static because the frame makes the view through its runtime class, and the test can read the
    // row without a pointer to the view. The value -1 means that no row was given yet.
    static inline int lastTop = -1;
    void OnDraw(CDC*) override {}
    void SetLabelTopRow(int row) override { lastTop = row; }
    int GetLabelRowCount() override { return 40; }
    int GetFirstRowOffset() override { return 0; }
};
// Pane classes are registered by address, so this object has to live as long as a frame may create
// panes from it.
const CRuntimeClass kPrfDrumLabelsClass("PrfDrumLabels",
                                        []() -> CWnd* { return new PrfDrumLabels; });

TEST_F(PianoRollFrameTest, DrumGridZoomClampsItsTopRowToTheRowsOfItsLabels) {
    // Has to come before Open, since the panes are made while the window opens. It is taken back
    // right after Open and before the first assertion, so that a failure cannot leave it set for
    // later tests.
    SetPianoRollPaneClass(PianoRollPane::DrumLabels, &kPrfDrumLabelsClass);
    CPianoRollViewFrame* frame = Open(1);
    SetPianoRollPaneClass(PianoRollPane::DrumLabels, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetDrumLabelView(), nullptr);
    // The project has no drum-map track, so the drum row would have no height and no rows would
    // fit in it.
    frame->GetInnerSplitter().SetRowInfo(1, 200, 0);
    frame->GetInnerSplitter().RecalcLayout();
    RECT grid{};
    ::GetClientRect(frame->GetInnerPane(1, 1)->m_hWnd, &grid);
    ASSERT_GT(grid.bottom, 0);
    frame->SetTopRow(1, 35);
    Command(frame, ID_PR_DRUM_ZOOM_IN);
    ASSERT_EQ(frame->GetVerticalZoom(1), 8);
    const int fit = frame->PixelsToRows(1, grid.bottom);
    // Clamping from row 35 happens only if more than 5 of the 40 rows fit. With 12 fitting, for
    // example, 35 + 12 passes 40 and the top row would go back to 28.
    ASSERT_GT(fit, 5);
    EXPECT_EQ(frame->GetDrumGridTopRow(), 40 - fit) << "the last rows of the labels fill the pane";
    EXPECT_EQ(PrfDrumLabels::lastTop, 40 - fit) << "the labels follow";
    frame->SetTopRow(1, 2);
    Command(frame, ID_PR_DRUM_ZOOM_IN);
    EXPECT_EQ(frame->GetDrumGridTopRow(), 2) << "a top row within the labels stays";
}

// The time ruler's place filled by a fake ruler that takes the two time zoom commands.
class PrfRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    // Only commands listed in `handles` are taken by the fake ruler; `offered` then shows what
    // reached it.
    PrfRuler() { handles = {ID_PR_TIME_ZOOM_IN, ID_PR_TIME_ZOOM_OUT}; }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kPrfRulerClass("PrfRuler", []() -> CWnd* { return new PrfRuler; });

TEST_F(PianoRollFrameTest, TimeZoomButtonsAndFaderReachTheRuler) {
    SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kPrfRulerClass);
    CPianoRollViewFrame* frame = Open(1);
    SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
    ASSERT_NE(frame, nullptr);
    auto* ruler = dynamic_cast<PrfRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    platform::ManualClock clock(10000);
    // The hold of 20 ms ends far short of the 500 ms after which a button repeats, so exactly one
    // command is expected.
    Hold(frame, clock, ID_PR_TIME_ZOOM_IN, 20);
    EXPECT_EQ(ruler->offered, (std::vector<UINT>{ID_PR_TIME_ZOOM_IN}));
    Fader(frame, ID_PR_TIME_FADER, 123.75f, true);
    EXPECT_FLOAT_EQ(ruler->zoom, 123.0f) << "the fader's value cut to a whole number";
    EXPECT_EQ(ruler->zoomPushes, 1) << "the drag's beginning goes into the ruler's zoom history";
    Fader(frame, ID_PR_TIME_FADER, 200.0f, false);
    EXPECT_EQ(ruler->zoomPushes, 1) << "value changes add nothing";
    EXPECT_EQ(frame->GetZoomHistory().size(), 0u)
        << "the time fader leaves the rows' history alone";
}

TEST_F(PianoRollFrameTest, PianoRollZoomButtonsRepeatWhenHeldAndTheDrumGridsDoNot) {
    CPianoRollViewFrame* frame = Open(1);
    ASSERT_NE(frame, nullptr);
    platform::ManualClock clock(10000);
    // Just past the first repeat: the step goes from 2 to 3 on the press and from 3 to 4 at 500
    // ms.
    Hold(frame, clock, ID_PR_ZOOM_OUT, 520);
    EXPECT_EQ(frame->GetVerticalZoom(0), 4) << "at once and again after 500 ms";
    // The drum row opened by hand (no drum-map tracks here), so that its buttons show.
    frame->GetInnerSplitter().SetRowInfo(1, 200, 0);
    frame->GetInnerSplitter().RecalcLayout();
    Hold(frame, clock, ID_PR_DRUM_ZOOM_IN, 520);
    // One step in from 12 is 8; a repeat within the same 520 ms would have gone below it.
    EXPECT_EQ(frame->GetVerticalZoom(1), 8) << "once only";
}

TEST_F(PianoRollFrameTest, ToolCommandsCheckOneButtonAndTheZoomToolRemembersTheTool) {
    CPianoRollViewFrame* frame = Open(1);
    ASSERT_NE(frame, nullptr);
    CFlatBar* bar = frame->GetToolBar();
    ASSERT_NE(bar, nullptr);
    // A command that the bar does not hold gives a negative index and counts as unchecked, without
    // asking for the style of a button that is not there.
    auto checked = [&](UINT id) {
        const int index = bar->CommandToIndex(id);
        return index >= 0 && (bar->GetButtonStyle(index) & TBBS_CHECKED) != 0;
    };
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolSelect);
    Command(frame, ID_PR_TOOL_ERASE);
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolErase);
    for (UINT id : CPianoRollViewFrame::kToolCommands)
        EXPECT_EQ(checked(id), id == ID_PR_TOOL_ERASE) << id;
    // The line tool draws through a pencil of its own, yet only its button is checked.
    Command(frame, ID_PR_TOOL_LINE);
    for (UINT id : CPianoRollViewFrame::kToolCommands)
        EXPECT_EQ(checked(id), id == ID_PR_TOOL_LINE) << id;
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->GetNoteTool(), nullptr);
    EXPECT_EQ(grid->GetNoteTool()->GetId(), 500);
    // The remembered tool must differ from the select tool, which is what the zoom tool shows
    // while it is on; otherwise its return could not be seen.
    Command(frame, ID_PR_TOOL_ERASE);

    Command(frame, ID_PR_ZOOM_TOOL);
    EXPECT_TRUE(frame->IsZoomToolOn());
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolSelect);
    EXPECT_EQ(dynamic_cast<CChkBit*>(frame->GetControl(ID_PR_ZOOM_TOOL))->GetCheck(), 1);
    Command(frame, ID_PR_ZOOM_TOOL);
    EXPECT_FALSE(frame->IsZoomToolOn());
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolErase);

    // No tool has this number, so every button is left unchecked. GetCheckedTool still answers
    // with the select tool, so its result alone does not tell whether that button is checked.
    frame->SelectTool(99);
    for (UINT id : CPianoRollViewFrame::kToolCommands)
        EXPECT_FALSE(checked(id)) << id;
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolSelect)
        << "none checked: the select tool";
}

TEST_F(PianoRollFrameTest, KeysWorkOnlyWithTheFocusInsideTheWindow) {
    CPianoRollViewFrame* frame = Open(2);
    ASSERT_NE(frame, nullptr);
    HWND list = ListOf(frame).m_hWnd;
    ::SetFocus(list);
    // The key goes to the track list and not to the note grid, to show that the focus may be
    // anywhere inside the window.
    vexil_test::typeKey(list, Qt::Key_E, {});
    Pump();
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolErase) << "E in the track list";
    vexil_test::typeKey(list, Qt::Key_Down, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(frame->GetVerticalZoom(0), 3) << "Ctrl+Down: shorter rows";

    CTrackView* strips = Strips();
    ASSERT_NE(strips, nullptr);
    ::SetFocus(strips->m_hWnd);
    // The erase tool is still on from the E above. The check tells something only as long as D
    // would choose a different tool inside the window.
    vexil_test::typeKey(strips->m_hWnd, Qt::Key_D, {});
    Pump();
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolErase) << "D in the track view";
}

TEST_F(PianoRollFrameTest, TheFocusGoesToThePaneOfTheCurrentTrack) {
    CPianoRollViewFrame* frame = Open(1);
    ASSERT_NE(frame, nullptr);
    auto* host = dynamic_cast<CFrameWnd*>(frame->GetHostWindow());
    ASSERT_NE(host, nullptr);
    // Starts from the wrong view on purpose, so that the move to the piano roll can only come from
    // the frame window getting the focus. Inner pane rows are 1 for the drum grid, 2 for the piano
    // roll and 3 for the controllers.
    host->SetActiveView(frame->GetTrackListView(), FALSE);
    ::SetFocus(host->m_hWnd);
    Pump();
    EXPECT_EQ(host->GetActiveView(), frame->GetInnerPane(2, 1))
        << "a note track: the piano roll's place";
    EXPECT_EQ(::GetFocus(), frame->GetInnerPane(2, 1)->m_hWnd);
}

TEST_F(PianoRollFrameTest, PreviousAndNextTrackSetsWrapAndRetitle) {
    std::vector<std::int32_t> ids;
    const auto made = NewProject(3);
    ASSERT_EQ(made.size(), 3u);
    // Opened on the last of three tracks alone, so that the first step forward already wraps.
    CPianoRollViewFrame* frame = OpenOnAll({made[2]});
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{made[2]}));
    Command(frame, ID_PR_NEXT_TRACKS);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{made[0]}))
        << "past the last: the first";
    // The list's entries end with a -1 after the tracks.
    EXPECT_EQ(Entries(frame), (std::vector<std::int32_t>{made[0], -1}));
    CString caption;
    frame->GetHostWindow()->GetWindowText(caption);
    EXPECT_NE(std::u16string(caption.GetString()).find(u" - Piano Roll - T0"),
              std::u16string::npos);
    Command(frame, ID_PR_PREVIOUS_TRACKS);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{made[2]}))
        << "before the first: the last";
    Command(frame, ID_PR_PREVIOUS_TRACKS);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{made[1]}));
    // The current track moves along with the set and does not stay on a track that has left the
    // list.
    EXPECT_EQ(frame->GetCurrentTrack(0), made[1]);
}

TEST_F(PianoRollFrameTest, RowsFollowTheTrackKindsAndTheControllerRowStaysShort) {
    CPianoRollViewFrame* frame = Open(2);
    ASSERT_NE(frame, nullptr);
    CSplitterWndEx& inner = frame->GetInnerSplitter();
    EXPECT_EQ(inner.RowInfo(1).nCurSize, 0) << "no drum-map tracks: no drum row";
    EXPECT_GT(inner.RowInfo(2).nCurSize, 200);
    // The arguments are the drum, piano roll and controller heights. The 500 is cut to the
    // controller row's limit, while the drum height of 100 has no effect because no listed track
    // is on a drum map.
    frame->ApplyRowHeights(100, 100, 500);
    EXPECT_LE(inner.RowInfo(3).nCurSize, CPianoRollViewFrame::kMaxControllerRow);
    EXPECT_GT(inner.RowInfo(3).nCurSize, 0);
    EXPECT_EQ(inner.RowInfo(1).nCurSize, 0);
    // A controller height of 0 closes the row; no minimum is forced on it.
    frame->ApplyRowHeights(100, 100, 0);
    EXPECT_EQ(inner.RowInfo(3).nCurSize, 0);
}

// The project seen with some of its tracks on a drum map, as the rows are laid out for them.
class PrfDrumProject : public IPianoRollProject {
public:
    // Answers from the document except for the drum map, which comes from the given ids. The
    // document is not owned and has to outlive this object.
    PrfDrumProject(CQuorvaneDoc* doc, std::vector<std::int32_t> drums)
        : doc_(doc), drums_(std::move(drums)) {}
    std::int32_t TrackCount() override { return doc_->GetTrackCount(FALSE); }
    std::int32_t TrackIdAt(std::int32_t p) override { return doc_->GetTrackIdAt(p, FALSE); }
    std::int32_t PositionOf(std::int32_t id) override {
        // The track is looked up first, so an unknown id gives -1 and the document is not asked
        // for its index.
        return doc_->HasTrack(id) ? doc_->GetTrackIndex(id) : -1;
    }
    std::int32_t DrumMapOf(std::int32_t id) override {
        // A map number of 0 already means being on a drum map; only -1 stands for none.
        return std::find(drums_.begin(), drums_.end(), id) != drums_.end() ? 0 : -1;
    }
    std::int32_t DocumentCurrentTrack() override { return doc_->GetCurrentTrack(); }

private:
    CQuorvaneDoc* doc_;
    std::vector<std::int32_t> drums_;
};

TEST_F(PianoRollFrameTest, RowHeightsForDrumOnlyNoteOnlyAndMixedLists) {
    std::vector<std::int32_t> ids;
    CPianoRollViewFrame* frame = Open(3, &ids);
    ASSERT_NE(frame, nullptr);
    PrfDrumProject project(doc_, {ids[0], ids[1]});
    // The frame is given the address of a local object, so the test takes it back at its end,
    // before `project` is destroyed.
    frame->Tracks().SetProject(&project);
    CSplitterWndEx& inner = frame->GetInnerSplitter();
    struct Case {
        std::vector<std::int32_t> tracks;
        bool drumRow, noteRow;
    };
    // The first two tracks are on the drum map and the third is not, which gives a drum-only, a
    // note-only and a mixed list.
    const Case cases[] = {
        {{ids[0], ids[1]}, true, false}, {{ids[2]}, false, true}, {{ids[0], ids[2]}, true, true}};
    for (const Case& c : cases) {
        // The `false` makes the list just these tracks. If they were added to the earlier ones,
        // the second case would still have a drum row.
        ASSERT_TRUE(frame->Tracks().AddTracks(c.tracks, false));
        frame->ApplyRowHeights(100, 100, 60);
        EXPECT_EQ(inner.RowInfo(1).nCurSize > 0, c.drumRow) << c.tracks.size();
        EXPECT_EQ(inner.RowInfo(2).nCurSize > 0, c.noteRow) << c.tracks.size();
        EXPECT_EQ(inner.RowInfo(3).nCurSize, 60);
        // The drum row is held to its given 100 pixels only when both kinds share the space, so
        // the exact height is checked for the mixed list alone.
        if (c.drumRow && c.noteRow) {
            EXPECT_EQ(inner.RowInfo(1).nCurSize, 100) << "the remembered drum height";
            EXPECT_GT(inner.RowInfo(2).nCurSize, 100) << "the piano roll the rest";
        }
    }
    frame->Tracks().SetProject(nullptr);
}

TEST_F(PianoRollFrameTest, ScrollBarControlsSitInOrderAndLeaveShortBars) {
    CPianoRollViewFrame* frame = Open(1);
    ASSERT_NE(frame, nullptr);
    // Listed from top to bottom as the controls sit on screen; the loop below compares each one's
    // lower edge with the next one's upper edge.
    const UINT column[4] = {ID_PR_ZOOM_TOOL, ID_PR_ZOOM_OUT, ID_PR_FADER, ID_PR_ZOOM_IN};
    for (UINT id : column)
        ASSERT_FALSE(Hidden(frame->GetControl(id))) << id;
    // Downwards under the shortened bar: tool, zoom out, the 8-pixel fader, zoom in.
    for (int i = 0; i + 1 < 4; ++i)
        EXPECT_EQ(ScreenRect(frame->GetControl(column[i])).bottom,
                  ScreenRect(frame->GetControl(column[i + 1])).top);
    const RECT fader = ScreenRect(frame->GetControl(ID_PR_FADER));
    EXPECT_EQ(fader.bottom - fader.top, 8);
    // The time controls run from left to right, so here the 8 pixels are the fader's width, with
    // zoom out touching its left edge and zoom in its right.
    const RECT time = ScreenRect(frame->GetControl(ID_PR_TIME_FADER));
    EXPECT_EQ(time.right - time.left, 8);
    EXPECT_EQ(ScreenRect(frame->GetControl(ID_PR_TIME_ZOOM_OUT)).right, time.left);
    EXPECT_EQ(ScreenRect(frame->GetControl(ID_PR_TIME_ZOOM_IN)).left, time.right);
    EXPECT_TRUE(Hidden(frame->GetControl(ID_PR_DRUM_FADER))) << "the drum row has no height";

    // A window too low for the piano roll row's controls.
    ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 900, 140, TRUE);
    // The new layout has to be processed before the rectangles are read.
    Pump();
    for (UINT id : column)
        EXPECT_TRUE(Hidden(frame->GetControl(id))) << id;
    ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
    // Back at 600 pixels high the same controls must get their room again, so being left out of a
    // short bar is not lasting.
    Pump();
    for (UINT id : column)
        EXPECT_FALSE(Hidden(frame->GetControl(id))) << id;
}

}  // namespace
