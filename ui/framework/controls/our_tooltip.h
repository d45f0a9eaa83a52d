// COurToolTipCtrl: the tooltip control used everywhere. Every live instance is known to one
// global set, so that the user's tool-tips option turns all of them on or off at once, and each
// keeps itself at the top of the z-order. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"

class COurToolTipCtrl : public CWnd {
public:
    COurToolTipCtrl();
    ~COurToolTipCtrl() override;

    // Creates the tooltip window owned by parent with the given tooltip styles.
    BOOL Create(CWnd* parent, DWORD style = 0);

    static BOOL AreToolTipsActive();
    // Stores the flag and sends it to every instance that has a window, raising each to the top.
    static void ActivateAll(BOOL active);

    // The tool text is the part of string `stringId` after its first newline, when it has one.
    BOOL AddToolFromString(CWnd* child, UINT stringId);
    // A tool for a child window (identified by its handle), owned by the child's parent.
    BOOL AddWindowTool(CWnd* child, LPCWSTR text);
    // A tool for a rectangle of a window.
    BOOL AddRectTool(CWnd* window, LPCWSTR text, const RECT* rect, UINT_PTR toolId);
    void DelTool(CWnd* window, UINT_PTR toolId);
    void SetToolRect(CWnd* window, UINT_PTR toolId, const RECT* rect);
    int GetToolCount() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ApplyGlobalState();
};
