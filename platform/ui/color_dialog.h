// The common colour chooser, over Qt's own (non-native) colour dialog so that it looks and
// behaves the same everywhere, the headless test runs included. It runs in the thread's modal
// loop with its owner's top-level window disabled. UI thread only.
#pragma once

#include "platform/ui/win_types.h"

inline constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2;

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
