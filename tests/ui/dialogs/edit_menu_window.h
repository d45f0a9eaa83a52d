// The program's main window over a project with track 101, for tests that reach the edit
// commands through the Edit menu with their real dialogs: the program's prompts are registered,
// and every dialog or option the commands keep for the program's run goes at the end.
#pragma once

#include <vector>

#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/edit_prompts.h"
#include "ui/dialogs/edit_command_dialogs.h"

namespace edit_menu_test {

class EditMenuWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        SetEditCommandPrompts(&prompts_);
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        stream_ = Track(101)->GetStreamAt(0);
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override {
        SetEditCommandPrompts(nullptr);
        CProgramEditPrompts::DestroyTransposeDialog();
        CProgramEditPrompts::DestroyUnlinkDialog();
        CCmdLength::DestroyDialog();
        CCmdVelocityScale::DestroyDialog();
        CCmdSplitClips::DestroyOptions();
        DocWindowTest::TearDown();
    }

    CXTime Ticks(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    // The stream of track 101 (window 0..7680) holds the events, every one selected over 0..3840.
    void PutEvents(const std::vector<CEvent>& events) {
        stream_->DeleteAllEvents();
        std::int32_t i = 0;
        for (const CEvent& e : events)
            ASSERT_TRUE(stream_->InsertEventAt(i++, e));
        stream_->SetStart(Ticks(0));
        stream_->SetLength(Ticks(7680), 0);
        Selection()->SelectNone();
        ASSERT_EQ(Selection()->SelectStream(stream_), 1);
        Selection()->SetFromThru(Ticks(0), Ticks(3840));
    }

    CProgramEditPrompts prompts_;
    CStream* stream_ = nullptr;
};

}  // namespace edit_menu_test
