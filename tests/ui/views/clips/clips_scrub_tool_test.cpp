// The scrub tool in the real track view, driven by real presses, moves, releases and keys on
// the clips pane over a recording audio transport: only the tracks of the row under the pointer
// sound (every track of a folder row), the scrub follows the pointer, timer 3 passes the
// engine's position to the views every 50 ms of the clock, the release moves the now time to
// the engine's position, Escape stops without moving it, and every track sounds again after
// either; every automation group of the project is in scrub state only while the scrub runs;
// while the transport plays a press is swallowed with the "no" cursor and nothing starts.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/audio_transport_facade.h"
#include "interfaces/automation.h"
#include "model/automation/automation_scrub.h"
#include "model/clock/clock_services.h"
#include "model/seq/strip.h"
#include "platform/system/clock.h"
#include "platform/ui/input.h"
#include "tests/support/fake_scrub_transport.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "ui/views/clips/clips_tools.h"

namespace clips_input_test {
namespace {

// A view that writes down the now-time hints (14) it hears.
class NowHintView final : public CView {
public:
    // The now-time hint carries its number in the pointer argument, so the pointer is turned back
    // into an integer and never dereferenced. Hints other than 14 are ignored, which lets a test
    // count the entries as now-time updates.
    void OnUpdate(CView*, LPARAM hint, CObject* argument) override {
        if (hint == 14)
            ticks.push_back(static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(argument)));
    }
    void OnDraw(CDC*) override {}
    std::vector<std::intptr_t> ticks;
};

// Sets up a scrub over the recording transport, with a real automation document holding two
// groups. Tests read the outcome from four places: the transport's recorded calls, the tracks'
// status flags, the groups' scrub states and the hints heard by the added view.
class ClipsScrubToolTest : public ClipsInputTest {
protected:
    void SetUp() override {
        ClipsInputTest::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        SetAudioTransportFacade(&transport_);
        doc_->AddView(&hints_);
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdScrubTool, 0), 0);
        Pump();
        scrub_ = dynamic_cast<CScrubTool*>(pane_->GetTool(CMouseTool::kScrubTool));
        ASSERT_NE(scrub_, nullptr);
        ASSERT_TRUE(scrub_->IsActive());
        // The groups are made here and not in BeforeProjectOpens because they are reached through
        // the open project's sequence.
        platform::com::ComPtr<IParamConnectionGroups> groups;
        ASSERT_EQ(Seq()->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
        for (auto& group : groups_) {
            GUID id = GUID_NULL;
            ASSERT_EQ(CoCreateGuid(&id), S_OK);
            ASSERT_EQ(groups->Create(&id, nullptr, group.GetAddressOf()), S_OK);
        }
    }
    // The project's automation document is the real one, with two groups.
    void BeforeProjectOpens() override {
        ASSERT_TRUE(library_.Registered());
        automation_ = library_.NewDocument(&time_);
        ASSERT_TRUE(automation_);
        audioDocs_.defaultAutomationDoc = automation_.Get();
    }
    // The transport and the view are members of this fixture, registered by plain pointer, so both
    // are withdrawn before the members are destroyed. doc_ is tested because a failed set-up may
    // leave it null.
    void TearDown() override {
        if (doc_)
            doc_->RemoveView(&hints_);
        SetAudioTransportFacade(nullptr);
        ClipsInputTest::TearDown();
    }
    // The tracks that would sound: those without the scrub silence bit.
    std::vector<std::int32_t> Heard() {
        std::vector<std::int32_t> out;
        for (std::int32_t id : {101, 102, 103})
            if (!(Track(id)->GetStrip().GetStatusFlags() & CScrubTool::kSilentWhileScrubbing))
                out.push_back(id);
        return out;
    }
    // The scrub state of each group of the automation document.
    std::vector<std::int32_t> GroupStates() {
        std::vector<std::int32_t> out;
        for (auto& group : groups_) {
            platform::com::ComPtr<IParamConnectionGroupScrub> scrub;
            // Starts at -1, which is neither valid state, so a missing group or one without the
            // scrub interface fails a comparison with 0 or 1 instead of passing as idle.
            std::int32_t state = -1;
            if (group && SUCCEEDED(group.As(&scrub)))
                scrub->GetScrubState(&state);
            out.push_back(state);
        }
        return out;
    }
    // Converts through the project's own time server, so an expected time follows the same tempo
    // data as the sequence it is compared with.
    std::int64_t NowOfSamples(std::int32_t samples) {
        CXTime t(Seq()->GetTimeServer(), std::int64_t{0});
        t.SetSamples(samples, 0);
        return t.GetTicks64();
    }

