/*
 * Implements a COM property page that is also a dialog, showing which channels each plug-in
 * instance handles and whether its parameters are linked. The host supplies a site and one object,
 * and Activate creates the window, whose lists are filled from m_props. User actions come back
 * from the list controls through GetChoices, OnChoice, OnToggle and OnChanged. Edits go straight
 * to m_props, and the lists are then read again from it, so the page holds no pending changes of
 * its own.
 */
#include "audio/plugins/ui/surround_linker_prop_page.h"

#include <algorithm>
#include <new>

#include "audio/plugins/ui/help_message.h"
#include "foundation/settings/help.h"
#include "foundation/text/string_helpers.h"
#include "platform/com/task_allocator.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

// The value of WS_EX_CONTROLPARENT. Activate sets it so that keyboard navigation in the
// surrounding dialog reaches the controls inside the page.
constexpr DWORD kControlParent = 0x10000;
constexpr int kKindChoice = 0, kKindCheck = 3, kKindTriState = 4, kKindFixed = 5;

int unitWidth(HWND window) {
    if (const int avg = GetDisplayFonts().avgCharWidth; avg > 0) return avg;
    // Four horizontal dialog units are one average character width, so mapping this rectangle
    // gives the same measure when the font data has none. The last resort is 6 pixels.
    RECT r{0, 0, 4, 8};
    if (window && MapDialogRect(window, &r) && r.right > 0) return r.right;
    return 6;
}

void insertColumn(HWND list, int column, std::uint32_t header, int width) {
    LVCOLUMNW col{};
    col.cx = width;
    col.pszText = const_cast<LPWSTR>(LoadResString(header));
    ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

void setText(HWND list, int row, int column, const CString& text) {
    LVITEMW item{};
    // LVM_SETITEMTEXT takes the row from its wParam and only the column and text from the
    // structure.
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void insertRow(HWND list, int row, const CString& text) {
    LVITEMW item{};
    // Only the text of column 0 is set on insertion; the other columns are filled afterwards
    // through setText or SetCellValue.
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

CString numberText(std::uint32_t n) {
    CString s;
    s.Format(u"%d", static_cast<int>(n));
    return s;
}

// The width left of a list's client area after its other columns and a vertical scroll bar.
int restOfWidth(HWND list, int usedWidth) {
    RECT client{};
    ::GetClientRect(list, &client);
    // A client width of 400 with 320 used and a scroll bar of 17 leaves 63. The lower bound of 10
    // keeps the column from vanishing or going negative in a narrow list.
    return std::max(10, static_cast<int>(client.right - client.left) - usedWidth - GetSystemMetrics(SM_CXVSCROLL));
}

}  // namespace

CSurroundLinkerPropPage::CSurroundLinkerPropPage() : CDialog(kTemplate, nullptr) {
    // Clearing the flag here lets a later Activate create the window again, also when the parent
    // destroyed it without calling Deactivate.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        // The window is going (its parent closed): the page is no longer shown.
        m_created = false;
        return Default();
    });
    onMessage(kHelpMessage, [this](WPARAM, LPARAM) -> LRESULT {
        Help(nullptr);
        return TRUE;
    });
    onMessage(WM_DRAWITEM, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Owner-draw requests arrive at the parent window, so the page passes each one to the list
        // it names, once that list has been subclassed.
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (wParam == static_cast<WPARAM>(kInstances) && m_instances.m_hWnd) m_instances.DrawItem(dis);
        else if (wParam == static_cast<WPARAM>(kUnlinked) && m_unlinked.m_hWnd) m_unlinked.DrawItem(dis);
        else return Default();
        return TRUE;
    });
}

CSurroundLinkerPropPage::~CSurroundLinkerPropPage() {
    // The window's handlers refer to this object, so the window must not outlive it.
    if (m_hWnd) DestroyWindow();
}

// ---- IUnknown -----------------------------------------------------------------------------------

