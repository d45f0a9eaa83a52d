/*
 * Runs a header bar of bitmap buttons: they are created from one table, placed by a layout object
 * that also fills an overflow menu, and painted over a plain background. Commands from the buttons
 * and the overflow menu arrive in OnCmdMsg, which acts on the frame, the clips pane, the time
 * ruler or the meter panes. SyncWithRuler then reads the state of those objects back into the
 * button checks, so the settings live there and not here. Buttons must exist before they are laid
 * out or checked, which is why Layout creates them on demand.
 */
#include "ui/views/track/tv_header_view.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/menus/color_menu.h"
#include "resources/string_table.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/fade_settings.h"
#include "ui/views/track/tv_header_menus.h"
#include "platform/ui/win_app.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr int kHeaderBackground = 94;
constexpr UINT kArrowBitmap = 1245;
constexpr UINT kOverflowBitmap = 800;
constexpr UINT kFadeMenu = 878;
constexpr UINT kMeterMenu = 709;

const CRuntimeClass kHeaderViewClass("CTrackPropsHeaderView", []() -> CWnd* { return new CTrackPropsHeaderView; });

// A strip of five cells (normal, hot, pressed, disabled, checked) of the bitmap, or, while the
// resource library has no such picture, plain cells in the button face's shades.
HIMAGELIST HeaderImages(UINT bitmapId, int fallbackWidth, int* cellWidth) {
    // The cell width comes from the picture, a fifth of its width: 110 pixels give cells of 22.
    // The fallback width stays in force when the picture cannot be loaded or measured, or is
    // narrower than five pixels.
    CBitmap bitmap;
    int width = fallbackWidth;
    if (bitmap.LoadBitmap(bitmapId)) {
        BITMAP info{};
        if (::GetObjectW(bitmap.m_hObject, sizeof info, &info) && info.bmWidth >= 5)
            width = info.bmWidth / 5;
    } else {
        CDC screen;
        screen.CreateCompatibleDC(nullptr);
        CDC dc;
        dc.CreateCompatibleDC(&screen);
        // A colour bitmap: one compatible with a memory DC would be monochrome.
        bitmap.Attach(::CreateBitmap(5 * width, CTrackPropsHeaderView::kButtonHeight, 1, 32, nullptr));
        HGDIOBJ old = dc.SelectObject(bitmap);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const COLORREF shades[5] = {face, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW),
                                    GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW)};
        for (int i = 0; i < 5; ++i) {
            dc.FillSolidRect(i * width, 0, width, CTrackPropsHeaderView::kButtonHeight, shades[i]);
            dc.Draw3dRect(i * width, 0, width, CTrackPropsHeaderView::kButtonHeight,
                          GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        }
        // The bitmap has to leave the DC before it goes to the image list, which cannot take a
        // bitmap that is still selected.
        dc.SelectObject(old);
    }
    *cellWidth = width;
    HIMAGELIST list = ImageList_Create(width, CTrackPropsHeaderView::kButtonHeight, ILC_COLOR32, 5, 0);
    // The list works out the number of cells from the bitmap's width and copies the pixels, so the
    // local bitmap may be deleted on return. A null result means there is no list and nothing for
    // the caller to free.
    if (list && ImageList_Add(list, static_cast<HBITMAP>(bitmap.m_hObject), nullptr) < 0) {
        ImageList_Destroy(list);
        return nullptr;
    }
    return list;
}

}  // namespace

