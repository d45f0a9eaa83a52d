// CNWDropTarget: routes drag and drop over a host window to the windowless controls registered
// with it. The first control that accepts the data at drag enter makes the drag acceptable; the
// first that answers a drag-over becomes the drop-hover control and shows its highlight. The
// window registers the target itself (COleDropTarget::Register). UI thread only.
#pragma once

#include <set>

#include "platform/ui/ole_drop.h"

class CNWControl;

class CNWDropTarget : public COleDropTarget {
public:
    CNWDropTarget() = default;
    ~CNWDropTarget() override;

    // FALSE when the control is already registered.
    BOOL Register(CNWControl* control);
    // FALSE when the control is not registered.
    BOOL Unregister(CNWControl* control);
    using COleDropTarget::Register;

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, POINT point) override;
    void OnDragLeave(CWnd* wnd) override;

    CNWControl* GetHoverControl() const { return m_pHover; }

private:
    void ClearHover();

    std::set<CNWControl*> m_controls;
    BOOL m_bAccepted = FALSE;
    CNWControl* m_pHover = nullptr;
};
