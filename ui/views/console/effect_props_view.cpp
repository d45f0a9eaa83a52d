/*
 * Hosts a plug-in's property pages under a preset row and a strip of tabs. Initialise takes the
 * object over, creates the pages it lists, sizes the frame around the largest and saves a snapshot
 * of the state; page switches, presets and linker callbacks then work on that object. Cancel marks
 * the view and closes the frame, and the destructor loads the snapshot back. A static map from
 * object to view lets callers find an open window, and the owner lookups compare object pointers
 * to learn where in the project the plug-in sits.
 */
#include "ui/views/console/effect_props_view.h"

#include <algorithm>
#include <span>

#include "audio/plugins/eq_proxy.h"
#include "audio/plugins/ui/plugin_dialog_layout.h"
#include "audio/plugins/ui/plugin_dlg.h"
#include "audio/plugins/ui/surround_linker_prop_page.h"
#include "foundation/containers/dict.h"
#include "foundation/text/string_helpers.h"
#include "foundation/ui/drawing.h"
#include "interfaces/aud_effects_bin.h"
#include "interfaces/audio_bus.h"
#include "interfaces/automation.h"
#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/task_mem.h"
#include "platform/system/registry.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/menus/menu_key_source.h"
#include "ui/shell/quorvane_doc.h"

namespace {

using platform::com::CreateMemoryStream;
using platform::com::GetMemoryStreamBytes;
// F4: with Ctrl it closes the frame.
constexpr UINT kKeyF4 = VK_F1 + 3;

const CRuntimeClass kEffectPropsViewClass("CEffectPropsView", []() -> CWnd* { return new CEffectPropsView; });

// Keyed by the raw pointer as handed in, without a reference of its own. Lookups therefore need
// that same pointer, and a view has to remove its key before it releases the object, or a later
// object at the same address would find a dead view.
CDict<IUnknown*, CEffectPropsView*>& OpenViews() {
    static CDict<IUnknown*, CEffectPropsView*> views(16);
    return views;
}

// The strings come from the page's GetPageInfo, which allocates them with the COM task allocator.
// Resetting the structure leaves null pointers, so freeing it a second time does nothing.
void FreeInfo(PROPPAGEINFO& info) {
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    info = PROPPAGEINFO{};
}

// The program's shared UI font metrics: average character width and line height.
void FontMetrics(int* aw, int* lh) {
    // A metric that is zero or negative is replaced by a fixed value, and a line height of 5 is
    // raised to 8, so the layout sums keep a usable size.
    const DisplayFonts& fonts = GetDisplayFonts();
    *aw = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : 6;
    *lh = std::max(8, fonts.lineHeight > 0 ? fonts.lineHeight : 13);
}

HFONT SharedFont() { return GetDisplayFonts().normal; }

// The folder of a class's in-process server file in the class registry, empty when it is not
// registered or its path names no folder.
CString ServerFolder(REFCLSID clsid) {
    const std::u16string path = u"CLSID\\" + platform::com::formatGuidW(clsid) + u"\\InProcServer32";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0, bytes = 0;
    std::u16string module;
    // The first query asks for the size alone and the second reads the value. Types other than
    // REG_SZ are not read and end in an empty folder.
    if (RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
        // One character more than reported, filled with zeros, because registry strings may be
        // stored without a terminator.
        module.assign(bytes / sizeof(char16_t) + 1, u'\0');
        if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(module.data()), &bytes) !=
            ERROR_SUCCESS)
            module.clear();
        // Cuts the buffer back to the text before the first zero, whether or not the stored value
        // had its own terminator.
        module.resize(std::char_traits<char16_t>::length(module.c_str()));
    }
    RegCloseKey(key);
    // The separator must follow the first character; a folder longer than a path is cut.
    const std::size_t slash = module.find_last_of(u"\\/");
    // For C:\Plug\page.dll the last separator is at index 7, which gives C:\Plug. A bare file name
    // has no separator and gives an empty string.
    if (slash == std::u16string::npos || slash == 0) return {};
    return CString(module.substr(0, std::min<std::size_t>(slash, 259)).c_str());
}

HWND MakeChild(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, const RECT& r, int id) {
    // For a child window the menu parameter carries the control id, by which child() and the
    // command and notify handlers know it.
    const HWND h = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                     r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                                     nullptr, nullptr);
    if (h && SharedFont()) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(SharedFont()), FALSE);
    return h;
}

// The height of the tab strip above the pages when there are tabs.
int TabStripHeight(int lh) { return lh + 8; }

}  // namespace

const CRuntimeClass* CEffectPropsView::Class() { return &kEffectPropsViewClass; }

CEffectPropsView* FindEffectPropsView(IUnknown* object) {
    CEffectPropsView* view = nullptr;
    // The null test comes first, so a null object is never looked up.
    return object && OpenViews().Lookup(object, &view) ? view : nullptr;
}

POINT& CEffectPropsView::NextFrameOrigin() {
    // The pair -1, -1 means that no origin is known yet. Initialise then fills in the main
    // window's corner, and onDestroy stores where the last window stood.
    static POINT origin{-1, -1};
    return origin;
}

CEffectPropsView::CEffectPropsView() { m_plugInRef.version = 1; }

CEffectPropsView::~CEffectPropsView() {
    // The linker is told to drop its callback before anything else goes, since it could otherwise
    // call into a partly destroyed view.
    if (m_pLinker) {
        m_pLinker->SetUICallback(nullptr);
        m_pLinker->Release();
        m_pLinker = nullptr;
    }
    // Needs m_pPersist, so it runs before that is released. When the window has been destroyed
    // normally, onDestroy has deactivated the page without applying it, so no page writes over the
    // restored state.
    if (m_bCancelled) restoreSnapshot();
    freePages();
    if (m_pPresetMgr) CPresetMgr::ReleasePresetMgr(m_pPresetMgr, this);
    m_pPresetMgr = nullptr;
    if (m_pPersist) m_pPersist->Release();
    m_pPersist = nullptr;
    // Covers a view deleted without passing through onDestroy, which clears the flag. The key goes
    // before the object it names is released.
    if (m_bRegistered) OpenViews().RemoveKey(m_pObject);
    if (m_pObject) m_pObject->Release();
    m_pObject = nullptr;
}

BOOL CEffectPropsView::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CView::PreCreateWindow(cs)) return FALSE;
    cs.style |= WS_BORDER;
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    return TRUE;
}

HRESULT CEffectPropsView::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The view has more than one interface base, so the cast picks the matching part of the
    // object. IUnknown is answered through the page site, which gives the same pointer for each
    // query, as COM identity requires.
    if (riid == IID_IUnknown || riid == IPropertyPageSite::iid) *ppv = static_cast<IPropertyPageSite*>(this);
    else if (riid == ILinkerUICallback::iid) *ppv = static_cast<ILinkerUICallback*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CEffectPropsView::GetLocaleID(std::uint32_t* locale) {
    if (!locale) return E_INVALIDARG;
    *locale = 0x0409;
    return S_OK;
}

