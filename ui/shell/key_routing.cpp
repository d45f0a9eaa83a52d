#include "ui/shell/key_routing.h"

#include <algorithm>
#include <vector>

#include "interfaces/project_document.h"
#include "platform/system/text.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/quorvane_app.h"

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

// The MDI child frame that holds a view: its own frame, or that frame's frame.
CMDIChildWnd* ChildFrameOf(CWnd* wnd) {
    CFrameWnd* frame = wnd ? wnd->GetParentFrame() : nullptr;
    if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) return child;
    CFrameWnd* outer = frame ? frame->GetParentFrame() : nullptr;
    return dynamic_cast<CMDIChildWnd*>(outer);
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

std::optional<BOOL> RouteKeyDown(CQuorvaneApp& app, MSG* msg) {
    CKeyBindings& keys = app.GetKeyBindings();
    const bool editTypes = IsEditFocusWithoutModifiers();
    const bool modifier = IsModifierKey(msg->wParam);
    CBaseAppView* view = GetFocusedAppView();
    if (view && view->GetViewWnd()) {
        CDocument* doc = nullptr;
        if (auto* v = dynamic_cast<CView*>(view->GetMainView())) doc = v->GetDocument();
        const bool project = doc && dynamic_cast<IProjectDocument*>(doc);
        if (project && !modifier) {
            CFrameWnd* frame = view->GetAppParentFrame();
            if (OfferKey(keys, static_cast<UINT>(view->GetViewCommandId()), frame ? frame->m_hWnd : nullptr, *msg,
                         editTypes))
                return TRUE;
            if (OfferKey(keys, 0, nullptr, *msg, editTypes)) return TRUE;
        }
        if (CycleViewFrames(app, view, *msg)) return TRUE;
        if (doc && !project) return std::nullopt;
    }
    if (!modifier && OfferKey(keys, 0, nullptr, *msg, editTypes)) return TRUE;
    return std::nullopt;
}

BOOL CycleViewFrames(CQuorvaneApp& app, CBaseAppView* view, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !view || !view->GetViewWnd()) return FALSE;
    if (!Down(VK_CONTROL) || (msg.wParam != VK_TAB && msg.wParam != VK_F1 + 5)) return FALSE;
    CMDIChildWnd* current = ChildFrameOf(view->GetViewWnd());
    if (!current) return FALSE;
    // Every view's frame once, in template, document and view order.
    std::vector<CMDIChildWnd*> frames;
    std::vector<CView*> views;
    for (CDocTemplate* t : app.GetDocTemplates())
        for (CDocument* d : t->GetDocuments())
            for (CView* v : d->GetViews()) {
                views.push_back(v);
                CMDIChildWnd* f = ChildFrameOf(v);
                if (f && std::find(frames.begin(), frames.end(), f) == frames.end()) frames.push_back(f);
            }
    const auto at = std::find(frames.begin(), frames.end(), current);
    if (at == frames.end()) return FALSE;
    const std::size_t i = static_cast<std::size_t>(at - frames.begin());
    const std::size_t n = frames.size();
    CMDIChildWnd* next = frames[Down(VK_SHIFT) ? (i + n - 1) % n : (i + 1) % n];
    const auto first = std::find_if(views.begin(), views.end(), [&](CView* v) { return ChildFrameOf(v) == next; });
    if (first == views.end()) return FALSE;
    if (CMDIFrameWnd* main = next->GetMDIFrame()) main->MDIActivate(next);
    else next->ActivateFrame(-1);
    ::SetFocus((*first)->m_hWnd);
    return TRUE;
}

}  // namespace shell
