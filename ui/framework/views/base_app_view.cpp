#include "ui/framework/views/base_app_view.h"

#include <algorithm>
#include <map>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/menu.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/base_document.h"

namespace {

CViewFactoryRegistry* g_registry = nullptr;

// The menu and key table the main window shows while a view of a type is active, loaded once
// from the type's menu and accelerator resources; whether the type has a menu of its own (else
// its frames show the document template's). A type without a key table of its own gets null
// keys and keeps the template's. The handles live as long as the process.
bool OwnMenuOf(CBaseAppViewFactory* factory, HMENU* menu, HACCEL* keys) {
    struct Own {
        HMENU menu = nullptr;
        HACCEL keys = nullptr;
    };
    static std::map<CBaseAppViewFactory*, Own> loaded;
    auto found = loaded.find(factory);
    if (found == loaded.end()) {
        Own own;
        if (const UINT id = factory->GetMenuId()) own.menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(id));
        if (const UINT id = factory->GetAcceleratorId(); id && own.menu)
            own.keys = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(id));
        found = loaded.emplace(factory, own).first;
    }
    *menu = found->second.menu;
    *keys = found->second.keys;
    return found->second.menu != nullptr;
}
bool g_closingViews = false;
bool g_cascade = true;

constexpr const WCHAR* kViewDataValue = u"View Data";

CString viewTypeKeyName(CBaseAppViewFactory* factory) {
    GUID guid{};
    factory->GetViewTypeGuid(&guid);
    return GuidToString(guid);
}

bool intersects(const RECT& a, const RECT& b) {
    RECT out;
    return IntersectRect(&out, &a, &b) != FALSE;
}

RECT screenRect() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

RECT mdiClientRect(CWnd* child) {
    RECT r{0, 0, 0, 0};
    if (child) ::GetClientRect(::GetParent(child->m_hWnd), &r);
    return r;
}

template <typename Fn>
BOOL forEachFactory(Fn fn) {
    if (!g_registry) return TRUE;
    for (int i = 0; i < g_registry->GetCount(); ++i) {
        if (CBaseAppViewFactory* f = g_registry->GetAt(i); f && !fn(f)) return FALSE;
    }
    return TRUE;
}

}  // namespace

CBaseAppViewFactory::CBaseAppViewFactory() = default;
CBaseAppViewFactory::~CBaseAppViewFactory() = default;

BOOL CBaseAppViewFactory::IsViewType(const GUID* guid) {
    if (!guid) return FALSE;
    GUID mine{};
    GetViewTypeGuid(&mine);
    return std::memcmp(&mine, guid, sizeof(GUID)) == 0 ? TRUE : FALSE;
}

BOOL CBaseAppViewFactory::CanRestore(int source) { return (source == 0 || source == 2) ? TRUE : FALSE; }

CBaseAppView* CBaseAppViewFactory::GetOpenView(CBaseDocument* doc) const {
    CBaseAppView* view = nullptr;
    return m_openViews.Lookup(doc, &view) ? view : nullptr;
}

CBaseAppView* CBaseAppViewFactory::CreateView(CBaseDocument* doc, const GUID* host) {
    if (!doc) return nullptr;
    if (IsOneViewPerDocument()) {
        if (CBaseAppView* existing = GetOpenView(doc)) {
            if (CMDIChildWnd* frame = existing->GetMDIChildFrame()) {
                HWND client = ::GetParent(frame->m_hWnd);
                ::SendMessageW(client, IsIconic(frame->m_hWnd) ? WM_MDIRESTORE : WM_MDIACTIVATE,
                               reinterpret_cast<WPARAM>(frame->m_hWnd), 0);
            }
            return existing;
        }
    }
    CBaseDocTemplate* tmpl = doc->GetDocTemplate();
    if (!tmpl) return nullptr;
    const CRuntimeClass* oldFrame = nullptr;
    const CRuntimeClass* oldView = nullptr;
    tmpl->SwapFrameAndViewClass(GetFrameClass(host), GetViewClass(), &oldFrame, &oldView);
    // A view type with a menu of its own gives the new frame that menu (and its key table).
    HMENU ownMenu = nullptr, oldMenu = nullptr;
    HACCEL ownKeys = nullptr, oldKeys = nullptr;
    const bool swapMenu = OwnMenuOf(this, &ownMenu, &ownKeys);
    if (swapMenu) {
        oldMenu = tmpl->m_hMenuShared;
        oldKeys = tmpl->m_hAccelTable;
        tmpl->m_hMenuShared = ownMenu;
        if (ownKeys) tmpl->m_hAccelTable = ownKeys;
    }
    CFrameWnd* frame = tmpl->CreateNewFrame(doc->GetDocument(), nullptr);
    HWND frameWnd = frame ? frame->m_hWnd : nullptr;
    if (frame) tmpl->InitialUpdateFrame(frame, doc->GetDocument(), FALSE);
    if (swapMenu) {
        tmpl->m_hMenuShared = oldMenu;
        tmpl->m_hAccelTable = oldKeys;
    }
    tmpl->SwapFrameAndViewClass(oldFrame, oldView, nullptr, nullptr);
    if (!frameWnd || !IsWindow(frameWnd)) return nullptr;
    CBaseAppView* view = FindAppViewOfWindow(frame);
    if (view && !view->GetOwnerFrame()) view->SetOwnerFrame(dynamic_cast<CBaseAppFrame*>(frame));
    return view;
}

