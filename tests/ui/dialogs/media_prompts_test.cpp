// The plug-in questions of a load and the interchange import's locate dialog, answered by clicks:
// safe mode skips the first plug-in and loads the second and every later one without asking; the
// missing plug-ins are listed with the look-up button off; an import whose media moved locates
// one file in another folder and takes the next from there, and skip all asks no more.
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/omf_import.h"
#include "files/omf_missing_file.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/system/text.h"
#include "resources/string_table.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/media/media_wiring.h"
#include "ui/dialogs/media/omf_missing_file_dlg.h"
#include "ui/dialogs/media/plug_in_prompts.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;

// Recognises a dialog by a control it holds, not by its title. Null means that no window is active
// or that the active one lacks the control, and the steps below then report false without touching
// anything.
HWND MpDialogWith(int id) {
    const HWND active = GetActiveWindow();
    return active && GetDlgItem(active, id) ? active : nullptr;
}
// Builds a step that runs later, inside the dialog's own modal loop. The lambda copies its
// arguments, including the pointer `shown`, so the string it points to must outlive the dialog
// run.
vexil_test::ModalStep MpClick(int dialogMark, int id, std::u16string* shown = nullptr, int shownId = 0) {
    return [=] {
        const HWND dialog = MpDialogWith(dialogMark);
        QWidget* w = dialog ? platform::ui::qt::widgetOf(GetDlgItem(dialog, id)) : nullptr;
        if (!w) return false;
        // Read before the click, because the click may close the dialog and take the control with
        // it.
        if (shown) *shown = platform::ui::windowText(GetDlgItem(dialog, shownId));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        return true;
    };
}

class MediaPromptsTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before anything is installed.
        if (HasFatalFailure()) return;
        media_dialogs::InstallMediaDialogs();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp. The test library calls TearDown even after a
        // failed SetUp, so this can run with nothing installed.
        media_dialogs::RemoveMediaDialogs();
        ProgramDialogsTest::TearDown();
    }
    static std::u16string W(const fs::path& p) { return platform::text::fromUtf8(p.string()); }
};

TEST_F(MediaPromptsTest, SafeModeSkipsTheFirstPlugInAndLoadsTheSecondAndTheRest) {
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    seq->SetSafeModeActive(TRUE);
    std::u16string firstName, secondName;
    // The steps are queued first because AskLoadPlugIn does not return until its dialog is
    // answered. There are two steps for three questions: Chorus has none, as the load-all answer
    // given for Delay must cover it.
    vexil_test::whenModal({MpClick(CAskLoadPlugInDlg::kName, IDCANCEL, &firstName, CAskLoadPlugInDlg::kName),
                           MpClick(CAskLoadPlugInDlg::kName, CAskLoadPlugInDlg::kLoadAll, &secondName,
                                   CAskLoadPlugInDlg::kName)});
    EXPECT_EQ(seq->AskLoadPlugIn(u"Reverb"), FALSE);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Delay"), TRUE);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Chorus"), TRUE) << "loaded without asking";
    Pump();
    EXPECT_EQ(firstName, u"Reverb");
    EXPECT_EQ(secondName, u"Delay");

    // Skip all: this one and the later ones are skipped unasked.
    seq->SetLoadAllPlugIns(FALSE);
    // One step for two questions. The load-all answer is cleared just above, otherwise Flanger
    // would be loaded unasked and this step would find no dialog.
    vexil_test::whenModal({MpClick(CAskLoadPlugInDlg::kName, CAskLoadPlugInDlg::kSkipAll)});
    EXPECT_EQ(seq->AskLoadPlugIn(u"Flanger"), FALSE);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Phaser"), FALSE);
    Pump();
    CSeq::Destroy(seq);
}

TEST_F(MediaPromptsTest, TheMissingPlugInsAreListedWithTheLookUpButtonOff) {
    ASSERT_TRUE(dialogs_.HasDialog(IShellDialogs::Dialog::kMissingPlugIns));
    std::u16string listing;
    bool lookUpEnabled = true;
    // This step only reads and leaves the dialog open; the next one closes it with OK.
    // `lookUpEnabled` starts as true, so the test fails if the step never ran.
    vexil_test::whenModal({[&] {
        const HWND dialog = MpDialogWith(CMissingPlugInsDlg::kListing);
        if (!dialog) return false;
        listing = platform::ui::windowText(GetDlgItem(dialog, CMissingPlugInsDlg::kListing));
        lookUpEnabled = IsWindowEnabled(GetDlgItem(dialog, CMissingPlugInsDlg::kLookUp)) != FALSE;
        return true;
    },
                           MpClick(CMissingPlugInsDlg::kListing, IDOK)});
    EXPECT_EQ(dialogs_.RunMissingPlugIns(nullptr, {u"Tape Echo", u"Room"}), IDOK);
    EXPECT_EQ(listing, u"Tape Echo\r\nRoom");
    EXPECT_FALSE(lookUpEnabled);
}

TEST_F(MediaPromptsTest, AnImportLocatesOneMovedFileAndTakesTheNextFromItsFolder) {
    // Both folders exist but only "moved" gets files, so each path under "omf" names a missing
    // file.
    for (const char* d : {"omf", "moved"}) fs::create_directories(dir_ / d);
    std::ofstream(dir_ / "moved" / "a.wav") << "a";
    std::ofstream(dir_ / "moved" / "b.wav") << "b";
    COMFMissingFileHandler& handler = InstallOMFMissingFileHandler();
    std::u16string startFolder, startName;
    // The first step records the folder and name the dialog opened with, before the second types a
    // path over them.
    vexil_test::whenModal({FdWhen([] { return FdExtra() != nullptr; },
                                  [&] {
                                      startFolder = FdFolder();
                                      startName = FdText(GetDlgItem(FdOuter(), edt1));
                                  }),
                           FdTypeName(QString::fromStdString((dir_ / "moved" / "a.wav").string()), true)});
    std::u16string found;
    std::int32_t mode = -1;
    // The last argument is true for the first file of an import and false for later ones. The
    // result is 0 when a file was located and 1 when it was skipped.
    EXPECT_EQ(handler.FindFile(W(dir_ / "omf" / "a.wav"), &found, &mode, true), 0);
    EXPECT_EQ(found, W(dir_ / "moved" / "a.wav"));
    EXPECT_EQ(mode, IOMFMissingFile::kFoundRemember);
    EXPECT_EQ(startFolder, W(dir_ / "omf"));
    EXPECT_EQ(startName, u"a.wav");
    // The next one without a dialog.
    EXPECT_EQ(handler.FindFile(W(dir_ / "omf" / "b.wav"), &found, &mode, false), 0);
    EXPECT_EQ(found, W(dir_ / "moved" / "b.wav"));
    Pump();

    // Skip all in the next import's first dialog.
    vexil_test::whenModal({FdWhen([] { return FdExtra() != nullptr; }), FdClick(COMFMissingFileDlg::kSkipAll)});
    // Passing true starts a new import, so the dialog is shown again although the folder
    // remembered from the last one does hold an a.wav.
    EXPECT_EQ(handler.FindFile(W(dir_ / "omf" / "a.wav"), &found, &mode, true), 1);
    EXPECT_EQ(mode, IOMFMissingFile::kSkipAll);
    // `found` still held the path of b.wav before this call, so this shows that a skip writes the
    // requested path back.
    EXPECT_EQ(found, W(dir_ / "omf" / "a.wav"));
    Pump();
}

}  // namespace
