// The tree control ("SysTreeView32"): items with a text (kept, or asked of the parent each time
// it is shown), a data word and children (kept, or announced with I_CHILDRENCALLBACK and inserted
// by the parent when the item expands). The control draws its visible rows itself (indent,
// expand box, text, the selection and the drop highlight in the highlight colours). Input: a left
// press selects the row (on the box it expands or collapses), a double click expands or
// collapses, Up and Down move the selection, Left and Right collapse and expand, a right click
// sends NM_RCLICK, other keys TVN_KEYDOWN, and a left press moved by a few pixels sends
// TVN_BEGINDRAGW. Label editing (TVS_EDITLABELS or TVM_EDITLABELW) places an edit field over the
// item's text: Enter keeps the text, Escape drops it, losing the focus keeps it; the parent
// hears TVN_BEGINLABELEDITW and TVN_ENDLABELEDITW. With TVS_CHECKBOXES every row shows a check
// box before its text: the state image in TVIS_STATEIMAGEMASK is 1 for unchecked and 2 for
// checked, and a press on the box flips it and sends the parent TVN_ITEMCHANGEDW. With an image
// list (TVM_SETIMAGELIST, TVSIL_NORMAL) every row draws its image (I_IMAGECALLBACK: asked of the
// parent with the item's state, the selected image while the item is selected) between the box
// and the text. TVM_CREATEDRAGIMAGE makes a new one-image list showing the item's image and text
// as a drag picture; the caller destroys it. Any number of
// items may carry TVIS_SELECTED (set with TVM_SETITEMW); moving the caret moves the bit from
// the old caret to the new one, and the control paints every item carrying it. UI thread only.
#pragma once

#include "platform/ui/controls.h"

struct TREEITEM_;
using HTREEITEM = TREEITEM_*;

inline constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
    TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20, TVS_CHECKBOXES = 0x100;

inline constexpr UINT TVM_INSERTITEMW = 0x1132, TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102,
    TVM_GETITEMRECT = 0x1104, TVM_GETCOUNT = 0x1105, TVM_GETNEXTITEM = 0x110A, TVM_SELECTITEM = 0x110B,
    TVM_GETEDITCONTROL = 0x110F, TVM_HITTEST = 0x1111, TVM_ENSUREVISIBLE = 0x1114,
    TVM_SORTCHILDRENCB = 0x1115, TVM_ENDEDITLABELNOW = 0x1116, TVM_GETITEMW = 0x113E, TVM_SETITEMW = 0x113F,
    TVM_EDITLABELW = 0x1141, TVM_GETITEMHEIGHT = 0x111C, TVM_GETIMAGELIST = 0x1108, TVM_SETIMAGELIST = 0x1109,
    TVM_CREATEDRAGIMAGE = 0x1112;
inline constexpr WPARAM TVSIL_NORMAL = 0;

inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0xFFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0xFFFE));

inline constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10, TVIF_PARAM = 0x4,
    TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
inline constexpr UINT TVIS_SELECTED = 0x2, TVIS_DROPHILITED = 0x8, TVIS_EXPANDED = 0x20, TVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
inline constexpr int I_CHILDRENCALLBACK = -1, I_IMAGECALLBACK = -1;
inline constexpr WPARAM TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
inline constexpr WPARAM TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3,
    TVGN_CHILD = 0x4, TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7,
    TVGN_DROPHILITE = 0x8, TVGN_CARET = 0x9;
// With TVGN_CARET: the caret moves without opening the item's collapsed parents.
inline constexpr WPARAM TVSI_KEEPCOLLAPSED = 0x4000;
inline constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4,
    TVHT_ONITEMINDENT = 0x8, TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
    TVHT_ONITEM = 0x46,
    TVHT_BELOW = 0x200;
inline constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;

inline constexpr UINT TVN_SELCHANGINGW = static_cast<UINT>(-450), TVN_SELCHANGEDW = static_cast<UINT>(-451),
    TVN_GETDISPINFOW = static_cast<UINT>(-452), TVN_ITEMEXPANDINGW = static_cast<UINT>(-454),
    TVN_ITEMEXPANDEDW = static_cast<UINT>(-455), TVN_BEGINDRAGW = static_cast<UINT>(-456),
    TVN_BEGINRDRAGW = static_cast<UINT>(-457), TVN_DELETEITEMW = static_cast<UINT>(-458),
    TVN_BEGINLABELEDITW = static_cast<UINT>(-459), TVN_ENDLABELEDITW = static_cast<UINT>(-460),
    TVN_KEYDOWN = static_cast<UINT>(-412), TVN_ITEMCHANGEDW = static_cast<UINT>(-417);
inline constexpr UINT NM_RCLICK = static_cast<UINT>(-5), NM_RETURN = static_cast<UINT>(-4);

struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;  // LPSTR_TEXTCALLBACKW: TVN_GETDISPINFOW asks the parent
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;  // I_CHILDRENCALLBACK: children inserted on expansion
    LPARAM lParam;
};
struct TVINSERTSTRUCTW {
    HTREEITEM hParent;  // TVI_ROOT or an item
    HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST or a sibling
    TVITEMW item;
};
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;  // TVE_* for expansion, TVC_* for selection
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
#pragma pack(push, 1)
struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
#pragma pack(pop)
struct NMTVITEMCHANGE {
    NMHDR hdr;
    UINT uChanged;  // TVIF_STATE
    HTREEITEM hItem;
    UINT uStateNew;
    UINT uStateOld;
    LPARAM lParam;
};
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
using PFNTVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortData);
struct TVSORTCB {
    HTREEITEM hParent;
    PFNTVCOMPARE lpfnCompare;
    LPARAM lParam;
};
