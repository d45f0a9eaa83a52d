// The strip panes' base: layout, scrolling, hints, meters, keyboard navigation, strip drag and
// the pane's saved state.
#include "ui/views/console/mixer_base_view.h"

#include <algorithm>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/colour.h"
#include "platform/system/thread.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_manager.h"

namespace {

// Document hints the base acts on.
constexpr int kHintMetersA = 8, kHintMetersB = 9, kHintStamp = 14, kHintStripGone = 19;
constexpr int kHintBusesChanged = 21, kHintSendsChanged = 22, kHintSysColours = 26;
constexpr int kHintMetersStop = 30, kHintMetersRestart = 31;
constexpr int kSendModule = 4;
constexpr int kPaneColour = 142;

// The function-local static is built on first use, so a pane can register whatever the static
// initialisation order. The constructor inserts and the destructor erases, which keeps dead panes
// out of the broadcasts.
std::set<CMixerBaseView*>& Panes() {
    static std::set<CMixerBaseView*> panes;
    return panes;
}

// Holds the strip-list lock for a scope.
class PaneListHold {
public:
    explicit PaneListHold(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~PaneListHold() { m_lock.Leave(); }
    // Copying is barred because a second destructor would call Leave() once more than Enter() was
    // called.
    PaneListHold(const PaneListHold&) = delete;
    PaneListHold& operator=(const PaneListHold&) = delete;

private:
    CRecursiveLock& m_lock;
};

// With no application object the fallback is used, so timers can still be started with a usable
// period.
int IniSetting(const char16_t* key, int fallback) {
    const CBaseApp* app = GetBaseApp();
    return app ? app->GetIniInt(key, fallback) : fallback;
}

void DestroyStrip(CMixerBaseStrip* strip) {
    if (!strip)
        return;
    // The window goes before the C++ object, while the object is still there to receive its
    // destruction messages.
    if (strip->GetSafeHwnd())
        strip->DestroyWindow();
    delete strip;
}

}  // namespace

// ---------------------------------------------------------------- life

const std::set<CMixerBaseView*>& CMixerBaseView::LivePanes() { return Panes(); }

CMixerBaseView::CMixerBaseView() : m_meterOpts2(DefaultMeterOpts(0)), m_meterOpts(DefaultMeterOpts(0)) {
    Panes().insert(this);
    // These handlers are reached through WM_COMMAND, which is also how OnKeyDown sends Tab and
    // Ctrl+arrow. A menu or accelerator using the same ids therefore takes the same path.
    onCommand(kCmdNextControl, [this] { OnNextControl(); });
    onCommand(kCmdPrevControl, [this] { OnPrevControl(); });
    onCommand(kCmdNextStrip, [this] { OnNextStrip(); });
    onCommand(kCmdPrevStrip, [this] { OnPrevStrip(); });
    // The commands stay enabled even without an active strip; each handler then returns without
    // doing anything.
    for (UINT id : {kCmdPrevControl, kCmdNextControl, kCmdNextStrip, kCmdPrevStrip})
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

CMixerBaseView::~CMixerBaseView() {
    // The timer is stopped before the strips are deleted, so no new meter tick is asked for while
    // the list is taken down. Leaving the pane set comes last.
    StopMeterTimer();
    DestroyAllStrips();
    Panes().erase(this);
}

void CMixerBaseView::AttachFrame(IMixerFrameOwner* frame, CMixerManager* manager) {
    // Both pointers are borrowed: the destructor does not delete them. Either may be null, and the
    // methods that use them fall back or skip that step.
    m_pFrame = frame;
    m_pManager = manager;
}

// Gives null when there is no document or when it is of another class, so callers that use the
// result must test it.
CQuorvaneDoc* CMixerBaseView::GetProjectDocument() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

UINT CMixerBaseView::MeterMessage() {
    // Windows returns the same id for the same string for the whole session, so one registration
    // kept in a static serves each pane.
    static const UINT message = ::RegisterWindowMessageW(u"console_pane_meters");
    return message;
}

void CMixerBaseView::DestroyAllStrips() {
    // The lock keeps PollMeters and OnScheduleTimer, which both use TryEnter, out until the list
    // is empty. The active pointer refers to one of these strips and has to be cleared with them.
    PaneListHold hold(m_lock);
    for (CMixerBaseStrip* s : m_strips)
        DestroyStrip(s);
    m_strips.clear();
    m_pActiveStrip = nullptr;
}

// ---------------------------------------------------------------- the manager's records

BOOL CMixerBaseView::IsShown(CMixerBaseStrip* strip) const {
    // A null strip, a missing manager or a failed query all count as hidden, so callers can pass
    // list entries without testing them first.
    BOOL shown = FALSE;
    if (!strip || !m_pManager || FAILED(m_pManager->IsStripShown(static_cast<std::int32_t>(strip->GetStripId()), &shown)))
        return FALSE;
    return shown ? TRUE : FALSE;
}

std::int32_t CMixerBaseView::WidthStateOf(CMixerBaseStrip* strip) const {
    // Mode 1 is the fallback in both failure cases: it is returned even if the failed call had
    // already written something to mode.
    std::int32_t mode = 1;
    if (!strip || !m_pManager || FAILED(m_pManager->GetStripWidthMode(static_cast<std::int32_t>(strip->GetStripId()), &mode)))
        return 1;
    return mode;
}

int CMixerBaseView::CountShownStrips() {
    return static_cast<int>(std::count_if(m_strips.begin(), m_strips.end(), [this](CMixerBaseStrip* s) { return IsShown(s); }));
}

int CMixerBaseView::GetTotalShownWidth() {
    int width = 0;
    for (CMixerBaseStrip* s : m_strips)
        if (IsShown(s))
            width += s->GetStripWidth(WidthStateOf(s));
    return width;
}

int CMixerBaseView::ShownStripAt(int n) {
    // Turns a position among the shown strips into an index in m_strips. The && lets n drop only
    // on a shown strip: with shown, hidden, shown and n = 1, the first strip lowers n to 0, the
    // hidden one is passed over and the result is 2. Past the end the result is -1.
    if (n < 0)
        return -1;
    for (std::size_t i = 0; i < m_strips.size(); ++i)
        if (IsShown(m_strips[i]) && n-- == 0)
            return static_cast<int>(i);
    return -1;
}

int CMixerBaseView::IndexOfStrip(CMixerBaseStrip* strip, BOOL shownOnly) {
    // The inverse of ShownStripAt when shownOnly is set. For the third strip of shown, hidden,
    // shown it gives 1, or 2 with shownOnly off. A hidden strip gives -1 in shownOnly mode, which
    // is how the Activate methods refuse to start from one.
    int shownPos = 0;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        const bool shown = IsShown(m_strips[i]);
        if (m_strips[i] == strip) {
            if (!shownOnly)
                return static_cast<int>(i);
            return shown ? shownPos : -1;
        }
        if (shown)
            ++shownPos;
    }
    return -1;
}

void CMixerBaseView::CountMaxSends() {
    // The result is a cached value: it stays as it is until this runs again, so a change in the
    // strips' sends must be followed by a call, as OnUpdate does for the bus and send hints.
    m_nMaxSends = 0;
    for (CMixerBaseStrip* s : m_strips)
        if (s)
            m_nMaxSends = std::max(m_nMaxSends, static_cast<int>(s->GetSends().size()));
}

int CMixerBaseView::GetVisibleSendCount() {
    int rows = 0;
    if (m_pManager) {
        const std::int32_t state = m_pManager->GetModuleState(kSendModule);
        // The module state sets the upper limit: 0 gives no rows, 1 gives two and any other value
        // gives four. The limit is then cut to the largest send count, so state 2 with at most
        // three sends gives 3. Without a manager the answer is 0.
        rows = state == 0 ? 0 : state == 1 ? 2 : 4;
    }
    return std::min(m_nMaxSends, rows);
}

// ---------------------------------------------------------------- layout and scrolling

int CMixerBaseView::ClientWidth() const {
    RECT rc{};
    GetClientRect(&rc);
    return rc.right - rc.left;
}

void CMixerBaseView::LayoutStrips(BOOL relayoutControls) {
    if (m_strips.empty())
        return;
    RECT client{};
    GetClientRect(&client);
    // Strip windows are placed by hand in client coordinates, so the scroll offset is subtracted
    // here. With an offset of 100 the first strip starts at x = -100.
    int left = client.left - m_ptScroll.x;
    const int top = client.top - m_ptScroll.y;
    const int clientHeight = client.bottom - client.top;
    const int stripHeight = m_pManager ? m_pManager->GetStripsHeight() : 0;
    for (CMixerBaseStrip* s : m_strips) {
        if (!s || !s->GetSafeHwnd())
            continue;
        // A hidden strip does not advance left, so its neighbours close up. StripIndexAtX and
        // GetTotalShownWidth skip hidden strips too and must stay in step with this.
        if (!IsShown(s)) {
            s->ShowWindow(SW_HIDE);
            continue;
        }
        const int width = s->GetStripWidth(WidthStateOf(s));
        // The strip fills the pane when the pane is taller than the height the manager asks for,
        // and keeps that full height when the pane is shorter, leaving the rest to vertical
        // scrolling.
        const int height = std::max(clientHeight, stripHeight);
        s->ShowWindow(SW_SHOW);
        s->SetWindowPos(nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // Scrolling and resizing pass FALSE, which moves the windows without asking each strip to
        // lay out its controls again.
        if (relayoutControls)
            s->RecalcLayout();
        left += width;
    }
}

void CMixerBaseView::RecalcLayout() {
    LayoutStrips(TRUE);
    UpdateScrollSizes();
}

void CMixerBaseView::RestartMetersAndLayout() {
    EnableStripMeters(TRUE);
    LayoutStrips(TRUE);
}

void CMixerBaseView::UpdateScrollSizes() {
    // The height of 1 stands in until both the frame and the manager are attached.
    int height = 1;
    if (m_pFrame && m_pManager)
        height = std::max(0, m_pManager->GetStripsHeight());
    SetScrollSizes(SIZE{GetTotalShownWidth(), height});
    if (m_pFrame)
        m_pFrame->RecalcPanes();
}

void CMixerBaseView::RefreshLayout() {
    // Looks are refreshed before the layout, so the widths and control positions are worked out
    // from the strips' new state.
    for (CMixerBaseStrip* s : m_strips)
        if (s)
            s->RefreshLooks();
    LayoutStrips(TRUE);
    UpdateScrollSizes();
    if (m_pFrame)
        m_pFrame->RecalcPanes();
}

void CMixerBaseView::ScrollToPosition(POINT position) {
    // The outer max matters: when the strips are narrower than the pane the difference is
    // negative, and std::clamp needs its low bound not to exceed the high one. Strips of 600 in a
    // pane of 400 allow 0 to 200.
    const int maxX = std::max(0, GetTotalShownWidth() - ClientWidth());
    position.x = std::clamp(static_cast<int>(position.x), 0, maxX);
    // The vertical offset is kept from going negative but has no upper bound here, so the caller
    // must pass a sensible y.
    position.y = std::max(0, static_cast<int>(position.y));
    if (position.x == m_ptScroll.x && position.y == m_ptScroll.y)
        return;
    // The offset has to be stored before LayoutStrips, which reads it to place the windows.
    m_ptScroll = position;
    LayoutStrips(FALSE);
    Invalidate(TRUE);
}

void CMixerBaseView::ScrollByX(int dx) {
    if (dx == 0)
        return;
    ScrollToPosition(POINT{m_ptScroll.x + dx, m_ptScroll.y});
    // Paints at once instead of waiting for the queue to empty, so repeated scrolling during a
    // drag stays visible.
    UpdateWindow();
}

int CMixerBaseView::StripIndexAtX(int x) {
    // x is measured from the left edge of the first shown strip, not from the pane, so callers add
    // m_ptScroll.x to a client position. The ranges are half open: with two strips of width 80, x
    // = 79 is the first and x = 80 the second. Beyond the last strip the result is -1.
    int left = 0;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        CMixerBaseStrip* s = m_strips[i];
        if (!IsShown(s))
            continue;
        const int width = s->GetStripWidth(WidthStateOf(s));
        if (x >= left && x < left + width)
            return static_cast<int>(i);
        left += width;
    }
    return -1;
}

BOOL CMixerBaseView::IsStripOnScreen(CMixerBaseStrip* strip) {
    if (!strip || !strip->GetSafeHwnd() || !strip->IsWindowVisible())
        return FALSE;
    RECT s{}, c{};
    strip->GetWindowRect(&s);
    GetClientRect(&c);
    POINT tl{c.left, c.top}, br{c.right, c.bottom};
    ::ClientToScreen(m_hWnd, &tl);
    ::ClientToScreen(m_hWnd, &br);
    // Only the horizontal overlap is tested, and the comparisons are strict, so a strip that just
    // touches the pane's edge is off screen. A strip scrolled out vertically still counts as on
    // screen.
    return s.right > tl.x && s.left < br.x ? TRUE : FALSE;
}

COLORREF CMixerBaseView::GetBackgroundColour() const {
    return DarkenColor(ShadeColor(GetColorFromTable(kPaneColour), 0.2), 0.5);
}

void CMixerBaseView::OnDraw(CDC* dc) {
    if (!dc)
        return;
    RECT client{};
    GetClientRect(&client);
    // Starting at the client's left edge means that the whole pane is filled when no strip is
    // shown.
    int fillLeft = client.left;
    // Strips are laid out left to right in list order, so the first shown one found from the back
    // marks where the bare background begins. WM_ERASEBKGND is answered without painting, which
    // leaves that area to this method.
    for (auto it = m_strips.rbegin(); it != m_strips.rend(); ++it) {
        if (*it && (*it)->GetSafeHwnd() && IsShown(*it)) {
            RECT r{};
            (*it)->GetWindowRect(&r);
            POINT p{r.right, r.top};
            ::ScreenToClient(m_hWnd, &p);
            fillLeft = p.x;
            break;
        }
    }
    if (fillLeft > client.right)
        return;
    const int saved = ::SaveDC(dc->GetSafeHdc());
    const HBRUSH brush = ::CreateSolidBrush(GetBackgroundColour());
    const RECT fill{fillLeft, client.top, client.right, client.bottom};
    ::FillRect(dc->GetSafeHdc(), &fill, brush);
    ::DeleteObject(brush);
    ::RestoreDC(dc->GetSafeHdc(), saved);
}

// ---------------------------------------------------------------- active strip and focus

void CMixerBaseView::SetActiveStrip(CMixerBaseStrip* strip, BOOL notify) {
    // The old strip is switched off first, so passing the strip that is already active turns it
    // off and on again. Null just clears the active strip.
    if (m_pActiveStrip)
        m_pActiveStrip->SetActive(FALSE, notify);
    if (strip) {
        if (notify) {
            // Listeners are told before m_pActiveStrip changes, so one that asks during Notify
            // still sees the previous strip. OnUpdate ignores this hint, so a pane does not react
            // to its own message.
            if (CQuorvaneDoc* doc = GetProjectDocument())
                doc->Notify(nullptr, kHintActiveStrip, static_cast<std::intptr_t>(strip->GetStripId()));
        }
        strip->SetActive(TRUE, notify);
    }
    m_pActiveStrip = strip;
}

void CMixerBaseView::OnStripControlFocus(CMixerBaseStrip* strip) {
    if (!strip || !strip->GetSafeHwnd())
        return;
    RECT r{};
    strip->GetWindowRect(&r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(m_hWnd, &tl);
    ::ScreenToClient(m_hWnd, &br);
    const int w = r.right - r.left;
    int step = 0;
    // A strip may be cut off by up to a quarter of its width before the pane moves, and then it
    // moves by one full strip width. For a width of 80, a left edge at -20 is left alone and one
    // at -21 scrolls back by 80.
    if (tl.x < -(w / 4))
        step = -w;
    else if (br.x - ClientWidth() > w / 4)
        step = w;
    else
        return;
    int x = std::max(0, static_cast<int>(m_ptScroll.x) + step);
    // The upper limit is negative when the strips are narrower than the pane; the max on the next
    // line brings that back to 0.
    x = std::min(x, GetTotalShownWidth() - ClientWidth());
    m_ptScroll.x = std::max(0, x);
    LayoutStrips(FALSE);
    Invalidate(TRUE);
    UpdateWindow();
}

void CMixerBaseView::EnsureFocusVisible(CMixerBaseStrip* strip) {
    if (!strip || !strip->GetSafeHwnd())
        return;
    // Unlike OnStripControlFocus there is no tolerance: the pane scrolls by exactly the hidden
    // amount. A strip ending 30 pixels past the right edge gives dx = 30. The right edge is tested
    // first, so it wins for a strip wider than the pane.
    RECT s{}, c{};
    strip->GetWindowRect(&s);
    GetClientRect(&c);
    POINT tl{c.left, c.top}, br{c.right, c.bottom};
    ::ClientToScreen(m_hWnd, &tl);
    ::ClientToScreen(m_hWnd, &br);
    int dx = 0;
    if (s.right > br.x)
        dx = s.right - br.x;
    else if (s.left < tl.x)
        dx = s.left - tl.x;
    int dy = 0;
    if (CNWControl* focus = strip->GetFocusControl()) {
        const RECT& fr = focus->GetRect();
        // The control's rectangle is relative to its strip, so the strip's screen top is added to
        // compare it with the pane's screen edges.
        const int top = fr.top + s.top;
        const int bottom = fr.bottom + s.top;
        if (bottom > br.y)
            dy = bottom - br.y;
        else if (top < tl.y)
            dy = top - tl.y;
    }
    if (dx != 0)
        ScrollByX(dx);
    // Vertical movement goes through the frame rather than through this pane's own offset, while
    // horizontal movement stays local.
    if (dy != 0 && m_pFrame)
        m_pFrame->ScrollPanesBy(dy);
}

// ---------------------------------------------------------------- keyboard navigation

void CMixerBaseView::ActivateNextStrip(CMixerBaseStrip* strip) {
    // Hidden strips are skipped by working in shown positions. After the last one the walk wraps
    // to position 0, so a single shown strip leads back to its own first control.
    const int pos = IndexOfStrip(strip, TRUE);
    if (pos < 0)
        return;
    int next = ShownStripAt(pos + 1);
    if (next < 0)
        next = ShownStripAt(0);
    if (next < 0)
        return;
    m_strips[next]->FocusFirstControl();
    SetActiveStrip(m_strips[next], TRUE);
}

void CMixerBaseView::ActivatePrevStrip(CMixerBaseStrip* strip) {
    const int pos = IndexOfStrip(strip, TRUE);
    if (pos < 0)
        return;
    const int prev = pos > 0 ? ShownStripAt(pos - 1) : ShownStripAt(CountShownStrips() - 1);
    if (prev < 0)
        return;
    // Going backwards lands on the last control, so repeated Shift+Tab visits the controls in the
    // exact reverse of Tab. From the first shown strip it wraps to the last.
    m_strips[prev]->FocusLastControl();
    SetActiveStrip(m_strips[prev], TRUE);
}

namespace {

// Walks the list from the strip in one direction (wrapping) to the first shown strip that takes a
// control of the same identity; the strip reached (the start when none takes it) becomes active.
void FocusSameControlWalk(CMixerBaseView* pane, CMixerBaseStrip* strip, const GUID* paramId,
                          const GUID* controlId, int index, int direction) {
    const auto& strips = pane->GetStrips();
    const int count = static_cast<int>(strips.size());
    const int start = pane->IndexOfStrip(strip, FALSE);
    if (!strip || start < 0 || count == 0)
        return;
    // Adding count keeps the sum from going negative when direction is -1: from 0 with four
    // strips, (0 - 1 + 4) % 4 gives 3.
    auto step = [&](int i) { return (i + direction + count) % count; };
    int i = step(start);
    // This first pass finds out whether another strip is shown at all. If not, the method returns
    // before SetActiveStrip, so nothing is switched off and on and no hint is sent.
    while (i != start && !pane->IsShown(strips[i]))
        i = step(i);
    if (i == start)
        return;
    // A strip that cannot take the matching control is passed over. After a full circle i equals
    // start again, and the line below the loop then makes the starting strip active once more.
    while (i != start) {
        if (pane->IsShown(strips[i]) && strips[i]->FocusMatchingControl(paramId, controlId, index))
            break;
        i = step(i);
    }
    pane->SetActiveStrip(strips[i], TRUE);
}

}  // namespace

void CMixerBaseView::FocusSameControlNext(CMixerBaseStrip* strip, const GUID* paramId, const GUID* controlId, int index) {
    FocusSameControlWalk(this, strip, paramId, controlId, index, 1);
}

void CMixerBaseView::FocusSameControlPrev(CMixerBaseStrip* strip, const GUID* paramId, const GUID* controlId, int index) {
    FocusSameControlWalk(this, strip, paramId, controlId, index, -1);
}

void CMixerBaseView::OnNextControl() {
    CMixerBaseStrip* s = m_pActiveStrip;
    if (!s)
        return;
    if (!s->IsFocusOnLastTabStop())
        s->FocusNextControl();
    else
        ActivateNextStrip(s);
    // The member is read again instead of using s, because ActivateNextStrip may have made another
    // strip active.
    EnsureFocusVisible(m_pActiveStrip);
}

void CMixerBaseView::OnPrevControl() {
    CMixerBaseStrip* s = m_pActiveStrip;
    if (!s)
        return;
    if (!s->IsFocusOnFirstTabStop())
        s->FocusPrevControl();
    else
        ActivatePrevStrip(s);
    EnsureFocusVisible(m_pActiveStrip);
}

void CMixerBaseView::OnNextStrip() {
    CMixerBaseStrip* s = m_pActiveStrip;
    if (!s)
        return;
    CNWControl* focus = s->GetFocusControl();
    // Without a focused control there is no identity to match, so the first press puts the focus
    // in the current strip and does not move to the next one.
    if (!focus) {
        s->FocusFirstControl();
        return;
    }
    GUID param{}, control{};
    int index = -1;
    // The identity must be read before the walk moves the focus. It names the control by two ids
    // and an index, which lets another strip find its own counterpart.
    s->GetControlIdentity(focus, &param, &control, &index);
    FocusSameControlNext(s, &param, &control, index);
    EnsureFocusVisible(m_pActiveStrip);
}

void CMixerBaseView::OnPrevStrip() {
    CMixerBaseStrip* s = m_pActiveStrip;
    if (!s)
        return;
    CNWControl* focus = s->GetFocusControl();
    if (!focus) {
        s->FocusFirstControl();
        return;
    }
    GUID param{}, control{};
    int index = -1;
    s->GetControlIdentity(focus, &param, &control, &index);
    FocusSameControlPrev(s, &param, &control, index);
    EnsureFocusVisible(m_pActiveStrip);
}

BOOL CMixerBaseView::OnKeyDown(UINT key) {
    // The pane's own navigation keys: Tab and Shift+Tab walk the controls, Ctrl+Right and
    // Ctrl+Left move to the same control of the next or previous strip.
    const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    UINT nav = 0;
    if (key == VK_TAB)
        nav = shift ? kCmdPrevControl : kCmdNextControl;
    else if (ctrl && key == VK_RIGHT)
        nav = kCmdNextStrip;
    else if (ctrl && key == VK_LEFT)
        nav = kCmdPrevStrip;
    if (nav != 0) {
        // SendMessage returns after the command has run, so the focus has already moved when the
        // key is reported as handled.
        SendMessage(WM_COMMAND, nav, 0);
        return TRUE;
    }
    if (!m_pActiveStrip)
        return FALSE;
    const int command = m_pActiveStrip->KeyToCommand(key);
    // While a strip is active, a key without a command is still reported as handled, and
    // WindowProc then does not pass it to the base class.
    if (command == 0)
        return TRUE;
    // The pane brings the focused control into view when the strip reports that it did not take
    // the command as a value change.
    if (!m_pActiveStrip->SendValueCommand(command))
        EnsureFocusVisible(m_pActiveStrip);
    return TRUE;
}

BOOL CMixerBaseView::OnKeyUp(UINT key) {
    if (!m_pActiveStrip)
        return FALSE;
    const int command = m_pActiveStrip->KeyToCommand(key);
    // In contrast to OnKeyDown, a key that maps to no command, or that the focus does not take, is
    // reported as unhandled and goes on to the base class.
    return command != 0 && m_pActiveStrip->SendCommandToFocus(command) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- strip drag

void CMixerBaseView::BeginStripDragAt(CMixerBaseStrip*, POINT screen) {
    // State 1 means pressed but not yet dragging; OnMouseMoveDrag raises it to 2.
    m_nDragState = 1;
    ::ScreenToClient(m_hWnd, &screen);
    // x is kept with the scroll offset added, so it still names the same strip if the pane scrolls
    // meanwhile: a press at 50 with an offset of 200 is stored as 250. y stays a client position.
    m_ptPress = POINT{screen.x + m_ptScroll.x, screen.y};
    ::SetCapture(m_hWnd);
}

void CMixerBaseView::SetDragCursor() { ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(kDragCursor))); }

void CMixerBaseView::HighlightDropTarget(int index) {
    // One pass both sets the new target and clears the old one. An index of -1 matches no strip
    // and so removes the highlight everywhere.
    for (std::size_t i = 0; i < m_strips.size(); ++i)
        if (m_strips[i])
            m_strips[i]->SetHighlighted(static_cast<int>(i) == index ? TRUE : FALSE);
}

void CMixerBaseView::MoveStrip(int, int) {}

void CMixerBaseView::OnMouseMoveDrag(UINT, POINT point) {
    if (m_nDragState == 1) {
        const int dx = point.x + m_ptScroll.x - m_ptPress.x;
        const int dy = point.y - m_ptPress.y;
        if (std::abs(dx) >= kDragThreshold || std::abs(dy) >= kDragThreshold) {
            // The source is looked up from the press position, not from where the mouse is now,
            // since the pointer may have crossed into a neighbour before reaching the threshold. A
            // press outside the strips gives -1 and the drag stays in state 1.
            m_nDragFrom = StripIndexAtX(m_ptPress.x);
            if (m_nDragFrom != -1) {
                m_nDragState = 2;
                SetDragCursor();
            }
        }
        return;
    }
    const int idx = StripIndexAtX(point.x + m_ptScroll.x);
    const int width = ClientWidth();
    // Outside the pane's sides the scroll speed grows with distance: 50 pixels past the right edge
    // scrolls by 5, and -50 scrolls by -5. Integer division makes anything under 10 pixels scroll
    // by 0. Past the last strip idx is -1 and scrolling stops.
    if (idx != -1 && (point.x > width || point.x < 0))
        ScrollByX((point.x > width ? point.x - width : point.x) / 10);
    HighlightDropTarget(idx);
}

void CMixerBaseView::OnLButtonUpDrag(UINT, POINT point) {
    // Without the capture that BeginStripDragAt took, this release does not belong to a strip drag
    // and is left alone.
    if (::GetCapture() != m_hWnd)
        return;
    ::ReleaseCapture();
    ::ClipCursor(nullptr);
    m_ptPress = POINT{-1, -1};
    // The button came up before a drag began, so it was a plain click and there is nothing to
    // move.
    if (m_nDragState == 1) {
        m_nDragState = 0;
        return;
    }
    if (m_nDragState != 2)
        return;
    HighlightDropTarget(-1);
    m_nDragState = 0;
    if (m_nDragFrom < 0)
        return;
    m_nDragTo = StripIndexAtX(point.x + m_ptScroll.x);
    // Local copies let the members be reset before MoveStrip is called, so it starts with no drag
    // pending.
    const int from = m_nDragFrom;
    const int to = m_nDragTo;
    m_nDragFrom = -1;
    m_nDragTo = -1;
    if (from != to && from != -1 && to != -1)
        MoveStrip(from, to);
}

// ---------------------------------------------------------------- hints

void CMixerBaseView::ForwardHint(int hint, std::intptr_t key) {
    // A copy: a strip's hint handling may lead to a rebuild of the list.
    const std::vector<CMixerBaseStrip*> strips = m_strips;
    // A negative key reaches every strip; any other key reaches just the strip with that id, so
    // key 0 means strip 0 and not all of them.
    for (CMixerBaseStrip* s : strips)
        if (s && (key < 0 || static_cast<std::intptr_t>(s->GetStripId()) == key))
            s->OnMixerHint(hint);
}

void CMixerBaseView::ForwardRefreshStamp(std::int32_t stamp) {
    // Strips out of view are skipped, so they do not take up this stamp's values here.
    for (CMixerBaseStrip* s : m_strips)
        if (s && IsStripOnScreen(s))
            s->RefreshFromParams(&stamp);
}

void CMixerBaseView::DestroyStripWithId(std::int32_t id) {
    {
        // The inner scope ends the lock before the layout is redone. If the id is unknown the
        // method returns early and the layout is left untouched.
        PaneListHold hold(m_lock);
        const auto it = std::find_if(m_strips.begin(), m_strips.end(),
                                     [id](CMixerBaseStrip* s) { return s && static_cast<std::int32_t>(s->GetStripId()) == id; });
        if (it == m_strips.end())
            return;
        CMixerBaseStrip* gone = *it;
        // The strip leaves the list and the active pointer is cleared before it is deleted, so
        // messages sent while its window is destroyed cannot find it through either.
        m_strips.erase(it);
        if (m_pActiveStrip == gone)
            m_pActiveStrip = nullptr;
        DestroyStrip(gone);
    }
    LayoutStrips(FALSE);
}

void CMixerBaseView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // The object argument carries a plain number, a strip id or a stamp depending on the hint, and
    // is not dereferenced here.
    const auto value = reinterpret_cast<std::intptr_t>(object);
    switch (hint) {
        case kHintMetersA:
        case kHintMetersB:
            EnableStripMeters(TRUE);
            ForwardHint(static_cast<int>(hint), value);
            break;
        case kHintStamp: ForwardRefreshStamp(static_cast<std::int32_t>(value)); break;
        case kHintStripGone: DestroyStripWithId(static_cast<std::int32_t>(value)); break;
        case kHintBusesChanged:
        case kHintSendsChanged:
            ForwardHint(static_cast<int>(hint), value);
            // The strips get the hint first so that their send lists are current when the maximum
            // is counted, and the layout follows.
            CountMaxSends();
            LayoutStrips(TRUE);
            break;
        case kHintSysColours:
            Invalidate(TRUE);
            ForwardHint(kHintSysColours, value);
            break;
        case kHintMetersStop: StopMeterTimer(); break;
        case kHintMetersRestart:
            // Meters are switched off and on again so that strips whose meters were already
            // enabled also go through a fresh start. StartMeterTimer does nothing if the timer is
            // still running.
            EnableStripMeters(FALSE);
            EnableStripMeters(TRUE);
            ForwardHint(kHintMetersRestart, value);
            StartMeterTimer();
            break;
        // These hints are listed to keep them out of the default branch, which would forward them
        // to the strips.
        case 36:
        case 38:
        case 39:
        case kHintActiveStrip: break;
        default: ForwardHint(static_cast<int>(hint), value); break;
    }
}

