#include "ui/shell/key_bindings_dlg.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/settings/user_paths.h"
#include "platform/system/text.h"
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
constexpr UINT kTextNotBound = 16566, kTextNoStandardUse = 17897, kTextHelpKey = 17898;
constexpr UINT kTextScripts = 16565, kTextLayouts = 17033, kTextPanels = 17041;
constexpr UINT kTextLayoutExtension = 16993, kTextPanelExtension = 17039;
constexpr UINT kTextRunsScript = 17902, kTextLoadsLayout = 17903, kTextOpensPanel = 17904;
constexpr UINT kTextFileExtension = 17845, kTextFileFilter = 17846, kTextImportTitle = 17847, kTextExportTitle = 17848;
// Commands below this identifier have no text of their own to describe a key with.
constexpr int kFirstDescribedCommand = 11;
constexpr WCHAR kSettingsKey[] = u"Settings";
constexpr WCHAR kLocateKeepOpen[] = u"LocateKey Keep Open";
constexpr UINT kTextClearContext = 17896, kTextClearAll = 16409;
constexpr UINT kMainMenu = 158;
constexpr COLORREF kRed = 0x0000FF;  // RGB(255, 0, 0)
constexpr int kNoteRows = CKeyBindings::kMidiTargets, kFirstNote = 24;

// The context names in context order.
constexpr UINT kContextNames[keys::kContextCount] = {17856, 17857, 17858, 17859, 17860, 17861, 17862, 17863,
                                                     17864, 17865, 17866, 17867, 17883, 17868, 17895};

std::u16string NoteName(int note) {
    static const char16_t* const names[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};
    return names[note % 12] + std::u16string(1, static_cast<char16_t>(u'0' + note / 12));
}

// The display text of a command string: the part after its first newline, or all of it.
std::u16string CommandText(UINT id) {
    const std::u16string text = resources::loadString(id);
    const auto newline = text.find(u'\n');
    return newline == std::u16string::npos ? text : text.substr(newline + 1);
}

bool TargetNamesFile(std::uint32_t target) {
    const auto kind = static_cast<WORD>(target & 0xFFFF);
    return target != CKeyBindings::kUnbound && kind >= CKeyBindings::kKindPanel;
}

// Every context's set, as the dialog found them, for Cancel.
using AllSets = std::array<CKeyBindings::BINDSET, keys::kContextCount>;

// "%s" in a text replaced by the argument.
std::u16string FormatWith(std::u16string text, const std::u16string& argument) {
    if (const auto at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, argument);
    return text;
}

// What the standard accelerators use the bindable keys for: the text of each key's command, by
// table position. Gathered once per process.
struct StandardKeys {
    bool built = false;
    std::map<int, std::u16string> texts;
};
StandardKeys& StandardKeyTexts() {
    static StandardKeys keysUsed;
    return keysUsed;
}

void GatherStandardKeys(IKeyBindingsHost& host) {
    StandardKeys& used = StandardKeyTexts();
    if (used.built) return;
    used.built = true;
    auto table = keys::BindableKeys();
    for (const ACCEL& a : host.StandardAccelerators()) {
        const int position = keys::KeyPositionOf(keys::KeyCodeOf(a.fVirt, a.key));
        if (position < 0) continue;
        const std::u16string text = resources::loadString(a.cmd);
        const auto newline = text.find(u'\n');
        std::u16string shown = newline == std::u16string::npos ? text : text.substr(newline + 1);
        if (newline != std::u16string::npos && shown.find(u'[') != std::u16string::npos) shown = text.substr(0, newline);
        used.texts.emplace(position, shown);
        table[static_cast<std::size_t>(position)].mark |= keys::kMarkStandardAccel;
    }
    const int help = keys::KeyPositionOf(keys::KeyCodeOf(keys::kVirtKey | keys::kNoInvert, VK_F1));
    if (help >= 0) {
        used.texts.insert_or_assign(help, resources::loadString(kTextHelpKey));
        table[static_cast<std::size_t>(help)].mark |= keys::kMarkStandardAccel;
    }
}

// A font like `base` in bold; the caller deletes it.
HFONT BoldFontOf(HFONT base) {
    LOGFONTW lf{};
    if (!base || GetObjectW(base, sizeof lf, &lf) == 0) GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&lf);
}