IPropertyPage* CEffectPropsView::GetPage(int index) const {
    // An index outside the list gives null, so callers can pass the current page even when no
    // pages exist.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)].pPage : nullptr;
}

IUnknown* CEffectPropsView::objectOfPage(int index, REFCLSID clsid) {
    // Without a linker a page edits the plug-in itself. The linker's own page also gets the linked
    // plug-in as a whole rather than one instance.
    if (!m_pLinker || clsid == CSurroundLinkerPropPage::kClsid) return m_pObject;
    std::uint32_t perInstance = 1;
    // A failed call or a count of zero is taken as one page per instance, which also keeps the
    // division below defined.
    if (FAILED(m_pLinker->GetPagesPerInstance(&perInstance)) || perInstance == 0) perInstance = 1;
    IUnknown* instance = nullptr;
    // Pages are grouped by instance: with two pages per instance, pages 0 and 1 edit instance 0
    // and page 5 edits instance 2. An instance that cannot be had falls back to the plug-in
    // itself.
    if (FAILED(m_pLinker->GetInstanceFilter(static_cast<std::uint32_t>(index) / perInstance, &instance)) || !instance)
        return m_pObject;
    return instance;
}

HRESULT CEffectPropsView::createPage(REFCLSID clsid, int index, PageRec* rec) {
    // On failure the record keeps what was made so far, possibly a live page, and the caller has
    // to free it.
    rec->pPage = CreatePlugInPropertyPage(clsid);
    if (!rec->pPage) return E_FAIL;
    // The site is set before the objects, so the page has somewhere to report changes from the
    // moment it gets something to edit.
    if (FAILED(rec->pPage->SetPageSite(this))) return E_FAIL;
    IUnknown* objects[1] = {objectOfPage(index, clsid)};
    if (FAILED(rec->pPage->SetObjects(1, objects))) return E_FAIL;
    rec->info = PROPPAGEINFO{};
    rec->info.cb = sizeof(PROPPAGEINFO);
    if (FAILED(rec->pPage->GetPageInfo(&rec->info))) return E_FAIL;
    rec->helpDir = ServerFolder(clsid);
    return S_OK;
}

void CEffectPropsView::freePages() {
    // Serves both a failed Initialise and the destructor. A second run finds an empty list and a
    // null class array and does nothing.
    for (PageRec& rec : m_pages) {
        if (rec.pPage) {
            // Clearing the site makes the page give up its pointer to this view before the view
            // lets go of the page.
            rec.pPage->SetPageSite(nullptr);
            rec.pPage->Release();
        }
        FreeInfo(rec.info);
    }
    m_pages.clear();
    CoTaskMemFree(m_pageClsids.pElems);
    m_pageClsids = CAUUID{0, nullptr};
}

