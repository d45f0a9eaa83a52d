// The small file dialogs: a property-bound file dialog (Cancel puts the bound values back, a
// list double-click presses OK), the bank-file dialogs starting where the last bank file was
// opened, and the statistics dialog showing the shell's text.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/settings/user_paths.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/files/small_file_dialogs.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/project_stats.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;

// Opens each dialog modally and answers it with steps handed to vexil_test::whenModal. The steps
// have to be queued first, because DoModal and ShowFileStatsDlg return only once a step has closed
// the dialog. A step copies what the dialog shows into a local of the test, and the checks after
// the call compare that local, the return code and the bound properties or folder record with what
// was set up beforehand.
constexpr int kSfdNote = 3001, kSfdFlag = 3002, kSfdList = 3003;

// A dialog of the kind the video dialogs derive: its own controls under the file dialog, a note
// and a flag bound to properties, and a flag whose click stores the values at once.
class SfdBoundDialog final : public CGenFileDialog {
public:
    // Only the bindings are made here; the controls with these ids are created later, in
    // OnInitDone. The properties must outlive the dialog, so the test declares them outside its
    // block.
    SfdBoundDialog(CPropText* note, CPropBool* flag)
        : CGenFileDialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_EXPLORER, u"Text|*.txt||", nullptr) {
        BindProperty(kSfdNote, note);
        BindProperty(kSfdFlag, flag);
    }
    // The base call stays last, so the controls already exist when it runs.
    void OnInitDone() override {
        // For a child window the menu argument carries the control id, widened to pointer size by
        // the cast. GetDlgItem finds the control by that id.
        CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 4, 4, 120, 20, m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kSfdNote)), nullptr, nullptr);
        CreateWindowExW(0, u"BUTTON", u"Flag", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 130, 4, 80, 20,
                        m_hWnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kSfdFlag)), nullptr, nullptr);
        // LBS_NOTIFY makes the list report double-clicks to its parent; without it the dialog
        // would hear nothing of them.
        const HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, 4, 28,
                                          120, 40, m_hWnd,
                                          reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kSfdList)), nullptr,
                                          nullptr);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
        CGenFileDialog::OnInitDone();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Stores every bound value, not just the flag, so a note typed earlier reaches its
        // property while the dialog is still open. The base handler still gets the command
        // afterwards.
        if (LOWORD(wParam) == kSfdFlag && HIWORD(wParam) == BN_CLICKED) ExchangeValues(TRUE);
        return CGenFileDialog::OnCommand(wParam, lParam);
    }
};

class SmallFileDialogsTest : public program_dialogs_test::ProgramDialogsTest {};

TEST_F(SmallFileDialogsTest, AGenFileDialogPutsItsPropertiesBackOnCancelAndOkOnAListDoubleClick) {
    CPropText note(u"before", 40);
    CPropBool flag(FALSE);
    // The text is captured by value because the step runs after this lambda has returned.
    auto typeNote = [](const QString& text) {
        return FdWhen([] { return FdExtra() && GetDlgItem(FdExtra(), kSfdNote); },
                      [text] { dialog_input::TypeIntoEditDialog(FdExtra(), kSfdNote, text); });
    };
    std::u16string shownNote;
    {
        SfdBoundDialog dialog(&note, &flag);
        // The order matters: the note is read before it is overwritten, and typed before the
        // flag's click stores it. Cancel then has changed values to put back.
        vexil_test::whenModal({FdWhen([] { return FdExtra() && GetDlgItem(FdExtra(), kSfdNote); },
                                      [&] { shownNote = FdText(GetDlgItem(FdExtra(), kSfdNote)); }),
                               typeNote(QStringLiteral("changed")), FdClick(kSfdFlag), FdClick(IDCANCEL)});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(shownNote, u"before");
    EXPECT_EQ(note.Get().str(), u"before") << "the click stored the values, Cancel put them back";
    EXPECT_FALSE(flag.Get());

    const fs::path target = dir_ / "picked.txt";
    {
        SfdBoundDialog dialog(&note, &flag);
        // No step clicks OK, so IDOK has to come from the double-click on the list.
        vexil_test::whenModal({typeNote(QStringLiteral("after")), FdTypeName(QString::fromStdU16String(Wide(target)), false),
                               FdWhen([] { return true; }, [] {
                                   QWidget* list = platform::ui::qt::widgetOf(GetDlgItem(FdExtra(), kSfdList));
                                   RECT r{};
                                   // The row's rectangle is in the list's client coordinates. The
                                   // click lands 8 pixels in and halfway down: a row from 0 to 16
                                   // is hit at y = 8.
                                   SendMessageW(GetDlgItem(FdExtra(), kSfdList), LB_GETITEMRECT, 0,
                                                reinterpret_cast<LPARAM>(&r));
                                   QTest::mouseDClick(list, Qt::LeftButton, {}, QPoint(r.left + 8, (r.top + r.bottom) / 2));
                               })});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName().str(), Wide(target));
    }
    // The flag was not clicked this time, so it was OK that stored the note.
    EXPECT_EQ(note.Get().str(), u"after");
}