// The rows are matched to m_buttons by index, and the layout receives the items in this order, so
// moving a row moves its button. Each arrow row directly follows the picture button it sits
// beside.
const std::array<CTrackPropsHeaderView::ButtonSpec, CTrackPropsHeaderView::kButtonCount>&
CTrackPropsHeaderView::Buttons() {
    static const std::array<ButtonSpec, kButtonCount> table = {{
        {33863, 1316, 17629, 17629, 1328, 2, false, false}, {33933, 2341, 18499, 33933, 2342, 2, false, false},
        {34099, 2401, 18505, 34099, 2343, 2, false, true},  {32810, 1204, 16904, 16904, 308, 2, false, false},
        {33518, kArrowBitmap, 33518, 17427, 0, 0, true, false}, {32811, 1223, 16912, 16912, 871, 2, false, false},
        {32812, 1211, 16907, 16907, 313, 2, false, false}, {33450, 1241, 18227, 18227, 701, 2, false, false},
        {33514, kArrowBitmap, 33514, 33514, 0, 0, true, false}, {33932, 2322, 18593, 18593, 2321, 2, false, false},
        {33938, kArrowBitmap, 33938, 33938, 0, 0, true, false}, {33119, 1228, 18233, 18233, 870, 2, false, false},
        {33120, kArrowBitmap, 33120, 33120, 0, 0, true, true},  {32937, 1242, 18232, 18232, 869, 2, false, false},
        {32956, kArrowBitmap, 32956, 32956, 0, 0, true, false}, {33487, 1243, 17482, 17482, 868, 2, false, false},
        {33489, kArrowBitmap, 33489, 33489, 0, 0, true, false}, {33763, 1232, 17476, 17476, 867, 2, false, false},
        {33764, kArrowBitmap, 17478, 17478, 0, 0, true, false},
    }};
    return table;
}

namespace {

// The view type whose keys the tips name besides the program's.
constexpr UINT kTrackViewKeyContext = 33428;

}  // namespace

CTrackPropsHeaderView::CTrackPropsHeaderView() = default;
CTrackPropsHeaderView::~CTrackPropsHeaderView() = default;

BOOL CTrackPropsHeaderView::PreCreateWindow(CREATESTRUCTW& cs) {
    // Painting skips the area of the child buttons, so the background fill in OnDraw does not wipe
    // them out.
    cs.style |= WS_CLIPCHILDREN;
    return CView::PreCreateWindow(cs);
}

void CTrackPropsHeaderView::createButtons() {
    // WM_CREATE, WM_SIZE and the initial update can all lead here; the flag is set before any
    // child is made, so a repeated or nested call builds nothing twice. It also means that a
    // button that failed is not tried again.
    if (m_created)
        return;
    m_created = TRUE;
    m_tooltip = std::make_unique<COurToolTipCtrl>();
    // Without a tool tip window the bar still works; addTip and the message relay both test for
    // the missing pointer.
    if (!m_tooltip->Create(this))
        m_tooltip.reset();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const ButtonSpec& spec = Buttons()[i];
        int cell = 0;
        HIMAGELIST images = HeaderImages(spec.bitmap, spec.arrow ? 11 : 22, &cell);
        // A skipped button leaves a null entry in m_buttons, which the layout loop and the users
        // of GetButton have to allow for.
        if (!images)
            continue;
        auto button = std::make_unique<CBmpBtn>();
        if (button->Create(u"", WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{0, 0, cell, kButtonHeight}, this, spec.id,
                           images)) {
            button->SetCommandUpdate(FALSE);
            addTip(button.get(), spec);
            m_buttons[i] = std::move(button);
        } else {
            // Create did not succeed, so the image list still belongs to this method and would
            // leak if it were not destroyed here.
            ImageList_Destroy(images);
        }
    }
    int width = 0, height = 0;
    HIMAGELIST images = overflowImages(&width, &height);
    auto overflow = std::make_unique<CBmpBtn>();
    // Unlike the table's buttons this one is created without WS_VISIBLE, and it is not added as a
    // layout item below.
    if (images && overflow->Create(u"", WS_CHILD, RECT{0, 0, width, height}, this, ID_TVH_OVERFLOW, images)) {
        overflow->SetCommandUpdate(FALSE);
        m_overflow = std::move(overflow);
    } else if (images) {
        ImageList_Destroy(images);
    }
    // The layout is filled only after the creation loop, with plain pointers to buttons that
    // m_buttons owns; entries that failed are left out.
    m_layout.Attach(this);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const ButtonSpec& spec = Buttons()[i];
        if (m_buttons[i])
            m_layout.AddItem(m_buttons[i].get(), spec.menuText, spec.gap, spec.label, spec.arrow, spec.groupEnd);
    }
}

