/*
 * Extends a property sheet with an audition button and a preset list, lays the sheet out anew and
 * runs the audition. At start the base class creates the sheet, addControls adds the controls and
 * pushes the pages down, and stackButtons then measures the final page position and places the
 * button column. That order matters, since stackButtons stores the page rectangle which later page
 * changes reuse. The preset manager reports back through OnPresetApplied and OnPresetListChanged,
 * while the command reports through SetAuditionState.
 */
#include "audio/plugins/ui/preset_audition_sheet.h"

#include <algorithm>
#include <utility>

#include "audio/plugins/ui/audition.h"
#include "audio/plugins/ui/plugin_dialog_layout.h"
#include "platform/com/persist.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/dialogs/gen_dialog.h"

namespace {

// Posted, not sent, so that the page is moved only after the message that caused it has been fully
// handled.
constexpr UINT kMoveActivePage = WM_APP + 1;

// Shown once the sheet is: the sheet itself is still hidden while it lays itself out.
bool shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

}  // namespace

// The context, preset class and command are kept as plain pointers and not released here. The
// class must stay valid until OnInitDialog has run, the context and the command for as long as an
// audition can start.
CPresetAuditionPropertySheet::CPresetAuditionPropertySheet(IProjectDocument* context, const GUID* presetClass,
                                                           IAuditionCommand* command, LPCWSTR caption, CWnd* parent,
                                                           UINT firstPage)
    : CGenPropertySheet(caption, parent, firstPage), m_context(context), m_presetClass(presetClass),
      m_command(command) {
    onMessage(kMoveActivePage, [this](WPARAM, LPARAM) -> LRESULT {
        // Puts the active page back into the rectangle stackButtons measured. A page without a
        // window has nothing to move.
        if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) plugin_ui::MoveChild(page->m_hWnd, m_pageRect);
        return 0;
    });
}

CPresetAuditionPropertySheet::~CPresetAuditionPropertySheet() {
    // Released with the same client pointer that was given to GetPresetMgr.
    if (m_presetMgr) CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
    m_presetMgr = nullptr;
}

BOOL CPresetAuditionPropertySheet::OnInitDialog() {
    // The base class goes first, because the steps below look up its buttons, tab control and
    // pages.
    const BOOL result = CGenPropertySheet::OnInitDialog();
    addControls();
    stackButtons();

    // The presets work on the page that is active when the sheet opens, and only if it can be
    // streamed. Otherwise m_presetMgr stays null, although addControls has already created the
    // preset controls.
    auto* options = dynamic_cast<IPersistStream*>(GetActivePage());
    if (m_presetClass && options) {
        // The options' presets live under the application's own "Presets" key.
        m_presetMgr = CPresetMgr::GetPresetMgr(nullptr, *m_presetClass, this, options, nullptr);
        if (m_presetMgr) {
            m_presetMgr->EnsureClsidRecord();
            m_presetMgr->ResetCurrentPresetIndex();
            // The list has to be loaded before fillPresets copies it into the combo box.
            m_presetMgr->LoadPresetList(true);
            fillPresets();
            m_presetMgr->SetDialogWord(0);
        }
    }
    return result;
}

void CPresetAuditionPropertySheet::addControls() {
    const HWND sheet = m_hWnd;
    if (m_command && m_command->CanAudition()) {
        const HWND ok = ::GetDlgItem(sheet, IDOK);
        // The new button takes its size from the OK button, or 75 by 23 without one. Its position
        // is provisional, as stackButtons moves it into the column.
        const RECT at = ok ? plugin_ui::ChildRect(sheet, ok) : RECT{0, 0, 75, 23};
        plugin_ui::CreateChildControl(sheet, u"BUTTON", resources::loadString(kAuditionText).c_str(),
                                      WS_TABSTOP | BS_PUSHBUTTON, at, kAudition);
    }
    if (!m_presetClass) return;

    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    // The low word of the base units is the average character width and the high word the
    // character height. With units of 8 by 16 the combo box is 30 * 8 = 240 wide and 16 * 12 / 8 =
    // 24 high.
    const int units = LOWORD(GetDialogBaseUnits());
    const int height = HIWORD(GetDialogBaseUnits()) * 12 / 8;
    const RECT combo{mx, my, mx + 30 * units, my + height};
    plugin_ui::CreateChildControl(sheet, u"COMBOBOX", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, combo, kPresets);
    // The save and delete buttons beside the list have no action of their own in this sheet.
    RECT button{combo.right + mx, combo.top, combo.right + mx + height, combo.bottom};
    for (const auto& [id, text] : {std::pair{kSavePreset, kSavePresetText}, std::pair{kDeletePreset, kDeletePresetText}}) {
        plugin_ui::CreateChildControl(sheet, u"BUTTON", resources::loadString(text).c_str(), BS_OWNERDRAW, button, id);
        // The buttons are squares of the combo box's height, set one horizontal margin apart.
        OffsetRect(&button, height + mx, 0);
    }
    plugin_ui::AddButtonTips(sheet, m_toolTip, {{kSavePreset, kSavePresetText}, {kDeletePreset, kDeletePresetText}});
    // Attach looks the buttons up by their identifiers, so it can only run once they have been
    // created.
    m_presetButtons[0].Attach(sheet, kSavePreset, kSavePresetBitmap);
    m_presetButtons[1].Attach(sheet, kDeletePreset, kDeletePresetBitmap);

    // The tab control and the pages move down below the presets.
    const int down = combo.bottom;
    // Everything moves by the combo box's bottom edge, which includes the margin above it. With a
    // margin of 7 and a height of 24, a page at 7 moves by 31 to 38 and so keeps the margin of 7
    // below the list.
    if (const HWND tab = ::GetDlgItem(sheet, AFX_IDC_TAB_CONTROL); tab && shown(tab)) {
        RECT r = plugin_ui::ChildRect(sheet, tab);
        OffsetRect(&r, 0, down);
        plugin_ui::MoveChild(tab, r);
    }
    for (int i = 0; i < GetPageCount(); ++i) {
        // Pages that have no window yet are passed over; they are put in place by kMoveActivePage
        // when they become active.
        if (CPropertyPage* page = GetPage(i); page && page->m_hWnd) {
            RECT r = plugin_ui::ChildRect(sheet, page->m_hWnd);
            OffsetRect(&r, 0, down);
            plugin_ui::MoveChild(page->m_hWnd, r);
        }
    }
}

