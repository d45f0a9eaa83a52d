// The tip-of-the-day dialog: one tip at a time from "TipOfTheDay.txt" beside the program,
// continuing next time where it stopped (the settings key "Tip": "StartUp", "FilePos",
// "TimeStamp"). A tips file with another modification time starts again at its first tip.
// UI thread only.
#pragma once

#include <cstdio>

#include "platform/ui/cdialog.h"
#include "ui/framework/dialogs/tip_reader.h"

class CTipDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 16071;
    static constexpr int kShowAtStartup = 16074;
    static constexpr int kTipText = 16075;
    static constexpr int kNextTip = 16076;
    static constexpr int kPanel = 16077;
    static constexpr int kIcon = 16078;
    static constexpr std::uint32_t kNoFileString = 16246;
    static constexpr std::uint32_t kSeekFailedString = 16247;
    static constexpr std::uint32_t kHeadingString = 16248;

    explicit CTipDlg(CWnd* pParent = nullptr);
    // The same over another tips file.
    CTipDlg(const CString& tipsPath, CWnd* pParent);
    ~CTipDlg() override;

    // The tips file beside the program.
    static CString DefaultTipsPath();
    // Whether the user wants a tip each time the program starts (the dialog's check box).
    static BOOL ShowsAtStartup();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    const CString& GetTip() const { return m_strTip; }
    BOOL HasTipFile() const { return m_pStream != nullptr; }

    int m_bStartup = 1;

private:
    void Open(const CString& tipsPath);
    void ReadNextTip();
    void Paint();

    CString m_strTip;
    std::FILE* m_pStream = nullptr;
    CTipReader m_reader{nullptr};
    // FALSE once a whole pass through the file found no tip: there is nothing further to show.
    BOOL m_hasMoreTips = TRUE;
};
