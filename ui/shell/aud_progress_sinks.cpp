#include "ui/shell/aud_progress_sinks.h"

#include <climits>

#include "platform/ui/bar_styles.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"
#include "ui/framework/dialogs/percent_done.h"

namespace {

// The main window's status bar, where the display is anchored (the main window without one).
CWnd* StatusBarOwner() {
    CWnd* main = AfxGetMainWnd();
    if (!main || !main->GetSafeHwnd()) return nullptr;
    CWnd* bar = main->GetDlgItem(static_cast<int>(AFX_IDW_STATUS_BAR));
    return bar ? bar : main;
}

// The display counts in ints: larger operations are reported at a coarser grain.
int Show(CWnd* owner, std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR* detail,
         std::uint32_t flags) {
    if (total < 1) total = 0;
    while (total > INT_MAX) {
        total >>= 1;
        done >>= 1;
    }
    return UpdatePercentDoneDlg(owner, static_cast<int>(done), static_cast<int>(total), title, flags != 0 ? TRUE : FALSE,
                                detail)
               ? 1
               : 0;
}

}  // namespace

int CSingleAudAdvise::OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR* detail,
                                 std::uint32_t flags) {
    if (!m_owner) m_owner = StatusBarOwner();
    const int answer = Show(m_owner, done, total, title, detail, flags);
    if (total < 1) m_owner = nullptr;  // the next operation opens a display of its own
    return answer;
}

void CNestedAudAdvise::Reset() {
    if (m_owner) UpdatePercentDoneDlg(m_owner, 0, 0, nullptr, FALSE, nullptr);
    m_owner = nullptr;
    m_runs = 0;
    m_run = 0;
}

int CNestedAudAdvise::OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR* detail,
                                 std::uint32_t flags) {
    if (total == 0) {
        ++m_run;
        if (m_run < m_runs) return 1;  // one run ended; the display stays for the next
    }
    if (!m_owner) m_owner = StatusBarOwner();
    const int answer = Show(m_owner, std::int64_t{m_run} * total + done, std::int64_t{m_runs} * total, title, detail,
                            flags);
    if (m_run >= m_runs) m_owner = nullptr;
    return answer;
}

CSingleAudAdvise& GetSingleAudAdvise() {
    static CSingleAudAdvise sink;
    return sink;
}

CNestedAudAdvise& GetNestedAudAdvise() {
    static CNestedAudAdvise sink;
    return sink;
}
