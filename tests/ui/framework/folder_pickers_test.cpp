// The folder choosers with a title from the string table: cancelling keeps the caller's folder,
// a choice replaces it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/system/text.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/dialogs/folder_pickers.h"

namespace {

class FolderPickers : public vexil_test::UiAppTest {};

TEST_F(FolderPickers, CancelKeepsTheCallersFolderAndAChoiceReplacesIt) {
    const char* tmp = std::getenv("VEXIL_TEST_TMP");
    const std::filesystem::path root = std::filesystem::path(tmp ? tmp : testing::TempDir()) / "folder_pickers_test";
    // The chooser is later asked for "mixes" by name, so that folder has to exist first; creating
    // it creates root as well.
    std::filesystem::create_directories(root / "mixes");
    const std::u16string start = platform::text::fromUtf8(root.string());

    CFolderPathRecord record{CString(start.c_str())};
    // The answer is queued before the call because the chooser blocks until it is closed.
    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    EXPECT_FALSE(BrowseForFolderIntoString(nullptr, 1, &record, 0, FALSE));
    EXPECT_EQ(record.path.str(), start);
    vexil_test::whenModal({vexil_test::acceptFileDialog(QStringLiteral("mixes"))});
    EXPECT_TRUE(BrowseForFolderIntoString(nullptr, 1, &record, 0, TRUE));
    EXPECT_EQ(record.path.str(), start + u"/mixes");

    CString plain(start.c_str());
    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    EXPECT_FALSE(BrowseForFolderWithTitleId(nullptr, 1, plain, 0, FALSE));
    EXPECT_EQ(plain.str(), start);
    // No answer is queued for this call: a null record has to be refused before a chooser opens,
    // or nothing would close it.
    EXPECT_FALSE(BrowseForFolderIntoString(nullptr, 1, nullptr, 0, FALSE));
}

}  // namespace
