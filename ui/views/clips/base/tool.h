// CTool: the base of the mouse tools of the MIDI editing views, the staff view and the tempo
// view. It keeps only what every such tool shares: the modifier keys latched at the first button
// press of a gesture, which buttons went down on the tool, and the tool's cursor. Hosts pass their
// mouse, key, cursor and timer messages to the current tool; everything else is the subclass's.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/ui/win_types.h"

class CWnd;

class CTool {
public:
    // id: the subclass's identifier (-1 for the staff, value, grid and tempo tools); cursor may
    // be null.
    CTool(std::int32_t id, HCURSOR cursor) : m_hCursor(cursor), m_nId(id) {}
    // When the tool's cursor is showing, the arrow takes its place.
    virtual ~CTool();
    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;

    // Shows the tool's cursor (nothing without one).
    virtual void SetCursor();
    // Moves the cursor to where it is, so that fresh cursor and move messages follow.
    virtual void RepostCursorPos();
    // A press latches the modifiers only when no button is down on the tool yet.
    virtual void OnLButtonDown(CWnd* view, UINT flags, POINT point);
    virtual void OnRButtonDown(CWnd* view, UINT flags, POINT point);
    virtual void OnLButtonDblClk(CWnd* view, UINT flags, POINT point);
    virtual void OnMouseMove(CWnd* view, UINT flags, POINT point);
    // A release clears the modifiers and the button and gives the capture back when the view
    // holds it.
    virtual void OnLButtonUp(CWnd* view, UINT flags, POINT point);
    virtual void OnRButtonUp(CWnd* view, UINT flags, POINT point);
    virtual void OnCancel(CWnd* view);
    virtual void OnControlKey(CWnd* view, int value);
    virtual void RefreshFromCursor(CWnd* view, int value);
    virtual void OnTimer(CWnd* view, UINT_PTR timerId);

    // Ctrl and Shift from the mouse flags (MK_CONTROL 8, MK_SHIFT 4), Alt from the key state
    // (0x8000); only tested for nonzero.
    void LatchModifiers(UINT flags);
    void ClearModifiers();

    std::int32_t GetId() const { return m_nId; }
    HCURSOR GetCursorHandle() const { return m_hCursor; }
    BOOL IsCtrl() const { return m_bCtrl; }
    BOOL IsShift() const { return m_bShift; }
    BOOL IsAlt() const { return m_bAlt; }
    BOOL IsLeftDown() const { return m_bLeftDown; }
    BOOL IsRightDown() const { return m_bRightDown; }

protected:
    HCURSOR m_hCursor = nullptr;
    BOOL m_bCtrl = 0;
    BOOL m_bShift = 0;
    BOOL m_bAlt = 0;
    std::int32_t m_nId = -1;
    BOOL m_bLeftDown = 0;
    BOOL m_bRightDown = 0;

private:
    // Gives the mouse capture back when the view's window holds it.
    static void ReleaseCaptureOf(CWnd* view);
};
