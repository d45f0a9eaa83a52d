// CFakeEdit: a read-only window of class "CC:FakeEdit" that looks like an edit field (or a
// static text, or a field drawn on a bitmap) and reports clicks and keys to its owner with
// posted WM_COMMAND messages; the toolbars' value fields type into it by their own means.
// CComboBoxCD: a combo box whose closed state is painted from two bitmaps. UI thread only.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/wnd.h"

class CFakeEdit : public CWnd {
public:
    static constexpr UINT kBackgroundBitmap = 16021;
    static constexpr UINT kClicked = 0, kKeyDown = 0x0100, kChar = 0x0102;

    CFakeEdit();
    ~CFakeEdit() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    using CWnd::CreateEx;

    // The field is drawn on this bitmap, copied from (x, y).
    void SetBitmap(HBITMAP bitmap, int x, int y);
    void SetOwner(CWnd* owner) { m_pOwner = owner; }

    BOOL IsSunken() const { return m_bSunken; }
    BOOL HasFocus() const { return m_bFocused; }
    UINT GetLastKey() const { return m_nLastKey; }

    // Owners set it to draw the field on the shared background bitmap.
    BOOL m_bBitmapBackground = FALSE;

protected:
    virtual void OnRightClick(UINT flags, POINT point) {}

private:
    void registerHandlers();
    void notify(UINT code);
    void paint();
    BOOL createCommon(DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    HFONT m_hFont = nullptr;
    BOOL m_bSunken = FALSE;
    BOOL m_bFocused = FALSE;
    BOOL m_bOwnBitmap = FALSE;
    UINT m_nLastKey = 0;
    COLORREF m_crDisabledText;
    COLORREF m_crDisabledBk;
    HBITMAP m_hOwnBitmap = nullptr;
    int m_nSrcX = 0;
    int m_nSrcY = 0;
    CBitmap m_ownBitmap;
    CBitmap m_offscreen;
    bool m_bHoldsBackground = false;
    CWnd* m_pOwner = nullptr;
};

class CComboBoxCD : public CWnd {
public:
    static constexpr UINT kFieldBitmap = 16021, kButtonBitmap = 16022;

    CComboBoxCD();
    ~CComboBoxCD() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetColors(COLORREF text, COLORREF disabledText);
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetDisabledTextColor() const { return m_crDisabledText; }
    // Paints the closed box into dc, over the client rectangle.
    void PaintClosed(CDC* dc);

private:
    COLORREF m_crText;
    COLORREF m_crDisabledText;
    bool m_bHoldsBitmaps = false;
};
