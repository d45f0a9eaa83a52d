// A control bar made from a dialog template: the template's controls in a child window of the
// frame (or of a dock bar or mini frame), docked or floating like any bar. Commands of its
// controls go to the frame that docks it; at idle time each control is enabled (and buttons
// checked) through that frame's update route, and a control without a handler is disabled.
// UI thread only.
#pragma once

#include "platform/ui/toolbar.h"

namespace resources {
struct DialogTemplate;
}

class CDialogBar : public CControlBar {
public:
    CDialogBar();
    // The bar from template nIDTemplate (its size is the template's); nStyle as for bars
    // (CBRS_ALIGN_*, WS_VISIBLE).
    BOOL Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID);
    BOOL CreateIndirect(CWnd* pParentWnd, const resources::DialogTemplate* lpTemplate, UINT nStyle, UINT nID);
    SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    SIZE m_sizeDefault{0, 0};

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static LONG_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace platform::ui {
// The update pass of a window's child controls (by their ids) against the target's routing.
void updateDialogControls(CWnd* parent, CCmdTarget* target, BOOL disableIfNoHandler);
}  // namespace platform::ui