void CTrackPropsHeaderView::addTip(CWnd* button, const ButtonSpec& spec) {
    if (!m_tooltip || spec.tip == 0)
        return;
    // The command's tip followed by its keys; the tip string alone where that gives nothing.
    std::u16string text;
    CFrameWnd* frame = GetParentFrame();
    CQuorvaneApp* app = GetQuorvaneApp();
    // Three cases fall back to the plain tip string: no application object, a failed lookup, and a
    // lookup that succeeds with an empty text. A missing parent frame only passes a null window.
    if (!app || !shell::GetCommandTipWithKeys(app->GetKeyBindings(), text, spec.id, spec.tip,
                                              frame ? frame->GetSafeHwnd() : nullptr, kTrackViewKeyContext) ||
        text.empty())
        text = resources::loadString(spec.tip);
    m_tooltip->AddWindowTool(button, CString(text.c_str()).GetString());
}

BOOL CTrackPropsHeaderView::PreTranslateMessage(MSG* msg) {
    // The tool tip control learns of mouse movement from relayed messages. Messages for the child
    // buttons pass through here too, because pre-translation walks from the target window up
    // through its parents. The message then goes on to the base class unchanged.
    if (m_tooltip && m_tooltip->GetSafeHwnd() && msg)
        ::SendMessageW(m_tooltip->GetSafeHwnd(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    return CView::PreTranslateMessage(msg);
}

void CTrackPropsHeaderView::Layout(int width, int height) {
    createButtons();
    m_layout.Layout(width, height);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CTrackPropsHeaderView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    RECT r{};
    GetClientRect(&r);
    // Layout comes first because it makes sure the buttons exist; SyncWithRuler skips missing
    // buttons, so checks set before that would be lost. The client rectangle starts at 0,0, so
    // right and bottom are its width and height.
    Layout(r.right, r.bottom);
    SyncWithRuler();
}

void CTrackPropsHeaderView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // Other hints are ignored, and the base class is not called, since its default would repaint
    // the whole view on every document update.
    if (hint == 13)
        SyncWithRuler();
}

void CTrackPropsHeaderView::OnDraw(CDC* dc) {
    RECT r{};
    GetClientRect(&r);
    // The whole client area has to be filled here, because WM_ERASEBKGND is answered without
    // painting anything.
    dc->FillSolidRect(&r, GetColorFromTable(kHeaderBackground));
    m_layout.DrawSeparators(dc, r.right, r.bottom);
}

// Null has two meanings: the id is not in the table, or its button could not be created. The
// overflow button is held apart and is not found this way.
CBmpBtn* CTrackPropsHeaderView::GetButton(UINT id) const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (Buttons()[i].id == id)
            return m_buttons[i].get();
    }
    return nullptr;
}

CTVBaseView* CTrackPropsHeaderView::stripPane() const {
    // The cast gives null for an absent pane as well as for one of another class, so callers need
    // only one test. The pane is looked up on each call and not cached.
    return m_frame ? dynamic_cast<CTVBaseView*>(m_frame->GetInnerPane(2, 0)) : nullptr;
}

CTVBaseView* CTrackPropsHeaderView::busPane() const {
    return m_frame ? dynamic_cast<CTVBaseView*>(m_frame->GetInnerPane(3, 0)) : nullptr;
}

BOOL CTrackPropsHeaderView::AreMetersShownOn() const {
    CTVBaseView* strips = stripPane();
    CTVBaseView* buses = busPane();
    // Meter switch 2 does not count; the track pane's input-meter switch does.
    auto* tracks = dynamic_cast<CTrackView*>(strips);
    // One switch that is on is enough: the result is false only when the strip pane's playback
    // meters, the input-meter switch and the bus pane's playback meters are all off or absent.
    return (strips && strips->ArePlaybackMetersOn()) || (tracks && tracks->GetOptions().audioMeterSwitch) ||
           (buses && buses->ArePlaybackMetersOn());
}