    // Members are destroyed in reverse order, so the groups and the document are released before
    // the time converter and the library they were made from.
    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTimeConvert time_;
    platform::com::ComPtr<IAutomationDoc> automation_;
    platform::com::ComPtr<IParamConnectionGroup> groups_[2];
    vexil_test::ScrubTransport transport_;
    NowHintView hints_;
    CScrubTool* scrub_ = nullptr;
};

using Ids = std::vector<std::int32_t>;

TEST_F(ClipsScrubToolTest, OnlyTheRowUnderThePointerSoundsAndTheReleaseMovesTheNowTime) {
    const int folderRow = MakeFolder(60, {102, 103});
    ASSERT_GE(folderRow, 0);
    // Making the folder can change the row numbers, so the row of track 101 is looked up. Folder
    // rows are skipped, as their id is not a track's.
    int trackRow = -1;
    for (int row = 0; row < pane_->GetRowCount(); ++row) {
        BOOL folder = FALSE;
        if (pane_->GetRowTrackId(row, &folder) == 101 && !folder)
            trackRow = row;
    }
    ASSERT_GE(trackRow, 0);
    ASSERT_EQ(GroupStates(), (Ids{0, 0}));
    Press(QPoint(X(3), Y(trackRow)));
    pressed_ = true;
    EXPECT_EQ(GroupStates(), (Ids{1, 1})) << "automation knows the engine scrubs";
    ASSERT_EQ(transport_.switches.size(), 1u);
    EXPECT_TRUE(transport_.switches[0].first);
    // Each switch is recorded as on or off with a sample position: the scrub starts at the sample
    // under the press, and the stop below is recorded as off with 0.
    EXPECT_EQ(transport_.switches[0].second, pane_->XToSamples(X(3)));
    EXPECT_EQ(Heard(), Ids{101});
    Move(QPoint(X(6), Y(folderRow)));
    EXPECT_EQ(Heard(), (Ids{102, 103})) << "every track of the folder";
    EXPECT_EQ(transport_.targets.back(), pane_->XToSamples(X(6)));
    Move(QPoint(X(7), Y(trackRow)));
    EXPECT_EQ(Heard(), Ids{101});
    pressed_ = false;
    Release(QPoint(X(7), Y(trackRow)));
    // The expected time comes from the transport's position, not from the pointer's place at X(7).
    EXPECT_EQ(Seq()->GetNowTicks(), NowOfSamples(transport_.position)) << "the engine's position";
    EXPECT_EQ(transport_.switches.back(), std::make_pair(false, 0));
    EXPECT_EQ(Heard(), (Ids{101, 102, 103}));
    EXPECT_FALSE(scrub_->IsScrubbing());
    EXPECT_EQ(GroupStates(), (Ids{0, 0}));
}

TEST_F(ClipsScrubToolTest, TheTimerFollowsThePositionEveryFiftyMillisecondsAndEscapeLeavesTheNowTime) {
    // The manual clock is in place before the press, so the scrub's timer runs on it and time
    // passes only through advance: 40 ms gives no hint, 40 + 10 gives the first, and 50 more the
    // second.
    platform::ManualClock clock(1000);
    const std::int64_t now = Seq()->GetNowTicks();
    Press(QPoint(X(3), Y(0)));
    pressed_ = true;
    // Drops hints heard up to the press, so the counts below start from zero.
    hints_.ticks.clear();
    clock.advance(40);
    Pump();
    EXPECT_TRUE(hints_.ticks.empty()) << "not before 50 ms";
    transport_.position = 96000;
    clock.advance(10);
    Pump();
    ASSERT_EQ(hints_.ticks.size(), 1u);
    // The hint holds the 64-bit tick time shifted right by 16 bits, so the expected value is
    // shifted too.
    EXPECT_EQ(hints_.ticks[0], static_cast<std::intptr_t>(NowOfSamples(96000) >> 16));
    clock.advance(50);
    Pump();
    EXPECT_EQ(hints_.ticks.size(), 2u);

    // Changes row before Escape, so the cancel has to restore the tracks after the silenced set
    // has moved from row 0 to row 1.
    Move(QPoint(X(8), Y(1)));
    EXPECT_EQ(GroupStates(), (Ids{1, 1}));
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(scrub_->IsScrubbing());
    EXPECT_EQ(GroupStates(), (Ids{0, 0})) << "a cancelled scrub ends automation's scrub too";
    EXPECT_FALSE(transport_.scrubbing);
    EXPECT_EQ(Seq()->GetNowTicks(), now) << "a cancelled scrub leaves the now time";
    EXPECT_EQ(Heard(), (Ids{101, 102, 103})) << "no track is left silent";
    // The button still comes up after Escape, and that late release must not move the now time.
    pressed_ = false;
    Release(QPoint(X(8), Y(1)));
    EXPECT_EQ(Seq()->GetNowTicks(), now);
    const std::size_t seen = hints_.ticks.size();
    // Two full timer periods, so a timer still running would have added a hint.
    clock.advance(100);
    Pump();
    EXPECT_EQ(hints_.ticks.size(), seen) << "the timer stopped";
}

