// CSplitterWnd: a static splitter that arranges its child panes in rows and columns with bars
// between them that the user drags. Panes are child windows whose ids encode their place
// (IdFromRowCol); rows and columns keep an ideal, a minimum and a current size. Derived
// splitters change the layout of one direction, the drawing of each part and the hit test
// through the virtual operations. Shared scroll bars (WS_HSCROLL / WS_VSCROLL in the style)
// are one per column at the bottom and one per row at the right, with a size box in the
// corner when both exist. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/cdc.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/wnd.h"

class CSplitterWnd : public CWnd {
public:
    struct CRowColInfo {
        int nMinSize = 0;
        int nIdealSize = 0;
        int nCurSize = 0;
    };
    enum ESplitType { splitBox, splitBar, splitIntersection, splitBorder };

    static constexpr UINT kFirstHScroll = 59904;  // horizontal scroll bar of column 0
    static constexpr UINT kFirstVScroll = 59920;  // vertical scroll bar of row 0
    static constexpr UINT kSizeBoxId = 59936;
    // Hit-test codes.
    static constexpr int hsNone = 0, vSplitterBox = 1, hSplitterBox = 2, bothSplitterBox = 3;
    static constexpr int vSplitterBar1 = 101, hSplitterBar1 = 201, splitterIntersection1 = 301;

    CSplitterWnd();
    ~CSplitterWnd() override = default;

    BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                      UINT id = AFX_IDW_PANE_FIRST);
    // A pane made from a runtime class, with its ideal size.
    virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                            CCreateContext* context);

    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetMaxRows() const { return m_nMaxRows; }
    int GetMaxColumns() const { return m_nMaxCols; }
    static UINT IdFromRowCol(int row, int col) { return static_cast<UINT>(AFX_IDW_PANE_FIRST + 16 * row + col); }
    CWnd* GetPane(int row, int col) const;
    // The pane's place; FALSE when the window is not one of the panes.
    BOOL IsChildPane(CWnd* wnd, int* row, int* col) const;
    void GetRowInfo(int row, int& cyCur, int& cyMin) const;
    void SetRowInfo(int row, int cyIdeal, int cyMin);
    void GetColumnInfo(int col, int& cxCur, int& cxMin) const;
    void SetColumnInfo(int col, int cxIdeal, int cxMin);
    const CRowColInfo& RowInfo(int index) const { return m_rowInfo[static_cast<size_t>(index)]; }
    const CRowColInfo& ColumnInfo(int index) const { return m_colInfo[static_cast<size_t>(index)]; }

    virtual void RecalcLayout();
    virtual void GetInsideRect(RECT& rect) const;
    virtual int HitTest(POINT pt) const;
    virtual void OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect);
    virtual void DrawAllSplitBars(CDC* dc, int cxInside, int cyInside);
    virtual BOOL CreateScrollBarCtrl(DWORD style, UINT id);
    // Lets the view scroll and, for a shared scroll bar, the other panes on that bar too.
    virtual BOOL DoScroll(CView* viewFrom, UINT scrollCode, BOOL doScroll);
    virtual void TrackRowSize(int y, int row);
    virtual void TrackColumnSize(int x, int col);
    virtual void StartTracking(int hitTest);
    virtual void StopTracking(BOOL accept);

    // Geometry of the bars: the splitter width, the gap between panes, the border round them.
    int m_cxSplitter = 7, m_cySplitter = 7;
    int m_cxSplitterGap = 7, m_cySplitterGap = 7;
    int m_cxBorder = 2, m_cyBorder = 2;

protected:
    // Lays out one direction from the available size: the current sizes of the first `count`
    // entries, which receive space in `order` (the natural order when its length is not
    // `count`); each takes its ideal size while there is room, the last of the order the rest.
    static void LayoutRowCol(CRowColInfo* info, int count, const std::vector<int>& order, int size, int splitterSize);
    // Moves scroll bars, size box and panes to the current sizes.
    void PositionChildren();
    void OnPaint();
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    void OnLButtonDblClk(UINT flags, POINT pt);
    // The rectangle of a hit code's bar (client coordinates); empty when there is none.
    RECT GetHitRect(int hitTest) const;
    void GetTrackLimits(int hitTest, RECT& limit) const;

    int m_nMaxRows = 0, m_nMaxCols = 0;
    int m_nRows = 0, m_nCols = 0;
    // One entry more than the maximum, for the size of a row or column put aside.
    std::vector<CRowColInfo> m_rowInfo, m_colInfo;
    BOOL m_bHasHScroll = FALSE, m_bHasVScroll = FALSE;
    BOOL m_bTracking = FALSE;
    int m_htTrack = hsNone;
    RECT m_rectLimit{};
    RECT m_rectTracker{};
    POINT m_ptTrackOffset{};
};
