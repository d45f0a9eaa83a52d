// The console's module label pane.
#include "ui/views/console/mixer_label_view.h"

#include <algorithm>

#include "interfaces/topology_manager.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/nw_bitmap.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/shell/about_box.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_controls.h"

namespace {

using console_strip::ControlSize;
using console_strip::KeepUsableSize;
using console_strip::PlaceControl;
using console_strip::ShowControl;

// The factory builds the pane with its default constructor, so it starts without a frame or
// manager. AttachFrame supplies both later, and code that depends on the manager checks for null
// until then.
const CRuntimeClass kMixerLabelViewClass("CMixerModuleLabelView", []() -> CWnd* { return new CMixerModuleLabelView; });

// Picture and string resources for one module. The caption serves twice, as the name of the
// module's button and as the label OnDraw writes beside the strips' module. A non-zero tall gives
// the button a separate face for module state 2; otherwise its two bitmaps stay as created.
struct LabelModuleResources {
    UINT caption;
    UINT picture;
    UINT up;
    UINT down;
    UINT tall;  // 0: none
};

// Indexed by module number, the same index that is passed to the manager's GetModuleTop,
// GetModuleState and SetModuleState. Reordering rows would pair buttons and captions with the
// wrong modules.
constexpr LabelModuleResources kLabelModules[CMixerModuleLabelView::kModules] = {
    {0x457F, 1334, 1158, 1160, 0}, {0x4580, 1329, 1153, 1147, 0}, {0x4581, 1335, 1155, 1149, 0},
    {0x4582, 1333, 1156, 1150, 0}, {0x4583, 1337, 1154, 1148, 1162}, {0x4584, 1331, 1157, 1151, 1164},
    {0x4585, 1330, 1146, 1152, 1163}, {0x4586, 1336, 1313, 1314, 0}, {0x457E, 1332, 1161, 1159, 0},
};

constexpr UINT kIdsMeterOptions = 0x4446, kIdsAllMeters = 0x4444, kIdsWidth = 0x453C;
constexpr UINT kIdsModule7Off = 0x44F8, kIdsModule7Rows = 0x44F7;

// One group of the meter-options menu: the commands that act on one view-state record.
struct MeterGroupCommands {
    // Toggles f[4], the flag the all-meters button also reads and writes.
    UINT shown;
    // Entry m stands for the value m + 1 in the low two bits of f[1].
    UINT modes[3];
    UINT optionBit2;
    UINT optionF2;
    // The position in this array is the value stored in f[3], so the order matters even though the
    // command ids run downwards.
    UINT ranges[6];
    UINT locations[3];  // by f0 (0, 1, 2); 0 where the group has none
};

// Row g acts on records[g] as ReadRecords fills it: the track pane's view state, the track pane's
// second view state, the bus pane's and the mains pane's. The two orders must stay in step,
// because MarkMeterMenu and ApplyMeterCommand join them by index alone.
constexpr MeterGroupCommands kMeterGroups[4] = {
    {33458, {33681, 33682, 33683}, 33692, 33691, {33689, 33688, 33687, 33686, 33685, 33684}, {33505, 0, 33506}},
    {33457, {33669, 33670, 33671}, 33680, 33679, {33677, 33676, 33675, 33674, 33673, 33672}, {0, 0, 0}},
    {32779, {33830, 33831, 33512}, 33840, 33839, {33837, 33836, 33835, 33834, 33833, 33832}, {33507, 33522, 33508}},
    {33862, {33849, 33850, 33851}, 33861, 33860, {33859, 33858, 33857, 33856, 33855, 33854}, {0, 0, 0}},
};

CString LabelText(UINT id) { return CString(resources::loadString(id).c_str()); }

// The shared look of the pane's controls: grey text, the style's low bits kept and 0x10 set.
NWCTRLLOOK LabelControlLook() {
    NWCTRLLOOK look{};
    look.dwMask = 0x341;
    look.crBack = RGB(100, 100, 100);
    look.style = (look.style & 0x1C) | 0x10;
    return look;
}

// An id of 0 is skipped, so callers can pass the empty location slots of kMeterGroups without
// testing them first.
void CheckItem(HMENU menu, UINT id, bool on) {
    if (id)
        ::CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

const CRuntimeClass& CMixerModuleLabelView::RuntimeClass() { return kMixerLabelViewClass; }

// Loads and measures the background, then binds the pane's command range. The controls do not
// exist yet: OnInitialUpdate makes them.
CMixerModuleLabelView::CMixerModuleLabelView() {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    // Untinted: no DC given.
    cache->LoadBitmap(kBackgroundBitmap, nullptr, nullptr, 0, 0);
    BITMAP info{};
    // The tile size is taken only from a bitmap that loaded and could be measured. OnDraw checks
    // for the bitmap and a positive size again, and fills with a flat colour otherwise.
    if (CBitmap* b = cache->GetBitmap(kBackgroundBitmap); b && ::GetObjectW(*b, sizeof info, &info)) {
        m_nBackWidth = info.bmWidth;
        m_nBackHeight = info.bmHeight;
    }
    for (UINT id = kCmdFirst; id <= kCmdLast; ++id) {
        // The control is looked up when the command arrives, not here, since the buttons are
        // created later. An id in the range with no control gives null, which PressControl
        // ignores.
        onCommand(id, [this, id] { PressControl(ControlForCommand(id)); });
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
    }
}

CMixerModuleLabelView::~CMixerModuleLabelView() {
    DeleteAllControls();
    // Pairs with the LoadBitmap in the constructor; the cache is shared, so the bitmap is given
    // back through it and not deleted here.
    CBitmapCache::GetInstance()->Release(kBackgroundBitmap);
}

// Keeps plain pointers that the destructor leaves alone, so both objects must outlive their use by
// this pane.
void CMixerModuleLabelView::AttachFrame(IMixerFrameOwner* frame, CMixerManager* manager) {
    m_pFrame = frame;
    m_pManager = manager;
}

void CMixerModuleLabelView::ClientToScreen(POINT* p) { ::ClientToScreen(m_hWnd, p); }
void CMixerModuleLabelView::ScreenToClient(POINT* p) { ::ScreenToClient(m_hWnd, p); }

// ---------------------------------------------------------------- controls

void CMixerModuleLabelView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // A repeated initial update must not add a second set of controls.
    if (m_bCreated)
        return;
    const NWCTRLLOOK look = LabelControlLook();
    for (int i = 0; i < kModules; ++i) {
        const LabelModuleResources& r = kLabelModules[i];
        auto* button = new CNWBitmapButton(this, r.up, r.down, 0, TRUE, 1);
        button->SetLook(&look);
        button->SetName(LabelText(r.caption));
        AddControl(button, TRUE, FALSE);
        m_buttons[static_cast<std::size_t>(i)] = button;
    }
    for (int i = 0; i < kModules; ++i) {
        auto* picture = new CNWBitmap(this, kLabelModules[i].picture);
        AddControl(picture, FALSE, FALSE);
        m_pictures[static_cast<std::size_t>(i)] = picture;
    }
    m_pMeterOptions = new CNWBitmapDropDownCtrl(this, 1058, 0, 0, 0);
    m_pMeterOptions->SetLook(&look);
    m_pMeterOptions->SetName(LabelText(kIdsMeterOptions));
    AddControl(m_pMeterOptions, TRUE, FALSE);
    m_pAllMeters = new CNWBitmapButton(this, 1059, 1057, 0, TRUE, 1);
    m_pAllMeters->SetLook(&look);
    m_pAllMeters->SetName(LabelText(kIdsAllMeters));
    AddControl(m_pAllMeters, TRUE, FALSE);
    m_pWidth = new CNWBitmapButton(this, 1060, 1061, 0, TRUE, 1);
    m_pWidth->SetLook(&look);
    m_pWidth->SetName(LabelText(kIdsWidth));
    AddControl(m_pWidth, TRUE, FALSE);
    // Set before the layout call, because RecalcLayout returns at once while the flag is false.
    m_bCreated = TRUE;
    RecalcLayout();
    UpdateAll();
    // Neither 0 nor 1, so the first bus-change hint in OnUpdate counts as a change and forces a
    // relayout.
    m_nSurround = -1;
}

// Stacks the controls upwards from the bottom edge, module 0 lowest, then the meter row, then the
// width button on top. With a client height of 600 and nine buttons 16 high, the stack starts at
// 598 and the module buttons end at 454; a meter row 16 high goes to 436 and a width button 16
// high to 420.
void CMixerModuleLabelView::RecalcLayout() {
    if (!m_bCreated || !GetSafeHwnd())
        return;
    RECT rc{};
    GetClientRect(&rc);
    ::InflateRect(&rc, -2, -2);
    int y = rc.bottom;
    for (CNWBitmapButton* b : m_buttons) {
        // Must come before the height is read, so that a button whose picture is missing still
        // takes up room in the stack.
        KeepUsableSize(b, 16, 16);
        y -= ControlSize(b).cy;
        PlaceControl(b, rc.left, y);
    }
    for (CNWControl* c : {static_cast<CNWControl*>(m_pAllMeters), static_cast<CNWControl*>(m_pMeterOptions),
                          static_cast<CNWControl*>(m_pWidth)})
        KeepUsableSize(c, 16, 16);
    // The two meter controls share a row, so the taller one sets its height, plus a gap of 2
    // pixels.
    y -= 2 + std::max(ControlSize(m_pAllMeters).cy, ControlSize(m_pMeterOptions).cy);
    PlaceControl(m_pAllMeters, rc.left, y);
    PlaceControl(m_pMeterOptions, rc.left + ControlSize(m_pAllMeters).cx, y);
    y -= ControlSize(m_pWidth).cy;
    PlaceControl(m_pWidth, rc.left, y);
    // Comes after the width button is placed, since LabelLimit reads that button's top to decide
    // which pictures fit.
    PlaceModulePictures(m_nScroll);
    Invalidate(FALSE);
}

// Gives the lowest module top, in unscrolled coordinates, that still leaves one text line above
// the width button. With the button at 420, a scroll of 100 and a line height of 14 the limit is
// 506, which is 406 on screen. Before the width button exists its top counts as 0.
int CMixerModuleLabelView::LabelLimit(int scroll) const {
    const int top = m_pWidth ? static_cast<int>(m_pWidth->GetRect().top) : 0;
    return top + scroll - std::max(1, GetDisplayFonts().lineHeight);
}

// Places the module pictures for a scroll position. OnDraw applies the same state and limit tests
// to the captions, so the two must change together.
void CMixerModuleLabelView::PlaceModulePictures(int scroll) {
    // Stored even when nothing can be placed yet, so that a later RecalcLayout and OnDraw use the
    // latest position.
    m_nScroll = scroll;
    if (!m_bCreated || !m_pManager)
        return;
    const int limit = LabelLimit(scroll);
    for (int i = 0; i < kModules; ++i) {
        CNWBitmap* picture = m_pictures[static_cast<std::size_t>(i)];
        const int top = m_pManager->GetModuleTop(i);
        // Module tops come from the manager in unscrolled coordinates, as does the limit, so they
        // are compared before the scroll is subtracted.
        const bool shown = m_pManager->GetModuleState(i) != 0 && top <= limit;
        ShowControl(picture, shown);
        if (shown)
            PlaceControl(picture, 4, top - scroll + 2);
    }
}

// Copies the manager's state into one control. Controls that are neither module buttons nor the
// all-meters or width button, such as the pictures, are left as they are.
void CMixerModuleLabelView::UpdateControl(CNWControl* control) {
    if (!m_pManager || !control)
        return;
    if (const int module = ModuleOfButton(control); module >= 0) {
        auto* button = m_buttons[static_cast<std::size_t>(module)];
        const std::int32_t state = m_pManager->GetModuleState(module);
        const LabelModuleResources& r = kLabelModules[module];
        // State 0 needs no bitmap change, because the next non-zero state sets the pair again: the
        // tall face for 2, the ordinary down face for the others.
        if (state != 0 && r.tall) {
            button->SetBitmaps(r.up, state == 2 ? r.tall : r.down, 0);
            // A picture the resources lack leaves the button a usable size.
            KeepUsableSize(button, 16, 16);
        }
        button->SetValue(state != 0 ? 1.0 : 0.0, FALSE);
    } else if (control == m_pAllMeters) {
        UpdateAllMetersButton();
    } else if (control == m_pWidth) {
        UpdateWidthButton();
    }
}

void CMixerModuleLabelView::UpdateAll() {
    for (CNWControl* c : GetControls())
        UpdateControl(c);
    InvalidateHost();
}

// Fills the four records in kMeterGroups order. Defaults go in first, so a missing manager or pane
// still leaves usable values for the menu and the all-meters button.
void CMixerModuleLabelView::ReadRecords(METEROPTS records[4]) const {
    records[0] = DefaultMeterOpts(CMixerManager::kPaneTracks);
    records[1] = DefaultMeterOpts(CMixerManager::kPaneTracks);
    records[2] = DefaultMeterOpts(CMixerManager::kPaneBuses);
    records[3] = DefaultMeterOpts(CMixerManager::kPaneMains);
    if (!m_pManager)
        return;
    if (IMixerStripPane* tracks = m_pManager->GetPane(0)) {
        tracks->GetViewState(&records[0]);
        tracks->GetSecondViewState(&records[1]);
    }
    if (IMixerStripPane* buses = m_pManager->GetPane(1))
        buses->GetViewState(&records[2]);
    if (IMixerStripPane* mains = m_pManager->GetPane(2))
        mains->GetViewState(&records[3]);
}

// Hands one changed record to the manager; mask names the fields that changed: 1 for f[0], 2 for
// f[1], 4 for f[2], 8 for f[4] and 16 for f[3]. Note that the last two are not in field order.
// Group 1 has its own call because it is the track pane's second record. The group number is not
// passed on, so start from a record that ReadRecords filled.
void CMixerModuleLabelView::ApplyRecord(int group, const METEROPTS& record, std::uint32_t mask) {
    if (!m_pManager)
        return;
    if (group == 1)
        m_pManager->ApplyTrackPaneState(record, mask);
    else
        m_pManager->ApplyPaneViewState(record, mask);
}

void CMixerModuleLabelView::UpdateAllMetersButton() {
    if (!m_pAllMeters)
        return;
    METEROPTS records[4];
    ReadRecords(records);
    // One group with its meters shown is enough to light the button.
    const bool any = std::any_of(records, records + 4, [](const METEROPTS& r) { return r.f[4] != 0; });
    m_pAllMeters->SetValue(any ? 1.0 : 0.0, FALSE);
}

void CMixerModuleLabelView::UpdateWidthButton() {
    if (!m_pWidth)
        return;
    IMixerStripPane* tracks = m_pManager ? m_pManager->GetPane(0) : nullptr;
    // The track pane alone decides the button's look, although a click sets the width mode of the
    // bus and mains panes too.
    m_pWidth->SetValue(tracks && tracks->GetDefaultWidthMode() == 1 ? 1.0 : 0.0, FALSE);
}

// Returns the module index, or -1 for another control. The null test keeps a null argument from
// matching an array slot that is itself null.
int CMixerModuleLabelView::ModuleOfButton(CNWControl* control) const {
    const auto it = std::find(m_buttons.begin(), m_buttons.end(), control);
    return it == m_buttons.end() || !control ? -1 : static_cast<int>(it - m_buttons.begin());
}

CNWControl* CMixerModuleLabelView::ControlForCommand(UINT id) const {
    for (int i = 0; i < kModules; ++i)
        if (kModuleCommands[i] == id)
            return m_buttons[static_cast<std::size_t>(i)];
    if (id == kCmdAllMeters)
        return m_pAllMeters;
    if (id == kCmdWidth)
        return m_pWidth;
    if (id == kCmdMeterOptions)
        return m_pMeterOptions;
    return nullptr;
}

// Runs a command as a mouse click at the control's centre, so menu or keyboard commands follow the
// same path as the mouse. A control that does not accept input is skipped, as it would be for a
// real click.
void CMixerModuleLabelView::PressControl(CNWControl* control) {
    if (!control || !control->IsInputEnabled())
        return;
    SetFocusControl(control, TRUE);
    const RECT& r = control->GetRect();
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    control->OnLButtonDown(0, &centre);
    control->OnLButtonUp(0, &centre);
}

// Changes the manager first and then refreshes the controls from it, so the buttons show what the
// manager holds.
void CMixerModuleLabelView::OnControlClicked(CNWControl* control, UINT) {
    if (!m_pManager)
        return;
    if (const int module = ModuleOfButton(control); module >= 0) {
        const std::vector<std::int32_t>& states = m_pManager->GetModuleStateList(module);
        const std::int32_t state = m_pManager->GetModuleState(module);
        // Steps through the module's states and wraps: with three states 0, 1, 2 lead to 1, 2, 0.
        // An empty list keeps the present state and avoids a remainder by zero.
        const std::int32_t next =
            states.empty() ? state : (state + 1) % static_cast<std::int32_t>(states.size());
        m_pManager->SetModuleState(module, next);
        // A new module state can move the tops of other modules, so the pictures are placed again
        // along with the buttons.
        RecalcLayout();
        UpdateAll();
        return;
    }
    if (control == m_pAllMeters) {
        // The button's own value at this point is the target for the four groups, so groups that
        // differed before end up alike.
        const std::int32_t v = m_pAllMeters->GetValue() >= 0.5 ? 1 : 0;
        METEROPTS records[4];
        ReadRecords(records);
        for (int g = 0; g < 4; ++g) {
            records[g].f[4] = v;
            // Mask 8 limits the change to f[4]; the other fields keep their values.
            ApplyRecord(g, records[g], 8);
        }
        UpdateAll();
        return;
    }
    if (control == m_pWidth) {
        IMixerStripPane* tracks = m_pManager->GetPane(0);
        // Mode 0 on the track pane goes to 1. Another mode, or no track pane, goes to 0, and the
        // result is set on the three panes whatever they had before.
        const std::int32_t mode = tracks && tracks->GetDefaultWidthMode() == 0 ? 1 : 0;
        for (std::int32_t pane : {CMixerManager::kPaneTracks, CMixerManager::kPaneBuses, CMixerManager::kPaneMains})
            m_pManager->SetPaneWidthMode(pane, mode);
        UpdateAll();
    }
}

// ---------------------------------------------------------------- menus

UINT CMixerModuleLabelView::TrackAt(HMENU menu, CNWControl* control) {
    const RECT& r = control->GetRect();
    POINT corner{r.left, r.top};
    ClientToScreen(&corner);
    return static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, corner.x, corner.y, 0, m_hWnd, nullptr));
}