void CMixerBaseView::AfterRefreshAll() {
    for (CMixerBaseStrip* s : m_strips)
        if (s)
            s->OnAfterRefresh();
}

// The base builds no strips. OnInitialUpdate and LoadState ignore the result and carry on with
// whatever m_strips holds.
HRESULT CMixerBaseView::RebuildStrips() { return E_ACCESSDENIED; }

void CMixerBaseView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    // When the frame has saved view data the rebuild is skipped here; LoadState does its own
    // rebuild after reading the state.
    if (!m_pFrame || !m_pFrame->HasViewData())
        RebuildStrips();
    EnableStripMeters(TRUE);
    // The meter and EQ timers are not started here but when this timer fires, handled under
    // WM_TIMER.
    SetTimer(kStartTimer, kStartDelayMs);
    UpdateScrollSizes();
    m_bInitialized = TRUE;
}

// ---------------------------------------------------------------- meters and EQ plots

std::uint32_t CMixerBaseView::MeterPeriodFromSetting(int value) {
    // The value is clamped as unsigned, so a negative setting wraps to a huge number and ends at
    // the upper limit: 40 becomes 50, 100 stays, and -1 becomes 500.
    return std::clamp(static_cast<std::uint32_t>(value), 50u, 500u);
}

std::uint32_t CMixerBaseView::EqPeriodFromSetting(int value) {
    return std::clamp(static_cast<std::uint32_t>(value), 50u, 1000u);
}