BOOL CEffectPropsView::Initialise(IUnknown* object, const PlugInRef* ref, std::uint32_t kind) {
    if (!object) return FALSE;
    // Ownership passes to the view here, before the steps that can fail. Callers must therefore
    // not release the object after a FALSE, as the destructor does it.
    m_pObject = object;
    m_nOwnerKind = kind;
    if (ref) m_plugInRef = *ref;
    // The result is remembered so that a view whose entry was not added does not later remove an
    // entry belonging to another view.
    m_bRegistered = OpenViews().Add(object, this);

    // Undoes the registration, the pages and the two optional interfaces, but leaves m_pObject to
    // the destructor. Each pointer is cleared, so the destructor does not release it again.
    auto fail = [this] {
        if (m_bRegistered) OpenViews().RemoveKey(m_pObject);
        m_bRegistered = FALSE;
        freePages();
        if (m_pPersist) m_pPersist->Release();
        m_pPersist = nullptr;
        if (m_pLinker) m_pLinker->Release();
        m_pLinker = nullptr;
        return FALSE;
    };
    ISpecifyPropertyPages* specify = nullptr;
    if (FAILED(object->QueryInterface(ISpecifyPropertyPages::iid, reinterpret_cast<void**>(&specify))) || !specify)
        return fail();
    const HRESULT got = specify->GetPages(&m_pageClsids);
    specify->Release();
    // A plug-in that lists no pages has nothing to show, which callers see as a failed Initialise.
    if (FAILED(got) || m_pageClsids.cElems == 0) return fail();
    // Both interfaces are optional. Without IPersistStream there is no preset row and no snapshot
    // for Cancel; without IPluginLinker the pages edit the one object and the tab callbacks are
    // refused.
    void* persist = nullptr;
    if (SUCCEEDED(object->QueryInterface(IPersistStream::iid, &persist))) m_pPersist = static_cast<IPersistStream*>(persist);
    void* linker = nullptr;
    if (SUCCEEDED(object->QueryInterface(IPluginLinker::iid, &linker))) m_pLinker = static_cast<IPluginLinker*>(linker);

    m_pages.reserve(m_pageClsids.cElems);
    for (std::uint32_t i = 0; i < m_pageClsids.cElems; ++i) {
        PageRec rec;
        const HRESULT made = createPage(m_pageClsids.pElems[i], static_cast<int>(i), &rec);
        // Stored before the result is tested, so that freePages also releases a page that failed
        // halfway.
        m_pages.push_back(rec);
        if (FAILED(made)) return fail();
    }

    int aw = 0, lh = 0;
    FontMetrics(&aw, &lh);
    const CString label(LoadResString(kPresetLabelText));
    // With an average width of 6 and a label of 8 characters, the preset row asks for 39 * 6 + 106
    // = 340 pixels; without presets the minimum is 32 * 6 + 100 = 292.
    const int minWidth = m_pPersist ? (label.GetLength() + 31) * aw + 106 : 32 * aw + 100;
    // Until the rectangles are worked out below, m_rcPage serves as a size: its right and bottom
    // grow to the largest page.
    m_rcPage = RECT{0, 0, minWidth, 0};
    for (const PageRec& rec : m_pages) {
        m_rcPage.right = std::max<LONG>(m_rcPage.right, rec.info.size.cx);
        m_rcPage.bottom = std::max<LONG>(m_rcPage.bottom, rec.info.size.cy);
    }
    // The tab control frames the pages: a strip of tabs above them when there are several.
    const int strip = GetPageCount() > 1 ? TabStripHeight(lh) : 0;
    const int rowHeight = 2 * lh;
    // With a line height of 13, several tabs and a largest page of 400 by 300, the row is 26 and
    // the strip 21 high, so the tabs take 0, 26 to 404, 351 and the page 2, 49 to 402, 349. The
    // tab rectangle must be computed first, as the next line turns m_rcPage from a size into a
    // position.
    m_rcTabs = RECT{0, rowHeight, m_rcPage.right + 4, rowHeight + m_rcPage.bottom + strip + 4};
    m_rcPage = RECT{2, rowHeight + strip + 2, 2 + m_rcPage.right, rowHeight + strip + 2 + m_rcPage.bottom};
    const HWND tabs =
        MakeChild(m_hWnd, u"SysTabControl32", u"", WS_GROUP | WS_TABSTOP | TCS_OWNERDRAWFIXED, m_rcTabs, kTabs);
    (void)tabs;
    rebuildTabs();
    // Set after the tab control exists, since the callbacks work on it, and after the last step
    // that can fail, which is why the failure path has no callback to clear.
    if (m_pLinker) m_pLinker->SetUICallback(this);

    if (m_pPersist) {
        // The row is laid out from left to right: label, preset box and the two preset buttons;
        // Cancel is placed from the right edge of the tabs.
        const int labelWidth = (label.GetLength() - 1) * aw;
        MakeChild(m_hWnd, u"STATIC", label.GetString(), 0, RECT{5, 0, 5 + labelWidth, lh}, kPresetLabel);
        const int boxLeft = labelWidth + 6, boxRight = boxLeft + 30 * aw;
        const HWND box = MakeChild(m_hWnd, u"COMBOBOX", u"", WS_VSCROLL | WS_GROUP | WS_TABSTOP | CBS_DROPDOWN,
                                   RECT{boxLeft, 0, boxRight, 16 * lh}, kPresets);
        RECT boxRect{};
        ::GetWindowRect(box, &boxRect);
        // The height given when creating a drop-down box includes its list, so the closed height
        // is measured afterwards. The label is then centred on it and the buttons take the same
        // height.
        const int h = std::max<int>(lh, boxRect.bottom - boxRect.top);
        ::MoveWindow(child(kPresetLabel), 5, (h - lh) / 2, labelWidth, lh, FALSE);
        // Owner-drawn, so the faces of these buttons come from drawItem by way of WM_DRAWITEM.
        const DWORD button = WS_GROUP | WS_TABSTOP | BS_OWNERDRAW;
        MakeChild(m_hWnd, u"BUTTON", u"", button, RECT{boxRight + 2, 0, boxRight + 22, h}, kPresetA);
        MakeChild(m_hWnd, u"BUTTON", u"", button, RECT{boxRight + 22, 0, boxRight + 42, h}, kPresetB);
        const int cancelLeft = m_rcTabs.right - 20;
        MakeChild(m_hWnd, u"BUTTON", u"", button, RECT{cancelLeft, 0, m_rcTabs.right, h}, kCancel);
        // A linked plug-in whose instances can be linked gets the link toggle before Cancel.
        std::int32_t linked = 0, available = 0;
        if (m_pLinker && SUCCEEDED(m_pLinker->GetUnlinkOnTouch(&linked, &available)) && available) {
            const int width = CBaseApp::GetUILanguage() == 1 ? 108 : 100;
            MakeChild(m_hWnd, u"BUTTON", u"", WS_TABSTOP | BS_OWNERDRAW, RECT{cancelLeft - width, 0, cancelLeft, h},
                      kLink);
        }
        plugin_ui::AddButtonTips(m_hWnd, m_pToolTips,
                                 {{kPresetA, kSaveTip}, {kPresetB, kDeleteTip}, {kCancel, kCancelTip}, {kLink, kLinkTip}});

        auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
        m_pPresetMgr = CPresetMgr::GetPresetMgr(doc ? doc->GetSeq() : nullptr, m_plugInRef.clsid, this, m_pPersist,
                                                m_pObject);
        if (m_pPresetMgr) {
            m_pPresetMgr->EnsureClsidRecord();
            // The list is loaded before the box is filled, because fillPresets reads the names
            // back from the manager.
            m_pPresetMgr->LoadPresetList(false);
            fillPresets();
        }
    }

    m_nCurPage = 0;
    // Activate creates the page's window, but the page is shown further down, once the frame has
    // its final place and size.
    m_pages.front().pPage->Activate(m_hWnd, &m_rcPage, FALSE);

    // The frame fits the tab control, at the remembered origin (the main window's corner at first).
    RECT frame{0, 0, m_rcTabs.right, m_rcTabs.bottom};
    // The tab rectangle is a client size, so the window needs the borders on both sides and the
    // caption added.
    frame.right += 2 * ::GetSystemMetrics(SM_CXFRAME);
    frame.bottom += 2 * ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYCAPTION);
    POINT& origin = NextFrameOrigin();
    // Reached for the first window, or when the last one was closed exactly at -1, -1. Without a
    // main window the origin becomes 0, 0.
    if (origin.x == -1 && origin.y == -1) {
        RECT main{};
        if (CWnd* mainWnd = AfxGetMainWnd()) ::GetWindowRect(mainWnd->m_hWnd, &main);
        origin = POINT{main.left, main.top};
    }
    if (CWnd* parent = GetParent())
        ::SetWindowPos(parent->m_hWnd, nullptr, origin.x, origin.y, frame.right, frame.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);

    m_pages.front().pPage->Show(SW_SHOW);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateFrameTitle();
    // Taken at the end, so Cancel returns to the state the plug-in has once its window stands
    // ready.
    saveSnapshot();
    return TRUE;
}

void CEffectPropsView::rebuildTabs() {
    const HWND tabs = child(kTabs);
    const int count = GetPageCount();
    // Texts and states run parallel to m_pages; growing them here adds empty texts and zero states
    // for pages that have none yet.
    m_tabTexts.resize(static_cast<std::size_t>(count));
    m_tabStates.resize(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        CString& text = m_tabTexts[static_cast<std::size_t>(i)];
        // Only empty texts are filled from the page titles, so captions given through
        // SetTabCaptions survive a rebuild.
        if (text.IsEmpty()) {
            const PROPPAGEINFO& info = m_pages[static_cast<std::size_t>(i)].info;
            text = info.pszTitle ? info.pszTitle : u"";
            if (text.GetLength() > 255) text = text.Left(255);
        }
    }
    if (!tabs) return;
    ::SendMessageW(tabs, TCM_DELETEALLITEMS, 0, 0);
    // A single page gets no tab, which matches the strip height of zero in Initialise.
    if (count < 2) return;
    for (int i = 0; i < count; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
        item.iImage = -1;
        // The state travels in the item's parameter, where drawItem reads it to choose the text
        // colour.
        item.lParam = static_cast<LPARAM>(m_tabStates[static_cast<std::size_t>(i)]);
        item.pszText = const_cast<LPWSTR>(m_tabTexts[static_cast<std::size_t>(i)].GetString());
        ::SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    ::SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(std::max(0, m_nCurPage)), 0);
}

