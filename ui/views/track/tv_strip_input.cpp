// The strip behaviour every kind shares on screen: layout, hit areas, painting helpers, mouse,
// keys, the in-place editor and the strip's and controls' context menus.
#include <algorithm>
#include <iterator>

#include "foundation/text/string_helpers.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/guid_set.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/menu.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_state.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_surround_ctrl.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Indices for GetColorFromTable: the body fill in FillBody and the pen in DrawSeparator.
constexpr int kColorBody = 72;
constexpr int kColorSeparator = 69;
constexpr UINT kStripMenu = 690;
constexpr UINT kControlMenu = 10008;
constexpr UINT kMeterMenu = 16083;
// The meter menu's items for the ranges 0 to 5.
constexpr UINT kMeterRangeItems[] = {16091, 16090, 16089, 16088, 16087, 16086};
// Ids of menu items. The first four are strip menu commands that OnContextCommand carries out;
// kCmdResetControl comes from the control menu and is carried out in OnControlCommand.
constexpr UINT kCmdMeters = 0x82B2;
constexpr UINT kCmdHide = 0x82F0;
constexpr UINT kCmdDefaultHeight = 0x83D6;
constexpr UINT kCmdTrackFlag = 0x8480;
constexpr UINT kCmdResetControl = 0x9C8B;
// The hints a strip sends its document's views.
constexpr int kHintTrackFlag = 15;
// Sent by OnControlActivated with the strip's object id as the data.
constexpr int kHintResetMeters = 37;
// The freeze items of a track strip's menu: the track's own audio (freeze, thaw, thaw keeping
// the frozen audio) and the soft synths the track plays (the same three), and the texts the
// freeze items take in the states other than frozen.
constexpr UINT kStripFreezeTrackItems[] = {0x849D, 0x84A5, 0x84A1};
// Entry 0 must stay the plain freeze item in both arrays, because AdjustFreezeItems replaces the
// text of that entry and leaves the other two as the resource has them.
constexpr UINT kStripFreezeSynthItems[] = {0x849F, 0x84A6, 0x84A2};
constexpr UINT kStripIdsRefreezeTrack = 0x458C;
constexpr UINT kStripIdsFreezeTrack = 0x4590;
constexpr UINT kStripIdsRefreezeSynth = 0x458D;
constexpr UINT kStripIdsFreezeSynth = 0x458F;
// The mute-button item: the track's mute button shows the automation mute, or the track mute.
constexpr UINT kCmdMuteShowsAutomation = 17725;
constexpr UINT kCmdMuteShowsTrack = 17723;
// The mute kinds whose menu an archived track does not show; the first is the track's mute,
// the others the mixer mutes.
constexpr GUID kArchivedMenuKinds[] = {
    platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F"),
    platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A"),
    platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D"),
};

// The right and bottom edges are outside: a rectangle from 10 to 20 holds x = 10 and x = 19 but
// not x = 20, so two neighbours sharing an edge never both claim a point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
// True when the two rectangles share some area. Touching along an edge does not count: 0 to 10 and
// 10 to 20 do not meet.
bool Meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// A submenu of a menu resource, freed with the whole menu.
struct LoadedPopup {
    // If the resource cannot be loaded or has no submenu at the position, the menu member stays
    // unattached. Users of this type have to test GetSafeHmenu before they track the menu.
    LoadedPopup(UINT id, int position) {
        whole = ::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)));
        if (HMENU sub = whole ? ::GetSubMenu(whole, position) : nullptr)
            menu.Attach(sub);
    }
    // The wrapper lets go of the submenu first, because DestroyMenu on the whole menu destroys its
    // submenus too and the handle must not be freed twice.
    ~LoadedPopup() {
        menu.Detach();
        if (whole)
            ::DestroyMenu(whole);
    }
    HMENU whole = nullptr;
    CMenu menu;
};

void SetStandardCursor(std::uintptr_t id) { ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id))); }

}  // namespace

// ---------------------------------------------------------------- layout

void CTVStripBase::OnSize(int cx, int cy) {
    // A repeated size costs nothing. m_client starts at 0, 0, so its right and bottom are the last
    // width and height.
    if (cx == m_client.right && cy == m_client.bottom)
        return;
    m_client = RECT{0, 0, cx, cy};
    m_size = SIZE{cx, cy};
    // A strip lower than kHeaderHeight is all header. The rectangles are set before the two layout
    // calls below, so that these work from the new size.
    m_header = RECT{0, 0, cx, std::min(cy, kHeaderHeight)};
    LayoutHeader();
    RecalcLayout();
}

