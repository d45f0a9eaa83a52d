// The questions the dialogs and views ask: the framework's message box (the program's name as
// its caption, over the main window) with a button set and a help topic added. Every box carries
// a topic, a default one when the caller gives none (help id 0), and shows a Help button that
// opens it. The button set is ORed into the low byte of the caller's type; the icon and
// default-button bits stay as given. Each answers the identifier of the button pressed.
// UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

namespace dialogs {

// Default help topics of the operations below.
inline constexpr UINT kHelpMessageBox = 115;
inline constexpr UINT kHelpOkCancel = 116;
inline constexpr UINT kHelpYesNo = 118;
inline constexpr UINT kHelpYesNoCancel = 119;

// The text of the string; its help topic is the string id.
int MessageBoxOkCancelById(UINT stringId, UINT type);
int MessageBoxYesNo(LPCWSTR text, UINT type, UINT helpId);
int MessageBoxYesNoCancel(LPCWSTR text, UINT type, UINT helpId);
int MessageBoxOkCancel(LPCWSTR text, UINT type, UINT helpId);
// No button set added: the box has the framework's default OK button unless the type names one.
int MessageBoxWithHelp(LPCWSTR text, UINT type, UINT helpId);

}  // namespace dialogs
