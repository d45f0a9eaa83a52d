// CSpinCtrl: up and down arrows that step a buddy window (an edit or a value display). A press
// on the upper or lower zone sends the buddy scroll messages with an accelerating repeat (at
// once, after 500 ms, then every 50 ms); a vertical drag on the middle zone steps once per
// movement while the cursor is held in place. Every gesture ends with the registered message
// "spinctrl_dropped" posted to the parent (wParam: the buddy's control id). UI thread only.
#pragma once

#include "platform/ui/wnd.h"

class CSpinCtrl : public CWnd {
public:
    explicit CSpinCtrl(CWnd* buddy);
    // Registers the class "CC:SpinCtrl" once and creates the window.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // The zone of a client point: 1 upper, 2 middle, 3 lower, 0 none.
    int HitZone(POINT pt) const;

private:
    void runGesture(POINT press, bool right);
    void zoneRect(int zone, RECT* r) const;
    void paint();

    CWnd* m_pBuddy;
};
