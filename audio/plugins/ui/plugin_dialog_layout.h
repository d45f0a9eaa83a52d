// Small layout helpers shared by the plug-in dialog and the preset sheet: a child's rectangle
// in its parent's client coordinates, moving a child, and the 4-dialog-unit margins.
#pragma once

#include "platform/ui/win_types.h"

namespace plugin_ui {

RECT ChildRect(HWND parent, HWND child);
void MoveChild(HWND child, const RECT& r);
// Margins of 4 dialog units, in pixels.
int MarginX();
int MarginY();
// Creates a child control with the parent's font.
HWND CreateChildControl(HWND parent, LPCWSTR className, LPCWSTR text, DWORD style, const RECT& r, int id);
// Enables or disables every direct child of a window.
void EnableChildren(HWND parent, BOOL enable);

}  // namespace plugin_ui
