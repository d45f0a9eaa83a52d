#include "ui/commands/fade_envelope_dlg.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "interfaces/fade_curve_control.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// The name of fade curve kind k is string 18618 + k (kinds 2..7).
constexpr UINT kKindNameBase = 18618;

}  // namespace

std::vector<std::int32_t> CFadeEnvelopeDlg::KindsOffered(BOOL crossfade) {
    if (crossfade)
        return {5, 7, 3};
    return {2, 3, 4, 5, 6, 7};
}

CFadeEnvelopeDlg::CFadeEnvelopeDlg(IFadeCurveControl* curve, std::int32_t kind, BOOL crossfade,
                                   CWnd* parent)
    : CGenDialog(kTemplate, parent), m_curve(curve), m_kind(kind), m_crossfade(crossfade) {}

BOOL CFadeEnvelopeDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    const std::vector<std::int32_t> kinds = KindsOffered(m_crossfade);
    if (const HWND combo = ::GetDlgItem(m_hWnd, kKindCombo)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const std::int32_t kind : kinds)
            ::SendMessageW(combo, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(LoadResString(kKindNameBase + kind)));
        const auto at = std::find(kinds.begin(), kinds.end(), m_kind);
        ::SendMessageW(combo, CB_SETCURSEL, at == kinds.end() ? 0 : at - kinds.begin(), 0);
    }
    if (m_curve)
        m_curve->AttachToDialog(m_hWnd, kCurveFrame);
    return result;
}

std::int32_t CFadeEnvelopeDlg::SelectedKind() const {
    const std::vector<std::int32_t> kinds = KindsOffered(m_crossfade);
    const HWND combo = ::GetDlgItem(m_hWnd, kKindCombo);
    const LRESULT at = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : -1;
    if (at < 0 || at >= static_cast<LRESULT>(kinds.size()))
        return m_kind;
    return kinds[static_cast<std::size_t>(at)];
}

BOOL CFadeEnvelopeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kKindCombo && HIWORD(wParam) == CBN_SELCHANGE) {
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
