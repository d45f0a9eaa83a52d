#include "ui/views/track/tv_layout_mgr.h"

#include <algorithm>

#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/nw_control.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

// -1 until the first manager of the process has read the setting.
int g_stickInHeader = -1;

int ControlWidth(CNWControl* control) {
    const RECT& r = control->GetRect();
    return r.right - r.left;
}

int ControlHeight(CNWControl* control) {
    const RECT& r = control->GetRect();
    return r.bottom - r.top;
}

// The width the shown controls of a run take side by side.
int GroupWidth(const std::vector<CNWControl*>& controls, int spacing) {
    int width = 0;
    int shown = 0;
    for (CNWControl* c : controls) {
        if (!c->IsVisible())
            continue;
        width += ControlWidth(c) + spacing;
        ++shown;
    }
    return shown ? width - spacing : 0;
}

}  // namespace

CTVLayoutMgr::CTVLayoutMgr() {
    if (g_stickInHeader < 0) {
        const CBaseApp* app = GetBaseApp();
        g_stickInHeader = app ? app->GetIniInt(u"TVWidgetsStickInHeader", 0) : 0;
    }
}

CTVLayoutMgr::~CTVLayoutMgr() = default;

int CTVLayoutMgr::StickInHeader() { return std::max(g_stickInHeader, 0); }

void CTVLayoutMgr::ForgetSettingForTesting() { g_stickInHeader = -1; }

int CTVLayoutMgr::CellWidth() { return std::max(1, 8 * CTVStripBase::GetAverageCharWidth()); }

int CTVLayoutMgr::FitCellCount(int width, int mode) {
    const int first = mode == 1 ? 1 : 0;
    const int step = mode == 2 ? 1 : 2;
    const int cell = CellWidth();
    auto total = [&](int n) { return static_cast<long long>(n) * cell + static_cast<long long>(n - 1) * kCellGap; };
    if (total(first) >= width)
        return first - step;
    // Every cell adds cell + gap; start from the estimate and settle on the series.
    long long n = first + (width - total(first)) / (cell + kCellGap) + 1;
    n = first + ((n - first) / step) * step;
    while (n > first && total(static_cast<int>(n)) >= width)
        n -= step;
    while (total(static_cast<int>(n + step)) < width)
        n += step;
    return static_cast<int>(n);
}

void CTVLayoutMgr::LayoutControls(POINT* pos, RECT* header, RECT* body, const std::vector<CNWControl*>& controls,
                                  int spacing, int lineGap, BOOL keepGroup, BOOL noWrap) {
    bool first = true;
    bool inHeader = true;
    const bool leaveHeader = StickInHeader() == 0 && body->bottom - body->top > TVStripFontHeight() - 1;
    CNWControl* last = nullptr;
    for (CNWControl* control : controls) {
        if (!control->IsVisible())
            continue;
        bool stay = true;
        if (!noWrap && pos->x != kLineMargin) {
            const int width = keepGroup && first ? GroupWidth(controls, spacing) : ControlWidth(control);
            bool toHeader = false;
            if (inHeader) {
                if (header->right - header->left > width && PtInRect(header, *pos)) {
                    if (leaveHeader)
                        inHeader = false;
                    else if (pos->x + width < header->right + 3 || (keepGroup && !first))
                        toHeader = true;
                    else
                        inHeader = false;
                } else {
                    inHeader = false;
                }
            }
            if (!toHeader) {
                if (!PtInRect(header, *pos) && pos->x + width < body->right + 3 && PtInRect(body, *pos))
                    stay = true;
                else
                    stay = keepGroup && !first;
                // Once a control goes to the body the header row takes no more.
                header->left = header->right;
            }
        }
        if (!(stay && (inHeader || !PtInRect(header, *pos)))) {
            if (pos->y < body->top)
                pos->y = body->top + lineGap;
            else
                pos->y = pos->y + ControlHeight(control) + lineGap;
            body->top = pos->y;
            pos->x = body->left + kLineMargin;
        }
        control->SetPosition(pos, FALSE);
        auto* tv = dynamic_cast<CTVControl*>(control);
        const RECT& r = control->GetRect();
        if (PtInRect(header, *pos)) {
            if (tv)
                tv->SetHeaderState(1);
            header->left = r.right;
        } else {
            if (tv)
                tv->SetHeaderState(0);
            control->SetVisible(r.bottom - 3 <= body->bottom ? 1 : 0);
        }
        pos->x = r.right + spacing;
        first = false;
        last = control;
    }
    if (last)
        pos->x = last->GetRect().right + spacing;
}