TEST_F(ClipsScrubToolTest, WhilePlayingAPressIsSwallowedWithTheNoCursorAndNothingStarts) {
    // System cursors are shared, so loading one again yields the same handle and plain comparison
    // works.
    const HCURSOR no = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_NO));
    Move(QPoint(X(2), Y(0)));
    ASSERT_NE(::GetCursor(), no) << "stopped: the tool's own cursor";
    // Only EXPECT checks follow until the flag is cleared, since a failing ASSERT would leave the
    // test with the application still marked as playing.
    GetQuorvaneApp()->m_bPlaying = 1;
    Move(QPoint(X(3), Y(0)));
    EXPECT_EQ(::GetCursor(), no) << "playing: the pointer over the pane says no";
    Press(QPoint(X(3), Y(0)));
    EXPECT_EQ(::GetCursor(), no);
    pressed_ = true;
    Move(QPoint(X(4), Y(1)));
    EXPECT_EQ(::GetCursor(), no);
    pressed_ = false;
    EXPECT_TRUE(transport_.switches.empty());
    EXPECT_EQ(GroupStates(), (Ids{0, 0}));
    EXPECT_FALSE(scrub_->IsScrubbing());
    EXPECT_EQ(pane_->GetMouseMode(), 0) << "the press did not reach the pane";
    EXPECT_EQ(Heard(), (Ids{101, 102, 103}));
    Release(QPoint(X(3), Y(0)));
    // Called directly to see the return value: true means the tool took the double click, and
    // false, once playback is off, leaves it unhandled.
    EXPECT_TRUE(scrub_->OnLButtonDblClk(pane_, 0, POINT{X(3), Y(0)})) << "a double click is swallowed too";
    GetQuorvaneApp()->m_bPlaying = 0;
    EXPECT_FALSE(scrub_->OnLButtonDblClk(pane_, 0, POINT{X(3), Y(0)}));
}

TEST_F(ClipsScrubToolTest, TheAutomationScrubStateTakesOnlyZeroOrOne) {
    // Starts from state 1, so a refused call that reset the groups to 0 would show. The values 2
    // and -1 lie just outside the range on either side, and are tried both through the document
    // and on a single group.
    ASSERT_EQ(SetScrubState(automation_.Get(), 1), S_OK);
    EXPECT_EQ(GroupStates(), (Ids{1, 1}));
    for (std::int32_t state : {2, -1}) {
        EXPECT_EQ(SetScrubState(automation_.Get(), state), E_INVALIDARG) << state;
        EXPECT_EQ(groups_[0].As<IParamConnectionGroupScrub>()->SetScrubState(state), E_INVALIDARG) << state;
    }
    EXPECT_EQ(GroupStates(), (Ids{1, 1})) << "a refused state changes nothing";
    // A null document gives a different error from a bad state, even though 0 is a valid state.
    EXPECT_EQ(SetScrubState(nullptr, 0), E_POINTER);
    ASSERT_EQ(SetScrubState(automation_.Get(), 0), S_OK);
    EXPECT_EQ(GroupStates(), (Ids{0, 0}));
}

}  // namespace
}  // namespace clips_input_test
