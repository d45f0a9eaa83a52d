// Events played from the event list reach a real MIDI output: the program's MIDI port services
// as the data model's outputs, hardware output 0 opened on a JACK peer's "sink" port, and the
// bytes the peer hears read back. Needs a JACK server (tools/jack_service.sh); skips without one.
#include "tests/ui/views/midi/ev_window_fixture.h"

#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/seq/strip.h"
#include "tests/ui/views/midi/jack_output_rig.h"

namespace ev_window_test {
namespace {

using EvjBytes = std::vector<std::uint8_t>;

class EventListAuditionJackTest : public EventListWindowTest {
protected:
    void SetUp() override {
        EventListWindowTest::SetUp();
        if (!rig_.Open()) {
            rig_.Close();
            GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
        }
    }
    void TearDown() override {
        rig_.Close();
        EventListWindowTest::TearDown();
    }
    void Press(CEventView* list, Qt::Key key) {
        QTest::keyPress(platform::ui::qt::widgetOf(list->m_hWnd), key);
        Pump();
    }
    void Lift(CEventView* list, Qt::Key key) {
        QTest::keyRelease(platform::ui::qt::widgetOf(list->m_hWnd), key);
        Pump();
    }

    vexil_test::JackOutputRig rig_;
};

// Holding Shift and Ctrl and tapping Space plays event after event on the track's port and
// forced channel, shifted by its key and velocity offsets; letting go of the modifiers leaves
// the caret on the last event played.
TEST_F(EventListAuditionJackTest, ShiftCtrlSpacePlaysConsecutiveEventsAtThePeer) {
    const auto ids = NewProject(1);
    CStrip& strip = doc_->GetTrackById(ids[0])->GetStrip();
    strip.port = 0;
    strip.channel = 2;
    strip.keyOffset = 3;
    strip.velocityOffset = 10;
    AddStream(ids[0], {{EvwNote(60, 100), 0}, {EvwNote(62, 100), 480}, {EvwNote(64, 100), 960}, {EvwNote(65, 100), 1440}});
    CEventView* list = OpenOn(ids);
    ASSERT_NE(list, nullptr);
    ::SetFocus(list->m_hWnd);
    list->SetCurrentCell(0, 6);
    Press(list, Qt::Key_Shift);
    Press(list, Qt::Key_Control);
    for (int i = 0; i < 3; ++i) {
        Press(list, Qt::Key_Space);
        Lift(list, Qt::Key_Space);
    }
    Lift(list, Qt::Key_Control);
    Lift(list, Qt::Key_Shift);
    EXPECT_EQ(rig_.Heard(18), (EvjBytes{0x92, 63, 110, 0x92, 63, 0, 0x92, 65, 110, 0x92, 65, 0, 0x92, 67, 110, 0x92, 67, 0}));
    EXPECT_EQ(list->GetCurrentRow(), 2);
}

}  // namespace
}  // namespace ev_window_test
