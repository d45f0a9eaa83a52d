// The record options through real input: the transport bar's button opens the dialog, clicks
// and typed times edit it, OK stores the record mode, the loop and the loop record mode in the
// project, and Cancel changes nothing.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/seq/seq.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/record_mode_dlg.h"
#include "ui/shell/transport_bar.h"

namespace {

// Recognises the dialog by its loop check box, so neither the title nor the window class matters.
// Hidden windows are passed over, and the result is null when nothing matches, which the first
// step of each test turns into a false return.
HWND FindRecordOptionsDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CRecordModeDlg::kLoopOn) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                // FALSE ends the enumeration at the first match, while TRUE moves on to the next
                // top-level window of this thread.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Clicks 4 pixels in from the left edge at mid height, a point that fits check boxes, radio
// buttons and push buttons whatever their width. The item must exist, as its widget is used
// directly.
void ClickItem(HWND dlg, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dlg, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, w->height() / 2));
}

// Whether the two times and their labels are enabled, in the order start label, start, end
// label, end.
std::vector<bool> LoopControlsEnabled(HWND dlg) {
    std::vector<bool> enabled;
    for (int id : {CRecordModeDlg::kLoopStartLabel, CRecordModeDlg::kLoopStart, CRecordModeDlg::kLoopEndLabel,
                   CRecordModeDlg::kLoopEnd})
        enabled.push_back(IsWindowEnabled(GetDlgItem(dlg, id)) != 0);
    return enabled;
}

