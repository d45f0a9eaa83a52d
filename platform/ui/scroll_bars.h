// The values of a window's standard scroll bars (horizontal and vertical): range, page,
// position and the thumb's track position. The window layer draws no scroll bar of its own; the
// values are what views read and write when they scroll. Thread of the window only.
#pragma once

#include "platform/system/win_scalars.h"
#include "platform/ui/win_types.h"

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

// Sets the masked values; the page is kept within the range's size + 1 and the position within
// [min, max - max(page - 1, 0)]. Answers the position. 0 for a bad window or bar (SB_CTL is a
// control's own and not kept here).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
// FALSE for a bad window, bar or record; else the masked values.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// The position alone; SetScrollPos answers the previous one.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
// While a thumb is dragged, the position it shows (read back with SIF_TRACKPOS).
BOOL SetScrollTrackPos(HWND hwnd, int bar, int pos);
