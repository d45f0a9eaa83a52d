// CBmpBtn: a push or check button drawn wholly from an image list (normal, hot, pressed,
// disabled and checked images), with hover tracking. It posts WM_COMMAND to its owner (else its
// parent): code 2 on the press, 0 (clicked) on a release inside, and 8 to the parent when a
// right-button press is released. UI thread only.
#pragma once

#include "platform/ui/cmd_target.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/wnd.h"

class CBmpBtn : public CWnd {
public:
    CBmpBtn();
    ~CBmpBtn() override;

    // Takes the image list (owned); FALSE (no window) when it holds fewer than 4 images.
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, HIMAGELIST images);
    // Returns the old list detached, or null when it was deleted (deleteOld) or none is given.
    HIMAGELIST SetImageList(HIMAGELIST images, BOOL deleteOld);
    void SetCheck(BOOL check);
    BOOL GetCheck() const { return m_bChecked; }
    void SetOwner(CWnd* owner) { m_pOwner = owner; }
    // Whether idle passes ask the command routing for the button's state (on at construction).
    void SetCommandUpdate(BOOL on) { m_bCommandUpdate = on; }

    // The image index that painting uses now.
    int GetCurrentImage() const;
    BOOL HasBorder() const { return m_dwBorder != 0; }

private:
    void setImageIndices();
    void notify(UINT code, bool toParent = false);
    void paint();
    void hoverCheck();
    bool cursorInside() const;

    DWORD m_dwBorder = 0;
    HFONT m_hFont = nullptr;
    HIMAGELIST m_hImages = nullptr;
    int m_cxImage = 0, m_cyImage = 0;
    int m_nNormal = 0, m_nHot = 1, m_nPressed = 2, m_nDisabled = 3, m_nChecked = 2;
    BOOL m_bPressed = FALSE;
    BOOL m_bChecked = FALSE;
    BOOL m_bHot = FALSE;
    BOOL m_bCheckedAtPress = FALSE;
    BOOL m_bCommandUpdate = TRUE;
    CWnd* m_pOwner = nullptr;
};

// The command-update item of a bitmap button: enabling, checking and the text act on the button.
class CBmpBtnCmdUI : public CCmdUI {
public:
    explicit CBmpBtnCmdUI(CBmpBtn* button) : m_pButton(button) {}
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int nCheck = 1) override;
    void SetText(LPCWSTR lpszText) override;

private:
    CBmpBtn* m_pButton;
};
