// Help > Report a Problem in the program's main window, chosen with the mouse: the report dialog
// (its box offered only with a support address), the summary written beside the project, and the
// reporter started from the search path with its parameter text, or, without a reporter, the
// confirmation that shows where the summary lies.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/com/trace_log.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/dialogs/report/problem_report.h"
#include "ui/dialogs/report/project_info.h"

namespace {

namespace fs = std::filesystem;

// Menu items are clicked by position, so these numbers must follow any change to the menu.
// Positions count from zero and the separator takes one too, which puts Report a Problem at 2 of 5
// items.
constexpr int kHelpMenu = 9;
// Contents, Quick Start, Report a Problem, a separator, About.
constexpr int kHelpItems = 5, kReportItem = 2;

// Finds the first visible top-level window of this thread that has a control with the given id, or
// null if there is none. Only the window has to be visible, so the report dialog is found by its
// support box even when that box is hidden.
HWND OpenDialogWith(int controlId) {
    HWND found = nullptr;
    struct Search {
        int id;
        HWND* out;
    } search{controlId, &found};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM arg) {
            // The callback is a plain function pointer and cannot capture, so the id and the place
            // for the result travel in the argument.
            auto* s = reinterpret_cast<Search*>(arg);
            if (GetDlgItem(h, s->id) && IsWindowVisible(h)) {
                *s->out = h;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return found;
}

void ClickControl(HWND control) {
    QTest::mouseClick(platform::ui::qt::widgetOf(control), Qt::LeftButton, {}, QPoint(5, 5));
}

// Binary mode keeps the line ends as written, which the summary check needs. A missing file gives
// an empty text.
std::string ReportedFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs each test in its own folder tree: bin for the reporter, work as the current folder and
// project for the document. The current folder and PATH belong to the whole process, so they are
// saved before the change and put back afterwards.
class ProblemReportWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A fatal failure in the base class only ends its own SetUp, so without this check the
        // code below could use objects that were never made.
        if (HasFatalFailure()) return;
        ASSERT_EQ(platform::com::RegisterTraceLogClass(), S_OK);
        InstallProblemReportCommandRows(*doc_);
        app_->SetIniFile(u"report-test.ini", u"Options");
        ASSERT_FALSE(app_->GetIniPath().IsEmpty());
        const char* base = std::getenv("VEXIL_TEST_TMP");
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        dir_ = fs::path(base ? base : fs::temp_directory_path().string()) / ("report_" + std::to_string(getpid()));
        // Ids are used again over time, so a folder left by an earlier run is cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "work");
        fs::create_directories(dir_ / "project");
        previousFolder_ = fs::current_path();
        // The current folder starts empty, so a temporary file left there by the report can be
        // noticed.
        fs::current_path(dir_ / "work");
        const char* path = std::getenv("PATH");
        previousPath_ = path ? path : "";
        // The summary takes its place and name from this path: Song.qvp gives Song.xml in the same
        // folder.
        doc_->SetPathName(platform::text::fromUtf8((dir_ / "project" / "Song.qvp").string()).c_str(), FALSE);
    }
    void TearDown() override {
        setenv("PATH", previousPath_.c_str(), 1);
        // The current folder lies inside dir_, so the process leaves it before the tree is
        // deleted. The path is empty if SetUp ended early.
        if (!previousFolder_.empty()) fs::current_path(previousFolder_);
        if (app_) {
            std::error_code ec;
            // The ini path comes from app_, so the file is removed before the base class is torn
            // down.
            fs::remove(platform::text::toUtf8(app_->GetIniPath().str()), ec);
        }
        DocWindowTest::TearDown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A reporter on the search path that keeps its first argument.
    void InstallReporter() {
        const fs::path script = dir_ / "bin" / "probrel";
        // The script writes to a temporary name and then renames it, so received.txt is complete
        // as soon as it exists and the waiting test cannot read half of it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/got.tmp\"\n"
                                 "mv \"$(dirname \"$0\")/got.tmp\" \"$(dirname \"$0\")/received.txt\"\n";
        // Without the right to execute, the script could not be started from the search path.
        fs::permissions(script, fs::perms::owner_all);
        // The test's folder goes in front of the old path, so its reporter is found first and the
        // script can still reach the system's own tools.
        setenv("PATH", ((dir_ / "bin").string() + ":" + previousPath_).c_str(), 1);
    }
    std::string Received() {
        const fs::path got = dir_ / "bin" / "received.txt";
        // The reporter is a separate process, so its file is awaited for up to 500 times 10 ms,
        // about five seconds. After that the text is empty and the comparison fails.
        for (int i = 0; i < 500 && !fs::exists(got); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReportedFileText(got);
    }
    // Chooses the item; in the report dialog, optionally ticks the box, then presses OK.
    void Report(bool tick, bool* boxShown, std::vector<vexil_test::ModalStep> after = {}) {
        std::vector<vexil_test::ModalStep> steps{[tick, boxShown] {
            HWND dialog = OpenDialogWith(CReportProblemDlg::kSendToSupport);
            if (!dialog) return false;
            const HWND box = GetDlgItem(dialog, CReportProblemDlg::kSendToSupport);
            *boxShown = IsWindowVisible(box);
            if (tick) ClickControl(box);
            ClickControl(GetDlgItem(dialog, IDOK));
            return true;
        }};
        // Later steps belong to windows that open after the report dialog has been answered.
        for (auto& step : after) steps.push_back(std::move(step));
        ClickMenu(kHelpMenu, kHelpItems, kReportItem, {}, std::move(steps));
    }
    // The ini files named in the reporter's parameter lie in the folder of the program's own ini
    // file.
    std::string ProgramFolder() const {
        return fs::path(platform::text::toUtf8(app_->GetIniPath().str())).parent_path().string();
    }

    fs::path dir_;
    fs::path previousFolder_;
    std::string previousPath_;
};

TEST_F(ProblemReportWindowTest, WithoutAnAddressTheBoxIsHiddenAndTheFirstParameterEmpty) {
    InstallReporter();
    // Starts as true so that the check below fails if the step never looked at the box.
    bool boxShown = true;
    Report(false, &boxShown);
    EXPECT_FALSE(boxShown);
    const std::string summary = (dir_ / "project" / "Song.xml").string();
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    // The whole parameter is compared exactly. With no address it begins with a space, then come
    // the summary and the four ini files, each quoted.
    EXPECT_EQ(Received(), " /FILES:\"" + summary + "\" \"" + folder + "/quorvane.ini\" \"" + folder +
                              "/aud.ini\" \"" + folder + "/waveprof.ini\" \"" + folder +
                              "/zrbseq.ini\"autoexec.bat config.sys msdos.sys system.ini win.ini");
    const std::string text = ReportedFileText(summary);
    EXPECT_NE(text.find("<QUORVANE-PROJECT"), std::string::npos);
    EXPECT_NE(text.find("</QUORVANE-PROJECT>\r\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));  // the temporary file is gone
}

TEST_F(ProblemReportWindowTest, ATickedBoxSendsTheSupportAddressFirst) {
    // The box is offered only when this setting holds an address.
    ASSERT_TRUE(app_->WriteIniString(u"TechSupportURL", u"https://help.example/report", u"TechSupport"));
    InstallReporter();
    // With the address present the box shows in both rounds, but the address is sent only when it
    // is ticked.
    for (const bool tick : {true, false}) {
        // Without this the second round would find the first round's file at once and compare the
        // wrong text.
        fs::remove(dir_ / "bin" / "received.txt");
        bool boxShown = false;
        Report(tick, &boxShown);
        EXPECT_TRUE(boxShown);
        const std::string got = Received();
        // Searching backwards from position 0 can match only at the start, so this tests how the
        // text begins.
        EXPECT_EQ(got.rfind(tick ? "https://help.example/report /FILES:\"" : " /FILES:\"", 0), 0u) << got;
    }
}

TEST_F(ProblemReportWindowTest, WithoutAReporterTheConfirmationShowsTheSummaryPath) {
    // PATH names just the folder that stays empty here, because InstallReporter is not called.
    setenv("PATH", (dir_ / "bin").string().c_str(), 1);  // nothing to start there
    bool boxShown = true;
    std::u16string shown;
    Report(false, &boxShown, {[&shown] {
               HWND dialog = OpenDialogWith(CReportProblemConfDlg::kPath);
               // The confirmation opens only after the report dialog is answered, so this step
               // answers false until it is there.
               if (!dialog) return false;
               WCHAR text[512] = {};
               GetWindowTextW(GetDlgItem(dialog, CReportProblemConfDlg::kPath), text, 512);
               shown = text;
               ClickControl(GetDlgItem(dialog, IDOK));
               return true;
           }});
    EXPECT_EQ(platform::text::toUtf8(shown), (dir_ / "project" / "Song.xml").string());
    // The summary is kept even though no reporter ran, since the user is told where to find it.
    EXPECT_TRUE(fs::exists(dir_ / "project" / "Song.xml"));
}

TEST_F(ProblemReportWindowTest, CancelEndsTheReport) {
    InstallReporter();
    ClickMenu(kHelpMenu, kHelpItems, kReportItem, {}, {[] {
                  HWND dialog = OpenDialogWith(CReportProblemDlg::kSendToSupport);
                  if (!dialog) return false;
                  ClickControl(GetDlgItem(dialog, IDCANCEL));
                  return true;
              }});
    // Cancel stops the report before the summary is written.
    EXPECT_FALSE(fs::exists(dir_ / "project" / "Song.xml"));
    // A reporter started by mistake would need a moment to write its file, so the check waits
    // briefly before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dir_ / "bin" / "received.txt"));
}

}  // namespace