CString CEffectPropsView::GetTabText(int index) const {
    return index >= 0 && index < static_cast<int>(m_tabTexts.size()) ? m_tabTexts[static_cast<std::size_t>(index)]
                                                                       : CString();
}

std::uint32_t CEffectPropsView::GetTabState(int index) const {
    return index >= 0 && index < static_cast<int>(m_tabStates.size()) ? m_tabStates[static_cast<std::size_t>(index)] : 0;
}

HRESULT CEffectPropsView::SetTabCaptions(const std::vector<CString>* captions) {
    // The captions must be fewer than the tabs, since the last tab belongs to the linker's own
    // page: five tabs take at most four captions.
    if (!m_pLinker || !captions || m_tabTexts.size() <= captions->size()) return E_FAIL;
    std::uint32_t perInstance = 1;
    if (FAILED(m_pLinker->GetPagesPerInstance(&perInstance)) || perInstance == 0) perInstance = 1;
    for (std::size_t i = 0; i < captions->size(); ++i) {
        CString text = (*captions)[i];
        // With several pages per instance the tab also names its page.
        if (perInstance > 1 && !text.IsEmpty()) {
            const PROPPAGEINFO& info = m_pages[i].info;
            text += u": ";
            text += info.pszTitle ? info.pszTitle : u"";
        }
        // An empty caption leaves the tab's earlier text in place.
        if (!text.IsEmpty()) m_tabTexts[i] = text.Left(256);
    }
    rebuildTabs();
    if (auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument())) doc->Notify(nullptr, 24, -1);
    return S_OK;
}

