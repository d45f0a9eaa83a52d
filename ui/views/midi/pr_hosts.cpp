/*
 * Provides the two windows a piano roll can live in, an MDI child and a floating frame, and the
 * factory that chooses between them. Both inherit the shared frame logic and send their messages
 * through one template, which runs that logic before, after or in place of the base class
 * handling. Moving between the two kinds does not convert a window: the state is saved to memory,
 * a new window is created, and the state is loaded into it. For that the document, state and lock
 * option must be fetched before the new window is made. RegisterPianoRollViewType has to run
 * first, as it supplies the pane classes.
 */
#include "ui/views/midi/pr_hosts.h"
#include "ui/views/midi/drum_grid.h"
#include "ui/views/midi/drum_labels.h"
#include "ui/views/midi/pr_keyboard.h"
#include "ui/views/midi/pr_note_grid.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/views/midi/ctrl_label_view.h"
#include "ui/views/midi/ctrl_view.h"
#include "ui/views/midi/pr_track_list.h"

namespace {

const CRuntimeClass kPianoRollMDIFrameClass("CPianoRollViewMDIFrame",
                                            []() -> CWnd* { return new CPianoRollViewMDIFrame; });
const CRuntimeClass kPianoRollFloatingFrameClass("CPianoRollViewFloatingFrame", []() -> CWnd* {
    return new CPianoRollViewFloatingFrame;
});

// A GUID is 16 bytes without padding, so comparing the memory compares the value.
bool PrSameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The messages both hosts hand to the frame logic around their base handling.
template <class Base>
LRESULT PrHostWindowProc(Base* host, CPianoRollViewFrame* frame, UINT message, WPARAM wParam,
                         LPARAM lParam, LRESULT (*base)(Base*, UINT, WPARAM, LPARAM)) {
    // The base argument calls the host's base class directly. For each message the order of that
    // call and the frame's own step is deliberate, so a new case has to decide which goes first.
    switch (message) {
        case WM_CREATE: {
            // The base creates the window first, and the frame's set-up builds on it. A result of
            // -1 means creation failed; it is passed on at once, and OnHostCreate is not run.
            const LRESULT result = base(host, message, wParam, lParam);
            if (result == -1)
                return -1;
            return frame->OnHostCreate();
        }
        case WM_SETFOCUS: {
            // The base hands the focus on first; the pane of the current track then takes it.
            const LRESULT result = base(host, message, wParam, lParam);
            frame->OnHostSetFocus();
            return result;
        }
        case WM_NOTIFY: {
            // The toolbar's drop-downs and the pattern button's tooltip are the frame's.
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // Only 0 ends the handling here. The snap button's drop-down opens its dialog and
            // returns 1, so that notification still reaches the base.
            if (header && frame->OnToolbarNotify(header) == 0)
                return 0;
            // For a toolbar tooltip idFrom is the command id of the button. Other buttons, and a
            // pattern button without a text resource, get their text from the base.
            if (header && header->code == TTN_GETDISPINFOW &&
                header->idFrom == ID_PR_TOOL_PATTERN) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
                CString text;
                if (frame->GetPatternToolTip(text)) {
                    // szText holds 80 characters, one of them for the terminator. A text of 100
                    // characters is cut to 79, and a shorter one is copied whole.
                    const int n = std::min(text.GetLength(), 79);
                    std::memcpy(info->szText, text.GetString(), sizeof(WCHAR) * static_cast<std::size_t>(n));
                    info->szText[n] = 0;
                    info->lpszText = info->szText;
                    // Raises the tooltip window without moving, resizing or activating it.
                    if (host->m_hWnd && header->hwndFrom)
                        ::SetWindowPos(header->hwndFrom, HWND_TOP, 0, 0, 0, 0,
                                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                    return 0;
                }
            }
            return base(host, message, wParam, lParam);
        }
        case WM_CONTEXTMENU:
            // The coordinate macros keep the sign, which matters on a monitor to the left of or
            // above the main one, where screen coordinates are negative.
            if (frame->OnToolbarContextMenu(reinterpret_cast<HWND>(wParam),
                                            POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
                return 0;
            return base(host, message, wParam, lParam);
        case WM_INITMENUPOPUP: {
            // The base handles the popup while a file submenu still holds its placeholder. The
            // patterns are added afterwards, so the base's treatment of the items does not reach
            // them.
            const LRESULT result = base(host, message, wParam, lParam);
            frame->OnPatternMenuPopup(reinterpret_cast<HMENU>(wParam));
            return result;
        }
        // The state is saved before the base handles the message, while the child windows it is
        // read from still exist.
        case WM_DESTROY:
            // The window's state becomes the view type's defaults for the next piano roll.
            frame->SaveViewData();
            return base(host, message, wParam, lParam);
        default:
            return base(host, message, wParam, lParam);
    }
}

// The frame's state as switching kinds carries it (mode 0: with the track list).
std::vector<std::uint8_t> PrSavedState(CPianoRollViewFrame* frame) {
    // An empty result stands for any failure, whether creating the stream or saving. PrLoadInto
    // then does nothing, and the new window keeps its own defaults.
    std::vector<std::uint8_t> out;
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf())))
        return out;
    {
        CFile file(stream.Get());
        if (!frame->SaveState(&file, kStateProjectData))
            return out;
    }
    platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}

