// The problem report: asks the user, writes the summary of the project beside it and starts the
// problem reporter "probrel" (found on the search path, not part of this program) with the
// summary and the program's settings files. When the reporter cannot be started the user is
// shown where the summary lies. UI thread only.
#pragma once

#include <string>

#include "platform/ui/cdialog.h"

class CQuorvaneDoc;
class CQuorvaneMFCDoc;

// The menu command of a project document (Help > Report a Problem).
inline constexpr UINT kCmdReportProblem = 34993;

class CReportProblemDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 120;
    static constexpr int kSendToSupport = 1950;

    // The box is offered only with a support address.
    CReportProblemDlg(BOOL offerCheck, CWnd* parent);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    int m_sendToSupport = 0;
    BOOL m_offerCheck;
};

class CReportProblemConfDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 123;
    static constexpr int kPath = 1951;

    CReportProblemConfDlg(const CString& path, CWnd* parent);
    BOOL OnInitDialog() override;

    CString m_path;
};

// The reporter's one parameter: the address (empty unless the user chose to send), " /FILES:",
// the summary and the four settings files of the program folder, each in double quotes and
// separated by blanks, then directly the names of the old system files.
std::u16string BuildProblemReportParameters(const std::u16string& address, const std::u16string& summary,
                                            const std::u16string& programFolder);
// Starts the reporter from the search path with the parameter as its one argument (no shell);
// false when it cannot be started.
bool StartProblemReporter(const std::u16string& parameters);
// The whole report for a project document (nothing for null).
void RunProblemReport(CQuorvaneDoc* doc);
// Adds the report command to a project document.
void InstallProblemReportCommandRows(CQuorvaneMFCDoc& doc);