HRESULT CEffectPropsView::SetInstanceStates(const std::vector<std::uint32_t>* states) {
    // As with the captions, the list must be shorter than the list of tabs. Here it holds one
    // entry per instance rather than one per tab.
    if (!m_pLinker || !states || m_tabStates.size() <= states->size()) return E_FAIL;
    const HWND tabs = child(kTabs);
    std::uint32_t perInstance = 1;
    if (FAILED(m_pLinker->GetPagesPerInstance(&perInstance)) || perInstance == 0) perInstance = 1;
    for (std::size_t i = 0; i < states->size(); ++i) {
        for (std::uint32_t j = 0; j < perInstance; ++j) {
            // With two pages per instance, the state of instance 1 goes to tabs 2 and 3.
            const std::size_t tab = i * perInstance + j;
            // Skips the linker's own last tab and positions beyond it.
            if (tab + 1 >= m_tabStates.size()) continue;
            m_tabStates[tab] = (*states)[i];
            TCITEMW item{};
            // The mask names the parameter alone, so the tab's text is not touched.
            item.mask = TCIF_PARAM;
            item.lParam = static_cast<LPARAM>((*states)[i]);
            ::SendMessageW(tabs, TCM_SETITEMW, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
        }
    }
    ::InvalidateRect(tabs, nullptr, TRUE);
    return S_OK;
}

HRESULT CEffectPropsView::OnPresetsChanged() {
    // The manager reloads first, because the box is filled from its list.
    if (m_pPresetMgr) m_pPresetMgr->LoadPresetList(false);
    OnPresetListChanged();
    return S_OK;
}

HRESULT CEffectPropsView::OnInstancesChanged() {
    if (!m_pLinker) return E_FAIL;
    std::uint32_t perInstance = 1, instances = 0;
    // Makes the pages match the linker's present number of instances. The pages of unchanged
    // instances are kept, and just those at the end, before the linker's own page, are added or
    // removed.
    if (FAILED(m_pLinker->GetPagesPerInstance(&perInstance)) || perInstance == 0) perInstance = 1;
    m_pLinker->GetInstanceCount(&instances);
    // Two pages per instance and three instances give 2 * 3 + 1 = 7, the last being the linker's
    // own page.
    const int expected = static_cast<int>(perInstance * instances + 1);
    const int old = GetPageCount();
    if (old == expected) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return S_FALSE;
    }
    // Remembered before the list changes: whoever was looking at the linker's own page is taken
    // back to it when pages have been added.
    const bool lastShown = m_nCurPage == old - 1;
    // Leaves the current page before the list is changed. The removal loop below stops short of
    // index 0, so page 0 outlives it.
    SelectPage(0);
    // The old class array belongs to this view and is freed before GetPages hands over a new one.
    CoTaskMemFree(m_pageClsids.pElems);
    m_pageClsids = CAUUID{0, nullptr};
    ISpecifyPropertyPages* specify = nullptr;
    HRESULT got = E_FAIL;
    if (SUCCEEDED(m_pObject->QueryInterface(ISpecifyPropertyPages::iid, reinterpret_cast<void**>(&specify))) && specify) {
        got = specify->GetPages(&m_pageClsids);
        specify->Release();
    }
    if (FAILED(got)) return E_FAIL;
    const int fresh = static_cast<int>(m_pageClsids.cElems);
    // Growing from 3 pages to 5 creates the pages at 2 and 3 and moves the linker's page from 2 to
    // 4.
    if (old < fresh) {
        // New instances' pages go before the linker's own page, which stays last.
        for (int i = old - 1; i <= fresh - 2; ++i) {
            PageRec rec;
            // A page that failed is not in m_pages yet, so freePages would miss it and it is
            // released here. The pages added before it stay.
            if (FAILED(createPage(m_pageClsids.pElems[i], i, &rec))) {
                if (rec.pPage) rec.pPage->Release();
                FreeInfo(rec.info);
                break;
            }
            m_pages.insert(m_pages.begin() + i, rec);
            // The empty text makes rebuildTabs use the new page's title. Texts and states are
            // inserted at the same index as the page to keep the three lists in step.
            m_tabTexts.insert(m_tabTexts.begin() + std::min<std::ptrdiff_t>(i, static_cast<std::ptrdiff_t>(m_tabTexts.size())), CString());
            m_tabStates.insert(m_tabStates.begin() + std::min<std::ptrdiff_t>(i, static_cast<std::ptrdiff_t>(m_tabStates.size())), 0);
        }
        rebuildTabs();
        if (lastShown) {
            const int last = GetPageCount() - 1;
            ::SendMessageW(child(kTabs), TCM_SETCURSEL, static_cast<WPARAM>(last), 0);
            // Setting the selection by message sends no change notification, so the page itself
            // has to be switched by this call.
            SelectPage(last);
        }
    } else {
        // Shrinking from 5 pages to 3 removes 3 and then 2, and the linker's page moves from 4 to
        // 2. Going downwards keeps the indexes still to be removed valid.
        for (int i = old - 2; i >= fresh - 1 && i > 0; --i) {
            PageRec& rec = m_pages[static_cast<std::size_t>(i)];
            rec.pPage->SetPageSite(nullptr);
            rec.pPage->Release();
            // Must come before the erase, because rec refers to the element inside the vector.
            FreeInfo(rec.info);
            m_pages.erase(m_pages.begin() + i);
            if (static_cast<std::size_t>(i) < m_tabTexts.size()) m_tabTexts.erase(m_tabTexts.begin() + i);
            if (static_cast<std::size_t>(i) < m_tabStates.size()) m_tabStates.erase(m_tabStates.begin() + i);
        }
        rebuildTabs();
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return got;
}

void CEffectPropsView::fillPresets() {
    const HWND box = child(kPresets);
    if (!box) return;
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    // The box is created without a sort style, so the names keep the manager's order;
    // onPresetChosen passes the box's index straight to ApplyPreset.
    for (int i = 0; m_pPresetMgr && i < m_pPresetMgr->GetPresetCount(); ++i) {
        CString name;
        std::int32_t id = 0;
        if (m_pPresetMgr->GetPresetAt(i, &name, &id))
            ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
}

void CEffectPropsView::OnPresetApplied() {
    if (IPropertyPage* page = GetPage(m_nCurPage)) {
        IUnknown* objects[1] = {m_pObject};
        page->SetObjects(1, objects);
    }
    if (m_pPresetMgr) ::SendMessageW(child(kPresets), CB_SETCURSEL, static_cast<WPARAM>(m_pPresetMgr->GetCurrentIndex()), 0);
}

void CEffectPropsView::OnPresetListChanged() {
    fillPresets();
    if (m_pPresetMgr) ::SendMessageW(child(kPresets), CB_SETCURSEL, static_cast<WPARAM>(m_pPresetMgr->GetCurrentIndex()), 0);
}

BOOL CEffectPropsView::FindChainOwner(std::int32_t* ownerId, std::int32_t* position, IFxChain** owner) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    // Rack synths, channel EQs and stand-alone effects are not searched for here; they have
    // lookups of their own or no owner at all.
    if (!doc || !m_pObject || (m_nOwnerKind != kFxOwnerTrackChain && m_nOwnerKind != kFxOwnerBusChain)) return FALSE;
    struct Found {
        std::int32_t id = -1, position = -1;
        IFxChain* chain = nullptr;
        bool bus = false, midi = false;
    } found;
    // The effect's position in a chain, -1 when it is not there (compared by identity).
    auto positionIn = [this](IFxChain* chain) -> std::int32_t {
        for (std::int32_t i = 0; chain && i < chain->GetPlugInCount(); ++i) {
            IUnknown* effect = nullptr;
            if (FAILED(chain->GetPlugIn(i, &effect)) || !effect) continue;
            // GetPlugIn gives a counted reference, so the comparison is noted first and the
            // reference released before either way out.
            const bool same = effect == m_pObject;
            effect->Release();
            if (same) return i;
        }
        return -1;
    };
    // Tracks' strips are searched by track position, but the result stores the track's id, which
    // stays valid when tracks are reordered.
    auto strips = [&]() {
        for (std::int32_t t = 0; t < doc->GetTrackCount(FALSE); ++t) {
            CTrack* track = doc->GetTrack(t);
            IFxChain* chain = nullptr;
            if (!track || !track->GetStrip().GetFxContainer(&chain, FALSE, nullptr) || !chain) continue;
            if (const std::int32_t at = positionIn(chain); at >= 0) {
                found = Found{doc->GetTrackIdAt(t, FALSE), at, chain, false, !track->IsAudioTrack()};
                return true;
            }
        }
        return false;
    };
    ITopologyManager* topology = doc->GetSeq() ? doc->GetSeq()->GetTopology() : nullptr;
    auto nodes = [&](bool buses) {
        if (!topology) return false;
        // Buses come in two kinds and track nodes in one; the -1 fills the unused slot and is
        // skipped in the loop.
        const std::int32_t kinds[2] = {buses ? std::int32_t{IAudioBus::kAuxBus} : std::int32_t{IAudioBus::kTrackBus},
                                       buses ? std::int32_t{IAudioBus::kOutputBus} : -1};
        for (const std::int32_t kind : kinds) {
            std::uint32_t count = 0;
            if (kind < 0 || FAILED(topology->GetBusCount(&count, kind))) continue;
            for (std::uint32_t i = 0; i < count; ++i) {
                IAudioBus* bus = nullptr;
                if (FAILED(topology->GetBusByIndex(i, kind, &bus)) || !bus) continue;
                if (const std::int32_t at = positionIn(bus->GetFxChain()); at >= 0) {
                    // For a track's node the id also serves as the track id: BuildTitle looks the
                    // track up by it, and ApplyInstanceRecord finds the node by the track id.
                    found = Found{bus->GetId(), at, bus->GetFxChain(), buses, false};
                    return true;
                }
            }
        }
        return false;
    };
    // The kind of owner last known is searched first, so the usual case ends early. The other
    // places follow, and the first hit ends the search.
    const bool any = m_nOwnerKind == kFxOwnerBusChain ? nodes(true) || nodes(false) || strips()
                                                       : strips() || nodes(false) || nodes(true);
    // Nothing has been changed up to here, so a failed search leaves the remembered kind and the
    // caller's variables alone.
    if (!any) return FALSE;
    // An effect moved between a track and a bus follows its new owner.
    m_nOwnerKind = found.bus ? kFxOwnerBusChain : kFxOwnerTrackChain;
    m_bMidiTrackChain = found.midi ? TRUE : FALSE;
    // Each result is optional. The chain is handed out without an added reference, so the caller
    // must not release it.
    if (ownerId) *ownerId = found.id;
    if (position) *position = found.position;
    if (owner) *owner = found.chain;
    return TRUE;
}

BOOL CEffectPropsView::FindRackIndex(std::int32_t* index) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    ISynthRack* rack = doc && doc->GetSeq() ? doc->GetSeq()->GetSynthRack() : nullptr;
    if (!rack || !m_pObject) return FALSE;
    for (std::int32_t i = 0; i < rack->GetSynthCount(); ++i) {
        IUnknown* synth = rack->GetSynth(i);
        // An entry that is not loaded gives null, which cannot match as m_pObject has been
        // checked. The comparison is noted before the reference goes.
        const bool same = synth == m_pObject;
        if (synth) synth->Release();
        if (same) {
            if (index) *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CEffectPropsView::FindEqOwner(std::int32_t* nodeId) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    ITopologyManager* topology = doc && doc->GetSeq() ? doc->GetSeq()->GetTopology() : nullptr;
    if (!topology || !m_pObject) return FALSE;
    // Unlike FindChainOwner, this searches the three kinds of node in one fixed order and leaves
    // m_nOwnerKind as it is.
    for (const std::int32_t kind :
         {std::int32_t{IAudioBus::kTrackBus}, std::int32_t{IAudioBus::kAuxBus}, std::int32_t{IAudioBus::kOutputBus}}) {
        std::uint32_t count = 0;
        if (FAILED(topology->GetBusCount(&count, kind))) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(topology->GetBusByIndex(i, kind, &bus)) || !bus) continue;
            // The channel EQ is the built-in EQ of the node's chain.
            auto* eq = dynamic_cast<IAudEffectsBin*>(bus->GetFxChain());
            IUnknown* filter = nullptr;
            if (!eq || FAILED(eq->GetEqFilter(&filter)) || !filter) continue;
            // The filter comes with a reference of its own, so it is released whether or not it is
            // the one looked for.
            const bool same = filter == m_pObject;
            filter->Release();
            if (same) {
                if (nodeId) *nodeId = bus->GetId();
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CEffectPropsView::IsArmedForAutomation() {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    std::int32_t ownerId = -1, position = -1;
    IFxChain* chain = nullptr;
    // Has to run before the container is chosen below, since it may change m_nOwnerKind when the
    // effect has moved.
    if (!doc || !doc->GetSeq() || !FindChainOwner(&ownerId, &position, &chain) || !chain) return FALSE;
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(doc->GetSeq()->GetParamConnectionGroups(&groups)) || !groups) return FALSE;
    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    IUnknown* effect = nullptr;
    IMediaParamInfo* info = nullptr;
    std::uint32_t params = 0;
    // If one of these steps fails, params stays 0 and the loop is skipped, but the releases at the
    // end still cover whatever was obtained.
    if (chain->GetPlugInInfo(position, &ref) && SUCCEEDED(chain->GetPlugIn(position, &effect)) && effect &&
        SUCCEEDED(effect->QueryInterface(IMediaParamInfo::iid, reinterpret_cast<void**>(&info))) && info)
        info->GetParamCount(&params);
    GUID container = m_nOwnerKind == kFxOwnerBusChain ? CONTAINER_BUS : CONTAINER_TRACK;
    GUID any = GUID_NULL, instance = ref.instanceId, category = CATEGORY_PLUGIN, clsid = ref.clsid;
    BOOL armed = FALSE;
    // Parameters are asked one by one, and the first whose group is enabled for recording settles
    // the answer.
    for (std::uint32_t i = 0; i < params && !armed; ++i) {
        IEnumParamConnectionGroups* found = nullptr;
        std::uint32_t count = 0;
        if (FAILED(groups->FindByAttribute(&any, &container, ownerId, &instance, &category, &clsid, &any, i, nullptr,
                                           &found, &count)) ||
            !found)
            continue;
        IParamConnectionGroup* group = nullptr;
        if (found->Next(1, &group, nullptr) == S_OK && group) {
            // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is a success code
            // too and would count as armed.
            armed = group->IsRecordEnabled() == S_OK;
            group->Release();
        }
        found->Release();
    }
    if (info) info->Release();
    if (effect) effect->Release();
    groups->Release();
    return armed;
}

void CEffectPropsView::BuildTitle(CString& out) {
    CString owner;
    std::int32_t ownerId = -1;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    // The lookup also brings m_nOwnerKind up to date, so the branches below test the present kind
    // of owner. Rack synths and channel EQs are not found here, and their titles carry no owner.
    const BOOL found = doc && FindChainOwner(&ownerId, nullptr);
    if (found && m_nOwnerKind == kFxOwnerTrackChain) {
        // Positions count from 0 and are shown from 1. Reverb on a third track named Vox gives
        // Reverb [3: Vox], followed by the separator and the document's title.
        const std::int32_t position = doc->GetTrackIndex(ownerId);
        CTrack* track = doc->GetTrackById(ownerId);
        const CString name = track ? track->GetName() : CString();
        if (name.IsEmpty())
            owner.Format(LoadResString(kUnnamedTrackText), position + 1);
        else
            owner.Format(u"%d: %s", position + 1, name.GetString());
    } else if (found && m_nOwnerKind == kFxOwnerBusChain) {
        ITopologyManager* topology = doc->GetSeq() ? doc->GetSeq()->GetTopology() : nullptr;
        std::u16string name;
        if (topology && SUCCEEDED(topology->GetNodeName(ownerId, &name))) owner = CString(name.c_str());
    }
    CString plugIn(platform::text::fromAnsi(m_plugInRef.name).c_str());
    // A soft synth hosted in the chain is named with the number of the port the tracks play it on.
    ISynthRack* rack = found && doc->GetSeq() ? doc->GetSeq()->GetSynthRack() : nullptr;
    // Port 0 is shown as 1, so a synth named Pad there becomes 1-Pad. A negative port means that
    // the object is not a rack synth.
    if (const std::int32_t port = rack ? rack->FindSynthPort(m_pObject) : -1; port >= 0) {
        // Copied first, because Format writes into the very string it would otherwise be reading
        // from.
        const CString name = plugIn;
        plugIn.Format(u"%d-%s", port + 1, name.GetString());
    }
    if (owner.IsEmpty())
        out = plugIn;
    else
        out.Format(u"%s [%s]", plugIn.GetString(), owner.GetString());
    out += found && IsArmedForAutomation() ? CString(LoadResString(kArmedText)) : CString(u" - ");
    if (doc) out += doc->GetTitle();
}

void CEffectPropsView::UpdateFrameTitle() {
    CString title;
    BuildTitle(title);
    if (CWnd* parent = GetParent()) parent->SetWindowText(title.GetString());
}

void CEffectPropsView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    if (hint == 6) UpdateFrameTitle();
    (void)sender;
    (void)hintObject;
}

HRESULT CEffectPropsView::OnStatusChange(DWORD flags) {
    // Posted, so the page's call returns before the document is marked as changed and the preset
    // index is reset in onPageStatus.
    if ((flags & PROPPAGESTATUS_DIRTY) && m_hWnd) ::PostMessageW(m_hWnd, WM_FXPAGE_STATUS, 0, 0);
    return S_OK;
}

void CEffectPropsView::onPageStatus() {
    if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
    // After an edit by hand the settings are no longer those of the chosen preset.
    if (m_pPresetMgr) m_pPresetMgr->ResetCurrentPresetIndex();
}

void CEffectPropsView::onPresetChosen() {
    if (!m_pPresetMgr) return;
    const int chosen = static_cast<int>(::SendMessageW(child(kPresets), CB_GETCURSEL, 0, 0));
    // The box answers with a negative value when nothing is selected, for instance when its list
    // is empty.
    if (chosen < 0) return;
    m_pPresetMgr->ApplyPreset(chosen);
    // Must follow ApplyPreset, since both branches pass on the values the preset has just set.
    if (m_nOwnerKind == kFxOwnerChannelEq) {
        // A channel EQ's parameter object reads the filter's new band values into its automation.
        std::int32_t node = -1;
        auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
        ITopologyManager* topology = doc && doc->GetSeq() ? doc->GetSeq()->GetTopology() : nullptr;
        IAudioBus* bus = nullptr;
        if (topology && FindEqOwner(&node) && SUCCEEDED(topology->GetBus(node, &bus)) && bus)
            if (auto* eq = dynamic_cast<IAudEffectsBin*>(bus->GetFxChain())) {
                IEqProxy* params = nullptr;
                if (SUCCEEDED(eq->GetEqProxy(&params)) && params) params->RefreshFromEq();
            }
    } else {
        // The chain passes the preset's values on to the automation of the plug-in's parameters.
        std::int32_t position = -1;
        IFxChain* chain = nullptr;
        // The lookup fails for rack synths and stand-alone effects, so for those the preset is
        // applied without this step.
        if (FindChainOwner(nullptr, &position, &chain) && chain) chain->PushPlugInParamValues(position);
    }
    if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
}

BOOL CEffectPropsView::SelectPage(int index) {
    const int count = GetPageCount();
    // Choosing the page already shown does nothing and returns FALSE, so FALSE does not by itself
    // mean that a page refused to be left.
    if (index == m_nCurPage || index < 0 || index >= count) return FALSE;
    IPropertyPage* current = GetPage(m_nCurPage);
    // Edits are applied first, because Deactivate destroys the page's window.
    current->Apply();
    // A result other than S_OK counts as a refusal. The tab control has already moved its
    // selection by then, so the tab is set back to the page still shown.
    if (current->Deactivate() != S_OK) {
        ::SendMessageW(child(kTabs), TCM_SETCURSEL, static_cast<WPARAM>(m_nCurPage), 0);
        return FALSE;
    }
    // Changed after the old page has let go, so a refusal leaves the index on the page still
    // shown.
    m_nCurPage = index;
    IPropertyPage* next = GetPage(index);
    next->Activate(m_hWnd, &m_rcPage, FALSE);
    next->Show(SW_SHOW);
    if (m_pPresetMgr) m_pPresetMgr->SetDialogWord(index);
    return TRUE;
}

BOOL CEffectPropsView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kTabs) && header->code == TCN_SELCHANGE) {
        // The notification arrives after the control has changed its selection, so the current tab
        // is already the new one.
        SelectPage(static_cast<int>(::SendMessageW(child(kTabs), TCM_GETCURSEL, 0, 0)));
        *pResult = 0;
        return TRUE;
    }
    return CView::OnNotify(wParam, lParam, pResult);
}

