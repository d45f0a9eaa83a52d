// The clip-mute toggle in the program's main window: the command a key
// binding sends reaches the project document, which toggles the selected
// clips as one undo step that Ctrl+Z and Ctrl+Y take back and apply again.
#include <algorithm>
#include <vector>

#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/ui/message_loop.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "interfaces/envelope_manager.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/clip_doc_commands.h"

namespace {

using doc_window_test::DocWindowTest;

// A view that writes down the track ids of the hint-15 notices it hears.
class TrackHintView final : public CView {
public:
    void OnUpdate(CView*, LPARAM hint, CObject* argument) override {
        if (hint == 15)
            tracks.push_back(static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(argument)));
    }
    void OnDraw(CDC*) override {}
    std::vector<std::intptr_t> tracks;
};

class ClipMuteWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (!HasFatalFailure())
            doc_->AddView(&hints_);
    }
    void TearDown() override {
        if (doc_)
            doc_->RemoveView(&hints_);
        DocWindowTest::TearDown();
    }
    // The track's clip, holding one note.
    CStream* Clip(std::int32_t trackId) {
        CStream* s = Track(trackId)->GetStreamAt(0);
        CEvent note(CEvent::NOTE);
        note.SetTick(480);
        EXPECT_EQ(s->InsertEvent(0, note), 1);
        return s;
    }
    static bool Muted(CStream* s) { return s->GetClipPtr()->TestFlags(CClip::kMuted) != 0; }
    // What a key bound to the command sends to the main window.
    void SendBoundCommand(UINT id) {
        PostMessageW(frameHwnd_, WM_COMMAND, MAKEWPARAM(id, 1), 0);
        Turn();
    }

    TrackHintView hints_;
};

TEST_F(ClipMuteWindowTest, TheBoundCommandTogglesTheSelectedClipsAsOneStep) {
    for (std::int32_t id : {101, 102, 103})
        ASSERT_NO_FATAL_FAILURE(AddTrack(id));
    CStream* a = Clip(101);
    CStream* b = Clip(102);
    CStream* c = Clip(103);
    ASSERT_TRUE(a && b && c);
    b->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    Selection()->SelectStream(a);
    Selection()->SelectStream(b);

    SendBoundCommand(commands::kCmdToggleClipMute);
    EXPECT_TRUE(Muted(a));
    EXPECT_FALSE(Muted(b));
    EXPECT_FALSE(Muted(c));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    // The clips are walked in the selection's order, which follows their streams' addresses.
    const std::vector<std::intptr_t> order = hints_.tracks;
    std::vector<std::intptr_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::intptr_t>{101, 102}));

    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_FALSE(Muted(a));
    EXPECT_TRUE(Muted(b));
    vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_TRUE(Muted(a));
    EXPECT_FALSE(Muted(b));
    // Undo runs last to first, redo first to last.
    std::vector<std::intptr_t> expected = order;
    expected.insert(expected.end(), order.rbegin(), order.rend());
    expected.insert(expected.end(), order.begin(), order.end());
    EXPECT_EQ(hints_.tracks, expected);

    // With nothing selected the command does nothing.
    Selection()->SelectNone();
    SendBoundCommand(commands::kCmdToggleClipMute);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    EXPECT_TRUE(Muted(a));
}

}  // namespace

namespace {

// Counts the envelopes it is asked for and makes none, so it knows none either.
class RefusingEnvelopeManager final : public IEnvelopeManager {
public:
    void ShowEnvelopesOnAllTracks(const EnvelopeParamRef&) override {}
    CStream* CreateEnvelope(CTrack*, CUndoComposite*, ConnectionAttributesEx*) override {
        ++asked;
        return nullptr;
    }
    CStream* FindEnvelope(CTrack*, const GUID&, std::int32_t) override { return nullptr; }
    CString GetMessageString(std::uint32_t) override { return CString(); }
    int asked = 0;
};

TEST_F(ClipMuteWindowTest, TheLayeredMuteWaitsForLayersAndLeavesNoEntryWhenItFails) {
    ASSERT_NO_FATAL_FAILURE(AddTrack(101));
    CStream* clip = Clip(101);
    Selection()->SelectStream(clip);
    const std::int32_t streams = Track(101)->GetStreamCount();
    EXPECT_TRUE(IsCommandEnabledFor(frame_, commands::kCmdToggleClipMute, TRUE));
    EXPECT_FALSE(IsCommandEnabledFor(frame_, commands::kCmdClipMuteByTime, TRUE));

    Track(101)->SetLayersOn(1);
    EXPECT_TRUE(IsCommandEnabledFor(frame_, commands::kCmdClipMuteByTime, TRUE));
    RefusingEnvelopeManager manager;
    doc_->SetEnvelopeManager(&manager);
    SendBoundCommand(commands::kCmdClipMuteByTime);
    doc_->SetEnvelopeManager(nullptr);
    EXPECT_EQ(manager.asked, 1) << "the document's envelope manager is asked for the mute envelope";
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    EXPECT_EQ(Track(101)->GetStreamCount(), streams);
}

}  // namespace
