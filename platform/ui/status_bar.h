// The status bar: a row of panes along the bottom of a frame, each named by an indicator id.
// Pane widths are fixed except for stretching panes (SBPS_STRETCH; pane 0 stretches unless it was
// given a width), which share what is left. Pane text is drawn with the system's GUI font; a pane
// with SBT_OWNERDRAW is drawn by DrawItem instead. At idle time every pane's id goes through the
// frame's update route (CStatusCmdUI: Enable shows or hides the text, SetText sets it, SetCheck
// pops the pane out), so that ID_INDICATOR_* style handlers keep the panes current.
// UI thread only.
#pragma once

#include <vector>

#include "platform/ui/toolbar.h"

inline constexpr UINT SBPS_NORMAL = 0x0000, SBPS_NOBORDERS = 0x0100, SBPS_POPOUT = 0x0200,
    SBPS_OWNERDRAW = 0x1000, SBPS_DISABLED = 0x04000000, SBPS_STRETCH = 0x08000000;
inline constexpr UINT SBT_OWNERDRAW = 0x1000;

class CStatusBar : public CControlBar {
public:
    static constexpr int kPaneGap = 2;  // between panes
    static constexpr int kTextMargin = 2;  // inside a pane's edge

    CStatusBar();
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
    // One pane per id; ID_SEPARATOR (0) makes a pane with no text, others take their string.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    UINT GetItemID(int nIndex) const;
    // The index of the pane with this id, -1 for none.
    int CommandToIndex(UINT nIDFind) const;
    void GetItemRect(int nIndex, RECT* lpRect) const;
    void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
    void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
    UINT GetPaneStyle(int nIndex) const;
    void SetPaneStyle(int nIndex, UINT nStyle);
    BOOL SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate = TRUE);
    CString GetPaneText(int nIndex) const;
    // The text height plus borders; full length when stretched.
    SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    // An owner-drawn pane (itemID its index, rcItem its rectangle). The base draws nothing.
    virtual void DrawItem(DRAWITEMSTRUCT*) {}
    // The bar's own painting, for derived bars that paint more around it.
    void PaintDefault(CDC* dc);

protected:
    struct Pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0;  // text area, without the borders
        CString text;
    };
    void layout();
    std::vector<Pane> m_panes;
    std::vector<RECT> m_rects;
    int m_nHeight = 0;
};

// The update of one status-bar pane.
class CStatusCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int nCheck = 1) override;
    void SetText(LPCWSTR lpszText) override;
};