HRESULT CSurroundLinkerPropPage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Both identifiers answer the same pointer, which keeps the COM rule that an object has one
    // IUnknown identity.
    if (riid == IID_IUnknown || riid == IPropertyPage::iid) {
        *ppv = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CSurroundLinkerPropPage::AddRef() { return ++m_refs; }

ULONG CSurroundLinkerPropPage::Release() {
    // The count is copied first, because the member no longer exists after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// ---- IPropertyPage ------------------------------------------------------------------------------

HRESULT CSurroundLinkerPropPage::SetPageSite(IPropertyPageSite* site) {
    // A site can only be set when there is none and only be cleared when there is one. Replacing a
    // site therefore takes two calls, the first with null.
    if ((site != nullptr) == (m_site != nullptr)) return E_UNEXPECTED;
    m_site = site;
    return S_OK;
}

HRESULT CSurroundLinkerPropPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (!rect) return E_POINTER;
    // A second Activate without a Deactivate between them reuses the window and only moves and
    // shows it. Create runs OnInitDialog, so an object set beforehand is already used to fill the
    // lists.
    if (!m_created) {
        // Our resource module is part of the program, so the template is always at hand.
        if (!Create(kTemplate, CWnd::FromHandle(parent))) return E_OUTOFMEMORY;
        m_created = true;
    }
    if (!m_hWnd) return E_FAIL;
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | static_cast<LONG>(kControlParent));
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CSurroundLinkerPropPage::Deactivate() {
    // Nothing to take down is not an error, so a repeated call answers S_FALSE.
    if (!m_hWnd || !m_created) return S_FALSE;
    m_created = false;
    DestroyWindow();
    return S_OK;
}

HRESULT CSurroundLinkerPropPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    // The title is allocated with the task allocator because by the rules of COM the caller frees
    // it.
    platform::com::ComPtr<IMalloc> malloc;
    if (FAILED(CoGetMalloc(MEMCTX_TASK, malloc.GetAddressOf())) || !malloc) return E_FAIL;
    constexpr std::size_t kTitleBytes = 256;
    auto* title = static_cast<LPOLESTR>(malloc->Alloc(kTitleBytes));
    if (!title) return E_OUTOFMEMORY;
    // 256 bytes hold 128 two-byte characters, which leaves 127 for the text and one for the
    // terminator. A title of 200 characters is cut to 127.
    constexpr std::size_t kTitleChars = 127;
    const CString text = LoadResString(kTitle);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), kTitleChars);
    std::copy_n(text.GetString(), n, title);
    title[n] = 0;
    *info = PROPPAGEINFO{};
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = SIZE{kPageWidth, kPageHeight};
    return S_OK;
}

HRESULT CSurroundLinkerPropPage::SetObjects(ULONG count, IUnknown** objects) {
    // A count of zero is how the host tells the page to let go of its object.
    if (count == 0) {
        m_props = nullptr;
        return S_OK;
    }
    // The page edits one plug-in at a time and does not merge several selected objects.
    if (count != 1) return E_UNEXPECTED;
    if (!objects || !objects[0]) return E_POINTER;
    // The previous object is dropped before the new one is asked for, so after a failure the page
    // has no object rather than the old one.
    m_props = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_PPV_ARGS(m_props.GetAddressOf()))) || !m_props) {
        m_props = nullptr;
        return E_FAIL;
    }
    std::int32_t mono = 0;
    // A failed query counts as not mono.
    m_mono = SUCCEEDED(m_props->IsMonoMode(&mono)) && mono != 0;
    // Without a window there is nothing to refresh yet; setUpColumns and fillInstances read m_mono
    // and m_props when the dialog is created.
    if (m_hWnd) {
        UpdateData(FALSE);
        if (m_mono) {
            m_instances.SetColumnData(kFirstChannel, kKindFixed, kKindFixed);
            m_instances.SetColumnData(kSecondChannel, kKindFixed, kKindFixed);
        }
        OnChanged();
    }
    return S_OK;
}

HRESULT CSurroundLinkerPropPage::Show(UINT command) {
    if (!m_hWnd) return E_UNEXPECTED;
    // Other show commands, such as minimising, make no sense for a page inside a frame and are
    // refused.
    if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW) return E_INVALIDARG;
    ShowWindow(static_cast<int>(command));
    if (command != SW_HIDE) {
        Invalidate();
        // Paints at once instead of waiting for the next WM_PAINT from the queue.
        UpdateWindow();
    }
    return S_OK;
}

