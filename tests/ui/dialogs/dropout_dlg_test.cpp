// The dropout report through the program's shell dialogs: the show-again box starts as the
// caller's setting and its state comes back whether the user leaves with OK or with Cancel; and
// the report as the status bar brings it up at a new dropout, its box stored and its OK opening
// the help topic about dropouts.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "foundation/settings/reg_key.h"
#include "midi/engine_state.h"
#include "model/seq/seq.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/dialogs/dropout_dlg.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/main_status_bar.h"
#include "ui/shell/shell_state.h"
// The shared transport fakes also hold an engine fixture these tests never start.
#ifndef VEXIL_PELMOXA_LIBRARY
#define VEXIL_PELMOXA_LIBRARY ""
#endif
#include "tests/ui/shell/transport_test_support.h"

namespace {

HWND dropoutDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CDropoutDlg::kShowAgain) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class DropoutDlgTest : public vexil_test::UiAppTest {};

TEST_F(DropoutDlgTest, TheShowAgainBoxCountsOnOkAndOnCancel) {
    struct Case {
        BOOL startsChecked;
        bool toggle;
        int button;
        BOOL showAgain;
    };
    const Case cases[] = {
        {TRUE, false, IDOK, TRUE},
        {TRUE, true, IDCANCEL, FALSE},
        {FALSE, true, IDOK, TRUE},
        {FALSE, false, IDCANCEL, FALSE},
    };
    CProgramShellDialogs dialogs;
    for (const Case& c : cases) {
        bool shownChecked = false;
        vexil_test::whenModal({[&] {
            HWND h = dropoutDlgOpen();
            if (!h) return false;
            const HWND box = GetDlgItem(h, CDropoutDlg::kShowAgain);
            shownChecked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (c.toggle) QTest::mouseClick(platform::ui::qt::widgetOf(box), Qt::LeftButton, {}, QPoint(4, 4));
            PostMessageW(h, WM_COMMAND, c.button, 0);
            return true;
        }});
        BOOL showAgain = c.startsChecked;
        EXPECT_EQ(dialogs.RunDropoutReport(&showAgain, nullptr), c.button);
        EXPECT_EQ(shownChecked, c.startsChecked != 0);
        EXPECT_EQ(showAgain, c.showAgain) << c.startsChecked << c.toggle << c.button;
    }
    // Every set-up dialog of the Options menu is offered, so its command is enabled.
    using D = IShellDialogs::Dialog;
    for (const D which : {D::kMidiPorts, D::kAudioOptions, D::kIniFiles, D::kScreenColors, D::kGlobalOptions,
                          D::kMeterOptions})
        EXPECT_TRUE(dialogs.HasDialog(which)) << static_cast<int>(which);
}

// The status bar over the engine's current project, whose audio document counts dropouts, with
// the program's dialogs and an application that keeps the help topics asked for.
class DropoutReportFromStatusBarTest : public vexil_test::UiAppTest {
protected:
    class HelpApp final : public CBaseApp {
    public:
        HelpApp() : CBaseApp(u"Vexil", u"4.0") {}
        void WinHelp(std::uintptr_t data, UINT) override { topics.push_back(data); }
        std::vector<std::uintptr_t> topics;
    };

    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        SetSeqEngineState(&state_);
        ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
        shell::SetShellDialogs(&dialogs_);
        shell_.active = seq_;
        shell_.playing = TRUE;
        status_ = std::make_unique<CMainStatusBar>(shell_);
        frame_ = new CFrameWnd;
        ASSERT_TRUE(frame_->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        ASSERT_TRUE(status_->Create(frame_));
        frame_->ShowWindow(SW_SHOW);
        status_->ResetDropoutCount();
    }
    void TearDown() override {
        if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
        status_.reset();
        shell::SetShellDialogs(nullptr);
        state_.SetCurrentSeq(nullptr, 0);
        SetSeqEngineState(nullptr);
        if (seq_) EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        vexil_test::UiAppTest::TearDown();
    }
    // A new dropout; the report that comes up is answered with `button`, its box clicked first
    // when `toggle`.
    void Dropout(std::uint32_t count, bool toggle, int button) {
        vexil_test::whenModal({[toggle, button] {
            const HWND h = dropoutDlgOpen();
            if (!h) return false;
            const HWND box = GetDlgItem(h, CDropoutDlg::kShowAgain);
            if (toggle) QTest::mouseClick(platform::ui::qt::widgetOf(box), Qt::LeftButton, {}, QPoint(4, 4));
            QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(h, button));
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
            return true;
        }});
        factory_.last->dropoutCount = count;
        status_->CheckDropouts();
    }
    static std::uint32_t Stored() {
        CAppRegKey key(u"Audio Dropout", 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"Show Dropout Dialog", 7);
    }

    vexil_test::ScopedRegistryFolder registry_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CEngineState state_;
    CSeq* seq_ = nullptr;
    vexil_test::FakeTransportShell shell_;
    CProgramShellDialogs dialogs_;
    HelpApp app_;
    std::unique_ptr<CMainStatusBar> status_;
    CFrameWnd* frame_ = nullptr;  // deletes itself with its window
};

TEST_F(DropoutReportFromStatusBarTest, OkOpensTheDropoutTopicAndAnUntickedBoxWithCancelIsStored) {
    ASSERT_NE(status_->GetShowDropoutReport(), 0) << "the report is on by default";
    Dropout(1, false, IDOK);
    EXPECT_EQ(app_.topics, std::vector<std::uintptr_t>{131712});
    EXPECT_EQ(Stored(), 1u);
    Dropout(2, true, IDCANCEL);
    EXPECT_EQ(Stored(), 0u) << "the box counts on Cancel too";
    EXPECT_EQ(app_.topics.size(), 1u) << "Cancel opens no help";
    // Switched off: the next dropout brings no report.
    factory_.last->dropoutCount = 3;
    status_->CheckDropouts();
    EXPECT_EQ(dropoutDlgOpen(), nullptr);
    EXPECT_EQ(status_->GetShowDropoutReport(), 0);
}

}  // namespace
