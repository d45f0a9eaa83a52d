// The mute tool in the real track view, driven by real presses, moves, releases, double-clicks
// and keys on the clips pane: "TimeDragMode" and Alt choose between time ranges and whole clips,
// the lower half of a lane mutes and the upper unmutes, Ctrl makes the band's layers the audible
// ones, a clip gesture toggles, a click in range mode acts on the stretch of the mute envelope
// around it, several clips make one undo step named "Clip Mute" and a failing member takes the
// whole step back, the band snaps only after 3 pixels, Escape erases it, a band over nothing
// only erases itself, a time range stays in its press lane, and muted ranges leave the clips'
// extents alone.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/containers/range_set.h"
#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/cmd_target.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "ui/commands/clip_doc_commands.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/clip_mute.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/clips/envelopes/envelope_manager.h"

namespace clips_input_test {
namespace {

class ClipsMuteToolTest : public ClipsInputTest {
protected:
    void SetUp() override {
        ClipsInputTest::SetUp();
        if (HasFatalFailure())
            return;
        envelopes_ = std::make_unique<CEnvelopeManager>(doc_);
        dynamic_cast<CQuorvaneMFCDoc*>(doc_)->SetEnvelopeManager(envelopes_.get());
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdMuteTool, 0), 0);
        Pump();
        mute_ = dynamic_cast<CMuteTool*>(pane_->GetTool(CMouseTool::kMuteTool));
        ASSERT_NE(mute_, nullptr);
        ASSERT_TRUE(mute_->IsActive());
        mute_->SetTimeDragMode(1);
        // A quarter-note grid: a dragged band's end moves out by half a step, then snaps.
        ruler_->snapOn = TRUE;
    }
    // The project's envelopes need the real automation document.
    void BeforeProjectOpens() override {
        ASSERT_TRUE(library_.Registered());
        automation_ = library_.NewDocument(&time_);
        ASSERT_TRUE(automation_);
        audioDocs_.defaultAutomationDoc = automation_.Get();
    }
    void TearDown() override {
        if (doc_)
            if (auto* mfc = dynamic_cast<CQuorvaneMFCDoc*>(doc_))
                mfc->SetEnvelopeManager(nullptr);
        ClipsInputTest::TearDown();
    }
    static bool Muted(CStream* s) { return s->GetClipPtr()->TestFlags(CClip::kMuted) != 0; }
    // The muted stretches of the clip's mute envelope, in quarters.
    std::vector<std::pair<double, double>> MutedRanges(CStream* s) {
        std::vector<std::pair<double, double>> out;
        CStream* envelope = s->FindLinkedEnvelopeStream(commands::kClipMuteParameter);
        if (!envelope)
            return out;
        CRangeSet ranges;
        CClipsView::BuildMuteRanges(&ranges, envelope);
        for (int i = 0; i < ranges.GetCount(); ++i)
            out.emplace_back(ranges[i].start / 960.0, ranges[i].end / 960.0);
        return out;
    }
    using Ranges = std::vector<std::pair<double, double>>;
    CUndoHistory* History() { return doc_->GetUndoHistory(); }
    static constexpr int kLower = 30;  // y offsets in a 40-pixel row without layers
    static constexpr int kUpper = 10;

    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTimeConvert time_;
    platform::com::ComPtr<IAutomationDoc> automation_;
    std::unique_ptr<CEnvelopeManager> envelopes_;
    CMuteTool* mute_ = nullptr;
};