void CTrackPropsHeaderView::ToggleMeters() {
    CBmpBtn* button = GetButton(ID_TVH_METERS);
    // The button's own check is the starting point, so panes that disagree end up alike: with the
    // button checked, every switch is first set on and then flipped off. Without a button the
    // panes' combined state takes its place.
    const BOOL look = button ? button->GetCheck() : AreMetersShownOn();
    // Every switch is set to the look and then flipped by its own operation, which hands the
    // new state to the strips and starts or stops the panes' meter updates.
    if (auto* tracks = dynamic_cast<CTrackView*>(stripPane())) {
        tracks->SetAudioMeterSwitch(look);
        tracks->ToggleAudioMeterSwitch();
    }
    // Both meter switches of a pane follow the look, although the second one has no part in
    // AreMetersShownOn.
    for (CTVBaseView* pane : {stripPane(), busPane()}) {
        if (!pane)
            continue;
        pane->SetPlaybackMeters(look);
        pane->ToggleMeterSwitch1();
        pane->SetRecordMeters(look);
        pane->ToggleMeterSwitch2();
    }
    SyncWithRuler();
}

// Pulls every state from its owner and pushes it into the buttons, so it can be called at any time
// and any number of times. Without a frame only the meter button is updated; without a clips pane
// or ruler their buttons keep their last check.
void CTrackPropsHeaderView::SyncWithRuler() {
    auto set = [this](UINT id, BOOL on) {
        if (CBmpBtn* b = GetButton(id))
            b->SetCheck(on ? TRUE : FALSE);
    };
    set(ID_TVH_METERS, AreMetersShownOn());
    if (!m_frame)
        return;
    if (IClipsPane* clips = m_frame->GetClipsView()) {
        // These ids are both button ids and tool commands of the clips pane, so the same number
        // serves the query and the button lookup.
        for (UINT id : {33450u, 33932u, 32812u, 32810u, 33119u, 32811u})
            set(id, clips->IsToolCommandActive(id));
    }
    if (ITimeRuler* ruler = m_frame->GetTimeRuler())
        set(ID_TVH_SNAP, ruler->GetSnapOn());
    set(ID_TVH_INSPECTOR, m_frame->GetInspectorSetting());
    set(ID_TVH_NAVIGATOR, m_frame->IsNavigatorShown());
    set(ID_TVH_VIDEO, m_frame->IsVideoRowShown());
}

// Moves the keyboard focus from the header or its buttons to the parent frame; it does nothing
// while that frame has no window.
void CTrackPropsHeaderView::focusFrame() {
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->m_hWnd)
        ::SetFocus(frame->m_hWnd);
}

