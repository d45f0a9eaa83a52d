// Test helper: the edit commands' prompts with every dialog answered Cancel and nothing kept; a
// test derives from it and answers the dialogs it drives.
#pragma once

#include "interfaces/edit_command_prompts.h"
#include "platform/ui/dialog.h"

namespace vexil_test {

// A Cancel answer leaves the caller's output arguments untouched, so a command sees whatever it
// put there before asking. An override that answers IDOK therefore has to fill in the choice
// itself. Tests override just the prompts they expect; a command that asks for some other one is
// cancelled and doesn't wait for input.
class CancellingEditPrompts : public IEditCommandPrompts {
public:
    std::intptr_t RunTranspose(BOOL, TransposeChoice*) override { return IDCANCEL; }
    // Does nothing, so a choice is not remembered from one command to the next unless a test
    // overrides this.
    void KeepTransposeChoice(const TransposeChoice&) override {}
    std::intptr_t RunDeglitch(CSeq*, std::int32_t, std::int32_t, std::int32_t, DeglitchChoice*) override {
        return IDCANCEL;
    }
    std::intptr_t RunSplitClips(CSelection*, CSplitClipsOptions*) override { return IDCANCEL; }
    std::intptr_t RunUnlinkClips(std::int32_t*) override { return IDCANCEL; }
    std::intptr_t RunSingleValue(CProperty*, UINT, UINT, DWORD) override { return IDCANCEL; }
    std::intptr_t RunTrackPort(IProjectDocument*, std::int32_t*, std::int32_t*, BOOL, BOOL) override {
        return IDCANCEL;
    }
    std::intptr_t RunAutoShuttle(IProjectDocument*, ShuttleChoice*) override { return IDCANCEL; }
    // Has no result to cancel with, so it simply returns without changing the document.
    void RunProjectOptions(IProjectDocument*, std::int32_t) override {}
    std::intptr_t RunInsertSoftSynthOptions() override { return IDCANCEL; }
    std::intptr_t RunInsertTrackType(std::int32_t*) override { return IDCANCEL; }
    std::intptr_t RunApplyAudioFx(BOOL*) override { return IDCANCEL; }
    std::intptr_t RunApplyMidiFx(BOOL*) override { return IDCANCEL; }
    std::intptr_t RunCloneTrack(std::int32_t, CloneChoice*) override { return IDCANCEL; }
    std::intptr_t RunSortTracks(std::int32_t*, std::int32_t*) override { return IDCANCEL; }
};

}  // namespace vexil_test
