/*
 * Runs a plug-in's property pages inside one modal dialog and acts as their page site. DoModal
 * creates and prepares the pages before the window exists; OnInitDialog then adds the mixing page,
 * sizes the dialog around the largest page, connects the presets and activates one page. From then
 * on m_currentPage names the active page, and a tab change must let it go before the next is
 * activated. OK and audition both apply the current page first, while the preset manager reports
 * back through OnPresetApplied and OnPresetListChanged.
 */
#include "audio/plugins/ui/plugin_dlg.h"

#include <algorithm>

#include "audio/plugins/ui/audition.h"
#include "audio/plugins/ui/help_message.h"
#include "audio/plugins/ui/plugin_dialog_layout.h"
#include "audio/plugins/ui/surround_linker_prop_page.h"
#include "foundation/settings/help.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/system/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/our_tooltip.h"

namespace {

constexpr std::size_t kMaxTitleChars = 127;
constexpr std::size_t kMaxPathChars = 259;

// The function-local static is built on first use, so a factory can be registered even while other
// static objects are still being constructed. An empty function means no mixing tab.
MixingPageFactory& mixingFactory() {
    static MixingPageFactory factory;
    return factory;
}

// Reads a REG_SZ value in two steps, size first and then text; a missing value or another type
// gives an empty string. A null name reads the key's default value.
CString readString(HKEY key, const char16_t* name) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return {};
    // The buffer is one character longer than the stored value, so text saved without a terminator
    // still ends in zero: 4 bytes give 4 / 2 + 1 = 3 characters.
    std::u16string text(bytes / sizeof(char16_t) + 1, u'\0');
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS) {
        return {};
    }
    return CString(text.c_str());
}

// The copy must come from the COM task allocator because it replaces a PROPPAGEINFO string, which
// freeInfo releases with CoTaskMemFree. Null when memory runs out.
LPOLESTR taskCopy(const CString& text) {
    const std::size_t n = static_cast<std::size_t>(text.GetLength());
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::copy_n(text.GetString(), n, out);
    out[n] = 0;
    return out;
}

// Clearing the structure afterwards makes a second call harmless, since CoTaskMemFree ignores
// null.
void freeInfo(PROPPAGEINFO& info) {
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    info = PROPPAGEINFO{};
}

// The position of the first track without streams, or the last track when every one has some.
std::int32_t firstTrackWithoutStreams(IProjectDocument* document) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq) return 0;
    const std::int32_t count = seq->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track && track->GetStreamCount() == 0) return i;
    }
    // Four tracks that all have streams give position 3; a project without tracks gives 0 instead
    // of -1.
    return std::max(0, count - 1);
}

}  // namespace

void SetMixingPageFactory(MixingPageFactory factory) { mixingFactory() = std::move(factory); }

// The caller owns the one reference returned; preparePage takes it over.
IPropertyPage* CreatePlugInPropertyPage(REFCLSID page) {
    IPropertyPage* made = nullptr;
    if (page == CSurroundLinkerPropPage::kClsid) {
        if (FAILED(CreateSurroundLinkerPage(&made))) return nullptr;
        return made;
    }
    if (FAILED(CoCreateInstance(page, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&made)))) return nullptr;
    return made;
}

