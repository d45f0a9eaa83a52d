/*
 * Wraps a plug-in's page object in the property page protocol. The constructor gets the object
 * from the factory, Activate makes its window, and a dialog's messages reach the object through
 * HostDialogProc, which finds the host in the window's user data. A page object that offers
 * IPlugInPageWindow makes and destroys its window itself; otherwise the factory's template is
 * used. Show, Move, Apply and Deactivate need the window Activate made, and Apply also needs the
 * site from SetPageSite.
 */
#include "pluginruntime/prop_page.h"

#include <cstring>
#include <string_view>

#include "platform/com/task_mem.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/module_dialogs.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "pluginruntime/factory_tables.h"
#include "pluginruntime/filter_core.h"
#include "resources/templates.h"

namespace brindlor {

namespace {

// Tab and the arrows move into the page's controls from the frame around it.
constexpr LONG_PTR kControlParent = 0x00010000;
// Width and height that GetPageInfo reports when no measuring window can be made.
constexpr LONG kUnmeasuredPageSize = 100;

}  // namespace

// A failed status leaves m_page null. Activate, SetObjects and Show use m_page unchecked, so a
// page that failed here must be released, as CreatePropPage does.
CPlugInPropPage::CPlugInPropPage(IPlugInFactory* factory, HRESULT* status)
    : m_factory(static_cast<IPropPageFactory*>(factory)) {
    // Counted before the first return, because the destructor takes one off even when no page
    // object was obtained.
    Counts().objects.fetch_add(1);
    IUnknown* object = m_factory ? m_factory->CreateObject() : nullptr;
    if (!object) {
        *status = E_OUTOFMEMORY;
        return;
    }
    // Held only for the two queries; after the Release below the object lives by the references in
    // m_page and m_windowMaker.
    object->AddRef();
    *status = object->QueryInterface(platform::com::uuidof<IPlugInPage>(),
                                     platform::com::ppvArg(&m_page));
    // The window interface is optional, so its query result is dropped: a null m_windowMaker
    // selects the template dialog.
    if (FAILED(*status))
        m_page = nullptr;
    else
        m_page->QueryInterface(platform::com::uuidof<IPlugInPageWindow>(),
                               platform::com::ppvArg(&m_windowMaker));
    object->Release();
}

// The order matters: the window goes while m_page still exists, since its last messages are passed
// to m_page, and before m_windowMaker, which may be what destroys it.
CPlugInPropPage::~CPlugInPropPage() {
    if (m_page) {
        SetPageSite(nullptr);
        SetObjects(0, nullptr);
    }
    if (m_window)
        DestroyPageWindow(m_window);
    if (m_windowMaker)
        m_windowMaker->Release();
    if (m_page)
        m_page->Release();
    if (m_site)
        m_site->Release();
    Counts().objects.fetch_sub(1);
}

// A site is never replaced directly: a second one is refused until a null call has dropped the
// first, and null without a site is refused too.
HRESULT CPlugInPropPage::SetPageSite(IPropertyPageSite* site) {
    if (site) {
        if (m_site)
            return E_UNEXPECTED;
        site->AddRef();
        m_site = site;
        return S_OK;
    }
    if (!m_site)
        return E_UNEXPECTED;
    m_site->Release();
    m_site = nullptr;
    return S_OK;
}

HWND CPlugInPropPage::MakeWindow(HWND parent, CPlugInPropPage* host) {
    if (m_windowMaker)
        return static_cast<HWND>(m_windowMaker->CreatePageWindow(parent));
    const auto module = static_cast<HINSTANCE>(const_cast<void*>(m_factory->GetInstance()));
    // MAKEINTRESOURCEW takes a 16-bit id, hence the mask: 0x10065 becomes 0x65.
    const auto id = static_cast<std::uintptr_t>(m_factory->GetTemplateId() & 0xFFFF);
    return CreateDialogParamW(module, MAKEINTRESOURCEW(id), parent, &HostDialogProc,
                              reinterpret_cast<LPARAM>(host));
}

HWND CPlugInPropPage::MakeMeasuringWindow() {
    if (HWND window = MakeWindow(GetDesktopWindow(), nullptr))
        return window;
    // The second try works from a template, so it is no use to a page that makes its own window.
    if (m_windowMaker)
        return nullptr;
    // The window layer has no desktop window to hold a child dialog: the template is made
    // once more as a hidden window of its own, whose client area is the template's size.
    const auto module = static_cast<HINSTANCE>(const_cast<void*>(m_factory->GetInstance()));
    const std::uint32_t id = m_factory->GetTemplateId() & 0xFFFF;
    const resources::DialogTemplate* found = platform::ui::FindModuleDialog(module, id);
    if (!found)
        found = resources::findDialog(id);
    if (!found)
        return nullptr;
    // Changed on a copy, so the template found keeps its child style for the dialog that Activate
    // makes.
    resources::DialogTemplate alone = *found;
    alone.style &= ~(WS_CHILD | WS_VISIBLE);
    return CreateDialogIndirectParamW(module, &alone, nullptr, &HostDialogProc, 0);
}

// The counterpart of MakeWindow: whichever side made the window destroys it. The handle is used
// only for a template dialog.
void CPlugInPropPage::DestroyPageWindow(HWND window) {
    if (m_windowMaker)
        m_windowMaker->DestroyPageWindow();
    else
        DestroyWindow(window);
}

LONG_PTR CPlugInPropPage::HostDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // WM_INITDIALOG brings the creation parameter; storing it lets later messages find the
        // host.
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        if (!lParam)
            return TRUE;
    }
    auto* host = reinterpret_cast<CPlugInPropPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Without a host (a measuring window, or the messages that make the window before its
    // WM_INITDIALOG) nothing is handled here: claiming the creation messages would fail
    // the window's creation.
    if (!host || !host->m_page)
        return FALSE;
    return host->m_page->DialogProc(window, message, wParam, lParam);
}

