// Flat splitters: CFlatSplitterWnd draws bars and borders flat in one colour, can put one row
// and one column aside (hidden) and bring it back, and orders how rows and columns receive
// space; CSizeBox is its corner box with a dotted size grip. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/splitter.h"

// The box in the corner between the splitter's scroll bars.
class CSizeBox : public CWnd {
public:
    CSizeBox();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_crBack; }
    DWORD GetCreationStyle() const { return m_dwStyle; }
    // Fills the client area with the colour and, when enabled, draws the grip's dots.
    void Paint(CDC* dc);

private:
    COLORREF m_crBack;
    DWORD m_dwStyle = 0;
};

class CFlatSplitterWnd : public CSplitterWnd {
public:
    CFlatSplitterWnd();
    ~CFlatSplitterWnd() override;

    // Entry 94 of the application's screen colours, through the lookup the application
    // installs (the button face until it does).
    static COLORREF SplitterColour();
    static void SetScreenColourLookup(std::function<COLORREF(int)> lookup);

    void SetColor(COLORREF colour) { m_crColor = colour; }
    COLORREF GetColor() const { return m_crColor; }

    void OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect) override;
    BOOL CreateScrollBarCtrl(DWORD style, UINT id) override;
    void RecalcLayout() override;

    void HideRow(int row);
    void ShowHiddenRow();
    void HideColumn(int col);
    void ShowHiddenColumn();
    int GetHiddenRow() const { return m_nHiddenRow; }
    int GetHiddenColumn() const { return m_nHiddenCol; }
    int GetHiddenRowSize() const;
    void SetHiddenRowSize(int size);
    void SetRowOrder(const std::vector<int>& order);
    void SetColumnOrder(const std::vector<int>& order);
    void EnableSizeBox(BOOL enable) { m_bSizeBoxEnabled = enable; }
    CSizeBox* GetSizeBox() const { return m_pSizeBox.get(); }

    // One direction's sizes, the entries receiving space in `order` (natural order when its
    // length is not `count`); the last of the order takes what is left.
    static void LayoutOrdered(CRowColInfo* info, int count, const std::vector<int>& order, int size, int splitterSize);

protected:
    COLORREF m_crColor;
    int m_nHiddenRow = -1;
    int m_nHiddenCol = -1;
    std::unique_ptr<CSizeBox> m_pSizeBox;
    BOOL m_bSizeBoxEnabled = TRUE;
    std::vector<int> m_rowOrder, m_colOrder;

private:
    void layoutDirection(std::vector<CRowColInfo>& info, int count, const std::vector<int>& order, int size,
                         int splitterSize, int firstBarCode);
};