void CMixerModuleLabelView::OnControlContextMenu(CNWControl* control, UINT, HMENU) {
    if (control == m_pMeterOptions)
        ShowMeterOptionsMenu();
    else if (ModuleOfButton(control) == 7)
        ShowModule7Menu(control);
}

// Offers four choices with ids 1 to 4, which stand for options 0 to 3. The ids are local to this
// menu, because TrackAt returns the choice directly.
void CMixerModuleLabelView::ShowModule7Menu(CNWControl* button) {
    if (!m_pManager)
        return;
    HMENU menu = ::CreatePopupMenu();
    if (!menu)
        return;
    ::AppendMenuW(menu, MF_STRING, 1, LabelText(kIdsModule7Off).GetString());
    const CString rows = LabelText(kIdsModule7Rows);
    // The items read 6, 12 and 18 and have ids 2, 3 and 4. The loaded string is used as a format,
    // so it must hold one integer placeholder.
    for (int i = 0; i < 3; ++i) {
        CString text;
        text.Format(rows.GetString(), 6 * (i + 1));
        ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 2), text.GetString());
    }
    ::CheckMenuItem(menu, static_cast<UINT>(m_pManager->GetModule7Option() + 1), MF_BYCOMMAND | MF_CHECKED);
    const UINT chosen = TrackAt(menu, button);
    ::DestroyMenu(menu);
    // Option 2, for example, is id 3, the item for 12. A dismissed menu returns 0 and changes
    // nothing.
    if (chosen >= 1 && chosen <= 4)
        m_pManager->SetModule7Option(static_cast<std::int32_t>(chosen) - 1);
}

