/*
 * Places, fills and wires up child controls through window handles and control ids, keeping no
 * state of its own. ChildRect gives rectangles in the parent's client coordinates, the form
 * MoveChild expects for a child window. The preset functions treat a combo box row as the preset's
 * index: FillPresetCombo writes the rows, and HandleAuditionOrPreset passes a changed choice to
 * ApplyChosenPreset, which reads the row back.
 */
#include "audio/plugins/ui/plugin_dialog_layout.h"

#include <cstdint>

#include "audio/plugins/instance/preset_mgr.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/our_tooltip.h"

namespace plugin_ui {

RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, parent, p, 2);
    return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
}

void MoveChild(HWND child, const RECT& r) {
    SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Horizontal dialog units are quarters of the base width, vertical ones eighths of the base
// height: base units of 8 by 16 give 8 * 4 / 4 = 8 and 16 * 4 / 8 = 8 pixels.
int MarginX() { return LOWORD(GetDialogBaseUnits()) * 4 / 4; }
int MarginY() { return HIWORD(GetDialogBaseUnits()) * 4 / 8; }

HWND CreateChildControl(HWND parent, LPCWSTR className, LPCWSTR text, DWORD style, const RECT& r, int id) {
    HWND h = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                             nullptr);
    // A new control starts with the system font until it is told otherwise; FALSE asks for no
    // immediate redraw.
    if (h) SendMessageW(h, WM_SETFONT, static_cast<WPARAM>(SendMessageW(parent, WM_GETFONT, 0, 0)), FALSE);
    return h;
}

void EnableChildren(HWND parent, BOOL enable) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        EnableWindow(child, enable);
        if (enable) InvalidateRect(child, nullptr, TRUE);
    }
}

void FillPresetCombo(HWND combo, CPresetMgr* presets) {
    if (!combo || !presets) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The rows must stay in the manager's order, so the combo box must not sort its strings.
    for (int i = 0; i < presets->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (presets->GetPresetAt(i, &name, &id)) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(presets->GetCurrentIndex()), 0);
}

void EnableAndFocus(HWND parent, int id) {
    if (const HWND child = GetDlgItem(parent, id)) {
        EnableWindow(child, TRUE);
        SetFocus(child);
    }
}

void AddButtonTips(HWND owner, std::unique_ptr<COurToolTipCtrl>& tips,
                   std::initializer_list<std::pair<int, UINT>> buttons) {
    if (!tips) {
        tips = std::make_unique<COurToolTipCtrl>();
        if (!tips->Create(CWnd::FromHandle(owner))) return;
    }
    for (const auto& [id, text] : buttons) {
        if (const HWND button = GetDlgItem(owner, id)) tips->AddToolFromString(CWnd::FromHandle(button), text);
    }
}

void ApplyChosenPreset(HWND combo, CPresetMgr* presets) {
    // CB_GETCURSEL gives -1 when nothing is selected, the value also used for a missing combo box,
    // so both cases apply nothing.
    const LRESULT chosen = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : -1;
    if (presets && chosen >= 0) presets->ApplyPreset(static_cast<int>(chosen));
}

bool HandleAuditionOrPreset(HWND owner, int id, UINT code, int auditionId, int presetsId,
                            CPresetMgr* presets, const std::function<void()>& audition) {
    if (id == auditionId && code == BN_CLICKED) {
        audition();
        return true;
    }
    // The command counts as handled even when there is no preset manager to apply the choice.
    if (id == presetsId && code == CBN_SELCHANGE) {
        ApplyChosenPreset(::GetDlgItem(owner, presetsId), presets);
        return true;
    }
    return false;
}

}  // namespace plugin_ui