TEST_F(ClipsMuteToolTest, TimeDragModeAndAltChooseTimeRangesOrWholeClips) {
    struct Case {
        std::int32_t mode;
        Qt::KeyboardModifiers mods;
        bool timeRange;
    };
    const Case cases[] = {{1, {}, true}, {1, Qt::AltModifier, false}, {0, {}, false}, {0, Qt::AltModifier, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        mute_->SetTimeDragMode(c.mode);
        CStream* s = Clip(101, 2, 8);
        const std::int32_t before = History()->GetCount();
        Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(5.7), Y(0, kLower)), c.mods);
        ASSERT_EQ(History()->GetCount(), before + 1) << "one undo step";
        EXPECT_EQ(dynamic_cast<CUndoComposite*>(History()->GetAt(before)), nullptr)
            << "one clip: the mute action's own step, not a group";
        if (c.timeRange) {
            EXPECT_FALSE(Muted(s));
            EXPECT_EQ(MutedRanges(s), (Ranges{{3, 6}})) << "the dragged range of the clip";
        } else {
            EXPECT_TRUE(Muted(s)) << "the whole clip";
            EXPECT_TRUE(MutedRanges(s).empty());
        }
        ASSERT_TRUE(History()->Undo());
        Pump();
        EXPECT_FALSE(Muted(s));
        EXPECT_TRUE(MutedRanges(s).empty());
        ASSERT_TRUE(History()->Redo());
        EXPECT_EQ(Muted(s), !c.timeRange);
        CStream::DestroyStream(s);
        History()->Clear();
    }
    // The setting persists: a new tool reads it back.
    mute_->SetTimeDragMode(0);
    EXPECT_EQ(CMuteTool(nullptr, nullptr).GetTimeDragMode(), 0);
    mute_->SetTimeDragMode(1);
    EXPECT_EQ(CMuteTool(nullptr, nullptr).GetTimeDragMode(), 1);
}

TEST_F(ClipsMuteToolTest, TheLowerHalfMutesTheUpperUnmutesAndAClickTakesTheStretchAroundIt) {
    CStream* s = Clip(101, 2, 8);
    Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(6.7), Y(0, kLower)));
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 7}}));
    Drag(QPoint(X(5), Y(0, kUpper)), QPoint(X(6.7), Y(0, kUpper)));
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 5}})) << "the upper half unmutes";
    // A click (2 pixels sideways: below the drag threshold) acts on the stretch around it where
    // the mute envelope keeps its value: in the lower half at 2.7 (clear of the clip's start
    // edge, which the crop tool takes), the heard stretch from the clip's start to 3 is muted.
    const std::int32_t before = History()->GetCount();
    Drag(QPoint(X(2.7), Y(0, kLower)), QPoint(X(2.7) + 2, Y(0, kLower)));
    EXPECT_EQ(MutedRanges(s), (Ranges{{2, 5}}));
    EXPECT_EQ(History()->GetCount(), before + 1);
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 5}}));
    // In the upper half at 4.2, the muted stretch 3 to 5 is made heard.
    Drag(QPoint(X(4.2), Y(0, kUpper)), QPoint(X(4.2) + 2, Y(0, kUpper)));
    EXPECT_TRUE(MutedRanges(s).empty());
    // A click that does not move sideways is the pane's: it moves the now time.
    const std::int32_t steps = History()->GetCount();
    Click(QPoint(X(4.5), Y(0, kLower)));
    EXPECT_EQ(History()->GetCount(), steps);
    EXPECT_EQ(ruler_->now, static_cast<std::int64_t>(5 * kQuarter)) << "the snapped time";
}

// A stretch muted with the tool shows the clip's marks inside it in the muted contents colour;
// the marks outside it, and all of them once the step is undone, keep the clip's text colour.
TEST_F(ClipsMuteToolTest, MarksInsideAMutedStretchArePaintedInTheMutedColour) {
    class Colours final : public IScreenColorTable {
    public:
        COLORREF GetColorFromTable(int index) override {
            return index == CClipsView::kColorMutedContents ? RGB(250, 10, 200) : RGB(index % 256, 77, 140);
        }
    } colours;
    SetScreenColorTable(&colours);
    CStream* s = CStream::CreateStream(Track(101), 0, CStream::kTrackStream);
    ASSERT_NE(s, nullptr);
    ITimeConvert* conv = Seq()->GetTimeServer();
    s->SetOffset(CXTime(conv, 2 * kQuarter));
    for (std::int32_t q = 0; q < 7; ++q) {  // a half-quarter note at each quarter 2 to 8
        CEvent note(CEvent::NOTE);
        note.SetTick(q * 960);
        note.SetKey(64);
        note.SetDuration(480);
        ASSERT_EQ(s->InsertEventAt(s->GetEventCount(), note), 1);
    }
    s->SetStart(CXTime(conv, std::int64_t{0}));
    s->SetLength(CXTime(conv, 8 * kQuarter), 0);
    vexil_test::AttachNewClip(s, -1);
    Paint();
    RECT r{};
    ASSERT_TRUE(pane_->GetClipRect(0, s, &r));
    const RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    const int y = inner.bottom - static_cast<int>(64 * (inner.bottom - inner.top + 1) * 0.0078125 + 0.5);
    const COLORREF muted = GetColorFromTable(CClipsView::kColorMutedContents);
    const COLORREF text = GetStreamColor(s, -1);
    ASSERT_NE(muted, text);
    const auto marks = [&] {
        Paint();
        std::vector<COLORREF> out;
        for (int q = 2; q <= 8; ++q)
            out.push_back(Pixel(X(q) + 2, y));
        return out;
    };
    ASSERT_EQ(marks(), std::vector<COLORREF>(7, text));
    Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(5.7), Y(0, kLower)));
    ASSERT_EQ(MutedRanges(s), (Ranges{{3, 6}}));
    EXPECT_EQ(marks(), (std::vector<COLORREF>{text, muted, muted, muted, text, text, text}));
    ASSERT_TRUE(History()->Undo());
    Pump();
    EXPECT_EQ(marks(), std::vector<COLORREF>(7, text)) << "undone: every mark heard again";
    ASSERT_TRUE(History()->Redo());
    Pump();
    EXPECT_EQ(marks(), (std::vector<COLORREF>{text, muted, muted, muted, text, text, text})) << "redone";
    SetScreenColorTable(nullptr);
}

