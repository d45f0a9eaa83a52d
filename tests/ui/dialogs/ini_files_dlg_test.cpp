// The INI files dialog of the shell's Options menu by real input: the rows of the program's main INI section, a value that
// holds '=', writing a key (the list refilled with its row selected), deleting the key the key
// field names (the row above the old one selected), a section whose key names pass the first
// read, and the file's other sections and comments kept.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/dialogs/patches/ini_files_dlg.h"

namespace {

namespace fs = std::filesystem;
using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

// Wraps an action as a modal step. The step reports false and leaves the action unrun while no
// dialog holding the INI list is found, and true once the action has run. The action is copied
// into the step, but what it captures by reference must live until the whole run is over.
ModalStep InIni(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(CIniFilesDlg::kList);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}

// Reads every row through list box messages. LB_GETTEXTLEN leaves out the terminating null that
// LB_GETTEXT writes, so the buffer gets one character more and loses it again: "Alpha=1" needs 8
// and is returned with 7. An empty list gives an empty vector.
std::vector<std::u16string> IniRows(HWND dialog) {
    std::vector<std::u16string> rows;
    const HWND list = GetDlgItem(dialog, CIniFilesDlg::kList);
    for (int i = 0, n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
        std::u16string text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(text.size() - 1);
        rows.push_back(text);
    }
    return rows;
}

// LB_GETCURSEL answers -1 when no row is selected, so a caller checks the result before using it
// as an index.
int IniSelected(HWND dialog) {
    return static_cast<int>(SendMessageW(GetDlgItem(dialog, CIniFilesDlg::kList), LB_GETCURSEL, 0, 0));
}

std::u16string IniField(HWND dialog, int id) { return platform::ui::windowText(GetDlgItem(dialog, id)); }

// Clicks with the mouse instead of sending a selection message, so the dialog reacts as it does to
// a user. The point is 8 pixels in from the row's left edge at half its height, so the row has to
// be scrolled into view.
void IniClickRow(HWND dialog, int row) {
    const HWND list = GetDlgItem(dialog, CIniFilesDlg::kList);
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {}, QPoint(r.left + 8, (r.top + r.bottom) / 2));
}

// Gives the program an INI file of its own for each test. A test writes the file first, drives the
// editor through Run, and reads the dialog's rows or the file afterwards.
class IniFilesDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it is asked for here
        // before the program object is used.
        if (HasFatalFailure()) return;
        quorvane_->SetIniFile(u"ini-editor-test.ini", u"Main");
        // Taken after SetIniFile, so that the tests write and remove the file the program was just
        // pointed at.
        path_ = platform::text::toUtf8(quorvane_->GetIniPath().str());
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw, so a test that never wrote the file still
        // reaches the base tear-down.
        fs::remove(path_, ec);
        ProgramDialogsTest::TearDown();
    }
    // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
    // the statement, so the text is in the file before the editor opens.
    void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string ReadFile() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The frame with the transport shell the program gives it: the set-up commands of the
    // Options menu ask it whether the transport stands.
    CMDIFrameWnd* MakeMainFrame() override {
        // The frame is handed the address of a fixture member, so transport_ has to live as long
        // as the frame does.
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, &transport_);
        if (frame) {
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }
    // Options > INI Files chosen in the main window's menu, then the steps inside the editor,
    // which is closed by its Cancel button.
    void Run(std::vector<ModalStep> steps) {
        bool opened = false;
        // Goes in front of the caller's steps, so a menu command that opens nothing fails by name
        // below and not through empty results.
        steps.insert(steps.begin(), InIni([&opened](HWND) { opened = true; }));
        steps.push_back(InIni([](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); }));
        RunFromMenu(u"&Options", Qt::Key_N, std::move(steps));
        // A failure here returns from Run only; the calling test goes on to its own checks.
        ASSERT_TRUE(opened) << "the menu item did not open the editor";
        EXPECT_EQ(FindEditDialog(CIniFilesDlg::kList), nullptr) << "the editor stays open";
    }
    vexil_test::FakeTransportShell transport_;
    fs::path path_;
};

