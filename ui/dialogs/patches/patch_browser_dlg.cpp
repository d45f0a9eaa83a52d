/*
 * Builds the rows from the instrument's banks: FindPatches filters each name list into FoundPatch
 * records, FillList orders them by folded name and InsertRows adds them. Every row packs its bank
 * and patch into the item data, which selection and column sorting read back. Typing restarts a
 * timer that refills the list when it runs out, while picking a recent search refills at once.
 * Selecting a row writes to the target strip immediately, so Cancel must write back the values
 * taken in the constructor. CPatchCombo works apart from the dialog and uses the combo index as
 * the patch number.
 */
#include "ui/dialogs/patches/patch_browser_dlg.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {

constexpr std::int32_t kNoCachedBank = static_cast<std::int32_t>(0x80000000u);

// The number is padded to three digits, so index 7 gives "MRU007". Loading and saving both build
// their value names here and must keep agreeing on them.
std::u16string MruName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "MRU%03d", i);
    return platform::text::fromUtf8(name);
}

std::u16string ComboEditText(HWND combo) { return combo ? platform::ui::windowText(combo) : std::u16string(); }

// Strips only spaces, tabs and line ends. Text made of nothing else leaves first equal to last and
// comes back empty, which LoadSaveMru takes as nothing to remember.
std::u16string Trimmed(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::u16string ComboItemText(HWND combo, int index) {
    // The length comes without the terminator, and a bad index answers CB_ERR (-1), which becomes
    // an empty string.
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    // CB_GETLBTEXT also writes a terminating null, so the buffer has one character more than the
    // text until the resize below cuts it off.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The instrument's bank numbers, in its order.
std::vector<std::int32_t> BanksOf(IInstrument* instrument) {
    // Stays empty for a null instrument or when GetBanks gives nothing; FillList then falls back
    // to the default patch names.
    std::vector<std::int32_t> out;
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument && instrument->GetBanks(&banks, &count) && banks) out.assign(banks, banks + count);
    // The array belongs to the caller and is freed outside the condition, so it is released even
    // when GetBanks answers false. CoTaskMemFree accepts null.
    CoTaskMemFree(banks);
    return out;
}

// Whether the name, upper-cased, holds the upper-cased search text; the name is not copied.
bool ContainsUpper(std::u16string_view name, std::u16string_view upperSearch) {
    if (upperSearch.size() > name.size()) return false;
    // Tries each start where the search text still fits. For "Grand Piano" and "PIA" the starts
    // run from 0 to at most 8, and the match is found at 6. Only the name is upper-cased here, so
    // a search text in lower case would not match.
    for (std::size_t at = 0; at + upperSearch.size() <= name.size(); ++at) {
        std::size_t i = 0;
        while (i < upperSearch.size() && platform::text::toUpper(name[at + i]) == upperSearch[i]) ++i;
        if (i == upperSearch.size()) return true;
    }
    return false;
}

// A patch whose name holds the search text, on its way into the list.
struct FoundPatch {
    std::u16string folded;  // the name case-folded, which orders the rows
    std::u16string name;
    std::int32_t bank;
    std::int32_t patch;
    // An index rather than a pointer, because the vector of bank texts can reallocate while later
    // banks are added.
    std::size_t bankText;  // of the bank texts found with it
};

// The patches of the list whose upper-cased names contain the search text, with the text the
// rows show for their bank.
void FindPatches(CNameList* names, const std::u16string& upperSearch, std::int32_t bank,
                 std::vector<FoundPatch>* found, std::vector<std::u16string>* bankTexts) {
    if (!names) return;
    // Patch numbers run from 0 to count - 1. An empty list returns before a bank text is pushed,
    // so each text pushed belongs to a list that was searched.
    const std::int32_t count = names->GetRange();
    if (count <= 0) return;
    // -1 marks the default names, which belong to no bank. Otherwise bank 130 with a list called
    // "Drums" shows "130 - Drums".
    if (bank == -1) {
        bankTexts->push_back(u"-none-");
    } else {
        CString text;
        text.Format(u"%d - %s", bank, names->GetListName().c_str());
        bankTexts->push_back(text.str());
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // Every number of a generated list has its name; a stored list names only some.
        if (!names->IsGenerated() && !names->HasName(i, true)) continue;
        const WCHAR* name = names->GetName(i);
        // A null name becomes an empty one: it gets a row when there is no search text and is
        // filtered out by any other search.
        const std::u16string_view shown = name ? std::u16string_view(name) : std::u16string_view();
        if (!upperSearch.empty() && !ContainsUpper(shown, upperSearch)) continue;
        // The text of this list was pushed last, so size() - 1 is its index, and all rows of the
        // bank share that one string.
        found->push_back({platform::text::foldCase(shown), std::u16string(shown), bank, i, bankTexts->size() - 1});
    }
}

// Appends the rows: name, bank text and patch number, the bank and patch as the item data.
void InsertRows(HWND list, std::vector<FoundPatch>& found, std::vector<std::u16string>& bankTexts) {
    // New rows are numbered on from those already in the list, which keeps the order of the found
    // vector.
    int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (FoundPatch& patch : found) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = rows;
        item.pszText = patch.name.data();
        // The item data is all that a row keeps of its origin. Bank 130 and patch 5 pack to
        // 0x00050082; bank -1 packs as 0xFFFF in the low half and reads back as -1 through the
        // signed 16-bit cast in RowBank.
        item.lParam = CPatchBrowserDlg::PackRow(patch.bank, patch.patch);
        const LRESULT row = ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // A failed insert answers -1 and ends the fill; the rows added so far stay.
        if (row < 0) return;
        ++rows;
        std::u16string patchText = platform::text::fromUtf8(std::to_string(patch.patch));
        LVITEMW sub{};
        sub.iSubItem = 1;
        // The list copies the text it is given, so the shared bank text and the local patchText
        // need to live only until the call returns.
        sub.pszText = bankTexts[patch.bankText].data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
        sub.iSubItem = 2;
        sub.pszText = patchText.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
    }
}