void CMixerBaseView::EnableStripMeters(BOOL on) {
    PaneListHold hold(m_lock);
    for (CMixerBaseStrip* s : m_strips)
        if (s)
            s->EnableMeters(on);
}

HRESULT CMixerBaseView::StartMeterTimer() {
    // A non-zero id means that a timer is already registered, so repeated starts are harmless and
    // answer S_FALSE.
    if (m_nMeterTimerId != 0)
        return S_FALSE;
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    m_pScheduleThread = &thread;
    if (!thread.IsRunning())
        return E_FAIL;
    // The window handle is stored before the timer is added, because the first tick may come
    // before AddTimer returns.
    m_hWndForTimer.store(m_hWnd);
    std::uint32_t id = 0;
    const std::uint32_t period = MeterPeriodFromSetting(IniSetting(u"VUMeterPeriod", 40));
    if (!thread.AddTimer(this, period, &id, false) || id == 0)
        return E_FAIL;
    m_nMeterTimerId = id;
    // OnScheduleTimer compares against this copy, so ticks arriving before this store are dropped.
    m_nTimerIdSeen.store(id);
    return S_OK;
}

HRESULT CMixerBaseView::StopMeterTimer() {
    if (m_nMeterTimerId == 0)
        return S_FALSE;
    // The result is remembered instead of returned at once: the fields below are cleared even when
    // removal fails, so a later StartMeterTimer can register afresh.
    const bool removed = m_pScheduleThread && m_pScheduleThread->RemoveTimer(m_nMeterTimerId);
    Sleep(1);
    m_nTimerIdSeen.store(0);
    m_nMeterTimerId = 0;
    m_pScheduleThread = nullptr;
    return removed ? S_OK : E_FAIL;
}