HIMAGELIST CTrackPropsHeaderView::overflowImages(int* width, int* height) {
    // The picture over the header's colour, its light grey left out; without the picture a
    // plain face of the fallback size.
    CBitmap picture;
    BITMAP info{};
    // The tests run in order, so the picture is measured only after it has loaded. An empty size
    // is refused because the face bitmap and the image list are created from it.
    if (!picture.LoadBitmap(kOverflowBitmap) || !::GetObjectW(picture.m_hObject, sizeof info, &info) ||
        info.bmWidth <= 0 || info.bmHeight <= 0) {
        *height = kButtonHeight;
        return HeaderImages(0, 14, width);
    }
    *width = info.bmWidth;
    *height = info.bmHeight;
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    CDC source, target;
    source.CreateCompatibleDC(&screen);
    target.CreateCompatibleDC(&screen);
    // A colour face: a bitmap compatible with a memory DC would be monochrome.
    CBitmap face;
    face.Attach(::CreateBitmap(info.bmWidth, info.bmHeight, 1, 32, nullptr));
    HGDIOBJ oldSource = source.SelectObject(picture);
    HGDIOBJ oldTarget = target.SelectObject(face);
    target.FillSolidRect(0, 0, info.bmWidth, info.bmHeight, GetColorFromTable(kHeaderBackground));
    ::TransparentBlt(target.GetSafeHdc(), 0, 0, info.bmWidth, info.bmHeight, source.GetSafeHdc(), 0, 0, info.bmWidth,
                     info.bmHeight, RGB(192, 192, 192));
    // Both bitmaps are released from their DCs here; the face must be free before it is added to
    // the list below.
    source.SelectObject(oldSource);
    target.SelectObject(oldTarget);
    // The button takes the one face in every state.
    HIMAGELIST list = ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR32, 5, 0);
    // The face is one cell wide, so it is added five times to fill the five states. A failed add
    // destroys the list and clears the pointer, which ends the loop and makes the method return
    // null.
    for (int i = 0; list && i < 5; ++i)
        if (ImageList_Add(list, static_cast<HBITMAP>(face.m_hObject), nullptr) < 0) {
            ImageList_Destroy(list);
            list = nullptr;
        }
    return list;
}

void CTrackPropsHeaderView::showOverflowMenu() {
    CColorMenu menu(FALSE);
    if (!menu.CreatePopupMenu())
        return;
    m_layout.BuildOverflowMenu(&menu);
    POINT anchor{};
    m_layout.GetMenuAnchor(&anchor, m_overflow.get());
    // The pane owns the menu while it is open, so that its items reach the menu to be measured
    // and drawn; the choice goes to the frame through the pane's command routing.
    m_openMenu = &menu;
    // The call returns only when the menu closes, and WindowProc uses m_openMenu during that time.
    // The pointer refers to a local object, so it has to be cleared before this method returns.
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, anchor.x, anchor.y, m_hWnd));
    m_openMenu = nullptr;
    // Zero means the menu was dismissed. These arguments are the ones OnCmdMsg treats as an
    // executed command, so an item from the menu takes the same path as its button.
    if (chosen)
        OnCmdMsg(chosen, 0, nullptr, nullptr);
}

void CTrackPropsHeaderView::showFadeMenu() {
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kFadeMenu));
    if (!menu)
        return;
    HMENU popup = ::GetSubMenu(menu, 0);
    CWnd* main = AfxGetMainWnd();
    // The main window receives the choice, so without one the menu is not shown at all and is only
    // destroyed.
    if (popup && main && main->m_hWnd) {
        const TrackViewFadeSettings& f = GetTrackViewFadeSettings();
        // The order matters: the first two values decide one submenu each, and the two crossfade
        // values together decide the third.
        const auto checks = TVFadeMenuChecks({f.fadeIn, f.fadeOut, f.crossfadeIn, f.crossfadeOut});
        // Only checks are set, none cleared, because the menu is loaded afresh from the resource
        // each time.
        for (int i = 0; i < 3; ++i)
            if (HMENU sub = ::GetSubMenu(popup, i))
                ::CheckMenuItem(sub, checks[static_cast<std::size_t>(i)], MF_BYCOMMAND | MF_CHECKED);
        CBmpBtn* arrow = GetButton(ID_TVH_FADE_ARROW);
        POINT anchor{};
        // When the arrow button could not be created, the menu opens at the overflow button
        // instead.
        m_layout.GetMenuAnchor(&anchor, arrow ? static_cast<CWnd*>(arrow) : m_overflow.get());
        if (arrow)
            arrow->SetCheck(TRUE);
        // Posted to the main window, which sets the program's fade kinds.
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, anchor.x, anchor.y, 0, main->m_hWnd, nullptr);
        if (arrow)
            arrow->SetCheck(FALSE);
    }
    ::DestroyMenu(menu);
}

