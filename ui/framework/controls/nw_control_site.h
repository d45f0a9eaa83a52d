// CNWControlSite: the mix-in that lets an ordinary window host windowless, owner-drawn controls
// (CNWControl). The site keeps its controls, their tab order, the focus, hover and topmost
// controls, the shared tooltip and the value tip; controls reach their host only through it.
// A host derives from CWnd and from this class, implements the host operations and forwards
// its mouse, key and paint messages as follows:
//   left down: capture, FocusControlAt, then the focus control's OnLButtonDown;
//   left up: the focus control's OnLButtonUp when it is the control under the point; release;
//   move: TrackMouseHover, then the focus control's OnMouseMove;
//   double-click: FocusControlAt, then the focus control's OnLButtonDblClk;
//   right up: OnRButtonUp of ControlFromPoint;  mouse leave: the hover control's OnMouseLeave
//   and ClearHover;  paint: DrawAll;  key down: KeyToCommand, then SendValueCommand;
//   tooltip text request: AnswerToolTipRequest.
// UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/wnd.h"

class CNWControl;
class CCtrlMouseTip;
class COurToolTipCtrl;
struct NMHDR;

// Control commands understood by StepValue and OnCommand.
enum NWCommand : int {
    kNWCmdNone = 0,
    kNWCmdMinimum = 1,
    kNWCmdMaximum = 2,
    kNWCmdStepDown = 3,
    kNWCmdStepUp = 4,
    kNWCmdLargeStepDown = 5,
    kNWCmdLargeStepUp = 6,
    kNWCmdActivate = 7,
    kNWCmdContext = 8,
    kNWCmdInsert = 9,
    kNWCmdDelete = 10,
    kNWCmdPrevious = 11,
    kNWCmdNext = 12,
};

class CNWControlSite {
public:
    CNWControlSite();
    CNWControlSite(const CNWControlSite&) = delete;
    CNWControlSite& operator=(const CNWControlSite&) = delete;
    // Destroys the value tip and the tooltip; the controls must be deleted by the host first.
    virtual ~CNWControlSite();

    // ---- host operations
    virtual void InvalidateHost() = 0;
    virtual void ClientToScreen(POINT* point) = 0;
    virtual void ScreenToClient(POINT* point) = 0;
    virtual CWnd* GetWnd() = 0;
    virtual void RecalcLayout() = 0;
    virtual void* GetHostData() { return nullptr; }
    // A small index of the host (its place in a row of strips), or -1.
    virtual int GetIndex() { return -1; }
    virtual void HostDraw(CDC*, int) {}
    virtual int KeyToCommand(UINT virtualKey);

    // ---- hooks (the defaults do nothing)
    virtual void OnControlContextMenu(CNWControl*, UINT /*flags*/, HMENU /*menu*/) {}
    virtual void OnControlClicked(CNWControl*, UINT /*flags*/) {}
    virtual void UpdateControl(CNWControl*) {}
    virtual void OnControlValueChanged(CNWControl*) {}
    virtual void OnBeginControlEdit(CNWControl*) {}
    virtual void OnEndControlEdit(CNWControl*) {}
    // A control was activated: a meter pressed, an EQ plot double-clicked, Enter on either.
    virtual void OnControlActivated(CNWControl*) {}
    virtual void FormatControlValue(CNWControl*, CString* /*text*/) {}
    virtual void ShowControlStatus(CNWControl*) {}
    virtual void NotifyHost(int /*hint*/, void* /*data*/) {}
    virtual void MarkModified() {}

    // ---- the site's own operations
    // Unites the rectangles of all controls into bounds (the caller initialises it).
    virtual void GetBoundsOfAll(RECT* bounds);
    virtual void UpdateAll();
    // Paints every visible control whose rectangle is visible in dc, the topmost one last.
    virtual void DrawAll(CDC* dc);

    virtual void FocusNextControl();
    virtual void FocusPrevControl();
    virtual void FocusControlByIndex(int index);
    virtual int GetFocusIndex();
    virtual BOOL IsFocusOnFirstTabStop();
    virtual BOOL IsFocusOnLastTabStop();
    virtual void InvalidateTabOrder() { m_bTabOrderSorted = FALSE; }
    void FocusFirstControl();
    void FocusLastControl();

    virtual BOOL SendValueCommand(int command);
    virtual BOOL SendCommandToFocus(int command);
    const std::vector<CNWControl*>& GetControls() const { return m_controls; }

    // Creates the tooltip window (owned by the host) when the host has a window, and registers
    // every control's tool. Returns the tooltip object in every case.
    virtual COurToolTipCtrl* CreateToolTip();
    COurToolTipCtrl* GetToolTipObject() { return m_pToolTip.get(); }
    virtual CCtrlMouseTip* GetMouseTip();

    // Hides (FALSE) or shows (TRUE) the cursor during a drag, keeping the last display count.
    virtual void ShowDragCursor(BOOL show);
    int GetCursorDisplayCount() const { return m_nCursorCount; }
    // Ends a drag in progress: restores the cursor, hides the value tip, closes the focus
    // control's gesture.
    virtual void CancelDrag();

    virtual void InvalidateControl(CNWControl* control, const RECT* area = nullptr);
    virtual CNWControl* GetFocusControl() { return m_pFocus; }
    virtual void SetFocusControl(CNWControl* control, BOOL byUser);
    virtual void SortTabOrder();
    virtual void AddControl(CNWControl* control, BOOL tabStop, BOOL topmost);
    virtual void DeleteAllControls();
    virtual void RemoveControl(CNWControl* control);
    virtual void RegisterAllTools();
    virtual BOOL FocusControlAt(const POINT& point);
    virtual CNWControl* ControlFromId(UINT id);
    virtual CNWControl* ControlFromPoint(const POINT& point);
    virtual void TrackMouseHover(const POINT& point);
    virtual void ShowFocus(int state);

    CNWControl* GetHoverControl() const { return m_pHover; }
    CNWControl* GetTopmostControl() const { return m_pTopmost; }
    // The host's mouse-leave handling: the hover control is told and forgotten.
    void OnHostMouseLeave();
    // Answers the tooltip's text request for a tool of this site (TTN_GETDISPINFO); FALSE when
    // the notification is not such a request.
    BOOL AnswerToolTipRequest(NMHDR* header);

    // Moves the control's top-left corner to position without redrawing, then advances the
    // position by its width × xFactor and height × yFactor.
    void AdvanceLayout(CNWControl* control, POINT* position, int xFactor, int yFactor);

    // The host window's handle when it is a live window, else null.
    HWND GetLiveHostWindow();
    // The id the next control constructed on this site takes.
    UINT TakeNextControlId() { return m_nNextId++; }

private:
    bool IsTabStop(CNWControl* control) const;
    void EnsureSorted();

    std::unique_ptr<CCtrlMouseTip> m_pMouseTip;
    std::unique_ptr<COurToolTipCtrl> m_pToolTip;
    UINT m_nNextId = 10;
    CNWControl* m_pFocus = nullptr;
    CNWControl* m_pHover = nullptr;
    CNWControl* m_pTopmost = nullptr;
    std::vector<CNWControl*> m_controls;
    std::vector<CNWControl*> m_tabOrder;
    int m_nCursorCount = 0;
    BOOL m_bTabOrderSorted = FALSE;
};
