#include "ui/shell/key_routing.h"

#include <algorithm>
#include <vector>

#include "interfaces/project_document.h"
#include "platform/system/text.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/view_frames.h"

namespace shell {
namespace {

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool IsModifierKey(WPARAM vk) {
    switch (vk) {
        case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL:
        case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
            return true;
        default:
            return false;
    }
}

// An MDI child frame, or a floating frame of its own; a floating frame embedded in another window
// (the console's inspector in the track view) is part of that window's frame.
bool IsCycleFrame(CFrameWnd* frame) {
    if (dynamic_cast<CMDIChildWnd*>(frame)) return true;
    return dynamic_cast<CFloatingFrame*>(frame) && (::GetWindowLongW(frame->m_hWnd, GWL_STYLE) & WS_CHILD) == 0;
}

// The frame that views cycle through: a view's own frame, or that frame's frame.
CFrameWnd* CycleFrameOf(CWnd* wnd) {
    CFrameWnd* frame = wnd ? wnd->GetParentFrame() : nullptr;
    for (CFrameWnd* f : {frame, frame ? frame->GetParentFrame() : nullptr})
        if (IsCycleFrame(f)) return f;
    return nullptr;
}

// The focus is the window or one of its children.
bool FocusWithin(HWND wnd) {
    for (HWND h = GetFocus(); h; h = ::GetParent(h))
        if (h == wnd) return true;
    return false;
}

// Offers the key to the bindings of a context (skipped while an edit control types it).
bool OfferKey(CKeyBindings& keys, UINT context, HWND frame, const MSG& msg, bool editTypes) {
    if (!keys.SetActiveContext(context, frame)) return false;
    return !editTypes && keys.HandleKeyDown(msg);
}

}  // namespace

bool IsEditFocusWithoutModifiers() {
    const HWND focus = GetFocus();
    if (!focus || Down(VK_CONTROL) || Down(VK_MENU)) return false;
    WCHAR name[261] = {};
    GetClassNameW(focus, name, 261);
    return platform::text::equalNoCase(name, u"Edit");
}

bool IsInModalLoop(HWND wnd, HWND stop) {
    for (HWND h = wnd; h && h != stop; h = ::GetParent(h))
        if (platform::ui::isInModalLoop(h)) return true;
    return false;
}

bool IsInHelpWindow(HWND wnd) {
    for (HWND h = wnd; h; h = ::GetParent(h)) {
        WCHAR name[261] = {};
        GetClassNameW(h, name, 261);
        if (platform::text::equalNoCase(name, u"HH Child") || platform::text::equalNoCase(name, u"HH Parent"))
            return true;
    }
    return false;
}

bool IsInEffectPropsFrame(HWND wnd) {
    CBaseAppViewFactory* props = LookupAppViewFactory(kEffectPropsViewKey);
    if (!props) return false;
    for (HWND h = wnd; h; h = ::GetParent(h)) {
        auto* view = dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(h));
        if (view && view->GetFactory() == props) return true;
    }
    return false;
}

std::optional<BOOL> RouteKeyDown(CQuorvaneApp& app, MSG* msg) {
    CKeyBindings& keys = app.GetKeyBindings();
    const bool editTypes = IsEditFocusWithoutModifiers();
    const bool modifier = IsModifierKey(msg->wParam);
    // A floating frame's keys never reach the main window's accelerators.
    bool floatingKeepsKey = false;
    CBaseAppView* view = GetFocusedAppView();
    if (view && view->GetViewWnd()) {
        CWnd* wnd = view->GetViewWnd();
        CDocument* doc = nullptr;
        if (auto* v = dynamic_cast<CView*>(view->GetMainView())) doc = v->GetDocument();
        const bool project = doc && dynamic_cast<IProjectDocument*>(doc);
        CFrameWnd* frame = view->GetAppParentFrame();
        if (project && !modifier) {
            // A plug-in's property window sees its keys before any binding.
            if (IsInEffectPropsFrame(GetFocus()) && wnd->PreTranslateMessage(msg)) return TRUE;
            // The view's own context first, then the global one.
            if (OfferKey(keys, static_cast<UINT>(view->GetViewCommandId()), frame ? frame->m_hWnd : nullptr, *msg,
                         editTypes))
                return TRUE;
            if (OfferKey(keys, 0, nullptr, *msg, editTypes)) return TRUE;
        }
        // A view that does not take its keys itself gets the application's accelerators.
        if (!view->HandlesKeys() && app.m_hAccelApp && app.m_pMainWnd && FocusWithin(wnd->m_hWnd) &&
            TranslateAcceleratorW(app.m_pMainWnd->m_hWnd, app.m_hAccelApp, msg))
            return TRUE;
        if (CycleViewFrames(app, view, *msg)) return TRUE;
        if (auto* floating = dynamic_cast<CFloatingFrame*>(frame)) {
            if (wnd->PreTranslateMessage(msg) || floating->PreTranslateMessage(msg)) return TRUE;
            floatingKeepsKey = floating->IsFloating() && !IsInModalLoop(GetFocus(), nullptr);
        }
        if (doc && !project) {
            if (floatingKeepsKey) return FALSE;
            return std::nullopt;
        }
    } else if (IsInHelpWindow(GetFocus())) {
        // The help window takes its keys unchanged.
        return FALSE;
    }
    const HWND main = app.m_pMainWnd ? app.m_pMainWnd->m_hWnd : nullptr;
    if (!modifier && !IsInModalLoop(GetFocus(), main) && OfferKey(keys, 0, nullptr, *msg, editTypes)) return TRUE;
    if (floatingKeepsKey) return FALSE;
    return std::nullopt;
}

BOOL CycleViewFrames(CQuorvaneApp& app, CBaseAppView* view, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !view || !view->GetViewWnd()) return FALSE;
    if (!Down(VK_CONTROL) || (msg.wParam != VK_TAB && msg.wParam != VK_F1 + 5)) return FALSE;
    CFrameWnd* current = CycleFrameOf(view->GetViewWnd());
    if (!current) return FALSE;
    // Every view's frame once, in template, document and view order.
    std::vector<CFrameWnd*> frames;
    std::vector<CView*> views;
    for (CDocTemplate* t : app.GetDocTemplates())
        for (CDocument* d : t->GetDocuments())
            for (CView* v : d->GetViews()) {
                views.push_back(v);
                CFrameWnd* f = CycleFrameOf(v);
                if (f && std::find(frames.begin(), frames.end(), f) == frames.end()) frames.push_back(f);
            }
    const auto at = std::find(frames.begin(), frames.end(), current);
    if (at == frames.end()) return FALSE;
    const std::size_t i = static_cast<std::size_t>(at - frames.begin());
    const std::size_t n = frames.size();
    CFrameWnd* next = frames[Down(VK_SHIFT) ? (i + n - 1) % n : (i + 1) % n];
    const auto first = std::find_if(views.begin(), views.end(), [&](CView* v) { return CycleFrameOf(v) == next; });
    if (first == views.end()) return FALSE;
    if (auto* child = dynamic_cast<CMDIChildWnd*>(next)) {
        MDIActivateFrame(child);
    } else {
        // A floating frame activates itself and its view.
        next->ActivateFrame(-1);
        return TRUE;
    }
    ::SetFocus((*first)->m_hWnd);
    return TRUE;
}

}  // namespace shell
