/*
 * Carries a Values record into property members and back out. The constructor fills the members
 * and binds them to control ids, the base dialog's exchange works on them, and GetValues gathers
 * them again. Whether the loop fields are enabled is worked out separately, from the check box on
 * screen.
 */
#include "ui/shell/record_mode_dlg.h"

#include "platform/ui/data_exchange.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

constexpr std::int32_t kLatestTick = 0x7FFFFFFF;

}  // namespace

CRecordModeDlg::CRecordModeDlg(ITimePropertyHostProvider* timeHost, const Values& values, CWnd* pParent)
    : CGenDialog(kTemplate, pParent),
      m_recordMode(values.recordMode, kModeAdd, kModeReplace),
      m_loopOn(values.loopOn),
      m_loopStart(timeHost, values.loopStart, 0, kLatestTick, FALSE),
      m_loopEnd(timeHost, values.loopEnd, 0, kLatestTick, FALSE),
      m_loopRecord(values.loopRecord, kTakesInOneTrack, kTakesOnNewTracks) {
    BindProperty(kAdd, &m_recordMode);
    BindProperty(kLoopOn, &m_loopOn);
    BindProperty(kLoopStart, &m_loopStart);
    BindProperty(kLoopEnd, &m_loopEnd);
    BindProperty(kLoopRecord, &m_loopRecord);
}

CRecordModeDlg::~CRecordModeDlg() = default;

CRecordModeDlg::Values CRecordModeDlg::GetValues() const {
    Values values;
    values.recordMode = m_recordMode.Get();
    values.loopOn = m_loopOn.Get();
    values.loopStart = m_loopStart.Get();
    values.loopEnd = m_loopEnd.Get();
    values.loopRecord = m_loopRecord.Get();
    return values;
}

void CRecordModeDlg::DoDataExchange(CDataExchange* pDX) {
    // The base exchange comes first, so the comparison below sees the values just taken from the
    // controls. With start 7680 and end 3840, both become 7680.
    CGenDialog::DoDataExchange(pDX);
    // The stored range is never reversed: an end before the start moves to the start.
    if (pDX->m_bSaveAndValidate && m_loopStart.Get() > m_loopEnd.Get())
        m_loopEnd.CopyFrom(m_loopStart);
}

BOOL CRecordModeDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Runs after the base initialisation because it reads the check box in the window, not
    // m_loopOn.
    UpdateLoopControls();
    return TRUE;
}

BOOL CRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kAdd || id == kReplace || id == kLoopOn))
        UpdateLoopControls();
    return CGenDialog::OnCommand(wParam, lParam);
}

void CRecordModeDlg::UpdateLoopControls() {
    if (!m_hWnd)
        return;
    // The control itself is asked, so a click shows at once, before any exchange has updated
    // m_loopOn.
    const BOOL loop = ::SendMessageW(::GetDlgItem(m_hWnd, kLoopOn), BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (int id : {kLoopStartLabel, kLoopEndLabel, kLoopStart, kLoopEnd})
        if (HWND item = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(item, loop);
}