BOOL CEffectPropsView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Just a choice from the list is handled here; other notifications of the box, such as those
    // from typing, go on to the base class.
    if (id == kPresets && code == CBN_SELCHANGE) {
        onPresetChosen();
        return TRUE;
    }
    if (id == kCancel && code == BN_CLICKED) {
        OnCancelButton();
        return TRUE;
    }
    if (id == kLink && code == BN_CLICKED) {
        OnLinkButton();
        return TRUE;
    }
    // The two preset buttons have no action of their own.
    if ((id == kPresetA || id == kPresetB) && code == BN_CLICKED) return TRUE;
    return CView::OnCommand(wParam, lParam);
}

void CEffectPropsView::OnLinkButton() {
    if (!m_pLinker) return;
    std::int32_t linked = 0, available = 0;
    // Works as a toggle: enabled when it is known to be off and available. In the remaining cases,
    // a failed query among them, it is disabled.
    if (SUCCEEDED(m_pLinker->GetUnlinkOnTouch(&linked, &available)) && !linked && available)
        m_pLinker->EnableUnlinkOnTouch();
    else
        m_pLinker->DisableUnlinkOnTouch();
    ::InvalidateRect(child(kLink), nullptr, TRUE);
}

BOOL CEffectPropsView::drawItem(DRAWITEMSTRUCT* item) {
    if (!item) return FALSE;
    const int id = static_cast<int>(item->CtlID);
    HDC dc = item->hDC;
    if (id == kTabs && item->CtlType == ODT_TAB) {
        // The tab's text, greyed for an instance that is bypassed or has no channel.
        WCHAR text[256] = {};
        // The text and the state are read back from the control itself. The state in the
        // parameter, set by rebuildTabs or SetInstanceStates, greys the text when it is not zero.
        TCITEMW tab{};
        tab.mask = TCIF_TEXT | TCIF_PARAM;
        tab.pszText = text;
        tab.cchTextMax = 256;
        ::SendMessageW(item->hwndItem, TCM_GETITEMW, item->itemID, reinterpret_cast<LPARAM>(&tab));
        HGDIOBJ oldFont = SharedFont() ? ::SelectObject(dc, SharedFont()) : nullptr;
        RECT r = item->rcItem;
        ::OffsetRect(&r, 0, 4);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(tab.lParam != 0 ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
        ::DrawTextW(dc, text, -1, &r, DT_CENTER);
        // The device context belongs to the caller, so its own font is selected back before
        // returning.
        if (oldFont) ::SelectObject(dc, oldFont);
        return TRUE;
    }
    std::uint32_t bitmap = 0;
    std::int32_t linked = 0, available = 0;
    switch (id) {
        case kPresetA: bitmap = kPresetABitmap; break;
        case kPresetB: bitmap = kPresetBBitmap; break;
        case kCancel: bitmap = kCancelBitmap; break;
        case kLink:
            // Without a linker both values stay 0 and the unlinked picture is used.
            if (m_pLinker) m_pLinker->GetUnlinkOnTouch(&linked, &available);
            bitmap = linked ? kLinkedBitmap : kUnlinkedBitmap;
            break;
        // An unknown control gives FALSE, and WindowProc then passes the message on to the base
        // class.
        default: return FALSE;
    }
    DrawBitmapButton(nullptr, MAKEINTRESOURCEW(bitmap), item);
    if (id == kLink) {
        const CString label(LoadResString(kLinkText));
        RECT r = item->rcItem;
        r.left += 20;
        HGDIOBJ oldFont = SharedFont() ? ::SelectObject(dc, SharedFont()) : nullptr;
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, linked ? RGB(255, 255, 255) : ::GetSysColor(COLOR_BTNTEXT));
        ::DrawTextW(dc, label.GetString(), label.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        if (oldFont) ::SelectObject(dc, oldFont);
    }
    // Drawn last, so the focus frame lies over both the bitmap and the label.
    if (item->itemState & ODS_FOCUS) {
        RECT focus = item->rcItem;
        ::InflateRect(&focus, -1, -1);
        ::DrawFocusRect(dc, &focus);
    }
    return TRUE;
}

BOOL CEffectPropsView::OnHelpInfo() {
    IPropertyPage* page = GetPage(m_nCurPage);
    if (!page) return FALSE;
    const CString& folder = GetPageHelpDir(m_nCurPage);
    // Just E_NOTIMPL counts as no help. A page that has help but fails to show it still uses up
    // the request, so no other help opens instead.
    return page->Help(folder.IsEmpty() ? nullptr : folder.GetString()) != E_NOTIMPL;
}

const CString& CEffectPropsView::GetPageHelpDir(int index) const {
    // A static empty string, so the reference returned for an index outside the list stays valid.
    static const CString none;
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)].helpDir : none;
}