TEST_F(ClipsMuteToolTest, ARangeOverAMutedStretchJoinsItOrCutsItAndUndoGivesTheStretchBack) {
    CStream* s = Clip(101, 2, 8);
    Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(4.7), Y(0, kLower)));
    ASSERT_EQ(MutedRanges(s), (Ranges{{3, 5}}));
    // A longer range from the same start: the old end of the stretch is muted too.
    Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(5.7), Y(0, kLower)));
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 6}}));
    ASSERT_TRUE(History()->Undo());
    Pump();
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 5}}));
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 6}}));
    // The upper half inside the stretch cuts it in two.
    Drag(QPoint(X(4), Y(0, kUpper)), QPoint(X(4.7), Y(0, kUpper)));
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 4}, {5, 6}}));
    ASSERT_TRUE(History()->Undo());
    Pump();
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 6}}));
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(MutedRanges(s), (Ranges{{3, 4}, {5, 6}}));
}

TEST_F(ClipsMuteToolTest, ClipGesturesToggleAndCtrlMakesTheBandsLayersTheAudibleOnes) {
    mute_->SetTimeDragMode(0);  // plain drags work on clips
    CStream* muted = Clip(101, 2, 4);
    CStream* audible = Clip(102, 2, 4);
    muted->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    const std::int32_t before = History()->GetCount();
    Drag(QPoint(X(1), Y(0)), QPoint(X(8), Y(1)));
    EXPECT_FALSE(Muted(muted));
    EXPECT_TRUE(Muted(audible));
    ASSERT_EQ(History()->GetCount(), before + 1) << "both in one step";
    EXPECT_NE(dynamic_cast<CUndoComposite*>(History()->GetAt(before)), nullptr) << "a group of two";
    EXPECT_EQ(History()->GetAt(before)->GetName(), CString(u"Clip Mute"));
    ASSERT_TRUE(History()->Undo());
    EXPECT_TRUE(Muted(muted));
    EXPECT_FALSE(Muted(audible));
    ASSERT_TRUE(History()->Redo());
    EXPECT_FALSE(Muted(muted));
    EXPECT_TRUE(Muted(audible));

    // Track 103 in two layers of 20 pixels: a Ctrl band in layer 1 makes its clip audible and
    // mutes the overlapped clip of layer 0.
    CTrack* t = Track(103);
    t->SetLayersOn(1);
    t->SetLayerCount(2);
    CStream* low = Clip(103, 2, 4, 0);
    CStream* high = Clip(103, 2, 4, 1);
    high->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    pane_->RefreshRowLayers(-1);
    Drag(QPoint(X(1), Y(2, 25)), QPoint(X(8), Y(2, 35)), Qt::ControlModifier);
    EXPECT_TRUE(Muted(low));
    EXPECT_FALSE(Muted(high));
    ASSERT_TRUE(History()->Undo());
    EXPECT_FALSE(Muted(low));
    EXPECT_TRUE(Muted(high));
    ASSERT_TRUE(History()->Redo());
    EXPECT_TRUE(Muted(low));
    EXPECT_FALSE(Muted(high));
}