HRESULT CSurroundLinkerPropPage::Move(const RECT* rect) {
    if (!rect) return E_POINTER;
    if (!m_hWnd) return E_UNEXPECTED;
    // The rectangle holds edges, while MoveWindow wants a width and a height.
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

// Edits reach m_props as they are made, so there is never anything left to apply.
HRESULT CSurroundLinkerPropPage::IsPageDirty() { return S_FALSE; }

HRESULT CSurroundLinkerPropPage::Apply() {
    // There is nothing to write back; the call only checks that the page has a window and a site.
    if (!m_hWnd) return E_UNEXPECTED;
    return m_site ? S_OK : E_UNEXPECTED;
}

HRESULT CSurroundLinkerPropPage::Help(LPCOLESTR) {
    if (CBaseApp* app = GetBaseApp()) app->WinHelp(kHelpContext, HELP_CONTEXT);
    return S_OK;
}

HRESULT CSurroundLinkerPropPage::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

// ---- The dialog -----------------------------------------------------------------------------------

BOOL CSurroundLinkerPropPage::OnInitDialog() {
    CDialog::OnInitDialog();
    // The lists must be subclassed first, since the three steps after this work through the window
    // handles of m_instances and m_unlinked and skip a list without one.
    m_instances.SubclassList(kInstances, this);
    m_unlinked.SubclassList(kUnlinked, this);
    setUpColumns();
    fillInstances(true);
    fillUnlinked();
    return TRUE;
}

BOOL CSurroundLinkerPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kRelink && HIWORD(wParam) == BN_CLICKED) {
        OnRelink();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CSurroundLinkerPropPage::setUpColumns() {
    const int unit = unitWidth(m_hWnd);
    if (HWND list = m_instances.m_hWnd) {
        insertColumn(list, kNumber, 18605, 10 * unit);
        insertColumn(list, kFirstChannel, 18607, 16 * unit);
        insertColumn(list, kSecondChannel, 18608, 16 * unit);
        insertColumn(list, kLink, 18604, 22 * unit);
        // The fixed columns add up to 64 units, 384 pixels at a unit of 6, and the last column is
        // given what remains beside a scroll bar.
        insertColumn(list, kActive, 18609, restOfWidth(list, (10 + 16 + 16 + 22) * unit));
        // In mono mode the channel cells are fixed, so they offer no choice of channel.
        const int channelKind = m_mono ? kKindFixed : kKindChoice;
        m_instances.SetColumnData(kNumber, kKindFixed, kKindFixed);
        m_instances.SetColumnData(kFirstChannel, channelKind, channelKind);
        m_instances.SetColumnData(kSecondChannel, channelKind, channelKind);
        m_instances.SetColumnData(kLink, kKindTriState, kKindTriState);
        m_instances.SetColumnData(kActive, kKindCheck, kKindCheck);
    }
    if (HWND list = m_unlinked.m_hWnd) {
        insertColumn(list, 0, 18605, 10 * unit);
        // restOfWidth has already taken off a scroll bar; adding it back lets the column use the
        // full client width.
        insertColumn(list, 1, 18610, restOfWidth(list, 10 * unit) + GetSystemMetrics(SM_CXVSCROLL));
        m_unlinked.SetColumnData(0, kKindFixed, kKindFixed);
        m_unlinked.SetColumnData(1, kKindFixed, kKindFixed);
    }
}

bool CSurroundLinkerPropPage::readChannelNames(std::uint32_t* channelCount) {
    *channelCount = 0;
    m_channelNames.clear();
    if (!m_props) return false;
    if (FAILED(m_props->GetChannelCount(channelCount))) return false;
    if (FAILED(m_props->GetChannelNames(&m_channelNames))) return false;
    // Succeeds only when the number of names matches the channel count, so the caller can treat
    // the two as one consistent answer.
    return m_channelNames.size() == *channelCount;
}

void CSurroundLinkerPropPage::fillInstances(bool fromScratch) {
    HWND list = m_instances.m_hWnd;
    if (!list) return;
    // Without `fromScratch` the existing rows are updated in place, so a toggle does not clear the
    // user's selection.
    if (fromScratch) ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::uint32_t channels = 0;
    // Without usable channel data the method stops here, which after a fill from scratch leaves
    // the list empty.
    if (!readChannelNames(&channels)) return;
    std::uint32_t instances = 0;
    std::int32_t hasParams = 0, linkingFixed = 0;
    m_props->GetInstanceCount(&instances);
    m_props->HasParameters(&hasParams);
    const bool fixed = SUCCEEDED(m_props->IsLinkingFixed(&linkingFixed)) && linkingFixed == 1;
    // Counted after the deletion above; rows from this number on still have to be inserted.
    const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));

    // There is one row per channel, not per instance, because there can be as many instances as
    // channels.
    for (std::uint32_t r = 0; r < channels; ++r) {
        const int row = static_cast<int>(r);
        // All cells start enabled, since the rules further down only disable and would otherwise
        // leave marks from an earlier fill.
        for (int c = kNumber; c <= kActive; ++c) m_instances.SetCellDisabled(row, c, FALSE);
        if (fromScratch || row >= rows) insertRow(list, row, numberText(r + 1));
        CString first, second;
        const bool hasFirst = SUCCEEDED(m_props->GetInstanceChannelName(r, 0, &first, 0));
        const bool hasSecond = SUCCEEDED(m_props->GetInstanceChannelName(r, 1, &second, 0));
        setText(list, row, kFirstChannel, hasFirst ? first : CString());
        setText(list, row, kSecondChannel, hasSecond ? second : CString());

        // State 3 stands in for a failed query and, like state 2, gives an empty link box.
        std::int32_t state = 3;
        if (FAILED(m_props->GetInstanceLinkState(r, &state))) state = 3;
        // Link state 0 becomes cell value 1, state 1 becomes 2, and anything else becomes 0.
        m_instances.SetCellValue(row, kLink, state == 0 ? 1 : state == 1 ? 2 : 0);
        // The column shows "active", the reverse of bypass. An instance that cannot be asked
        // counts as bypassed and is shown unticked.
        std::int32_t bypassed = 1;
        if (FAILED(m_props->GetInstanceBypass(r, &bypassed))) bypassed = 1;
        m_instances.SetCellValue(row, kActive, bypassed ? 0 : 1);

        if (m_mono) m_instances.SetCellDisabled(row, kSecondChannel, TRUE);
        if (!hasParams) m_instances.SetCellDisabled(row, kLink, TRUE);
        // With 2 instances and 6 channels, rows 0 and 1 are in use and rows 3 to 5 are fully
        // disabled. Row 2, the first one past the instances, is handled below.
        if (r > instances) {
            for (int c = kNumber; c <= kActive; ++c) m_instances.SetCellDisabled(row, c, TRUE);
        }
        // The first row past the instances keeps its channel cells usable, but there is nothing in
        // it to link or activate yet. The same holds for a row without any channel name.
        if (r == instances || (!hasFirst && !hasSecond)) {
            m_instances.SetCellDisabled(row, kLink, TRUE);
            m_instances.SetCellDisabled(row, kActive, TRUE);
        }
        if (fixed) m_instances.SetCellDisabled(row, kLink, TRUE);
    }
    Invalidate();
}

