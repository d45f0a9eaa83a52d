// The project document's commands that open view types through the registry, and the
// activation of its first MDI child frame.

#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/win_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

// Shows the wait cursor while a slow view type opens.
class WaitCursor {
public:
    // SetCursor returns the cursor it replaces, and the destructor puts that one back. The wait
    // shape therefore lasts exactly as long as the scope that declares the object, whichever way
    // the scope is left.
    WaitCursor() : m_old(SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(m_old); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_old;
};

// Ctrl without Shift asks for a second, locked window instead of reusing the open one.
BOOL ReuseUnlessCtrl() { return (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0) ? FALSE : TRUE; }

}  // namespace

void CQuorvaneMFCDoc::InitViewCommands() {
    onCommand(ID_VIEW_TRACK, [this] {
        CBaseAppView* focused = GetFocusedAppView();
        if (focused && focused->GetFactory() == LookupAppViewFactory(static_cast<int>(ID_VIEW_TRACK))) return;
        WaitCursor wait;
        OpenAppView(this, ID_VIEW_TRACK, TRUE);
    });
    for (UINT id : {ID_VIEW_EVENT_LIST, ID_VIEW_PIANO_ROLL, ID_VIEW_LYRICS, ID_VIEW_STAFF, ID_VIEW_MEDIA_BROWSER,
                    ID_VIEW_LOOP_CONSTRUCTION}) {
        onCommand(id, [this, id] {
            // The keys are read once, before the view opens, and the one answer serves both uses.
            // A window opened with Ctrl is left as it came up, while a reused one is told to show
            // the current content. A view that failed to open is null and is skipped.
            const BOOL reuse = ReuseUnlessCtrl();
            CAppView* view = OpenAppView(this, id, reuse);
            if (view && reuse) view->ShowCurrentContent();
        });
    }
    onCommand(ID_VIEW_PANEL, [this] { OpenAppView(this, ID_VIEW_PANEL, FALSE); });
    for (UINT id : {ID_VIEW_BIG_TIME, ID_VIEW_NAVIGATOR, ID_VIEW_SURROUND_PANNER, ID_VIEW_VIDEO, ID_VIEW_SYNTH_RACK,
                    ID_VIEW_MARKERS, ID_VIEW_METER_KEY, ID_VIEW_SYSX, ID_VIEW_TEMPO, ID_VIEW_FILE_INFO}) {
        onCommand(id, [this, id] { OpenAppView(this, id, TRUE); });
    }
    onCommand(ID_VIEW_CONSOLE, [this] {
        WaitCursor wait;
        OpenAppView(this, ID_VIEW_CONSOLE, TRUE);
    });

    for (UINT id : {ID_VIEW_EVENT_LIST, ID_VIEW_MEDIA_BROWSER}) {
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(!shell::IsTransportRecording()); });
    }
    // Loop construction works on audio: it needs a selected audio event.
    onUpdateCommandUI(ID_VIEW_LOOP_CONSTRUCTION, [this](CCmdUI* ui) {
        // The holder may be null, and the item is then greyed like one without a selected audio
        // event.
        ISelectionHolder* holder = GetSelectionHolder();
        ui->Enable(!shell::IsTransportRecording() && holder && holder->HasSelectedAudioEvents());
    });
    for (UINT id : {ID_VIEW_PIANO_ROLL, ID_VIEW_LYRICS, ID_VIEW_STAFF}) {
        onUpdateCommandUI(id, [this](CCmdUI* ui) { ui->Enable(GetTrackCount(FALSE) > 0); });
    }
}

void CQuorvaneDoc::ActivateFirstFrame() {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (!main) return;
    // If the active child already shows this document it stays in front, even when it is not the
    // document's first window.
    if (CMDIChildWnd* active = main->MDIGetActive()) {
        if (CView* view = active->GetActiveView(); view && view->GetDocument() == this) return;
    }
    // A view held by a floating frame fails the cast and is passed over, because such a frame is
    // no MDI child. A document with nothing but floating views therefore activates nothing.
    for (CView* view : GetViews()) {
        if (auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame())) {
            frame->MDIActivate();
            return;
        }
    }
}