// The texts of the command list's key or note column by item data, for sorting by it.
struct ColumnTexts {
    std::map<LPARAM, std::u16string> byItem;
};

int CompareCatalogueOrder(LPARAM first, LPARAM second, LPARAM) {
    const auto* a = reinterpret_cast<const CommandListEntry*>(first);
    const auto* b = reinterpret_cast<const CommandListEntry*>(second);
    return (a ? a->position : 0) - (b ? b->position : 0);
}

// Items with keys (or notes) first, by that text compared code unit by code unit; the others
// after them in catalogue order.
int CompareColumnText(LPARAM first, LPARAM second, LPARAM sortData) {
    const auto& texts = reinterpret_cast<const ColumnTexts*>(sortData)->byItem;
    auto textOf = [&texts](LPARAM item) {
        const auto it = texts.find(item);
        return it == texts.end() || it->second == u"---" ? std::u16string() : it->second;
    };
    const std::u16string a = textOf(first), b = textOf(second);
    if (a.empty() != b.empty()) return a.empty() ? 1 : -1;
    if (a != b) return a < b ? -1 : 1;
    return CompareCatalogueOrder(first, second, 0);
}

// The files of a folder with an extension (without regard to case), sorted by name without
// regard to case; folders and hidden files are left out.
std::vector<std::u16string> FilesWithExtension(const std::u16string& folder, const std::u16string& extension) {
    std::vector<std::u16string> out;
    if (folder.empty()) return out;
    std::error_code ec;
    std::filesystem::directory_iterator it(platform::text::toUtf8(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::u16string name = platform::text::fromUtf8(it->path().filename().string());
        if (name.empty() || name.front() == u'.' || name.size() <= extension.size()) continue;
        if (platform::text::compareNoCase(name.substr(name.size() - extension.size()), extension) != 0) continue;
        out.push_back(name);
    }
    std::sort(out.begin(), out.end(), [](const std::u16string& a, const std::u16string& b) {
        return platform::text::compareNoCase(a, b) < 0;
    });
    return out;
}

}  // namespace

std::u16string CKeyBindingsDlg::s_exportFolder, CKeyBindingsDlg::s_importFolder;

void CKeyBindingsDlg::ForgetStandardKeys() {
    StandardKeyTexts() = StandardKeys{};
    for (keys::BindableKey& k : keys::BindableKeys()) k.mark = static_cast<BYTE>(k.mark & ~keys::kMarkStandardAccel);
}

int CKeyBindingsDlg::s_lastContext = 0;

LRESULT CBindingKeyList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && !m_dlg.ShowsNotes()) {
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
                if (const int row = CKeyBindings::KeyPositionOfMessage(msg); row >= 0) {
                    m_dlg.SelectRow(row);
                    return 0;
                }
            }
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

