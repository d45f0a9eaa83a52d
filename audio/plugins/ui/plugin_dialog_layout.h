// Small helpers shared by the plug-in dialog and the preset sheet: a child's rectangle in its
// parent's client coordinates, moving a child, the 4-dialog-unit margins, and the preset list.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/ui/win_types.h"

class COurToolTipCtrl;
class CPresetMgr;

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
// Refills a preset combo box from the manager's list and selects its current preset.
void FillPresetCombo(HWND combo, CPresetMgr* presets);
// Enables the child `id` of `parent` and gives it the focus.
void EnableAndFocus(HWND parent, int id);
// The preset list's selection change: applies the chosen preset.
void ApplyChosenPreset(HWND combo, CPresetMgr* presets);
// Gives each listed child of `owner` the tool tip of its string (child id, string id pairs)
// from a tool-tip control owned by `owner`, made into `tips` on first use. Missing children
// are skipped.
void AddButtonTips(HWND owner, std::unique_ptr<COurToolTipCtrl>& tips,
                   std::initializer_list<std::pair<int, UINT>> buttons);
// The two commands the dialog and the sheet answer alike: a click on the audition button
// `auditionId` runs `audition`; a new choice in the preset list `presetsId` applies that preset.
// True when the command was one of them.
bool HandleAuditionOrPreset(HWND owner, int id, UINT code, int auditionId, int presetsId,
                            CPresetMgr* presets, const std::function<void()>& audition);

}  // namespace plugin_ui
