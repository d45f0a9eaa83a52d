/*
 * Edits a marker through a modal dialog that works on its own key and time, so the marker changes
 * only after OK with a valid key. The combo box's row number is the key itself, which ties the
 * list to the order of kKeyNames. A typed name becomes a row number when the combo loses focus.
 */
#include "ui/commands/pitch_change_marker_dlg.h"

#include "interfaces/time_property_host_provider.h"
#include "interfaces/time_server.h"
#include "model/time/marker_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system_info.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CPitchChangeMarkerDlg::CPitchChangeMarkerDlg(ITimePropertyHostProvider* provider, const CXTime& time,
                                             std::int32_t key, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_key(key), m_time(provider, time, nullptr, nullptr) {
    BindProperty(kTime, &m_time);
}

BOOL CPitchChangeMarkerDlg::OnInitDialog() {
    if (const HWND combo = ::GetDlgItem(m_hWnd, kKey)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // Rows must keep the array's order, since the row number is later used as the index into
        // kKeyNames; a sorting combo would break that.
        for (const char16_t* name : kKeyNames)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    return CGenDialog::OnInitDialog();
}

void CPitchChangeMarkerDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, kKey, m_key);
}

void CPitchChangeMarkerDlg::LookUpKey() {
    const HWND combo = ::GetDlgItem(m_hWnd, kKey);
    if (!combo)
        return;
    WCHAR text[16] = {};
    ::GetWindowTextW(combo, text, 16);
    // The start value -1 searches the list from its first row, ignoring case: "c#" finds row 4. No
    // match gives a negative result, which the range test below drops.
    const LRESULT found = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text));
    if (found >= 0 && found <= 11)
        m_key = static_cast<std::int32_t>(found);
    // Shows the held key again, replacing text that matched no row.
    UpdateData(FALSE);
}

BOOL CPitchChangeMarkerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kKey && HIWORD(wParam) == CBN_KILLFOCUS) {
        LookUpKey();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

bool RunPitchChangeMarkerDlg(CMarkerMap* map, CMarker* marker, CWnd* parent, ITimePropertyHostProvider* provider) {
    if (!map || !marker || !provider || !provider->GetTimePropertyHost())
        return false;
    const CXTime time(map->GetTimeServer(), map->GetMarkerTicks(*marker));
    CPitchChangeMarkerDlg dialog(provider, time, marker->pitch, parent);
    if (dialog.DoModal() != IDOK)
        return false;
    // A combo with no row selected yields -1, which must not reach the kKeyNames lookup below.
    if (dialog.m_key < 0 || dialog.m_key > 11) {
        MessageBeep(0);
        return false;
    }
    marker->pitch = dialog.m_key;
    marker->name = CString(CPitchChangeMarkerDlg::kKeyNames[dialog.m_key]);
    map->SetMarkerTime(marker, dialog.m_time.Get());
    return true;
}
