/*
 * Runs a set of windowless controls inside one real window, deciding which control a point,
 * command or tooltip request belongs to and passing it on. One list keeps insertion order for
 * painting and hit testing; another serves keyboard travel and is sorted only when needed. Focus,
 * hover and topmost are raw pointers to controls, so a control must leave the lists and these
 * pointers before it is gone. Tooltip tools are registered as a control is added, or in bulk once
 * the tooltip window exists.
 */
#include "ui/framework/controls/nw_control_site.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/ctrl_mouse_tip.h"
#include "ui/framework/controls/nw_control.h"
#include "ui/framework/controls/our_tooltip.h"

// The value tip's window is made when a control first shows it: a view of hundreds of strips
// makes a site per strip, and most are never dragged in.
CNWControlSite::CNWControlSite() : m_pToolTip(std::make_unique<COurToolTipCtrl>()) {}

CNWControlSite::~CNWControlSite() {
    m_pMouseTip.reset();
    m_pToolTip.reset();
    m_pFocus = m_pHover = m_pTopmost = nullptr;
}

// A missing CWnd, a CWnd without a handle and a handle Windows no longer knows all give null, so
// callers need a single test.
HWND CNWControlSite::GetLiveHostWindow() {
    CWnd* wnd = GetWnd();
    HWND hwnd = wnd ? wnd->GetSafeHwnd() : nullptr;
    return hwnd && ::IsWindow(hwnd) ? hwnd : nullptr;
}

int CNWControlSite::KeyToCommand(UINT virtualKey) {
    // The labels are Windows virtual-key codes. Plus and minus appear twice because the keypad
    // (107, 109) and the main keys (187, 189) send different codes.
    switch (virtualKey) {
        case 13:
        case 113: return kNWCmdActivate;
        case 37:
        case 38: return kNWCmdPrevious;
        case 39:
        case 40: return kNWCmdNext;
        case 45: return kNWCmdInsert;
        case 46: return kNWCmdDelete;
        case 93: return kNWCmdContext;
        case 107:
        case 187: return kNWCmdStepUp;
        case 109:
        case 189: return kNWCmdStepDown;
        case 219: return kNWCmdLargeStepDown;
        case 221: return kNWCmdLargeStepUp;
        default: return kNWCmdNone;
    }
}

void CNWControlSite::GetBoundsOfAll(RECT* bounds) {
    for (CNWControl* c : m_controls) {
        const RECT& r = c->GetRect();
        // Empty bounds are replaced rather than united, or their zero corner would stretch the
        // result. From {0,0,0,0}, controls {10,10,50,30} and {40,5,90,25} give {10,5,90,30}.
        // Non-empty starting bounds stay part of the union.
        if (bounds->right <= bounds->left || bounds->bottom <= bounds->top) {
            *bounds = r;
        } else if (r.right > r.left && r.bottom > r.top) {
            bounds->left = std::min(bounds->left, r.left);
            bounds->top = std::min(bounds->top, r.top);
            bounds->right = std::max(bounds->right, r.right);
            bounds->bottom = std::max(bounds->bottom, r.bottom);
        }
    }
}

void CNWControlSite::UpdateAll() {
    for (CNWControl* c : m_controls) c->Update();
}

void CNWControlSite::DrawAll(CDC* dc) {
    auto drawIfShown = [dc](CNWControl* c) {
        if (c->IsVisible() && dc->RectVisible(&c->GetRect())) c->Draw(dc);
    };
    for (CNWControl* c : m_controls) {
        // Held back so that it paints over its neighbours, matching ControlFromPoint, which asks
        // it first.
        if (c != m_pTopmost) drawIfShown(c);
    }
    if (m_pTopmost) drawIfShown(m_pTopmost);
}

bool CNWControlSite::IsTabStop(CNWControl* control) const {
    return control->IsInputEnabled() && control->GetField(kNWStateTabStop) != 0;
}

void CNWControlSite::EnsureSorted() {
    if (!m_bTabOrderSorted) SortTabOrder();
}