CKeyBindingsDlg::CKeyBindingsDlg(CKeyBindings& bindings, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_bindings(bindings) {
    m_listType = bindings.ListType();
    m_midiOn = bindings.RemoteControl();
    const int shift = bindings.ShiftKey();
    m_shiftIsController = shift >= 128;
    m_shiftNote = shift < 128 ? shift : 0;
    m_controller = shift < 128 ? 64 : shift - 128;
}

CKeyBindingsDlg::~CKeyBindingsDlg() {
    if (m_boldFont) DeleteObject(m_boldFont);
}

HWND CKeyBindingsDlg::item(int id) const { return ::GetDlgItem(m_hWnd, id); }

int CKeyBindingsDlg::slotOf(int row) const { return m_showNotes ? row : CKeyBindings::kMidiTargets + row; }

int CKeyBindingsDlg::selectedRow() const { return static_cast<int>(SendMessageW(item(kKeyList), LB_GETCURSEL, 0, 0)); }

int CKeyBindingsDlg::selectedItem() const {
    return static_cast<int>(SendMessageW(item(kCommandList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

BOOL CKeyBindingsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_keyList.SubclassDlgItem(kKeyList, this);
    GatherStandardKeys(m_bindings.Host());
    m_boldFont = BoldFontOf(reinterpret_cast<HFONT>(SendMessageW(item(kKeyList), WM_GETFONT, 0, 0)));
    const HWND contexts = item(kContextCombo);
    for (int i = 0; i < keys::kContextCount; ++i) {
        const std::u16string name = resources::loadString(kContextNames[i]);
        SendMessageW(contexts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendMessageW(contexts, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(keys::BindingContexts()[i].id));
    }
    s_lastContext = std::clamp(s_lastContext, 0, keys::kContextCount - 1);
    SendMessageW(contexts, CB_SETCURSEL, static_cast<WPARAM>(s_lastContext), 0);
    m_bindings.SelectContext(keys::BindingContexts()[s_lastContext].id);

    RECT r{};
    ::GetClientRect(item(kCommandList), &r);
    const int width = r.right - r.left;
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
    for (int c = 0; c <= 120; ++c) {
        const std::u16string name = m_bindings.Host().ControllerName(c);
        SendMessageW(controllers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendMessageW(controllers, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(m_controller, 0, 120)), 0);
    SetDlgItemInt(m_hWnd, kShiftNoteEdit, static_cast<UINT>(m_shiftNote), FALSE);
    CheckDlgButton(m_hWnd, m_listType == CKeyBindings::KeyTypeKeys ? kShowKeys : kShowNotes, BST_CHECKED);
    CheckDlgButton(m_hWnd, kMidiOn, m_midiOn ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, m_shiftIsController ? kShiftController : kShiftNote, BST_CHECKED);
    CheckDlgButton(m_hWnd, kSaveOnOk, m_save ? BST_CHECKED : BST_UNCHECKED);
    enableShiftControls();

    m_showNotes = m_listType != CKeyBindings::KeyTypeKeys;
    fillCommandList();
    fillKeyList();
    return TRUE;
}

void CKeyBindingsDlg::enableShiftControls() {
    const bool controller = IsDlgButtonChecked(m_hWnd, kShiftController) == BST_CHECKED;
    ::EnableWindow(item(kShiftNoteEdit), !controller);
    ::EnableWindow(item(kControllerCombo), controller);
}

void CKeyBindingsDlg::fillCommandList() {
    const HWND list = item(kCommandList);
    FreeCommandListEntries(list);
    const int context = keys::ContextIndexOf(m_bindings.CurrentContext());
    if (context <= 0) {
        AddCommandListItem(list, resources::loadString(kTextNoCommandHeading), CKeyBindings::kUnbound);
        if (HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(kMainMenu))) {
            CollectMenuCommands(list, nullptr, menu, nullptr);
            DestroyMenu(menu);
        }
        AddCommandListItem(list, resources::loadString(kTextGlobalCommands), CKeyBindings::kUnbound);
        AddViewCommands(list, nullptr, 1u);
        IKeyBindingsHost& host = m_bindings.Host();
        addFileGroup(kTextScripts, host.ScriptFolder(), u".QEM", CKeyBindings::kKindScript);
        addFileGroup(kTextLayouts, host.LayoutFolder(), resources::loadString(kTextLayoutExtension), CKeyBindings::kKindLayout);
        addFileGroup(kTextPanels, host.PanelFolder(), resources::loadString(kTextPanelExtension), CKeyBindings::kKindPanel);
    } else {
        AddCommandListItem(list, resources::loadString(kTextViewCommands), CKeyBindings::kUnbound);
        AddViewCommands(list, nullptr, 1u << context);
    }
    computeColumns();
}

void CKeyBindingsDlg::addFileGroup(UINT heading, const std::u16string& folder, const std::u16string& extension,
                                   WORD kind) {
    const HWND list = item(kCommandList);
    AddCommandListItem(list, resources::loadString(heading), CKeyBindings::kUnbound);
    for (const std::u16string& file : FilesWithExtension(folder, extension)) {
        // A script is named with its extension, a layout or panel without.
        const std::u16string name = kind == CKeyBindings::kKindScript ? file : file.substr(0, file.size() - extension.size());
        const ATOM atom = GlobalAddAtomW(name.c_str());
        if (!atom) continue;
        if (AddCommandListItem(list, name, CKeyBindings::MakeFileTarget(kind, atom)) < 0) GlobalDeleteAtom(atom);
    }
}

std::u16string CKeyBindingsDlg::slotName(int slot) const {
    if (slot < CKeyBindings::kMidiTargets) return NoteName(slot);
    return FormatKeyName(keys::BindableKeys()[static_cast<std::size_t>(slot - CKeyBindings::kMidiTargets)]);
}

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
            std::u16string& text = columns[slot < CKeyBindings::kMidiTargets ? 1 : 0];
            if (!text.empty()) text += u",";
            text += slotName(slot);
        }
        for (int c = 0; c < 2; ++c) {
            if (columns[c].empty()) columns[c] = u"---";
            LVITEMW sub{};
            sub.iSubItem = c + 1;
            sub.pszText = columns[c].data();
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
        }
    }
}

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
        SendMessageW(list, LB_SETTOPINDEX, kFirstNote - 1, 0);
    } else {
        SendMessageW(list, LB_SETCURSEL, 0, 0);
    }
    ::EnableWindow(item(kLocate), !m_showNotes);
    updateNoteTimer();
    onRowSelected();
}