// The document, plug-in and command are kept as plain pointers without a reference, so the caller
// must keep them alive for as long as the dialog exists.
CPlugInDlg::CPlugInDlg(IProjectDocument* document, REFCLSID plugInClsid, IUnknown* plugIn, const CString& title,
                       IAuditionCommand* command, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_document(document), m_plugInClsid(plugInClsid), m_plugIn(plugIn),
      m_command(command), m_title(title) {
    onMessage(kHelpMessage, [this](WPARAM, LPARAM) -> LRESULT {
        onHelp();
        return TRUE;
    });
}

// The window goes first, while the pages it may still show are alive. The mixing page has a second
// reference, taken in addMixingPage, so it outlives freePages and is released separately. The
// stream interface goes last because the preset manager was given it.
CPlugInDlg::~CPlugInDlg() {
    if (m_hWnd) DestroyWindow();
    freePages();
    if (m_mixingPage) {
        m_mixingPage->SetObjects(0, nullptr);
        m_mixingPage->Release();
        m_mixingPage = nullptr;
    }
    if (m_presetMgr) CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
    m_presetMgr = nullptr;
    if (m_persist) m_persist->Release();
    m_persist = nullptr;
}

// ---- Preparing the pages ---------------------------------------------------------------------------

LONG_PTR CPlugInDlg::DoModal() {
    if (!m_plugIn) return IDCANCEL;
    // Presets depend on the plug-in's IPersistStream. A plug-in without it still gets the dialog,
    // with the preset controls hidden by layOut.
    if (FAILED(m_plugIn->QueryInterface(IID_PPV_ARGS(&m_persist)))) m_persist = nullptr;
    platform::com::ComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(m_plugIn->QueryInterface(IID_PPV_ARGS(specify.GetAddressOf()))) || !specify) return IDCANCEL;
    CAUUID ids{0, nullptr};
    if (FAILED(specify->GetPages(&ids))) return IDCANCEL;
    bool prepared = ids.cElems > 0;
    // The loop stops at the first page that fails. That page has already been released by
    // preparePage, so only the earlier ones are left for freePages.
    for (std::uint32_t i = 0; prepared && i < ids.cElems; ++i) {
        PageRecord record;
        IPropertyPage* page = CreatePlugInPropertyPage(ids.pElems[i]);
        prepared = page && preparePage(page, ids.pElems[i], &record);
        if (prepared) m_pages.push_back(record);
    }
    // The array of page ids belongs to the caller of GetPages and is freed on success and failure
    // alike.
    CoTaskMemFree(ids.pElems);
    if (!prepared) {
        freePages();
        return IDCANCEL;
    }
    m_pageCount = static_cast<int>(m_pages.size());
    return CGenDialog::DoModal();
}

// Takes over the caller's reference to the page. On success the record holds it; on failure the
// site and objects are withdrawn and the page is released, so the caller must not touch it again.
bool CPlugInDlg::preparePage(IPropertyPage* page, REFCLSID pageClsid, PageRecord* record) {
    record->page = page;
    IUnknown* objects[] = {m_plugIn};
    if (FAILED(page->SetPageSite(this)) || FAILED(page->SetObjects(1, objects))) {
        page->SetPageSite(nullptr);
        page->Release();
        record->page = nullptr;
        return false;
    }
    if (FAILED(page->GetPageInfo(&record->info))) {
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
        record->page = nullptr;
        return false;
    }
    completeHelp(pageClsid, record);
    return true;
}

// Fills in what GetPageHelpPath needs later: a help file name, taken from the registry only when
// the page names none, and the folder of the page's server module.
void CPlugInDlg::completeHelp(REFCLSID pageClsid, PageRecord* record) {
    if (!record->info.pszHelpFile || !*record->info.pszHelpFile) {
        // A page without help of its own opens the help registered for the plug-in class.
        const std::u16string path = u"QuorvanePlugIns\\" + platform::com::formatGuidW(m_plugInClsid);
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            const CString file = readString(key, u"HelpFilePath");
            if (!file.IsEmpty()) {
                // The old string can be allocated yet empty, so it is freed before being replaced.
                CoTaskMemFree(record->info.pszHelpFile);
                record->info.pszHelpFile = taskCopy(file);
            }
            DWORD topic = 0, type = 0, bytes = sizeof topic;
            if (RegQueryValueEx(key, u"HelpFileTopic", nullptr, &type, reinterpret_cast<BYTE*>(&topic), &bytes) ==
                    ERROR_SUCCESS &&
                type == REG_DWORD) {
                record->info.dwHelpContext = topic;
            }
            RegCloseKey(key);
        }
    }
    const std::u16string server = u"CLSID\\" + platform::com::formatGuidW(pageClsid) + u"\\InProcServer32";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, server.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        CString module = readString(key, nullptr);
        RegCloseKey(key);
        // Either kind of slash may end the folder, so the later one counts: "C:\Fx\a.dll" has it
        // at position 5 and gives "C:\Fx". A bare file name gives -1 and leaves the folder empty.
        const int slash = std::max(module.ReverseFind(u'/'), module.ReverseFind(u'\\'));
        if (slash > 0) record->serverFolder = module.Left(std::min<int>(slash, static_cast<int>(kMaxPathChars)));
    }
}

