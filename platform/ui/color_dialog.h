// The common colour chooser, over Qt's own (non-native) colour dialog so that it looks and
// behaves the same everywhere, the headless test runs included. It runs in the thread's modal
// loop with its owner's top-level window disabled. UI thread only.
#pragma once

#include "platform/ui/win_types.h"

inline constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_ENABLEHOOK = 0x10, CC_ANYCOLOR = 0x100;

// The chooser's red, green and blue number boxes.
inline constexpr int kColorRedBox = 706, kColorGreenBox = 707, kColorBlueBox = 708;

// With CC_ENABLEHOOK the hook hears WM_INITDIALOG (lParam: the record) once the chooser shows,
// then WM_COMMAND with MAKEWPARAM(box, EN_CHANGE) whenever the number of the red, green or blue
// box changes, by typing or by picking. The boxes of this layer are not windows of their own,
// so lParam carries the box's new number and the first argument is null. The answer is ignored.
using LPCCHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;     // in with CC_RGBINIT: the first colour shown; out: the chosen one
    COLORREF* lpCustColors;  // the sixteen custom colours, in and out
    DWORD Flags;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};

// TRUE with the chosen colour in rgbResult when the user confirms; FALSE (rgbResult untouched)
// on cancel or a malformed record. The custom colours as the user left them are written back
// into lpCustColors either way.
BOOL ChooseColorW(CHOOSECOLORW* cc);
