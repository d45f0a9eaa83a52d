/*
 * Runs the problem report for a project, from the menu command to the separate reporter process.
 * RunProblemReport looks up the support address, asks the user, writes the summary file, joins the
 * file names into one parameter and passes it to StartProblemReporter. The order matters: the
 * summary is written before the reporter is started with its path.
 */
#include "ui/dialogs/report/problem_report.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/dialogs/report/project_info.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_doc.h"

extern char** environ;

CReportProblemDlg::CReportProblemDlg(BOOL offerCheck, CWnd* parent)
    : CDialog(kTemplate, parent), m_offerCheck(offerCheck) {}

BOOL CReportProblemDlg::OnInitDialog() {
    // Cleared before the base call, which in MFC runs DoDataExchange and so fills the box from
    // this member.
    m_sendToSupport = 0;
    CDialog::OnInitDialog();
    if (!m_offerCheck) {
        if (HWND box = ::GetDlgItem(m_hWnd, kSendToSupport)) ::ShowWindow(box, SW_HIDE);
    }
    return TRUE;
}

void CReportProblemDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kSendToSupport, m_sendToSupport);
}

CReportProblemConfDlg::CReportProblemConfDlg(const CString& path, CWnd* parent)
    : CDialog(kTemplate, parent), m_path(path) {}

BOOL CReportProblemConfDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (HWND text = ::GetDlgItem(m_hWnd, kPath)) ::SetWindowTextW(text, m_path.GetString());
    return TRUE;
}

std::u16string BuildProblemReportParameters(const std::u16string& address, const std::u16string& summary,
                                            const std::u16string& programFolder) {
    // With an empty address and the summary /p/a.xml the text starts with a blank, then
    // /FILES:"/p/a.xml" and the first settings file after another blank.
    std::u16string text = address + u" /FILES:";
    const auto quoted = [&text](const std::u16string& path) { text += u"\"" + path + u"\""; };
    quoted(summary);
    for (const char16_t* file : {u"quorvane.ini", u"aud.ini", u"waveprof.ini", u"zrbseq.ini"}) {
        text += u' ';
        quoted(programFolder + u"/" + file);
    }
    text += u"autoexec.bat config.sys msdos.sys system.ini win.ini";
    return text;
}

bool StartProblemReporter(const std::u16string& parameters) {
    std::string program = "probrel";
    std::string argument = platform::text::toUtf8(parameters);
    // The argument array needs writable characters and a null at its end; the two strings own the
    // characters and outlive the call.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // The result is the error number itself, with 0 for success, so errno is not consulted.
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // The reporter runs on its own; its end is collected so that it leaves no zombie.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

void RunProblemReport(CQuorvaneDoc* doc) {
    if (!doc) return;
    CString address;
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) app->GetIniString(address, u"TechSupportURL", u"", u"TechSupport");
    // An empty address hides the box, which then stays unticked.
    CReportProblemDlg ask(!address.IsEmpty(), nullptr);
    if (ask.DoModal() != IDOK) return;
    const std::u16string summary = ProjectSummaryPath(doc);
    WriteProjectSummaryFile(doc, summary);
    std::u16string programFolder;
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) {
        const std::filesystem::path ini(platform::text::toUtf8(app->GetIniPath().str()));
        programFolder = platform::text::fromUtf8(ini.parent_path().string());
    }
    // The address is passed on only if there is one and the box was ticked; otherwise the
    // parameter starts with the blank before /FILES:.
    const std::u16string parameters = BuildProblemReportParameters(
        ask.m_sendToSupport && !address.IsEmpty() ? address.str() : std::u16string(), summary, programFolder);
    if (!StartProblemReporter(parameters)) {
        CReportProblemConfDlg shown(CString(summary), nullptr);
        shown.DoModal();
    }
}

void InstallProblemReportCommandRows(CQuorvaneMFCDoc& doc) {
    doc.AddCommandRow(kCmdReportProblem, [&doc] { RunProblemReport(&doc); });
}