namespace {

// The meter commands the menu offers besides the three sections.
constexpr UINT kCmdAudioMeters = 33457, kCmdTrackMeters = 33458, kCmdBusMeters = 32779;
constexpr UINT kCmdSettingBOn = 33847, kCmdSettingBOff = 33848, kCmdMeterSwitch2 = 33886, kCmdResetMeters = 33901;
constexpr int kHintResetMeters = 37;

// The values a section of the meter menu shows: 0 the track pane's audio track strips, 1 the
// track pane, 2 the bus pane; FALSE when the section's pane is not there.
BOOL MeterSectionValues(int section, CTrackView* tracks, CTVBaseView* strips, CTVBaseView* buses,
                               TVMeterMenuValues* out) {
    // Section 0 reads the track view's options, so it needs a real CTrackView and not just any
    // strip pane. It reports size mode -1, which keeps size-mode items out of this section.
    if (section == 0) {
        if (!tracks)
            return FALSE;
        const CTrackView::DisplayOptions& o = tracks->GetOptions();
        *out = {static_cast<int>(o.audioMeterBits), o.audioSettingC, o.audioMeterRange, -1};
        return TRUE;
    }
    CTVBaseView* pane = section == 1 ? strips : buses;
    if (!pane)
        return FALSE;
    *out = {pane->GetMeterDisplayFlags(), pane->GetMeterMode(), pane->GetMeterRange(), pane->GetSizeMode()};
    return TRUE;
}

}  // namespace

// Sets the state of every item before the menu opens, then waits for the choice. The menu is
// destroyed before the command runs, so applyMeterCommand works from the command id alone.
void CTrackPropsHeaderView::showMeterMenu() {
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kMeterMenu));
    if (!menu)
        return;
    HMENU popup = ::GetSubMenu(menu, 0);
    CFrameWnd* frame = GetParentFrame();
    if (!popup || !frame || !frame->m_hWnd) {
        ::DestroyMenu(menu);
        return;
    }
    CTVBaseView* strips = stripPane();
    CTVBaseView* buses = busPane();
    auto* tracks = dynamic_cast<CTrackView*>(strips);
    // Items are addressed by command, which also finds those in submenus of the popup, so their
    // position in the resource does not matter.
    auto mark = [popup](UINT id, BOOL checked, BOOL greyed) {
        ::CheckMenuItem(popup, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
        ::EnableMenuItem(popup, id, MF_BYCOMMAND | (greyed ? MF_GRAYED : MF_ENABLED));
    };
    for (int section = 0; section < kTVMeterMenuSections; ++section) {
        TVMeterMenuValues values;
        if (!MeterSectionValues(section, tracks, strips, buses, &values)) {
            // A pane that is not there offers nothing to set.
            for (UINT id : TVMeterMenuIds()[static_cast<std::size_t>(section)])
                mark(id, FALSE, TRUE);
            continue;
        }
        for (const TVMenuItemState& item : TVMeterMenuSectionChecks(section, values))
            mark(item.id, item.checked, item.greyed);
    }
    // An item whose pane is absent is unchecked and greyed; the items that serve both panes are
    // greyed only when both are absent.
    mark(kCmdAudioMeters, tracks && tracks->GetOptions().audioMeterSwitch, !tracks);
    mark(kCmdTrackMeters, strips && strips->ArePlaybackMetersOn(), !strips);
    mark(kCmdBusMeters, buses && buses->ArePlaybackMetersOn(), !buses);
    const BOOL settingB = strips && strips->GetAltNameLayout();
    mark(kCmdSettingBOn, settingB, !strips && !buses);
    mark(kCmdSettingBOff, !settingB, !strips && !buses);
    mark(kCmdMeterSwitch2, (strips && strips->AreRecordMetersOn()) || (buses && buses->AreRecordMetersOn()),
         !strips && !buses);

    CBmpBtn* arrow = GetButton(ID_TVH_METER_ARROW);
    POINT anchor{};
    m_layout.GetMenuAnchor(&anchor, arrow ? static_cast<CWnd*>(arrow) : m_overflow.get());
    if (arrow)
        arrow->SetCheck(TRUE);
    // TPM_RETURNCMD hands the choice back as the return value instead of sending it to the frame,
    // and 0 means that nothing was chosen.
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, anchor.x, anchor.y, 0, frame->m_hWnd, nullptr));
    if (arrow)
        arrow->SetCheck(FALSE);
    ::DestroyMenu(menu);
    if (chosen)
        applyMeterCommand(chosen);
}

