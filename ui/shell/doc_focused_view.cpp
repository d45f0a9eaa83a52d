// The tracks a selection command takes from the project's views: those the view that owns the
// keyboard focus shows, when that view is one of this document's views other than its first.
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/window.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// The app view a window belongs to: the window itself or one of its parents, up to its child
// frame.
CAppView* AppViewAround(HWND window) {
    for (HWND h = window; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (auto* app = dynamic_cast<CAppView*>(w))
            return app;
        if (dynamic_cast<CMDIChildWnd*>(w) || dynamic_cast<CMDIFrameWnd*>(w))
            return nullptr;
    }
    return nullptr;
}

}  // namespace

bool CQuorvaneMFCDoc::GetFocusedViewSelectedTrackIds(std::vector<std::int32_t>* ids) {
    CAppView* focused = AppViewAround(::GetFocus());
    if (!focused || !ids)
        return false;
    CAppView* first = nullptr;
    bool mine = false;
    for (CView* view : GetViews()) {
        CAppView* app = view ? AppViewAround(view->GetSafeHwnd()) : nullptr;
        if (!app)
            continue;
        if (!first)
            first = app;
        mine = mine || app == focused;
    }
    if (!mine || focused == first)
        return false;
    CSet<std::int32_t> tracks;
    focused->CollectTracks(&tracks, TRUE);
    ids->clear();
    for (int i = 0; i < tracks.GetCount(); ++i)
        ids->push_back(tracks.GetAt(i));
    return true;
}
