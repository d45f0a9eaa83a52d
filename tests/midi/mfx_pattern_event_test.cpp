// Event patterns read through the engine's own effect-event class: the
// factory the program registers makes CMfxEvent-backed pattern events.
#include "midi/mfx/mfx_pattern_event.h"

#include <gtest/gtest.h>

#include "model/events/event.h"
#include "model/project/j5_pattern.h"
#include "tests/support/persist_fixtures.h"

namespace {

TEST(MfxPatternEventTest, APatternLoadsItsEventsThroughTheEngineClass) {
    // The factory is set through a free function, not on a pattern, so it must be in place before
    // Load creates events and is set back to null once loading is done.
    SetPatternEventFactory(&GetMfxPatternEventFactory());
    CJ5Pattern saved(0, 1);
    saved.SetLength(960);
    auto* note = new CMfxPatternEvent;
    // The note's time is left unset and is expected to load as tick 0, ahead of the controller at
    // 480, so the loaded pattern counts as sorted.
    note->Event().note.key = 64;
    note->Event().note.duration = 240;
    auto* controller = new CMfxPatternEvent;
    controller->Event() = CMfxEvent(kMfxController);
    controller->Event().key.first = 7;
    controller->Event().time = 480;
    saved.Events().emplace_back(note);
    saved.Events().emplace_back(controller);
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(saved.Save(stream.Get(), TRUE), S_OK);

    CJ5Pattern loaded(0, 2);
    // Load must begin where Save began writing, so the stream goes back to its start first.
    persist_test::Rewind(stream.Get());
    ASSERT_EQ(loaded.Load(stream.Get()), S_OK);
    SetPatternEventFactory(nullptr);
    ASSERT_EQ(loaded.Events().size(), 2u);
    EXPECT_EQ(loaded.IsSorted(), 1);
    CEvent first, second;
    // ToSeqEvent returns 0 on success and fills the project event passed to it.
    ASSERT_EQ(loaded.Events()[0]->ToSeqEvent(first), 0);
    ASSERT_EQ(loaded.Events()[1]->ToSeqEvent(second), 0);
    EXPECT_EQ(first.GetKind(), CEvent::NOTE);
    EXPECT_EQ(first.GetKey(), 64);
    EXPECT_EQ(first.GetTick(), 0);
    EXPECT_EQ(second.GetKind(), CEvent::CONTROL);
    EXPECT_EQ(second.GetControlNumber(), 7);
    EXPECT_EQ(second.GetTick(), 480);
    EXPECT_EQ(loaded.Events()[1]->GetTime(), 480);
}

}  // namespace
