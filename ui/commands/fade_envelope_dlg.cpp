/*
 * Lets the user pick a fade curve kind from a combo and passes each pick to the curve control,
 * which rebuilds its points. The chosen kind is held in a member that starts with the caller's
 * value and follows the combo. The curve control may be null; the dialog then only picks a kind.
 */
#include "ui/commands/fade_envelope_dlg.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "interfaces/fade_curve_control.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

std::vector<CFadeEnvelopeDlg::KindEntry> CFadeEnvelopeDlg::KindsOffered(BOOL crossfade) {
    if (crossfade)
        return {{5, 16867}, {7, 16868}, {3, 16866}};
    return {{4, 16844}, {5, 16845}, {6, 16848}, {7, 16849}, {2, 16846}, {3, 16847}};
}

CFadeEnvelopeDlg::CFadeEnvelopeDlg(IFadeCurveControl* curve, std::int32_t kind, BOOL crossfade,
                                   CWnd* parent)
    : CGenDialog(kTemplate, parent), m_curve(curve), m_kind(kind), m_crossfade(crossfade) {}

BOOL CFadeEnvelopeDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (m_crossfade) {
        ::SetWindowTextW(m_hWnd, LoadResString(kCrossfadeCaption));
        SetWindowContextHelpId(m_hWnd, kCrossfadeHelpId);
    }
    if (const HWND combo = ::GetDlgItem(m_hWnd, kKindCombo)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const KindEntry& entry : KindsOffered(m_crossfade)) {
            // The kind is stored with the row because row numbers and kinds differ: in the
            // crossfade list, row 0 is kind 5.
            const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(LoadResString(entry.text)));
            ::SendMessageW(combo, CB_SETITEMDATA, at, entry.kind);
            // A kind that is not offered selects no row. Selecting from code sends no
            // CBN_SELCHANGE, so opening the dialog does not rebuild the curve here.
            if (entry.kind == m_kind)
                ::SendMessageW(combo, CB_SETCURSEL, at, 0);
        }
    }
    if (m_curve)
        m_curve->AttachToDialog(m_hWnd, kCurveWindow);
    return result;
}

std::int32_t CFadeEnvelopeDlg::SelectedKind() const {
    const HWND combo = ::GetDlgItem(m_hWnd, kKindCombo);
    const LRESULT at = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : -1;
    // With no row selected the present kind stays, so a caller's kind missing from the list
    // survives OK.
    if (at < 0)
        return m_kind;
    return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETITEMDATA, at, 0));
}

BOOL CFadeEnvelopeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if ((id == kKindCombo && HIWORD(wParam) == CBN_SELCHANGE) || id == kKindNotifier) {
        m_kind = SelectedKind();
        if (m_curve)
            m_curve->BuildFadeCurvePoints(m_kind);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CFadeEnvelopeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate)
        m_kind = SelectedKind();
}