void CKeyBindingsDlg::updateNoteTimer() {
    if (m_showNotes == m_noteTimer) return;
    m_noteTimer = m_showNotes;
    if (m_noteTimer) {
        m_bindings.Host().TakeLastMidiInNote();  // a note heard before the list showed does not count
        ::SetTimer(m_hWnd, kNoteTimer, kNoteTimerMs, nullptr);
    } else {
        ::KillTimer(m_hWnd, kNoteTimer);
    }
}

void CKeyBindingsDlg::onNoteTimer() {
    const int note = m_bindings.Host().TakeLastMidiInNote();
    const HWND focus = ::GetFocus();
    if (note < 0 || note >= kNoteRows || !m_showNotes || (focus != item(kKeyList) && focus != item(kCommandList))) return;
    SelectRow(note);
}

bool CKeyBindingsDlg::RowIsStandardKey(int row) const {
    if (m_showNotes || row < 0 || row >= keys::kBindableKeyCount) return false;
    return (keys::BindableKeys()[static_cast<std::size_t>(row)].mark & keys::kMarkStandardAccel) != 0;
}

std::u16string CKeyBindingsDlg::describeGlobal(int slot) const {
    const std::uint32_t global = (*m_bindings.SetOf(0))[static_cast<std::size_t>(slot)];
    if (global == CKeyBindings::kUnbound) {
        if (slot >= CKeyBindings::kMidiTargets) {
            const auto& texts = StandardKeyTexts().texts;
            if (const auto it = texts.find(slot - CKeyBindings::kMidiTargets); it != texts.end()) return it->second;
        }
        return resources::loadString(kTextNoStandardUse);
    }
    if (TargetNamesFile(global)) {
        const WORD kind = static_cast<WORD>(global & 0xFFFF);
        const UINT text = kind == CKeyBindings::kKindScript   ? kTextRunsScript
                          : kind == CKeyBindings::kKindLayout ? kTextLoadsLayout
                                                              : kTextOpensPanel;
        std::u16string name = CKeyBindings::FileTargetText(global);
        // The stored text of a layout or panel carries its extension; the name shown does not.
        for (const UINT ext : {kTextLayoutExtension, kTextPanelExtension}) {
            const std::u16string e = resources::loadString(ext);
            if (kind != CKeyBindings::kKindScript && name.size() > e.size() &&
                platform::text::compareNoCase(name.substr(name.size() - e.size()), e) == 0)
                name.resize(name.size() - e.size());
        }
        return FormatWith(resources::loadString(text), name);
    }
    const int command = keys::CommandIdFromIndex(static_cast<int>(global));
    if (command < kFirstDescribedCommand) return resources::loadString(kTextNotBound);
    return CommandText(static_cast<UINT>(command));
}

CKeyBindingsDlg::Mark CKeyBindingsDlg::RowMark(int row) const {
    const int slot = slotOf(row);
    if (slot < 0 || slot >= CKeyBindings::kTargetCount) return Mark::None;
    const auto at = static_cast<std::size_t>(slot);
    CKeyBindings& store = m_bindings;
    if (store.CurrentSet()[at] != CKeyBindings::kUnbound) return Mark::Bound;
    if ((*store.SetOf(0))[at] != CKeyBindings::kUnbound) return Mark::GlobalOnly;
    return Mark::None;
}