// SetObjects(0) and SetPageSite(null) make each page drop its pointers to the plug-in and this
// dialog before the list's reference is released.
void CPlugInDlg::freePages() {
    for (PageRecord& record : m_pages) {
        if (record.page) {
            record.page->SetObjects(0, nullptr);
            record.page->SetPageSite(nullptr);
            record.page->Release();
        }
        freeInfo(record.info);
    }
    m_pages.clear();
}

void CPlugInDlg::addMixingPage() {
    if (!showMixingTab || !mixingFactory()) return;
    // Set before the page is made, because the factory receives this dialog as its options. It
    // replaces any position the caller had put there.
    trackPosition = CPropInt(firstTrackWithoutStreams(m_document), INT32_MIN, INT32_MAX);
    IPropertyPage* page = mixingFactory()(this);
    if (!page) return;
    PageRecord record;
    if (!preparePage(page, CLSID{}, &record)) return;
    // The mixing page's help is looked for beside the first plug-in page when no folder of its own
    // was found.
    if (record.serverFolder.IsEmpty() && !m_pages.empty()) record.serverFolder = m_pages.front().serverFolder;
    // One reference belongs to the page list, this second one to m_mixingPage; the destructor
    // releases it after freePages.
    page->AddRef();
    m_mixingPage = page;
    m_pages.push_back(record);
    m_pageCount = static_cast<int>(m_pages.size());
}

CString CPlugInDlg::GetPageHelpPath(int index) const {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return {};
    const PageRecord& record = m_pages[static_cast<std::size_t>(index)];
    if (!record.info.pszHelpFile || !*record.info.pszHelpFile) return {};
    CString file(record.info.pszHelpFile);
    if (file.GetLength() > static_cast<int>(kMaxPathChars)) file = file.Left(static_cast<int>(kMaxPathChars));
    if (record.serverFolder.IsEmpty()) return file;
    // Folder "C:\Fx" and file "a.hlp" give "C:\Fx/a.hlp". Each part is limited to 259 characters
    // on its own, not the joined path.
    return record.serverFolder + u"/" + file;
}

// ---- The dialog --------------------------------------------------------------------------------------

BOOL CPlugInDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    SetWindowText(m_title.GetString());
    if (HWND audition = ::GetDlgItem(m_hWnd, kAudition)) {
        // The caption is remembered because SetAuditionState replaces it with the stop text and
        // has to put it back.
        m_auditionCaption = platform::ui::windowText(audition).c_str();
        if (m_auditionCaption.GetLength() > 63) m_auditionCaption = m_auditionCaption.Left(63);
    }
    // The mixing page must be in the list before the tabs are inserted and the layout measured, as
    // both go by m_pageCount and the page records.
    addMixingPage();

    const HWND tabs = ::GetDlgItem(m_hWnd, kTabs);
    if (m_pageCount > 1 && tabs) {
        for (int i = 0; i < m_pageCount; ++i) {
            CString title(m_pages[static_cast<std::size_t>(i)].info.pszTitle ? m_pages[static_cast<std::size_t>(i)].info.pszTitle
                                                                            : u"");
            if (title.GetLength() > static_cast<int>(kMaxTitleChars)) title = title.Left(static_cast<int>(kMaxTitleChars));
            // Several pages need a name each to tell them apart.
            if (title.IsEmpty()) title.Format(u"Page %d", i + 1);
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(title.GetString());
            ::SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        }
    }
    // The layout sets m_pageRect, which activate passes to the page, so it has to come before the
    // first activation.
    layOut();

    if (HWND audition = ::GetDlgItem(m_hWnd, kAudition)) {
        // The button is offered only when the transport is idle and the command says it can
        // audition; otherwise it is hidden, though layOut has already reserved its place.
        const bool offered = !IsTransportPlaying() && !IsTransportRecording() && m_command && m_command->CanAudition();
        ::ShowWindow(audition, offered ? SW_SHOW : SW_HIDE);
    }

    if (m_persist) {
        m_presetMgr = CPresetMgr::GetPresetMgr(nullptr, m_plugInClsid, this, m_persist, m_plugIn);
        if (m_presetMgr) {
            m_presetMgr->EnsureClsidRecord();
            m_presetMgr->LoadPresetList(true);
            fillPresets();
            // activate stores the page index in the preset manager's dialog word, so the dialog
            // reopens on the page last used. The range check matters because the number of pages
            // can differ, for instance without the mixing tab.
            const std::int32_t last = m_presetMgr->GetDialogWord();
            if (last >= 0 && last < m_pageCount) m_currentPage = last;
        }
    }
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be activated explicitly.
    if (tabs) ::SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(m_currentPage), 0);
    activate(m_currentPage);
    return TRUE;
}

