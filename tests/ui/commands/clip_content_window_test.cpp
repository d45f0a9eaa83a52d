// Edit > Apply Trimming in the program's window with real Qt input: the item's enable state, the
// selected clip cut to its window, and the cut undone and redone by Ctrl+Z and Ctrl+Y.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "interfaces/midi_to_shapes_dialog.h"
#include "ui/commands/clip_content_rows.h"
#include "ui/commands/midi_to_shapes.h"

namespace {

constexpr int kApplyTrimmingItem = 16;
constexpr int kProcessMenuItems = 11;

// Answers the MIDI-to-shapes dialog with a prepared choice and remembers the track it was shown for.
class ScriptedShapesDialog final : public IMidiToShapesDialog {
public:
    bool Run(IProjectDocument*, std::int32_t trackId, MidiToShapesChoice* out) override {
        shownFor = trackId;
        *out = choice;
        return answer;
    }
    MidiToShapesChoice choice;
    bool answer = true;
    std::int32_t shownFor = -1;
};

class ClipContentWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        notes_ = Track(101)->GetStreamAt(0);
        ITimeConvert* converter = doc_->GetSeq()->GetTimeServer();
        for (std::int32_t i = 0; i < 4; ++i) {
            CEvent note(CEvent::NOTE, CXTime(converter, std::int64_t{960} * i * 65536));
            note.SetDuration(100);
            ASSERT_TRUE(notes_->InsertEvent(i, note));
        }
        // The window hides the first note and ends after the last one.
        notes_->SetStart(CXTime(converter, std::int64_t{480} * 65536));
        notes_->SetLength(CXTime(converter, std::int64_t{3840} * 65536), 0);
    }
    std::vector<std::int32_t> NoteTicks() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < notes_->GetEventCount(); ++i) {
            std::int64_t abs = 0;
            notes_->ReadEvent(i, &abs);
            out.push_back(static_cast<std::int32_t>(abs / 65536));
        }
        return out;
    }
    std::int64_t WindowStart() { return notes_->GetAbsStart().GetTicks64(); }
    std::int64_t WindowEnd() { return notes_->GetAbsEnd().GetTicks64(); }
    void Key(Qt::Key key) {
        ::SetFocus(frameHwnd_);
        vexil_test::typeKey(frameHwnd_, key, Qt::ControlModifier);
        Turn();
    }

    // Edit, then Process by its mnemonic, then MIDI to Shapes by its mnemonic.
    void ChooseMidiToShapes() {
        vexil_test::whenModal({[] {
                                   QMenu* m = PopupWithItems(kEditItems);
                                   if (!m)
                                       return false;
                                   QTest::keyClick(m, Qt::Key_O);
                                   return true;
                               },
                               [] {
                                   QMenu* m = PopupWithItems(kProcessMenuItems);
                                   if (!m)
                                       return false;
                                   QTest::keyClick(m, Qt::Key_S);
                                   return true;
                               }});
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, 1);
        Turn();
        Turn();
    }
    std::int32_t ControllerCount() {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < notes_->GetEventCount(); ++i)
            n += notes_->ReadEvent(i)->GetKind() == CEvent::CONTROL ? 1 : 0;
        return n;
    }
    std::int32_t EnvelopeCount() {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < Track(101)->GetStreamCount(); ++i)
            n += Track(101)->GetStreamAt(i)->GetStreamClass() == CStream::kClassAutomation ? 1 : 0;
        return n;
    }

    CStream* notes_ = nullptr;
};

TEST_F(ClipContentWindowTest, ApplyTrimmingCutsTheSelectedClipAndUndoesByKey) {
    // Nothing selected: the item is disabled and nothing happens.
    auto states = ClickEdit(-1, {commands::kCmdApplyTrimming});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);

    ASSERT_EQ(Selection()->SelectStream(notes_), 1);
    states = ClickEdit(kApplyTrimmingItem, {commands::kCmdApplyTrimming});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    EXPECT_EQ(states[0].text, u"App&ly Trimming");
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{960, 1920, 2880}));
    EXPECT_EQ(WindowStart(), std::int64_t{480} * 65536);
    EXPECT_EQ(WindowEnd(), std::int64_t{2980} * 65536 + 1);
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);

    Key(Qt::Key_Z);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 960, 1920, 2880}));
    EXPECT_EQ(WindowEnd(), std::int64_t{4320} * 65536);
    Key(Qt::Key_Y);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{960, 1920, 2880}));
    EXPECT_EQ(WindowEnd(), std::int64_t{2980} * 65536 + 1);
}

}  // namespace

TEST_F(ClipContentWindowTest, MidiToShapesAsksAboutTheCurrentTrack) {
    ITimeConvert* converter = doc_->GetSeq()->GetTimeServer();
    for (std::int32_t tick : {100, 1100}) {
        CEvent controller(CEvent::CONTROL, CXTime(converter, std::int64_t{tick} * 65536));
        controller.SetControlNumber(7);
        controller.SetControlValue(64, 0);
        ASSERT_TRUE(notes_->InsertEvent(notes_->GetEventCount(), controller));
    }
    ASSERT_TRUE(notes_->Resort());
    ScriptedShapesDialog dialog;
    dialog.choice.source = 3;
    dialog.choice.number = 7;
    SetMidiToShapesDialog(&dialog);
    doc_->SetCurrentTrack(101, FALSE);
    Selection()->SetFromThru(CXTime(converter, std::int64_t{0}), CXTime(converter, std::int64_t{3840} * 65536));

    // Cancel: nothing changes and nothing is pushed.
    dialog.answer = false;
    ChooseMidiToShapes();
    EXPECT_EQ(dialog.shownFor, 101);
    EXPECT_EQ(ControllerCount(), 2);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);

    // OK: the window's project has only a stand-in automation document, which makes no envelope
    // connections, so the conversion is refused as a whole and the clip keeps its controllers.
    // (The conversion itself, with undo and redo, runs over the real automation document in
    // MidiToShapesTest.)
    dialog.answer = true;
    dialog.shownFor = -1;
    ChooseMidiToShapes();
    EXPECT_EQ(dialog.shownFor, 101);
    EXPECT_EQ(ControllerCount(), 2);
    EXPECT_EQ(EnvelopeCount(), 0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    SetMidiToShapesDialog(nullptr);
}