CBaseAppView::CBaseAppView(void* owner) : m_pOwner(owner) { GetAppViewSet().Add(this); }

CBaseAppView::~CBaseAppView() {
    GetAppViewSet().Remove(this);
    // A factory must not keep a view that is gone.
    forEachFactory([this](CBaseAppViewFactory* f) {
        for (int i = f->m_openViews.GetCount() - 1; i >= 0; --i) {
            if (f->m_openViews.GetAt(i) == this) f->m_openViews.RemoveAt(i);
        }
        return TRUE;
    });
}

CMDIChildWnd* CBaseAppView::GetMDIChildFrame() {
    CWnd* wnd = GetViewWnd();
    for (HWND h = wnd ? wnd->m_hWnd : nullptr; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (dynamic_cast<CMDIFrameWnd*>(w)) return nullptr;
        if (auto* child = dynamic_cast<CMDIChildWnd*>(w)) return child;
    }
    return nullptr;
}

CFrameWnd* CBaseAppView::GetAppParentFrame() {
    CWnd* wnd = GetViewWnd();
    return wnd ? wnd->GetParentFrame() : nullptr;
}

void CBaseAppView::SetOwnerFrame(CBaseAppFrame* frame) { m_pOwnerFrame = frame; }

namespace {
CView* firstViewBelow(HWND parent) {
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (auto* v = dynamic_cast<CView*>(CWnd::FromHandlePermanent(c))) return v;
        if (CView* deeper = firstViewBelow(c)) return deeper;
    }
    return nullptr;
}
}  // namespace

CView* CBaseAppView::GetMainView() {
    CWnd* wnd = GetViewWnd();
    if (auto* v = dynamic_cast<CView*>(wnd)) return v;
    if (dynamic_cast<CFrameWnd*>(wnd)) return firstViewBelow(wnd->m_hWnd);
    CMDIChildWnd* child = GetMDIChildFrame();
    return child ? firstViewBelow(child->m_hWnd) : nullptr;
}

BOOL CBaseAppView::SaveViewData() {
    CBaseAppViewFactory* factory = GetFactory();
    if (!factory) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(&stream))) return FALSE;
    BOOL ok = FALSE;
    {
        CFile file(stream);
        ok = SaveState(&file, 1);
    }
    std::vector<std::uint8_t> bytes;
    if (ok && SUCCEEDED(platform::com::GetMemoryStreamBytes(stream, &bytes)) && !bytes.empty()) {
        CAppRegKey key(viewTypeKeyName(factory).GetString(), 1, kRegRootCurrentUser, FALSE);
        key.SetBinary(kViewDataValue, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    stream->Release();
    return ok;
}

BOOL CBaseAppView::LoadViewData() {
    CBaseAppViewFactory* factory = GetFactory();
    if (!factory) return FALSE;
    CAppRegKey key(viewTypeKeyName(factory).GetString(), 0, kRegRootCurrentUser, FALSE);
    const std::uint32_t size = key.GetBinarySize(kViewDataValue);
    if (size == 0) return FALSE;
    std::vector<std::uint8_t> bytes(size);
    if (key.GetBinary(kViewDataValue, bytes.data(), size) != size) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(bytes, &stream))) return FALSE;
    GUID guid{};
    factory->GetViewTypeGuid(&guid);
    BOOL ok;
    {
        CFile file(stream);
        ok = LoadState(&file, &guid, size, kStateViewData);
    }
    stream->Release();
    return ok;
}

BOOL CBaseAppView::HasViewData() {
    CBaseAppViewFactory* factory = GetFactory();
    if (!factory) return FALSE;
    CAppRegKey key(viewTypeKeyName(factory).GetString(), 0, kRegRootCurrentUser, FALSE);
    return key.GetBinarySize(kViewDataValue) > 0 ? TRUE : FALSE;
}