// The name list of a bank through the sort record's two cached banks.
CNameList* CachedNames(CPatchBrowserDlg::SortRecord& sort, int slot, std::int32_t bank) {
    // The null check makes the first use of a slot load its list, and also asks again for a bank
    // that gave no list before. Slots 0 and 1 serve the two sides of a comparison, so two rows
    // from different banks do not push each other out on every pair.
    if (sort.cachedBanks[slot] != bank || !sort.cachedLists[slot]) {
        sort.cachedBanks[slot] = bank;
        sort.cachedLists[slot] = sort.instrument ? sort.instrument->GetPatchNames(bank) : GetDefaultPatchNames();
    }
    return sort.cachedLists[slot].Get();
}

}  // namespace

IInstrument* InstrumentOfPortChannel(CSeq*, std::int32_t port, std::int32_t channel) {
    if (IInstrumentAssignments* assignments = GetInstrumentAssignments()) {
        const std::int32_t index = assignments->GetPortInstrumentIndex(port, channel);
        CInstrumentArray* all = GetInstruments();
        // An index outside the instrument array, negative ones included, falls through to the
        // default instrument.
        if (all && index >= 0 && index < all->GetCount()) return all->GetAt(index);
    }
    return GetDefaultInstrument();
}

// ---- the browser ------------------------------------------------------------------------------

