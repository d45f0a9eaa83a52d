// Control bars and the toolbar. CControlBar is a bar docked at one side of its frame or
// floating, with the update-UI pass of its items; CToolBar is a row of image buttons over our
// toolbar window class: buttons with styles and states, the TB_ messages, custom-draw
// notifications (NM_CUSTOMDRAW, sent to the parent, which reflects them back to the bar) in
// the pre-paint, item pre-paint, item post-paint and post-paint stages, WM_COMMAND to the
// owner when a button is clicked, and TBN_DROPDOWN (WM_NOTIFY, NMTOOLBARW) to the owner when the
// arrow part of a drop-down button is pressed. Docking is the frame's (doc_view.h, dock.h).
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/custom_draw.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

// Toolbar control styles, button styles and states.
inline constexpr DWORD TBSTYLE_BUTTON = 0x00, TBSTYLE_SEP = 0x01, TBSTYLE_CHECK = 0x02, TBSTYLE_GROUP = 0x04,
    TBSTYLE_DROPDOWN = 0x08, TBSTYLE_TOOLTIPS = 0x100, TBSTYLE_WRAPABLE = 0x200, TBSTYLE_FLAT = 0x800,
    TBSTYLE_LIST = 0x1000;
inline constexpr BYTE TBSTATE_CHECKED = 0x01, TBSTATE_PRESSED = 0x02, TBSTATE_ENABLED = 0x04,
    TBSTATE_HIDDEN = 0x08, TBSTATE_INDETERMINATE = 0x10, TBSTATE_WRAP = 0x20;
// The bar's combined form: the style in the low word, the state in the high word, with the
// enabled bit read as "disabled".
inline constexpr UINT TBBS_BUTTON = TBSTYLE_BUTTON, TBBS_SEPARATOR = TBSTYLE_SEP, TBBS_CHECKBOX = TBSTYLE_CHECK,
    TBBS_GROUP = TBSTYLE_GROUP, TBBS_DROPDOWN = TBSTYLE_DROPDOWN, TBBS_CHECKED = TBSTATE_CHECKED << 16,
    TBBS_PRESSED = TBSTATE_PRESSED << 16, TBBS_DISABLED = TBSTATE_ENABLED << 16,
    TBBS_HIDDEN = TBSTATE_HIDDEN << 16, TBBS_INDETERMINATE = TBSTATE_INDETERMINATE << 16,
    TBBS_WRAPPED = TBSTATE_WRAP << 16;

struct TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    DWORD_PTR dwData;
    std::intptr_t iString;
};

inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1, TB_CHECKBUTTON = WM_USER + 2, TB_SETSTATE = WM_USER + 17,
    TB_GETSTATE = WM_USER + 18, TB_GETBUTTON = WM_USER + 23, TB_BUTTONCOUNT = WM_USER + 24,
    TB_COMMANDTOINDEX = WM_USER + 25, TB_GETITEMRECT = WM_USER + 29, TB_SETBUTTONSIZE = WM_USER + 31,
    TB_SETBITMAPSIZE = WM_USER + 32, TB_SETIMAGELIST = WM_USER + 48, TB_GETIMAGELIST = WM_USER + 49,
    TB_GETSTYLE = WM_USER + 57, TB_SETSTYLE = WM_USER + 56, TB_GETBUTTONSIZE = WM_USER + 58,
    TB_HITTEST = WM_USER + 69, TB_GETHOTITEM = WM_USER + 71;

// The press on a drop-down button's arrow: iItem is the button's command, rcButton its
// rectangle in the bar's client coordinates. The answer is the owner's.
inline constexpr UINT TBN_DROPDOWN = static_cast<UINT>(-710);
inline constexpr LRESULT TBDDRET_DEFAULT = 0, TBDDRET_NODEFAULT = 1;
struct NMTOOLBARW {
    NMHDR hdr;
    int iItem;
    TBBUTTON tbButton;
    int cchText;
    LPWSTR pszText;
    RECT rcButton;
};

struct NMTBCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    HBRUSH hbrMonoDither;
    HBRUSH hbrLines;
    HPEN hpenLines;
    COLORREF clrText;
    COLORREF clrMark;
    COLORREF clrTextHighlight;
    COLORREF clrBtnFace;
    COLORREF clrBtnHighlight;
    COLORREF clrHighlightHotTrack;
    RECT rcText;
    int nStringBkMode;
    int nHLStringBkMode;
};

class CDockBar;
class CDockContext;

