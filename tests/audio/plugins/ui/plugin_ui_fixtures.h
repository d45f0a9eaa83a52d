// Shared by the plug-in dialog and sheet tests: a command that records its auditions, a
// child's rectangle in its parent's client coordinates, tool tips and painted pixels.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/plugins/ui/audition.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/our_tooltip.h"

namespace vexil_test {

struct FakeAudition final : IAuditionCommand {
    BOOL can = TRUE;
    BOOL plays = TRUE;
    std::vector<std::string> log;
    // Runs while the audition "plays", with the sheet that asked for it (null for the dialog).
    std::function<void(CPresetAuditionPropertySheet*)> during;
    BOOL CanAudition() override { return can; }
    BOOL Audition(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet, IProjectDocument*) override {
        log.push_back(dialog ? "dialog" : sheet ? "sheet" : "none");
        if (during) during(sheet);
        return plays;
    }
};

inline RECT rectIn(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, parent, p, 2);
    return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
}

// The tip a tool-tip control shows for a child window of `owner`; empty without a control.
inline std::u16string toolTipOf(COurToolTipCtrl* tips, HWND owner, HWND child) {
    if (!tips || !tips->GetSafeHwnd()) return {};
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(child);
    WCHAR text[100] = {};
    info.lpszText = text;
    SendMessageW(tips->GetSafeHwnd(), TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    return text;
}

// The pixels of one row of a window's client area, painted afresh.
inline std::vector<COLORREF> paintedRow(HWND window, int y) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    std::vector<COLORREF> row;
    for (int x = 0; x < client.right; ++x) row.push_back(GetPixel(dc, x, y));
    ReleaseDC(window, dc);
    return row;
}

}  // namespace vexil_test
