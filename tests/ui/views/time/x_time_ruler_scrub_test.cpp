// The clips pane's scrub tool driven from the track view's time ruler by real presses, moves,
// releases and keys: every track of a shown row sounds (a hidden row's stays silent), the
// pointer is held to the ruler's width while it may go anywhere vertically, the scrub follows
// the pointer, the release moves the now time to the engine's position (the ruler's now line
// follows) and Escape ends the scrub without moving it. While the transport plays, or with
// another tool chosen, the ruler handles its presses itself. While audio scrubs the now-time
// hint's argument is the position the ruler follows.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <cstdint>
#include <vector>

#include "interfaces/audio_transport_facade.h"
#include "model/clock/clock_services.h"
#include "model/seq/strip.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "foundation/threads/seq_edit_guard.h"
#include "tests/support/fake_scrub_transport.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/inert_render_engine.h"
#include "ui/views/clips/clips_tools.h"

namespace {

using ruler_test::RulerFrameTest;
using Ids = std::vector<std::int32_t>;

class RulerScrubTest : public RulerFrameTest {
protected:
    void SetUp() override {
        RulerFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        SetAudioTransportFacade(&transport);
    }
    void TearDown() override {
        ::ClipCursor(nullptr);
        SetAudioTransportFacade(nullptr);
        RulerFrameTest::TearDown();
    }
    // Three tracks, the second hidden; the scrub tool chosen the way its button chooses it.
    void ProjectWithHiddenTrack() {
        NewProject(3);
        ASSERT_EQ(frame->GetStateManager()->SetStripState(CTVStateManager::kTrackRows, ids[1], FALSE), S_OK);
        doc->Notify(nullptr, 20, -1);
        Pump();
        for (int row = 0; row < clips->GetRowCount(); ++row) {
            BOOL folder = FALSE;
            const std::int32_t id = clips->GetRowTrackId(row, &folder);
            ASSERT_EQ(clips->GetRowHeight(row) == 0, id == ids[1]) << "row " << row;
        }
        ChooseTool(CClipsView::kCmdScrubTool);
        scrub = dynamic_cast<CScrubTool*>(clips->GetTool(CMouseTool::kScrubTool));
        ASSERT_NE(scrub, nullptr);
        ASSERT_TRUE(scrub->IsActive());
    }
    void ChooseTool(UINT command) {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        Pump();
    }
    // The tracks without the scrub silence bit.
    Ids Heard() {
        Ids out;
        for (std::int32_t id : ids)
            if (!(doc->GetTrackById(id)->GetStrip().GetStatusFlags() & CScrubTool::kSilentWhileScrubbing))
                out.push_back(id);
        return out;
    }
    std::int64_t TicksOfSamples(std::int32_t samples) {
        CXTime t(seq->GetTimeServer(), std::int64_t{0});
        t.SetSamples(samples, 0);
        return t.GetTicks64();
    }
    RECT Clip() {
        RECT r{};
        ::GetClipCursor(&r);
        return r;
    }
    static std::vector<LONG> Edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
    // The pointer's place in the ruler's client coordinates.
    POINT PointerInRuler() {
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(ruler->m_hWnd, &p);
        return p;
    }
    // The whole virtual screen: the pointer is free.
    static std::vector<LONG> Free() {
        const LONG left = ::GetSystemMetrics(SM_XVIRTUALSCREEN), top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
        return {left, top, left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }
    int TimeRowY() { return rowH + rowH / 2; }
    // An idle turn of the program's loop, which passes a moved now time to the views.
    void Idle() {
        quorvane_->OnIdle(0);
        Pump();
    }

    vexil_test::ScrubTransport transport;
    CScrubTool* scrub = nullptr;
};

TEST_F(RulerScrubTest, APressScrubsWithEveryShownTrackHeardAndTheReleaseMovesTheNowTime) {
    ProjectWithHiddenTrack();
    const std::int64_t before = ruler->GetNowTime();
    Press(QPoint(100, TimeRowY()));
    ASSERT_TRUE(scrub->IsScrubbing());
    ASSERT_EQ(transport.switches.size(), 1u);
    EXPECT_TRUE(transport.switches[0].first);
    EXPECT_EQ(transport.switches[0].second, clips->XToSamples(100)) << "at the ruler's x";
    EXPECT_EQ(Heard(), (Ids{ids[0], ids[2]})) << "every shown track, not the hidden one";
    EXPECT_EQ(::GetCapture(), ruler->m_hWnd);
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kIdle) << "the ruler starts no range of its own";
    RECT window{};
    ::GetWindowRect(ruler->m_hWnd, &window);
    const std::vector<LONG> heldToRuler{window.left, Free()[1], window.right, Free()[3]};
    EXPECT_EQ(Edges(Clip()), heldToRuler) << "the ruler's width, the whole height";

