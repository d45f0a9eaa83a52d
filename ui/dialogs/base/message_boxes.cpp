/*
 * Shows the program's message boxes: each public function picks a button set and a default help
 * topic, and showBox does the rest. The answer comes straight from the framework's box.
 */
#include "ui/dialogs/base/message_boxes.h"

#include <string>

#include "foundation/settings/help.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"

namespace dialogs {
namespace {

constexpr UINT kAppNameString = 1;

int showBox(LPCWSTR text, UINT type, UINT buttons, UINT helpId, UINT defaultHelp) {
    // The bits are merged, not replaced: MB_ICONQUESTION 0x20 with MB_YESNO 4 gives 0x24. Callers
    // should leave the button bits at 0, since MB_OKCANCEL 1 merged with 4 gives 5, which is Retry
    // and Cancel.
    const UINT full = (type & ~0xFFu) | ((type & 0xFFu) | buttons);
    const DWORD topic = helpId != 0 ? helpId : defaultHelp;
    // Over the window the user works in (a dialog that asks), else the main window.
    HWND owner = ::GetActiveWindow();
    // GetActiveWindow answers null when this thread has no active window.
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main ? main->GetSafeHwnd() : nullptr;
    }
    const std::u16string caption = resources::loadString(kAppNameString);
    // The help callback captures nothing and looks the application up when Help is pressed, doing
    // nothing if there is none.
    return MessageBoxHelpW(owner, text ? text : u"", caption.c_str(), full | MB_HELP,
                           topic, [](DWORD context) {
                               if (CBaseApp* app = GetBaseApp()) app->WinHelp(context, HELP_CONTEXT);
                           });
}

}  // namespace

int MessageBoxOkCancelById(UINT stringId, UINT type) {
    const std::u16string text = resources::loadString(stringId);
    return showBox(text.c_str(), type, MB_OKCANCEL, stringId, stringId);
}

int MessageBoxYesNo(LPCWSTR text, UINT type, UINT helpId) {
    return showBox(text, type, MB_YESNO, helpId, kHelpYesNo);
}

int MessageBoxYesNoCancel(LPCWSTR text, UINT type, UINT helpId) {
    return showBox(text, type, MB_YESNOCANCEL, helpId, kHelpYesNoCancel);
}

int MessageBoxOkCancel(LPCWSTR text, UINT type, UINT helpId) {
    return showBox(text, type, MB_OKCANCEL, helpId, kHelpOkCancel);
}

int MessageBoxWithHelp(LPCWSTR text, UINT type, UINT helpId) { return showBox(text, type, 0, helpId, kHelpMessageBox); }

}  // namespace dialogs
