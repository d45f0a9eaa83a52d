// Clicks in the clips pane of the real track view: the selection rules of a click on a clip by
// whether the press grabbed selected material and by Ctrl and Shift, the painted frame of the
// clip left selected, the now time moved to the snapped click only while stopped, without
// modifiers and with "SetNowOnLeftClick", nothing beyond the press's selection while
// recording, a Ctrl+click under the mute tool starting a time band, Alt+Shift clicks moving
// the selected range's start or end, and clicks on a collapsed folder's bar taking its clips.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include "tests/support/fake_audio_event.h"

namespace clips_input_test {
namespace {

using ClipsViewClickTest = ClipsInputTest;

TEST_F(ClipsViewClickTest, ClickRulesByGrabAndModifiers) {
    CStream* a = Clip(101, 2, 4);
    CStream* b = Clip(102, 2, 4);
    struct Case {
        const char* name;
        bool aSelectedBefore;  // the press grabs selected material (the drag is armed)
        Qt::KeyboardModifiers mods;
        std::set<CStream*> after;
    };
    const std::vector<Case> cases = {
        {"armed, plain: the clip alone", true, {}, {a}},
        {"armed, Ctrl: deselected", true, Qt::ControlModifier, {b}},
        {"armed, Ctrl+Shift: deselected", true, Qt::ControlModifier | Qt::ShiftModifier, {b}},
        {"armed, Shift: nothing more", true, Qt::ShiftModifier, {a, b}},
        {"not armed, plain: the press made it the only one", false, {}, {a}},
        {"not armed, Ctrl: added", false, Qt::ControlModifier, {a, b}},
        {"not armed, Shift: added by the press", false, Qt::ShiftModifier, {a, b}},
        {"not armed, Ctrl+Shift: added", false, Qt::ControlModifier | Qt::ShiftModifier, {a, b}},
    };
    for (const Case& c : cases) {
        Sel()->SelectNone();
        Sel()->SelectClip(b);
        if (c.aSelectedBefore)
            Sel()->SelectClip(a);
        Click(QPoint(X(3), Y(0)), c.mods);
        EXPECT_EQ(SelectedOf({a, b}), c.after) << c.name;
        EXPECT_EQ(::GetCapture(), nullptr) << c.name;
    }
}

TEST_F(ClipsViewClickTest, ASelectedClipAmongOthersClickedPlainlyStaysAloneSelectedAndDrawsSo) {
    CStream* a = Clip(101, 2, 4);
    CStream* b = Clip(102, 2, 4);
    CStream* c = Clip(103, 8, 2);
    for (CStream* s : {a, b, c})
        Sel()->SelectClip(s);
    Paint();
    const RECT ra = ClipRect(0, a), rb = ClipRect(1, b);
    const COLORREF white = RGB(255, 255, 255);
    ASSERT_EQ(Pixel(ra.left, (ra.top + ra.bottom) / 2), white) << "selected clips are framed in white";
    ASSERT_EQ(Pixel(rb.left, (rb.top + rb.bottom) / 2), white);
    Click(QPoint(X(3), Y(1)));
    EXPECT_EQ(SelectedOf({a, b, c}), std::set<CStream*>{b});
    Paint();
    EXPECT_NE(Pixel(ra.left, (ra.top + ra.bottom) / 2), white);
    EXPECT_EQ(Pixel(rb.left, (rb.top + rb.bottom) / 2), white);
}

TEST_F(ClipsViewClickTest, TheNowTimeFollowsAClickOnlyWhileStoppedPlainAndAllowed) {
    Clip(101, 2, 4);
    ruler_->snapOn = TRUE;
    ruler_->snapAmount = 960;
    const QPoint onClip(X(3.4), Y(0));
    struct Case {
        const char* name;
        bool playing;
        BOOL setNowOnLeftClick;
        Qt::KeyboardModifiers mods;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"stopped, plain", false, TRUE, {}, true},
        {"playing", true, TRUE, {}, false},
        {"option off", false, FALSE, {}, false},
        {"Ctrl", false, TRUE, Qt::ControlModifier, false},
        {"Shift", false, TRUE, Qt::ShiftModifier, false},
    };
    for (const Case& c : cases) {
        ruler_->now = 0;
        GetQuorvaneApp()->m_bPlaying = c.playing ? 1 : 0;
        frame_->SetNowOnLeftClick(c.setNowOnLeftClick);
        Click(onClip, c.mods);
        EXPECT_EQ(ruler_->now, c.moves ? 3 * kQuarter : 0) << c.name << ": the snapped time under the click";
    }
    // A click on empty space moves it on release, and clears the selection.
    GetQuorvaneApp()->m_bPlaying = 0;
    frame_->SetNowOnLeftClick(TRUE);
    CStream* other = Clip(102, 2, 4);
    Sel()->SelectClip(other);
    Click(QPoint(X(7.6), Y(2)));
    EXPECT_EQ(ruler_->now, 8 * kQuarter);
    EXPECT_TRUE(Sel()->IsEmpty());
    // While playing such a click only ends the gesture.
    GetQuorvaneApp()->m_bPlaying = 1;
    Click(QPoint(X(5.2), Y(2)));
    EXPECT_EQ(ruler_->now, 8 * kQuarter);
    EXPECT_EQ(pane_->GetMouseMode(), 0);
    // The right button moves it too, with its own option.
    GetQuorvaneApp()->m_bPlaying = 0;
    frame_->SetNowOnRightClick(FALSE);
    RightClick(QPoint(X(4.6), Y(2)));
    EXPECT_EQ(ruler_->now, 8 * kQuarter);
    frame_->SetNowOnRightClick(TRUE);
    RightClick(QPoint(X(4.6), Y(2)));
    EXPECT_EQ(ruler_->now, 5 * kQuarter);
}

TEST_F(ClipsViewClickTest, WithSnapToAudioTheNowTimeGoesToTheAudioFeatureNearTheClick) {
    // An audio clip (a wave event) over [10, 12) quarters on track 101.
    CStream* audio = CStream::CreateStream(Track(101), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave(CEvent::WAVE);
    wave.SetTick(10 * 960);
    wave.SetAudioEvent(vexil_test::FakeAudioEvent(1000000));
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    audio->SetOffset(CXTime(Seq()->GetTimeServer(), 10 * kQuarter));
    audio->SetLength(CXTime(Seq()->GetTimeServer(), 2 * kQuarter), 0);
    vexil_test::AttachNewClip(audio, -1);
    std::int32_t first = 0, last = 0;
    ASSERT_NE(audio->GetEventSamples(0, &first, &last), nullptr);
    const std::int64_t clicked = 107 * kQuarter / 10;
    const std::int64_t at = CXTime(Seq()->GetTimeServer(), clicked).GetSamples(nullptr, 0);
    ASSERT_GT(at - first, 1000) << "the click lies past the first whole 1000 samples of the event";
    ASSERT_LT(at, last) << "inside the event";
    CXTime peak(Seq()->GetTimeServer(), std::int64_t{0});
    peak.SetSamples(first + (at - first) / 1000 * 1000, 0);
    ASSERT_NE(peak.GetTicks64(), clicked);

    Click(QPoint(X(10.7), Y(0)));
    EXPECT_EQ(ruler_->now, clicked) << "snapping to audio is off";
    ruler_->snapToAudio = TRUE;
    Click(QPoint(X(10.7), Y(0)));
    EXPECT_EQ(ruler_->now, peak.GetTicks64());
    // Over a MIDI clip nothing moves the time.
    Clip(102, 10, 2);
    const int queries = ruler_->peakQueries;
    Click(QPoint(X(10.7), Y(1)));
    EXPECT_EQ(ruler_->now, clicked);
    EXPECT_EQ(ruler_->peakQueries, queries);
}

TEST_F(ClipsViewClickTest, WhileRecordingAClickDoesNothingBeyondThePress) {
    CStream* a = Clip(101, 2, 4);
    CStream* b = Clip(102, 2, 4);
    GetQuorvaneApp()->m_bRecording = 1;
    // Armed Ctrl+click: the press keeps the selection and the click rule does not run.
    Sel()->SelectClip(a);
    Sel()->SelectClip(b);
    Click(QPoint(X(3.4), Y(0)), Qt::ControlModifier);
    EXPECT_EQ(SelectedOf({a, b}), (std::set<CStream*>{a, b}));
    // A plain press on an unselected clip still selects it alone, but the now time stays.
    Sel()->SelectNone();
    Sel()->SelectClip(b);
    Click(QPoint(X(3.4), Y(0)));
    EXPECT_EQ(SelectedOf({a, b}), std::set<CStream*>{a});
    EXPECT_EQ(ruler_->now, 0);
}

TEST_F(ClipsViewClickTest, WithTheMuteToolCtrlClickOnAClipStartsATimeBand) {
    std::vector<std::pair<int, char>> log;
    pane_->SetTool(std::make_unique<RecordingTool>(CMouseTool::kMuteTool, &log));
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, CClipsView::kCmdMuteTool, 0);
    Pump();
    ASSERT_TRUE(pane_->GetTool(CMouseTool::kMuteTool)->IsActive());
    CStream* a = Clip(101, 2, 4);
    CStream* b = Clip(102, 2, 4);
    Sel()->SelectClip(b);
    Press(QPoint(X(3), Y(0)), Qt::ControlModifier);
    EXPECT_TRUE(pane_->IsTimeRangeMode());
    EXPECT_EQ(pane_->GetMouseMode(), 3) << "a band, not a click on the clip";
    EXPECT_TRUE(Sel()->IsEmpty()) << "Ctrl is ignored: the selection was cleared";
    EXPECT_FALSE(Selected(a));
    Release(QPoint(X(3), Y(0)), Qt::ControlModifier);
}

TEST_F(ClipsViewClickTest, AltShiftClicksMoveTheRangesStartOrEndToTheGridAroundThem) {
    ruler_->snapOn = TRUE;
    ruler_->snapAmount = 960;
    Clip(102, 5, 2);
    Sel()->SetFromThru(CXTime(Seq()->GetTimeServer(), 4 * kQuarter), CXTime(Seq()->GetTimeServer(), 12 * kQuarter));
    Sel()->SelectTrack(102, TRUE, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(Sel()->HasAnySelectedEvents());
    // Before the middle (8): the start moves to the grid point half a step before the press.
    Click(QPoint(X(2.2), Y(0)), Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 2 * kQuarter);
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 12 * kQuarter);
    EXPECT_TRUE(Sel()->IsTrackSelected(101));
    EXPECT_TRUE(Sel()->IsTrackSelected(102));
    EXPECT_FALSE(Sel()->IsTrackSelected(103));
    // After the middle: the end moves to the grid point half a step after it; the rows reach
    // down to the press.
    Click(QPoint(X(13.3), Y(2)), Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 2 * kQuarter);
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 14 * kQuarter);
    EXPECT_TRUE(Sel()->IsTrackSelected(103));
    EXPECT_EQ(pane_->GetMouseMode(), 0) << "no band";
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// Tracks 102 and 103 in a folder, whose row shows one bar over their overlapping clips.
class ClipsViewFolderClickTest : public ClipsInputTest {
protected:
    void SetUp() override {
        ClipsInputTest::SetUp();
        if (HasFatalFailure())
            return;
        folderRow_ = MakeFolder(kFolder, {102, 103});
        ASSERT_GE(folderRow_, 0);
        pane_->RebuildFolderRows(FALSE);
    }
    static constexpr std::int32_t kFolder = 60;
    int folderRow_ = -1;
};

TEST_F(ClipsViewFolderClickTest, AClickOnAFolderBarSelectsItsClipsCtrlTakesThemOutAndABandTakesThoseInside) {
    CStream* outside = Clip(101, 2, 2);
    CStream* first = Clip(102, 2, 2);
    CStream* second = Clip(103, 3, 3);
    Paint();  // the pass lays out the folder's bars
    ASSERT_EQ(pane_->GetFolderBarCount(kFolder), 1);
    Sel()->SelectClip(outside);
    Click(QPoint(X(5), Y(folderRow_)));
    EXPECT_EQ(SelectedOf({outside, first, second}), (std::set<CStream*>{first, second}));
    // The bar's clips are selected: Ctrl on it deselects every one of them.
    Click(QPoint(X(3.5), Y(folderRow_)), Qt::ControlModifier);
    EXPECT_TRUE(SelectedOf({outside, first, second}).empty());
    // Shift adds the bar to what is selected.
    Sel()->SelectClip(outside);
    Click(QPoint(X(4), Y(folderRow_)), Qt::ShiftModifier);
    EXPECT_EQ(SelectedOf({outside, first, second}), (std::set<CStream*>{outside, first, second}));
    // A rubber band over the folder's row takes the clips of its tracks that lie inside it.
    Drag(QPoint(X(9), Y(folderRow_, 35)), QPoint(X(1.8), Y(folderRow_, 3)));
    EXPECT_EQ(SelectedOf({outside, first, second}), (std::set<CStream*>{first, second}));
    Drag(QPoint(X(1.5), Y(folderRow_, 3)), QPoint(X(5), Y(folderRow_, 35)));
    EXPECT_EQ(SelectedOf({outside, first, second}), std::set<CStream*>{first}) << "the second ends after the band";
}

}  // namespace
}  // namespace clips_input_test
