/*
 * A property page, exposed as a reference-counted COM object over a dialog template, that edits
 * the mixing options handed to its constructor. GetPageInfo can be asked before the page has a
 * window, as it measures a throwaway dialog, while Activate creates the real one, fills the
 * destination list and shows it. The list skips tracks that are not audio, so m_entryTracks links
 * each entry to its track index, and both filling and Apply go through that map. Apply needs the
 * window, so it has to come before Deactivate.
 */
#include "ui/views/console/mixing_prop_page.h"

#include <algorithm>
#include <climits>

#include "foundation/text/string_helpers.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// The dialog instance GetPageInfo measures only needs to exist.
LONG_PTR MeasureProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

}  // namespace

// The page keeps this pointer and reads and writes through it later, so the options must outlive
// the page.
CMixingPropPage::CMixingPropPage(MixingTabProps* options)
    : CGenPropertyPage(kTemplate, 0), m_options(options) {
    BindProperty(kModeFirst, &options->mixMode);
    // The destination is carried by hand in fillDestinations and Apply, because a list entry's
    // number is not a track index.
    BindProperty(-1, &options->trackPosition);
    BindProperty(kKeep, &options->keep);
}

CMixingPropPage::~CMixingPropPage() = default;

HRESULT CMixingPropPage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IPropertyPage::iid) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
}

ULONG CMixingPropPage::AddRef() { return ++m_refs; }

// The count is copied first because no member may be read after the delete.
ULONG CMixingPropPage::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// If the dialog can't be created, the call still succeeds with the 100 by 100 size and no title.
// The title is allocated with CoTaskMemAlloc, so the caller frees it.
HRESULT CMixingPropPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    *info = PROPPAGEINFO{};
    info->cb = sizeof(PROPPAGEINFO);
    info->size = SIZE{100, 100};
    CWnd* main = AfxGetMainWnd();
    const HWND measured = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kTemplate), main ? main->m_hWnd : nullptr,
                                             &MeasureProc, 0);
    if (!measured) return S_OK;
    RECT rect{};
    ::GetWindowRect(measured, &rect);
    // Room for 128 characters and the terminator. The returned length leaves the terminator out,
    // so a caption of 3 characters copies 4.
    WCHAR caption[129] = {};
    const int length = ::GetWindowTextW(measured, caption, 129);
    HRESULT result = S_OK;
    if (length <= 0) {
        result = E_FAIL;
    } else if (auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc((static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR)))) {
        std::copy(caption, caption + length + 1, title);
        info->pszTitle = title;
        info->size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
    } else {
        result = E_OUTOFMEMORY;
    }
    ::DestroyWindow(measured);
    return result;
}

HRESULT CMixingPropPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (!rect) return E_POINTER;
    if (!m_hWnd && !Create(kTemplate, CWnd::FromHandle(parent))) return E_OUTOFMEMORY;
    // A tab's content has no caption of its own.
    ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~static_cast<LONG>(WS_CAPTION));

    CQuorvaneDoc* doc = commands::GetActiveDoc();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    const bool loops = selection && (selection->HasSelectedAudioLoops() || selection->HasSelectedMidiLoops());
    ::EnableWindow(::GetDlgItem(m_hWnd, kModeOneTrack), loops ? FALSE : TRUE);
    fillDestinations();
    enableDestination();
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

// With tracks 0 audio, 1 MIDI and 2 audio, entries 0 and 1 map to tracks 0 and 2, labelled from 1
// as "1:" and "3:". Entry 2 is the new track, labelled "4:" and mapped to index 3.
void CMixingPropPage::fillDestinations() {
    const HWND box = ::GetDlgItem(m_hWnd, kDestination);
    m_entryTracks.RemoveAll();
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    // The project's own mains track sits after the ordinary ones and is never a destination.
    const std::int32_t count = doc ? doc->GetTrackCount(FALSE) : 0;
    int entry = 0;
    CString text;
    for (std::int32_t i = 0; i < count; ++i) {
        // Without a document the count is 0, so doc is never null here.
        CTrack* track = doc->GetTrack(i);
        if (!track || !track->IsAudioTrack()) continue;
        const CString name = track->GetName();
        text.Format(u"%d: %s", i + 1, name.GetString());
        ::SendMessageW(box, CB_INSERTSTRING, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(text.GetString()));
        m_entryTracks.SetAt(entry++, i);
    }
    text.Format(u"%d: %s", count + 1, LoadResString(kNewTrackText));
    ::SendMessageW(box, CB_INSERTSTRING, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(text.GetString()));
    m_entryTracks.SetAt(entry, count);

    int chosen = -1;
    for (int i = 0; i < m_entryTracks.GetCount(); ++i) {
        if (m_entryTracks.GetAt(i) == m_options->trackPosition.Get()) chosen = m_entryTracks.GetKeyAt(i);
    }
    // The replacement goes into the options at once, without waiting for Apply.
    if (chosen < 0) {
        // The destination no longer names an audio track: a new track takes its place.
        m_options->trackPosition.CopyFrom(CPropInt(count, INT32_MIN, INT32_MAX));
        chosen = entry;
    }
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// Goes by the button's state in the dialog, so call it after that state changes. Leaving one-track
// mode clears the keep box, and coming back does not tick it again.
void CMixingPropPage::enableDestination() {
    const BOOL oneTrack = ::IsDlgButtonChecked(m_hWnd, kModeOneTrack) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, kDestination), oneTrack);
    ::EnableWindow(::GetDlgItem(m_hWnd, kDestinationLabel), oneTrack);
    ::EnableWindow(::GetDlgItem(m_hWnd, kKeep), oneTrack);
    if (!oneTrack) ::CheckDlgButton(m_hWnd, kKeep, BST_UNCHECKED);
}

std::int32_t CMixingPropPage::TrackOfEntry(int entry) const {
    std::int32_t track = -1;
    return m_entryTracks.Lookup(entry, &track) ? track : -1;
}

HRESULT CMixingPropPage::Deactivate() {
    if (!m_hWnd) return E_UNEXPECTED;
    DestroyWindow();
    return S_OK;
}

// Before the window exists, a valid command succeeds and does nothing.
HRESULT CMixingPropPage::Show(UINT command) {
    if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW) return E_INVALIDARG;
    if (m_hWnd) {
        ShowWindow(static_cast<int>(command));
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    return S_OK;
}

HRESULT CMixingPropPage::Move(const RECT* rect) {
    if (!rect) return E_POINTER;
    if (m_hWnd) ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT CMixingPropPage::Apply() {
    if (!m_hWnd) return E_UNEXPECTED;
    const int entry = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kDestination), CB_GETCURSEL, 0, 0));
    std::int32_t track = -1;
    // With nothing selected the entry is CB_ERR (-1), which is not in the map, so the stored
    // destination stays.
    if (m_entryTracks.Lookup(entry, &track)) m_options->trackPosition.CopyFrom(CPropInt(track, INT32_MIN, INT32_MAX));
    OnApply();
    return S_OK;
}

BOOL CMixingPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if ((id == kModeFirst || id == kModeSecond || id == kModeOneTrack) && HIWORD(wParam) == BN_CLICKED) {
        // The base class handles the click before the destination controls are updated from the
        // buttons.
        const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
        enableDestination();
        return handled;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

void RegisterMixingPage() {
    SetMixingPageFactory([](MixingTabProps* options) -> IPropertyPage* {
        return static_cast<IPropertyPage*>(new CMixingPropPage(options));
    });
}