void CEffectPropsView::OnCancelButton() {
    // Set before the close request: onDestroy then skips the final Apply, and the destructor
    // restores the snapshot. The close is posted because the button's own command is still being
    // handled.
    m_bCancelled = TRUE;
    if (CWnd* frame = GetParent()) ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
}

void CEffectPropsView::saveSnapshot() {
    if (!m_pPersist) return;
    IStream* stream = nullptr;
    if (FAILED(CreateMemoryStream(&stream)) || !stream) return;
    // The flag is set when both the save and the copy of the bytes succeed, so a partial snapshot
    // is not loaded back.
    if (SUCCEEDED(m_pPersist->Save(stream, TRUE)) && SUCCEEDED(GetMemoryStreamBytes(stream, &m_snapshot)))
        m_bHasSnapshot = TRUE;
    stream->Release();
}

BOOL CEffectPropsView::restoreSnapshot() {
    // Without stream support or a complete snapshot nothing is loaded, and the plug-in keeps its
    // present state.
    if (!m_pPersist || !m_bHasSnapshot) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(CreateMemoryStream(std::span<const std::uint8_t>(m_snapshot), &stream)) || !stream) return FALSE;
    const BOOL loaded = SUCCEEDED(m_pPersist->Load(stream));
    stream->Release();
    // A snapshot is good for one restore, whether or not the load succeeded.
    m_bHasSnapshot = FALSE;
    return loaded;
}

