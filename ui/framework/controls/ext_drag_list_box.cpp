/*
 * Constructor and destructor keep a shared set of boxes up to date, and both drag overrides search
 * it by screen point to choose between the base class and the hosts.
 */
#include "ui/framework/controls/ext_drag_list_box.h"

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

CSet<CExtDragListBox*>& CExtDragListBox::Registered() {
    // Built on first use, so a box constructed during static initialization still finds the set
    // ready.
    static CSet<CExtDragListBox*> boxes;
    return boxes;
}

CExtDragListBox::CExtDragListBox() { Registered().Add(this); }

CExtDragListBox::~CExtDragListBox() { Registered().Remove(this); }

CExtDragListBox* CExtDragListBox::FindAt(POINT pt, const CExtDragListBox* except) {
    const CSet<CExtDragListBox*>& boxes = Registered();
    for (int i = 0; i < boxes.GetCount(); ++i) {
        CExtDragListBox* box = boxes.GetAt(i);
        // A box without a visible window cannot catch a drag; where boxes overlap, the first in
        // set order wins.
        if (box == except || !box->m_hWnd || !::IsWindowVisible(box->m_hWnd)) continue;
        RECT bounds{};
        if (::GetWindowRect(box->m_hWnd, &bounds) && ::PtInRect(&bounds, pt)) return box;
    }
    return nullptr;
}

UINT CExtDragListBox::Dragging(POINT pt) {
    CExtDragListBox* target = FindAt(pt, this);
    if (!target) return CDragListBox::Dragging(pt);
    // Away from this box: its own mark goes, and the other box's owner decides.
    DrawInsert(-1);
    return target->m_pHost ? target->m_pHost->DragOver(pt, this) : DL_STOPCURSOR;
}

void CExtDragListBox::Dropped(int srcIndex, POINT pt) {
    CExtDragListBox* target = FindAt(pt, this);
    if (!target) {
        CDragListBox::Dropped(srcIndex, pt);
        return;
    }
    DrawInsert(-1);
    // A null host is skipped, and the other one still hears of the drop.
    if (m_pHost) m_pHost->Drop(this, target, srcIndex, pt);
    if (target->m_pHost) target->m_pHost->Drop(this, target, srcIndex, pt);
}
