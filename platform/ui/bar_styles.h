// Control-bar styles and the fixed identifiers of the frame's bars, shared by the frame and the
// bar classes. A bar's style says at which side of its frame it sits (CBRS_ALIGN_*) or that it
// floats in a mini frame of its own.
#pragma once

#include "platform/ui/win_consts.h"

inline constexpr DWORD CBRS_FLOATING = 0x0001, CBRS_BORDER_LEFT = 0x0100, CBRS_BORDER_TOP = 0x0200,
    CBRS_BORDER_RIGHT = 0x0400, CBRS_BORDER_BOTTOM = 0x0800, CBRS_BORDER_ANY = 0x0F00, CBRS_TOOLTIPS = 0x0010,
    CBRS_FLYBY = 0x0020, CBRS_SIZE_DYNAMIC = 0x0080, CBRS_SIZE_FIXED = 0x0040, CBRS_ALIGN_LEFT = 0x1000,
    CBRS_ALIGN_TOP = 0x2000, CBRS_ALIGN_RIGHT = 0x4000, CBRS_ALIGN_BOTTOM = 0x8000, CBRS_ALIGN_ANY = 0xF000,
    CBRS_ORIENT_HORZ = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, CBRS_ORIENT_VERT = CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT,
    CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM, CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP,
    CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT, CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT,
    CBRS_NOALIGN = 0;

// Child identifiers of a frame's bars. The four dock bars keep these numbers because saved bar
// state and the shell name them.
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_STATUS_BAR = 0xE801, AFX_IDW_DIALOGBAR = 0xE805,
    AFX_IDW_DOCKBAR_TOP = 0xE81B, AFX_IDW_DOCKBAR_LEFT = 0xE81C, AFX_IDW_DOCKBAR_RIGHT = 0xE81D,
    AFX_IDW_DOCKBAR_BOTTOM = 0xE81E, AFX_IDW_DOCKBAR_FLOAT = 0xE81F, AFX_IDW_MENUBAR = 0xE8F0;
static_assert(AFX_IDW_DOCKBAR_TOP == 59419 && AFX_IDW_DOCKBAR_BOTTOM == 59422);

// Indicator commands of a status bar whose text the frame keeps current.
inline constexpr UINT ID_SEPARATOR = 0, ID_INDICATOR_EXT = 0xE700, ID_INDICATOR_CAPS = 0xE701,
    ID_INDICATOR_NUM = 0xE702, ID_INDICATOR_SCRL = 0xE703, ID_INDICATOR_OVR = 0xE704;