void CKeyBindingsDlg::SelectRow(int row) {
    SendMessageW(item(kKeyList), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    onRowSelected();
}

void CKeyBindingsDlg::onRowSelected() {
    const int row = selectedRow();
    ::EnableWindow(item(kBind), row >= 0);
    const HWND list = item(kCommandList);
    LVITEMW cleared{};
    cleared.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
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
                if (!entry || entry->target != target) continue;
                LVITEMW state{};
                state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
                SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), FALSE);
                break;
            }
            if (!TargetNamesFile(target)) commandText = CommandText(static_cast<UINT>(keys::CommandIdFromIndex(static_cast<int>(target))));
        }
        description = describeGlobal(static_cast<int>(slot));
    }
    SetDlgItemTextW(m_hWnd, kCommandText, commandText.c_str());
    SetDlgItemTextW(m_hWnd, kDescription, description.c_str());
    ::InvalidateRect(item(kKeyList), nullptr, FALSE);
}

void CKeyBindingsDlg::onContextChanged() {
    const int chosen = static_cast<int>(SendMessageW(item(kContextCombo), CB_GETCURSEL, 0, 0));
    if (chosen < 0) return;
    s_lastContext = chosen;
    m_bindings.SelectContext(keys::BindingContexts()[chosen].id);
    const int row = selectedRow();
    fillCommandList();
    SelectRow(row);
}

void CKeyBindingsDlg::onBind() {
    const int row = selectedRow();
    if (row < 0) return;
    const int chosen = selectedItem();
    const CommandListEntry* entry = chosen >= 0 ? CommandListEntryOf(item(kCommandList), chosen) : nullptr;
    std::uint32_t target = entry ? entry->target : CKeyBindings::kUnbound;
    if (TargetNamesFile(target)) {
        // The slot holds its own reference on the file's atom (the list frees the item's).
        WCHAR name[257] = {};
        if (GlobalGetAtomNameW(static_cast<ATOM>(target >> 16), name, 257)) GlobalAddAtomW(name);
    }
    m_bindings.CurrentSet()[static_cast<std::size_t>(slotOf(row))] = target;
    computeColumns();
    onRowSelected();
    ::SetFocus(item(kKeyList));
}

void CKeyBindingsDlg::onUnbind() {
    const int row = selectedRow();
    const int chosen = selectedItem();
    const CommandListEntry* entry = chosen >= 0 ? CommandListEntryOf(item(kCommandList), chosen) : nullptr;
    std::uint32_t& slot = m_bindings.CurrentSet()[static_cast<std::size_t>(row < 0 ? 0 : slotOf(row))];
    if (row < 0 || !entry || entry->target == CKeyBindings::kUnbound || slot != entry->target) {
        MessageBeep(0);
        return;
    }
    slot = CKeyBindings::kUnbound;
    computeColumns();
    onRowSelected();
}

