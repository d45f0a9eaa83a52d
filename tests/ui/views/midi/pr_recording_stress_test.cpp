// The piano roll following a MIDI recording while the take grows on another thread, as the MIDI
// input thread adds to it: the grid paints the take as the now time moves and repaints in full
// meanwhile. Run under ThreadSanitizer, nothing the grid reads may be written unguarded; in every
// build the take ends with every note sent and the last held note painted up to the now time.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

using pr_window_test::PianoRollWindowTest;

// 40 pixels a quarter note from tick 0.
class PrsRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    PrsRuler() { zoom = 40.0f; }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kPrsRulerClass("PrsRuler", []() -> CWnd* { return new PrsRuler; });

class PianoRollRecordingStress : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kPrsRulerClass);
        // Arriving events take the program's path: held while a view reads the take, a
        // note-off closing its note.
        InstallRecordedEventPath();
    }
    void TearDown() override {
        shell::SetTransportRecording(FALSE);
        ResetRecordState();
        ResetRecordedEvents();
        SetRecordPathHook(nullptr);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        PianoRollWindowTest::TearDown();
    }
};

TEST_F(PianoRollRecordingStress, TheTakeGrowsOnTheInputThreadWhileTheGridPaintsIt) {
    const auto ids = NewProject(1);
    ASSERT_EQ(ids.size(), 1u);
    const COLORREF colour = RGB(40, 160, 220);
    ASSERT_NE(AddNotes(ids[0], {}, colour), nullptr);
    SelectInTrackView(ids);
    CPianoRollViewFrame* frame = OpenPianoRoll();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    ASSERT_NE(grid, nullptr);
    CSeq* seq = doc_->GetSeq();
    SetRecordTrack(seq, ids[0]);
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    shell::SetTransportRecording(TRUE);

    // The input thread: notes of keys 60..71, one every 24 ticks, each let go 12 ticks later,
    // then key 60 held from the last tick on.
    constexpr int kNotes = 400;
    constexpr std::int32_t kStep = 24;
    std::atomic<std::int32_t> sent{0};
    std::thread input([&] {
        for (int i = 0; i < kNotes; ++i) {
            const std::uint32_t key = 60u + static_cast<std::uint32_t>(i % 12);
            RecordChannelMessage(take, i * kStep, 0, 0x90u | key << 8 | 100u << 16);
            RecordChannelMessage(take, i * kStep + 12, 0, 0x80u | key << 8);
            sent.store(i * kStep + 12, std::memory_order_release);
        }
        RecordChannelMessage(take, kNotes * kStep, 0, 0x90u | 60u << 8 | 100u << 16);
        sent.store(kNotes * kStep, std::memory_order_release);
    });
    // The user-interface thread: the now time follows what was sent, with full repaints between.
    std::int32_t now = 0;
    int passes = 0;
    while (now < kNotes * kStep) {
        const std::int32_t reached = sent.load(std::memory_order_acquire);
        if (reached > now) {
            now = reached;
            doc_->Notify(nullptr, 14, now);
        }
        if (++passes % 8 == 0) {
            ::InvalidateRect(grid->m_hWnd, nullptr, FALSE);
            ::UpdateWindow(grid->m_hWnd);
        }
        Pump();
    }
    input.join();

    std::int32_t notes = 0;
    {
        CAutoLockRecStream hold(take);
        for (std::int32_t i = 0; i < take->GetEventCount(); ++i) {
            CEvent e;
            take->GetEventAbs(&e, i);
            notes += e.GetKind() == CEvent::NOTE ? 1 : 0;
        }
    }
    EXPECT_EQ(notes, kNotes + 1);
    // The held note grows with the now time, painted straight into the window.
    const std::int32_t later = kNotes * kStep + 960;
    doc_->Notify(nullptr, 14, later);
    Pump();
    ASSERT_GE(later - 480, grid->GetLeftTick());
    ASSERT_LT(later, grid->GetRightTick());
    HDC dc = ::GetDC(grid->m_hWnd);
    const COLORREF shown =
        ::GetPixel(dc, grid->TickToX(later - 480), grid->PitchToY(60) + grid->RowHeight() / 2);
    ::ReleaseDC(grid->m_hWnd, dc);
    EXPECT_EQ(shown, colour);
}

}  // namespace
