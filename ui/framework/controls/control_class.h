// Registration of the custom controls' window classes ("CC:" plus the control's name): through
// the application object when there is one, else directly, once per class. UI thread only.
#pragma once

#include "platform/ui/win_consts.h"

// The class name, or nullptr when the class could not be registered.
LPCWSTR RegisterControlClass(LPCWSTR className, UINT classStyle, HCURSOR cursor);
