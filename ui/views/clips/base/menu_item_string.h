// The text of a menu item, read in two steps: its length first, then the text into a buffer of
// that size. User-interface thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"
#include "platform/ui/menu.h"

// The item's text in `text` (emptied when the item has none) and its length; `flags` is
// MF_BYCOMMAND or MF_BYPOSITION.
int GetMenuItemString(HMENU menu, UINT item, CString* text, UINT flags);
