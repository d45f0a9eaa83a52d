// The standard controls: windows of the customary class names ("BUTTON", "EDIT", "STATIC",
// "LISTBOX", "COMBOBOX", "SCROLLBAR", "msctls_trackbar32", "SysListView32", "SysTreeView32",
// "SysTabControl32", "tooltips_class32") whose procedures keep the control's state, answer its
// messages and send its notifications to the parent. A Qt widget inside each shows the state;
// all input reaches the control as messages, so dialogs navigate and tests drive controls the
// same way. The classes exist once the UI application has started. UI thread only.
#pragma once

#include "platform/ui/gdi_types.h"
#include "platform/ui/win_consts.h"

// Dialog-related messages every control answers.
inline constexpr UINT WM_GETDLGCODE = 0x0087, WM_NEXTDLGCTL = 0x0028, WM_INITDIALOG = 0x0110,
    WM_CTLCOLORMSGBOX = 0x0132, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134,
    WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSCROLLBAR = 0x0137,
    WM_CTLCOLORSTATIC = 0x0138, WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_DELETEITEM = 0x002D,
    WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302, WM_CLEAR = 0x0303, WM_UNDO = 0x0304;
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
    DLGC_WANTMESSAGE = 0x0004, DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040, DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100, DLGC_BUTTON = 0x2000;

// Buttons.
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7, BS_USERBUTTON = 0x8,
    BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_BITMAP = 0x80;
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4, BM_CLICK = 0x00F5;
// A button's picture, kept and handed back; a push button of style BS_BITMAP shows a bitmap
// (IMAGE_BITMAP) in place of its text, other buttons do not draw it.
inline constexpr UINT BM_GETIMAGE = 0x00F6, BM_SETIMAGE = 0x00F7;
inline constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
inline constexpr LRESULT BST_PUSHED = 0x0004, BST_FOCUS = 0x0008;
inline constexpr UINT BN_CLICKED = 0, BN_DOUBLECLICKED = 5;

// Edits.
inline constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_UPPERCASE = 0x8,
    ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80,
    ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_REPLACESEL = 0x00C2, EM_GETLINECOUNT = 0x00BA,
    EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7,
    EM_EMPTYUNDOBUFFER = 0x00CD, EM_SETREADONLY = 0x00CF, EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
    EN_MAXTEXT = 0x0501;

// Statics.
inline constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BLACKRECT = 0x4,
    SS_OWNERDRAW = 0xD, SS_BITMAP = 0xE, SS_ETCHEDHORZ = 0x10, SS_ETCHEDVERT = 0x11, SS_ETCHEDFRAME = 0x12,
    SS_TYPEMASK = 0x1F, SS_NOPREFIX = 0x80, SS_NOTIFY = 0x100;
inline constexpr UINT STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
inline constexpr UINT STN_CLICKED = 0;

// List boxes.
inline constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_MULTIPLESEL = 0x8, LBS_OWNERDRAWFIXED = 0x10,
    LBS_OWNERDRAWVARIABLE = 0x20, LBS_HASSTRINGS = 0x40, LBS_USETABSTOPS = 0x80, LBS_NOINTEGRALHEIGHT = 0x100,
    LBS_WANTKEYBOARDINPUT = 0x400, LBS_EXTENDEDSEL = 0x800, LBS_STANDARD = 0xA00003;
inline constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
    LB_RESETCONTENT = 0x0184, LB_SETSEL = 0x0185, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187,
    LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B,
    LB_GETTOPINDEX = 0x018E, LB_FINDSTRING = 0x018F, LB_GETSELCOUNT = 0x0190, LB_GETSELITEMS = 0x0191,
    LB_SETTABSTOPS = 0x0192, LB_GETHORIZONTALEXTENT = 0x0193,
    LB_SETHORIZONTALEXTENT = 0x0194, LB_SETTOPINDEX = 0x0197, LB_GETITEMRECT = 0x0198, LB_GETITEMDATA = 0x0199,
    LB_SETITEMDATA = 0x019A, LB_SETCARETINDEX = 0x019E, LB_GETCARETINDEX = 0x019F,
    LB_SETITEMHEIGHT = 0x01A0, LB_GETITEMHEIGHT = 0x01A1, LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
inline constexpr UINT LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;