// Sets checks and greying from the current records just before the menu opens. Unchecked states
// are written as well as checked ones.
void CMixerModuleLabelView::MarkMeterMenu(HMENU menu) {
    METEROPTS records[4];
    ReadRecords(records);
    for (int g = 0; g < 4; ++g) {
        const MeterGroupCommands& c = kMeterGroups[g];
        const METEROPTS& r = records[g];
        CheckItem(menu, c.shown, r.f[4] != 0);
        // A low pair of 0 leaves the three modes unchecked. With f[1] = 5 the low pair is 1, so
        // the first mode is checked.
        for (int m = 0; m < 3; ++m)
            CheckItem(menu, c.modes[m], (r.f[1] & 3) == m + 1);
        // The check is inverted: the item is ticked while bit value 4 is clear. It can be chosen
        // only while the low bit of f[2] is set.
        CheckItem(menu, c.optionBit2, (r.f[1] & 4) == 0);
        ::EnableMenuItem(menu, c.optionBit2, MF_BYCOMMAND | ((r.f[2] & 1) ? MF_ENABLED : MF_GRAYED));
        CheckItem(menu, c.optionF2, (r.f[2] & 1) != 0);
        for (int k = 0; k < 6; ++k)
            CheckItem(menu, c.ranges[k], r.f[3] == k);
        for (int k = 0; k < 3; ++k)
            CheckItem(menu, c.locations[k], r.f[0] == k);
    }
}

