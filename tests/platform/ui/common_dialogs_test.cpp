/*
 * Runs the file dialogs, CFileDialog and the folder picker on screen and checks what they write
 * back to the caller. Each of these calls blocks until its dialog closes, so a test first hands
 * its steps to whenModal and then makes the call; a step returns false when the dialog or box it
 * needs is not up. The fixture gives each test an emptied folder, which also serves as the start
 * folder. The last test adds a hook procedure that notes the name box's rectangle in a static
 * list, and a prepared handle table that makes later windows get lower handles.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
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
        // Files from an earlier run, such as exists.txt, must not decide whether an overwrite
        // prompt appears.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // Widens the folder's path for the dialogs. The tests build their expected results by adding a
    // forward slash and the name to this text.
    std::u16string folderText() const { return platform::text::fromUtf8(folder_.string()); }
    fs::path folder_;
};

// A step that notes the dialog's chosen filter, then types the name and accepts.
vexil_test::ModalStep cdAcceptName(const QString& name, QString* filterSeen) {
    // The name is copied into the step, but filterSeen is kept as a pointer, so the caller's
    // QString must live until the dialog has closed.
    return [name, filterSeen] {
        auto* dlg = vexil_test::visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        *filterSeen = dlg->selectedNameFilter();
        // acceptFileDialog builds a step; the second pair of parentheses runs it at once and
        // passes on whether it succeeded.
        return vexil_test::acceptFileDialog(name)();
    };
}

TEST_F(CommonDialogTest, SaveAppliesTheDefaultExtensionAndKeepsTheFilterIndex) {
    // The explicit length is needed because the text has zeros inside it and a plain conversion
    // would stop at the first. 38 counts 12 + 1 and 5 + 1 for the text filter, 5 + 1 and 11 for
    // the songs, and the two closing zeros.
    const std::u16string filter = std::u16string(u"Text (*.txt)\0*.txt\0Songs\0*.sng;*.mid\0\0", 38);
    WCHAR file[260] = u"";
    WCHAR title[64] = u"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter.c_str();
    // Filter indexes start at 1, so 2 picks Songs.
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
    // The dialog shows the description followed by its patterns, with the semicolons turned into
    // spaces.
    EXPECT_EQ(filterSeen, QStringLiteral("Songs (*.sng *.mid)"));
    const std::u16string path(file);
    EXPECT_EQ(path, dir + u"/notes.sng");
    EXPECT_EQ(std::u16string(title), u"notes.sng");
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    // Both offsets are positions in the full path. With the folder text n characters long, the
    // name starts at n + 1 and the extension, after "notes.", at n + 7.
    EXPECT_EQ(path.substr(ofn.nFileOffset), u"notes.sng");
    EXPECT_EQ(path.substr(ofn.nFileExtension), u"sng");
}

TEST_F(CommonDialogTest, OverwritePromptRefusedKeepsTheDialogOpenAndCancelChangesNothing) {
    std::ofstream(folder_ / "exists.txt") << "x";
    // A recognisable starting value, so that a cancelled call that wrote to the buffer would be
    // noticed.
    WCHAR file[260] = u"keep";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    const std::u16string dir = folderText();
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT;
    bool stillOpen = false;
    // Three steps in turn: accept the existing name, answer No to the prompt that follows, then
    // find the file dialog still up and cancel it. If No closed the dialog, the last step would
    // find nothing and stillOpen would stay false.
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
    // The call returns FALSE both for a cancel and for a failure; an extended error of 0 is what
    // tells the cancel apart.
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
    // The user's choice is accepted, yet the path cannot fit into 4 characters, so the call fails.
    // The first element of the buffer then carries the length needed: a 20-character folder gives
    // 20 + 6 + 1 = 27.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(static_cast<std::size_t>(file[0]), dir.size() + 7);  // "/a.txt" and the zero
}

TEST_F(CommonDialogTest, FileDialogObjectTakesBarSeparatedFiltersAndSplitsTheName) {
    // FALSE makes it a save dialog. Bars stand where the plain structure has zeros, and the double
    // bar ends the list.
    CFileDialog dlg(FALSE, u"wav", u"take", OFN_OVERWRITEPROMPT, u"Wave (*.wav)|*.wav|All files|*.*||");
    const std::u16string dir = folderText();
    dlg.m_ofn.lpstrInitialDir = dir.c_str();
    QString filterSeen;
    vexil_test::whenModal({cdAcceptName(QStringLiteral("take"), &filterSeen)});
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // The patterns are added even though the description already names them, hence the doubled
    // "(*.wav)".
    EXPECT_EQ(filterSeen, QStringLiteral("Wave (*.wav) (*.wav)"));
    EXPECT_EQ(dlg.GetPathName().str(), dir + u"/take.wav");
    EXPECT_EQ(dlg.GetFileName().str(), u"take.wav");
    EXPECT_EQ(dlg.GetFileExt().str(), u"wav");
    EXPECT_EQ(dlg.GetFileTitle().str(), u"take");
    // Walks the chosen files by an opaque position: GetNextPathName returns one path and moves it
    // on, and after the single file it is null.
    void* pos = dlg.GetStartPosition();
    EXPECT_EQ(dlg.GetNextPathName(pos).str(), dir + u"/take.wav");
    EXPECT_EQ(pos, nullptr);
}

TEST_F(CommonDialogTest, FolderPickerCancelledLeavesTheStringAndAcceptedGivesTheFolder) {
    fs::create_directories(folder_ / "inner");
    const std::u16string dir = folderText();
    std::u16string chosen = u"unchanged";
    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    // The same string goes through a cancelled and then an accepted call, so the first has to
    // leave it untouched.
    EXPECT_FALSE(platform::ui::PickFolderW(nullptr, u"Pick", dir.c_str(), FALSE, &chosen));
    EXPECT_EQ(chosen, u"unchanged");
    vexil_test::whenModal({vexil_test::acceptFileDialog(QStringLiteral("inner"))});
    EXPECT_TRUE(platform::ui::PickFolderW(nullptr, u"Pick", dir.c_str(), TRUE, &chosen));
    EXPECT_EQ(chosen, dir + u"/inner");
}

// A handle holds its slot number in the low 16 bits and the slot's use count above them, and
// freed slots are handed out again first-freed-first. This sets the table up so that the next
// `count` windows made get falling handles (one made later compares lower), an order the table
// alone can give any dialog's children after windows have come and gone.
class FallingHandles {
public:
    explicit FallingHandles(int count) {
        parent_ = vexil_test::makeWindow(WS_POPUP, RECT{0, 0, 10, 10});
        const auto child = [this] { return vexil_test::makeWindow(WS_CHILD, RECT{0, 0, 1, 1}, parent_); };
        // Takes every freed slot, until a window gets a slot never used before.
        for (int i = 0; i < 0x10000; ++i) {
            held_.push_back(child());
            // A use count of 1 means a slot never used before, so no freed slot is waiting any
            // more. The windows in held_ stay open to keep those slots from coming back.
            if (uses(held_.back()) == 1) break;
        }
        // Fresh slots, the first used most often; freed in order, they come back falling.
        std::vector<HWND> slots;
        for (int i = 0; i < count; ++i) slots.push_back(child());
        // With no other slot free, each destroy and create gets the same slot back with its count
        // one higher. For count 3 the slots reach 4, 3 and 2 uses. Freed in that order below, they
        // are handed out again with 5, 4 and 3, so each later window has a lower handle even
        // though its slot number is higher.
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < count - i; ++k) {
                DestroyWindow(slots[static_cast<std::size_t>(i)]);
                slots[static_cast<std::size_t>(i)] = child();
            }
        for (HWND h : slots) DestroyWindow(h);
    }
    // Destroying the parent takes the held children with it. The object therefore has to live
    // until the dialog under test has made its windows.
    ~FallingHandles() {
        if (IsWindow(parent_)) DestroyWindow(parent_);
    }
    static std::uintptr_t uses(HWND h) { return (reinterpret_cast<std::uintptr_t>(h) >> 16) & 0xFFFF; }

private:
    HWND parent_ = nullptr;
    std::vector<HWND> held_;
};

// Where the name box was each time the hook dialog was told of a new size.
std::vector<RECT>& nameBoxAtHookSize() {
    // The hook is a plain function with no room for a test's own data, so the rectangles go to a
    // static list that the test clears before it starts.
    static std::vector<RECT> seen;
    return seen;
}

// The hook dialog is a child of the file dialog, so the name box is looked up in its parent. The
// rectangle is in screen coordinates, as is the one the test compares it with.
LONG_PTR layingOutHook(HWND hook, UINT message, WPARAM, LPARAM) {
    if (message == WM_SIZE) {
        RECT r{};
        GetWindowRect(GetDlgItem(GetParent(hook), edt1), &r);
        nameBoxAtHookSize().push_back(r);
    }
    return 0;
}

// A hook dialog lays its controls out against the standard ones when it is resized, so a resize
// of the dialog moves those first and the hook dialog after them, whatever their handles are.
TEST_F(CommonDialogTest, AResizedHookedDialogTellsItsHookOfTheSizeOnceTheNameBoxHasMoved) {
    nameBoxAtHookSize().clear();
    WCHAR file[260] = u"";
    const std::u16string dir = folderText();
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    ofn.lpfnHook = reinterpret_cast<void*>(&layingOutHook);
    // Set up last before the dialog opens, because windows made in between would use up the
    // falling handles.
    FallingHandles falling(48);

    HWND hook = nullptr, name = nullptr;
    RECT nameAfter{};
    std::size_t sizesBefore = 0;
    // Recognises the file dialog by its name box and its list. Until the active window has both it
    // gives null, and the steps return false.
    const auto outer = [] {
        const HWND active = GetActiveWindow();
        return active && GetDlgItem(active, edt1) && GetDlgItem(active, lst1) ? active : nullptr;
    };
    vexil_test::whenModal({[&] {
                               const HWND dialog = outer();
                               if (!dialog) return false;
                               name = GetDlgItem(dialog, edt1);
                               // The hook dialog is found as the child whose control id is 0.
                               for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                                   if (GetDlgCtrlID(c) == 0) hook = c;
                               // Sizes told while the dialog was opening do not count; only a
                               // later entry shows that the hook heard of the resize below.
                               sizesBefore = nameBoxAtHookSize().size();
                               RECT r{};
                               GetWindowRect(dialog, &r);
                               SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left + 160, r.bottom - r.top + 40,
                                            SWP_NOMOVE | SWP_NOZORDER);
                               GetWindowRect(name, &nameAfter);
                               return true;
                           },
                           [&] {
                               const HWND dialog = outer();
                               QWidget* cancel = dialog ? platform::ui::qt::widgetOf(GetDlgItem(dialog, IDCANCEL)) : nullptr;
                               if (!cancel) return false;
                               QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
                               return true;
                           }});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    ASSERT_TRUE(vexil_test::finishModalRuns());
    ASSERT_NE(hook, nullptr);
    ASSERT_NE(name, nullptr);
    // The order of the handles is the premise of this test. If the hook did not sort first, moving
    // windows in handle order could pass by luck.
    ASSERT_LT(reinterpret_cast<std::uintptr_t>(hook), reinterpret_cast<std::uintptr_t>(name))
        << "the hook dialog's handle sorts before the name box's";
    ASSERT_GT(nameBoxAtHookSize().size(), sizesBefore) << "the hook dialog was resized";
    const RECT seen = nameBoxAtHookSize().back();
    EXPECT_EQ(seen.left, nameAfter.left);
    EXPECT_EQ(seen.top, nameAfter.top);
    EXPECT_EQ(seen.right, nameAfter.right) << "the name box had its new width when the hook laid out";
    // The width also rules out that two empty rectangles were compared.
    EXPECT_GT(nameAfter.right - nameAfter.left, 160);
}

}  // namespace