BOOL CBaseAppView::RegisterWithFactory(CBaseDocument* doc) {
    CBaseAppViewFactory* factory = GetFactory();
    if (!factory || !factory->IsOneViewPerDocument()) return TRUE;
    if (factory->m_openViews.Contains(doc)) return FALSE;
    return factory->m_openViews.Add(doc, this) ? TRUE : FALSE;
}

void CBaseAppView::UnregisterFromFactory(CBaseDocument* doc) {
    CBaseAppViewFactory* factory = GetFactory();
    if (!factory || !factory->IsOneViewPerDocument()) return;
    SaveViewData();
    CBaseAppView* registered = nullptr;
    if (factory->m_openViews.Lookup(doc, &registered) && registered == this) factory->m_openViews.RemoveKey(doc);
}

void CBaseAppView::SetFrameState(int state) {
    if (CMDIChildWnd* frame = GetMDIChildFrame()) {
        HWND client = ::GetParent(frame->m_hWnd);
        const auto w = reinterpret_cast<WPARAM>(frame->m_hWnd);
        switch (state) {
            case 1:
                ::SendMessageW(client, WM_MDIRESTORE, w, 0);
                ::SendMessageW(client, WM_MDIACTIVATE, w, 0);
                break;
            case 3:
                ::SendMessageW(client, WM_MDIRESTORE, w, 0);
                ::SendMessageW(client, WM_MDIMAXIMIZE, w, 0);
                break;
            case 2:
                ::ShowWindow(frame->m_hWnd, SW_MINIMIZE);
                ::SendMessageW(client, WM_MDIACTIVATE, w, 0);
                break;
            default: ::SendMessageW(client, WM_MDIACTIVATE, w, 0); break;
        }
        return;
    }
    CFrameWnd* frame = GetAppParentFrame();
    if (!frame) return;
    static constexpr int kShow[] = {SW_SHOW, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    ::ShowWindow(frame->m_hWnd, (state >= 0 && state <= 3) ? kShow[state] : SW_SHOW);
}

CSet<CBaseAppView*>& GetAppViewSet() {
    static CSet<CBaseAppView*> set{16};
    return set;
}

CBaseAppView* GetActiveAppView() {
    CFrameWnd* frame = platform::ui::lastActivatedFrame();
    CView* view = frame ? frame->GetActiveView() : nullptr;
    return view ? FindAppViewOfWindow(view) : nullptr;
}

CDocument* GetActiveViewDocument() {
    CBaseAppView* view = GetActiveAppView();
    CView* main = view ? view->GetMainView() : nullptr;
    return main ? main->GetDocument() : nullptr;
}

CBaseDocument* GetActiveBaseDocument() { return dynamic_cast<CBaseDocument*>(GetActiveViewDocument()); }

CBaseAppView* FindAppViewOfWindow(CWnd* wnd) {
    if (!wnd || !wnd->m_hWnd) return nullptr;
    auto of = [](HWND h) { return h ? dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(h)) : nullptr; };
    if (auto* v = dynamic_cast<CBaseAppView*>(wnd)) return v;
    if (auto* v = of(::GetParent(wnd->m_hWnd))) return v;
    if (CFrameWnd* frame = wnd->GetParentFrame()) {
        if (auto* v = dynamic_cast<CBaseAppView*>(frame)) return v;
    }
    for (HWND c = ::GetWindow(wnd->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (auto* v = of(c)) return v;
    }
    return nullptr;
}

CBaseAppView* GetFocusedAppView() {
    for (HWND h = GetFocus(); h; h = ::GetParent(h)) {
        if (auto* v = dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(h))) return v;
    }
    return nullptr;
}

CBaseAppView* FindViewOfFactory(CBaseAppViewFactory* factory, CBaseAppView* skip) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (!main || !main->m_hWndMDIClient) return nullptr;
    for (HWND c = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        CBaseAppView* view = FindAppViewOfWindow(CWnd::FromHandle(c));
        if (view && view != skip && view->GetFactory() == factory) return view;
    }
    return nullptr;
}

BOOL LoadAllFactorySettings(CViewFactoryRegistry* registry) {
    g_registry = registry;
    return forEachFactory([](CBaseAppViewFactory* f) { return f->LoadSettings(); });
}

BOOL NotifyFactoriesInitInstance() {
    return forEachFactory([](CBaseAppViewFactory* f) { return f->OnInitInstance(); });
}

BOOL SaveAllFactorySettings() {
    return forEachFactory([](CBaseAppViewFactory* f) { return f->SaveSettings(); });
}

CViewFactoryRegistry* GetViewFactoryRegistry() { return g_registry; }

