// CSplitterWndEx: the flat splitter with live resizing while a bar is dragged, synchronised and
// mouse-wheel scrolling of its panes, borderless panes, scroll bars hidden for good, a registry
// of the view shown in each pane, and two callbacks: after every layout and on a double-click.
// UI thread only.
#pragma once

#include <list>
#include <map>
#include <utility>

#include "ui/framework/views/flat_splitter.h"

class CSplitterWndEx : public CFlatSplitterWnd {
public:
    class IRecalcLayoutHook {
    public:
        virtual ~IRecalcLayoutHook() = default;
        virtual void OnRecalcLayout(CSplitterWndEx* splitter) = 0;
        virtual int GetHScrollHeight() = 0;
        virtual int GetVScrollWidth() = 0;
    };
    class IDblClkHook {
    public:
        virtual ~IDblClkHook() = default;
        virtual void OnSplitterDblClk(int hitTest) = 0;
    };

    CSplitterWndEx(IRecalcLayoutHook* layoutHook, IDblClkHook* dblClkHook, BOOL bottomFill);

    void GetInsideRect(RECT& rect) const override;
    int HitTest(POINT pt) const override;
    BOOL DoScroll(CView* viewFrom, UINT scrollCode, BOOL doScroll) override;
    void DrawAllSplitBars(CDC* dc, int cxInside, int cyInside) override;
    void RecalcLayout() override;
    void DrawRowBars(CDC* dc, int yLimit);
    void DrawColumnBars(CDC* dc, int xLimit);
    virtual void DrawCollapsedRow(CDC* dc, int row, int col, int x, int y, int width, int reserved);

    void ShowScrollBars(BOOL show);
    void SetPaneBorderless(int col, int row);
    void HideScrollBar(CWnd* bar, int index, BOOL vertical);
    void RegisterPaneView(CView* view, int row, int col);
    CView* GetPaneView(int row, int col) const;
    void SyncColumnScroll(CWnd* pane, int bar, int position);
    // The wheel over the pane under the screen point: TRUE when a view scrolled.
    BOOL OnMouseWheel(UINT keys, short delta, POINT screen);

    POINT GetLastTrackedPoint() const { return m_ptLast; }

protected:
    void OnExPaint();
    void OnLiveMouseMove(UINT flags, POINT pt);

private:
    bool isBorderless(int col, int row) const;
    bool isHiddenBar(int index, BOOL vertical) const;
    CView* scrollTarget(int row, int col) const;
    RECT paneRect(int row, int col) const;

    IRecalcLayoutHook* m_pLayoutHook;
    IDblClkHook* m_pDblClkHook;
    BOOL m_bBottomFill;
    POINT m_ptLast{-1, -1};
    std::list<std::pair<int, int>> m_borderless;    // (column, row)
    std::list<std::pair<int, BOOL>> m_hiddenBars;  // (index, vertical)
    std::map<unsigned long, CView*> m_paneViews;    // column << 16 | row
};
