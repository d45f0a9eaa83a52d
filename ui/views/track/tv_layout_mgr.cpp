/*
 * Flows strip controls through a header row and body lines, and lays a bar of buttons out in one
 * line with an overflow menu. The strip flow keeps no state in its manager: pos, header and body
 * carry the progress from call to call, and only the cached setting is shared by the process. The
 * button bar works on an ordered item list: Attach takes the overflow button's size, AddItem
 * measures each button, and Layout decides which are shown. The menu anchor, the overflow menu and
 * the separators read that decision, so they follow the latest Layout.
 */
#include "ui/views/track/tv_layout_mgr.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/nw_control.h"
#include "ui/framework/menus/color_menu.h"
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
    // Hidden controls take neither width nor spacing. Shown widths 20 and 30 with spacing 4 give
    // 24 + 34 - 4 = 54; with none shown the result is 0, not a negative spacing.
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
    // Without an application object the value becomes 0 and is kept, so an application that
    // appears later does not cause another read.
    if (g_stickInHeader < 0) {
        const CBaseApp* app = GetBaseApp();
        g_stickInHeader = app ? app->GetIniInt(u"TVWidgetsStickInHeader", 0) : 0;
    }
}

CTVLayoutMgr::~CTVLayoutMgr() = default;

int CTVLayoutMgr::StickInHeader() { return std::max(g_stickInHeader, 0); }

void CTVLayoutMgr::ForgetSettingForTesting() { g_stickInHeader = -1; }

int CTVLayoutMgr::CellWidth() { return std::max(1, 8 * CTVStripBase::GetAverageCharWidth()); }

// Strict comparison: a total equal to width does not fit. With cells of 40 and width 200, mode 1
// has totals 40, 126 and 212 for 1, 3 and 5 cells; the estimate is 1 + 160 / 43 + 1 = 5, and the
// first loop steps back to 3. When nothing fits, the result is negative: -1 in modes 1 and 2, -2
// otherwise.
int CTVLayoutMgr::FitCellCount(int width, int mode) {
    const int first = mode == 1 ? 1 : 0;
    const int step = mode == 2 ? 1 : 2;
    const int cell = CellWidth();
    auto total = [&](int n) { return static_cast<long long>(n) * cell + static_cast<long long>(n - 1) * kCellGap; };
    if (total(first) >= width)
        return first - step;
    // Every cell adds cell + gap; start from the estimate and settle on the series.
    long long n = first + (width - total(first)) / (cell + kCellGap) + 1;
    // Rounds the estimate down onto the series, so that the steps below keep odd counts odd and
    // even counts even.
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
    // With the setting at 0, controls leave the header row only if the body is at least one strip
    // font height tall; otherwise they still use the header.
    const bool leaveHeader = StickInHeader() == 0 && body->bottom - body->top > TVStripFontHeight() - 1;
    CNWControl* last = nullptr;
    for (CNWControl* control : controls) {
        if (!control->IsVisible())
            continue;
        bool stay = true;
        // A control at the line margin is already first on its line, so it is placed without a
        // width test; wrapping it again would gain nothing.
        if (!noWrap && pos->x != kLineMargin) {
            // The first member of a kept group is tested with the width of the whole run, later
            // members with their own.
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
                // A control stays on its line only if that line is already in the body and it
                // overhangs the right edge by at most 2 pixels. A position still in the header
                // forces a new line, except for later members of a kept group.
                if (!PtInRect(header, *pos) && pos->x + width < body->right + 3 && PtInRect(body, *pos))
                    stay = true;
                else
                    stay = keepGroup && !first;
                // Once a control goes to the body the header row takes no more.
                header->left = header->right;
            }
        }
        if (!(stay && (inHeader || !PtInRect(header, *pos)))) {
            // Coming from above the body, the line starts lineGap below its top; from a body line
            // it moves down by this control's height. With body top 20, gap 2 and height 18, the
            // lines start at 22 and then 42.
            if (pos->y < body->top)
                pos->y = body->top + lineGap;
            else
                pos->y = pos->y + ControlHeight(control) + lineGap;
            // Records the current line for the next call, whose first wrap then moves down from it
            // instead of starting at the old top.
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
            // The bottom may overhang the body by up to 3 pixels before the control is hidden.
            control->SetVisible(r.bottom - 3 <= body->bottom ? 1 : 0);
        }
        pos->x = r.right + spacing;
        first = false;
        last = control;
    }
    if (last)
        pos->x = last->GetRect().right + spacing;
}

struct CTVHeaderLayoutMgr::Item {
    UINT id = 0;
    UINT textId = 0;
    int gap = 0;
    int width = 0;
    int height = 0;
    BOOL attached = FALSE;
    BOOL separator = FALSE;
    BOOL shown = TRUE;
    CWnd* window = nullptr;
    UINT picture = 0;
    HBITMAP label = nullptr;  // owned; the picture loaded

    Item() = default;
    // Copying is barred because two items would delete the same bitmap.
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() {
        if (label)
            ::DeleteObject(label);
    }
};

CTVHeaderLayoutMgr::CTVHeaderLayoutMgr(int leftMargin, int rightMargin) : m_left(leftMargin), m_right(rightMargin) {}

CTVHeaderLayoutMgr::~CTVHeaderLayoutMgr() {
    if (m_arrowPicture)
        ::DeleteObject(m_arrowPicture);
}

