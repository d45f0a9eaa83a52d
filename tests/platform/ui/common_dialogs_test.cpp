#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

namespace fs = std::filesystem;

class CommonDialogTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const char* tmp = std::getenv("VEXIL_TEST_TMP");
        // Tests of one run may share the temporary folder and run side by side: one folder each.
        folder_ = fs::path(tmp ? tmp : testing::TempDir()) /
                  (std::string("common_dialogs_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    std::u16string folderText() const { return platform::text::fromUtf8(folder_.string()); }
    fs::path folder_;
};

// A step that notes the dialog's chosen filter, then types the name and accepts.
vexil_test::ModalStep cdAcceptName(const QString& name, QString* filterSeen) {
    return [name, filterSeen] {
        auto* dlg = vexil_test::visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        *filterSeen = dlg->selectedNameFilter();
        return vexil_test::acceptFileDialog(name)();
    };
}

TEST_F(CommonDialogTest, SaveAppliesTheDefaultExtensionAndKeepsTheFilterIndex) {
    const std::u16string filter = std::u16string(u"Text (*.txt)\0*.txt\0Songs\0*.sng;*.mid\0\0", 38);
    WCHAR file[260] = u"";
    WCHAR title[64] = u"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 2;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 64;
    const std::u16string dir = folderText();
    ofn.lpstrInitialDir = dir.c_str();
    ofn.lpstrDefExt = u"sng";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    QString filterSeen;
    vexil_test::whenModal({cdAcceptName(QStringLiteral("notes"), &filterSeen)});
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(filterSeen, QStringLiteral("Songs (*.sng *.mid)"));
    const std::u16string path(file);
    EXPECT_EQ(path, dir + u"/notes.sng");
    EXPECT_EQ(std::u16string(title), u"notes.sng");
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_EQ(path.substr(ofn.nFileOffset), u"notes.sng");
    EXPECT_EQ(path.substr(ofn.nFileExtension), u"sng");
}

TEST_F(CommonDialogTest, OverwritePromptRefusedKeepsTheDialogOpenAndCancelChangesNothing) {
    std::ofstream(folder_ / "exists.txt") << "x";
    WCHAR file[260] = u"keep";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    const std::u16string dir = folderText();
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT;
    bool stillOpen = false;
    vexil_test::whenModal({
        vexil_test::acceptFileDialog(QStringLiteral("exists.txt")),
        [] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box) return false;
            box->button(QMessageBox::No)->click();
            return true;
        },
        [&] {
            auto* dlg = vexil_test::visibleTopLevel<QFileDialog>();
            if (!dlg) return false;
            stillOpen = true;
            dlg->reject();
            return true;
        },
    });
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::u16string(file), u"keep");

    // Without the prompt flag the existing file is taken at once.
    ofn.Flags = 0;
    vexil_test::whenModal({vexil_test::acceptFileDialog(QStringLiteral("exists.txt"))});
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), dir + u"/exists.txt");
}

TEST_F(CommonDialogTest, TooSmallABufferReportsTheSizeNeeded) {
    std::ofstream(folder_ / "a.txt") << "x";
    WCHAR file[4] = u"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 4;
    const std::u16string dir = folderText();
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST;
    vexil_test::whenModal({vexil_test::acceptFileDialog(QStringLiteral("a.txt"))});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(static_cast<std::size_t>(file[0]), dir.size() + 7);  // "/a.txt" and the zero
}

TEST_F(CommonDialogTest, FileDialogObjectTakesBarSeparatedFiltersAndSplitsTheName) {
    CFileDialog dlg(FALSE, u"wav", u"take", OFN_OVERWRITEPROMPT, u"Wave (*.wav)|*.wav|All files|*.*||");
    const std::u16string dir = folderText();
    dlg.m_ofn.lpstrInitialDir = dir.c_str();
    QString filterSeen;
    vexil_test::whenModal({cdAcceptName(QStringLiteral("take"), &filterSeen)});
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(filterSeen, QStringLiteral("Wave (*.wav) (*.wav)"));
    EXPECT_EQ(dlg.GetPathName().str(), dir + u"/take.wav");
    EXPECT_EQ(dlg.GetFileName().str(), u"take.wav");
    EXPECT_EQ(dlg.GetFileExt().str(), u"wav");
    EXPECT_EQ(dlg.GetFileTitle().str(), u"take");
    void* pos = dlg.GetStartPosition();
    EXPECT_EQ(dlg.GetNextPathName(pos).str(), dir + u"/take.wav");
    EXPECT_EQ(pos, nullptr);
}

TEST_F(CommonDialogTest, FolderPickerCancelledLeavesTheStringAndAcceptedGivesTheFolder) {
    fs::create_directories(folder_ / "inner");
    const std::u16string dir = folderText();
    std::u16string chosen = u"unchanged";
    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    EXPECT_FALSE(platform::ui::PickFolderW(nullptr, u"Pick", dir.c_str(), FALSE, &chosen));
    EXPECT_EQ(chosen, u"unchanged");
    vexil_test::whenModal({vexil_test::acceptFileDialog(QStringLiteral("inner"))});
    EXPECT_TRUE(platform::ui::PickFolderW(nullptr, u"Pick", dir.c_str(), TRUE, &chosen));
    EXPECT_EQ(chosen, dir + u"/inner");
}

}  // namespace