bool Checked(HWND dlg, int id) { return SendMessageW(GetDlgItem(dlg, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Loop times hold whole ticks above a 16-bit fraction, so 960 ticks become 62914560. The cast
// comes before the multiplication because 32768 ticks would already overflow 32 bits.
std::int64_t Uticks(std::int32_t ticks) { return static_cast<std::int64_t>(ticks) * 65536; }

class RecordOptionsTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        vexil_test::AttachShellProject(shell_, seq_, &document_, &timeHost_);
        frame_ = vexil_test::MakeShellFrame(shell_);
        ASSERT_NE(frame_, nullptr);
        frameHwnd_ = frame_->m_hWnd;
        app_.m_pMainWnd = frame_;
        frame_->ShowWindow(SW_SHOWNORMAL);
        // The transport bar starts hidden: shown as View > Transport Bar shows it.
        frame_->ToggleControlBar(frame_->GetTransportBar());
        shell_test::pump();
        ASSERT_TRUE(frame_->GetTransportBar()->IsWindowVisible());
    }
    // Also runs after a SetUp that stopped early, hence the null checks. The saved handle tells
    // whether the window still exists without reading through frame_. The frame goes first, then
    // the document, and the sequence they worked on last.
    void TearDown() override {
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        app_.m_pMainWnd = nullptr;
        document_.reset();
        if (seq_)
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        vexil_test::UiAppTest::TearDown();
    }

    // The idle pass that sets the bars' buttons from the update rules (the frame passes it on
    // to the floating transport bar while that shows).
    void Idle() {
        // TRUE in the first parameter asks for commands without a handler to be disabled as well.
        frame_->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        frame_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        shell_test::pump();
    }

    CBmpBtn* OptionsButton() { return frame_->GetTransportBar()->GetButton(ID_TRANSPORT_RECORD_OPTIONS); }

    // Clicks the transport bar's record options button; the steps answer the dialog.
    void OpenOptions(std::vector<vexil_test::ModalStep> steps) {
        Idle();
        CBmpBtn* button = OptionsButton();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsWindowEnabled());
        // The steps are queued before the click because the click runs the modal dialog and
        // returns only once it has closed. The last step therefore has to close it, and steps may
        // capture the test's locals by reference.
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
        shell_test::pump();
    }

    vexil_test::ScopedRegistryFolder registry_;
    // Declared before factory_, which takes its address on construction.
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CWinApp app_;
    CSeq* seq_ = nullptr;
    std::unique_ptr<vexil_test::FakeProjectDocument> document_;
    vexil_test::FakeTimeHostProvider timeHost_;
    vexil_test::FakeTransportShell shell_;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

TEST_F(RecordOptionsTest, AStartTypedAfterTheEndStoresBothAtTheStartAndTheTimesFollowTheCheckBox) {
    seq_->SetLoopStart(Uticks(960));
    seq_->SetLoopEnd(Uticks(1920));
    std::int32_t third = 0;
    seq_->MbtToTicks(&third, 3, 1, 0);
    // The typed time has to lie past the old end at 1920, or the test would not reach the case
    // where the end is moved.
    ASSERT_GT(third, 1920);
    HWND dlg = nullptr;
    // Filled inside the steps while the dialog is alive, and compared after it has closed.
    std::vector<bool> atOpen, afterCheck, afterRadio;
    OpenOptions({[&] {
                     dlg = FindRecordOptionsDialog();
                     if (!dlg)
                         return false;
                     atOpen = LoopControlsEnabled(dlg);
                     ClickItem(dlg, CRecordModeDlg::kLoopOn);
                     return true;
                 },
                 [&] {
                     afterCheck = LoopControlsEnabled(dlg);
                     // Unchecked behind the dialog's back: a record-mode click applies the rule.
                     SendMessageW(GetDlgItem(dlg, CRecordModeDlg::kLoopOn), BM_SETCHECK, BST_UNCHECKED, 0);
                     // BM_SETCHECK sends no click notification, so the times stay enabled until
                     // this click makes the dialog look at the check box again.
                     ClickItem(dlg, CRecordModeDlg::kReplace);
                     return true;
                 },
                 [&] {
                     afterRadio = LoopControlsEnabled(dlg);
                     // The message left the box unchecked, so one click turns the loop back on for
                     // the values checked at the end.
                     ClickItem(dlg, CRecordModeDlg::kLoopOn);
                     return true;
                 },
                 [&] {
                     // The start field is enabled again: the user selects its text and types.
                     const HWND start = GetDlgItem(dlg, CRecordModeDlg::kLoopStart);
                     SetFocus(start);
                     // Selecting from 0 to -1 covers the whole text, so the typed keys replace the
                     // old time instead of adding to it.
                     SendMessageW(start, EM_SETSEL, 0, -1);
                     QTest::keyClicks(platform::ui::qt::widgetOf(start), QStringLiteral("3:01:000"));
                     return true;
                 },
                 [&] {
                     // OK comes straight after the typing, with the start field never left by
                     // hand, so the typed text must still be taken.
                     ClickItem(dlg, IDOK);
                     return true;
                 }});
    EXPECT_EQ(atOpen, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(afterCheck, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(afterRadio, (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(seq_->GetRecordMode(), 1);
    EXPECT_TRUE(seq_->IsLoopEnabled());
    // 3:01:000 is measure 3, beat 1, tick 0, the same position MbtToTicks gave for third.
    EXPECT_EQ(seq_->GetLoopStart(), Uticks(third));
    EXPECT_EQ(seq_->GetLoopEnd(), Uticks(third)) << "an end before the start moves to the start";
    EXPECT_EQ(seq_->GetLoopRecordMode(), 0);
    EXPECT_EQ(shell_.modifiedMarks, 3);
    // Comparing the whole list also proves that OK sent exactly one notification.
    EXPECT_EQ(shell_.allDocHints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));
}

TEST_F(RecordOptionsTest, ARecordModeOfTwoShowsReplaceAndIsStoredAsOneAndCancelKeepsEverything) {
    seq_->SetRecordMode(2);
    seq_->SetLoopStart(Uticks(960) + 0x8000);  // half a tick rounds up
    seq_->SetLoopEnd(Uticks(1920));
    HWND dlg = nullptr;
    bool replaceShown = false;
    CString startShown;
    OpenOptions({[&] {
                     dlg = FindRecordOptionsDialog();
                     if (!dlg)
                         return false;
                     // Both radio buttons are read, since a stored 2 must select Replace and leave
                     // Add clear.
                     replaceShown = Checked(dlg, CRecordModeDlg::kReplace) && !Checked(dlg, CRecordModeDlg::kAdd);
                     ClickItem(dlg, CRecordModeDlg::kLoopRecordNewTracks);
                     return true;
                 },
                 [&] {
                     ClickItem(dlg, IDOK);
                     return true;
                 }});
    EXPECT_TRUE(replaceShown);
    EXPECT_EQ(seq_->GetRecordMode(), 1);
    EXPECT_EQ(seq_->GetLoopRecordMode(), 1);
    // The start was 960.5 ticks and comes back as 961 although nobody edited it: OK writes whole
    // ticks. The end had no fraction and stays at 1920.
    EXPECT_EQ(seq_->GetLoopStart(), Uticks(961));
    EXPECT_EQ(seq_->GetLoopEnd(), Uticks(1920));

    OpenOptions({[&] {
                     dlg = FindRecordOptionsDialog();
                     if (!dlg)
                         return false;
                     // Both clicks would change stored values on OK: the record mode away from 1,
                     // and the loop from off to on.
                     ClickItem(dlg, CRecordModeDlg::kAdd);
                     ClickItem(dlg, CRecordModeDlg::kLoopOn);
                     return true;
                 },
                 [&] {
                     ClickItem(dlg, IDCANCEL);
                     return true;
                 }});
    EXPECT_EQ(seq_->GetRecordMode(), 1);
    EXPECT_FALSE(seq_->IsLoopEnabled());
    // The list runs across both dialogs, so a second entry would mean that Cancel had notified
    // too.
    EXPECT_EQ(shell_.allDocHints.size(), 1u) << "only the first dialog's OK notified";

    // Not while recording.
    shell_.recording = TRUE;
    // The button takes its enabled state from the update pass, so the recording flag shows only
    // after another one.
    Idle();

    EXPECT_FALSE(OptionsButton()->IsWindowEnabled());
}

}  // namespace