namespace {

HBITMAP LoadLabelPicture(UINT id) {
    return id ? ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id))) : nullptr;
}

}  // namespace

BOOL CTVHeaderLayoutMgr::Attach(CWnd* host) {
    m_host = host;
    m_overflow = host ? host->GetDlgItem(kOverflowId) : nullptr;
    if (m_overflow) {
        RECT r{};
        m_overflow->GetClientRect(&r);
        m_overflowWidth = r.right - r.left;
        m_overflowHeight = r.bottom - r.top;
    }
    if (!m_arrowPicture)
        m_arrowPicture = LoadLabelPicture(kArrowPicture);
    m_attached = TRUE;
    return TRUE;
}

BOOL CTVHeaderLayoutMgr::AddItem(CWnd* button, UINT textId, int gap, UINT bitmapId, BOOL attached, BOOL separator) {
    std::unique_ptr<Item> item(new (std::nothrow) Item);
    if (!item || !button)
        return FALSE;
    RECT r{};
    button->GetClientRect(&r);
    item->id = static_cast<UINT>(button->GetDlgCtrlID());
    item->textId = textId;
    item->gap = gap;
    item->width = r.right - r.left;
    item->height = r.bottom - r.top;
    item->attached = attached;
    item->separator = separator;
    item->window = button;
    item->picture = bitmapId;
    item->label = LoadLabelPicture(bitmapId);
    m_items.push_back(std::move(item));
    return TRUE;
}

// Counts only the directly following attached item, and leaves out the separator's 8 pixels.
int CTVHeaderLayoutMgr::Span(std::size_t index) const {
    const Item& item = *m_items[index];
    int span = item.gap + item.width;
    if (index + 1 < m_items.size() && m_items[index + 1]->attached)
        span += m_items[index + 1]->gap + m_items[index + 1]->width;
    return span;
}

BOOL CTVHeaderLayoutMgr::IsItemShown(int index) const {
    return index >= 0 && index < static_cast<int>(m_items.size()) && m_items[static_cast<std::size_t>(index)]->shown;
}

// The first pass tests the full width; on a failure the second gives up the overflow button's
// width. With margins 1, width 100, overflow width 19 and gapless buttons of 30, 30 and 40, the
// third ends at 101, past 99, so the limit drops to 80: two are shown and the overflow button
// starts at 80.
int CTVHeaderLayoutMgr::Layout(int width, int height) {
    int available = width - m_right;
    m_allFit = TRUE;
    int x = m_left;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (x + Span(i) >= available) {
            m_allFit = FALSE;
            available -= m_overflowWidth;
            break;
        }
        x += m_items[i]->gap + m_items[i]->width + (m_items[i]->separator ? 8 : 0);
    }
    x = m_left;
    const int y = height / 2 - 10;
    int shown = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& item = *m_items[i];
        item.shown = x + Span(i) < available;
        if (item.shown) {
            item.window->MoveWindow(x + item.gap, y, item.width, item.height, TRUE);
            item.window->ShowWindow(SW_SHOW);
            ++shown;
        } else {
            item.window->ShowWindow(SW_HIDE);
        }
        // Hidden items advance x too, so a narrow later button does not slip into the space a
        // wider one could not use.
        x += item.gap + item.width + (item.separator ? 8 : 0);
    }
    if (m_overflow) {
        if (m_allFit) {
            m_overflow->ShowWindow(SW_HIDE);
        } else {
            m_overflow->MoveWindow(width - m_right - m_overflowWidth, y, m_overflowWidth, m_overflowHeight, TRUE);
            m_overflow->ShowWindow(SW_SHOW);
        }
    }
    return shown;
}

// A hidden or unknown button falls back to the overflow button; without one the point is (0, 0).
void CTVHeaderLayoutMgr::GetMenuAnchor(POINT* out, CWnd* button) {
    CWnd* anchor = m_overflow;
    for (const auto& item : m_items)
        if (item->window == button && item->shown)
            anchor = button;
    *out = POINT{0, 0};
    if (!anchor)
        return;
    RECT r{};
    anchor->GetWindowRect(&r);
    *out = POINT{r.right, r.bottom};
}

BOOL CTVHeaderLayoutMgr::BuildOverflowMenu(CMenu* menu) {
    auto* pictures = dynamic_cast<CColorMenu*>(menu);
    for (const auto& item : m_items) {
        if (item->shown)
            continue;
        const CString text(resources::loadString(item->textId).c_str());
        // Each entry carries its button's own id, so choosing it yields the same command as the
        // button.
        if (pictures)
            pictures->AppendBitmapItem(item->id, item->attached ? m_arrowPicture : item->label, text, FALSE, 0);
        else
            ::AppendMenuW(menu->GetSafeHmenu(), MF_STRING | MF_UNCHECKED, item->id, text.GetString());
    }
    return TRUE;
}

void CTVHeaderLayoutMgr::DrawSeparators(CDC* dc, int width, int height) {
    const int y0 = (height - 22) / 2;
    const int limit = width - m_right - m_overflowWidth - 1;
    int x = m_left;
    for (const auto& item : m_items) {
        if (!item->shown)
            break;
        // Must advance exactly as Layout does, or the dotted lines drift away from the gaps left
        // for them.
        x += item->gap + item->width;
        if (!item->separator)
            continue;
        if (x + 5 < limit)
            for (int y = y0; y < y0 + 21; y += 2)
                dc->SetPixel(x + 3, y, RGB(0, 0, 0));
        x += 8;
    }
}