void CNWControlSite::SortTabOrder() {
    // Tops are compared exactly, so one pixel of difference makes another row. Controls at (left
    // 80, top 10), (10, 10) and (0, 30) become (10, 10), (80, 10), (0, 30). Equal corners keep
    // insertion order. The result is reused until InvalidateTabOrder is called.
    std::stable_sort(m_tabOrder.begin(), m_tabOrder.end(), [](CNWControl* a, CNWControl* b) {
        const RECT& ra = a->GetRect();
        const RECT& rb = b->GetRect();
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    m_bTabOrderSorted = TRUE;
}

void CNWControlSite::FocusNextControl() {
    if (m_tabOrder.empty()) return;
    EnsureSorted();
    if (!m_pFocus) SetFocusControl(m_tabOrder.front(), FALSE);
    const int count = static_cast<int>(m_tabOrder.size());
    auto it = std::find(m_tabOrder.begin(), m_tabOrder.end(), m_pFocus);
    // A focus control outside the tab order starts at count, so the first step wraps and the
    // search begins at entry 0.
    int i = it == m_tabOrder.end() ? count : static_cast<int>(it - m_tabOrder.begin());
    int wraps = 0;
    for (;;) {
        ++i;
        if (i >= count) {
            // A second wrap means a full round met no tab stop; entry 0 is then taken so that the
            // loop ends. With three entries and the focus on 1, entries 2, 0, 1 and 2 are tried
            // first.
            if (++wraps == 2) {
                i = 0;
                break;
            }
            i = 0;
        }
        if (IsTabStop(m_tabOrder[static_cast<size_t>(i)])) break;
    }
    SetFocusControl(m_tabOrder[static_cast<size_t>(i)], TRUE);
}

void CNWControlSite::FocusPrevControl() {
    if (m_tabOrder.empty()) return;
    EnsureSorted();
    if (!m_pFocus) SetFocusControl(m_tabOrder.front(), FALSE);
    const int count = static_cast<int>(m_tabOrder.size());
    auto it = std::find(m_tabOrder.begin(), m_tabOrder.end(), m_pFocus);
    // An unlisted focus starts at 0, so the first step wraps to the last entry, which is also the
    // fallback when there is no tab stop.
    int i = it == m_tabOrder.end() ? 0 : static_cast<int>(it - m_tabOrder.begin());
    int wraps = 0;
    for (;;) {
        --i;
        if (i < 0) {
            if (++wraps == 2) {
                i = count - 1;
                break;
            }
            i = count - 1;
        }
        if (IsTabStop(m_tabOrder[static_cast<size_t>(i)])) break;
    }
    SetFocusControl(m_tabOrder[static_cast<size_t>(i)], TRUE);
}

void CNWControlSite::FocusControlByIndex(int index) {
    EnsureSorted();
    if (m_tabOrder.empty()) return;
    const int count = static_cast<int>(m_tabOrder.size());
    // Out-of-range indexes are clamped, then the search runs forward and round: with 4 entries,
    // index 9 tries 3, 0, 1, 2. Only visibility counts here, not IsTabStop; if nothing is visible
    // the front entry gets the focus.
    const int start = std::clamp(index, 0, count - 1);
    CNWControl* found = m_tabOrder.front();
    for (int step = 0; step < count; ++step) {
        CNWControl* c = m_tabOrder[static_cast<size_t>((start + step) % count)];
        if (c->IsVisible()) {
            found = c;
            break;
        }
    }
    SetFocusControl(found, TRUE);
}

void CNWControlSite::FocusFirstControl() {
    EnsureSorted();
    if (!m_tabOrder.empty()) FocusControlByIndex(0);
}

void CNWControlSite::FocusLastControl() {
    EnsureSorted();
    if (!m_tabOrder.empty()) SetFocusControl(m_tabOrder.back(), TRUE);
}

int CNWControlSite::GetFocusIndex() {
    if (!m_pFocus) return -1;
    EnsureSorted();
    auto it = std::find(m_tabOrder.begin(), m_tabOrder.end(), m_pFocus);
    return it == m_tabOrder.end() ? -1 : static_cast<int>(it - m_tabOrder.begin());
}

BOOL CNWControlSite::IsFocusOnFirstTabStop() {
    EnsureSorted();
    CNWControl* first = nullptr;
    for (CNWControl* c : m_tabOrder) {
        if (IsTabStop(c)) {
            first = c;
            break;
        }
    }
    // With no tab stop and no focus both sides are null, so the answer is TRUE.
    return first == m_pFocus;
}

BOOL CNWControlSite::IsFocusOnLastTabStop() {
    EnsureSorted();
    CNWControl* last = nullptr;
    for (auto it = m_tabOrder.rbegin(); it != m_tabOrder.rend(); ++it) {
        if (IsTabStop(*it)) {
            last = *it;
            break;
        }
    }
    return last == m_pFocus;
}

BOOL CNWControlSite::SendValueCommand(int command) {
    return m_pFocus ? m_pFocus->StepValue(command) : FALSE;
}

BOOL CNWControlSite::SendCommandToFocus(int command) {
    return m_pFocus ? m_pFocus->OnCommand(command) : FALSE;
}

COurToolTipCtrl* CNWControlSite::CreateToolTip() {
    if (m_pToolTip && !m_pToolTip->GetSafeHwnd()) {
        // Until the host has a window the object is returned without one, and a later call tries
        // again. Controls added before then have no tool yet, hence the bulk registration.
        if (GetLiveHostWindow()) {
            m_pToolTip->Create(GetWnd(), TTS_ALWAYSTIP);
            RegisterAllTools();
        }
    }
    return m_pToolTip.get();
}

CCtrlMouseTip* CNWControlSite::GetMouseTip() {
    if (!m_pMouseTip) m_pMouseTip = std::make_unique<CCtrlMouseTip>();
    return m_pMouseTip.get();
}

void CNWControlSite::ShowDragCursor(BOOL show) {
    // Windows shows the cursor while the count is zero or more, so a further show would only push
    // the count up. A hide from 0 gives -1 and the matching show gives 0.
    if (show && m_nCursorCount >= 0) return;
    m_nCursorCount = ::ShowCursor(show);
}

void CNWControlSite::CancelDrag() {
    while (m_nCursorCount < 0) {
        const int before = m_nCursorCount;
        ShowDragCursor(TRUE);
        if (m_nCursorCount <= before) break;  // the system count did not move; never spin
    }
    while (m_nCursorCount > 0) {
        const int before = m_nCursorCount;
        ShowDragCursor(FALSE);
        if (m_nCursorCount >= before) break;
    }
    if (m_pMouseTip) m_pMouseTip->Show(FALSE);
    if (m_pFocus) {
        // The edit is ended while the drag state is still set; clearing it first would make this
        // test fail and leave the gesture open.
        if (m_pFocus->GetDragState() != 0) m_pFocus->EndUserEdit();
        m_pFocus->ClearDragState();
    }
}

void CNWControlSite::InvalidateControl(CNWControl* control, const RECT* area) {
    if (!control || control->GetField(kNWStateRedraw) == 0) return;
    HWND hwnd = GetLiveHostWindow();
    if (!hwnd) return;
    ::InvalidateRect(hwnd, area ? area : &control->GetRect(), TRUE);
}

void CNWControlSite::SetFocusControl(CNWControl* control, BOOL /*byUser*/) {
    // Set before ShowFocus, which compares each control with m_pFocus to choose who gains and who
    // loses the focus state. A null control clears the focus.
    m_pFocus = control;
    ShowFocus(1);
}

void CNWControlSite::AddControl(CNWControl* control, BOOL tabStop, BOOL topmost) {
    if (!control) return;
    m_controls.push_back(control);
    if (tabStop) m_tabOrder.push_back(control);
    if (m_pToolTip && m_pToolTip->GetSafeHwnd()) {
        // The callback value makes the tooltip ask for the text when it needs it;
        // AnswerToolTipRequest then finds the control by this id.
        m_pToolTip->AddRectTool(GetWnd(), LPSTR_TEXTCALLBACKW, &control->GetRect(), control->GetId());
    }
    if (topmost) m_pTopmost = control;
    InvalidateTabOrder();
}

void CNWControlSite::DeleteAllControls() {
    // Iterates over a copy, so a change to m_controls during a delete cannot disturb the loop. The
    // controls must have been allocated with new.
    const std::vector<CNWControl*> controls = m_controls;
    for (CNWControl* c : controls) {
        COurToolTipCtrl* tip = CreateToolTip();
        if (tip && tip->GetSafeHwnd() && GetLiveHostWindow()) tip->DelTool(GetWnd(), c->GetId());
        delete c;
    }
    m_controls.clear();
    m_tabOrder.clear();
    m_pFocus = m_pHover = m_pTopmost = nullptr;
    InvalidateTabOrder();
}

// Only forgets the control; deleting it stays with the caller. The control must not be null,
// because its id is read when the tooltip window exists.
void CNWControlSite::RemoveControl(CNWControl* control) {
    if (m_pToolTip && m_pToolTip->GetSafeHwnd()) m_pToolTip->DelTool(GetWnd(), control->GetId());
    if (m_pFocus == control) m_pFocus = nullptr;
    if (m_pHover == control) m_pHover = nullptr;
    if (m_pTopmost == control) m_pTopmost = nullptr;
    std::erase(m_controls, control);
    std::erase(m_tabOrder, control);
    InvalidateTabOrder();
}

void CNWControlSite::RegisterAllTools() {
    if (!GetLiveHostWindow() || !m_pToolTip || !m_pToolTip->GetSafeHwnd()) return;
    for (CNWControl* c : m_controls) {
        m_pToolTip->AddRectTool(GetWnd(), LPSTR_TEXTCALLBACKW, &c->GetRect(), c->GetId());
    }
}

BOOL CNWControlSite::FocusControlAt(const POINT& point) {
    CNWControl* c = ControlFromPoint(point);
    SetFocusControl(c, FALSE);
    return c != nullptr;
}

CNWControl* CNWControlSite::ControlFromId(UINT id) {
    for (CNWControl* c : m_controls) {
        if (c->GetId() == id) return c;
    }
    return nullptr;
}

CNWControl* CNWControlSite::ControlFromPoint(const POINT& point) {
    if (m_pTopmost && m_pTopmost->HitTest(&point)) return m_pTopmost;
    for (CNWControl* c : m_controls) {
        if (c->HitTest(&point)) return c;
    }
    return nullptr;
}

void CNWControlSite::TrackMouseHover(const POINT& point) {
    // A control being dragged keeps the hover even when the pointer passes over others.
    if (m_pHover && m_pHover->GetDragState() != 0) return;
    CNWControl* c = ControlFromPoint(point);
    if (c == m_pHover) return;
    if (m_pHover) {
        m_pHover->OnMouseLeave();
    } else if (HWND hwnd = GetLiveHostWindow()) {
        // TME_LEAVE is a one-time request, so it is made again whenever the pointer reaches a
        // control from none. Moving straight between controls relies on the request already
        // pending.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        ::TrackMouseEvent(&track);
    }
    if (c) c->OnMouseEnter();
    m_pHover = c;
}

void CNWControlSite::OnHostMouseLeave() {
    if (m_pHover) m_pHover->OnMouseLeave();
    m_pHover = nullptr;
}

void CNWControlSite::ShowFocus(int state) {
    for (CNWControl* c : m_controls) {
        if (c == m_pFocus) c->SetFocusState(state, TRUE);
        else if (c->GetField(kNWStateFocus) != 0) c->SetFocusState(0, TRUE);
    }
}

BOOL CNWControlSite::AnswerToolTipRequest(NMHDR* header) {
    if (!header || header->code != TTN_GETDISPINFOW) return FALSE;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // Unknown ids and hidden or disabled controls keep this empty text, for which no tip appears;
    // the request still counts as answered.
    info->szText[0] = 0;
    info->lpszText = info->szText;
    CNWControl* c = ControlFromId(static_cast<UINT>(header->idFrom));
    if (c && c->IsVisible() && c->IsInputEnabled()) {
        CString text;
        c->GetToolTipText(&text);
        // szText holds 80 characters, so a text of 120 is cut to 79 plus the terminator.
        const int n = std::min(text.GetLength(), 79);
        std::copy(text.GetString(), text.GetString() + n, info->szText);
        info->szText[n] = 0;
    }
    return TRUE;
}

void CNWControlSite::AdvanceLayout(CNWControl* control, POINT* position, int xFactor, int yFactor) {
    control->SetPosition(position, FALSE);
    SIZE size{};
    control->GetSize(&size);
    // Factors 1 and 0 lay out a row: from (10, 5), a control 40 wide moves the position to (50,
    // 5).
    position->x += size.cx * xFactor;
    position->y += size.cy * yFactor;
}