CPatchBrowserDlg::CPatchBrowserDlg(IInstrument* instrument, CStrip* target, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_instrument(instrument), m_target(target) {
    m_sort.instrument = instrument;
    // Taken before any selection can change the strip; OnCancel writes these two values back.
    if (m_target) {
        m_oldBank = m_target->bank;
        m_oldPatch = m_target->patch;
    }
}

HWND CPatchBrowserDlg::List() const { return ::GetDlgItem(m_hWnd, kList); }
HWND CPatchBrowserDlg::Search() const { return ::GetDlgItem(m_hWnd, kSearch); }

BOOL CPatchBrowserDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (const HWND list = List()) {
        RECT client{};
        ::GetClientRect(list, &client);
        // The width of a vertical scroll bar is set aside so that the columns still fit once one
        // appears. A remaining width of 700 is split into 300, 300 and 100; the division rounds
        // down, so the sum never exceeds it.
        const int width = std::max(0, static_cast<int>(client.right - client.left) - ::GetSystemMetrics(SM_CXVSCROLL));
        struct Column {
            const char16_t* title;
            int sevenths;
        };
        static constexpr Column kColumns[] = {{u"Name", 3}, {u"Bank", 3}, {u"Patch", 1}};
        for (int i = 0; i < 3; ++i) {
            std::u16string title = kColumns[i].title;
            LVCOLUMNW column{};
            column.cx = width * kColumns[i].sevenths / 7;
            column.pszText = title.data();
            column.iSubItem = i;
            ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        }
    }
    // The recent searches are loaded into the drop-down list first, then the first fill reads the
    // edit field. The columns must exist by then, since InsertRows sets the texts of columns 1 and
    // 2.
    LoadSaveMru(0);
    FillList();
    EnableOK();
    return result;
}

void CPatchBrowserDlg::EnableOK() {
    const HWND list = List();
    // Searching from -1 starts before the first row, and the answer is negative when no row is
    // selected.
    const bool selected = list && ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0;
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, selected ? TRUE : FALSE);
}

void CPatchBrowserDlg::FillList() {
    const HWND list = List();
    if (!list) return;
    ++m_fills;
    UpdateData(TRUE);
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // Upper-cased once here, as ContainsUpper expects. The text is not trimmed, so a blank typed
    // at either end takes part in the match.
    const std::u16string search = platform::text::toUpper(ComboEditText(Search()));
    const std::vector<std::int32_t> banks = BanksOf(m_instrument);
    std::vector<FoundPatch> found;
    std::vector<std::u16string> bankTexts;
    if (banks.empty()) {
        CWComPtr<CNameList> names = GetDefaultPatchNames();
        FindPatches(names.Get(), search, -1, &found, &bankTexts);
    } else {
        std::vector<CNameList*> added;
        for (const std::int32_t bank : banks) {
            CWComPtr<CNameList> names = m_instrument->GetPatchNames(bank);
            // Several banks may share one name list. It is recognised by its pointer and listed
            // once, under the first bank that gave it: if banks 0 and 128 answer the same list,
            // its rows show bank 0.
            if (!names || std::find(added.begin(), added.end(), names.Get()) != added.end()) continue;
            added.push_back(names.Get());
            FindPatches(names.Get(), search, bank, &found, &bankTexts);
        }
    }
    // The rows go in already in name order, as a stable sort of them by the list's own
    // comparison would leave them: the names are compared once folded, not looked up again for
    // every pair the sort compares.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundPatch& a, const FoundPatch& b) { return a.folded < b.folded; });
    InsertRows(list, found, bankTexts);
    // Records the order the rows were just inserted in. A click on the Name header therefore
    // reverses them, while another header starts ascending.
    m_sort.column = kSortName;
    m_sort.ascending = true;
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    ::SetCursor(previous);
    // Emptying the list dropped the selection, so OK is disabled until a row is chosen again.
    EnableOK();
}

// Receives the item data of two rows, not their indexes, so everything it compares must come from
// the packed value or the sort record.
int CPatchBrowserDlg::ComparePatches(LPARAM first, LPARAM second, LPARAM sortRecord) {
    auto& sort = *reinterpret_cast<SortRecord*>(sortRecord);
    int result = 0;
    switch (sort.column) {
        case kSortName: {
            CNameList* a = CachedNames(sort, 0, RowBank(first));
            CNameList* b = CachedNames(sort, 1, RowBank(second));
            // The names are read in place: the sort compares many pairs.
            const WCHAR* nameA = a ? a->GetName(RowPatch(first)) : nullptr;
            const WCHAR* nameB = b ? b->GetName(RowPatch(second)) : nullptr;
            result = platform::text::compareNoCase(nameA ? std::u16string_view(nameA) : std::u16string_view(),
                                                   nameB ? std::u16string_view(nameB) : std::u16string_view());
            break;
        }
        // Both values come from signed 16-bit halves, so the difference cannot overflow an int.
        case kSortBank: result = RowBank(first) - RowBank(second); break;
        default: result = RowPatch(first) - RowPatch(second); break;
    }
    return sort.ascending ? result : -result;
}

