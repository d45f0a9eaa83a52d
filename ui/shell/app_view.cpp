/*
 * Opens and finds the application's views of a document, and loads window layouts under two user
 * options. OpenAppView goes from a command to a registered factory, then to an existing or new
 * view, and finally passes on saved view data and sets the frame's state. The track queries start
 * from a document's views and climb their parent windows to the enclosing app view. Layout options
 * live in one shared record that LoadWindowLayoutOptions fills from the registry, so it must run
 * before stored choices take effect.
 */
#include "ui/shell/app_view.h"

#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr const WCHAR* kViewsKey = u"Views";
constexpr const WCHAR* kLayoutsKey = u"Window Layouts";

// Both options start as TRUE, which holds until LoadWindowLayoutOptions or a setter replaces them.
struct LayoutOptions {
    BOOL loadFromWrk = TRUE;
    BOOL closeOld = TRUE;
};

// The static local is built on first use and the reference leads to the same record every time, so
// a change made by one function is seen by the others.
LayoutOptions& Options() {
    static LayoutOptions options;
    return options;
}

CString& OpeningPanelName() {
    static CString name;
    return name;
}

// The type's GUID as text is the value name under "Views". LoadSettings and SaveSettings both use
// it, so they must go on sharing this one form.
CString FactoryTypeName(CBaseAppViewFactory* factory) {
    GUID type{};
    factory->GetViewTypeGuid(&type);
    return GuidToString(type);
}

// Holds the main window's drawing while views come and go, so the user sees only the result.
class MainWindowUpdateLock {
public:
    // The handle is taken once, so the destructor releases the same window even if the main window
    // changes meanwhile. Without a main window it is null and the lock does nothing.
    MainWindowUpdateLock() : m_wnd(AfxGetMainWnd() ? AfxGetMainWnd()->GetSafeHwnd() : nullptr) {
        if (m_wnd) ::SendMessageW(m_wnd, WM_SETREDRAW, FALSE, 0);
    }
    ~MainWindowUpdateLock() {
        // The window may be destroyed while the lock is held, hence the test. Turning redraw on
        // again does not repaint what was held back, so the whole window is invalidated as well.
        if (m_wnd && ::IsWindow(m_wnd)) {
            ::SendMessageW(m_wnd, WM_SETREDRAW, TRUE, 0);
            ::InvalidateRect(m_wnd, nullptr, TRUE);
        }
    }
    // A copy would have its own destructor and turn drawing on again while the first lock is still
    // in force.
    MainWindowUpdateLock(const MainWindowUpdateLock&) = delete;
    MainWindowUpdateLock& operator=(const MainWindowUpdateLock&) = delete;

private:
    HWND m_wnd;
};

// The app views of the document's views, in the document's view order.
std::vector<CAppView*> DocAppViews(CDocument* doc) {
    std::vector<CAppView*> out;
    for (CView* v : doc->GetViews()) {
        // Several document views can lie in one app view. If two lie in X and one in Y, the result
        // is X, Y: the search below drops the repeat and keeps the order of first appearance.
        if (auto* app = dynamic_cast<CAppView*>(FindAppViewOfWindow(v))) {
            bool listed = false;
            for (CAppView* o : out) listed = listed || o == app;
            if (!listed) out.push_back(app);
        }
    }
    return out;
}

bool IsFloating(CAppView* view) {
    return dynamic_cast<CBaseAppDockingFrame*>(view->GetOwnerFrame()) != nullptr || !view->GetMDIChildFrame();
}

}  // namespace

// A text that does not parse as a GUID leaves the factory's current host alone. The base class
// loads its own settings in either case, and its result is the one returned.
BOOL CAppViewFactory::LoadSettings() {
    CAppRegKey key(kViewsKey, 0, kRegRootCurrentUser, FALSE);
    CString text;
    key.GetString(FactoryTypeName(this).GetString(), u"", &text);
    GUID host{};
    if (GuidFromString(text, &host)) SetDefaultHost(host);
    return CBaseAppViewFactory::LoadSettings();
}

