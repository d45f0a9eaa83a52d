// CCtrlMouseTip: the small topmost window that shows a control's name and value beside the mouse
// while the control is dragged. It never takes the focus or the mouse; its text is the window's
// text, drawn in the status font of the non-client metrics. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"

class CCtrlMouseTip : public CWnd {
public:
    // Registers the shared class when needed and creates the (hidden) window, owned by the
    // application's main window.
    CCtrlMouseTip();
    ~CCtrlMouseTip() override;

    // Shows the window without activating it, or hides it.
    void Show(BOOL show);
    // Sizes the tip to the text and places it at the screen point, kept on the screen.
    void SetTextAt(int x, int y, const CString& text);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