// The document's mute-by-time command (33993), sent to the main window as a bound key sends it,
// over a layered track whose upper clip is selected with a time range inside it: the pane's
// envelope manager makes both clips' mute envelopes, the upper one heard over the range and the
// lower one muted over exactly that range, all in one undo step that undo and redo swap.
// The document with its command rows, as the program installs them.
class ClipsMuteCommandTest : public ClipsMuteToolTest {
protected:
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        ClipsMuteToolTest::SetUp();
    }
    void TearDown() override {
        ClipsMuteToolTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
    }
};

TEST_F(ClipsMuteCommandTest, TheMuteByTimeCommandMakesTheLayeredClipsMuteEnvelopes) {
    CTrack* t = Track(103);
    t->SetLayersOn(1);
    t->SetLayerCount(2);
    CStream* low = Clip(103, 2, 6, 0);
    CStream* high = Clip(103, 3, 4, 1);
    pane_->RefreshRowLayers(-1);
    ITimeConvert* conv = Seq()->GetTimeServer();
    const CXTime from(conv, 4 * kQuarter), thru(conv, 6 * kQuarter);
    // The clip clicked (which widens the range to it), then the time range dragged inside it.
    ASSERT_EQ(Sel()->SelectStream(high), 1);
    Sel()->SetTimeRange(&from, &thru, 0);
    ASSERT_TRUE(IsCommandEnabledFor(main_, commands::kCmdClipMuteByTime, TRUE));
    const std::int32_t steps = History()->GetCount();
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(commands::kCmdClipMuteByTime, 1), 0);
    Pump();
    ASSERT_EQ(History()->GetCount(), steps + 1) << "one step";
    ASSERT_NE(high->FindLinkedEnvelopeStream(commands::kClipMuteParameter), nullptr)
        << "the upper clip has its new mute envelope";
    EXPECT_TRUE(MutedRanges(high).empty()) << "the upper clip is heard over the range";
    EXPECT_EQ(MutedRanges(low), (Ranges{{4, 6}}));
    EXPECT_FALSE(Muted(low));
    EXPECT_FALSE(Muted(high));
    ASSERT_TRUE(History()->Undo());
    Pump();
    EXPECT_TRUE(MutedRanges(low).empty());
    EXPECT_TRUE(MutedRanges(high).empty());
    ASSERT_TRUE(History()->Redo());
    Pump();
    EXPECT_EQ(MutedRanges(low), (Ranges{{4, 6}}));
    EXPECT_TRUE(MutedRanges(high).empty());

    // Layers off: the command is grey and pushes nothing.
    t->SetLayersOn(0);
    EXPECT_FALSE(IsCommandEnabledFor(main_, commands::kCmdClipMuteByTime, TRUE));
}

TEST_F(ClipsMuteToolTest, ADoubleClickMutesOrUnmutesEveryClipUnderItAsOneStep) {
    CStream* first = Clip(101, 2, 4);
    CStream* second = Clip(101, 3, 4);
    const std::int32_t before = History()->GetCount();
    DoubleClick(QPoint(X(4), Y(0, kLower)));
    EXPECT_TRUE(Muted(first));
    EXPECT_TRUE(Muted(second));
    ASSERT_EQ(History()->GetCount(), before + 1);
    EXPECT_EQ(History()->GetAt(before)->GetName(), CString(u"Clip Mute"));
    DoubleClick(QPoint(X(4), Y(0, kUpper)));
    EXPECT_FALSE(Muted(first));
    EXPECT_FALSE(Muted(second));
    ASSERT_TRUE(History()->Undo());
    EXPECT_TRUE(Muted(first) && Muted(second));
    ASSERT_TRUE(History()->Redo());
    EXPECT_FALSE(Muted(first) || Muted(second));
}

