// CFlatBar: the program's toolbar base. It gives the toolbar a flat look in the program's own
// background colour, a dotted gripper, dotted separators, drop-down arrows from one bitmap
// shared by all bars, and button faces from up to five image lists. With a toolbar of version
// 4.71 or later the control draws the buttons and the bar adds background and arrows through
// custom draw; with an older one the bar paints every button itself, tracks the hot button on
// a timer and repaints only the buttons whose state changed. Our toolbar answers 4.70, so the
// bar paints itself. UI thread only.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ui/toolbar.h"

// Process-wide state shared by all flat bars.
extern BOOL g_bOldComCtl;
extern int g_cxPlainButton;
extern BOOL g_bThemedControls;
extern CBitmap* g_pArrowBitmap;

// The toolbar library's version: our toolbar window class's (4.70).
HRESULT GetComCtlVersion(DWORD* major, DWORD* minor);

class CFlatBar : public CToolBar {
public:
    enum ImageKind { kNormal, kDisabled, kPressed, kChecked, kHot, kImageKinds };
    static constexpr UINT_PTR kHotTimer = 1;
    static constexpr UINT kHotTimerMs = 250;
    static constexpr UINT kArrowBitmap = 16023;

    CFlatBar();
    ~CFlatBar() override;

    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id);
    // Buttons, sizes and images of a toolbar resource.
    BOOL LoadToolBar(UINT id);
    void LoadSharedArrowBitmap();
    void SetFlat(BOOL flat);
    BOOL IsFlat() const { return m_bFlat; }
    BOOL SetImageLists(UINT normal, UINT disabled, UINT hot, UINT checked, UINT pressed);
    HIMAGELIST GetFaceList(ImageKind kind) const { return m_images[kind]; }
    void SetColors(COLORREF background, COLORREF dots);
    COLORREF GetBackColor() const { return m_crBack; }
    POINT GetImageOffset() const { return m_ptImageOffset; }
    int GetHotButton() const { return m_nHot; }

    // Draws the gripper dots into a DC in window coordinates.
    void DrawGripper(CDC* dc) const;
    // The offset of the client area inside the window: room for the gripper.
    POINT GetClientOffset() const;
    void DrawSeparator(CDC* dc, const RECT& rect) const;
    // The bar's own painting of every button (old toolbars).
    void PaintButtons(CDC* dc, const RECT* update);

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    // The environment of the process as the first bar sees it: the toolbar version and whether
    // visual styles apply. For a platform that differs from ours, and for the tests.
    static void OverrideEnvironment(DWORD major, DWORD minor, BOOL themed);
    static int LiveBars();

    // A document notification (hint and two values) that the main frame passes to every
    // toolbar; the bars that show document state override it.
    virtual void OnBarHook(int, int, int) {}

protected:
    // A non-null list replaces the five-list choice for that button when the bar paints itself.
    virtual HIMAGELIST GetButtonImageList(int) { return nullptr; }
    // Repaints one button (the pass, hot tracking).
    virtual void RepaintButton(int index, BOOL erase);
    void OnButtonUp(POINT pt) override;
    LRESULT OnCustomDraw(NMTBCUSTOMDRAW* draw);
    void OnMouseMoveHot(POINT pt);
    void OnHotTimer();
    void readSysColors();
    void computeImageOffset();
    bool paintsItself() const { return m_bFlat && g_bOldComCtl; }
    bool dockedHorizontally() const;
    void drawArrow(CDC* dc, const RECT& button) const;

    HIMAGELIST m_images[kImageKinds] = {};
    BOOL m_bFlat = TRUE;
    POINT m_ptImageOffset{0, 0};
    COLORREF m_crBack;
    COLORREF m_crDots = RGB(0, 0, 0);
    COLORREF m_crFace = 0, m_crHilite = 0, m_crShadow = 0, m_cr3dLight = 0;
    int m_nHot = -1;
    UINT_PTR m_nHotTimer = kHotTimer;
    BOOL m_bHotImage = TRUE;
    HWND m_hWndParent = nullptr;
    CFont m_labelFont;
    CBrush m_staticBrush;
};

// The update of one button while the bar paints itself: style bits only, written when changed.
class CFlatBarCmdUI : public CCmdUI {
public:
    void Enable(BOOL on = TRUE) override;
    void SetCheck(int check = 1) override;
    void SetText(LPCWSTR) override {}
};
