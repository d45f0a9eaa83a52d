// Command targets and command-UI passes: objects that handle commands by identifier and answer
// "is this command available?" through a CCmdUI. Handlers are registered by the derived class
// (usually in its constructor); OnCmdMsg looks them up and is the routing hook that frames,
// views and documents override to pass a command on. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/win_consts.h"

class CCmdTarget;
class CCmdUI;
class CWnd;

// OnCmdMsg codes: a command, an update-UI query; control notifications use their own code
// (the high word of WM_COMMAND's wParam) and WM_NOTIFY codes arrive as MAKELONG(code, WM_NOTIFY).
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

// With a handler-info record, OnCmdMsg only reports whether some target would handle the
// command (and which), without running the handler.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
};

// The extra record of a WM_NOTIFY routed through OnCmdMsg.
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    // Handler tables. A later registration for the same identifiers and code takes precedence.
    void onCommand(UINT id, std::function<void()> handler);
    void onCommandRange(UINT first, UINT last, std::function<void(UINT id)> handler);
    void onUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler);
    void onUpdateCommandUIRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler);
    // A control notification (WM_COMMAND with this code from the control with this id).
    void onControl(UINT code, UINT id, std::function<void()> handler);
    // A WM_NOTIFY with this code from the control with this id; the handler sets *result.
    void onNotify(UINT code, UINT id, std::function<void(NMHDR*, LRESULT* result)> handler);

private:
    struct Entry {
        UINT first;
        UINT last;
        int code;
        std::function<void(UINT id, void* extra)> run;
    };
    std::vector<Entry> entries_;
    void add(UINT first, UINT last, int code, std::function<void(UINT, void*)> run);
};

// One update-UI query for one command. The default Enable/SetText act on m_pOther when it is
// set (a control window); menus and bars derive their own.
class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCWSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the target's routing for an update handler. Without one, and unless a handler
    // already enabled or disabled the item, the item is enabled exactly when some target has a
    // command handler for it (only if bDisableIfNoHndler). TRUE when an update handler ran.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

// Whether the target's routing reports the command enabled, without changing anything: an
// update handler decides; without one the command is enabled when some target handles it (only
// when bDisableIfNoHndler, else always).
BOOL IsCommandEnabledFor(CCmdTarget* pTarget, UINT nID, BOOL bDisableIfNoHndler);