// Each result is read in a step after the click that causes it. Beta is appended, giving Alpha 0,
// Formula 1, Gamma 2, Beta 3; with Gamma deleted, Beta moves up to row 2.
TEST_F(IniFilesDlgTest, WriteAndDeleteEditTheSectionAndKeepTheRestOfTheFile) {
    WriteFile("; kept comment\n[Other]\nKeep=1\n\n[Main]\nAlpha=1\nFormula=a=b=c\n; inner comment\nGamma=3\n\n[Tail]\nX=y\n");
    std::vector<std::u16string> first, afterWrite, afterDelete;
    std::u16string firstKey, formulaValue, writtenKey, keptKey;
    int writtenRow = -1, rowAfterDelete = -1;
    Run({InIni([&](HWND d) {
             first = IniRows(d);
             firstKey = IniField(d, CIniFilesDlg::kKey);
             IniClickRow(d, 1);
         }),
         InIni([&](HWND d) {
             formulaValue = IniField(d, CIniFilesDlg::kValue);
             dialog_input::TypeIntoEditDialog(d, CIniFilesDlg::kKey, QStringLiteral("Beta"));
             dialog_input::TypeIntoEditDialog(d, CIniFilesDlg::kValue, QStringLiteral("2"));
         }),
         InIni([&](HWND d) { dialog_input::ClickEditDialogButton(d, CIniFilesDlg::kWrite); }),
         InIni([&](HWND d) {
             afterWrite = IniRows(d);
             writtenRow = IniSelected(d);
             writtenKey = IniField(d, CIniFilesDlg::kKey);
             IniClickRow(d, 3);  // Beta
         }),
         // Leaving the key field selects the row of the key it names.
         InIni([&](HWND d) { dialog_input::TypeIntoEditDialog(d, CIniFilesDlg::kKey, QStringLiteral("gamma")); }),
         InIni([&](HWND d) { dialog_input::ClickEditDialogButton(d, CIniFilesDlg::kDelete); }),
         InIni([&](HWND d) {
             afterDelete = IniRows(d);
             rowAfterDelete = IniSelected(d);
             keptKey = IniField(d, CIniFilesDlg::kKey);
         })});
    EXPECT_EQ(first, (std::vector<std::u16string>{u"Alpha=1", u"Formula=a=b=c", u"Gamma=3"}));
    EXPECT_EQ(firstKey, u"Alpha") << "row 0 is shown at first";
    EXPECT_EQ(formulaValue, u"a=b=c") << "everything after the first '='";
    ASSERT_EQ(afterWrite.size(), 4u);
    // Stops the test before a -1 for no selection is cast to a huge index.
    ASSERT_GE(writtenRow, 0);
    EXPECT_EQ(afterWrite[static_cast<std::size_t>(writtenRow)], u"Beta=2");
    EXPECT_EQ(writtenKey, u"Beta");
    EXPECT_EQ(afterDelete, (std::vector<std::u16string>{u"Alpha=1", u"Formula=a=b=c", u"Beta=2"}));
    // Gamma stood in row 2, so the selection goes to 2 - 1 = 1, which is Formula.
    EXPECT_EQ(rowAfterDelete, 1) << "the row above the old selection (row 2)";
    EXPECT_EQ(keptKey, u"Formula");
    const std::string text = ReadFile();
    // The comment, section header and key are searched as one run of text, so their order and line
    // ends are checked along with their presence.
    EXPECT_NE(text.find("; kept comment\n[Other]\nKeep=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; inner comment\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Tail]\nX=y\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Gamma"), std::string::npos) << text;
    EXPECT_NE(text.find("Beta=2"), std::string::npos) << text;
}

// The section is empty, so there is no row to select and the typed name matches no key.
TEST_F(IniFilesDlgTest, DeletingWithoutASelectedRowBeeps) {
    WriteFile("[Main]\n");
    // The counter runs on across tests, so only the difference is compared.
    const unsigned beeps = platform::ui::beepCount();
    Run({InIni([&](HWND d) {
        dialog_input::TypeIntoEditDialog(d, CIniFilesDlg::kKey, QStringLiteral("Nothing"));
        dialog_input::ClickEditDialogButton(d, CIniFilesDlg::kDelete);
    })});
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
}

TEST_F(IniFilesDlgTest, KeyNamesBeyondTheFirstReadAreListedWholeAndDeleteOnlyTheirKey) {
    // 400 names of 32 characters pass the first read of 8192 characters.
    std::string text = "[Main]\n";
    for (int i = 0; i < 400; ++i) {
        char name[40];
        // The number is padded to three digits, so all names have the same length: 33 characters,
        // which fit the 40 with their null. Together that is 400 * 33 = 13200 characters, well
        // past 8192.
        std::snprintf(name, sizeof name, "Setting_%03d_abcdefghijklmnopqrstu", i);
        text += std::string(name) + "=" + std::to_string(i) + "\n";
    }
    WriteFile(text);
    std::vector<std::u16string> rows, afterDelete;
    Run({InIni([&](HWND d) {
             rows = IniRows(d);
             const HWND list = GetDlgItem(d, CIniFilesDlg::kList);
             // The list needs the focus for the End key, which moves the selection to the last
             // row, 399, the one the next step deletes.
             SetFocus(list);
             vexil_test::typeKey(list, Qt::Key_End);
         }),
         InIni([&](HWND d) { dialog_input::ClickEditDialogButton(d, CIniFilesDlg::kDelete); }),
         InIni([&](HWND d) { afterDelete = IniRows(d); })});
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows.back(), u"Setting_399_abcdefghijklmnopqrstu=399");
    // Exactly one row fewer, ending with number 398, shows that the long section lost the selected
    // key and nothing else.
    ASSERT_EQ(afterDelete.size(), 399u);
    EXPECT_EQ(afterDelete.back(), u"Setting_398_abcdefghijklmnopqrstu=398");
}

}  // namespace
