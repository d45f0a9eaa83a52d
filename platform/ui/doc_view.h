// The document, view and frame bases as far as command routing needs them: a frame offers a
// command to its active view (which offers it to its document), then handles it itself, then
// offers it to the application. Views and frames live on the heap and delete themselves once
// their window is gone. UI thread only.
#pragma once

#include "platform/ui/wnd.h"

class CDocument : public CCmdTarget {};

class CView : public CWnd {
public:
    CDocument* GetDocument() const { return m_pDocument; }
    void SetDocument(CDocument* pDocument) { m_pDocument = pDocument; }
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    void PostNcDestroy() override;
    CDocument* m_pDocument = nullptr;
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    CView* GetActiveView() const;
    void SetActiveView(CView* pViewNew);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    void PostNcDestroy() override;

private:
    HWND m_hActiveView = nullptr;
};