// The selected tab of the track view frame chooses which controls a strip shows. Without a view,
// in another kind of frame, or for a tab outside 0 to 3, the answer is 0; tab 5, for example,
// gives mode 0.
int CTVStripBase::GetWidgetSetMode() {
    auto* frame = m_view ? dynamic_cast<CTrackViewFrame*>(m_view->GetParentFrame()) : nullptr;
    const int tab = frame ? frame->GetSelectedTab() : 0;
    return tab >= 0 && tab <= 3 ? tab : 0;
}

BOOL CTVStripBase::IsInWidgetSet(CNWControl* control) {
    return control ? IsInWidgetSet(control, GetWidgetSetMode()) : FALSE;
}

// Two control classes can be limited to certain modes and are asked for their capability. A
// control of another class belongs to every mode.
BOOL CTVStripBase::IsInWidgetSet(CNWControl* control, int mode) {
    if (!control)
        return FALSE;
    if (auto* tv = dynamic_cast<CTVControl*>(control))
        return tv->GetCapability(mode);
    if (auto* panner = dynamic_cast<CTVSurroundCtrl*>(control))
        return panner->GetCapability(mode);
    return TRUE;
}

// Hides what the current tab leaves out, measures what remains and places the meters from the
// result. It does not show a hidden control again; that has to happen before this call.
void CTVStripBase::RecalcLayout() {
    RECT bounds{0, 0, 0, 0};
    const int mode = GetWidgetSetMode();
    for (CNWControl* c : GetControls()) {
        // Hiding comes before measuring, so that a control the tab excludes does not enlarge the
        // bounds.
        if (c->IsVisible() && !IsInWidgetSet(c, mode))
            c->SetVisible(0);
        // The union starts from an empty rectangle at the origin, so the origin is part of the
        // result. Controls at (10, 5, 60, 20) and (10, 30, 90, 45) give (0, 0, 90, 45).
        // GetMeterRect uses the bottom, here 45, to put the meter below the controls.
        if (c->IsVisible())
            bounds = RECT{std::min(bounds.left, c->GetRect().left), std::min(bounds.top, c->GetRect().top),
                          std::max(bounds.right, c->GetRect().right), std::max(bounds.bottom, c->GetRect().bottom)};
        c->UpdateToolRect();
    }
    m_bounds = bounds;
    // The focus may still point at a control that has left the site's list. The pointer is only
    // compared here, and the first control takes over. Strips other than the current one keep
    // their focus as it is.
    if (m_view && m_view->IsCurrentStrip(this)) {
        CNWControl* focus = GetFocusControl();
        const auto& all = GetControls();
        if (focus && std::find(all.begin(), all.end(), focus) == all.end() && !all.empty())
            SetFocusControl(all.front(), FALSE);
    }
    LayoutMeters();
}

// The alternative name layout stands the meter upright and uses the second meter; otherwise the
// first one lies as a row.
CNWMeterCtrl* CTVStripBase::ActiveMeter() { return m_altNameLayout ? m_meters[1] : m_meters[0]; }

// The thickness of the meter across its running direction: the width of an upright meter, the
// height of a lying one. Display flag 2 adds room in character units. With a character width of 6
// that is 12 pixels upright and 12 - 4 = 8 lying. MIDI track strips and strips without a meter
// give 0.
int CTVStripBase::GetMeterWidth() {
    if (m_kind == kStripMidiTrack)
        return 0;
    CNWMeterCtrl* meter = ActiveMeter();
    if (!meter)
        return 0;
    const RECT& r = meter->GetRect();
    int width = m_altNameLayout ? r.right - r.left : r.bottom - r.top;
    if (m_displayFlags & 2)
        width += m_altNameLayout ? 2 * GetAverageCharWidth() : std::max(0, GetAverageCharWidth() * 2 - 4);
    return width;
}

// Gives an empty rectangle when there is no room, so callers must be ready for a meter without a
// place.
void CTVStripBase::GetMeterRect(RECT* out) {
    *out = RECT{0, 0, 0, 0};
    if (m_kind == kStripMidiTrack)
        return;
    RECT r{m_client.left + 2, m_client.top + 2, m_client.right - 2, m_client.bottom - 2};
    if (m_indent)
        OffsetRect(&r, m_indentWidth, 0);
    const int w = GetMeterWidth();
    // An upright meter is a column at the right edge below the header, and it needs at least 13
    // pixels of height.
    if (m_altNameLayout) {
        if (m_displayFlags & 2)
            r.right = m_client.right;
        r.top += m_header.bottom - m_header.top;
        r.left = r.right - w;
        if (r.bottom - r.top >= 13)
            *out = r;
        return;
    }
    // A lying meter goes right below the controls if it fits. In a client 100 high with controls
    // ending at 60 and a thickness of 10, it takes 62 to 72. With controls ending at 90 it would
    // reach 102, past the limit of 98, so it moves to the bottom edge at 88 to 98, provided the
    // strip has height for the header, the meter and one pixel more.
    const int top = m_bounds.bottom + 2;
    if (top + w <= r.bottom)
        *out = RECT{r.left, top, r.right, top + w};
    else if (m_client.bottom - m_client.top >= kHeaderHeight + w + 1)
        *out = RECT{r.left, r.bottom - w, r.right, r.bottom};
}