// Works from the inside out: the largest page gives the tab control, the tab control gives the
// button column, and both give the dialog's size.
void CPlugInDlg::layOut() {
    const HWND dlg = m_hWnd;
    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    LONG width = 0, height = 0;
    for (const PageRecord& record : m_pages) {
        width = std::max(width, record.info.size.cx);
        height = std::max(height, record.info.size.cy);
    }

    int top = my;
    if (m_persist) {
        if (const HWND combo = ::GetDlgItem(dlg, kPresets)) top = plugin_ui::ChildRect(dlg, combo).bottom + my;
        const int ids[] = {kSavePreset, kDeletePreset};
        const std::uint32_t tips[] = {kSavePresetText, kDeletePresetText};
        for (int i = 0; i < 2; ++i) {
            if (HWND b = ::GetDlgItem(dlg, ids[i])) SetWindowTextW(b, resources::loadString(tips[i]).c_str());
        }
        plugin_ui::AddButtonTips(dlg, m_toolTip, {{kSavePreset, kSavePresetText}, {kDeletePreset, kDeletePresetText}});
        m_presetButtons[0].Attach(dlg, kSavePreset, kSavePresetBitmap);
        m_presetButtons[1].Attach(dlg, kDeletePreset, kDeletePresetBitmap);
    } else {
        // Relies on the label, list, save and delete ids being consecutive, 1447 to 1450. With
        // these controls hidden, top stays at the margin and the tabs move up.
        for (int id = kPresetLabel; id <= kDeletePreset; ++id) {
            if (HWND h = ::GetDlgItem(dlg, id)) {
                ::ShowWindow(h, SW_HIDE);
                ::EnableWindow(h, FALSE);
            }
        }
    }

    // The page area sits inside the tab control, below the tab titles when there are several.
    const int pad = 2;
    const int header = m_pageCount > 1 ? HIWORD(GetDialogBaseUnits()) * 12 / 8 + pad : pad;
    // With one page of 300 by 200, margins of 8 and top at 8, the tab control is {8, 8, 312, 212}
    // and the page area {10, 10, 310, 210}, a border of 2 on each side.
    const RECT tabRect{mx, top, mx + width + 2 * pad, top + header + height + pad};
    m_pageRect = RECT{tabRect.left + pad, tabRect.top + header, tabRect.left + pad + width, tabRect.top + header + height};
    if (const HWND tabs = ::GetDlgItem(dlg, kTabs)) plugin_ui::MoveChild(tabs, tabRect);

    int y = tabRect.top;
    int right = tabRect.right;
    int buttonHeight = 0;
    // The buttons stack downwards from the top edge of the tabs, keeping their own sizes. After
    // the loop y lies one margin below the last button and right is the widest edge reached.
    for (int id : {IDOK, IDCANCEL, kAudition, kHelpButton}) {
        const HWND button = ::GetDlgItem(dlg, id);
        if (!button) continue;
        const RECT b = plugin_ui::ChildRect(dlg, button);
        const RECT moved{tabRect.right + mx, y, tabRect.right + mx + (b.right - b.left), y + (b.bottom - b.top)};
        plugin_ui::MoveChild(button, moved);
        buttonHeight = std::max<int>(buttonHeight, moved.bottom - moved.top);
        y = moved.bottom + my;
        right = std::max<int>(right, moved.right);
    }

    RECT window{}, client{};
    ::GetWindowRect(dlg, &window);
    ::GetClientRect(dlg, &client);
    // The frame and title bar are the difference between window and client size; SetWindowPos
    // needs the outer size.
    const int frameX = (window.right - window.left) - (client.right - client.left);
    const int frameY = (window.bottom - window.top) - (client.bottom - client.top);
    const int clientWidth = right + mx;
    // The tallest of three wins: the tabs, the button column, or ten button heights, so buttons of
    // 23 pixels ask for at least 230.
    const int clientHeight = std::max({static_cast<int>(tabRect.bottom) + my, y, 10 * buttonHeight});
    const int w = clientWidth + frameX, h = clientHeight + frameY;
    // Centred on its owner, or on the screen without one.
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (HWND owner = ::GetParent(dlg)) ::GetWindowRect(owner, &around);
    ::SetWindowPos(dlg, nullptr, (around.left + around.right - w) / 2, (around.top + around.bottom - h) / 2, w, h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPlugInDlg::fillPresets() { plugin_ui::FillPresetCombo(::GetDlgItem(m_hWnd, kPresets), m_presetMgr); }

// The caller must have let the previous page go, since this does not deactivate it.
void CPlugInDlg::activate(int index) {
    if (index < 0 || index >= m_pageCount) return;
    IPropertyPage* page = m_pages[static_cast<std::size_t>(index)].page;
    m_currentPage = index;
    page->Activate(m_hWnd, &m_pageRect, TRUE);
    if (m_presetMgr) m_presetMgr->SetDialogWord(index);
    page->Show(SW_SHOW);
}

// Tells whether the page may be left. The mixing page is applied on leaving, so its options are
// stored even if another tab is open at OK. Any result other than S_OK, S_FALSE included, keeps
// the page.
bool CPlugInDlg::letGo(int index) {
    if (index < 0 || index >= m_pageCount) return true;
    IPropertyPage* page = m_pages[static_cast<std::size_t>(index)].page;
    if (page == m_mixingPage && page->Apply() != S_OK) return false;
    return page->Deactivate() == S_OK;
}

BOOL CPlugInDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kTabs) && header->code == TCN_SELCHANGE) {
        // TCN_SELCHANGE arrives after the tab control has moved its selection, so a refusal means
        // moving it back, not blocking it.
        const HWND tabs = ::GetDlgItem(m_hWnd, kTabs);
        const int chosen = static_cast<int>(::SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
        if (chosen != m_currentPage && chosen >= 0 && chosen < m_pageCount) {
            if (letGo(m_currentPage)) {
                activate(chosen);
            } else {
                // The page keeps its tab while it cannot let go.
                ::SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(m_currentPage), 0);
            }
        }
        *pResult = 0;
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

BOOL CPlugInDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (plugin_ui::HandleAuditionOrPreset(m_hWnd, id, code, kAudition, kPresets, m_presetMgr,
                                          [this] { onAudition(); }))
        return TRUE;
    if ((id == kHelpButton || id == IDHELP) && code == BN_CLICKED) {
        onHelp();
        return TRUE;
    }
    if (id == kSavePreset || id == kDeletePreset) return TRUE;
    return CGenDialog::OnCommand(wParam, lParam);
}

