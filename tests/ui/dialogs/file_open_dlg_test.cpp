// File Open through the program's own dialog, reached by Ctrl+O in the main window: the folder
// list's rows send the dialog to the user folders by typing the folder into the name box, the
// dialog remembers the row and the file type for the next one, and a resize keeps the folder
// list in the name box's column.
#include <QMessageBox>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings/user_paths.h"
#include "platform/system/text.h"
#include "tests/support/kept_messages.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/files/file_open_dlg.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;

constexpr int kOpenFolderList = 1741;

class FileOpenDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        CFileOpenDlg::s_lastFolderKind = 0;
        CFileOpenDlg::s_lastFilterIndex = 0;
        projects_ = dir_ / "projects";
        lists_ = dir_ / "lists";
        fs::create_directories(projects_);
        fs::create_directories(lists_);
        SaveProject(projects_ / "first.qzp");
        SaveProject(lists_ / "listed.qzp");
        quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).SetPath(Wide(projects_).c_str(), FALSE);
        quorvane_->GetUserFolder(CQuorvaneApp::kPlayListFolder).SetPath(Wide(lists_).c_str(), FALSE);
        quorvane_->GetUserFolder(CQuorvaneApp::kTplFolder).SetPath(Wide(lists_).c_str(), FALSE);
        Pump();
    }
    void SaveProject(const fs::path& path) {
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->SaveAs(Wide(path).c_str(), TRUE));
        doc->OnCloseDocument();
    }
    static HWND FolderList() { return FdExtra() ? GetDlgItem(FdExtra(), kOpenFolderList) : nullptr; }
    std::vector<CDocument*> Projects() { return Tmpl()->GetDocuments(); }

    fs::path projects_, lists_;
};

TEST_F(FileOpenDlgTest, TheFolderListJumpsAndTheNextDialogStartsOnTheRowFolderAndTypeChosenLast) {
    // First use: row 0, in the projects folder's current folder.
    int firstRow = -1;
    std::u16string firstFolder, nameAfterJump;
    bool listFocused = false;
    std::vector<vexil_test::ModalStep> steps;
    steps.push_back(FdWhen([] { return FolderList() != nullptr; }, [&] {
        firstRow = FdComboSel(FolderList());
        firstFolder = FdFolder();
    }));
    steps.push_back(FdTypeName(QStringLiteral("typed"), false));
    FdChooseRow(steps, FolderList, 2);
    // The Enter press typed into the name box moves the dialog; the name is emptied then.
    steps.push_back(FdWhen([&] { return FdFolder() == Wide(lists_); }, [&] {
        nameAfterJump = FdText(GetDlgItem(FdOuter(), edt1));
        listFocused = GetFocus() == FolderList();
    }));
    // The second file type, then the file.
    FdChooseRow(steps, [] { return FdOuter() ? GetDlgItem(FdOuter(), cmb1) : nullptr; }, 1);
    steps.push_back(FdTypeName(QStringLiteral("listed.qzp"), true));
    vexil_test::whenModal(steps);
    Key(Qt::Key_O, Qt::ControlModifier);

    EXPECT_EQ(firstRow, 0);
    EXPECT_EQ(firstFolder, Wide(projects_));
    EXPECT_EQ(nameAfterJump, u"");
    EXPECT_TRUE(listFocused);
    ASSERT_EQ(Projects().size(), 1u) << "the chosen file opened";
    EXPECT_EQ(Projects().front()->GetPathName().str(), Wide(lists_ / "listed.qzp"));
    EXPECT_EQ(quorvane_->GetUserFolder(CQuorvaneApp::kPlayListFolder).GetCurrentPath().str(), Wide(lists_));
    CloseAll();

    // The next dialog: the play-list row, its folder, the second type. Choosing the templates row,
    // whose folder is the one shown, leaves the dialog as it is but is remembered; a resize keeps
    // the folder list in the name box's column.
    int secondRow = -1, secondType = -1;
    std::u16string secondFolder, folderAfterSameRow, nameAfterSameRow;
    RECT list{}, name{};
    steps.clear();
    steps.push_back(FdWhen([] { return FolderList() != nullptr; }, [&] {
        secondRow = FdComboSel(FolderList());
        secondType = FdComboSel(GetDlgItem(FdOuter(), cmb1));
        secondFolder = FdFolder();
    }));
    steps.push_back(FdTypeName(QStringLiteral("kept"), false));
    FdChooseRow(steps, FolderList, 1);
    steps.push_back(FdWhen([] { return FdComboSel(FolderList()) == 1; }));
    // Give a queued jump (there must be none) the time to arrive.
    for (int i = 0; i < 5; ++i) steps.push_back([] { return true; });
    steps.push_back(FdWhen([] { return true; }, [&] {
        folderAfterSameRow = FdFolder();
        nameAfterSameRow = FdText(GetDlgItem(FdOuter(), edt1));
        const RECT outer = FdScreenRect(FdOuter());
        SetWindowPos(FdOuter(), nullptr, 0, 0, outer.right - outer.left + 160, outer.bottom - outer.top + 40,
                     SWP_NOMOVE | SWP_NOZORDER);
    }));
    // The extra row follows the resize in a turn of its own, later under load.
    steps.push_back(FdWhen(
        [] {
            const RECT l = FdScreenRect(FolderList()), n = FdScreenRect(GetDlgItem(FdOuter(), edt1));
            return l.right == n.right && n.right - n.left > 200;
        },
        [&] {
            list = FdScreenRect(FolderList());
            name = FdScreenRect(GetDlgItem(FdOuter(), edt1));
        }));
    steps.push_back(FdClick(IDCANCEL));
    vexil_test::whenModal(steps);
    Key(Qt::Key_O, Qt::ControlModifier);

    EXPECT_EQ(secondRow, 2);
    EXPECT_EQ(secondType, 1);
    EXPECT_EQ(secondFolder, Wide(lists_));
    EXPECT_EQ(folderAfterSameRow, Wide(lists_));
    EXPECT_EQ(nameAfterSameRow, u"kept");
    EXPECT_EQ(list.left, name.left);
    EXPECT_EQ(list.right, name.right);
    EXPECT_GT(name.right - name.left, 200) << "the name box grew with the dialog";
    EXPECT_TRUE(Projects().empty());

    // Cancelled, the row chosen is still the one the next dialog shows.
    int thirdRow = -1;
    steps.clear();
    steps.push_back(FdWhen([] { return FolderList() != nullptr; }, [&] { thirdRow = FdComboSel(FolderList()); }));
    steps.push_back(FdClick(IDCANCEL));
    vexil_test::whenModal(steps);
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(thirdRow, 1);
}

}  // namespace