// LVM_SORTITEMS hands its first parameter to the callback as the third argument and finishes
// before it returns, so the record may keep its caches in the dialog.
void CPatchBrowserDlg::Sort() {
    if (const HWND list = List())
        ::SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&m_sort),
                       reinterpret_cast<LPARAM>(&CPatchBrowserDlg::ComparePatches));
}

void CPatchBrowserDlg::LoadSaveMru(int save) {
    const HWND search = Search();
    if (!search) return;
    if (!save) {
        CAppRegKey key(kRegistryKey, 0, kRegRootCurrentUser, FALSE);
        for (int i = 0; i < kMruCount; ++i) {
            CString value;
            // A value of another type answers the empty default and is skipped.
            key.GetString(MruName(i).c_str(), u"", &value);
            if (!value.IsEmpty())
                ::SendMessageW(search, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(value.GetString()));
        }
        return;
    }
    // The text is copied before the list is changed. An equal entry, ignoring case, is removed
    // before the insert at the top, so repeating a search moves it to the front instead of listing
    // it twice.
    const std::u16string text = Trimmed(ComboEditText(search));
    if (!text.empty()) {
        const int count = static_cast<int>(::SendMessageW(search, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (platform::text::equalNoCase(ComboItemText(search, i), text)) {
                ::SendMessageW(search, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
                break;
            }
        }
        ::SendMessageW(search, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    CAppRegKey key(kRegistryKey, 1, kRegRootCurrentUser, FALSE);
    // Counted again because the insert may have added an entry. Only the first kMruCount entries
    // are stored, so an eleventh drops out.
    const int count = static_cast<int>(::SendMessageW(search, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < kMruCount; ++i) {
        const std::u16string name = MruName(i);
        if (i < count)
            key.SetString(name.c_str(), ComboItemText(search, i).c_str());
        else if (key.IsOpen())
            RegDeleteValueW(key.GetHandle(), name.c_str());
    }
}

BOOL CPatchBrowserDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kSearch) {
        switch (HIWORD(wParam)) {
            // Each edit starts the delay afresh, so the refill waits until typing has paused for
            // kSearchDelayMs.
            case CBN_EDITCHANGE:
                ::KillTimer(m_hWnd, kSearchTimer);
                ::SetTimer(m_hWnd, kSearchTimer, kSearchDelayMs, nullptr);
                return TRUE;
            case CBN_SELCHANGE: {
                ::KillTimer(m_hWnd, kSearchTimer);
                const HWND search = Search();
                const int chosen = static_cast<int>(::SendMessageW(search, CB_GETCURSEL, 0, 0));
                // At CBN_SELCHANGE the edit field still holds its former text. The chosen entry is
                // put there first because FillList reads the search from the edit field.
                if (chosen >= 0) ::SetWindowTextW(search, ComboItemText(search, chosen).c_str());
                FillList();
                return TRUE;
            }
            default: break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CPatchBrowserDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kSearchTimer) {
        ::KillTimer(m_hWnd, kSearchTimer);
        // A window timer keeps repeating, so it is stopped before the refill to give one fill per
        // pause.
        FillList();
        return 0;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CPatchBrowserDlg::OnItemChanged(const NMLISTVIEW* change) {
    // Acts only when a row goes from unselected to selected; focus changes and deselection just
    // update the OK button.
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED) && change->iItem >= 0) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = change->iItem;
        if (::SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
            m_chosenBank = RowBank(item.lParam);
            m_chosenPatch = RowPatch(item.lParam);
            if (m_target) {
                // The choice is kept in the members even without a strip, since GetBank and
                // GetPatch answer from them after the dialog closes.
                m_target->SetBank(m_chosenBank);
                m_target->SetPatch(m_chosenPatch);
            }
        }
    }
    EnableOK();
}

BOOL CPatchBrowserDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kList)) {
        switch (header->code) {
            case LVN_ITEMCHANGED: OnItemChanged(reinterpret_cast<const NMLISTVIEW*>(lParam)); return TRUE;
            case LVN_COLUMNCLICK: {
                const int column = reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem;
                if (column == m_sort.column) {
                    m_sort.ascending = !m_sort.ascending;
                } else {
                    m_sort.column = column;
                    m_sort.ascending = true;
                }
                Sort();
                return TRUE;
            }
            case NM_DBLCLK:
                // A double click beside the rows has index -1. The command is posted, not sent, so
                // this notification finishes before the dialog starts to close.
                if (reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem >= 0)
                    ::PostMessageW(m_hWnd, WM_COMMAND, IDOK, 0);
                return TRUE;
            default: break;
        }
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

void CPatchBrowserDlg::OnOK() {
    // OK stays disabled without a selection; a posted OK from a double click on nothing is
    // refused the same way.
    const HWND list = List();
    if (list && ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0) return;
    ::KillTimer(m_hWnd, kSearchTimer);
    // The search field is read while its window still exists, so this comes before the base OnOK.
    // Cancel does not save the searches.
    LoadSaveMru(1);
    CGenDialog::OnOK();
}

void CPatchBrowserDlg::OnCancel() {
    ::KillTimer(m_hWnd, kSearchTimer);
    if (m_target) {
        m_target->SetBank(m_oldBank);
        m_target->SetPatch(m_oldPatch);
    }
    CGenDialog::OnCancel();
}

// ---- the patch combo ---------------------------------------------------------------------------

CPatchCombo::~CPatchCombo() = default;

// Adds one entry per patch from 0 to 127, with the bare number as text when there is no name list.
// The index must equal the patch number, so the combo must not sort its entries. Resetting the
// content drops the selection, which is then set again from m_patch.
void CPatchCombo::FillPatches(std::int32_t port, std::int32_t channel, std::int32_t bank) {
    if (!m_hWnd) return;
    ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
    IInstrument* instrument = InstrumentOfPortChannel(m_project, port, channel);
    CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(bank) : GetDefaultPatchNames();
    for (std::int32_t p = 0; p < 128; ++p) {
        std::u16string text = names ? std::u16string(names->GetName(p)) : platform::text::fromUtf8(std::to_string(p));
        ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(m_patch), 0);
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CPatchCombo::SetPatch(std::int32_t patch) {
    m_patch = patch;
    if (m_hWnd) ::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(patch), 0);
}

std::int32_t CPatchCombo::GetPatch() {
    // With no entry selected this stores CB_ERR (-1); passing that to CB_SETCURSEL clears the
    // selection again.
    if (m_hWnd) m_patch = static_cast<std::int32_t>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
    return m_patch;
}

LRESULT CPatchCombo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Reads the selection while the combo can still answer, so that GetPatch has it in m_patch
    // once the handle is gone.
    if (message == WM_DESTROY) GetPatch();
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- the strips' browser -----------------------------------------------------------------------

BOOL CProgramPatchBrowser::BrowsePatch(IInstrument* instrument, CStrip* target, std::int32_t* bank,
                                       std::int32_t* patch, CWnd* parent) {
    CPatchBrowserDlg dialog(instrument, target, parent);
    if (dialog.DoModal() != IDOK) return FALSE;
    // The outputs are written only after OK, and either may be null. The bank is -1 when the row
    // came from the default names.
    if (bank) *bank = dialog.GetBank();
    if (patch) *patch = dialog.GetPatch();
    return TRUE;
}