void CMixerBaseView::OnScheduleTimer(std::uint32_t id) {
    if (id == 0 || id != m_nTimerIdSeen.load())
        return;
    // If the list is in use the tick is skipped rather than waited for, so the scheduler's timer
    // callback is not held up; the next tick tries again.
    if (!m_lock.TryEnter())
        return;
    const HWND hwnd = m_hWndForTimer.load();
    // The flag allows one meter message in the queue at a time, so a busy window does not collect
    // a backlog. Posting leaves the drawing to the thread that owns the window.
    if (hwnd && !m_bMeterPosted.exchange(true))
        ::PostMessageW(hwnd, MeterMessage(), 0, 0);
    m_lock.Leave();
}

void CMixerBaseView::PollMeters() {
    // Cleared before the lock is tried, so that a poll that gives up still lets the next tick post
    // a new message.
    m_bMeterPosted.store(false);
    if (!m_lock.TryEnter())
        return;
    for (CMixerBaseStrip* s : m_strips)
        if (s && IsStripOnScreen(s))
            s->UpdateMeters();
    m_lock.Leave();
}

void CMixerBaseView::RefreshOnScreenStrips() {
    for (CMixerBaseStrip* s : m_strips)
        if (s && IsStripOnScreen(s))
            s->UpdateEqPlot();
}

