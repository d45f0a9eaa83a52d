#include "platform/ui/doc_view.h"

#include "platform/ui/win_app.h"
#include "platform/ui/window.h"

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocument ? m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

void CView::PostNcDestroy() { delete this; }

CFrameWnd::CFrameWnd() {
    // Bars and other children answer the idle update themselves; the frame has nothing to do.
    onMessage(WM_IDLEUPDATECMDUI, [](WPARAM, LPARAM) -> LRESULT { return 0; });
}

CView* CFrameWnd::GetActiveView() const {
    return IsWindow(m_hActiveView) ? dynamic_cast<CView*>(FromHandlePermanent(m_hActiveView)) : nullptr;
}

void CFrameWnd::SetActiveView(CView* pViewNew) { m_hActiveView = pViewNew ? pViewNew->m_hWnd : nullptr; }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

void CFrameWnd::PostNcDestroy() { delete this; }
