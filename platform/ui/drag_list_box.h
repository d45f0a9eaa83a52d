// CDragListBox: a list box whose items are dragged with the left button. Pressing on an item
// starts a drag (BeginDrag), moving the mouse reports each position (Dragging, whose answer
// picks the cursor) and releasing drops the item (Dropped); Escape or a lost capture cancels
// (CancelDrag). The base handling moves the item within the same list and marks the insertion
// point with a line above the item the drop would go before. Points are screen coordinates.
// Attach it to a list box with SubclassWindow or SubclassDlgItem. UI thread only.
#pragma once

#include "platform/ui/wnd.h"

// The cursor codes Dragging answers.
inline constexpr UINT DL_STOPCURSOR = 1, DL_COPYCURSOR = 2, DL_MOVECURSOR = 3;

class CDragListBox : public CWnd {
public:
    CDragListBox() = default;
    ~CDragListBox() override = default;

    // A drag starts at the point; FALSE refuses it. The base draws the insertion mark.
    virtual BOOL BeginDrag(POINT pt);
    // The drag ended without a drop; the base removes the insertion mark.
    virtual void CancelDrag(POINT pt);
    // The drag is over the point: the base marks the insertion point and answers
    // DL_MOVECURSOR over an insertion point, DL_STOPCURSOR elsewhere.
    virtual UINT Dragging(POINT pt);
    // Item `srcIndex` was dropped at the point: the base moves it, with its data, before the
    // item there (to the end below the last item) and selects it.
    virtual void Dropped(int srcIndex, POINT pt);
    // Marks the insertion point before item `item` (the item count: after the last); -1 removes
    // the mark.
    virtual void DrawInsert(int item);

    // The insertion point at a screen point: the item under it, the item count below the last
    // item, -1 outside the list. With autoScroll a point just above or below the list scrolls
    // it by one item and answers the item that came into view.
    int ItemFromPt(POINT pt, BOOL autoScroll = TRUE);
    // The marked insertion point, -1 without a mark.
    int GetInsertMark() const { return m_nLast; }
    BOOL IsDragging() const { return m_dragging; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    POINT screenPointOf(LPARAM lParam) const;
    void endDrag(POINT pt, BOOL drop);

    int m_nLast = -1;
    int m_dragItem = -1;
    BOOL m_dragging = FALSE;
    HCURSOR m_savedCursor = nullptr;
};