// Commands with a meaning of their own are handled by the cases; the default branch treats the
// rest as entries of the section table. A command whose pane is absent, or that no section knows,
// changes nothing.
void CTrackPropsHeaderView::applyMeterCommand(UINT command) {
    CTVBaseView* strips = stripPane();
    CTVBaseView* buses = busPane();
    auto* tracks = dynamic_cast<CTrackView*>(strips);
    switch (command) {
    case kCmdTrackMeters:
        if (strips)
            strips->ToggleMeterSwitch1();
        break;
    case kCmdAudioMeters:
        if (tracks)
            tracks->ToggleAudioMeterSwitch();
        break;
    case kCmdBusMeters:
        if (buses)
            buses->ToggleMeterSwitch1();
        break;
    case kCmdSettingBOn:
    case kCmdSettingBOff:
        // Both panes are set to the same explicit value rather than toggled, so choosing the item
        // that is already checked does no harm to their agreement.
        for (CTVBaseView* pane : {strips, buses})
            if (pane)
                pane->SetStripSettingB(command == kCmdSettingBOn ? 1 : 0);
        break;
    case kCmdMeterSwitch2:
        for (CTVBaseView* pane : {strips, buses})
            if (pane)
                pane->ToggleMeterSwitch2();
        break;
    case kCmdResetMeters:
        // The hint object is the number -1 dressed as a pointer, so a view that receives hint 37
        // must not dereference it. This view ignores that hint in OnUpdate.
        if (CDocument* doc = GetDocument())
            doc->UpdateAllViews(nullptr, kHintResetMeters, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
        break;
    default:
        for (int section = 0; section < kTVMeterMenuSections; ++section) {
            TVMeterMenuValues before;
            if (!MeterSectionValues(section, tracks, strips, buses, &before))
                continue;
            TVMeterMenuValues after = before;
            // The command is tried on a copy of each section's values, and only the section that
            // owns it is used. Command 33688 belongs to section 1: the copy made for section 0 is
            // dropped, and the next pass accepts it.
            if (TVApplyMeterMenuCommand(command, &after) != section)
                continue;
            if (section == 0) {
                // Only a value that differs is passed on. With range 3, command 33676 is slot 7
                // and gives range 1, so just the range setter runs. `tracks` cannot be null here,
                // because section 0 would have been skipped above.
                if (after.optionBits != before.optionBits)
                    tracks->SetAudioMeterOptionBits(static_cast<std::uint32_t>(after.optionBits));
                if (after.settingC != before.settingC)
                    tracks->SetAudioStripSettingC(after.settingC);
                if (after.range != before.range)
                    tracks->SetAudioMeterRange(after.range);
            } else {
                // This repeats the choice made in MeterSectionValues, which has already shown the
                // pane to be present; the two must stay in step.
                CTVBaseView* pane = section == 1 ? strips : buses;
                if (after.optionBits != before.optionBits)
                    pane->SetMeterDisplayFlags(after.optionBits);
                if (after.settingC != before.settingC)
                    pane->SetMeterMode(after.settingC);
                if (after.range != before.range)
                    pane->SetMeterRange(after.range);
                if (after.sizeMode != before.sizeMode)
                    pane->SetSizeMode(after.sizeMode);
            }
            break;
        }
        break;
    }
    SyncWithRuler();
}

BOOL CTrackPropsHeaderView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // A notification code of 0 with no extra data and no handler info is a command to carry out.
    // Interface updates and handler queries fail this test and go straight to the base class, so
    // they can never trigger an action.
    const bool executing = nCode == 0 && !pExtra && !pHandlerInfo;
    BOOL handled = FALSE;
    if (executing && m_frame) {
        switch (nID) {
        case ID_TVH_INSPECTOR: m_frame->ShowInspector(!m_frame->GetInspectorSetting()); handled = TRUE; break;
        case ID_TVH_NAVIGATOR: m_frame->ShowNavigator(!m_frame->IsNavigatorShown()); handled = TRUE; break;
        case ID_TVH_VIDEO: m_frame->ShowVideoRow(!m_frame->IsVideoRowShown(), FALSE); handled = TRUE; break;
        case ID_TVH_SNAP:
            if (ITimeRuler* ruler = m_frame->GetTimeRuler())
                ruler->SetSnapOn(!ruler->GetSnapOn());
            // The snap command counts as handled even when there is no ruler, so it does not
            // travel further.
            handled = TRUE;
            break;
        case ID_TVH_METERS: ToggleMeters(); handled = TRUE; break;
        case ID_TVH_OVERFLOW: showOverflowMenu(); handled = TRUE; break;
        case ID_TVH_FADE_ARROW: showFadeMenu(); handled = TRUE; break;
        case ID_TVH_METER_ARROW: showMeterMenu(); handled = TRUE; break;
        case 32810:
        case 32811:
        case 32812:
        case 33450:
        case 33932:
            // The clips pane decides by its result: a tool command it declines, or one that finds
            // no pane, continues to the base class routing.
            if (IClipsPane* clips = m_frame->GetClipsView())
                handled = clips->OnToolCommand(nID);
            break;
        default: break;
        }
        if (handled)
            SyncWithRuler();
    }
    if (!handled)
        handled = CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // Focus moves after the command has run, whoever handled it. The overflow command is excepted
    // because an item chosen from its menu comes through here again and moves the focus itself.
    if (executing && nID != ID_TVH_OVERFLOW)
        focusFrame();
    return handled;
}