void CKeyBindingsDlg::onClear(bool allContexts) {
    const std::u16string question = resources::loadString(allContexts ? kTextClearAll : kTextClearContext);
    if (MessageBoxW(m_hWnd, question.c_str(), nullptr, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    const int first = m_showNotes ? 0 : CKeyBindings::kMidiTargets;
    const int last = m_showNotes ? CKeyBindings::kMidiTargets : CKeyBindings::kTargetCount;
    for (int c = 0; c < keys::kContextCount; ++c) {
        CKeyBindings::BINDSET* set = m_bindings.SetOf(keys::BindingContexts()[c].id);
        if (!allContexts && set != &m_bindings.CurrentSet()) continue;
        std::fill(set->begin() + first, set->begin() + last, CKeyBindings::kUnbound);
    }
    computeColumns();
    onRowSelected();
}

void CKeyBindingsDlg::onLocate() {
    CLocateKeyDlg locate(this);
    locate.DoModal();
    if (locate.m_found >= 0 && !m_showNotes) {
        ::SetFocus(item(kKeyList));
        SelectRow(locate.m_found);
    }
}

void CKeyBindingsDlg::onExport() {
    CExportKeyBindDlg chooser(this);
    if (chooser.DoModal() != IDOK) return;
    CWaitCursorScope wait;
    m_bindings.ExportIni(std::filesystem::path(platform::text::toUtf8(chooser.GetPathName().GetString())));
}

void CKeyBindingsDlg::onImport() {
    CImportKeyBindDlg chooser(this);
    if (chooser.DoModal() != IDOK) return;
    bool imported = false;
    {
        CWaitCursorScope wait;
        imported = m_bindings.ImportIni(std::filesystem::path(platform::text::toUtf8(chooser.GetPathName().GetString())));
    }
    if (!imported) return;
    // The lists follow the imported bindings; the dialog's own settings stay as they are.
    const int row = selectedRow();
    fillCommandList();
    enableShiftControls();
    SelectRow(row);
}

void CKeyBindingsDlg::onSort(int column) {
    const HWND list = item(kCommandList);
    if (column <= 0) {
        SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CompareCatalogueOrder));
        return;
    }
    ColumnTexts texts;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        WCHAR buffer[512] = {};
        LVITEMW sub{};
        sub.iSubItem = column;
        sub.pszText = buffer;
        sub.cchTextMax = 512;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
        texts.byItem[reinterpret_cast<LPARAM>(CommandListEntryOf(list, i))] = buffer;
    }
    SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&texts), reinterpret_cast<LPARAM>(&CompareColumnText));
}