// A bar docked at one side of its frame (in one of the frame's dock bars, or placed directly by
// the frame's layout) or floating in a mini frame. A bar that may dock (EnableDocking) gets a
// gripper while docked: pressing it starts a drag (CDockContext) that docks the bar where the
// mouse is released over a dock bar of the frame, and floats it anywhere else.
class CControlBar : public CWnd {
public:
    CControlBar();
    ~CControlBar() override;
    DWORD GetBarStyle() const { return m_dwStyle; }
    // The side a bar is docked at (CBRS_ALIGN_*) or CBRS_FLOATING, set by whoever docks it.
    void SetBarStyle(DWORD style);
    // The sides the bar may dock at (CBRS_ALIGN_*), 0 for none; makes the bar's dock context.
    void EnableDocking(DWORD dockStyle);
    DWORD GetDockStyle() const { return m_dwDockStyle; }
    BOOL IsFloating() const { return (m_dwStyle & CBRS_FLOATING) != 0; }
    BOOL IsVisible() const { return IsWindowVisible(); }
    // The frame that docks the bar (the frame it was created in), whatever window holds it now.
    CFrameWnd* GetDockingFrame() const;
    // The size the bar wants: bStretch asks for the full length of its side, bHorz for a bar
    // lying along the top or bottom. The base keeps its window's size, stretched when asked.
    virtual SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz);
    // The update pass of the bar's items against the target's command routing.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
    // The gripper's thickness while docked with docking enabled (0 otherwise).
    int GripperSize() const;

    int m_cxLeftBorder = 1, m_cxRightBorder = 1, m_cyTopBorder = 2, m_cyBottomBorder = 2;
    CFrameWnd* m_pDockSite = nullptr;
    CDockBar* m_pDockBar = nullptr;
    CDockContext* m_pDockContext = nullptr;  // owned; made by EnableDocking
    // The bar's place in its dock bar's row (along the row), kept while it is docked.
    int m_nDockPos = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Joins the frame's list of bars; called once the window exists.
    void registerWithFrame();

    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;
};

class CToolBar : public CControlBar {
public:
    static constexpr int kSeparatorWidth = 8;
    static constexpr int kDropDownArrowWidth = 14;

    CToolBar();
    ~CToolBar() override;

    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id);
    // The button images: a bitmap resource of images side by side, light grey transparent.
    BOOL LoadBitmap(UINT id);
    // One button per command; 0 makes a separator. Images are taken in order.
    BOOL SetButtons(const UINT* ids, int count);
    // Inserts a button before `index` (at the end when index is the count); a separator's
    // iBitmap is its width. FALSE for an index outside 0..count.
    BOOL InsertButton(int index, const TBBUTTON& button);
    void SetSizes(SIZE button, SIZE image);
    SIZE GetButtonSize() const { return m_sizeButton; }
    SIZE GetImageSize() const { return m_sizeImage; }
    HIMAGELIST GetImageList() const { return m_hImageList; }
    void SetImageList(HIMAGELIST list) { m_hImageList = list; }

    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    void GetItemRect(int index, RECT* rect) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    // Command, style (as GetButtonStyle gives it) and image of one button; a separator's image
    // is its width. The buttons are laid out again.
    void SetButtonInfo(int index, UINT id, UINT style, int image);
    void SetButtonText(int index, LPCWSTR text);
    CString GetButtonText(int index) const;
    const TBBUTTON& Button(int index) const { return m_buttons[static_cast<size_t>(index)].button; }
    int HitTestButton(POINT pt) const;
    // The control's own painting: custom-draw stages around plain button faces.
    void PaintDefault(CDC* dc, const RECT* update);

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    // The row (or column) of buttons plus borders and gripper.
    SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

protected:
    // A left-button release: ends a press and clicks when it ends over the pressed button.
    virtual void OnButtonUp(POINT pt);
    void layout();
    LRESULT customDraw(DWORD stage, HDC dc, const RECT& rc, DWORD_PTR item, UINT state);
    void drawFace(CDC* dc, int index);

    struct Item {
        TBBUTTON button{};
        CString text;
        RECT rect{};
    };
    std::vector<Item> m_buttons;
    SIZE m_sizeButton{23, 22};
    SIZE m_sizeImage{16, 15};
    HIMAGELIST m_hImageList = nullptr;
    bool m_bOwnImageList = false;
    int m_nPressed = -1;
    HWND m_hWndOwner = nullptr;
};

// The update of one toolbar button: the state bits follow Enable and SetCheck.
class CToolCmdUI : public CCmdUI {
public:
    void Enable(BOOL on = TRUE) override;
    void SetCheck(int check = 1) override;
    void SetText(LPCWSTR) override {}
};
