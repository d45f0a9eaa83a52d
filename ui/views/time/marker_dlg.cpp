/*
 * Copies a marker record into bound dialog properties, lets the user edit them, and turns them
 * back into the record only after OK. Name, lock and time travel through the bindings made in the
 * constructor, the pitch index through DoDataExchange. The handlers in OnCommand therefore use
 * UpdateData to keep members and controls in step while the dialog is open.
 */
#include "ui/views/time/marker_dlg.h"

#include "foundation/text/string_helpers.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/pitch_change_marker_dlg.h"

namespace {

// The largest 32-bit tick count, 0x7FFFFFFF, shifted into 48.16 form with a zero fraction.
constexpr std::int64_t kMarkerDlgMaxTime = 0x7FFFFFFF0000LL;

}  // namespace

CMarkerDlg::CMarkerDlg(ITimePropertyHostProvider* host, CMarkerMap* map, const CMarker& marker, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_name(marker.name, 2147483647),
      m_locked(marker.kind != 0),
      m_time(host, map ? map->GetMarkerTicks(marker) : 0, 0, kMarkerDlgMaxTime),
      m_pitchIndex(marker.pitch + 1) {
    m_time.SetFormat(marker.kind > 0 ? kSmpteFormat : kMbtFormat);
    BindProperty(kName, &m_name);
    BindProperty(kLocked, &m_locked);
    BindProperty(kTime, &m_time);
}

BOOL CMarkerDlg::OnInitDialog() {
    // The list must be filled before the base class runs, because its initial data exchange
    // selects the entry for m_pitchIndex.
    if (const HWND combo = ::GetDlgItem(m_hWnd, kPitch)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kNoPitchText)));
        for (const char16_t* name : CPitchChangeMarkerDlg::kKeyNames)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    return CGenDialog::OnInitDialog();
}

void CMarkerDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, kPitch, m_pitchIndex);
}

// Turns text typed into the pitch box into a list selection, then reads all controls back. Only
// entries 0 to 12 are accepted: the no-pitch entry and the twelve key names. Text without an exact
// match, which ignores case, leaves the selection alone.
void CMarkerDlg::LookUpPitch() {
    const HWND combo = ::GetDlgItem(m_hWnd, kPitch);
    if (!combo)
        return;
    WCHAR text[64] = {};
    ::GetWindowTextW(combo, text, 64);
    const LRESULT found = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text));
    if (found >= 0 && found <= 12)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    UpdateData(TRUE);
}

BOOL CMarkerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kLocked && code == BN_CLICKED) {
        // The same time in the other format: read it in the old one, show it in the new one.
        UpdateData(TRUE);
        m_time.SetFormat(::IsDlgButtonChecked(m_hWnd, kLocked) != BST_UNCHECKED ? kSmpteFormat : kMbtFormat);
        UpdateData(FALSE);
        return TRUE;
    }
    if (id == kPitch && code == CBN_KILLFOCUS) {
        LookUpPitch();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL EditMarkerDialog(CMarkerMap* map, CMarker* marker, ITimePropertyHostProvider* host, CWnd* parent) {
    if (!map || !marker)
        return FALSE;
    CMarkerDlg dialog(host, map, *marker, parent);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    marker->name = dialog.m_name.Get();
    // A marker locked to samples keeps its lock while the box stays checked; the box itself
    // can only lock to SMPTE.
    const std::int32_t locked = dialog.m_locked.Get() ? CMarker::kSmpteLocked : CMarker::kMusical;
    if (!(locked && marker->kind == CMarker::kAbsolute))
        marker->kind = locked;
    // Undoes the constructor's shift: entry 0 stores -1 for no pitch, entry 12 stores pitch class
    // 11.
    marker->pitch = dialog.m_pitchIndex - 1;
    const CXTime ticks(map->GetTimeServer(), dialog.m_time.Get().GetTicks64());
    // The kind is already stored, so SetMarkerTime receives the marker with its new lock state.
    map->SetMarkerTime(marker, ticks);
    return TRUE;
}

HRESULT SetNowFromMarker(CSeq* seq, std::int64_t uticks) {
    if (!seq)
        return E_INVALIDARG;
    return seq->SetNow(CXTime(seq->GetTimeServer(), uticks));
}
