/*
 * Binds each dialog's member to its control id in the constructor, before the window exists.
 */
#include "ui/dialogs/media/track_fx_prompts.h"

CInsertTrackTypeDlg::CInsertTrackTypeDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    BindProperty(kFirstKind, &m_kind);
}

CApplyFxDlg::CApplyFxDlg(UINT nIDTemplate, CWnd* pParent) : CGenDialog(nIDTemplate, pParent) {
    BindProperty(kOption, &m_option);
}