HRESULT CPlugInPropPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (!rect)
        return E_POINTER;
    // A second window would overwrite the handle of the first, which could then no longer be
    // destroyed.
    if (m_window)
        return E_UNEXPECTED;
    m_window = MakeWindow(parent, this);
    if (!m_window)
        return E_OUTOFMEMORY;
    SetWindowLongPtrW(m_window, GWL_EXSTYLE,
                      GetWindowLongPtrW(m_window, GWL_EXSTYLE) | kControlParent);
    // The sink is set before OnActivate, so a change the page reports during that call already
    // reaches SetDirty.
    m_page->SetChangeSink(this);
    m_page->OnActivate();
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CPlugInPropPage::Deactivate() {
    if (!m_window)
        return E_UNEXPECTED;
    // The page can refuse to close: on false its window, sink and style stay as they were.
    if (!m_page->OnDeactivate())
        return E_FAIL;
    m_page->SetChangeSink(nullptr);
    SetWindowLongPtrW(m_window, GWL_EXSTYLE,
                      GetWindowLongPtrW(m_window, GWL_EXSTYLE) & ~kControlParent);
    DestroyPageWindow(m_window);
    m_window = nullptr;
    return S_OK;
}

HRESULT CPlugInPropPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info)
        return E_POINTER;
    const WCHAR* title = m_factory->GetName();
    if (!title)
        return E_UNEXPECTED;
    // One more for the terminator, which the copy below includes: a title of 4 characters takes 5.
    const std::size_t chars = std::u16string_view(title).size() + 1;
    // By the rules of IPropertyPage the caller frees the title with CoTaskMemFree, so it gets a
    // copy and not the factory's own string.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(chars * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, title, chars * sizeof(WCHAR));
    *info = PROPPAGEINFO{};
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = copy;
    info->size = SIZE{kUnmeasuredPageSize, kUnmeasuredPageSize};
    // Measured on a window of its own, made and destroyed at once.
    if (HWND measured = MakeMeasuringWindow()) {
        RECT client{};
        GetClientRect(measured, &client);
        info->size = SIZE{client.right - client.left, client.bottom - client.top};
        DestroyPageWindow(measured);
    }
    return S_OK;
}

// Binds the page to one object or, with a count of 0, unbinds it; two or more are refused. No
// window is needed, so this may come before Activate.
HRESULT CPlugInPropPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 1) {
        if (!objects || !objects[0])
            return E_POINTER;
        if (!m_page->SetObject(objects[0]))
            return E_FAIL;
        return m_page->OnObjectAttached() ? S_OK : E_FAIL;
    }
    if (count == 0)
        return m_page->ReleaseObject() ? S_OK : E_FAIL;
    return E_UNEXPECTED;
}

HRESULT CPlugInPropPage::Show(UINT command) {
    if (!m_window)
        return E_UNEXPECTED;
    // Any other command, such as SW_MAXIMIZE, is refused before the window is touched.
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_window, static_cast<int>(command));
    InvalidateRect(m_window, nullptr, TRUE);
    return m_page->OnShow(static_cast<std::int32_t>(command)) ? S_OK : E_FAIL;
}

HRESULT CPlugInPropPage::Move(const RECT* rect) {
    if (!rect)
        return E_POINTER;
    if (!m_window)
        return E_UNEXPECTED;
    // MoveWindow wants a width and height, not corners: 10, 20, 210, 120 becomes 200 by 100 at 10,
    // 20.
    MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

HRESULT CPlugInPropPage::Apply() {
    if (!m_window || !m_site)
        return E_UNEXPECTED;
    if (!m_page->Apply())
        return E_FAIL;
    // Cleared only after the page has applied its values, so after a failure IsPageDirty still
    // answers S_OK.
    m_dirty = false;
    return S_OK;
}

// Called by the page object through the sink. Without a site only the flag is set, and that counts
// as success.
HRESULT CPlugInPropPage::SetDirty() {
    m_dirty = true;
    return m_site ? m_site->OnStatusChange(PROPPAGESTATUS_DIRTY) : S_OK;
}

// Creation through a slot of the page table.
IUnknown* CreatePropPage(IPlugInFactory* factory, IUnknown* outer, HRESULT* status) {
    if (outer) {
        *status = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    auto* page = new (std::nothrow) CPlugInPropPage(factory, status);
    if (!page) {
        *status = E_OUTOFMEMORY;
        return nullptr;
    }
    // The page starts without a reference. This one goes to the caller, or on failure its release
    // destroys the page and runs the destructor's cleanup.
    page->AddRef();
    if (FAILED(*status)) {
        page->Release();
        return nullptr;
    }
    return static_cast<IPropertyPage*>(page);
}

}  // namespace brindlor