// The piano roll of the document that is not `old`, made last.
CPianoRollViewFrame* PrNewestFrame(CDocument* doc, CPianoRollViewFrame* old) {
    // Goes through all views and keeps the last match, relying on new views being at the end of
    // the list. The old frame is only compared by address and not dereferenced, so the pointer may
    // belong to a window that is already gone. Null is returned if there is no other piano roll.
    CPianoRollViewFrame* found = nullptr;
    for (CView* v : doc->GetViews()) {
        auto* frame = dynamic_cast<CPianoRollViewFrame*>(v->GetParentFrame());
        if (frame && frame != old)
            found = frame;
    }
    return found;
}

// The old window's lock option (the check mark of its system menu's lock item).
std::uint32_t PrLockState(CPianoRollViewFrame* frame) {
    // A host that is not an application frame has no lock option and counts as 0.
    auto* app = dynamic_cast<CBaseAppFrame*>(frame->GetHostWindow());
    return app ? app->GetLockState() : 0;
}

// Reads the carried state into the new window, gives it the old window's lock option and puts
// it at the target rectangle.
void PrLoadInto(CPianoRollViewFrame* frame, const std::vector<std::uint8_t>& bytes,
                std::uint32_t lock, const RECT* rect) {
    // Accepts a null frame, which is what PrNewestFrame returns when it finds none.
    if (!frame || bytes.empty())
        return;
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf())))
        return;
    CFile file(stream.Get());
    // The result is not checked: the lock option and the position are applied even if the state
    // could not be read.
    frame->LoadState(&file, &kPianoRollViewTypeGuid, static_cast<std::uint32_t>(bytes.size()),
                     kStateProjectData);
    CWnd* host = frame->GetHostWindow();
    if (auto* app = dynamic_cast<CBaseAppFrame*>(host))
        app->SetLockState(lock);
    // This has to follow LoadState, since the state carries the old window's placement and would
    // otherwise move the new window away from its target.
    if (rect && host && host->GetSafeHwnd())
        ::SetWindowPos(host->m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left,
                       rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CPianoRollViewFactory::GetFrameClass(const GUID* host) {
    // A null host stands for the factory's default. Only the floating GUID selects the floating
    // frame; any other value gives the MDI child.
    const GUID& kind = host ? *host : GetDefaultHost();
    return PrSameGuid(kind, kFloatingHostGuid) ? &kPianoRollFloatingFrameClass
                                               : &kPianoRollMDIFrameClass;
}

const CRuntimeClass* CPianoRollViewFactory::GetViewClass() {
    // Until the pane classes are registered there is no piano roll class, and the empty pane is
    // looked up by name instead.
    const CRuntimeClass* view = GetPianoRollPaneClass(PianoRollPane::PianoRoll);
    return view ? view : CRuntimeClass::FromName("CEmptyPaneView");
}

CPianoRollViewFactory* GetPianoRollViewFactory() {
    // There is one factory, created on first use. Its address stays valid until the program ends,
    // so it can be registered and passed around without ownership.
    static CPianoRollViewFactory factory;
    return &factory;
}

BOOL RegisterPianoRollViewType() {
    // The pane classes are set before the factory is registered, so a window created through it
    // finds them in place.
    SetPianoRollPaneClass(PianoRollPane::PianoRoll, CPianoRollView::Class());
    SetPianoRollPaneClass(PianoRollPane::Keyboard, CPianoRollLabelView::Class());
    SetPianoRollPaneClass(PianoRollPane::ControllerLabels, CControllerLabelView::Class());
    SetPianoRollPaneClass(PianoRollPane::Controller, CControllerView::Class());
    SetPianoRollPaneClass(PianoRollPane::DrumLabels, CDrumLabelView::Class());
    SetPianoRollPaneClass(PianoRollPane::DrumGrid, CDrumGridView::Class());
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_PIANO_ROLL), GetPianoRollViewFactory());
}

CBaseAppViewFactory* CPianoRollViewFrame::GetFactory() {
    return GetPianoRollViewFactory();
}

// ---------------------------------------------------------------- MDI host

CPianoRollViewMDIFrame::CPianoRollViewMDIFrame()
    : CLockingChildFrame(158, TRUE), CPianoRollViewFrame(this) {
    SetViewTypeGuid(&kPianoRollViewTypeGuid);
    // Only the MDI piano roll offers the grid following the snap.
    SetGridFollowsSnapCommand(TRUE);
    SetOwnerFrame(this);
}