LRESULT CTrackPropsHeaderView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MEASUREITEM:
        // Owner-drawn menu items are measured and drawn by the window that opened the menu. Only
        // while the overflow menu is open is there an object to ask; at other times, and for other
        // control types, the base class gets the message.
        if (auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam); m_openMenu && mis && mis->CtlType == ODT_MENU) {
            m_openMenu->MeasureItem(mis);
            return TRUE;
        }
        break;
    case WM_DRAWITEM:
        if (auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam); m_openMenu && dis && dis->CtlType == ODT_MENU) {
            m_openMenu->DrawItem(dis);
            return TRUE;
        }
        break;
    case WM_CREATE: {
        const LRESULT result = CView::WindowProc(message, wParam, lParam);
        // The base class answers -1 when creation fails, and children must not be added to a
        // window that is about to go away.
        if (result != -1)
            createButtons();
        return result;
    }
    case WM_SIZE: {
        const LRESULT result = CView::WindowProc(message, wParam, lParam);
        // The new client size is packed in lParam, width in the low word and height in the high
        // word. The base class has already seen the message.
        Layout(LOWORD(lParam), HIWORD(lParam));
        return result;
    }
    case WM_ERASEBKGND:
        // Claiming the background as erased avoids a flash of another colour before OnDraw fills
        // it.
        return TRUE;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
        // Presses and movement over the bare header end here and do not reach the base class.
        return 0;
    case WM_LBUTTONUP:
        focusFrame();
        if (::GetCapture())
            ::ReleaseCapture();
        return 0;
    case WM_RBUTTONUP:
        focusFrame();
        // The message still goes to the base class, since default handling of a right-button
        // release is what produces the context menu message.
        break;
    case WM_KEYDOWN:
        // Escape gives up a mouse capture held in this thread and repaints the header; other keys
        // only move the focus to the frame before default handling.
        if (wParam == VK_ESCAPE && ::GetCapture()) {
            ::ReleaseCapture();
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
        }
        focusFrame();
        break;
    default:
        break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
