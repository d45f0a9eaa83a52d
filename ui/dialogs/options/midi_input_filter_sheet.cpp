/*
 * Edits a MIDI input filter in place: the page turns clicks into 16-bit channel masks, one per
 * input port, and writes them to the filter at once. The sheet around it adds a preset bar and
 * keeps a copy of the filter, which it puts back on Cancel or when the user declines to save
 * changes. Edits reach the sheet through SetModifiedMark, which marks the preset name; the preset
 * manager reports back through OnPresetApplied and OnPresetListChanged, which reload the page. The
 * manager is obtained in OnInitDialog and given back when the window is destroyed.
 */
#include "ui/dialogs/options/midi_input_filter_sheet.h"

#include <algorithm>
#include <string>

#include "audio/plugins/ui/plugin_dialog_layout.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/ports/port_selection.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/framework/controls/our_tooltip.h"

namespace {

constexpr std::uint32_t kAllChannels = 0xFFFF;
constexpr std::u16string_view kMark = u" [*]";

// The mark is part of the combo's edit text, so it has to come off before that text serves as a
// preset name: "Live [*]" gives "Live".
std::u16string withoutMark(std::u16string text) {
    if (text.size() >= kMark.size() && std::u16string_view(text).substr(text.size() - kMark.size()) == kMark)
        text.resize(text.size() - kMark.size());
    return text;
}

// The filter stores masks by device id and not by row, so scrolling doesn't affect them; an index
// without a port gives key 0.
std::uint32_t portKey(int index) {
    CMidiInDev* port = GetMidiInPort(index);
    return port ? port->GetDeviceId() : 0;
}

void showControl(HWND page, int id, bool on) {
    if (const HWND control = ::GetDlgItem(page, id)) {
        ::EnableWindow(control, on ? TRUE : FALSE);
        ::ShowWindow(control, on ? SW_SHOW : SW_HIDE);
    }
}

}  // namespace

// ---------------------------------------------------------------- the page

CMidiInputPresetsPropPage::CMidiInputPresetsPropPage(CMidiInputFilter* filter, CMidiInputFilterPropertySheet* sheet)
    : CGenPropertyPage(kTemplate, 0), m_filter(filter), m_sheet(sheet) {}