CBaseAppViewFactory* FindFactoryOfViewType(const GUID* guid) {
    CBaseAppViewFactory* found = nullptr;
    forEachFactory([&](CBaseAppViewFactory* f) {
        if (f->IsViewType(guid)) {
            found = f;
            return FALSE;
        }
        return TRUE;
    });
    return found;
}

void CloseViewsOfDocument(CBaseDocument* doc) {
    g_closingViews = true;
    auto& set = GetAppViewSet();
    std::vector<CBaseAppView*> views;
    for (int i = set.GetCount() - 1; i >= 0; --i) views.push_back(set.GetAt(i));
    CDocument* target = doc ? doc->GetDocument() : nullptr;
    for (CBaseAppView* view : views) {
        if (!set.Contains(view)) continue;  // went with an earlier frame
        if (!view->IsClosable()) continue;
        CView* main = view->GetMainView();
        if (!main || !target || main->GetDocument() != target) continue;
        if (CBaseAppFrame* frame = view->GetOwnerFrame()) frame->CloseFrame();
    }
    g_closingViews = false;
}

BOOL IsClosingViews() { return g_closingViews ? TRUE : FALSE; }
BOOL GetPlacementCascade() { return g_cascade ? TRUE : FALSE; }
void SetPlacementCascade(BOOL on) { g_cascade = on != FALSE; }

void FitPlacementToScreen(CBaseAppView* view, WINDOWPLACEMENT* placement) {
    if (!view || !placement) return;
    WINDOWPLACEMENT wp = *placement;
    const RECT screen = screenRect();
    CMDIChildWnd* child = view->GetMDIChildFrame();
    const RECT client = mdiClientRect(child);
    RECT& r = wp.rcNormalPosition;
    auto captionStrip = [&r] {
        RECT c = r;
        InflateRect(&c, -GetSystemMetrics(SM_CYFRAME), -GetSystemMetrics(SM_CYFRAME));
        c.bottom = c.top + GetSystemMetrics(SM_CYCAPTION);
        return c;
    };
    if (child) {
        if (g_cascade) {
            if (CBaseAppView* other = FindViewOfFactory(view->GetFactory(), view)) {
                CMDIChildWnd* otherFrame = other->GetMDIChildFrame();
                WINDOWPLACEMENT owp{};
                if (otherFrame && ::GetWindowPlacement(otherFrame->m_hWnd, &owp) &&
                    owp.rcNormalPosition.left == r.left && owp.rcNormalPosition.top == r.top) {
                    OffsetRect(&r, GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CXFRAME),
                               GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
                    if (r.right > client.right || r.bottom > client.bottom) OffsetRect(&r, -r.left, -r.top);
                }
            }
        }
        const RECT cap = captionStrip();
        if (!intersects(cap, screen) || !intersects(cap, client)) OffsetRect(&r, -cap.left, -cap.top);
        const POINT m = wp.ptMinPosition;
        if (!PtInRect(&client, m)) {
            wp.ptMinPosition = POINT{0, client.bottom - GetSystemMetrics(SM_CYMINIMIZED)};
        }
        if (wp.showCmd == SW_SHOWMAXIMIZED) wp.showCmd = SW_RESTORE;
        ::SetWindowPlacement(child->m_hWnd, &wp);
        return;
    }
    const RECT cap = captionStrip();
    if (!intersects(cap, screen)) OffsetRect(&r, -cap.left, -cap.top);
    if (CFrameWnd* frame = view->GetAppParentFrame()) ::SetWindowPlacement(frame->m_hWnd, &wp);
}

void ApplyWindowPlacement(CBaseAppView* view, CFrameWnd* frame, const WINDOWPLACEMENT* placement) {
    if (!view || !frame || !placement) return;
    WINDOWPLACEMENT wp = *placement;
    RECT& r = wp.rcNormalPosition;
    const RECT screen = screenRect();
    if (CMDIChildWnd* child = view->GetMDIChildFrame()) {
        const RECT client = mdiClientRect(child);
        if (!intersects(r, screen) || !intersects(r, client)) r = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        ::SetWindowPlacement(frame->m_hWnd, &wp);
        return;
    }
    if (!intersects(r, screen)) r = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    if (CFrameWnd* parent = view->GetAppParentFrame()) ::SetWindowPlacement(parent->m_hWnd, &wp);
}

CString GuidToString(const GUID& guid) { return CString(platform::com::formatGuidW(guid).c_str()); }

BOOL GuidFromString(const CString& text, GUID* guid) {
    return (guid && platform::com::parseGuid(std::u16string_view(text.GetString()), guid)) ? TRUE : FALSE;
}
