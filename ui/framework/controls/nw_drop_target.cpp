/*
 * Offers each drag event to the registered controls in turn and stops at the first that takes it.
 * Drag enter decides once whether the whole drag is acceptable, and later moves over the window
 * depend on that answer. The controls sit in a set of raw pointers, so they are asked in pointer
 * order, not in order of registration or position.
 */
#include "ui/framework/controls/nw_drop_target.h"

#include "ui/framework/controls/nw_control.h"

CNWDropTarget::~CNWDropTarget() {
    m_controls.clear();
    Revoke();
}

BOOL CNWDropTarget::Register(CNWControl* control) { return m_controls.insert(control).second ? TRUE : FALSE; }

// A control must be unregistered before it is deleted, since later drags would still call through
// the stored pointer.
BOOL CNWDropTarget::Unregister(CNWControl* control) {
    if (m_controls.erase(control) == 0) return FALSE;
    // A control that leaves must not stay the hover control.
    if (m_pHover == control) m_pHover = nullptr;
    return TRUE;
}

void CNWDropTarget::ClearHover() {
    if (m_pHover) m_pHover->ShowDropHighlight(FALSE);
    m_pHover = nullptr;
}

DROPEFFECT CNWDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) {
    m_bAccepted = FALSE;
    for (CNWControl* c : m_controls) {
        if (c->OnDragEnter(&point, data)) {
            m_bAccepted = TRUE;
            break;
        }
    }
    // Runs the drag-over step at once, so the effect and the highlight are right before the mouse
    // moves again.
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CNWDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, POINT point) {
    if (!m_bAccepted) return DROPEFFECT_NONE;
    const DROPEFFECT effect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    for (CNWControl* c : m_controls) {
        if (c->OnDragOver(&point, data)) {
            // The highlight changes only when the target does, and the old one goes off before the
            // new one comes on.
            if (c != m_pHover) {
                if (m_pHover) m_pHover->ShowDropHighlight(FALSE);
                c->ShowDropHighlight(TRUE);
                m_pHover = c;
            }
            return effect;
        }
    }
    ClearHover();
    return DROPEFFECT_NONE;
}

BOOL CNWDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, POINT point) {
    for (CNWControl* c : m_controls) {
        if (c->OnDrop(&point, data, effect)) {
            ClearHover();
            return TRUE;
        }
    }
    return FALSE;
}

void CNWDropTarget::OnDragLeave(CWnd*) { ClearHover(); }