// Finds the group that owns the command, changes one field of its record and applies just that
// field. A command found in no group does nothing.
void CMixerModuleLabelView::ApplyMeterCommand(UINT command) {
    if (command == kCmdResetMeters) {
        // The reset goes through the document with no sender, so the views attached to it are
        // told, this one included.
        if (CDocument* doc = GetDocument())
            doc->UpdateAllViews(nullptr, kHintResetMeters, nullptr);
        return;
    }
    METEROPTS records[4];
    ReadRecords(records);
    for (int g = 0; g < 4; ++g) {
        const MeterGroupCommands& c = kMeterGroups[g];
        METEROPTS r = records[g];
        std::uint32_t mask = 0;
        if (command == c.shown) {
            r.f[4] = r.f[4] ? 0 : 1;
            mask = 8;
        } else if (command == c.optionBit2) {
            r.f[1] ^= 4;
            mask = 2;
        } else if (command == c.optionF2) {
            r.f[2] ^= 1;
            mask = 4;
        } else {
            // The !mask test in these loops stops the search once a field has been changed, which
            // keeps the mask to a single bit.
            for (int m = 0; m < 3 && !mask; ++m)
                if (command == c.modes[m]) {
                    // Replaces the low two bits and keeps the rest, bit value 4 among them: with
                    // f[1] = 5 the third mode gives 4 | 3 = 7.
                    r.f[1] = (r.f[1] & ~3) | (m + 1);
                    mask = 2;
                }
            for (int k = 0; k < 6 && !mask; ++k)
                if (command == c.ranges[k]) {
                    r.f[3] = k;
                    mask = 16;
                }
            // Empty slots are 0 and are passed over, so they cannot match a command.
            for (int k = 0; k < 3 && !mask; ++k)
                if (c.locations[k] && command == c.locations[k]) {
                    r.f[0] = k;
                    mask = 1;
                }
        }
        if (mask) {
            ApplyRecord(g, r, mask);
            UpdateAll();
            return;
        }
    }
}

