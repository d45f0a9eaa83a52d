// The project documents' fixture under the program's own application object and main frame,
// shown and active, with the program's message loop and typed keys. A test names the parts it
// hands the application (prompt, dialogs, script runners) in Parts().
#pragma once

#include "tests/ui/shell/project_doc_fixture.h"

#include <memory>

#include "platform/ui/input.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/support/ui_program_pump.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace shell_doc_test {

class ProgramFrameTest : public ProjectDocTest {
protected:
    virtual CQuorvaneAppParts Parts() = 0;

    std::unique_ptr<CWinApp> MakeApplication() override {
        auto app = std::make_unique<CQuorvaneApp>(log_, Parts());
        app->AddDocTemplate(GetProjectDocTemplate());
        app->LoadStdProfileSettings(4);
        quorvane_ = app.get();
        return app;
    }
    CMDIFrameWnd* MakeMainFrame() override {
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, nullptr);
        if (frame) {
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }

    // The program's loop, turned until nothing is queued.
    void Pump() { vexil_test::pumpProgram(*quorvane_); }
    // A key typed into the main window, then the loop turned.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        ::SetFocus(main_->m_hWnd);
        vexil_test::typeKey(main_->m_hWnd, key, modifiers);
        Pump();
    }

    vexil_test::ScopedRegistryFolder registry_;
    shell_test::QuietStartupLog log_;
    CQuorvaneApp* quorvane_ = nullptr;
};

}  // namespace shell_doc_test