// The group the mute tool and the pane record, driven directly: a member that cannot be made
// takes back those applied before it and records nothing.
TEST_F(ClipsMuteToolTest, AFailingMemberRollsTheWholeStepBack) {
    CStream* first = Clip(101, 2, 4);
    CStream* second = Clip(102, 2, 4);
    const std::int32_t steps = History()->GetCount();
    using Maker = std::function<CUndoAction*()>;
    auto mute = [this](CStream* s) -> Maker {
        return [this, s]() -> CUndoAction* { return commands::NewClipMuteUndoAction(doc_, s, 1, nullptr); };
    };
    EXPECT_FALSE(clips_tools::RunAsOneStep(doc_, CMuteTool::kGroupName, {mute(first), [] { return nullptr; }}));
    EXPECT_FALSE(Muted(first)) << "rolled back";
    EXPECT_EQ(History()->GetCount(), steps);
    EXPECT_TRUE(clips_tools::RunAsOneStep(doc_, CMuteTool::kGroupName, {mute(first), mute(second)}));
    EXPECT_TRUE(Muted(first) && Muted(second));
    EXPECT_EQ(History()->GetCount(), steps + 1);
}

TEST_F(ClipsMuteToolTest, TheBandSnapsAfterThreePixelsEscapeErasesItAndABandOverNothingOnlyErases) {
    Clip(101, 2, 8);
    Paint();
    const COLORREF before = Pixel(X(3.3) + 1, Y(0, kLower));
    Press(QPoint(X(3.3), Y(0, kLower)));
    pressed_ = true;
    Move(QPoint(X(3.3) + 1, Y(0, kLower)));
    EXPECT_EQ(pane_->m_band.tEnd, pane_->m_band.tStart) << "within 2 pixels the band is its start";
    Move(QPoint(X(3.3) + 2, Y(0, kLower)));
    EXPECT_FALSE(mute_->IsDragged());
    EXPECT_EQ(pane_->m_band.tEnd, static_cast<std::int64_t>(3.5 * kQuarter)) << "not snapped yet";
    Move(QPoint(X(3.3) + 2, Y(0, kLower) + 3));
    EXPECT_TRUE(mute_->IsDragged()) << "3 pixels from the press";
    EXPECT_EQ(pane_->m_band.tEnd, 4 * kQuarter) << "snapped once dragged (widened by half a step)";
    EXPECT_NE(Pixel(X(3.3) + 1, Y(0, kLower)), before) << "the band is drawn";
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(mute_->IsPressed());
    EXPECT_EQ(Pixel(X(3.3) + 1, Y(0, kLower)), before) << "the band is erased";
    pressed_ = false;
    const std::int32_t steps = History()->GetCount();
    Release(QPoint(X(3.3) + 2, Y(0, kLower) + 3));
    EXPECT_EQ(History()->GetCount(), steps) << "a cancelled gesture mutes nothing";

    // Over no clip: nothing is muted and the band record is cleared.
    Drag(QPoint(X(20), Y(1, kLower)), QPoint(X(25), Y(1, kLower)));
    EXPECT_EQ(History()->GetCount(), steps);
    EXPECT_EQ(pane_->m_band.tStart, 0);
    EXPECT_EQ(pane_->m_band.tEnd, 0);
}

// A time range belongs to the lane it was pressed in: dragged over other rows, down or up, the
// band stays drawn in the press lane, the rows it crossed keep their pixels, and only the press
// row's clip is muted.
TEST_F(ClipsMuteToolTest, ATimeRangeDraggedAcrossRowsStaysInThePressLane) {
    CStream* clips[3] = {Clip(101, 2, 8), Clip(102, 2, 8), Clip(103, 2, 8)};
    struct Case {
        int pressRow;
        int endRow;
    };
    for (const Case c : {Case{0, 2}, Case{2, 0}}) {
        SCOPED_TRACE(c.pressRow);
        Paint();
        COLORREF before[3];
        for (int row = 0; row < 3; ++row)
            before[row] = Pixel(X(4), Y(row, kLower));
        const QPoint from(X(3), Y(c.pressRow, kLower));
        const QPoint to(X(5.7), Y(c.endRow, kLower));
        Press(from);
        pressed_ = true;
        for (int step = 1; step <= 4; ++step)
            Move(from + (to - from) * step / 4);
        for (int row = 0; row < 3; ++row) {
            if (row == c.pressRow)
                EXPECT_NE(Pixel(X(4), Y(row, kLower)), before[row]) << "the band in the press lane";
            else
                EXPECT_EQ(Pixel(X(4), Y(row, kLower)), before[row]) << "row " << row << " untouched";
        }
        pressed_ = false;
        Release(to);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(MutedRanges(clips[row]), row == c.pressRow ? (Ranges{{3, 6}}) : Ranges{}) << row;
        ASSERT_TRUE(History()->Undo());
        Pump();
    }
}

