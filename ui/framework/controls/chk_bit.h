// CChkBit: the small custom button of window class "CC:ChkBit". It shows a bitmap (or its
// caption), acts as a push button, a check box or an auto-repeat button, can latch on a
// double-click, can blink while checked, shows other cursors while Shift or Ctrl is held,
// notifies its owner with WM_COMMAND like a standard button, and takes part in the command-UI
// pass through CChkBitCmdUI. Timing (auto-repeat, blinking) follows the platform clock.
// UI thread only.
#pragma once

#include <functional>

#include "platform/system/cstring.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/wnd.h"

class CChkBit : public CWnd {
public:
    static constexpr int kTextMode = 1;  // display mode showing the window text
    static constexpr UINT_PTR kBlinkTimer = 1;
    static constexpr UINT kBlinkMs = 250;
    static constexpr UINT kFirstRepeatMs = 500;
    static constexpr UINT kRepeatMs = 50;
    static constexpr UINT BN_RIGHTCLICK = 8;

    CChkBit(int displayMode, BOOL latchOnDoubleClick);
    ~CChkBit() override;

    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT normalBitmapId = 0);
    BOOL CreateWithBitmap(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, HBITMAP bitmap);

    // Resource names of the cursors; a null name leaves that cursor as it was.
    void SetCursors(LPCWSTR normal, LPCWSTR shift, LPCWSTR ctrl);
    void SetCheck(int state);
    void SetState(int value);
    int GetCheck() const { return m_bChecked; }
    void SetCheckedBitmap(UINT resourceId);
    void SetCheckedBitmapHandle(HBITMAP bitmap) { m_hCheckedBitmap = bitmap; }
    void SetBlink(BOOL on) { m_bBlink = on; }
    void SetAutoRepeat(BOOL on) { m_bAutoRepeat = on; }
    void SetBkColor(COLORREF colour) { m_crBackground = colour; }
    void SetPalette(HPALETTE palette) { m_hPalette = palette; }
    void EnableCmdUIUpdate(BOOL on) { m_bUpdateCmdUI = on; }
    // The window that receives click notifications (the parent when none is set).
    void SetOwner(CWnd* owner) { m_pOwner = owner; }

    BOOL IsPushed() const { return m_bPushed; }
    BOOL IsLatched() const { return m_bLatched; }
    int GetBlinkPhase() const { return m_nBlinkPhase; }
    COLORREF GetBkColor() const { return m_crBackground; }

    // What the auto-repeat loop does while it waits for the next repeat time after the queue
    // is empty. The default sleeps a millisecond of the platform clock; tests let time pass.
    static void SetRepeatIdleHook(std::function<void()> hook);

    // Draws the bitmap with the colour of its top-left pixel transparent; INT_MIN for a size
    // takes the bitmap's own; a non-positive size draws nothing.
    static void DrawTransparent(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, COLORREF colourMask,
                                HPALETTE palette);

protected:
    void OnPaint();

private:
    BOOL createWindow(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void registerHandlers();
    void notify(UINT code);
    void redrawNow();
    bool cursorInside() const;
    void onLButtonDown();
    void autoRepeat();
    void onMouseMove(WPARAM keys, POINT at);
    void onLButtonUp(POINT at);
    void cancel();
    void onLButtonDblClk();
    void updateCmdUI();

    int m_nDisplayMode;
    BOOL m_bBorder = FALSE;
    BOOL m_bBlink = FALSE;
    BOOL m_bAutoRepeat = FALSE;
    COLORREF m_crBackground;
    HCURSOR m_hCursorNormal = nullptr;
    HCURSOR m_hCursorCtrl = nullptr;
    HCURSOR m_hCursorShift = nullptr;
    HFONT m_hFont = nullptr;
    HPALETTE m_hPalette = nullptr;
    UINT m_nNormalId = 0;
    HBITMAP m_hNormalBitmap = nullptr;
    UINT m_nCheckedId = 0;
    HBITMAP m_hCheckedBitmap = nullptr;
    BOOL m_bPushed = FALSE;
    BOOL m_bChecked = FALSE;
    BOOL m_bLatchOption;
    BOOL m_bLatched = FALSE;
    BOOL m_bCheckAtPress = FALSE;
    int m_nBlinkPhase = 0;
    BOOL m_bUpdateCmdUI = TRUE;
    BOOL m_bRepeated = FALSE;
    CWnd* m_pOwner = nullptr;
};

// The command-UI update of one check-bit control.
class CChkBitCmdUI : public CCmdUI {
public:
    explicit CChkBitCmdUI(CChkBit* control) : m_pControl(control) {}
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int nCheck = 1) override;
    void SetText(LPCWSTR lpszText) override;

private:
    CChkBit* m_pControl;
};
