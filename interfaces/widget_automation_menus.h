// What strips, console controls and panel widgets reach of the control-panel subsystem without
// depending on it: the deferred refresh of controls (IDeferredNotify) and the automation items
// of their context menus (IWidgetAutomationMenus), both installed by the program at start-up;
// and the dialogs and gang lists those menus need from the layers above
// (IWidgetAutomationContext). Menus and dialogs run on the user-interface thread;
// IDeferredNotify::NotifyWidget may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/widget_param_connection.h"
#include "platform/com/hresult.h"

class CMenu;
class CColorMenu;
class IProjectDocument;

// Hands a control's refresh to the user-interface thread.
class IDeferredNotify {
public:
    // A control takes deferred refreshes between Register and Unregister (user-interface
    // thread; Unregister before the control is destroyed).
    virtual void Register(CWidgetAdvise* widget) = 0;
    virtual void Unregister(CWidgetAdvise* widget) = 0;
    // 1 for a null or unregistered control; on the user-interface thread the control's Refresh
    // result; elsewhere 0 once posted, E_FAIL when the post fails. Any thread.
    virtual HRESULT NotifyWidget(CWidgetAdvise* widget) = 0;

protected:
    ~IDeferredNotify() = default;
};

inline IDeferredNotify*& DeferredNotifySlot() {
    static IDeferredNotify* notify = nullptr;
    return notify;
}
inline void SetDeferredNotify(IDeferredNotify* notify) { DeferredNotifySlot() = notify; }
inline IDeferredNotify* GetDeferredNotify() { return DeferredNotifySlot(); }
