// The tip-of-the-day dialog over a tips file of the test: where it continues, a replaced file,
// a missing file or one without a complete tip, the next-tip button and the start-up flag.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/tip_dlg.h"

namespace {

// Exercises the tip dialog in two ways: built and asked for its tip without being shown, and run
// modally while a step given to whenModal finds the window, reads and clicks it, and posts the
// closing command. Dialogs built one after another influence each other through the per-user
// registry key Tip, which holds the time stamp of the tips file and the start-up flag, so the
// fixture deletes the key around each test. The modal steps find the dialog among the current
// thread's top-level windows as the visible one that has a next-tip button, and get null while
// there is none.
HWND tipDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CTipDlg::kNextTip) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class TipDialog : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // State left by an earlier run would make the first dialog of a test open on a later tip,
        // so the key goes before the test as well as after it.
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Tip");
        // The process id in the name keeps test processes that run at the same time off each
        // other's file.
        file_ = std::filesystem::temp_directory_path() /
                ("vexil_tips_" + std::to_string(::getpid()) + ".txt");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Tip");
        DialogsTest::TearDown();
    }
    void write(const std::string& text) {
        // Binary mode keeps each line end a single byte. The temporary stream closes at the end of
        // the statement, so the text is on disk before the next dialog opens the file.
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    }
    CString path() const { return CString(file_.u16string().c_str()); }
    // The dialog is never shown: building and destroying it must be enough to pick a tip and to
    // move the stored position on.
    std::u16string tipOfNewDialog() {
        CTipDlg dlg(path(), nullptr);
        return dlg.GetTip().GetString();
    }

    std::filesystem::path file_;
};

TEST_F(TipDialog, EachOpeningContinuesWhereTheLastStoppedAndWrapsAround) {
    write(">One<\n>Two<\n");
    EXPECT_EQ(tipOfNewDialog(), u"One");
    EXPECT_EQ(tipOfNewDialog(), u"Two");
    EXPECT_EQ(tipOfNewDialog(), u"One");
}

TEST_F(TipDialog, AReplacedFileStartsAgainAtItsFirstTip) {
    write(">One<\n>Two<\n>Three<\n");
    EXPECT_EQ(tipOfNewDialog(), u"One");
    CString firstStamp;
    CAppRegKey(u"Tip", 0, kRegRootCurrentUser, FALSE).GetString(u"TimeStamp", u"", &firstStamp);
    EXPECT_FALSE(firstStamp.IsEmpty());

    write(">Alpha<\n>Beta<\n");
    // Both writes can fall within one tick of the file clock, so the time is moved two hours ahead
    // to make the second stamp differ for certain.
    std::filesystem::last_write_time(file_, std::filesystem::last_write_time(file_) + std::chrono::hours(2));
    EXPECT_EQ(tipOfNewDialog(), u"Alpha");
    CString secondStamp;
    CAppRegKey(u"Tip", 0, kRegRootCurrentUser, FALSE).GetString(u"TimeStamp", u"", &secondStamp);
    EXPECT_FALSE(secondStamp == firstStamp);
    EXPECT_EQ(tipOfNewDialog(), u"Beta");
}

TEST_F(TipDialog, NextTipShowsTheFollowingTipAndOkStoresTheStartupFlag) {
    // The file holds a backslash and the letter n here, not a line break; the dialog must turn the
    // pair into CR LF.
    write(">One<\n>Two\\nlines<\n");
    std::u16string first, second;
    CTipDlg dlg(path(), nullptr);
    // The step is handed over before DoModal, which does not return until the dialog has closed.
    vexil_test::whenModal({[&] {
        HWND h = tipDlgOpen();
        if (!h) return false;
        first = textOf(h, CTipDlg::kTipText);
        // Sent, not posted, so the click has been handled and the text read next is already that
        // of the second tip.
        SendMessageW(GetDlgItem(h, CTipDlg::kNextTip), BM_CLICK, 0, 0);
        second = textOf(h, CTipDlg::kTipText);
        SendMessageW(GetDlgItem(h, CTipDlg::kShowAtStartup), BM_SETCHECK, BST_UNCHECKED, 0);
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(first, u"One");
    EXPECT_EQ(second, u"Two\r\nlines");
    // 7 is the answer for a value that is absent, so reading 0 proves that OK stored the cleared
    // check box.
    EXPECT_EQ(CAppRegKey(u"Tip", 0, kRegRootCurrentUser, FALSE).GetDWord(u"StartUp", 7), 0u);
}

TEST_F(TipDialog, WithoutTipsTheNextTipButtonIsDisabled) {
    struct Case {
        const char* what;
        bool create;
        std::string text;
        bool showsMissing;
    };
    // A missing file shows the resource string, while a file that exists but holds no complete tip
    // shows an empty text.
    const Case cases[] = {
        {"missing file", false, "", true},
        {"no complete tip", true, ">never closed", false},
        {"empty file", true, "", false},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        if (c.create) write(c.text);
        CTipDlg dlg(path(), nullptr);
        const std::u16string expected = c.showsMissing ? LoadResString(CTipDlg::kNoFileString) : u"";
        EXPECT_EQ(std::u16string(dlg.GetTip().GetString()), expected) << c.what;
        // Both start with values that the checks below reject, so a step that never reaches the
        // dialog fails the test.
        BOOL nextEnabled = TRUE;
        std::u16string shown = u"?";
        vexil_test::whenModal({[&] {
            HWND h = tipDlgOpen();
            if (!h) return false;
            nextEnabled = IsWindowEnabled(GetDlgItem(h, CTipDlg::kNextTip));
            shown = textOf(h, CTipDlg::kTipText);
            PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        }});
        dlg.DoModal();
        EXPECT_FALSE(nextEnabled) << c.what;
        EXPECT_EQ(shown, expected) << c.what;
    }
    // Cancel leaves the start-up flag as it was.
    EXPECT_EQ(CAppRegKey(u"Tip", 0, kRegRootCurrentUser, FALSE).GetDWord(u"StartUp", 7), 7u);
}

}  // namespace