// Combo boxes.
inline constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
    CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100, CBS_HASSTRINGS = 0x200;
inline constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142,
    CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
    CB_FINDSTRING = 0x014C, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150,
    CB_SETITEMDATA = 0x0151, CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158,
    CB_GETDROPPEDWIDTH = 0x015F, CB_SETDROPPEDWIDTH = 0x0160;
// The height of an owner-drawn combo's list items (wParam 0) or selection field (wParam -1).
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153, CB_GETITEMHEIGHT = 0x0154;
inline constexpr LRESULT CB_OKAY = 0, CB_ERR = -1;
inline constexpr UINT CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9;

// Scroll bars and their notifications (also sent by the trackbar).
inline constexpr DWORD SBS_HORZ = 0x0, SBS_VERT = 0x1, SBS_SIZEBOX = 0x8, SBS_SIZEGRIP = 0x10;
inline constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3;
inline constexpr WPARAM SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
    SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
    SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;

// Trackbars.
inline constexpr DWORD TBS_HORZ = 0x0, TBS_VERT = 0x2, TBS_NOTICKS = 0x10, TBS_FIXEDLENGTH = 0x40;
inline constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
    TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7,
    TBM_SETRANGEMAX = WM_USER + 8, TBM_SETPAGESIZE = WM_USER + 21, TBM_SETLINESIZE = WM_USER + 23;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20, TBM_GETPAGESIZE = WM_USER + 22, TBM_GETLINESIZE = WM_USER + 24;
// The thumb and channel rectangles (client coordinates) and the thumb's length across the
// channel (kept only with TBS_FIXEDLENGTH).
inline constexpr UINT TBM_GETTHUMBRECT = WM_USER + 25, TBM_GETCHANNELRECT = WM_USER + 26,
    TBM_SETTHUMBLENGTH = WM_USER + 27, TBM_GETTHUMBLENGTH = WM_USER + 28;
// A trackbar whose parent answers the custom-draw pre-paint stage (NM_CUSTOMDRAW, asking for
// item stages or skipping the default) draws itself in the back buffer: item stages for the
// tics, the channel and the thumb (dwItemSpec below, rc the part's rectangle), each drawn
// by default unless its stage answers CDRF_SKIPDEFAULT. A press on the thumb drags it
// (TB_THUMBTRACK while it moves, TB_THUMBPOSITION and TB_ENDTRACK at release); a press
// beside it pages towards the press.
inline constexpr UINT TBCD_TICS = 1, TBCD_THUMB = 2, TBCD_CHANNEL = 3;
// Our own query of the tick frequency last set (the standard set has none).
inline constexpr UINT TBM_GETTICFREQUENCY_ = WM_USER + 0x3F0;
inline constexpr WPARAM TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// List views (report view is the one kept in full; the other views keep items only).
inline constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
    LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_OWNERDRAWFIXED = 0x400, LVS_NOCOLUMNHEADER = 0x4000,
    LVS_NOSORTHEADER = 0x8000;
inline constexpr UINT LVM_GETITEMCOUNT = 0x1004, LVM_DELETEITEM = 0x1008, LVM_DELETEALLITEMS = 0x1009,
    LVM_GETNEXTITEM = 0x100C, LVM_GETITEMRECT = 0x100E, LVM_ENSUREVISIBLE = 0x1013, LVM_SCROLL = 0x1014,
    LVM_GETTOPINDEX = 0x1027, LVM_GETCOUNTPERPAGE = 0x1028, LVM_SETITEMSTATE = 0x102B,
    LVM_GETITEMSTATE = 0x102C, LVM_GETSELECTEDCOUNT = 0x1032, LVM_INSERTITEMW = 0x104D,
    LVM_INSERTCOLUMNW = 0x1061, LVM_GETITEMTEXTW = 0x1073, LVM_SETITEMTEXTW = 0x1074;
// Reads an item's data (LVIF_PARAM) and state (LVIF_STATE) into the record; iItem names the item.
inline constexpr UINT LVM_GETITEMW = 0x104B;
inline constexpr UINT LVIF_TEXT = 0x1, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
inline constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
inline constexpr LPARAM LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
// Column widths; our own query of the number of columns (the header control is not kept).
inline constexpr UINT LVM_GETCOLUMNWIDTH = 0x101D, LVM_GETCOLUMNCOUNT_ = 0x1000 + 0x3F0;
// Notifications to the parent: a click or double-click on the items (NMITEMACTIVATE, the row
// under the point or -1), a key pressed in the list (NMLVKEYDOWN) and the start of a drag with the
// left button (NMLISTVIEW, the row pressed).
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3),
    LVN_BEGINDRAG = static_cast<UINT>(-109), LVN_KEYDOWN = static_cast<UINT>(-155);