// The name may grow until it touches the minimize button: a name starting at 20 and a button at
// 180 allow 160. The button must exist whenever the strip has a name control.
int CTVStripBase::GetMaxNameWidth() {
    CTVNameControl* name = GetNameControl();
    if (!name)
        return GetMinNameWidth();
    return m_minimize->GetRect().left - name->GetRect().left;
}

// ---------------------------------------------------------------- hit areas

int CTVStripBase::HitTestArea(POINT p) {
    // The order of the tests decides overlaps. The borders come first, so a press on the very edge
    // resizes the strip even where the header or a control lies beneath.
    if (p.y < m_client.top + kBorderWidth)
        return kAreaTopBorder;
    if (m_client.bottom - kBorderWidth - 1 < p.y && p.y <= m_client.bottom)
        return kAreaBottomBorder;
    CTVNameControl* name = GetNameControl();
    if (name && name->HitTestGrip(&p))
        return kAreaNameGrip;
    // The four pixels to the right of the name also count as its grip: for a right edge at 120
    // these are x = 120 to 123. While the name is being sized its inside does not count as text,
    // so the pointer does not turn into a text cursor.
    if (name && name->IsVisible()) {
        const RECT& r = name->GetRect();
        const RECT edge{r.right, r.top, r.right + 4, r.bottom};
        if (Inside(edge, p))
            return kAreaNameGrip;
        if (Inside(r, p) && !name->IsSizing())
            return kAreaNameText;
    }
    if (m_topEnabled && Inside(m_topHit, p))
        return kAreaTop;
    if (m_bottomEnabled && Inside(m_bottomHit, p))
        return kAreaBottom;
    // Reached after the name and the two hit rectangles have been ruled out, so this stands for
    // the rest of the header. What is left below is body.
    if (p.y <= m_client.top + kHeaderHeight && p.y <= m_client.bottom - kBorderWidth)
        return kAreaHeader;
    return kAreaBody;
}

// ---------------------------------------------------------------- painting helpers

namespace {
// Draws the visible controls that touch the clip and either do or do not touch the header. The
// header and body passes therefore split the controls between them, and none is drawn by both.
void DrawControlsWhere(CNWControlSite* site, CDC* dc, const RECT* clip, bool header, const RECT& headerRect) {
    CNWControl* focus = site->GetFocusControl();
    auto wanted = [&](CNWControl* c) {
        return c->IsVisible() && Meets(c->GetRect(), headerRect) == header && Meets(c->GetRect(), *clip);
    };
    // Every strip control writes its texts in the control font.
    HFONT font = CTVControl::ControlFont();
    HGDIOBJ before = font ? dc->SelectObject(font) : nullptr;
    for (CNWControl* c : site->GetControls())
        if (c != focus && wanted(c))
            c->Draw(dc);
    // The focused control is drawn last, so that a neighbour drawn later cannot cover its focus
    // marks.
    if (focus && wanted(focus))
        focus->Draw(dc);
    if (before)
        dc->SelectObject(before);
}
}  // namespace

void CTVStripBase::DrawHeaderControls(CDC* dc, const RECT* clip) { DrawControlsWhere(this, dc, clip, true, m_header); }
void CTVStripBase::DrawBodyControls(CDC* dc, const RECT* clip) { DrawControlsWhere(this, dc, clip, false, m_header); }

void CTVStripBase::FillBody(CDC* dc) {
    const RECT body{m_client.left, m_client.top + kHeaderHeight, m_client.right, m_client.bottom};
    // A strip no taller than its header has no body, and a body outside the clip is not filled.
    if (body.bottom > body.top && dc->RectVisible(&body))
        dc->FillSolidRect(&body, GetColorFromTable(kColorBody));
}

void CTVStripBase::DrawSeparator(CDC* dc, int x, int top, int bottom) {
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, GetColorFromTable(kColorSeparator));
    HGDIOBJ old = dc->SelectObject(pen.GetSafeHandle());
    dc->MoveTo(x, top);
    dc->LineTo(x, bottom);
    // The old pen goes back before the new one is destroyed at the end of the scope, since GDI
    // cannot delete a pen that is still selected. TileHeader does the same with its bitmap.
    dc->SelectObject(old);
}