BOOL CAppViewFactory::SaveSettings() {
    CAppRegKey key(kViewsKey, 1, kRegRootCurrentUser, FALSE);
    key.SetString(FactoryTypeName(this).GetString(), GuidToString(GetDefaultHost()).GetString());
    return CBaseAppViewFactory::SaveSettings();
}

// Collects into a local set first, so the emptiness test concerns this call alone and not what ids
// already held. Existing entries in ids are kept.
BOOL CAppView::CollectTrackIds(CDocument* doc, CSet<std::int32_t>* ids) {
    CSet<std::int32_t> tracks;
    if (!CollectTracks(&tracks, TRUE) || tracks.GetCount() == 0) {
        // The test against this avoids asking the same view a second time when it is itself the
        // document's app view.
        if (CAppView* docView = FindDocAppView(doc); docView && docView != this) docView->CollectTracks(&tracks, TRUE);
    }
    // A null ids is allowed; the result is TRUE then too, as it is when no track was found.
    if (ids) {
        for (int i = 0; i < tracks.GetCount(); ++i) ids->Add(tracks.GetAt(i));
    }
    return TRUE;
}

CAppView* FindDocAppView(CDocument* doc) {
    if (!doc) return nullptr;
    for (CView* v : doc->GetViews()) {
        // Climbs from the view's own window, testing each one for an app view before testing for
        // an MDI frame. Reaching a frame ends the climb for this view only, and the next view is
        // tried.
        for (HWND h = v->GetSafeHwnd(); h; h = ::GetParent(h)) {
            // The permanent lookup returns only windows that already have a C++ object and makes
            // no temporary wrapper, so null is normal here and the climb goes on.
            CWnd* w = CWnd::FromHandlePermanent(h);
            if (auto* app = dynamic_cast<CAppView*>(w)) return app;
            if (dynamic_cast<CMDIChildWnd*>(w) || dynamic_cast<CMDIFrameWnd*>(w)) break;
        }
    }
    return nullptr;
}

BOOL AskDocAppView(CDocument* doc, CSet<std::int32_t>* tracks, BOOL all) {
    CAppView* view = FindDocAppView(doc);
    return (view && view->CollectTracks(tracks, all) > 0) ? TRUE : FALSE;
}

CAppView* OpenAppView(CDocument* doc, UINT command, BOOL reuse) {
    auto* project = dynamic_cast<CQuorvaneMFCDoc*>(doc);
    if (!project) return nullptr;
    CBaseAppViewFactory* factory = LookupAppViewFactory(static_cast<int>(command));
    if (!factory) return nullptr;
    BOOL maximized = FALSE;
    // Asked before any view is created, because opening one can change the active child and its
    // state.
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd())) main->MDIGetActive(&maximized);

    // Must be worked out before creation; afterwards the new view would count as one that was
    // already open.
    bool hadViewOfType = false;
    for (CAppView* v : DocAppViews(doc)) hadViewOfType = hadViewOfType || v->GetFactory() == factory;

    const GUID host = factory->GetDefaultHost();
    CAppView* view = nullptr;
    bool created = false;
    // For a type limited to one view per document, reuse has no say: an open view is returned even
    // when the caller asked for a new one.
    if (factory->IsOneViewPerDocument()) {
        if (hadViewOfType) {
            view = dynamic_cast<CAppView*>(factory->GetOpenView(project));
            if (!view) return nullptr;
        } else {
            view = dynamic_cast<CAppView*>(factory->CreateView(project, &host));
            if (!view) return nullptr;
            created = true;
        }
    } else {
        if (reuse) {
            for (CAppView* v : DocAppViews(doc)) {
                if (v->GetViewCommandId() != static_cast<int>(command)) continue;
                // A locked frame is passed over, so the view in it stays as the user has it and
                // another one is found or created.
                if (v->GetOwnerFrame() && v->GetOwnerFrame()->GetLockState() != 0) continue;
                view = v;
                break;
            }
        }
        if (!view) {
            view = dynamic_cast<CAppView*>(factory->CreateView(project, &host));
            if (!view) return nullptr;
            created = true;
            // A view opened expressly as new is locked at once. For example, opening with reuse
            // FALSE and then with TRUE does not return the first view while its lock lasts.
            if (!reuse && view->GetOwnerFrame()) view->GetOwnerFrame()->SetLockState(1);
        }
    }

    MainWindowUpdateLock lock;
    // Looked for only when this document had no view of the type before. A further view of a type
    // already open here finds null, and so saves nothing below.
    CBaseAppView* other = (created && !hadViewOfType) ? FindViewOfFactory(factory, view) : nullptr;
    // A created view with no open one of its type to take the state from saves nothing: its
    // fresh defaults would overwrite the state the last closed window of the type stored.
    if (other)
        other->SaveViewData();
    else if (!created)
        view->SaveViewData();
    // Comes after the save above, so a new view starts from the state just stored by the other
    // open view.
    if (created) view->LoadViewData();
    // A floating view has no place among the maximised MDI children, so it takes the other branch
    // even when the active child was maximised.
    if (maximized && !IsFloating(view)) {
        // Restored, maximised and made the active child.
        view->SetFrameState(3);
        view->SetFrameState(0);
    } else {
        view->SetFrameState(1);
    }
    return view;
}

