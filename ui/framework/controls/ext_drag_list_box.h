// CExtDragListBox: a drag list box whose items can also be dragged into another one. Every
// live box is registered; over another registered box that box's drag host picks the cursor,
// and a drop there goes to both boxes' hosts (the source's first) instead of moving the item
// within the list. Over itself or anywhere else the box behaves as a plain drag list box.
// UI thread only.
#pragma once

#include "foundation/containers/ptr_set.h"
#include "platform/ui/drag_list_box.h"

class CExtDragListBox;

// What a box's owner decides about drags between boxes. Points are screen coordinates.
class IDragListHost {
public:
    // The cursor code (DL_STOPCURSOR, DL_COPYCURSOR, DL_MOVECURSOR) for dragging from `source`
    // over the point of this host's box.
    virtual UINT DragOver(POINT pt, CExtDragListBox* source) = 0;
    // Item `item` of `source` was dropped on `target` at the point.
    virtual void Drop(CExtDragListBox* source, CExtDragListBox* target, int item, POINT pt) = 0;

protected:
    ~IDragListHost() = default;
};

class CExtDragListBox : public CDragListBox {
public:
    CExtDragListBox();
    ~CExtDragListBox() override;

    void SetDragHost(IDragListHost* host) { m_pHost = host; }
    IDragListHost* GetDragHost() const { return m_pHost; }

    UINT Dragging(POINT pt) override;
    void Dropped(int srcIndex, POINT pt) override;

    // The registered box, other than `except`, whose window holds the screen point; null when
    // none does.
    static CExtDragListBox* FindAt(POINT pt, const CExtDragListBox* except);
    // Every live box.
    static CSet<CExtDragListBox*>& Registered();

private:
    IDragListHost* m_pHost = nullptr;
};
