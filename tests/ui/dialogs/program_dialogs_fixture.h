// The program's main frame with the dialogs library's own IShellDialogs registered and the
// application's messages kept, for tests that reach this library's dialogs through the menus.
#pragma once

#include "tests/support/kept_messages.h"
#include "tests/ui/shell/program_frame_fixture.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"

namespace program_dialogs_test {

class ProgramDialogsTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        parts.dialogs = &dialogs_;
        return parts;
    }
    // The fixture resets the shell's state after the application registered the dialogs.
    void SetUp() override {
        ProjectDocTest::SetUp();
        if (HasFatalFailure()) return;
        shell::SetShellDialogs(&dialogs_);
    }

    vexil_test::KeptMessages messages_;
    CProgramShellDialogs dialogs_;
};

}  // namespace program_dialogs_test
