// Auditions from the piano roll in the program reach a real MIDI output: the program's MIDI
// port services registered as the data model's outputs, hardware output 0 opened on a JACK
// peer's "sink" port, and the notes the keyboard pane, the pencil and the pattern brush sound
// read back from the peer as bytes. Needs a JACK server (tools/jack_service.sh); skips without one.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/midi_out_ports.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/ui/views/midi/jack_output_rig.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_keyboard.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

using pr_window_test::PianoRollWindowTest;
using AudBytes = std::vector<std::uint8_t>;

// A time ruler of 40 pixels a quarter note from tick 0, not snapping, so that a stroke across
// the grid has pixels to move over.
class AudRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    AudRuler() {
        zoom = 40.0f;
        snapOn = FALSE;
    }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kAudRulerClass("AudRuler", []() -> CWnd* { return new AudRuler; });

class PianoRollAuditionJackTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kAudRulerClass);
        if (!rig_.Open()) {
            rig_.Close();
            GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
        }
        ASSERT_EQ(GetMidiOutPortCount(), 1);
    }
    void TearDown() override {
        rig_.Close();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        PianoRollWindowTest::TearDown();
    }

    // One track playing on output 0 with the strip's channel, key and velocity offsets, the
    // piano roll open on it with pitch 72 at the top.
    CPianoRollViewFrame* Open(std::int32_t channel, std::int32_t keyOffset,
                              std::int32_t velocityOffset) {
        const auto ids = NewProject(1);
        if (ids.empty())
            return nullptr;
        track_ = doc_->GetTrackById(ids[0]);
        CStrip& strip = track_->GetStrip();
        strip.port = 0;
        strip.channel = channel;
        strip.keyOffset = keyOffset;
        strip.velocityOffset = velocityOffset;
        AddNotes(ids[0], {});
        CPianoRollViewFrame* frame = OpenOnAll(ids);
        if (!frame)
            return nullptr;
        frame->SetCurrentTrack(ids[0]);
        frame->SetTopRow(0, 127 - 72);
        Pump();
        return frame;
    }
    AudBytes Heard(std::size_t n) { return rig_.Heard(n); }

    vexil_test::JackOutputRig rig_;
    CTrack* track_ = nullptr;
};