BOOL CMidiInputPresetsPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    const int count = GetMidiInPortCount();
    const HWND bar = ::GetDlgItem(m_hWnd, kScroll);
    // The bar's position is the index of the first port shown. With kRows + 2 ports the range is 0
    // to 2, and position 2 shows the last kRows ports.
    if (count > kRows) {
        ::SendMessageW(bar, SBM_SETRANGE, 0, count - kRows);
        ::SendMessageW(bar, SBM_SETPOS, 0, TRUE);
    } else {
        showControl(m_hWnd, kScroll, false);
        // With fewer ports than rows, the surplus rows are hidden and there is nothing to scroll.
        for (int row = count; row < kRows; ++row) {
            showControl(m_hWnd, kLabels[row], false);
            showControl(m_hWnd, kRowButtons[row], false);
            for (int c = 0; c < 16; ++c) showControl(m_hWnd, kFirstBox[row] + c, false);
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CMidiInputPresetsPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    const bool saving = pDX->m_bSaveAndValidate != FALSE;
    // The lock is set once the sheet has restored the filter; saving the boxes after that would
    // bring the discarded edits back.
    if (saving && m_writeBackLock) return;
    const int count = GetMidiInPortCount();
    // Only the rows on screen are exchanged; ports scrolled out of view keep their masks in the
    // filter.
    for (int row = 0; row < kRows && m_first + row < count; ++row) {
        const std::uint32_t key = portKey(m_first + row);
        if (saving) {
            // Built from zero, one bit per box: boxes 0 and 9 checked give 0x201.
            std::uint32_t mask = 0;
            for (int c = 0; c < 16; ++c)
                if (::IsDlgButtonChecked(m_hWnd, kFirstBox[row] + c) == BST_CHECKED) mask |= 1u << c;
            m_filter->SetChannelMask(key, mask);
        } else {
            CMidiInDev* port = GetMidiInPort(m_first + row);
            ::SetWindowTextW(::GetDlgItem(m_hWnd, kLabels[row]), port ? port->GetName().c_str() : u"");
            const std::uint32_t mask = m_filter->GetChannelMask(key);
            for (int c = 0; c < 16; ++c)
                ::CheckDlgButton(m_hWnd, kFirstBox[row] + c, (mask >> c & 1u) != 0 ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

// A reload is needed when a command changed boxes other than the one clicked; a click on a single
// channel box passes false.
void CMidiInputPresetsPropPage::edited(bool reload) {
    if (reload) UpdateData(FALSE);
    if (m_sheet) m_sheet->SetModifiedMark(true);
}

BOOL CMidiInputPresetsPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED) return CGenPropertyPage::OnCommand(wParam, lParam);
    const int count = GetMidiInPortCount();
    // The box ids must run on without gaps, 16 to a row, for this arithmetic to hold: kFirstBox[0]
    // + 21 is row 1, channel 5.
    if (id >= kFirstBox[0] && id < kFirstBox[0] + kRows * 16) {
        const int row = (id - kFirstBox[0]) / 16, channel = (id - kFirstBox[0]) % 16;
        if (m_first + row < count) {
            const std::uint32_t key = portKey(m_first + row);
            m_filter->SetChannelMask(key, m_filter->GetChannelMask(key) ^ (1u << channel));
        }
        edited(false);
        return TRUE;
    }
    for (int row = 0; row < kRows; ++row) {
        if (id != kRowButtons[row]) continue;
        if (m_first + row < count) {
            const std::uint32_t key = portKey(m_first + row);
            // A partly set or empty row becomes full, and only a full row is cleared, so 0x0001
            // goes to 0xFFFF and then to 0.
            m_filter->SetChannelMask(key, m_filter->GetChannelMask(key) < kAllChannels ? kAllChannels : 0);
        }
        edited(true);
        return TRUE;
    }
    if (id >= kFirstColumn && id < kFirstColumn + 16) {
        const std::uint32_t bit = 1u << (id - kFirstColumn);
        // Decided over all ports, visible or not, before any mask changes. With masks 0x3 and 0x1,
        // the second column is missing in one port, so the click sets it in both; the next click
        // clears it in both.
        bool everyPort = true;
        for (int i = 0; i < count; ++i) everyPort = everyPort && (m_filter->GetChannelMask(portKey(i)) & bit) != 0;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t key = portKey(i);
            const std::uint32_t mask = m_filter->GetChannelMask(key);
            m_filter->SetChannelMask(key, everyPort ? mask & ~bit : mask | bit);
        }
        edited(true);
        return TRUE;
    }
    if (id == kAll) {
        // The same rule for the whole table: unless every port already has all channels,
        // everything is switched on.
        bool everything = true;
        for (int i = 0; i < count; ++i) everything = everything && m_filter->GetChannelMask(portKey(i)) == kAllChannels;
        for (int i = 0; i < count; ++i) m_filter->SetChannelMask(portKey(i), everything ? 0 : kAllChannels);
        edited(true);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

void CMidiInputPresetsPropPage::onScroll(int code, int position) {
    const int count = GetMidiInPortCount();
    const int last = std::max(0, count - kRows);
    int to = m_first;
    switch (code) {
    case SB_LINEUP: to -= 1; break;
    case SB_LINEDOWN: to += 1; break;
    case SB_PAGEUP: to -= 3; break;
    case SB_PAGEDOWN: to += 3; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: to = position; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = last; break;
    default: return;
    }
    // Every step is limited here, so the cases above may run past either end; with nothing to
    // scroll, last is 0 and the position stays 0.
    to = std::clamp(to, 0, last);
    if (to == m_first) return;
    m_first = to;
    ::SendMessageW(::GetDlgItem(m_hWnd, kScroll), SBM_SETPOS, static_cast<WPARAM>(m_first), TRUE);
    // Nothing has to be saved before the rows change, since each box click has already written its
    // bit to the filter.
    UpdateData(FALSE);
}

LRESULT CMidiInputPresetsPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL) {
        onScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the sheet

CMidiInputFilterPropertySheet::CMidiInputFilterPropertySheet(CSeq* seq, CMidiInputFilter* target, CWnd* parent)
    : CGenPropertySheet(resources::loadString(kCaption).c_str(), parent, 0),
      m_seq(seq),
      m_page(target, this),
      m_target(target),
      m_backup(*target) {
    // There is no Apply button, so the sheet ends by OK or Cancel; the Help button is one of those
    // stackButtons arranges.
    m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
    AddPage(&m_page);
    // The default handling of the message runs first, while the manager is still held, and its
    // result is kept for the return.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT result = Default();
        release();
        return result;
    });
}

CMidiInputFilterPropertySheet::~CMidiInputFilterPropertySheet() { release(); }

// Called on WM_DESTROY and again from the destructor; clearing the pointer makes the second call
// do nothing.
void CMidiInputFilterPropertySheet::release() {
    if (m_presetMgr) CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
    m_presetMgr = nullptr;
}

BOOL CMidiInputFilterPropertySheet::OnInitDialog() {
    const BOOL result = CGenPropertySheet::OnInitDialog();
    // The bar comes first because it moves the page down, and stackButtons measures the page and
    // the delete button where they finally stand.
    addBar();
    stackButtons();
    if (dynamic_cast<CGenPropertyPage*>(GetActivePage())) {
        m_presetMgr = CPresetMgr::GetPresetMgr(m_seq, kMidiInputFilterPresetClass, this, m_target, nullptr);
        if (m_presetMgr) {
            m_presetMgr->EnsureClsidRecord();
            m_presetMgr->ResetCurrentPresetIndex();
            m_presetMgr->LoadPresetList(false);
            const CString name = m_target->GetName();
            // The name goes in before the list is filled, because FillPresetCombo selects the
            // preset that matches the edit text.
            if (!name.IsEmpty()) setEditText(name.str());
            FillPresetCombo();
            m_presetMgr->SetDialogWord(0);
        }
    }
    return result;
}

void CMidiInputFilterPropertySheet::addBar() {
    const HWND sheet = m_hWnd;
    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    const int units = LOWORD(GetDialogBaseUnits());
    // The height is 12 vertical dialog units, 8 of which make one base unit: a base height of 16
    // pixels gives 24.
    const int height = HIWORD(GetDialogBaseUnits()) * 12 / 8;
    const RECT combo{mx, my, mx + 30 * units, my + height};
    const HWND box = plugin_ui::CreateChildControl(sheet, u"COMBOBOX", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                                                   combo, kPresets);
    // A control created by hand starts with the system font, so it is given the sheet's own.
    if (box) ::SendMessageW(box, WM_SETFONT, ::SendMessageW(sheet, WM_GETFONT, 0, 0), FALSE);
    RECT button{combo.right + mx, combo.top, combo.right + mx + 2 * units + 4, combo.bottom};
    for (const auto& [id, tip] : {std::pair{kSavePreset, kSaveTip}, std::pair{kDeletePreset, kDeleteTip}}) {
        plugin_ui::CreateChildControl(sheet, u"BUTTON", resources::loadString(tip).c_str(), WS_TABSTOP | BS_OWNERDRAW, button, id);
        OffsetRect(&button, (button.right - button.left) + mx, 0);
    }
    plugin_ui::AddButtonTips(sheet, m_toolTip, {{kSavePreset, kSaveTip}, {kDeletePreset, kDeleteTip}});
    m_presetButtons[0].Attach(sheet, kSavePreset, kSaveBitmap);
    m_presetButtons[1].Attach(sheet, kDeletePreset, kDeleteBitmap);
    // The page moves below the bar.
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) {
        RECT r = plugin_ui::ChildRect(sheet, page->m_hWnd);
        // Shifts the page by the distance that puts its top one margin below the combo, keeping
        // its size.
        OffsetRect(&r, 0, combo.bottom + my - r.top);
        plugin_ui::MoveChild(page->m_hWnd, r);
    }
}

void CMidiInputFilterPropertySheet::stackButtons() {
    const HWND sheet = m_hWnd;
    CPropertyPage* page = GetActivePage();
    if (!page || !page->m_hWnd) return;
    const RECT area = plugin_ui::ChildRect(sheet, page->m_hWnd);
    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    int right = area.right;
    // The button column starts to the right of whichever reaches further, the page or the preset
    // bar.
    if (const HWND bar = ::GetDlgItem(sheet, kDeletePreset)) right = std::max<int>(right, plugin_ui::ChildRect(sheet, bar).right);
    const int column = right + mx;
    int y = my;
    int widest = column;
    for (int id : {IDOK, IDCANCEL, IDHELP}) {
        const HWND button = ::GetDlgItem(sheet, id);
        // A missing button takes no space, so the ones below it move up.
        if (!button) continue;
        const RECT b = plugin_ui::ChildRect(sheet, button);
        const RECT moved{column, y, column + (b.right - b.left), y + (b.bottom - b.top)};
        plugin_ui::MoveChild(button, moved);
        y = moved.bottom + my;
        widest = std::max<int>(widest, moved.right);
    }
    RECT window{}, client{};
    ::GetWindowRect(sheet, &window);
    ::GetClientRect(sheet, &client);
    // SetWindowPos takes the outer size, while the layout is worked out in client coordinates, so
    // the frame is added: a window 408 wide with a client area of 400 gives 8.
    const int frameX = (window.right - window.left) - (client.right - client.left);
    const int frameY = (window.bottom - window.top) - (client.bottom - client.top);
    ::SetWindowPos(sheet, nullptr, 0, 0, widest + mx + frameX, std::max<int>(area.bottom, y - my) + my + frameY,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::u16string CMidiInputFilterPropertySheet::editText() const {
    // The 8 extra characters leave room for the 4 of the mark and the terminating zero after a
    // name of full length.
    WCHAR text[CPresetMgr::kMaxNameChars + 8] = {};
    ::GetWindowTextW(::GetDlgItem(m_hWnd, kPresets), text, CPresetMgr::kMaxNameChars + 8);
    return text;
}

void CMidiInputFilterPropertySheet::setEditText(const std::u16string& text) {
    ::SetWindowTextW(::GetDlgItem(m_hWnd, kPresets), text.c_str());
}

void CMidiInputFilterPropertySheet::FillPresetCombo() {
    const HWND combo = ::GetDlgItem(m_hWnd, kPresets);
    if (!combo || !m_presetMgr) return;
    // Resetting the combo also empties its edit field, so the text is saved here and put back by
    // the selection or by setEditText. A text with the mark matches no plain name and is restored
    // as it was.
    const std::u16string text = editText();
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    int chosen = -1;
    for (int i = 0; i < m_presetMgr->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (!m_presetMgr->GetPresetAt(i, &name, &id)) continue;
        const LRESULT row = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (name.str() == text) chosen = static_cast<int>(row);
    }
    if (chosen >= 0)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    else
        setEditText(text);
}

// The mark is added only on the change from unmodified to modified, so three edits in a row add
// one. Switching off clears just the flag; the text is left to the caller.
void CMidiInputFilterPropertySheet::SetModifiedMark(bool on) {
    if (on && !m_modified) setEditText(editText() + std::u16string(kMark));
    m_modified = on;
}

void CMidiInputFilterPropertySheet::savePreset() {
    if (!m_presetMgr) return;
    CPropertyPage* page = GetActivePage();
    // Brings the filter up to date with the boxes on screen before it is saved; a refused exchange
    // stops the save.
    if (!page || !page->UpdateData(TRUE)) return;
    const std::u16string name = withoutMark(editText());
    // The mark is taken off before FillPresetCombo compares the text with the list, so that the
    // saved preset is found and selected.
    setEditText(name);
    if (name.empty()) return;
    if (m_presetMgr->SavePreset(name.c_str(), true)) {
        m_target->SetName(CString(name.c_str()));
        FillPresetCombo();
    }
    SetModifiedMark(false);
}

void CMidiInputFilterPropertySheet::deletePreset() {
    if (!m_presetMgr) return;
    const std::u16string name = editText();
    m_presetMgr->DeletePreset(name.c_str());
    // The filter gives up the deleted preset's name, which OnInitDialog would otherwise show the
    // next time.
    m_target->SetName(CString());
    FillPresetCombo();
    SetModifiedMark(false);
}

void CMidiInputFilterPropertySheet::applyChosen() {
    const HWND combo = ::GetDlgItem(m_hWnd, kPresets);
    const LRESULT chosen = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (!m_presetMgr || chosen < 0) return;
    CString name;
    std::int32_t id = 0;
    m_presetMgr->GetPresetAt(static_cast<int>(chosen), &name, &id);
    m_presetMgr->ApplyPreset(static_cast<int>(chosen));
    // The name is set after the preset is applied, so it stands whatever applying does to the
    // filter's name.
    m_target->SetName(name);
    // Only the flag is cleared, since the combo itself shows the chosen name without a mark; the
    // next edit adds it again.
    m_modified = false;
}

BOOL CMidiInputFilterPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kPresets && code == CBN_SELCHANGE) {
        applyChosen();
        return TRUE;
    }
    if (id == kSavePreset && code == BN_CLICKED) {
        savePreset();
        return TRUE;
    }
    if (id == kDeletePreset && code == BN_CLICKED) {
        deletePreset();
        return TRUE;
    }
    // OK with unsaved edits asks whether to keep them as a preset, under a default name when the
    // field is empty. Either answer goes on to the base class as OK.
    if (id == IDOK && m_modified && ::GetDlgItem(m_hWnd, kPresets)) {
        std::u16string name = withoutMark(editText());
        if (name.empty()) {
            name = resources::loadString(kUntitled);
            setEditText(name);
        }
        CString question;
        question.Format(resources::loadString(kAskSave).c_str(), name.c_str());
        if (dialogs::MessageBoxYesNo(question.GetString(), MB_ICONQUESTION, 0) == IDYES) {
            if (m_presetMgr && m_page.UpdateData(TRUE)) m_presetMgr->SavePreset(name.c_str(), false);
            m_target->SetName(CString(name.c_str()));
        } else {
            // The lock is set before the base class handles OK, so that a closing exchange can't
            // write the boxes over the restored filter.
            m_page.m_writeBackLock = true;
            *m_target = m_backup;
        }
        return CGenPropertySheet::OnCommand(wParam, lParam);
    }
    if (id == IDCANCEL) {
        // Clicks have already changed the filter, so Cancel has to put the copy back, under the
        // same lock as above.
        m_page.m_writeBackLock = true;
        *m_target = m_backup;
    }
    return CGenPropertySheet::OnCommand(wParam, lParam);
}

void CMidiInputFilterPropertySheet::OnPresetApplied() {
    // The manager may call before the page has a window or after it is gone; there are no boxes to
    // refresh then.
    if (m_page.m_hWnd) m_page.UpdateData(FALSE);
}

void CMidiInputFilterPropertySheet::OnPresetListChanged() {
    FillPresetCombo();
    OnPresetApplied();
}

// The sheet works on the caller's filter directly and copies it on construction, hence the null
// test first. True means the sheet ended with OK, not that anything changed.
bool CMidiInputFilterSheetRunner::EditFilter(CSeq* seq, CMidiInputFilter* filter) {
    if (!filter) return false;
    CMidiInputFilterPropertySheet sheet(seq, filter, nullptr);
    return sheet.DoModal() == IDOK;
}