void CPlugInDlg::OnOK() {
    if (m_currentPage >= 0 && m_currentPage < m_pageCount) {
        // A page that does not answer S_OK keeps the dialog open, and nothing has been closed or
        // deactivated by then.
        if (m_pages[static_cast<std::size_t>(m_currentPage)].page->Apply() != S_OK) return;
        closeHelp();
        m_pages[static_cast<std::size_t>(m_currentPage)].page->Deactivate();
    }
    // Applied here too, whichever tab is open; its result does not hold the dialog back.
    if (m_mixingPage) m_mixingPage->Apply();
    EndDialog(IDOK);
}

// No page is applied here, and nothing is rolled back: values that an earlier audition applied
// stay in the plug-in.
void CPlugInDlg::OnCancel() {
    closeHelp();
    if (m_currentPage >= 0 && m_currentPage < m_pageCount) m_pages[static_cast<std::size_t>(m_currentPage)].page->Deactivate();
    EndDialog(IDCANCEL);
}

// The same button starts and stops. While the transport plays, a click only stops it and restores
// the dialog; otherwise the page values are applied first so the command plays what is shown.
void CPlugInDlg::onAudition() {
    if (IsTransportPlaying()) {
        StopTransportForAudition();
        SetAuditionState(FALSE);
        return;
    }
    // Only a failure code stops the audition, so S_FALSE goes on here although OnOK would refuse
    // it.
    if (m_currentPage >= 0 && m_currentPage < m_pageCount &&
        FAILED(m_pages[static_cast<std::size_t>(m_currentPage)].page->Apply())) {
        return;
    }
    if (m_mixingPage) m_mixingPage->Apply();
    // Disables every control, the audition button included, before the command starts;
    // EnableAuditionButton is how the command makes the button usable for stopping. A command that
    // cannot start gets the controls enabled again at once.
    SetAuditionState(TRUE);
    if (!m_command || !m_command->Audition(this, nullptr, m_document)) SetAuditionState(FALSE);
}

