/*
 * Runs a modal dialog that edits the key and MIDI-note bindings of the store directly, one context
 * at a time. OpenKeyBindingsDialog copies the sets of all contexts, disarms and suspends the
 * store, runs the dialog, then stores the settings or puts the copies back. A binding set is one
 * array in which note slots come first and key slots follow, and slotOf turns a list row into a
 * slot according to m_showNotes. After an edit, computeColumns rewrites the command list from the
 * current set and onRowSelected brings the selection, the texts and the marks back in step with
 * it.
 */
#include "ui/shell/key_bindings_dlg.h"

#include <algorithm>

#include "foundation/settings/ui_hooks.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"
#include "resources/string_table.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/key_tables.h"

namespace shell {
namespace {

constexpr UINT kTextNoCommandHeading = 16564, kTextGlobalCommands = 17428, kTextViewCommands = 17869;
constexpr UINT kTextColumns[3] = {17421, 17422, 17423};
constexpr UINT kTextNotBound = 16566, kTextNoStandardUse = 17897;
constexpr UINT kTextClearContext = 17896, kTextClearAll = 16409;
constexpr UINT kMainMenu = 158;
constexpr COLORREF kRed = 0x0000FF;  // RGB(255, 0, 0)
// Note rows and note slots have the same numbers, so a note row needs no shift. The list opens at
// row 24, which NoteName shows as C2.
constexpr int kNoteRows = CKeyBindings::kMidiTargets, kFirstNote = 24;

// The context names in context order.
constexpr UINT kContextNames[keys::kContextCount] = {17856, 17857, 17858, 17859, 17860, 17861, 17862, 17863,
                                                     17864, 17865, 17866, 17867, 17883, 17868, 17895};

// The remainder picks the name and the quotient the octave: note 61 gives 61 % 12 = 1 and 61 / 12
// = 5, so "C#5".
std::u16string NoteName(int note) {
    static const char16_t* const names[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};
    return names[note % 12] + std::u16string(1, static_cast<char16_t>(u'0' + note / 12));
}

// The display text of a command string: the part after its first newline, or all of it.
std::u16string CommandText(UINT id) {
    // Command strings follow the MFC form of a long prompt, a newline and a short tip. "Saves the
    // file\nSave" gives "Save", while a string without a newline is used whole.
    const std::u16string text = resources::loadString(id);
    const auto newline = text.find(u'\n');
    return newline == std::u16string::npos ? text : text.substr(newline + 1);
}

// The low word of a target is its kind, and the kinds that stand for files must be numbered from
// kKindPanel up. kUnbound is ruled out first so that an empty slot is not judged by its low word.
bool TargetNamesFile(std::uint32_t target) {
    const auto kind = static_cast<WORD>(target & 0xFFFF);
    return target != CKeyBindings::kUnbound && kind >= CKeyBindings::kKindPanel;
}

// Every context's set, as the dialog found them, for Cancel.
using AllSets = std::array<CKeyBindings::BINDSET, keys::kContextCount>;

}  // namespace

// This is a position in BindingContexts(), not a context id; calls into the store need the id
// found at that position.
int CKeyBindingsDlg::s_lastContext = 0;

// Finds a row by its key while the list shows keys; with notes shown, every message takes the
// normal way. WM_SYSKEYDOWN is included because combinations with Alt arrive as that message.
LRESULT CBindingKeyList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && !m_dlg.ShowsNotes()) {
        // These keys are told apart by virtual key alone, so they move the selection even with
        // Ctrl held. Left and Right are not among them and are looked up like other keys.
        switch (wParam) {
            case VK_PRIOR:
            case VK_NEXT:
            case VK_END:
            case VK_HOME:
            case VK_UP:
            case VK_DOWN: break;
            default: {
                MSG msg{};
                msg.hwnd = m_hWnd;
                msg.message = message;
                msg.wParam = wParam;
                msg.lParam = lParam;
                // A key that is found is swallowed, so the list box does not also act on it. One
                // that is not found falls through to the default handling.
                if (const int row = CKeyBindings::KeyPositionOfMessage(msg); row >= 0) {
                    m_dlg.SelectRow(row);
                    return 0;
                }
            }
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// Splits the store's single shift value into the dialog's separate fields: below 128 it is a note,
// from 128 up a controller plus 128. A value of 192 gives controller 64 and note 0; a value of 60
// gives note 60, with 64 as the controller first offered.
CKeyBindingsDlg::CKeyBindingsDlg(CKeyBindings& bindings, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_bindings(bindings) {
    m_listType = bindings.ListType();
    m_midiOn = bindings.RemoteControl();
    const int shift = bindings.ShiftKey();
    m_shiftIsController = shift >= 128;
    m_shiftNote = shift < 128 ? shift : 0;
    m_controller = shift < 128 ? 64 : shift - 128;
}

CKeyBindingsDlg::~CKeyBindingsDlg() = default;

HWND CKeyBindingsDlg::item(int id) const { return ::GetDlgItem(m_hWnd, id); }

// The result depends on m_showNotes, so the key list must be refilled whenever that flag changes,
// or its rows would stand for the wrong slots. Key row 5 is slot kMidiTargets + 5, note row 5 is
// slot 5.
int CKeyBindingsDlg::slotOf(int row) const { return m_showNotes ? row : CKeyBindings::kMidiTargets + row; }

// Gives LB_ERR, which is -1, when no row is selected; callers test for a negative row before they
// use it.
int CKeyBindingsDlg::selectedRow() const { return static_cast<int>(SendMessageW(item(kKeyList), LB_GETCURSEL, 0, 0)); }

// Starting from -1 searches from the first item; the result is -1 when no command is selected.
int CKeyBindingsDlg::selectedItem() const {
    return static_cast<int>(SendMessageW(item(kCommandList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The base call comes first, and the context is selected in the store before the lists are filled,
// because filling reads the store's current context and set.
BOOL CKeyBindingsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_keyList.SubclassDlgItem(kKeyList, this);
    const HWND contexts = item(kContextCombo);
    for (int i = 0; i < keys::kContextCount; ++i) {
        const std::u16string name = resources::loadString(kContextNames[i]);
        // The combo must keep the order in which names are added: its index is later used directly
        // as the position in BindingContexts().
        SendMessageW(contexts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendMessageW(contexts, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(keys::BindingContexts()[i].id));
    }
    s_lastContext = std::clamp(s_lastContext, 0, keys::kContextCount - 1);
    SendMessageW(contexts, CB_SETCURSEL, static_cast<WPARAM>(s_lastContext), 0);
    m_bindings.SelectContext(keys::BindingContexts()[s_lastContext].id);

    RECT r{};
    ::GetClientRect(item(kCommandList), &r);
    const int width = r.right - r.left;
    // The name column gives up the width of a scroll bar, so that a vertical one does not force a
    // horizontal one. With a width of 400 and a bar of 17 the columns are 183, 100 and 100.
    const int widths[3] = {width / 2 - GetSystemMetrics(SM_CXVSCROLL), width / 4, width / 4};
    for (int c = 0; c < 3; ++c) {
        std::u16string title = resources::loadString(kTextColumns[c]);
        LVCOLUMNW column{};
        column.mask = 0x7;  // format, width, text
        column.cx = widths[c];
        column.pszText = title.data();
        column.iSubItem = c;
        SendMessageW(item(kCommandList), LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }

    const HWND controllers = item(kControllerCombo);
    // Adds one entry for each controller from 0 to 120, so the combo index is the controller
    // number and OnOK can read it back as such. The digits are built without leading zeros: 7
    // gives "CC 7" and 105 gives "CC 105".
    for (int c = 0; c <= 120; ++c) {
        const std::u16string name = u"CC " + std::u16string(c >= 100 ? 1 : 0, u'1') +
                                    (c >= 10 ? std::u16string(1, static_cast<char16_t>(u'0' + c / 10 % 10)) : u"") +
                                    std::u16string(1, static_cast<char16_t>(u'0' + c % 10));
        SendMessageW(controllers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendMessageW(controllers, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(m_controller, 0, 120)), 0);
    SetDlgItemInt(m_hWnd, kShiftNoteEdit, static_cast<UINT>(m_shiftNote), FALSE);
    CheckDlgButton(m_hWnd, m_listType == CKeyBindings::KeyTypeKeys ? kShowKeys : kShowNotes, BST_CHECKED);
    CheckDlgButton(m_hWnd, kMidiOn, m_midiOn ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, m_shiftIsController ? kShiftController : kShiftNote, BST_CHECKED);
    CheckDlgButton(m_hWnd, kSaveOnOk, m_save ? BST_CHECKED : BST_UNCHECKED);
    // Reads the radio buttons, so it has to follow the calls that check them.
    enableShiftControls();

    // CheckDlgButton sends no click notification, so the flag is set here by hand before the key
    // list is filled.
    m_showNotes = m_listType != CKeyBindings::KeyTypeKeys;
    // The command list goes first: fillKeyList ends by looking up the selected row's command in
    // it.
    fillCommandList();
    fillKeyList();
    return TRUE;
}

// Leaves just one of the two inputs enabled, the note field or the controller combo, to match the
// checked radio button.
void CKeyBindingsDlg::enableShiftControls() {
    const bool controller = IsDlgButtonChecked(m_hWnd, kShiftController) == BST_CHECKED;
    ::EnableWindow(item(kShiftNoteEdit), !controller);
    ::EnableWindow(item(kControllerCombo), controller);
}

// Rebuilds the command list for the store's current context. The old entries are freed before new
// ones are added. Headings are items with the target kUnbound, so computeColumns passes over them,
// and binding one empties the slot.
void CKeyBindingsDlg::fillCommandList() {
    const HWND list = item(kCommandList);
    FreeCommandListEntries(list);
    const int context = keys::ContextIndexOf(m_bindings.CurrentContext());
    // Index 0 is the global context, and an index below 0 is treated the same way. It offers the
    // main menu's commands as well as the view commands of bit 0.
    if (context <= 0) {
        AddCommandListItem(list, resources::loadString(kTextNoCommandHeading), CKeyBindings::kUnbound);
        if (HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(kMainMenu))) {
            CollectMenuCommands(list, nullptr, menu, nullptr);
            DestroyMenu(menu);
        }
        AddCommandListItem(list, resources::loadString(kTextGlobalCommands), CKeyBindings::kUnbound);
        AddViewCommands(list, nullptr, 1u);
    } else {
        AddCommandListItem(list, resources::loadString(kTextViewCommands), CKeyBindings::kUnbound);
        // Each context has its own bit in the mask: context index 3 asks for the commands marked
        // with 1 << 3 = 8.
        AddViewCommands(list, nullptr, 1u << context);
    }
    computeColumns();
}

// Takes a slot, not a row, and undoes the shift made by slotOf for keys. The slot must lie within
// the binding set, since the key table is indexed without a check.
std::u16string CKeyBindingsDlg::slotName(int slot) const {
    if (slot < CKeyBindings::kMidiTargets) return NoteName(slot);
    return FormatKeyName(keys::BindableKeys()[static_cast<std::size_t>(slot - CKeyBindings::kMidiTargets)]);
}

// Builds the key and note columns by searching the whole set for each command, as the set maps
// slots to commands and not the reverse. It must run after any change to the set, or the list
// shows old bindings.
void CKeyBindingsDlg::computeColumns() {
    const HWND list = item(kCommandList);
    const CKeyBindings::BINDSET& set = m_bindings.CurrentSet();
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const CommandListEntry* entry = CommandListEntryOf(list, i);
        if (!entry || entry->target == CKeyBindings::kUnbound) continue;
        std::u16string columns[2];  // keys, notes
        for (int slot = 0; slot < CKeyBindings::kTargetCount; ++slot) {
            if (set[static_cast<std::size_t>(slot)] != entry->target) continue;
            // Slots are visited in rising order, so names are listed in table order. A command on
            // notes 60 and 62 shows "C5,D5" in the note column.
            std::u16string& text = columns[slot < CKeyBindings::kMidiTargets ? 1 : 0];
            if (!text.empty()) text += u",";
            text += slotName(slot);
        }
        for (int c = 0; c < 2; ++c) {
            if (columns[c].empty()) columns[c] = u"---";
            LVITEMW sub{};
            // Column 0 holds the command's name, so the two texts go to subitems 1 and 2.
            sub.iSubItem = c + 1;
            sub.pszText = columns[c].data();
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
        }
    }
}

// Refills the list for the kind now shown and selects a starting row. Selecting by message sends
// no LBN_SELCHANGE, so onRowSelected is called directly at the end.
void CKeyBindingsDlg::fillKeyList() {
    const HWND list = item(kKeyList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const int rows = m_showNotes ? kNoteRows : keys::kBindableKeyCount;
    for (int row = 0; row < rows; ++row) {
        const std::u16string name = slotName(slotOf(row));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    if (m_showNotes) {
        SendMessageW(list, LB_SETCURSEL, kFirstNote, 0);
        // Scrolls to one row above the selected note, so C2 appears with B1 still visible over it.
        SendMessageW(list, LB_SETTOPINDEX, kFirstNote - 1, 0);
    } else {
        SendMessageW(list, LB_SETCURSEL, 0, 0);
    }
    onRowSelected();
}

// A binding in the current set takes precedence over a global one. When the global set is itself
// the current one, both tests read the same slot and GlobalOnly cannot result.
CKeyBindingsDlg::Mark CKeyBindingsDlg::RowMark(int row) const {
    const int slot = slotOf(row);
    if (slot < 0 || slot >= CKeyBindings::kTargetCount) return Mark::None;
    const auto at = static_cast<std::size_t>(slot);
    CKeyBindings& store = m_bindings;
    if (store.CurrentSet()[at] != CKeyBindings::kUnbound) return Mark::Bound;
    if ((*store.SetOf(0))[at] != CKeyBindings::kUnbound) return Mark::GlobalOnly;
    return Mark::None;
}

// A row of -1 removes the selection, after which onRowSelected disables Bind and shows the default
// texts.
void CKeyBindingsDlg::SelectRow(int row) {
    SendMessageW(item(kKeyList), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    onRowSelected();
}

// Brings the display in line with the selected row: Bind's state, the selected command, both texts
// and the marks. The selected command is derived from the set again, so a choice that was not
// bound is dropped here.
void CKeyBindingsDlg::onRowSelected() {
    const int row = selectedRow();
    ::EnableWindow(item(kBind), row >= 0);
    const HWND list = item(kCommandList);
    LVITEMW cleared{};
    cleared.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Item -1 addresses all items at once, which leaves no earlier command selected when the row
    // turns out to be unbound.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&cleared));
    std::u16string commandText = resources::loadString(kTextNotBound);
    std::u16string description = resources::loadString(kTextNoStandardUse);
    if (row >= 0) {
        const auto slot = static_cast<std::size_t>(slotOf(row));
        const std::uint32_t target = m_bindings.CurrentSet()[slot];
        if (target != CKeyBindings::kUnbound) {
            const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                const CommandListEntry* entry = CommandListEntryOf(list, i);
                // Only the first item with the target is selected, even if the command is listed
                // more than once. Headings cannot match, because kUnbound was excluded above.
                if (!entry || entry->target != target) continue;
                LVITEMW state{};
                state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
                SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), FALSE);
                break;
            }
            if (!TargetNamesFile(target)) commandText = CommandText(static_cast<UINT>(keys::CommandIdFromIndex(static_cast<int>(target))));
        }
        // The description comes from the global set whichever context is shown, so it tells what
        // the key does globally beside the binding of the context.
        const std::uint32_t global = (*m_bindings.SetOf(0))[slot];
        if (global != CKeyBindings::kUnbound) {
            description = TargetNamesFile(global) ? CKeyBindings::FileTargetText(global)
                                               : CommandText(static_cast<UINT>(keys::CommandIdFromIndex(static_cast<int>(global))));
        }
    }
    SetDlgItemTextW(m_hWnd, kCommandText, commandText.c_str());
    SetDlgItemTextW(m_hWnd, kDescription, description.c_str());
    ::InvalidateRect(item(kKeyList), nullptr, FALSE);
}

// The store has to switch first, since fillCommandList reads its current context. The key list's
// rows are the same in every context, so the row is kept and selected again to refresh its
// command, texts and marks.
void CKeyBindingsDlg::onContextChanged() {
    const int chosen = static_cast<int>(SendMessageW(item(kContextCombo), CB_GETCURSEL, 0, 0));
    if (chosen < 0) return;
    s_lastContext = chosen;
    m_bindings.SelectContext(keys::BindingContexts()[chosen].id);
    const int row = selectedRow();
    fillCommandList();
    SelectRow(row);
}

// Writes the selected command into the selected row's slot at once. With no command or with a
// heading selected the target is kUnbound, so the slot is emptied.
void CKeyBindingsDlg::onBind() {
    const int row = selectedRow();
    if (row < 0) return;
    const int chosen = selectedItem();
    const CommandListEntry* entry = chosen >= 0 ? CommandListEntryOf(item(kCommandList), chosen) : nullptr;
    std::uint32_t target = entry ? entry->target : CKeyBindings::kUnbound;
    if (TargetNamesFile(target)) {
        // The slot holds its own reference on the file's atom.
        std::u16string name = CKeyBindings::FileTargetText(target);
        // Adding a name that already exists raises its count and returns the same atom, so the
        // result is not needed.
        GlobalAddAtomW(name.c_str());
    }
    m_bindings.CurrentSet()[static_cast<std::size_t>(slotOf(row))] = target;
    computeColumns();
    onRowSelected();
    ::SetFocus(item(kKeyList));
}

// Empties the slot only if the selected command is the one bound to it; otherwise it beeps and
// changes nothing. Selecting a row selects its listed command too, so unbinding works straight
// after that.
void CKeyBindingsDlg::onUnbind() {
    const int row = selectedRow();
    const int chosen = selectedItem();
    const CommandListEntry* entry = chosen >= 0 ? CommandListEntryOf(item(kCommandList), chosen) : nullptr;
    // Slot 0 merely gives the reference something valid to name when no row is selected; the test
    // below returns before it could be written.
    std::uint32_t& slot = m_bindings.CurrentSet()[static_cast<std::size_t>(row < 0 ? 0 : slotOf(row))];
    if (row < 0 || !entry || entry->target == CKeyBindings::kUnbound || slot != entry->target) {
        MessageBeep(0);
        return;
    }
    slot = CKeyBindings::kUnbound;
    computeColumns();
    onRowSelected();
}

// Clears only the kind of binding now listed: slots 0 up to kMidiTargets for notes, or
// kMidiTargets up to kTargetCount for keys. The other kind stays, even when all contexts are
// cleared.
void CKeyBindingsDlg::onClear(bool allContexts) {
    const std::u16string question = resources::loadString(allContexts ? kTextClearAll : kTextClearContext);
    if (MessageBoxW(m_hWnd, question.c_str(), nullptr, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    const int first = m_showNotes ? 0 : CKeyBindings::kMidiTargets;
    const int last = m_showNotes ? CKeyBindings::kMidiTargets : CKeyBindings::kTargetCount;
    for (int c = 0; c < keys::kContextCount; ++c) {
        CKeyBindings::BINDSET* set = m_bindings.SetOf(keys::BindingContexts()[c].id);
        // The current context is recognised by the address of its set, which relies on SetOf and
        // CurrentSet giving the same object and not copies.
        if (!allContexts && set != &m_bindings.CurrentSet()) continue;
        std::fill(set->begin() + first, set->begin() + last, CKeyBindings::kUnbound);
    }
    computeColumns();
    onRowSelected();
}


BOOL CKeyBindingsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
        case kShowKeys:
        case kShowNotes:
            // Clicking the button that is already active does nothing, so the list keeps its
            // selected row and scroll position.
            if (code == BN_CLICKED && m_showNotes != (id == kShowNotes)) {
                m_showNotes = id == kShowNotes;
                fillKeyList();
            }
            return TRUE;
        case kShiftNote:
        case kShiftController:
            if (code == BN_CLICKED) enableShiftControls();
            return TRUE;
        case kContextCombo:
            if (code == CBN_SELCHANGE) onContextChanged();
            return TRUE;
        case kKeyList:
            if (code == LBN_SELCHANGE) onRowSelected();
            return TRUE;
        case kBind: if (code == BN_CLICKED) onBind(); return TRUE;
        case kUnbind: if (code == BN_CLICKED) onUnbind(); return TRUE;
        case kClear: if (code == BN_CLICKED) onClear(false); return TRUE;
        case kClearAll: if (code == BN_CLICKED) onClear(true); return TRUE;
        default: break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// A double click in the command list acts as the Bind button, and only while that button is
// enabled, that is, with a key or note row selected.
BOOL CKeyBindingsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kCommandList) && header->code == NM_DBLCLK &&
        ::IsWindowEnabled(item(kBind))) {
        onBind();
        *pResult = 0;
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

void CKeyBindingsDlg::drawRow(DRAWITEMSTRUCT* dis) {
    // An owner-drawn list with no items asks for a focus drawing with item -1, for which there is
    // no row.
    if (static_cast<int>(dis->itemID) < 0) return;
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    // FillRect accepts a system colour index in place of a brush if 1 is added to it.
    FillRect(dis->hDC, &dis->rcItem, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>((selected ? COLOR_HIGHLIGHT : COLOR_WINDOW) + 1)));
    SetBkMode(dis->hDC, TRANSPARENT);
    const COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    SIZE charSize{};
    GetTextExtentPoint32W(dis->hDC, u"0", 1, &charSize);
    const int row = static_cast<int>(dis->itemID);
    const Mark mark = RowMark(row);
    if (mark != Mark::None) {
        // The red mark keeps its colour on a highlighted row too. The text colour is set again
        // afterwards so that the name is not drawn in red.
        SetTextColor(dis->hDC, mark == Mark::GlobalOnly ? kRed : text);
        TextOutW(dis->hDC, dis->rcItem.left + charSize.cx, dis->rcItem.top + 1, u"*", 1);
    }
    SetTextColor(dis->hDC, text);
    const std::u16string name = slotName(slotOf(row));
    // The mark starts one digit width from the left and the name three: with digits 7 pixels wide,
    // at 7 and 21. Names line up whether or not a mark is drawn.
    TextOutW(dis->hDC, dis->rcItem.left + 3 * charSize.cx, dis->rcItem.top + 1, name.c_str(), static_cast<int>(name.size()));
    if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
}

LRESULT CKeyBindingsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kKeyList)) {
        drawRow(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    // A parent receives WM_DESTROY before its child windows are destroyed, so the list can still
    // be asked for its entries here. Later they would be out of reach.
    if (message == WM_DESTROY) FreeCommandListEntries(item(kCommandList));
    return CGenDialog::WindowProc(message, wParam, lParam);
}

// Copies the controls into the members that OpenKeyBindingsDialog reads after the windows are
// gone, so this must come before the base call that ends the dialog.
void CKeyBindingsDlg::OnOK() {
    m_listType = IsDlgButtonChecked(m_hWnd, kShowNotes) == BST_CHECKED ? CKeyBindings::KeyTypeMidi : CKeyBindings::KeyTypeKeys;
    m_midiOn = IsDlgButtonChecked(m_hWnd, kMidiOn) == BST_CHECKED;
    m_shiftIsController = IsDlgButtonChecked(m_hWnd, kShiftController) == BST_CHECKED;
    // Notes must stay below 128, because higher shift values mean controllers. An entry of 200
    // becomes 127, and text that is not a number reads as 0.
    m_shiftNote = std::clamp(static_cast<int>(GetDlgItemInt(m_hWnd, kShiftNoteEdit, nullptr, FALSE)), 0, 127);
    // CB_GETCURSEL gives -1 when nothing is selected, which becomes controller 0.
    m_controller = std::max(0, static_cast<int>(SendMessageW(item(kControllerCombo), CB_GETCURSEL, 0, 0)));
    m_save = IsDlgButtonChecked(m_hWnd, kSaveOnOk) == BST_CHECKED;
    // After OK the store is left on the global context; after Cancel the context from before the
    // dialog is selected again.
    m_bindings.SelectContext(0);
    CGenDialog::OnOK();
}

// ---- opening ----

void OpenKeyBindingsDialog(CKeyBindings& bindings, HWND mainWindow) {
    const int last = std::clamp(CKeyBindingsDlg::s_lastContext, 0, keys::kContextCount - 1);
    // Leaves before anything is disarmed or suspended, so there is nothing to undo.
    if (!bindings.SetOf(keys::BindingContexts()[last].id)) return;
    // Cancel puts every context back, not only the one the dialog opened with.
    AllSets saved{};
    // These are copies by value, because the dialog edits the store's own sets. The other settings
    // need no copy: they reach the store only after OK.
    for (int c = 0; c < keys::kContextCount; ++c) saved[static_cast<std::size_t>(c)] = *bindings.SetOf(keys::BindingContexts()[c].id);
    const UINT contextBefore = bindings.CurrentContext();

    bindings.ArmMidiBindings(mainWindow, false);
    bindings.SetSuspended(true);
    CKeyBindingsDlg dlg(bindings, nullptr);
    const auto result = dlg.DoModal();
    if (result == IDOK) {
        bindings.SetListType(dlg.m_listType);
        bindings.SetRemoteControl(dlg.m_midiOn);
        bindings.SetShiftIsController(dlg.m_shiftIsController);
        // Packs the choice the way the constructor unpacks it: controller 64 is stored as 192,
        // note 60 as 60.
        bindings.SetShiftKey(dlg.m_shiftIsController ? dlg.m_controller + 128 : dlg.m_shiftNote);
        // Saving comes after the setters, so the new settings are in the store by then.
        if (dlg.m_save) bindings.Save();
    } else {
        for (int c = 0; c < keys::kContextCount; ++c) *bindings.SetOf(keys::BindingContexts()[c].id) = saved[static_cast<std::size_t>(c)];
        bindings.SelectContext(contextBefore);
    }
    // Both outcomes pass here, and the store resumes only once its sets and settings are final.
    bindings.SetSuspended(false);
    bindings.ArmMidiBindings(mainWindow, true);
}

}  // namespace shell
