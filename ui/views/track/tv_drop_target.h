// The drop target of a strip window: it hands drags and drops to one control of the strip (the
// effects-chain control) and refuses every drag while it has none. A drag copies with Ctrl held
// and moves otherwise. User-interface thread only.
#pragma once

#include "platform/ui/ole_drop.h"

class CTVControl;

class CTVDropTarget : public COleDropTarget {
public:
    // The control that takes the drags (not owned); null refuses them.
    void SetTargetControl(CTVControl* control) { m_target = control; }
    CTVControl* GetTargetControl() const { return m_target; }

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, POINT point) override;
    void OnDragLeave(CWnd* wnd) override;

private:
    CTVControl* m_target = nullptr;
    // Whether the target took the drag in progress when it entered.
    BOOL m_accepted = FALSE;
};