void CPlugInDlg::SetAuditionState(BOOL auditioning) {
    m_auditioning = auditioning;
    plugin_ui::EnableChildren(m_hWnd, !auditioning);
    if (const HWND button = ::GetDlgItem(m_hWnd, kAudition)) {
        // The loaded text is a temporary that lives until SetWindowTextW returns, so its pointer
        // must not be kept beyond this call.
        SetWindowTextW(button, auditioning ? resources::loadString(kStopText).c_str() : m_auditionCaption.GetString());
    }
}

void CPlugInDlg::EnableAuditionButton() { plugin_ui::EnableAndFocus(m_hWnd, kAudition); }

void CPlugInDlg::onHelp() {
    if (m_currentPage < 0 || m_currentPage >= m_pageCount) return;
    // Only E_NOTIMPL leads to the dialog's own help lookup; any other answer, even a failure, ends
    // the request with the page.
    if (m_pages[static_cast<std::size_t>(m_currentPage)].page->Help(u".\\") != E_NOTIMPL) return;
    const CString path = GetPageHelpPath(m_currentPage);
    if (path.IsEmpty()) return;
    if (CBaseApp* app = GetBaseApp()) app->GetHelpHost().ShowTopic(HELP_INDEX, 0, path.GetString());
}

void CPlugInDlg::closeHelp() {
    // HELP_QUIT goes out only when the help host is already initialized, so closing the dialog
    // does not bring up help just to close it.
    if (CBaseApp* app = GetBaseApp(); app && app->GetHelpHost().IsInitialized()) {
        app->GetHelpHost().ShowTopic(HELP_QUIT, 0, nullptr);
    }
}

// ---- The page site -------------------------------------------------------------------------------

HRESULT CPlugInDlg::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IPropertyPageSite::iid) {
        *ppv = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CPlugInDlg::AddRef() { return ++m_siteRefs; }
// The count stops at zero because it is unsigned and would wrap; reaching zero deletes nothing.
ULONG CPlugInDlg::Release() { return m_siteRefs > 0 ? --m_siteRefs : 0; }

HRESULT CPlugInDlg::OnStatusChange(DWORD flags) {
    // A page that changed the plug-in's values leaves the preset that was in effect.
    if ((flags & PROPPAGESTATUS_DIRTY) && m_presetMgr) m_presetMgr->ResetCurrentPresetIndex();
    return S_OK;
}

HRESULT CPlugInDlg::GetLocaleID(std::uint32_t* locale) {
    if (!locale) return E_INVALIDARG;
    *locale = 0x0400;  // the user's default locale
    return S_OK;
}

HRESULT CPlugInDlg::GetPageContainer(IUnknown** container) { return E_NOTIMPL; }
// S_FALSE tells the page that the site did not use the keystroke.
HRESULT CPlugInDlg::TranslateAccelerator(MSG*) { return S_FALSE; }

// Handing over the same plug-in again lets the current page read the values the preset has just
// changed.
void CPlugInDlg::OnPresetApplied() {
    if (m_currentPage < 0 || m_currentPage >= m_pageCount) return;
    IUnknown* objects[] = {m_plugIn};
    m_pages[static_cast<std::size_t>(m_currentPage)].page->SetObjects(1, objects);
}

void CPlugInDlg::OnPresetListChanged() { fillPresets(); }