void CTVStripBase::TileHeader(CDC* dc, UINT picture, int left, int right, int top, int height) {
    CBitmap tile;
    BITMAP info{};
    // The width test also protects the loop below, which would not advance with a width of 0.
    if (left >= right || !tile.LoadBitmap(picture) || !::GetObjectW(tile.m_hObject, sizeof info, &info) ||
        info.bmWidth <= 0)
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ old = memory.SelectObject(tile);
    // The last tile is cut at the right edge. A range from 0 to 250 with a picture 100 wide is
    // painted as 100, 100 and 50.
    for (int x = left; x < right; x += info.bmWidth)
        dc->BitBlt(x, top, std::min<int>(info.bmWidth, right - x), height, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

void CTVStripBase::DrawFocusMark(CDC* dc) {
    if (!m_highlighted)
        return;
    CPen pen;
    pen.CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HGDIOBJ old = dc->SelectObject(pen.GetSafeHandle());
    // The mark is a flat bracket along the top edge: a short tick on each side joined by a line.
    // In a client 200 wide starting at 0, the line runs from x = 1 to x = 199 at y = 3 and the
    // ticks reach down to y = 5.
    const RECT r{m_client.left + 1, m_client.top + 2, m_client.right - 1, m_client.bottom - 1};
    dc->MoveTo(r.left, r.top + 3);
    dc->LineTo(r.left, r.top + 1);
    dc->LineTo(r.right, r.top + 1);
    dc->LineTo(r.right, r.top + 3);
    dc->SelectObject(old);
}

// ---------------------------------------------------------------- site operations

void CTVStripBase::InvalidateHost() {
    if (GetSafeHwnd())
        Invalidate(TRUE);
}
void CTVStripBase::ClientToScreen(POINT* point) { ::ClientToScreen(GetSafeHwnd(), point); }
void CTVStripBase::ScreenToClient(POINT* point) { ::ScreenToClient(GetSafeHwnd(), point); }

// The data travels in the object pointer argument. Callers in this file put the strip's object id
// there, so a receiver has to read it by the hint's meaning and must not dereference it.
void CTVStripBase::NotifyHost(int hint, void* data) {
    if (!m_document)
        return;
    // Names and colours reach every view, the strip's own one included.
    const bool all = hint == 5 || hint == 9 || hint == 21;
    m_document->UpdateAllViews(all ? nullptr : m_view, hint,
                               reinterpret_cast<CObject*>(data));
}

void CTVStripBase::OnControlActivated(CNWControl* control) {
    if (control && (control == m_meters[0] || control == m_meters[1]))
        NotifyHost(kHintResetMeters, reinterpret_cast<void*>(static_cast<std::intptr_t>(m_objectId)));
}

void CTVStripBase::MarkModified() {
    if (m_document)
        m_document->SetModifiedFlag(TRUE);
}

// Does nothing while the accessibility mode is 0. Mode 1 writes the control's tip text as the
// parent window's title, and other modes send it to the application's hint window.
void CTVStripBase::ShowControlStatus(CNWControl* control) {
    CQuorvaneApp* app = GetQuorvaneApp();
    const std::uint32_t mode = app ? app->GetAccessibilityMode() : 0;
    if (!control || mode == 0)
        return;
    CString text;
    control->GetTipText(&text);
    if (mode == 1) {
        if (CWnd* parent = GetParent())
            parent->SetWindowText(text.GetString());
        return;
    }
    app->SetHintWindowText(text.GetString());
}

BOOL CTVStripBase::SendValueCommand(int command) {
    // The arrow keys walk the controls in tab order and go on to the next or previous strip.
    if (command == kNWCmdNext || command == kNWCmdPrevious) {
        // A control with items of its own (the effects chain) steps through them first.
        if (CNWControl* focus = GetFocusControl(); focus && focus->StepValue(command))
            return TRUE;
        const bool next = command == kNWCmdNext;
        // A strip without a focused control counts as being at its end, so the key moves on to the
        // neighbouring strip in the direction of travel.
        if (m_view && (!GetFocusControl() || (next ? IsFocusOnLastTabStop() : IsFocusOnFirstTabStop()))) {
            if (next)
                m_view->FocusNextStrip(this);
            else
                m_view->FocusPrevStrip(this);
        } else if (next) {
            FocusNextControl();
        } else {
            FocusPrevControl();
        }
        return TRUE;
    }
    // A focused control of another class falls through to the site's own handling.
    if (command == kNWCmdContext)
        if (auto* control = dynamic_cast<CTVControl*>(GetFocusControl())) {
            ShowControlMenu(control);
            return TRUE;
        }
    return CNWControlSite::SendValueCommand(command);
}

// The text is both input and output: it fills the editor and is overwritten only after a change,
// so a cancelled edit leaves it alone. The keyboard focus then returns to the view and the focus
// display is switched on again.
BOOL CTVStripBase::EditControlText(CProperty* property, const RECT& rect, CString* text) {
    CCellPropEditCtrl editor(nullptr, property, -1);
    const BOOL changed = editor.EditCell(this, rect, 0, 0, 0, nullptr, 0, text->GetString());
    if (changed)
        *text = editor.GetFinalText();
    if (m_view && m_view->GetSafeHwnd())
        m_view->SetFocus();
    ShowFocus(1);
    return changed;
}

// ---------------------------------------------------------------- mouse

void CTVStripBase::OnLButtonDown(UINT flags, POINT point) {
    // Keys go to the strip the user works in.
    if (::GetFocus() != GetSafeHwnd())
        SetFocus();
    const int area = HitTestArea(point);
    CTVNameControl* name = GetNameControl();
    POINT screen = point;
    ClientToScreen(&screen);
    // Sizing the name begins here and goes on in OnMouseMove, which measures from m_lastPress;
    // OnLButtonUp stores the result.
    if (area == kAreaNameGrip && name && name->IsVisible()) {
        name->SetSizing(TRUE);
        if (m_view)
            m_view->SetCurrentStrip(this, TRUE);
        SetFocusControl(name, FALSE);
        ::SetCapture(GetSafeHwnd());
        m_lastPress = point;
        return;
    }
    // The view runs the resize from here on. The capture keeps the moves coming after the pointer
    // has left the strip, and the position is passed in screen coordinates.
    if (area == kAreaTopBorder || area == kAreaBottomBorder) {
        ::SetCapture(GetSafeHwnd());
        if (m_view)
            m_view->BeginStripResize(this, screen, area == kAreaTopBorder);
        return;
    }
    if (m_view)
        m_view->SetCurrentStrip(this, TRUE);
    ::SetCapture(GetSafeHwnd());
    CNWControl* hit = ControlFromPoint(point);
    // The focus has to be set before the press is handed over, because OnMouseMove and OnLButtonUp
    // pass a drag on to the focused control and not to the one under the pointer.
    if (hit)
        CNWControlSite::SetFocusControl(hit, TRUE);
    // In the top rectangle a press merely prepares a drag, which OnMouseMove starts after a real
    // movement, so that a plain click stays a click. On the rest of the header the drag begins at
    // once.
    if ((area == kAreaHeader || area == kAreaTop) && !hit) {
        if (area == kAreaTop) {
            m_dragPrepared = 1;
            m_dragStarted = 0;
            m_dragPoint = point;
        } else if (m_view) {
            m_view->BeginStripDrag(this, screen.x, screen.y);
        }
        return;
    }
    if (area == kAreaBottom) {
        if (name)
            SetFocusControl(name, FALSE);
        if (m_view)
            m_view->OnStripBottomClick(this, flags, screen.x, screen.y);
        return;
    }
    if (!hit) {
        if (name)
            SetFocusControl(name, FALSE);
    } else {
        hit->OnLButtonDown(flags, &point);
    }
    m_lastPress = point;
}

void CTVStripBase::OnMouseMove(UINT flags, POINT point) {
    CTVNameControl* name = GetNameControl();
    CNWControl* focus = GetFocusControl();
    const bool captured = ::GetCapture() == GetSafeHwnd();
    // A control that is dragging gets the moves wherever the pointer is. The name control alone
    // lets the rest of the method run as well, and name sizing takes precedence over this path.
    if (captured && focus && focus->GetDragState() != 0 && !(name && name->IsSizing())) {
        focus->OnMouseMove(flags, &point);
        if (focus != name)
            return;
    }
    const int area = HitTestArea(point);
    if (name && (name->IsSizing() || area == kAreaNameGrip)) {
        if (name->IsVisible())
            SetStandardCursor(IDC_SIZEWE);
        // An x of -1 is the mark OnLButtonUp leaves for no press.
        if (name->IsSizing() && m_lastPress.x >= 0) {
            SIZE size;
            name->GetSize(&size);
            // A name 100 wide, pressed at x = 200 and pulled to 215, asks for 115.
            const int wanted = size.cx + (point.x - m_lastPress.x);
            // The upper limit is raised to the minimum when the header is too narrow, since
            // std::clamp requires the lower bound not to exceed the upper one.
            const int width = std::clamp(wanted, GetMinNameWidth(), std::max(GetMinNameWidth(), GetMaxNameWidth()));
            if (wanted == width)
                m_lastPress = point;
            // The width occupies the low 16 bits and the high bits carry something else that must
            // survive: 0x00030064 with a new width of 115 becomes 0x00030073.
            SetNameWidth((m_nameWidth & ~0xFFFF) | (width & 0xFFFF));
        }
        return;
    }
    if (area == kAreaNameText && name && name->IsVisible()) {
        SetStandardCursor(IDC_IBEAM);
        return;
    }
    if (m_dragPrepared && !m_dragStarted) {
        // Three pixels in either direction are still a click, four start the drag. The view is
        // given the point of the press, not the current one, so the drag begins where the user
        // took hold.
        if (std::abs(point.x - m_dragPoint.x) >= 4 || std::abs(point.y - m_dragPoint.y) >= 4) {
            POINT screen = m_dragPoint;
            ClientToScreen(&screen);
            m_dragStarted = 1;
            if (m_view)
                m_view->BeginStripDrag(this, screen.x, screen.y);
        }
        return;
    }
    // The view may decline by returning false, for instance through its own rules for this border,
    // and the later cases are then tried.
    if ((area == kAreaTopBorder || area == kAreaBottomBorder) && m_view &&
        m_view->ShowResizeCursor(this, point.x, point.y, area == kAreaTopBorder))
        return;
    if ((area == kAreaHeader || area == kAreaTop) && !ControlFromPoint(point) && CanStartStripDrag() && m_view) {
        m_view->ShowDragCursor();
        return;
    }
    if (area == kAreaBottom && IsBottomRectActive() && m_view) {
        m_view->ShowStripBottomCursor();
        return;
    }
    SetStandardCursor(IDC_ARROW);
    CNWControl* under = ControlFromPoint(point);
    if (under != m_hover) {
        // The old control is told of the leave before the new one is told of the enter. Windows
        // reports the pointer leaving the window once per request, so a request is made when the
        // hover begins and none is pending.
        if (m_hover)
            m_hover->OnMouseLeave();
        else if (!m_leaveTracked && GetSafeHwnd()) {
            TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, GetSafeHwnd(), 0};
            m_leaveTracked = ::TrackMouseEvent(&tme);
        }
        m_hover = under;
        if (m_hover)
            m_hover->OnMouseEnter();
    }
}

void CTVStripBase::OnMouseLeaveStrip() {
    // The request is used up by this message, and clearing the flag lets the next hover ask again.
    m_leaveTracked = FALSE;
    if (m_hover)
        m_hover->OnMouseLeave();
    m_hover = nullptr;
}

void CTVStripBase::OnLButtonUp(UINT flags, POINT point) {
    m_dragPrepared = 0;
    m_dragStarted = 0;
    CTVNameControl* name = GetNameControl();
    if (name && name->IsSizing()) {
        SIZE size;
        name->GetSize(&size);
        // The moves changed the width step by step; this one call hands the final width to the
        // view as a single undoable change, again with the high bits kept.
        if (m_view)
            m_view->SetNameWidthUndoable((m_nameWidth & ~0xFFFF) | (size.cx & 0xFFFF));
        name->OnLButtonUp(flags, &point);
    } else if (CNWControl* focus = GetFocusControl(); focus && focus->GetDragState() != 0) {
        focus->OnLButtonUp(flags, &point);
    }
    // The capture is released after the controls have seen the release, so they finish their drag
    // while the strip still owns the mouse.
    if (::GetCapture() == GetSafeHwnd())
        ::ReleaseCapture();
    m_lastPress = POINT{-1, -1};
}

void CTVStripBase::OnLButtonDblClk(UINT flags, POINT point) {
    // Windows sends a double click in place of the second press, followed by another button
    // release. The capture taken here is given back by OnLButtonUp.
    const int area = HitTestArea(point);
    ::SetCapture(GetSafeHwnd());
    if (area == kAreaTopBorder || area == kAreaBottomBorder) {
        if (m_view)
            m_view->ToggleStripSize(this, area == kAreaTopBorder);
        return;
    }
    if (m_view)
        m_view->SetCurrentStrip(this, TRUE);
    if (area == kAreaBottom && m_view) {
        m_view->OnStripBottomDblClk(this);
        return;
    }
    if (CNWControl* hit = ControlFromPoint(point)) {
        CNWControlSite::SetFocusControl(hit, TRUE);
        hit->OnLButtonDblClk(flags, &point);
    }
}

void CTVStripBase::OnRButtonUp(UINT flags, POINT point) {
    // A capture means a left-button action is still running, and a menu must not interrupt it.
    if (::GetCapture() == GetSafeHwnd())
        return;
    if (m_view)
        m_view->SetCurrentStrip(this, TRUE);
    CNWControl* hit = ControlFromPoint(point);
    if (!hit) {
        if (CTVNameControl* name = GetNameControl())
            SetFocusControl(name, TRUE);
        ShowStripMenu(point.x, point.y);
        return;
    }
    // The focus moves first, because OnControlCommand applies the chosen command to the focused
    // control.
    SetFocusControl(hit, FALSE);
    hit->OnRButtonUp(flags, &point);
    if (auto* control = dynamic_cast<CTVControl*>(hit); control && control->UsesControlMenu())
        ShowControlMenu(control);
}

// ---------------------------------------------------------------- menus

void CTVStripBase::AdjustFreezeItems(CMenu* menu, std::vector<UINT>* removals) {
    // Sets the texts of the freeze items and collects the ids to drop. Nothing is deleted here;
    // ShowStripMenu does that later.
    CTrack* track = GetTrack();
    if (!menu || !track)
        return;
    auto setText = [menu](UINT item, UINT text) {
        ::ModifyMenuW(*menu, item, MF_BYCOMMAND | MF_STRING, item, LoadResString(text));
    };
    GuidSet synths;
    const bool playsSynth = track->GetSoftSynths(&synths, TRUE) == S_OK && !synths.empty();
    const bool ownAudio = track->IsAudioTrack() && !IsFreezeSynthTrack(track);
    // An audio track that is not a synth track freezes itself even if it also plays a synth. A
    // MIDI track without synths loses all six items.
    if (ownAudio || !playsSynth) {
        // The track freezes its own audio; a MIDI track that plays no synth has nothing to freeze.
        removals->insert(removals->end(), std::begin(kStripFreezeSynthItems), std::end(kStripFreezeSynthItems));
        if (m_kind == kStripMidiTrack) {
            removals->insert(removals->end(), std::begin(kStripFreezeTrackItems), std::end(kStripFreezeTrackItems));
            return;
        }
        const std::int32_t state = GetTrackFreezeState(track);
        // A frozen track keeps the text from the resource. The unfrozen state takes the refreeze
        // text, and the remaining states take the freeze text.
        if (state != freeze::kFrozen)
            setText(kStripFreezeTrackItems[0], state == freeze::kUnfrozen ? kStripIdsRefreezeTrack : kStripIdsFreezeTrack);
        return;
    }
    // The synths freeze: their state is that of the synth track, the track itself or one that
    // plays the same synths.
    removals->insert(removals->end(), std::begin(kStripFreezeTrackItems), std::end(kStripFreezeTrackItems));
    std::int32_t state = -1;
    if (IsFreezeSynthTrack(track)) {
        state = GetTrackFreezeState(track);
    } else if (CSeq* seq = track->GetSeq()) {
        // The first synth track found decides, even when several play these synths. If there is
        // none, the state stays at -1.
        for (const std::int32_t id : FreezeTracksPlaying(seq, nullptr, synths)) {
            CTrack* player = nullptr;
            if (SUCCEEDED(seq->GetTrackById(id, &player)) && player && IsFreezeSynthTrack(player)) {
                state = GetTrackFreezeState(player);
                break;
            }
        }
    }
    if (state != freeze::kFrozen)
        setText(kStripFreezeSynthItems[0], state == freeze::kUnfrozen ? kStripIdsRefreezeSynth : kStripIdsFreezeSynth);
}

void CTVStripBase::ShowStripMenu(int x, int y) {
    SetStandardCursor(IDC_ARROW);
    // Folders use submenu 6, the two bus kinds submenu 1, and the track kinds submenu 0.
    const int sub = m_kind == kStripFolder ? 6 : (m_kind == kStripAudioBus || m_kind == kStripSurroundBus) ? 1 : 0;
    LoadedPopup popup(kStripMenu, sub);
    if (!popup.menu.GetSafeHmenu())
        return;
    // The items a track strip removes go after the menu is prepared, which finds items by position.
    std::vector<UINT> removals;
    if (m_kind == kStripAudioTrack || m_kind == kStripMidiTrack)
        AdjustFreezeItems(&popup.menu, &removals);
    UpdateContextMenu(&popup.menu);
    for (const UINT item : removals)
        ::DeleteMenu(popup.menu, item, MF_BYCOMMAND);
    // A separator left at the end goes with the items it stood before.
    const int count = ::GetMenuItemCount(popup.menu);
    if (!removals.empty() && count > 0 && (::GetMenuState(popup.menu, count - 1, MF_BYPOSITION) & MF_SEPARATOR))
        ::DeleteMenu(popup.menu, count - 1, MF_BYPOSITION);
    POINT screen{x, y};
    ClientToScreen(&screen);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command message; 0
    // means the menu was dismissed.
    const UINT id = static_cast<UINT>(
        popup.menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, GetSafeHwnd()));
    if (id != 0)
        OnContextCommand(id);
}