void CEffectPropsView::onDestroy() {
    if (IPropertyPage* page = GetPage(m_nCurPage)) {
        // An ordinary close writes the page's last edits to the plug-in; after Cancel they are
        // dropped, as the destructor is about to load the old state.
        if (!m_bCancelled) page->Apply();
        page->Deactivate();
        if (m_nOwnerKind == kFxOwnerStandalone) {
            // Takes the effect away from the pages at once, so they give up their references to it
            // now and not when the view is deleted.
            for (PageRec& rec : m_pages) rec.pPage->SetObjects(0, nullptr);
        }
    }
    // A frame closed minimised or maximised leaves the next origin where it was.
    if (CWnd* frame = GetParent()) {
        if (!::IsIconic(frame->m_hWnd) && !::IsZoomed(frame->m_hWnd)) {
            RECT r{};
            ::GetWindowRect(frame->m_hWnd, &r);
            NextFrameOrigin() = POINT{r.left, r.top};
        }
    }
    // Done with the window and not left to the destructor, so that FindEffectPropsView does not
    // hand out a view whose window is going away.
    if (m_bRegistered) OpenViews().RemoveKey(m_pObject);
    m_bRegistered = FALSE;
}

LRESULT CEffectPropsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The base class finishes creating the window before the settings below are read.
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            if (auto* source = dynamic_cast<IMenuKeySource*>(AfxGetMainWnd())) {
                HACCEL tables[3] = {nullptr, nullptr, nullptr};
                source->GetAcceleratorTables(tables);
                // The program's global table; the main window's own when it reports no second one.
                m_hGlobalAccel = tables[1] ? tables[1] : tables[0];
            }
            // Read once per window; PreTranslateMessage uses it to decide whether a focused button
            // gets its keys ahead of the program's shortcuts.
            if (CBaseApp* app = GetBaseApp()) m_bWantSpacebar = app->GetIniInt(u"FXWantSpacebar", 0) != 0;
            return result;
        }
        // Runs ahead of the base class handling, while the pages' child windows still exist and
        // can be applied and deactivated.
        case WM_DESTROY: onDestroy(); break;
        case WM_FXPAGE_STATUS: onPageStatus(); return 0;
        case WM_DRAWITEM:
            if (drawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam))) return TRUE;
            break;
        case WM_HELP:
            // Help that the page did not take goes on to the base class.
            if (OnHelpInfo()) return TRUE;
            break;
        case WM_SHOWWINDOW: {
            // The shown page follows the window.
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            if (IPropertyPage* page = GetPage(m_nCurPage)) page->Show(wParam ? SW_SHOW : SW_HIDE);
            return result;
        }
        case WM_SETFOCUS: {
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            if (IPropertyPage* page = GetPage(m_nCurPage)) page->Show(SW_SHOW);
            return result;
        }
        default: break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

BOOL CEffectPropsView::PreTranslateMessage(MSG* msg) {
    // Messages other than key presses need no sorting out: dialog handling gets the first look and
    // the base class the rest.
    if (msg->message != WM_KEYDOWN) {
        if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
        return CView::PreTranslateMessage(msg);
    }
    const UINT key = static_cast<UINT>(msg->wParam);
    // Ctrl+Tab and Ctrl+F4 are the frames' window switching and closing keys.
    if ((key == VK_TAB || key == kKeyF4) && (::GetKeyState(VK_CONTROL) & 0x8000)) return CView::PreTranslateMessage(msg);
    WCHAR name[257] = {};
    // Without a focus window the name stays empty and none of the class tests below match.
    if (const HWND focus = ::GetFocus()) ::GetClassNameW(focus, name, 256);
    CString cls(name);
    CString upper(cls);
    upper.MakeUpper();
    // The first test finds the word anywhere in the class name, in either case; the other two
    // compare the whole name. For these controls dialog handling comes before the shortcuts, so
    // letters typed into an edit field do not set off commands.
    if (upper.Find(u"KEYBOARDPROXY") >= 0 || cls.CompareNoCase(u"Edit") == 0 ||
        (cls.CompareNoCase(u"Button") == 0 && m_bWantSpacebar)) {
        if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
    }
    // The key codes from VK_LEFT to VK_DOWN run left, up, right, down, so the range covers the
    // four arrows. Together with Tab they move between controls, whatever has the focus.
    if ((key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN)) && ::IsDialogMessageW(m_hWnd, msg)) return TRUE;
    CWnd* main = AfxGetMainWnd();
    // Keys still left go to the program's shortcuts. The space bar on a focused button comes here
    // when m_bWantSpacebar is off, so a shortcut on it works instead of pressing the button.
    if (m_hGlobalAccel && main && ::TranslateAcceleratorW(main->m_hWnd, m_hGlobalAccel, msg)) return TRUE;
    return CView::PreTranslateMessage(msg);
}