TEST_F(SmallFileDialogsTest, TheBankFileDialogsStartWhereTheLastBankFileWasOpened) {
    const fs::path first = dir_ / "banks", second = dir_ / "more";
    fs::create_directories(first);
    fs::create_directories(second);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog opens.
    std::ofstream(second / "kit.syx") << "F0 F7";
    CUserPath& banks = quorvane_->GetUserFolder(CQuorvaneApp::kSysxFileFolder);
    // A file path goes in, yet the dialog is expected to start in its folder: banks/x.syx gives
    // banks. The file itself is never created.
    banks.SetCurrentPath(Wide(first / "x.syx").c_str());
    QString shown;
    // Returns false and leaves `shown` alone while no file dialog is visible. Both dialogs write
    // to the same string, so the first result is checked before the second dialog opens.
    auto readFolder = [&shown] {
        auto* dlg = vexil_test::visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        shown = dlg->directory().absolutePath();
        return true;
    };
    auto pickKit = [&second] {
        auto* dlg = vexil_test::visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        // fileNameEdit is the object name Qt gives the name field of its own, non-native file
        // dialog.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return false;
        name->setFocus();
        // Selecting everything makes the typed path replace any name already there. The path is
        // absolute because the file lies outside the folder the dialog starts in.
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString((second / "kit.syx").string()));
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    };
    vexil_test::whenModal({readFolder, pickKit});
    {
        CFileSysxLoadDlg load(nullptr);
        EXPECT_EQ(load.DoModal(), IDOK);
    }
    EXPECT_EQ(shown.toStdString(), first.string());
    EXPECT_EQ(banks.GetCurrentPath().str(), Wide(second));

    // The save dialog should open in `more`, where the load dialog ended, since both use the same
    // folder record.
    vexil_test::whenModal({readFolder, vexil_test::cancelFileDialog()});
    {
        CFileSysxSaveDlg save(nullptr);
        EXPECT_EQ(save.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(shown.toStdString(), second.string());
    EXPECT_EQ(banks.GetCurrentPath().str(), Wide(second)) << "a cancelled dialog moves nothing";
}

TEST_F(SmallFileDialogsTest, TheStatisticsDialogShowsTheShellsText) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    UpdateFileStats(doc, TRUE);
    const std::u16string expected = FormatFileStatsText(doc).str();
    // `shown` starts out empty, so an empty expected text would match even if nothing had been
    // read.
    ASSERT_FALSE(expected.empty());
    std::u16string shown;
    vexil_test::whenModal({[&shown] {
        const HWND dialog = dialog_input::FindEditDialog(CFileStatsDlg::kText);
        if (!dialog) return false;
        // The text is read before the click on OK, which closes the dialog.
        shown = platform::ui::windowText(GetDlgItem(dialog, CFileStatsDlg::kText));
        dialog_input::ClickEditDialogButton(dialog, IDOK);
        return true;
    }});
    ShowFileStatsDlg(doc);
    EXPECT_EQ(shown, expected);
}

}  // namespace
