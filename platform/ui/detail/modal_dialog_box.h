// The modal loop of a dialog object: DialogBoxIndirectParamW whose loop first offers each
// message meant for the dialog or one of its controls to `preTranslate` (the object's
// PreTranslateMessage chain); a message it answers true for is taken and goes no further, not
// even to the dialog's keyboard handling. UI thread only.
#pragma once

#include <functional>

#include "platform/ui/dialog.h"

namespace platform::ui::detail {

LONG_PTR dialogBoxWithPreTranslate(const resources::DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM param,
                                   const std::function<bool(HWND dialog, MSG& msg)>& preTranslate);

}  // namespace platform::ui::detail
