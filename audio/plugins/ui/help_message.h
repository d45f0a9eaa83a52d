// The message (WM_HELP) a plug-in window receives when the user asks for help on it: the plug-in
// dialogs answer it by opening the help topic of the page shown.
#pragma once

#include "platform/ui/win_types.h"

inline constexpr UINT kHelpMessage = 0x0053;