// One routine serves the different submenus, since CheckMenuItem leaves a menu without the given
// item unchanged. The height item is checked when the strip has exactly the default height.
void CTVStripBase::UpdateContextMenu(CMenu* menu) {
    ::CheckMenuItem(*menu, kCmdMeters, MF_BYCOMMAND | (m_playbackMeters ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(*menu, kCmdTrackFlag, MF_BYCOMMAND | (GetTrackFlag() ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(*menu, kCmdDefaultHeight,
                    MF_BYCOMMAND | (m_size.cy == GetDefaultStripHeight() ? MF_CHECKED : MF_UNCHECKED));
}

// Returns TRUE for an unknown id too, so the result does not tell whether something was done.
BOOL CTVStripBase::OnContextCommand(UINT id) {
    switch (id) {
        case kCmdMeters:
            SetPlaybackMeters(!m_playbackMeters, TRUE);
            if (m_view)
                m_view->UpdatePlaybackMeterFlag();
            break;
        case kCmdHide:
            SetVisible(FALSE, TRUE);
            break;
        case kCmdDefaultHeight:
            // The current height becomes the default, which is the value UpdateContextMenu
            // compares with when the menu is next opened.
            SetDefaultStripHeight(m_size.cy);
            break;
        case kCmdTrackFlag:
            SetTrackFlag(!GetTrackFlag());
            NotifyHost(kHintTrackFlag, reinterpret_cast<void*>(static_cast<std::intptr_t>(m_objectId)));
            break;
        default:
            break;
    }
    return TRUE;
}

void CTVStripBase::ShowControlMenu(CTVControl* control) {
    SetStandardCursor(IDC_ARROW);
    if (!control)
        return;
    UINT muteItem = 0;
    // The first kind is offered the automation mute and the other two the track mute. A strip
    // without a track gets neither item, and an archived track shows no menu at all for these
    // kinds.
    for (const GUID& kind : kArchivedMenuKinds)
        if (control->HasParamGuid(kind)) {
            CTrack* track = GetTrack();
            if (track && track->GetStrip().archived)
                return;
            if (track)
                muteItem = kind == kArchivedMenuKinds[0] ? kCmdMuteShowsAutomation : kCmdMuteShowsTrack;
        }
    LoadedPopup popup(kControlMenu, 1);
    if (!popup.menu.GetSafeHmenu())
        return;
    // The command id is also the id of the string resource holding the item's text, so the two
    // must be kept equal.
    if (muteItem != 0)
        popup.menu.AppendMenu(MF_STRING, muteItem, LoadResString(muteItem));
    AppendSendLinkItem(control, &popup.menu);
    if (IWidgetAutomationMenus* menus = GetWidgetAutomationMenus(); menus && control->GetParamConnection())
        menus->AppendWidgetAutomationMenu(m_document, control->GetParamConnection(), &popup.menu, nullptr, TRUE,
                                          nullptr);
    // The menu opens at the control's lower right corner and not at the pointer, so it appears in
    // the same place when the keyboard calls for it.
    POINT corner{control->GetRect().right, control->GetRect().bottom};
    POINT screen = corner;
    ClientToScreen(&screen);
    const UINT id = static_cast<UINT>(
        popup.menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, GetSafeHwnd()));
    if (id != 0)
        OnControlCommand(id, corner.x, corner.y);
}

BOOL CTVStripBase::OnControlCommand(UINT id, int, int) {
    auto* control = dynamic_cast<CTVControl*>(GetFocusControl());
    if (!control)
        return FALSE;
    BOOL handled = FALSE;
    // The automation menus see the id first, because their items were appended to this menu by
    // ShowControlMenu. Ids they do not handle go on to the strip's own commands.
    if (IWidgetAutomationMenus* menus = GetWidgetAutomationMenus(); menus && control->GetParamConnection())
        menus->HandleWidgetAutomationCommand(id, m_document, control->GetParamConnection(), &handled);
    if (handled) {
        RECT r = control->GetRect();
        // The repaint reaches two pixels beyond the control on each side.
        InflateRect(&r, 2, 2);
        InvalidateControl(control, &r);
        return TRUE;
    }
    if (id == kCmdLinkBusSend || id == kCmdLinkTrackSend) {
        ToggleSendLink(control);
        return TRUE;
    }
    if (id == kCmdResetControl) {
        control->SetValue(control->GetDefaultValue(), TRUE);
        return TRUE;
    }
    return FALSE;
}

// Returns the chosen id and leaves acting on it to the caller; 0 means no choice, no meter or no
// menu.
UINT CTVStripBase::ShowMeterMenu(CNWMeterCtrl* meter, POINT screen) {
    LoadedPopup popup(kMeterMenu, 0);
    if (!meter || !popup.menu.GetSafeHmenu())
        return 0;
    const int range = meter->GetRangeIndex();
    // The array is indexed by range, so index 0 checks item 16091 and index 5 checks 16086. A
    // range outside the array leaves the menu without a check mark.
    if (range >= 0 && range < static_cast<int>(std::size(kMeterRangeItems)))
        ::CheckMenuItem(popup.menu, kMeterRangeItems[range], MF_BYCOMMAND | MF_CHECKED);
    return static_cast<UINT>(
        popup.menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, GetSafeHwnd()));
}