// Two overlapping clips in one lane, a range muted across both: each is muted over its own part
// of the range and keeps its extent (the mute envelope that joins a clip takes the clip's
// window), so a later range on the second clip, past the first range, is muted too.
TEST_F(ClipsMuteToolTest, ARangeOverOverlappingClipsMutesEachAndKeepsTheirExtents) {
    CStream* first = Clip(101, 2, 4);
    CStream* second = Clip(101, 4.7, 4);
    auto extent = [](CStream* s) {
        return std::pair{s->GetAbsStart().GetTicks64() / static_cast<double>(kQuarter),
                         s->GetAbsEnd().GetTicks64() / static_cast<double>(kQuarter)};
    };
    const std::int32_t steps = History()->GetCount();
    Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(4.7), Y(0, kLower)));
    ASSERT_EQ(History()->GetCount(), steps + 1) << "one step for both";
    EXPECT_EQ(MutedRanges(first), (Ranges{{3, 5}}));
    EXPECT_EQ(MutedRanges(second), (Ranges{{4.7, 5}}));
    EXPECT_EQ(extent(first), std::pair(2.0, 6.0));
    EXPECT_EQ(extent(second), std::pair(4.7, 8.7));
    Drag(QPoint(X(6.5), Y(0, kLower)), QPoint(X(7.7), Y(0, kLower)));
    EXPECT_EQ(MutedRanges(second), (Ranges{{4.7, 5}, {7, 8}}));
    EXPECT_EQ(History()->GetCount(), steps + 2);
    ASSERT_TRUE(History()->Undo());
    ASSERT_TRUE(History()->Undo());
    EXPECT_TRUE(MutedRanges(first).empty());
    EXPECT_TRUE(MutedRanges(second).empty());
    EXPECT_EQ(extent(first), std::pair(2.0, 6.0));
    EXPECT_EQ(extent(second), std::pair(4.7, 8.7));
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(MutedRanges(first), (Ranges{{3, 5}}));
    EXPECT_EQ(MutedRanges(second), (Ranges{{4.7, 5}}));
}

// A range over two clips of which one has its mute envelope and the other cannot get one (the
// document has no envelope manager): whichever clip the pane meets first, the member that
// fails takes the other's change back and no undo step is recorded.
TEST_F(ClipsMuteToolTest, ARangeWhoseMemberCannotBeMutedChangesNoClip) {
    for (int withEnvelope = 0; withEnvelope < 2; ++withEnvelope) {
        SCOPED_TRACE(withEnvelope);
        CStream* clips[2] = {Clip(101, 1, 4), Clip(101, 4, 4)};
        // A range inside one clip only gives it its envelope.
        const double at = withEnvelope == 0 ? 2 : 6;
        Drag(QPoint(X(at), Y(0, kLower)), QPoint(X(at + 0.7), Y(0, kLower)));
        const Ranges before[2] = {MutedRanges(clips[0]), MutedRanges(clips[1])};
        ASSERT_FALSE(before[withEnvelope].empty());
        ASSERT_TRUE(before[1 - withEnvelope].empty());
        dynamic_cast<CQuorvaneMFCDoc*>(doc_)->SetEnvelopeManager(nullptr);
        const std::int32_t steps = History()->GetCount();
        Drag(QPoint(X(3), Y(0, kLower)), QPoint(X(4.7), Y(0, kLower)));
        EXPECT_EQ(MutedRanges(clips[0]), before[0]);
        EXPECT_EQ(MutedRanges(clips[1]), before[1]);
        EXPECT_EQ(clips[1 - withEnvelope]->FindLinkedEnvelopeStream(commands::kClipMuteParameter), nullptr);
        EXPECT_EQ(History()->GetCount(), steps) << "no step";
        dynamic_cast<CQuorvaneMFCDoc*>(doc_)->SetEnvelopeManager(envelopes_.get());
        ASSERT_TRUE(History()->Undo());
        EXPECT_TRUE(MutedRanges(clips[withEnvelope]).empty()) << "the step before is the one undone";
        for (CStream* s : clips)
            CStream::DestroyStream(s);
        History()->Clear();
    }
}

}  // namespace
}  // namespace clips_input_test
