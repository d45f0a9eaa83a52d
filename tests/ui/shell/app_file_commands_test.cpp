// The update rule of the application's file commands: New and Open are locked while a project
// plays in single-document mode, and only then (New from the dialog in app_new_open_test.cpp). (Opening and making
// projects through them runs with the program's real services in tests/app.) And the one place
// the transport flags and the document's options live while the application object exists.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/cmd_target.h"
#include "platform/ui/win_app.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/startup.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using QuietLog = shell_test::QuietStartupLog;

// Keeps what an update pass set.
class RecordingCmdUI final : public CCmdUI {
public:
    explicit RecordingCmdUI(UINT id) { m_nID = id; }
    void Enable(BOOL on) override { enabled = on; }
    BOOL enabled = -1;
};

class AppFileCommandsTest : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        SetSingleDocMode(FALSE);
        UiAppTest::TearDown();
    }
    vexil_test::ScopedRegistryFolder home_;
    QuietLog log_;
};

TEST_F(AppFileCommandsTest, NewAndOpenAreLockedOnlyWhilePlayingInSingleDocumentMode) {
    CQuorvaneApp app(log_, CQuorvaneAppParts{});
    struct Case {
        BOOL single;
        std::uint32_t playing;
        BOOL enabled;
    };
    const Case cases[] = {{FALSE, 0, TRUE}, {FALSE, 1, TRUE}, {TRUE, 0, TRUE}, {TRUE, 1, FALSE}};
    for (const Case& c : cases) {
        SetSingleDocMode(c.single);
        app.m_bPlaying = c.playing;
        for (UINT id : {ID_FILE_NEW, ID_FILE_OPEN}) {
            RecordingCmdUI ui(id);
            EXPECT_TRUE(app.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr));
            EXPECT_EQ(ui.enabled, c.enabled) << "id " << id << " single " << c.single << " playing " << c.playing;
        }
    }
}

TEST_F(AppFileCommandsTest, TheDocumentsStateIsTheApplicationsWhileItExists) {
    shell::ResetShellState();
    {
        CQuorvaneApp app(log_, CQuorvaneAppParts{});
        app.m_bPlaying = 1;
        app.m_bRecording = 1;
        app.m_bAllowPerProjectAudio = 1;
        app.m_bSetNowTimeWithGapping = 0;
        app.m_bAllowUnArmedRecord = 1;
        EXPECT_TRUE(shell::IsTransportPlaying());
        EXPECT_TRUE(shell::IsTransportRecording());
        EXPECT_TRUE(shell::GetAllowPerProjectAudio());
        EXPECT_FALSE(shell::GetSetNowTimeWithGapping());
        EXPECT_TRUE(shell::GetAllowUnArmedRecord());
        // Written through the document's side, read on the application's.
        shell::SetTransportPlaying(FALSE);
        shell::SetAllowUnArmedRecord(FALSE);
        EXPECT_EQ(app.m_bPlaying.load(), 0u);
        EXPECT_EQ(app.m_bAllowUnArmedRecord, 0u);
    }
    // Without the application the values are the document's own again, untouched by it.
    EXPECT_FALSE(shell::IsTransportRecording());
    EXPECT_FALSE(shell::GetAllowPerProjectAudio());
    EXPECT_TRUE(shell::GetSetNowTimeWithGapping());
}

}  // namespace