void CMixerModuleLabelView::ShowMeterOptionsMenu() {
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kMeterMenu));
    // The submenu belongs to the loaded menu, so destroying the loaded one frees both; the submenu
    // must not be used after that.
    HMENU menu = loaded ? ::GetSubMenu(loaded, kMeterSubMenu) : nullptr;
    if (menu) {
        MarkMeterMenu(menu);
        const UINT chosen = TrackAt(menu, m_pMeterOptions);
        ::DestroyMenu(loaded);
        // Applied after the menu is destroyed, as only the id is needed by then.
        if (chosen)
            ApplyMeterCommand(chosen);
        return;
    }
    // Reached when the resource has no such submenu; the loaded menu still has to be freed.
    if (loaded)
        ::DestroyMenu(loaded);
}

// ---------------------------------------------------------------- drawing and messages

void CMixerModuleLabelView::OnDraw(CDC* dc) {
    if (!dc)
        return;
    RECT client{};
    GetClientRect(&client);
    shell::CMemDC mem(dc);
    const int width = client.right - client.left;
    CBitmap* back = CBitmapCache::GetInstance()->GetBitmap(kBackgroundBitmap);
    // The height test also protects the tiling loop, which would not end with a step of 0.
    if (back && m_nBackWidth > 0 && m_nBackHeight > 0) {
        CDC source;
        if (source.CreateCompatibleDC(&mem)) {
            const HGDIOBJ old = source.SelectObject(*back);
            mem.SetStretchBltMode(HALFTONE);
            // Win32 asks for the brush origin to be set after switching to HALFTONE, to avoid
            // misaligned brushes.
            mem.SetBrushOrg(0, 0);
            // The picture repeats downwards and is stretched only across, when the pane is not as
            // wide as the picture.
            for (int y = 0; y < client.bottom; y += m_nBackHeight) {
                if (width == m_nBackWidth)
                    mem.BitBlt(0, y, width, m_nBackHeight, &source, 0, 0, SRCCOPY);
                else
                    mem.StretchBlt(0, y, width, m_nBackHeight, &source, 0, 0, m_nBackWidth, m_nBackHeight, SRCCOPY);
            }
            source.SelectObject(old);
        }
    } else {
        const HBRUSH brush = ::CreateSolidBrush(RGB(48, 64, 92));
        ::FillRect(mem.GetSafeHdc(), &client, brush);
        ::DeleteObject(brush);
    }
    if (m_pManager) {
        const DisplayFonts& fonts = GetDisplayFonts();
        const int textHeight = std::max(1, fonts.lineHeight);
        const int limit = LabelLimit(m_nScroll);
        const HPEN pen = ::CreatePen(PS_SOLID, 1, kLineColour);
        const HGDIOBJ oldPen = ::SelectObject(mem.GetSafeHdc(), pen);
        const HGDIOBJ oldFont = fonts.normal ? ::SelectObject(mem.GetSafeHdc(), fonts.normal) : nullptr;
        const int oldMode = ::SetBkMode(mem.GetSafeHdc(), TRANSPARENT);
        const COLORREF oldText = ::SetTextColor(mem.GetSafeHdc(), kCaptionColour);
        const int below = CBaseApp::GetUILanguage() == 1 ? 13 : 12;
        for (int i = 0; i < kModules; ++i) {
            const int top = m_pManager->GetModuleTop(i);
            // The same test as in PlaceModulePictures, so a module gets its line and caption only
            // when its picture is shown.
            if (m_pManager->GetModuleState(i) == 0 || top > limit)
                continue;
            const int y = top - m_nScroll;
            ::MoveToEx(mem.GetSafeHdc(), client.left, y, nullptr);
            ::LineTo(mem.GetSafeHdc(), client.right, y);
            // These two modules get the divider line and their picture but no caption.
            if (i == 3 || i == 5)
                continue;
            // The caption starts 12 or 13 pixels under the line and is clipped at two text lines:
            // with y = 100 and a text height of 14 the band runs from 112 to 128.
            RECT band{-3, y + below, client.right, y + 2 * textHeight};
            const CString caption = LabelText(kLabelModules[i].caption);
            ::DrawTextW(mem.GetSafeHdc(), caption.GetString(), caption.GetLength(), &band,
                        DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        ::SetTextColor(mem.GetSafeHdc(), oldText);
        ::SetBkMode(mem.GetSafeHdc(), oldMode);
        // Old objects go back into the DC before the pen is deleted, since a pen must not be
        // deleted while selected.
        if (oldFont)
            ::SelectObject(mem.GetSafeHdc(), oldFont);
        ::SelectObject(mem.GetSafeHdc(), oldPen);
        ::DeleteObject(pen);
    }
    // Last, so that the controls lie over the background and the module lines.
    DrawAll(&mem);
}

// Watches the topology's mode flag on bus changes and asks the manager for a relayout only when
// the flag differs from the one last seen. Having no topology counts as flag 0.
void CMixerModuleLabelView::OnUpdate(CView*, LPARAM hint, CObject*) {
    if (hint != kHintBusesChanged || !m_pFrame || !m_pManager)
        return;
    ITopologyManager* topology = m_pFrame->GetTopology();
    const int surround = topology && topology->QueryModeFlag() == S_OK ? 1 : 0;
    if (surround != m_nSurround) {
        m_pManager->Relayout();
        m_nSurround = surround;
    }
}

BOOL CMixerModuleLabelView::PreTranslateMessage(MSG* msg) { return CView::PreTranslateMessage(msg); }

LRESULT CMixerModuleLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Decoded for every message, but meaningful only for the mouse cases below.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_SIZE: {
            // The base class handles the new size first; the controls are then stacked from the
            // new bottom edge.
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            RecalcLayout();
            return result;
        }
        case WM_LBUTTONDOWN:
            ::SetCapture(m_hWnd);
            // Remembered until the release. The capture taken above brings that release here even
            // when the pointer has left the pane.
            m_pPressed = ControlFromPoint(pt);
            if (m_pPressed) {
                SetFocusControl(m_pPressed, TRUE);
                m_pPressed->OnLButtonDown(flags, &pt);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (::GetCapture() == m_hWnd)
                ::ReleaseCapture();
            CNWControl* pressed = m_pPressed;
            // Cleared before the control is called, so whatever the click sets off finds no press
            // pending.
            m_pPressed = nullptr;
            // The release reaches the control only if the pointer is still over it, so dragging
            // off a button cancels the click.
            if (pressed && pressed == ControlFromPoint(pt))
                pressed->OnLButtonUp(flags, &pt);
            return 0;
        }
        case WM_MOUSEMOVE:
            TrackMouseHover(pt);
            return 0;
        case WM_RBUTTONUP:
            // A button's release asks for its context menu itself (OnControlContextMenu), so
            // module 7's menu opens once.
            if (CNWControl* c = ControlFromPoint(pt)) {
                c->OnRButtonUp(flags, &pt);
                return 0;
            }
            break;
        case WM_ERASEBKGND: return 1;
        case WM_VSCROLL:
            // The high word is read as the new position for every scroll code except SB_ENDSCROLL,
            // so the sender must supply it, within a signed 16-bit range. SB_ENDSCROLL keeps the
            // current position.
            PlaceModulePictures(LOWORD(wParam) == SB_ENDSCROLL ? m_nScroll : static_cast<short>(HIWORD(wParam)));
            // The captions and lines are drawn from m_nScroll, so moving the pictures alone would
            // leave them behind.
            Invalidate(FALSE);
            return 0;
        case WM_MOUSELEAVE:
            OnHostMouseLeave();
            return 0;
        case WM_NOTIFY:
            if (AnswerToolTipRequest(reinterpret_cast<NMHDR*>(lParam)))
                return 1;
            break;
        default: break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