CPianoRollViewMDIFrame::~CPianoRollViewMDIFrame() = default;

BOOL CPianoRollViewMDIFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra,
                                      AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The shared frame logic gets commands first, and the base class sees only what it leaves.
    if (RouteCommand(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // The system menu's float item stays enabled in a piano roll.
    if (nID == ID_FRAME_FLOAT && nCode == CN_UPDATE_COMMAND_UI && pExtra) {
        static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
        return TRUE;
    }
    return CLockingChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Replaces this MDI window by a floating one at the given rectangle. Everything needed later is
// copied into locals first, because creating the new window ends this one. Without a document, or
// if floating fails, the window stays as it is.
void CPianoRollViewMDIFrame::FloatAt(const RECT* rect) {
    CView* pane = GetMainView();
    CDocument* doc = pane ? pane->GetDocument() : nullptr;
    if (!doc)
        return;
    const std::vector<std::uint8_t> state = PrSavedState(this);
    const std::uint32_t lock = PrLockState(this);
    CPianoRollViewFrame* old = this;
    // The old window is gone once the new one exists; nothing of this object is used after.
    if (!FloatView(GetPianoRollViewFactory(), rect, kFloatingHostGuid))
        return;
    PrLoadInto(PrNewestFrame(doc, old), state, lock, rect);
}

BOOL CPianoRollViewMDIFrame::PreTranslateMessage(MSG* pMsg) {
    // The shared logic may consume a key or mouse message before the base class translates it.
    if (PreTranslateFrameMessage(pMsg))
        return TRUE;
    return CLockingChildFrame::PreTranslateMessage(pMsg);
}

BOOL CPianoRollViewMDIFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) {
    // Creation succeeds only if CreatePanes returns exactly TRUE; another nonzero result counts as
    // failure too.
    return CreatePanes(pContext) == TRUE;
}

LRESULT CPianoRollViewMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The lambda names the base class explicitly. A plain virtual call would come back to this
    // function and recurse without end.
    return PrHostWindowProc<CPianoRollViewMDIFrame>(
        this, this, message, wParam, lParam,
        [](CPianoRollViewMDIFrame* self, UINT m, WPARAM w, LPARAM l) {
            return self->CLockingChildFrame::WindowProc(m, w, l);
        });
}

// ---------------------------------------------------------------- floating host

CPianoRollViewFloatingFrame::CPianoRollViewFloatingFrame()
    : CFloatingFrame(), CPianoRollViewFrame(this) {
    SetViewTypeGuid(&kPianoRollViewTypeGuid);
    SetOwnerFrame(this);
}

CPianoRollViewFloatingFrame::~CPianoRollViewFloatingFrame() = default;

BOOL CPianoRollViewFloatingFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra,
                                           AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (RouteCommand(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return CFloatingFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Docks the floating window into the MDI frame. Both MDI GUIDs lead to the same kind of child
// window, while any other host, a null one or a missing document is left to the base class.
void CPianoRollViewFloatingFrame::AttachToHost(const GUID* host) {
    CView* pane = GetMainView();
    CDocument* doc = pane ? pane->GetDocument() : nullptr;
    if (!doc || !host || !(PrSameGuid(*host, kMdiMainHostGuid) || PrSameGuid(*host, kMdiHostGuid))) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // The window's screen rectangle is fitted to the MDI client area before docking. The same
    // rectangle is used again after loading, because the saved placement describes the floating
    // window.
    FitFloatingRectToMDIClient(&r);
    // State and lock option are read while this window still exists. After DockView only locals
    // are used, as in FloatAt.
    const std::vector<std::uint8_t> state = PrSavedState(this);
    const std::uint32_t lock = PrLockState(this);
    CPianoRollViewFrame* old = this;
    if (!DockView(GetPianoRollViewFactory(), &r, kMdiHostGuid))
        return;
    PrLoadInto(PrNewestFrame(doc, old), state, lock, &r);
}

BOOL CPianoRollViewFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    if (PreTranslateFrameMessage(pMsg))
        return TRUE;
    return CFloatingFrame::PreTranslateMessage(pMsg);
}

BOOL CPianoRollViewFloatingFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) {
    return CreatePanes(pContext) == TRUE;
}

LRESULT CPianoRollViewFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Same arrangement as in the MDI host, with the floating frame's window procedure as the base.
    return PrHostWindowProc<CPianoRollViewFloatingFrame>(
        this, this, message, wParam, lParam,
        [](CPianoRollViewFloatingFrame* self, UINT m, WPARAM w, LPARAM l) {
            return self->CFloatingFrame::WindowProc(m, w, l);
        });
}
