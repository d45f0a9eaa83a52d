// A window's own scroll bars: the horizontal bar (SB_HORZ) along the bottom of a window with
// WS_HSCROLL, the vertical one (SB_VERT) along its right side with WS_VSCROLL, inside its border
// and outside its client area. A bar takes room only once SetScrollInfo has given it its values,
// so windows that carry the style bits for other reasons (the splitter's shared bars) keep their
// client area. A bar is shown while its range can scroll (max above min and a page smaller than
// the range), or, disabled and without a thumb, when SIF_DISABLENOSCROLL came with its last range
// or page. A left press
// on a shown, enabled bar sends the window WM_HSCROLL or WM_VSCROLL with the line code of an
// arrow or the page code of the track before or after the thumb, then SB_ENDSCROLL; the window
// sets the new position itself. A press on the thumb drags it until the release: SB_THUMBTRACK
// with each new position, then SB_THUMBPOSITION and SB_ENDSCROLL. Windows that draw their own frame
// (children, popups, frameless) only. A window without the bar's style keeps the values alone
// (views that scroll through their own controls read and write them). UI thread.
#pragma once

#include "platform/ui/win_consts.h"

inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                      SIF_TRACKPOS = 0x10, SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

// Sets the parts of the bar that fMask names (the page is kept within the range, the position
// within min..max - page + 1; the track position follows the position) and shows, hides or
// redraws the bar, resizing the client area (with WM_SIZE) when that changes. Answers the bar's
// position; 0 for a stale handle or a bar other than SB_HORZ or SB_VERT (SB_CTL is a scroll bar
// control's own).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
// Fills the parts fMask names; FALSE for a stale handle, a bar other than SB_HORZ or SB_VERT, or
// a bar that has no values yet.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// The position alone, kept within the range; SetScrollPos answers the previous one.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
// While a thumb is dragged, the position it shows (read back with SIF_TRACKPOS).
BOOL SetScrollTrackPos(HWND hwnd, int bar, int pos);