// A left press on a column's header (NMLISTVIEW, iSubItem the column), unless LVS_NOSORTHEADER.
inline constexpr UINT LVN_COLUMNCLICK = static_cast<UINT>(-108);
// Sorts the items with the caller's comparison of two items' data (lParam the function, wParam
// handed to it); the order is stable for items that compare equal.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortData);
inline constexpr UINT LVM_SORTITEMS = 0x1030;
#pragma pack(push, 1)
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
#pragma pack(pop)
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
// NM_CLICK and NM_DBLCLK: the list record and the modifier keys.
struct NMITEMACTIVATE : NMLISTVIEW {
    UINT uKeyFlags;
};

// Tab controls.
// With TCS_OWNERDRAWFIXED the control draws the tab frames and the page frame and each tab's
// inside is drawn by the parent (WM_DRAWITEM, ODT_TAB, itemData = the tab's parameter).
inline constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_DELETEALLITEMS = 0x1309,
    TCM_GETITEMRECT = 0x130A, TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_GETITEMW = 0x133C,
    TCM_SETITEMW = 0x133D, TCM_INSERTITEMW = 0x133E;
inline constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8;
inline constexpr DWORD TCS_OWNERDRAWFIXED = 0x2000;
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551), TCN_SELCHANGING = static_cast<UINT>(-552);
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// Progress bars (msctls_progress32): a position in a range, drawn as the filled share of the bar.
// SETPOS, DELTAPOS and STEPIT answer the previous position, the range messages the previous range
// (low word the low end); positions are held to the range.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_DELTAPOS = WM_USER + 3,
    PBM_SETSTEP = WM_USER + 4, PBM_STEPIT = WM_USER + 5, PBM_SETRANGE32 = WM_USER + 6, PBM_GETRANGE = WM_USER + 7,
    PBM_GETPOS = WM_USER + 8;
inline constexpr DWORD PBS_SMOOTH = 0x01, PBS_VERTICAL = 0x04;
struct PBRANGE {
    int iLow;
    int iHigh;
};

// Tooltips.
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1, TTM_GETTOOLCOUNT = WM_USER + 13, TTM_ADDTOOLW = WM_USER + 50,
    TTM_DELTOOLW = WM_USER + 51, TTM_NEWTOOLRECTW = WM_USER + 52, TTM_GETTOOLINFOW = WM_USER + 53,
    TTM_GETTEXTW = WM_USER + 56, TTM_UPDATETIPTEXTW = WM_USER + 57, TTM_SETDELAYTIME = WM_USER + 3,
    TTM_RELAYEVENT = WM_USER + 7, TTM_GETDELAYTIME = WM_USER + 21, TTM_POP = WM_USER + 28;
// TTM_SETDELAYTIME's kinds (milliseconds in lParam's low word; -1 the default): AUTOMATIC sets all
// three from one time (reshow a fifth, autopop ten times, initial the time itself).
inline constexpr WPARAM TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
inline constexpr UINT TTF_IDISHWND = 0x1, TTF_SUBCLASS = 0x10;
inline constexpr DWORD TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02;
// A tool whose text is this pointer asks its window for the text (TTN_GETDISPINFOW) each time.
inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1));
inline constexpr UINT TTN_GETDISPINFOW = static_cast<UINT>(-530);
struct TTTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
};
// The text request of a callback tool: the window answers in szText or points lpszText at its text.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};

// Owner draw (the item record and its state bits are with the drawing types).
inline constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5,
    ODT_TAB = 101, ODT_LISTVIEW = 102;
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};

namespace platform::ui {
// Registers the standard control classes and the dialog class (idempotent; the application's
// start-up calls it).
void registerStandardControls();
// Whether a tooltip window is active (TTM_ACTIVATE); false for any other window.
bool isToolTipActive(HWND tooltip);
}  // namespace platform::ui