void CSurroundLinkerPropPage::fillUnlinked() {
    HWND list = m_unlinked.m_hWnd;
    if (!list) return;
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::uint32_t count = 0;
    // No object and a failed query both count as no unlinked parameters, which also disables the
    // relink button.
    if (!m_props || FAILED(m_props->GetUnlinkedParamCount(&count))) count = 0;
    if (HWND relink = ::GetDlgItem(m_hWnd, kRelink)) ::EnableWindow(relink, count > 0);
    for (std::uint32_t j = 0; j < count; ++j) {
        std::uint32_t index = 0;
        // `j` is both the list row and the position among the unlinked parameters, and OnRelink
        // depends on the two being equal. `index` is the parameter's own number, which the other
        // calls expect.
        if (FAILED(m_props->GetUnlinkedParamIndex(j, &index))) break;
        std::uint32_t instance = 0;
        CString label;
        m_props->GetUnlinkedParam(index, &instance, &label);
        const int row = static_cast<int>(j);
        // Instances count from 0 in m_props and from 1 on screen.
        insertRow(list, row, numberText(instance + 1));
        setText(list, row, 1, label);
    }
    Invalidate();
}

// ---- The lists' host -----------------------------------------------------------------------------

void CSurroundLinkerPropPage::GetChoices(UINT id, CEIPListCtrl::Cell& cell, std::vector<CString>& choices) {
    if (id != static_cast<UINT>(kInstances) || !m_props) return;
    if (cell.column != kFirstChannel && cell.column != kSecondChannel) return;
    std::uint32_t channels = 0;
    std::vector<CString> names;
    if (FAILED(m_props->GetChannelCount(&channels)) || FAILED(m_props->GetChannelNames(&names))) return;
    // Without a name for each channel a position in the list would not name a channel, so no
    // choices are offered.
    if (names.size() != channels) return;
    // The current channel is ticked in the pop-up list.
    CString current;
    // The column difference gives 0 for the first channel and 1 for the second, which needs the
    // two column numbers to be adjacent.
    if (SUCCEEDED(m_props->GetInstanceChannelName(static_cast<std::uint32_t>(cell.row), cell.column - kFirstChannel,
                                                  &current, 0))) {
        const auto at = std::find(names.begin(), names.end(), current);
        // If the current name is not among the channels, the selection stays as the list control
        // passed it in.
        if (at != names.end()) cell.selection = static_cast<std::int32_t>(at - names.begin());
    }
    // The names keep the order of the channels, because OnChoice passes the chosen position on as
    // the channel number.
    choices.insert(choices.end(), names.begin(), names.end());
}