void CPresetAuditionPropertySheet::stackButtons() {
    const HWND sheet = m_hWnd;
    CPropertyPage* page = GetActivePage();
    if (!page || !page->m_hWnd) return;
    // Measured after addControls has moved the page, so this is the place every later active page
    // is put back to.
    m_pageRect = plugin_ui::ChildRect(sheet, page->m_hWnd);
    RECT area = m_pageRect;
    if (const HWND tab = ::GetDlgItem(sheet, AFX_IDC_TAB_CONTROL); tab && shown(tab)) {
        const RECT t = plugin_ui::ChildRect(sheet, tab);
        // A visible tab control surrounds the page, so the area grows to take in both. Without
        // visible tabs the page alone sets it.
        area.top = std::min(area.top, t.top);
        area.right = std::max(area.right, t.right);
        area.bottom = std::max(area.bottom, t.bottom);
    }
    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    int y = area.top;
    int right = area.right;
    // The order here is the order in the column. A button the sheet does not have is skipped and
    // leaves no gap.
    for (int id : {IDOK, IDCANCEL, kAudition, IDHELP}) {
        const HWND button = ::GetDlgItem(sheet, id);
        if (!button) continue;
        RECT b = plugin_ui::ChildRect(sheet, button);
        const RECT moved{area.right + mx, y, area.right + mx + (b.right - b.left), y + (b.bottom - b.top)};
        plugin_ui::MoveChild(button, moved);
        y = moved.bottom + my;
        right = std::max<int>(right, moved.right);
    }
    if (const HWND apply = ::GetDlgItem(sheet, ID_APPLY_NOW)) SetWindowTextW(apply, u"");

    // The sheet holds the page and the column.
    RECT window{}, client{};
    ::GetWindowRect(sheet, &window);
    ::GetClientRect(sheet, &client);
    // The difference between window and client size is the frame and caption, which SetWindowPos
    // expects to be included.
    const int frameX = (window.right - window.left) - (client.right - client.left);
    const int frameY = (window.bottom - window.top) - (client.bottom - client.top);
    const int width = right + mx + frameX;
    // `y` already stands one margin below the last button, hence `y - my`. Three buttons 23 high
    // from top 7 with margin 7 leave `y` at 97 and the column's bottom at 90; the taller of column
    // and page decides.
    const int height = std::max<int>(area.bottom, y - my) + my + frameY;
    ::SetWindowPos(sheet, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPresetAuditionPropertySheet::fillPresets() { plugin_ui::FillPresetCombo(::GetDlgItem(m_hWnd, kPresets), m_presetMgr); }

BOOL CPresetAuditionPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (plugin_ui::HandleAuditionOrPreset(m_hWnd, id, code, kAudition, kPresets, m_presetMgr,
                                          [this] { onAudition(); }))
        return TRUE;
    // The message waits in the queue until the base class below has dealt with the Apply command.
    if (id == ID_APPLY_NOW) PostMessage(kMoveActivePage);
    return CGenPropertySheet::OnCommand(wParam, lParam);
}

BOOL CPresetAuditionPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The base class switches pages first; the posted message then moves the page that has become
    // active.
    const BOOL handled = CGenPropertySheet::OnNotify(wParam, lParam, pResult);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == TCN_SELCHANGE) PostMessage(kMoveActivePage);
    return handled;
}

void CPresetAuditionPropertySheet::onAudition() {
    // The transport decides here, not m_auditioning, so the button also stops a playback that was
    // started elsewhere.
    if (IsTransportPlaying()) {
        // A second press stops the audition that is playing.
        StopTransportForAudition();
        SetAuditionState(FALSE);
        return;
    }
    // Brings the page's controls into its data before the command runs. If that fails, for example
    // on an invalid entry, no audition starts and the state stays as it was.
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd && !page->UpdateData(TRUE)) return;
    // Set before the command starts, so that the command can already change the state from inside
    // Audition. A refused start or a missing command turns it back.
    SetAuditionState(TRUE);
    if (!m_command || !m_command->Audition(nullptr, this, m_context)) SetAuditionState(FALSE);
}

void CPresetAuditionPropertySheet::SetAuditionState(BOOL auditioning) {
    // The flag, the enabled children and the button's text change together here, so the state
    // should be changed only through this method.
    m_auditioning = auditioning;
    plugin_ui::EnableChildren(m_hWnd, !auditioning);
    if (const HWND button = ::GetDlgItem(m_hWnd, kAudition)) {
        SetWindowTextW(button, resources::loadString(auditioning ? kStopText : kAuditionText).c_str());
        ::SetFocus(button);
    }
}

void CPresetAuditionPropertySheet::EnableAuditionButton() { plugin_ui::EnableAndFocus(m_hWnd, kAudition); }

void CPresetAuditionPropertySheet::OnPresetApplied() {
    // Writes the page's data into its controls, the opposite direction to the call in onAudition.
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) page->UpdateData(FALSE);
}

void CPresetAuditionPropertySheet::OnPresetListChanged() {
    // The list is refilled first, then the page shows the options as they now are.
    fillPresets();
    OnPresetApplied();
}
