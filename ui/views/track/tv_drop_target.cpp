/*
 * Passes each drag event of a window on to one control, with the point and the data, and turns the
 * control's yes-or-no answer into a copy, move or none effect.
 */
#include "ui/views/track/tv_drop_target.h"

#include "platform/ui/win_consts.h"
#include "ui/views/track/tv_control.h"

DROPEFFECT CTVDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) {
    m_accepted = m_target ? m_target->OnDragEnter(&point, data) : FALSE;
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CTVDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, POINT point) {
    // A drag refused on entry stops at the first test, so the control's OnDragOver is not called
    // for it.
    if (!m_accepted || !m_target || !m_target->OnDragOver(&point, data))
        return DROPEFFECT_NONE;
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

BOOL CTVDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, POINT point) {
    return m_target ? m_target->OnDrop(&point, data, effect) : FALSE;
}

void CTVDropTarget::OnDragLeave(CWnd*) {
    if (m_target)
        m_target->OnDragLeave();
}