// Pressing a key of the keyboard pane sounds it on the track's port and forced channel, shifted
// by the track's offsets as its playback would be; letting go ends it.
TEST_F(PianoRollAuditionJackTest, KeyboardPaneKeySoundsOnTheTracksOutput) {
    CPianoRollViewFrame* frame = Open(2, 3, 10);
    ASSERT_NE(frame, nullptr);
    auto* keys = dynamic_cast<CPianoRollLabelView*>(frame->GetKeyboardView());
    ASSERT_NE(keys, nullptr);
    QWidget* w = platform::ui::qt::widgetOf(keys->m_hWnd);
    const QPoint at(10, keys->PitchToY(60) + frame->RowsToPixels(0, 1) / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    Pump();
    EXPECT_EQ(Heard(3), (AudBytes{0x92, 63, 110})) << "note 60 + 3 at velocity 100 + 10, channel 3";
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    Pump();
    EXPECT_EQ(Heard(6), (AudBytes{0x92, 63, 110, 0x92, 63, 0})) << "the same key ended";
}

// Pressing 60 and dragging to 64: the peer hears each key passed ended before the next one
// starts, and the last one ended at the release.
TEST_F(PianoRollAuditionJackTest, KeyboardPaneDragSoundsEachKeyPassed) {
    CPianoRollViewFrame* frame = Open(-1, 0, 0);
    ASSERT_NE(frame, nullptr);
    auto* keys = dynamic_cast<CPianoRollLabelView*>(frame->GetKeyboardView());
    ASSERT_NE(keys, nullptr);
    QWidget* w = platform::ui::qt::widgetOf(keys->m_hWnd);
    const int h = frame->RowsToPixels(0, 1);
    auto at = [&](int pitch) { return QPoint(10, keys->PitchToY(pitch) + h / 2); };
    QTest::mousePress(w, Qt::LeftButton, {}, at(60));
    Pump();
    for (int p = 61; p <= 64; ++p) {
        QTest::mouseMove(w, at(p));
        Pump();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(64));
    Pump();
    AudBytes expected{0x90, 60, 100};
    for (std::uint8_t p = 61; p <= 64; ++p)
        expected.insert(expected.end(), {0x90, static_cast<std::uint8_t>(p - 1), 0, 0x90, p, 100});
    expected.insert(expected.end(), {0x90, 64, 0});
    EXPECT_EQ(Heard(expected.size()), expected);
}

// The pencil's audition of a new note: a track without a forced channel leaves the note on the
// grid's draw channel (1); a track without a port sounds nothing.
TEST_F(PianoRollAuditionJackTest, PencilAuditionFollowsTheTracksPortAndChannel) {
    CPianoRollViewFrame* frame = Open(-1, 0, 0);
    ASSERT_NE(frame, nullptr);
    ::PostMessageW(frame->GetHostWindow()->m_hWnd, WM_COMMAND, ID_PR_TOOL_DRAW, 0);
    Pump();
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    ASSERT_NE(grid, nullptr);
    QWidget* w = platform::ui::qt::widgetOf(grid->m_hWnd);
    const QPoint p(grid->TickToX(480) + 4, grid->PitchToY(64) + grid->RowHeight() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    Pump();
    EXPECT_EQ(Heard(3), (AudBytes{0x90, 64, 100}));
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    Pump();
    EXPECT_EQ(Heard(6), (AudBytes{0x90, 64, 100, 0x90, 64, 0}));

    // Without a port the same gesture draws a note but sends nothing.
    track_->GetStrip().port = -1;
    const QPoint q(grid->TickToX(1920) + 4, grid->PitchToY(67) + grid->RowHeight() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, q);
    Pump();
    QTest::mouseRelease(w, Qt::LeftButton, {}, q);
    Pump();
    CEvent marker(CEvent::NOTE);
    marker.SetKey(1);
    marker.SetVelocity(1);
    ::SendToPortNow(0, 0, marker, 0, 0);
    EXPECT_EQ(Heard(9), (AudBytes{0x90, 64, 100, 0x90, 64, 0, 0x90, 1, 1}))
        << "nothing between the first note's end and the marker";
}

// The built-in pattern brush sounds each note it lays at the peer and ends it before the next
// one starts, so one note sounds at a time; the release leaves none sounding.
TEST_F(PianoRollAuditionJackTest, TheBrushSoundsEachNoteItLaysOneAtATime) {
    CPianoRollViewFrame* frame = Open(-1, 0, 0);
    ASSERT_NE(frame, nullptr);
    const HWND host = frame->GetHostWindow()->m_hWnd;
    ::PostMessageW(host, WM_COMMAND, ID_PR_BASE_SIXTEENTH, 0);
    Pump();
    ASSERT_EQ(frame->GetDefaultDuration(), 240);
    ASSERT_TRUE(frame->IsBuiltInPattern());
    frame->SetBrushValue(90);
    ::PostMessageW(host, WM_COMMAND, ID_PR_TOOL_PATTERN, 0);
    Pump();
    auto* grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    ASSERT_NE(grid, nullptr);
    QWidget* w = platform::ui::qt::widgetOf(grid->m_hWnd);
    const int y = grid->PitchToY(62) + grid->RowHeight() / 2;
    QPoint at(grid->TickToX(0) + 2, y);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    Pump();
    while (at.x() < grid->TickToX(960)) {
        at += QPoint(1, 0);
        QTest::mouseMove(w, at);
        Pump();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    Pump();
    AudBytes expected;
    for (int note = 0; note < 4; ++note)
        expected.insert(expected.end(), {0x90, 62, 90, 0x90, 62, 0});
    EXPECT_EQ(Heard(expected.size()), expected) << "four sixteenths, each ended before the next";
    CEvent marker(CEvent::NOTE);
    marker.SetKey(1);
    marker.SetVelocity(1);
    ::SendToPortNow(0, 0, marker, 0, 0);
    AudBytes withMarker = expected;
    withMarker.insert(withMarker.end(), {0x90, 1, 1});
    EXPECT_EQ(Heard(withMarker.size()), withMarker) << "nothing sent after the last note's end";
}

// The service itself: a track without a port answers S_FALSE, a null track E_POINTER, and a
// sent event S_OK.
TEST_F(PianoRollAuditionJackTest, SendToTrackOutputAnswersWhetherItSent) {
    ASSERT_NE(Open(0, 0, 0), nullptr);
    CEvent note(CEvent::NOTE);
    note.SetKey(70);
    note.SetVelocity(90);
    IMidiOutPorts& ports = MidiPortServices();
    EXPECT_EQ(ports.SendToTrackOutput(nullptr, note), E_POINTER);
    track_->GetStrip().port = -1;
    EXPECT_EQ(ports.SendToTrackOutput(track_, note), S_FALSE);
    track_->GetStrip().port = 0;
    EXPECT_EQ(ports.SendToTrackOutput(track_, note), S_OK);
    EXPECT_EQ(Heard(3), (AudBytes{0x90, 70, 90}));
}

}  // namespace