void CSurroundLinkerPropPage::OnChoice(UINT id, CEIPListCtrl::Cell& cell) {
    if (id != static_cast<UINT>(kInstances) || !m_props || cell.selection < 0 || cell.row < 0) return;
    if (cell.column != kFirstChannel && cell.column != kSecondChannel) return;
    std::uint32_t channels = 0;
    // Guards against a row that no longer exists because the channel count has changed since the
    // list was filled.
    if (FAILED(m_props->GetChannelCount(&channels)) || static_cast<std::uint32_t>(cell.row) >= channels) return;
    m_props->AssignChannel(static_cast<std::uint32_t>(cell.row), cell.column - kFirstChannel,
                           static_cast<std::uint32_t>(cell.selection));
}

void CSurroundLinkerPropPage::OnToggle(UINT id, CEIPListCtrl::Cell& cell) {
    if (id != static_cast<UINT>(kInstances) || !m_props || cell.row < 0) return;
    const auto row = static_cast<std::uint32_t>(cell.row);
    if (cell.column == kLink) {
        std::int32_t fixed = 0;
        // The link cells are disabled in this case too; the check repeats it so that nothing
        // changes if a toggle still arrives.
        if (SUCCEEDED(m_props->IsLinkingFixed(&fixed)) && fixed == 1) return;
        std::int32_t state = 3;
        // States 0 and 1 are unlinked by the toggle and state 2 is linked again. State 3, also
        // used when the query fails, changes nothing.
        if (FAILED(m_props->GetInstanceLinkState(row, &state))) state = 3;
        if (state == 0 || state == 1) m_props->UnlinkAllParams(row);
        else if (state == 2) m_props->RelinkAllParams(row);
        m_props->Refresh(0);
    } else if (cell.column == kActive) {
        std::int32_t bypassed = 0;
        // The state is read from the object and then reversed, so the toggle does not depend on
        // what the cell shows.
        m_props->GetInstanceBypass(row, &bypassed);
        m_props->SetInstanceBypass(row, bypassed ? 0 : 1);
    }
    // Both lists are read again, because linking an instance also changes which parameters count
    // as unlinked. The rows stay in place, since only their contents change.
    fillInstances(false);
    fillUnlinked();
}

void CSurroundLinkerPropPage::OnChanged() {
    fillInstances(true);
    fillUnlinked();
    if (m_props) m_props->Refresh(1);
}

void CSurroundLinkerPropPage::OnRelink() {
    if (!m_props) return;
    const int rows = m_unlinked.m_hWnd ? static_cast<int>(m_unlinked.SendMessage(LVM_GETITEMCOUNT)) : 0;
    // Goes from the last row to the first, so that if a relinked parameter leaves the unlinked
    // list, the positions still to be visited do not shift. With rows 1 and 3 selected, row 3 is
    // done first and row 1 still means the same parameter.
    for (int row = rows - 1; row >= 0; --row) {
        if (!m_unlinked.IsItemSelected(row)) continue;
        std::uint32_t index = 0;
        if (SUCCEEDED(m_props->GetUnlinkedParamIndex(static_cast<std::uint32_t>(row), &index))) m_props->RelinkParam(index);
    }
    // The lists are refilled only after the loop, because filling them deletes the rows and with
    // them the selection the loop reads.
    fillInstances(true);
    fillUnlinked();
    m_props->Refresh(0);
}

// ---- Factory -------------------------------------------------------------------------------------

HRESULT CreateSurroundLinkerPage(IPropertyPage** page) {
    if (!page) return E_POINTER;
    // The nothrow form gives null instead of an exception, which must not cross a COM boundary;
    // the caller then gets a null page and E_OUTOFMEMORY.
    auto* made = new (std::nothrow) CSurroundLinkerPropPage();
    *page = made;
    return made ? S_OK : E_OUTOFMEMORY;
}