// ---------------------------------------------------------------- meter records and state

HRESULT CMixerBaseView::SetMeterOpts(const METEROPTS* opts) {
    if (!opts)
        return E_POINTER;
    m_meterOpts = *opts;
    return S_OK;
}

HRESULT CMixerBaseView::GetMeterOpts(METEROPTS* opts) {
    if (!opts)
        return E_POINTER;
    *opts = m_meterOpts;
    return S_OK;
}

HRESULT CMixerBaseView::SetMeterOpts2(const METEROPTS* opts) {
    if (!opts)
        return E_POINTER;
    m_meterOpts2 = *opts;
    return S_OK;
}

HRESULT CMixerBaseView::GetMeterOpts2(METEROPTS* opts) {
    if (!opts)
        return E_POINTER;
    *opts = m_meterOpts2;
    return S_OK;
}

namespace {

void PutWord(std::uint8_t* p, std::int32_t v) {
    // Shifting is done on the unsigned value, and the low byte goes first whatever the machine's
    // byte order: 258 is stored as 2, 1, 0, 0 and -1 as four bytes of 255.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t GetWord(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

}  // namespace

int CMixerBaseView::SaveState(CFile* file, int) {
    if (!file)
        return 1;
    std::uint8_t bytes[kStateBytes];
    // The layout is fixed and LoadState must match it: the width state at 0, the first meter
    // record from 4, the second from 32, then six words of -1 from 60 up to 84. The offsets leave
    // room for seven words in each record.
    PutWord(bytes, m_nWidthState);
    for (int i = 0; i < kMeterOptsWords; ++i) {
        PutWord(bytes + 4 + 4 * i, m_meterOpts.f[i]);
        PutWord(bytes + 32 + 4 * i, m_meterOpts2.f[i]);
    }
    for (int i = 0; i < 6; ++i)
        PutWord(bytes + 60 + 4 * i, -1);
    file->Write(bytes, kStateBytes);
    return 1;
}

int CMixerBaseView::LoadState(CFile* file) {
    if (!file)
        return 1;
    // The records are copied before reading because the pane's old values decide below whether the
    // loaded ones are accepted.
    const METEROPTS before = m_meterOpts;
    const METEROPTS before2 = m_meterOpts2;
    std::uint8_t bytes[kStateBytes];
    // A short state keeps the pane's records as they were.
    if (file->Read(bytes, kStateBytes) == kStateBytes) {
        m_nWidthState = GetWord(bytes);
        for (int i = 0; i < kMeterOptsWords; ++i) {
            m_meterOpts.f[i] = GetWord(bytes + 4 + 4 * i);
            m_meterOpts2.f[i] = GetWord(bytes + 32 + 4 * i);
        }
        // A pane whose first record was marked kPaneMains guards its records. The first is
        // restored if the loaded word 5 is 0 or word 6 is not -1, the second if its word 6 is not
        // -1. The loaded width state is kept either way.
        if (before.f[5] == CMixerManager::kPaneMains) {
            if (m_meterOpts.f[5] == 0 || m_meterOpts.f[6] != -1)
                m_meterOpts = before;
            if (m_meterOpts2.f[6] != -1)
                m_meterOpts2 = before2;
        }
    }
    // The rebuild follows the reading so that it can use the loaded records, and it also runs
    // after a short read. The refresh then covers the strips that exist afterwards.
    RebuildStrips();
    for (CMixerBaseStrip* s : m_strips)
        if (s)
            s->RefreshAll();
    return 1;
}

// ---------------------------------------------------------------- program-wide broadcasts

void CMixerBaseView::BroadcastToConsoleStrips(CQuorvaneDoc* doc) {
    // Strips of every live pane are told, whichever document the pane shows;
    // RefreshConsoleStripsOf, by contrast, reaches just the panes of the given document.
    for (CMixerBaseView* pane : Panes())
        for (CMixerBaseStrip* s : pane->m_strips)
            if (s)
                s->OnPlaybackStarted(static_cast<int>(reinterpret_cast<std::intptr_t>(doc)));
}

void CMixerBaseView::RefreshConsoleStripsOf(CQuorvaneDoc* doc) {
    for (CMixerBaseView* pane : Panes())
        if (pane->GetProjectDocument() == doc)
            for (CMixerBaseStrip* s : pane->m_strips)
                if (s)
                    s->OnTransportStopped(static_cast<int>(reinterpret_cast<std::intptr_t>(doc)));
}

void CMixerBaseView::NotifyRecordingStartedOf(CQuorvaneDoc* doc) {
    for (CMixerBaseView* pane : Panes())
        if (pane->GetProjectDocument() == doc)
            for (CMixerBaseStrip* s : pane->m_strips)
                if (s)
                    s->OnRecordingStarted(static_cast<int>(reinterpret_cast<std::intptr_t>(doc)));
}

void CMixerBaseView::NotifyRecordingStoppedAll(CQuorvaneDoc* doc) {
    for (CMixerBaseView* pane : Panes())
        for (CMixerBaseStrip* s : pane->m_strips)
            if (s)
                s->OnRecordingStopped(static_cast<int>(reinterpret_cast<std::intptr_t>(doc)));
}

// ---------------------------------------------------------------- messages

LRESULT CMixerBaseView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The id is obtained at run time and so cannot be a case label; it is tested ahead of the
    // switch.
    if (message == MeterMessage()) {
        PollMeters();
        return 0;
    }
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_CREATE: m_hWndForTimer.store(m_hWnd); break;
        case WM_SIZE: {
            // The base class handles the new size first, and the strips are then fitted to the
            // resulting client area.
            const LRESULT r = CScrollView::WindowProc(message, wParam, lParam);
            LayoutStrips(FALSE);
            return r;
        }
        case WM_ERASEBKGND: return TRUE;
        case WM_MOUSEMOVE:
            if (m_nDragState == 1 || m_nDragState == 2) {
                OnMouseMoveDrag(static_cast<UINT>(wParam), pt);
                return 0;
            }
            break;
        case WM_LBUTTONUP: OnLButtonUpDrag(static_cast<UINT>(wParam), pt); break;
        case WM_DESTROY:
            // The meter timer stops while the stored handle is still set; clearing the handle
            // afterwards makes any late tick post nothing.
            StopMeterTimer();
            KillTimer(kEqTimer);
            KillTimer(kStartTimer);
            m_hWndForTimer.store(nullptr);
            break;
        case WM_TIMER:
            if (wParam == kStartTimer) {
                StartMeterTimer();
                // SetTimer repeats until it is killed, so this makes the start delay run once.
                KillTimer(kStartTimer);
                m_nEqPeriod = EqPeriodFromSetting(IniSetting(u"EQPlotPeriod", 200));
                SetTimer(kEqTimer, m_nEqPeriod);
            } else if (wParam == kEqTimer) {
                RefreshOnScreenStrips();
            }
            break;
        case WM_KEYDOWN:
            if (OnKeyDown(static_cast<UINT>(wParam)))
                return 0;
            break;
        case WM_KEYUP:
            if (OnKeyUp(static_cast<UINT>(wParam)))
                return 0;
            break;
        default: break;
    }
    return CScrollView::WindowProc(message, wParam, lParam);
}