// Old views are closed before loading, since closing afterwards would take the new windows too.
// With closeOld on, keep FALSE replaces the open views and keep TRUE adds the layout's windows to
// them.
BOOL LoadLayoutFile(CDocument* doc, const CString& path, BOOL keep) {
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    if (!base) return FALSE;
    MainWindowUpdateLock lock;
    if (Options().closeOld && !keep) CloseViewsOfDocument(base);
    return LoadWindowLayout(base, path);
}

// The caller's string stays trimmed even when the answer is FALSE. " take 1 " becomes "take 1" and
// passes, "a/b" fails, and a name of blanks alone fails once trimmed.
BOOL IsValidFileName(CString& name) {
    name.Trim();
    if (name.IsEmpty()) return FALSE;
    static constexpr const WCHAR* kForbidden = u"\\/:*?<>|\"";
    for (int i = 0; i < name.GetLength(); ++i) {
        for (const WCHAR* c = kForbidden; *c; ++c) {
            if (name[i] == *c) return FALSE;
        }
    }
    return TRUE;
}

CAppView* OpenVideoView(CDocument* doc) { return OpenAppView(doc, ID_VIEW_VIDEO, TRUE); }

void SetOpeningPanelName(const CString& name) { OpeningPanelName() = name; }
const CString& GetOpeningPanelName() { return OpeningPanelName(); }

BOOL LoadWindowLayoutOptions() {
    CAppRegKey key(kLayoutsKey, 0, kRegRootCurrentUser, FALSE);
    Options().loadFromWrk = key.GetDWord(u"LoadFromWrkFiles", 1) != 0 ? TRUE : FALSE;
    Options().closeOld = key.GetDWord(u"OnLoadCloseOld", 1) != 0 ? TRUE : FALSE;
    return TRUE;
}

BOOL GetOnLoadCloseOld() { return Options().closeOld; }
// Changes the option in memory only; StoreWindowLayoutOption also writes it to the registry.
void SetOnLoadCloseOld(BOOL on) { Options().closeOld = on ? TRUE : FALSE; }

void StoreWindowLayoutOption(const WCHAR* name, BOOL on) {
    // A null name is replaced first, because a string cannot be built from a null pointer. A name
    // that matches neither option returns before the key is opened, so no other value can be
    // written through here.
    const std::u16string which(name ? name : u"");
    if (which == u"OnLoadCloseOld") Options().closeOld = on ? TRUE : FALSE;
    else if (which == u"LoadFromWrkFiles") Options().loadFromWrk = on ? TRUE : FALSE;
    else return;
    CAppRegKey key(kLayoutsKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(name, on ? 1 : 0);
}