BOOL CKeyBindingsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
        case kShowKeys:
        case kShowNotes:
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
        case kLocate: if (code == BN_CLICKED) onLocate(); return TRUE;
        case kExport: if (code == BN_CLICKED) onExport(); return TRUE;
        case kImport: if (code == BN_CLICKED) onImport(); return TRUE;
        default: break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CKeyBindingsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kCommandList) && header->code == NM_DBLCLK &&
        ::IsWindowEnabled(item(kBind))) {
        onBind();
        *pResult = 0;
        return TRUE;
    }
    if (header && header->idFrom == static_cast<UINT_PTR>(kCommandList) && header->code == LVN_COLUMNCLICK) {
        onSort(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        *pResult = 0;
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

void CKeyBindingsDlg::drawRow(DRAWITEMSTRUCT* dis) {
    if (static_cast<int>(dis->itemID) < 0) return;
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    FillRect(dis->hDC, &dis->rcItem, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>((selected ? COLOR_HIGHLIGHT : COLOR_WINDOW) + 1)));
    SetBkMode(dis->hDC, TRANSPARENT);
    const COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    SIZE charSize{};
    GetTextExtentPoint32W(dis->hDC, u"0", 1, &charSize);
    const int row = static_cast<int>(dis->itemID);
    const Mark mark = RowMark(row);
    if (mark != Mark::None) {
        SetTextColor(dis->hDC, mark == Mark::GlobalOnly ? kRed : text);
        TextOutW(dis->hDC, dis->rcItem.left + charSize.cx, dis->rcItem.top + 1, u"*", 1);
    }
    SetTextColor(dis->hDC, text);
    const std::u16string name = slotName(slotOf(row));
    const HGDIOBJ before = RowIsStandardKey(row) && m_boldFont ? SelectObject(dis->hDC, m_boldFont) : nullptr;
    TextOutW(dis->hDC, dis->rcItem.left + 3 * charSize.cx, dis->rcItem.top + 1, name.c_str(), static_cast<int>(name.size()));
    if (before) SelectObject(dis->hDC, before);
    if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
}

LRESULT CKeyBindingsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kKeyList)) {
        drawRow(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_TIMER && wParam == kNoteTimer) {
        onNoteTimer();
        return 0;
    }
    if (message == WM_DESTROY) {
        if (m_noteTimer) ::KillTimer(m_hWnd, kNoteTimer);
        m_noteTimer = false;
        FreeCommandListEntries(item(kCommandList));
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CKeyBindingsDlg::OnOK() {
    m_listType = IsDlgButtonChecked(m_hWnd, kShowNotes) == BST_CHECKED ? CKeyBindings::KeyTypeMidi : CKeyBindings::KeyTypeKeys;
    m_midiOn = IsDlgButtonChecked(m_hWnd, kMidiOn) == BST_CHECKED;
    m_shiftIsController = IsDlgButtonChecked(m_hWnd, kShiftController) == BST_CHECKED;
    m_shiftNote = std::clamp(static_cast<int>(GetDlgItemInt(m_hWnd, kShiftNoteEdit, nullptr, FALSE)), 0, 127);
    m_controller = std::max(0, static_cast<int>(SendMessageW(item(kControllerCombo), CB_GETCURSEL, 0, 0)));
    m_save = IsDlgButtonChecked(m_hWnd, kSaveOnOk) == BST_CHECKED;
    m_bindings.SelectContext(0);
    CGenDialog::OnOK();
}

// ---- locate key ----

CLocateKeyDlg::CLocateKeyDlg(CKeyBindingsDlg* parent) : CGenDialog(kTemplate, parent), m_bindingsDlg(parent) {}

CLocateKeyDlg::~CLocateKeyDlg() {
    if (m_bold) DeleteObject(m_bold);
}

BOOL CLocateKeyDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_bold = BoldFontOf(reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    // Above the bindings dialog's top left corner, half of it over the bindings dialog.
    if (m_bindingsDlg && m_bindingsDlg->m_hWnd) {
        RECT parent{}, client{};
        ::GetWindowRect(m_bindingsDlg->m_hWnd, &parent);
        ::GetClientRect(m_hWnd, &client);
        RECT screen{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
        const int top = std::max<int>(parent.top - (client.bottom - client.top) / 2, screen.top);
        ::SetWindowPos(m_hWnd, nullptr, parent.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetDlgItemTextW(m_hWnd, kName, u"");
    CAppRegKey settings(kSettingsKey, 0, kRegRootCurrentUser, FALSE);
    m_keepOpen = settings.GetDWord(kLocateKeepOpen, 0) != 0;
    CheckDlgButton(m_hWnd, kKeepOpen, m_keepOpen ? BST_CHECKED : BST_UNCHECKED);
    for (const int id : {kCtrl, kShift, kAlt}) setIndicator(id, false);
    return TRUE;
}

void CLocateKeyDlg::setIndicator(int id, bool bold) {
    const HGDIOBJ font = bold && m_bold ? static_cast<HGDIOBJ>(m_bold) : GetStockObject(DEFAULT_GUI_FONT);
    SendMessageW(::GetDlgItem(m_hWnd, id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

BOOL CLocateKeyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kKeepOpen && HIWORD(wParam) == BN_CLICKED) {
        m_keepOpen = IsDlgButtonChecked(m_hWnd, kKeepOpen) == BST_CHECKED;
        CAppRegKey settings(kSettingsKey, 1, kRegRootCurrentUser, FALSE);
        settings.SetDWord(kLocateKeepOpen, m_keepOpen ? 1 : 0);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CLocateKeyDlg::PreTranslateMessage(MSG* msg) {
    const UINT message = msg->message;
    if (message == WM_KEYUP || message == WM_SYSKEYUP) {
        switch (msg->wParam) {
            case VK_CONTROL: m_ctrl = false; setIndicator(kCtrl, false); break;
            case VK_SHIFT: m_shift = false; setIndicator(kShift, false); break;
            case VK_MENU: m_alt = false; setIndicator(kAlt, false); break;
            default: break;
        }
        return CGenDialog::PreTranslateMessage(msg);
    }
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return CGenDialog::PreTranslateMessage(msg);
    SetDlgItemTextW(m_hWnd, kName, u"");
    auto hold = [&](bool& held, int indicator) -> BOOL {
        if (held) return CGenDialog::PreTranslateMessage(msg);  // a repeat
        held = true;
        setIndicator(indicator, true);
        return TRUE;
    };
    switch (msg->wParam) {
        case VK_CONTROL: return hold(m_ctrl, kCtrl);
        case VK_SHIFT: return hold(m_shift, kShift);
        case VK_MENU: return hold(m_alt, kAlt);
        case VK_ESCAPE: return CGenDialog::PreTranslateMessage(msg);
        default: break;
    }
    const BYTE modifiers = static_cast<BYTE>((m_ctrl ? keys::kCtrl : 0) | (m_shift ? keys::kShift : 0) | (m_alt ? keys::kAlt : 0));
    const int position = CKeyBindings::KeyPositionOfMessage(*msg, modifiers);
    if (position < 0) {
        if (m_bindingsDlg) m_bindingsDlg->Bindings().Host().Beep();
        return TRUE;
    }
    m_found = position;
    if (!m_keepOpen) {
        EndDialog(IDOK);
        return TRUE;
    }
    const std::u16string name = FormatKeyName(keys::BindableKeys()[static_cast<std::size_t>(position)]);
    SetDlgItemTextW(m_hWnd, kName, name.c_str());
    if (m_bold) SendMessageW(::GetDlgItem(m_hWnd, kName), WM_SETFONT, reinterpret_cast<WPARAM>(m_bold), TRUE);
    if (m_bindingsDlg && !m_bindingsDlg->ShowsNotes()) m_bindingsDlg->SelectRow(position);
    return TRUE;
}

// ---- export and import ----

CKeyBindFileDlg::CKeyBindFileDlg(bool open, CWnd* parent)
    : CFileDialogEx(open ? TRUE : FALSE, resources::loadString(kTextFileExtension).c_str(), nullptr,
                    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_ENABLESIZING | OFN_EXPLORER |
                        (open ? 0 : OFN_OVERWRITEPROMPT),
                    [] {
                        std::u16string filter = resources::loadString(kTextFileFilter);
                        std::replace(filter.begin(), filter.end(), u'^', u'|');
                        return filter;
                    }()
                        .c_str(),
                    parent),
      m_open(open) {
    m_title = resources::loadString(open ? kTextImportTitle : kTextExportTitle);
    std::u16string& remembered = open ? CKeyBindingsDlg::s_importFolder : CKeyBindingsDlg::s_exportFolder;
    if (remembered.empty()) remembered = foundation::ProgramFolder().GetString();
    m_folder = remembered;
    m_ofn.lpstrTitle = m_title.c_str();
    m_ofn.lpstrInitialDir = m_folder.c_str();
    m_ofn.nFilterIndex = 1;
    m_nHelpId = CKeyBindingsDlg::kTemplate;
}

LONG_PTR CKeyBindFileDlg::DoModal() {
    const LONG_PTR result = CFileDialogEx::DoModal();
    if (result == IDOK) {
        const std::filesystem::path chosen(platform::text::toUtf8(GetPathName().GetString()));
        (m_open ? CKeyBindingsDlg::s_importFolder : CKeyBindingsDlg::s_exportFolder) =
            platform::text::fromUtf8(chosen.parent_path().string());
    }
    return result;
}

// ---- opening ----

void OpenKeyBindingsDialog(CKeyBindings& bindings, HWND mainWindow) {
    const int last = std::clamp(CKeyBindingsDlg::s_lastContext, 0, keys::kContextCount - 1);
    if (!bindings.SetOf(keys::BindingContexts()[last].id)) return;
    // Cancel puts every context back, not only the one the dialog opened with.
    AllSets saved{};
    for (int c = 0; c < keys::kContextCount; ++c) saved[static_cast<std::size_t>(c)] = *bindings.SetOf(keys::BindingContexts()[c].id);
    const UINT contextBefore = bindings.CurrentContext();

    bindings.ArmMidiBindings(mainWindow, false);
    bindings.SetSuspended(true);
    // Owned by the main window, which stays disabled while the dialog is open.
    CKeyBindingsDlg dlg(bindings, mainWindow ? CWnd::FromHandle(mainWindow) : nullptr);
    const auto result = dlg.DoModal();
    if (result == IDOK) {
        bindings.SetListType(dlg.m_listType);
        bindings.SetRemoteControl(dlg.m_midiOn);
        bindings.SetShiftIsController(dlg.m_shiftIsController);
        bindings.SetShiftKey(dlg.m_shiftIsController ? dlg.m_controller + 128 : dlg.m_shiftNote);
        if (dlg.m_save) bindings.Save();
    } else {
        for (int c = 0; c < keys::kContextCount; ++c) *bindings.SetOf(keys::BindingContexts()[c].id) = saved[static_cast<std::size_t>(c)];
        bindings.SelectContext(contextBefore);
    }
    bindings.SetSuspended(false);
    bindings.ArmMidiBindings(mainWindow, true);
}

}  // namespace shell