    // Down over the clips pane's rows: no row is picked, the same tracks sound.
    MoveTo(QPoint(200, 6 * rowH));
    EXPECT_EQ(transport.targets.back(), clips->XToSamples(200));
    EXPECT_EQ(Heard(), (Ids{ids[0], ids[2]}));
    EXPECT_EQ(PointerInRuler().y, 6 * rowH) << "free vertically";
    // Past the ruler's right edge the pointer stops at it, and so does the scrub.
    MoveTo(QPoint(width + 80, TimeRowY()));
    const POINT held = PointerInRuler();
    EXPECT_LT(held.x, width);
    EXPECT_GE(held.x, width - 2);
    EXPECT_EQ(transport.targets.back(), clips->XToSamples(held.x));
    MoveTo(QPoint(300, TimeRowY()));
    ASSERT_EQ(transport.position, clips->XToSamples(300));

    Release(QPoint(300, TimeRowY()));
    EXPECT_FALSE(scrub->IsScrubbing());
    const std::int64_t now = TicksOfSamples(transport.position);
    ASSERT_NE(now, before);
    EXPECT_EQ(seq->GetNowTicks(), now) << "the engine's position";
    Idle();
    EXPECT_EQ(ruler->GetNowTime(), now) << "the ruler follows";
    EXPECT_EQ(transport.switches.back(), std::make_pair(false, 0));
    EXPECT_EQ(Heard(), ids);
    EXPECT_EQ(Edges(Clip()), Free());
    EXPECT_EQ(::GetCapture(), nullptr);
    // The now line stands at the new now time (drawn in XOR over the marker row's background).
    Paint(ruler);
    const int x = XOf(now), y = rowH / 2 + 1;
    const COLORREF line = colours.GetColorFromTable(CXTimeRulerView::kColorBack) ^ RGB(192, 192, 192);
    EXPECT_TRUE(Pixel(ruler->m_hWnd, x, y) == line || Pixel(ruler->m_hWnd, x + 1, y) == line ||
                Pixel(ruler->m_hWnd, x - 1, y) == line)
        << "the now line at x " << x;
    EXPECT_FALSE(seq->GetMarkerMap()->GetCount()) << "the ruler's marker row did nothing";
}

TEST_F(RulerScrubTest, EscapeEndsTheScrubAndLeavesTheNowTime) {
    ProjectWithHiddenTrack();
    Click(QPoint(50, TimeRowY()));
    ASSERT_FALSE(scrub->IsScrubbing());
    const std::int64_t now = seq->GetNowTicks();
    ASSERT_EQ(now, TicksOfSamples(transport.position)) << "a click is a scrub that ends where it began";
    // Pressed in the marker row: a scrub as well, no span is selected.
    Press(QPoint(80, rowH / 2));
    ASSERT_TRUE(scrub->IsScrubbing());
    MoveTo(QPoint(240, rowH / 2));
    QTest::keyClick(Widget(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(scrub->IsScrubbing());
    EXPECT_FALSE(transport.scrubbing);
    EXPECT_EQ(Heard(), ids) << "no track is left silent";
    EXPECT_EQ(Edges(Clip()), Free());
    EXPECT_EQ(::GetCapture(), nullptr);
    Release(QPoint(240, rowH / 2));
    Idle();
    EXPECT_EQ(seq->GetNowTicks(), now) << "neither Escape nor the late release moves the now time";
    EXPECT_EQ(ruler->GetNowTime(), now);
    CSelection* selection = doc->GetSelection();
    EXPECT_EQ(selection->GetFrom().GetTicks64(), selection->GetThru().GetTicks64()) << "no span selected";
}

TEST_F(RulerScrubTest, WhilePlayingOrWithAnotherToolTheRulerKeepsItsPress) {
    ProjectWithHiddenTrack();
    shell::SetTransportPlaying(TRUE);
    Press(QPoint(60, TimeRowY()));
    EXPECT_FALSE(scrub->IsScrubbing());
    EXPECT_TRUE(transport.switches.empty()) << "nothing starts while playing";
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kSelecting) << "the ruler's own range drag";
    EXPECT_EQ(Heard(), ids);
    Release(QPoint(60, TimeRowY()));
    shell::SetTransportPlaying(FALSE);

    // The split tool works on the pane's rows only: a ruler click sets the now time as usual.
    NoteClip(ids[0], 0, 16);
    ChooseTool(CClipsView::kCmdSplitTool);
    ASSERT_FALSE(scrub->IsActive());
    const std::int32_t clipsBefore = doc->GetTrackById(ids[0])->GetStreamCount();
    ruler->SetSnapOn(FALSE);
    Click(QPoint(90, TimeRowY()));
    EXPECT_EQ(ruler->GetNowTime(), SampleTime(TimeAt(90)));
    EXPECT_EQ(doc->GetTrackById(ids[0])->GetStreamCount(), clipsBefore) << "nothing split";
    EXPECT_TRUE(transport.switches.empty());
}

// An engine that says whether audio is being scrubbed.
class ScrubbingEngine final : public vexil_test::InertRenderEngine {
public:
    BOOL IsScrubbing() override { return scrubbing; }
    BOOL scrubbing = FALSE;
};

// New projects get an audio bridge (a fake); it outlives the projects the fixture closes.
class RulerScrubHintTest : public RulerScrubTest {
protected:
    vexil_test::FakeSeqAudBridgeFactory bridges;
};

// The now-time hint carries the scrubbed position in whole ticks while the project's audio
// scrubs; the ruler's now line follows it there, and the project's own now time otherwise.
TEST_F(RulerScrubHintTest, WhileAudioScrubsTheNowHintsArgumentIsTheTimeTheRulerFollows) {
    NewProject(1);
    ASSERT_NE(seq->GetAudioBridge(), nullptr) << "the project's audio side";
    ruler->SetSnapOn(FALSE);
    Click(QPoint(50, TimeRowY()));
    const std::int64_t projectNow = seq->GetNowTicks();
    ASSERT_EQ(ruler->GetNowTime(), projectNow);
    ScrubbingEngine engine;
    IRenderEngine* previous = GetGuardRenderEngine();
    SetGuardRenderEngine(&engine);
    constexpr std::int32_t kScrubbed = 24 * 960;  // x 240 at 10 pixels a quarter

    doc->Notify(nullptr, CQuorvaneDoc::kHintNowTime, kScrubbed);
    EXPECT_EQ(ruler->GetNowTime(), projectNow) << "not scrubbing: the argument is not a time";
    engine.scrubbing = TRUE;
    doc->Notify(nullptr, CQuorvaneDoc::kHintNowTime, kScrubbed);
    EXPECT_EQ(ruler->GetNowTime(), std::int64_t{kScrubbed} << 16);
    EXPECT_EQ(seq->GetNowTicks(), projectNow) << "the project's now time stays";
    Paint(ruler);
    const COLORREF line = colours.GetColorFromTable(CXTimeRulerView::kColorBack) ^ RGB(192, 192, 192);
    const int y = rowH / 2 + 1;
    EXPECT_EQ(Pixel(ruler->m_hWnd, XOf(std::int64_t{kScrubbed} << 16), y), line) << "the now line there";
    EXPECT_NE(Pixel(ruler->m_hWnd, XOf(projectNow), y), line) << "and not at the project's now time";
    engine.scrubbing = FALSE;
    doc->Notify(nullptr, CQuorvaneDoc::kHintNowTime, kScrubbed);
    EXPECT_EQ(ruler->GetNowTime(), projectNow) << "the scrub over: the project's now time again";
    SetGuardRenderEngine(previous);
}

}  // namespace
