/*
 * Hosts the mini clips view in an MDI child frame or a floating frame and moves it between the
 * two. The part shared by both frames keeps the frame registered with its document, stores window
 * placement and zooms in a fixed-size record, and handles commands either on its own view or by
 * posting them to the track view's frame. A move saves that record to memory, unregisters and
 * destroys the old frame, then has the document template build the other kind and loads the record
 * into it. State, lock and document must be fetched before the old window goes, because they are
 * reached through it.
 */
#include "ui/views/clips/mini_clips_frames.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "foundation/persist/le_words.h"
#include "foundation/persist/legacy_file.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/commands/selection.h"
#include "ui/framework/views/base_document.h"
#include "ui/views/clips/mini_clips_view.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

// The factory hands out the addresses of these two objects and the document template holds them
// during a swap, so they have static storage.
const CRuntimeClass kNavigatorMdiFrameClass("CRarurezeViewMDIFrame",
                                             []() -> CWnd* { return new CRarurezeViewMDIFrame; });
const CRuntimeClass kNavigatorFloatingFrameClass("CRarurezeFloatingFrame",
                                                  []() -> CWnd* { return new CRarurezeFloatingFrame; });

using le_words::GetU32;
using le_words::PutU32;

// The state record of a frame, through a memory stream.
std::vector<std::uint8_t> SaveToMemory(CRarurezeViewFrame* part) {
    std::vector<std::uint8_t> bytes;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(&stream)))
        return bytes;
    {
        // The inner block ends the file object before the bytes are fetched and the stream
        // reference is released.
        CFile file(stream);
        part->SaveState(&file, 0);
    }
    platform::com::GetMemoryStreamBytes(stream, &bytes);
    stream->Release();
    return bytes;
}

// The counterpart of SaveToMemory. The number of bytes is passed as the record size, so LoadState
// asks for no more than was saved.
void LoadFromMemory(CRarurezeViewFrame* part, const std::vector<std::uint8_t>& bytes) {
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(bytes, &stream)))
        return;
    {
        CFile file(stream);
        part->LoadState(&file, &kNavigatorViewTypeGuid, static_cast<std::uint32_t>(bytes.size()), 0);
    }
    stream->Release();
}

// Makes a new frame of the class for the document, loads the state into it and puts it at the
// rectangle; the template's classes are put back in any case.
template <typename Frame>
Frame* ReopenNavigator(CDocument* doc, const CRuntimeClass* frameClass, const std::vector<std::uint8_t>& state,
                       std::uint32_t lock, const RECT* rect) {
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    CBaseDocTemplate* tmpl = base ? base->GetDocTemplate() : nullptr;
    if (!tmpl)
        return nullptr;
    const CRuntimeClass* oldFrame = nullptr;
    const CRuntimeClass* oldView = nullptr;
    // Has to come before CreateNewFrame, which builds the frame and its view from the classes the
    // template holds at that moment. The previous pair is collected for the second swap at the
    // end.
    tmpl->SwapFrameAndViewClass(frameClass, GetRarurezeViewFactory()->GetViewClass(), &oldFrame, &oldView);
    CFrameWnd* made = tmpl->CreateNewFrame(doc, nullptr);
    auto* frame = dynamic_cast<Frame*>(made);
    // The cast gives null for a frame of another class, and a frame without a window is left
    // alone; neither gets the state.
    if (frame && frame->GetSafeHwnd()) {
        // The order matters: the view gets its initial update before the saved zooms are set on
        // it.
        tmpl->InitialUpdateFrame(frame, doc, TRUE);
        LoadFromMemory(frame, state);
        frame->SetLockState(lock);
        // Comes last because loading the state also applies the saved window placement, which an
        // explicit rectangle has to override. Without a rectangle the saved placement stays in
        // force.
        if (rect)
            ::SetWindowPos(frame->GetSafeHwnd(), nullptr, rect->left, rect->top, rect->right - rect->left,
                           rect->bottom - rect->top, SWP_NOZORDER);
    }
    tmpl->SwapFrameAndViewClass(oldFrame, oldView, nullptr, nullptr);
    return frame;
}

}  // namespace

// ---------------------------------------------------------------- the record

std::array<std::uint8_t, NavigatorStateRecord::kSize> NavigatorStateRecord::ToBytes() const {
    std::array<std::uint8_t, kSize> out{};
    // The fields are laid out one by one as 32-bit words, so the record does not depend on the
    // padding of the structure. Signed coordinates keep their bit pattern: -8 is stored as
    // 0xFFFFFFF8.
    const std::uint32_t words[14] = {version,
                                     placement.length,
                                     placement.flags,
                                     placement.showCmd,
                                     static_cast<std::uint32_t>(placement.ptMinPosition.x),
                                     static_cast<std::uint32_t>(placement.ptMinPosition.y),
                                     static_cast<std::uint32_t>(placement.ptMaxPosition.x),
                                     static_cast<std::uint32_t>(placement.ptMaxPosition.y),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.left),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.top),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.right),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.bottom),
                                     horzZoom,
                                     vertZoom};
    // Word i lands at byte 4 * i, so the last one, vertZoom, starts at byte 52. FromBytes reads
    // the same offsets, and the two have to change together.
    for (int i = 0; i < 14; ++i)
        PutU32(out.data() + 4 * i, words[i]);
    return out;
}

// Reads up to byte 55 without a length check, so the caller must supply a full buffer; LoadState
// pads a shorter record with zeros.
NavigatorStateRecord NavigatorStateRecord::FromBytes(const std::uint8_t* b) {
    NavigatorStateRecord r;
    // Reads word i as a signed number, so 0xFFFFFFF8 becomes -8 again. Window coordinates can be
    // negative, for example left of the primary monitor.
    auto s = [b](int i) { return static_cast<int>(static_cast<std::int32_t>(GetU32(b + 4 * i))); };
    r.version = GetU32(b);
    r.placement.length = GetU32(b + 4);
    r.placement.flags = GetU32(b + 8);
    r.placement.showCmd = GetU32(b + 12);
    r.placement.ptMinPosition = POINT{s(4), s(5)};
    r.placement.ptMaxPosition = POINT{s(6), s(7)};
    r.placement.rcNormalPosition = RECT{s(8), s(9), s(10), s(11)};
    r.horzZoom = GetU32(b + 48);
    r.vertZoom = GetU32(b + 52);
    return r;
}

// ---------------------------------------------------------------- the factory

const CRuntimeClass* CRarurezeViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the current default, which the two conversions below change whenever the
    // user moves the view.
    const GUID chosen = host ? *host : GetDefaultHost();
    if (!host && chosen == GUID_NULL)
        return &kNavigatorMdiFrameClass;
    // Only the floating host gets the floating frame; any other id ends in the MDI frame.
    return chosen == kFloatingHostGuid ? &kNavigatorFloatingFrameClass : &kNavigatorMdiFrameClass;
}

// The class is looked up by name, so it must have been registered before;
// RegisterNavigatorViewType takes care of that order.
const CRuntimeClass* CRarurezeViewFactory::GetViewClass() { return CRuntimeClass::FromName("CMiniClipsView"); }

CRarurezeViewFactory* GetRarurezeViewFactory() {
    // Created on the first call and kept until the program ends, so callers may hold on to the
    // pointer.
    static CRarurezeViewFactory factory;
    return &factory;
}

BOOL RegisterNavigatorViewType() {
    // If the view class cannot be registered, the factory is not registered either, since it could
    // not name a view to create.
    if (!RegisterMiniClipsViewClass())
        return FALSE;
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_NAVIGATOR), GetRarurezeViewFactory());
}

// ---------------------------------------------------------------- the shared frame part

CRarurezeViewFrame::CRarurezeViewFrame(CFrameWnd* owner) : CAppView(nullptr), m_pFrame(owner) {}

CRarurezeViewFrame::~CRarurezeViewFrame() = default;

CView* CRarurezeViewFrame::GetMainView() { return m_pView; }

// Gives null without a view and also for a document of another class.
CBaseDocument* CRarurezeViewFrame::BaseDocument() const {
    return m_pView ? dynamic_cast<CBaseDocument*>(m_pView->GetDocument()) : nullptr;
}

void CRarurezeViewFrame::FormatTitle(CString& title) {
    // Without a view the caller's title is left as it was. A view without a document gives an
    // empty name before the dash.
    if (!m_pView)
        return;
    CDocument* doc = m_pView->GetDocument();
    CString text;
    text.Format(u"%s - %s", doc ? doc->GetTitle().GetString() : u"", LoadResString(CRarurezeViewFactory::kTitleString));
    title = text;
}

BOOL CRarurezeViewFrame::CollectTracks(CSet<std::int32_t>* tracks, BOOL includeSelected) {
    if (!m_pView || !tracks)
        return FALSE;
    // The view works on a vector, so the set is copied into one first, which also shows the view
    // the ids that are already present.
    std::vector<std::int32_t> ids;
    for (int i = 0; i < tracks->GetCount(); ++i)
        ids.push_back(tracks->GetAt(i));
    const std::size_t before = ids.size();
    const BOOL ok = m_pView->CollectTargetTracks(includeSelected, &ids);
    // Only the ids appended by the view go into the set: with 3 ids before and 5 after the call,
    // entries 3 and 4 are added. This happens even if the call reports failure.
    for (std::size_t i = before; i < ids.size(); ++i)
        tracks->Add(ids[i], true);
    return ok;
}

BOOL CRarurezeViewFrame::SaveState(CFile* file, int) {
    NavigatorStateRecord record;
    if (m_pView) {
        // Zooms are stored one higher than they are, which leaves 0 free to mean that none was
        // saved: zoom 0 is written as 1, and LoadState takes the 1 off again.
        record.horzZoom = static_cast<std::uint32_t>(m_pView->GetHorizontalZoom() + 1);
        record.vertZoom = static_cast<std::uint32_t>(m_pView->GetVerticalZoom() + 1);
    }
    // GetWindowPlacement expects the length to be set before the call.
    record.placement.length = sizeof(WINDOWPLACEMENT);
    if (m_pFrame && m_pFrame->GetSafeHwnd())
        ::GetWindowPlacement(m_pFrame->GetSafeHwnd(), &record.placement);
    record.placement.length = sizeof(WINDOWPLACEMENT);
    const auto bytes = record.ToBytes();
    file->Write(bytes.data(), NavigatorStateRecord::kSize);
    return TRUE;
}

BOOL CRarurezeViewFrame::LoadState(CFile* file, const GUID*, std::uint32_t size, int) {
    // The zeroed buffer lets a shorter record load: its missing words read as 0. A record of 48
    // bytes ends before both zooms, so the view keeps the ones it has. Of a longer record only the
    // first kSize bytes are read.
    std::array<std::uint8_t, NavigatorStateRecord::kSize> bytes{};
    const std::uint32_t n = std::min<std::uint32_t>(size, NavigatorStateRecord::kSize);
    // Fewer bytes than announced means a truncated file, and then nothing is applied.
    if (file->Read(bytes.data(), n) < n)
        return FALSE;
    const NavigatorStateRecord record = NavigatorStateRecord::FromBytes(bytes.data());
    ApplyPlacement(record.placement);
    if (m_pView) {
        // The track view's extent is taken over first, so that the saved zooms are set on top of
        // it.
        if (m_pView->ReadTrackViewExtent()) {
            m_pView->KeepExtentVisible();
            m_pView->Invalidate(TRUE);
        }
        if (record.horzZoom > 0)
            m_pView->SetHorizontalZoom(static_cast<int>(record.horzZoom) - 1);
        if (record.vertZoom > 0)
            m_pView->SetVerticalZoom(static_cast<int>(record.vertZoom) - 1);
    }
    return TRUE;
}

// Corrects a saved placement whose title bar would lie outside the main window's client area, for
// instance after the main window was made smaller, and then applies it.
void CRarurezeViewFrame::ApplyPlacement(const WINDOWPLACEMENT& saved) {
    if (!m_pFrame || !m_pFrame->GetSafeHwnd())
        return;
    WINDOWPLACEMENT placement = saved;
    // SetWindowPlacement needs the exact structure size, so the length from the record is not
    // relied on.
    placement.length = sizeof(WINDOWPLACEMENT);
    RECT client{0, 0, 0, 0};
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (main && main->m_hWndMDIClient)
        ::GetClientRect(main->m_hWndMDIClient, &client);
    const int f = ::GetSystemMetrics(SM_CYFRAME);
    const int c = ::GetSystemMetrics(SM_CYCAPTION);
    // Works out the title bar strip: the saved rectangle without its border, cut to the caption's
    // height. With a border of 4 and a caption of 20, a window at (100, 50) has its strip from y =
    // 54 to y = 74.
    RECT caption = placement.rcNormalPosition;
    ::InflateRect(&caption, -f, -f);
    caption.bottom = caption.top + c;
    RECT meet{};
    // If no part of the strip is visible, the window could not be dragged back, so it is moved
    // until the strip begins at the client origin. A 300 pixel wide window at (-500, 30) with a
    // border of 4 has its strip at (-496, 34) and is shifted to (-4, -4).
    if (!::IntersectRect(&meet, &caption, &client))
        ::OffsetRect(&placement.rcNormalPosition, -caption.left, -caption.top);
    // A minimised position outside the client area is replaced by the lower left corner, one
    // minimised window height above the bottom.
    if (!::PtInRect(&client, placement.ptMinPosition))
        placement.ptMinPosition = POINT{0, client.bottom - ::GetSystemMetrics(SM_CYMINIMIZED)};
    ::SetWindowPlacement(m_pFrame->GetSafeHwnd(), &placement);
}

void CRarurezeViewFrame::RegisterFrame() {
    // The document is remembered so that unregistering reaches the same one without asking the
    // view again.
    m_pRegisteredDoc = BaseDocument();
    if (m_pRegisteredDoc)
        RegisterWithFactory(m_pRegisteredDoc);
}

void CRarurezeViewFrame::UnregisterFrame() {
    // Saves the state under the view type, once.
    if (m_pRegisteredDoc)
        UnregisterFromFactory(m_pRegisteredDoc);
    // Makes a second call harmless. A move unregisters the frame early, and the WM_DESTROY that
    // follows calls this method again.
    m_pRegisteredDoc = nullptr;
}

// Gathers what the next frame needs while this one still exists, then unregisters it. On null the
// frame has stayed registered, and the caller must leave its window alone.
CDocument* CRarurezeViewFrame::LeaveForMove(std::vector<std::uint8_t>* state, std::uint32_t* lock) {
    *state = SaveToMemory(this);
    auto* appFrame = dynamic_cast<CBaseAppFrame*>(m_pFrame);
    *lock = appFrame ? appFrame->GetLockState() : 0;
    CDocument* doc = m_pView ? m_pView->GetDocument() : nullptr;
    if (doc)
        UnregisterFrame();
    return doc;
}

BOOL CRarurezeViewFrame::BindClient() {
    // The main view of a frame has the control id AFX_IDW_PANE_FIRST. If the window there is of
    // another class, the view pointer is left unchanged.
    CWnd* pane = m_pFrame ? m_pFrame->GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)) : nullptr;
    auto* view = dynamic_cast<CMiniClipsView*>(pane);
    if (!view)
        return FALSE;
    view->SetOwnerFrame(m_pFrame);
    m_pView = view;
    return TRUE;
}

// The result tells whether the id belongs to this frame; whether the command can be used now is
// given by enabled alone.
BOOL CRarurezeViewFrame::QueryCommand(UINT id, BOOL* enabled, BOOL* checked) {
    *checked = FALSE;
    // Each zoom step has its own id, counted from the start of the range: at zoom 3 the item
    // kHorzZoomFirst + 3 is the checked one.
    if (id >= kHorzZoomFirst && id <= kHorzZoomLast) {
        *enabled = m_pView ? TRUE : FALSE;
        *checked = m_pView && static_cast<UINT>(m_pView->GetHorizontalZoom()) + kHorzZoomFirst == id ? TRUE : FALSE;
        return TRUE;
    }
    if (id >= kVertZoomFirst && id <= kVertZoomLast) {
        *enabled = m_pView ? TRUE : FALSE;
        *checked = m_pView && static_cast<UINT>(m_pView->GetVerticalZoom()) + kVertZoomFirst == id ? TRUE : FALSE;
        return TRUE;
    }
    if (id == kShowTracks) {
        *enabled = TRUE;
        return TRUE;
    }
    if (std::find(kTrackViewCommands.begin(), kTrackViewCommands.end(), id) == kTrackViewCommands.end())
        return FALSE;
    *enabled = FALSE;
    CMiniClipsView::TrackViewLink link;
    // Without a track view the command is still reported as known, but stays disabled.
    if (!m_pView || !m_pView->FindTrackView(&link))
        return TRUE;
    IProjectDocument* doc = m_pView->GetProjectDocument();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    const bool hasSelection = selection && !selection->IsEmpty();
    // Without strips the count is 0, and the row commands below test the strips pointer as well.
    const std::int32_t visible = link.strips ? link.strips->GetVisibleRowCount(CTVStateManager::kTrackRows) : 0;
    switch (id) {
        case 33746:
        case 33693:
            *enabled = hasSelection ? TRUE : FALSE;
            break;
        case 33748:
        case 33749:
            *enabled = link.strips && visible >= 1 ? TRUE : FALSE;
            break;
        case 33520: {
            CBaseDocument* base = BaseDocument();
            CSeq* seq = doc ? doc->GetSeq() : nullptr;
            CTrack* track = nullptr;
            // Either a selection or a current track is enough here. The current track counts only
            // if its id still leads to a track in the sequence.
            const bool current = base && seq && SUCCEEDED(seq->GetTrackById(base->GetCurrentTrack(), &track)) && track;
            *enabled = hasSelection || current ? TRUE : FALSE;
            break;
        }
        default: {  // 33667: some row is hidden
            // Enabled while fewer rows are visible than exist: 5 of 8 enables it, 8 of 8 does not.
            CSeq* seq = doc ? doc->GetSeq() : nullptr;
            *enabled = link.strips && seq && visible < link.strips->GetRowCount(CTVStateManager::kTrackRows) ? TRUE : FALSE;
            break;
        }
    }
    return TRUE;
}

// TRUE means that the id is one of this frame's, even if there was no view or track view to act
// on.
BOOL CRarurezeViewFrame::RunCommand(UINT id) {
    if (id >= kHorzZoomFirst && id <= kHorzZoomLast) {
        if (m_pView)
            m_pView->SetHorizontalZoom(static_cast<int>(id - kHorzZoomFirst));
        return TRUE;
    }
    if (id >= kVertZoomFirst && id <= kVertZoomLast) {
        if (m_pView)
            m_pView->SetVerticalZoom(static_cast<int>(id - kVertZoomFirst));
        return TRUE;
    }
    if (id == kShowTracks) {
        // The track view's show-tracks dialog over its rows; without a track view nothing.
        CMiniClipsView::TrackViewLink link;
        if (m_pView && m_pView->FindTrackView(&link) && link.frame && link.frame->GetSafeHwnd())
            ::PostMessageW(link.frame->GetSafeHwnd(), WM_COMMAND, id, 0);
        return TRUE;
    }
    if (std::find(kTrackViewCommands.begin(), kTrackViewCommands.end(), id) == kTrackViewCommands.end())
        return FALSE;
    CMiniClipsView::TrackViewLink link;
    // Posted rather than sent, so this call returns at once and the track view's frame runs the
    // command from its message queue.
    if (m_pView && m_pView->FindTrackView(&link) && link.frame && link.frame->GetSafeHwnd())
        ::PostMessageW(link.frame->GetSafeHwnd(), WM_COMMAND, id, 0);
    return TRUE;
}

void CRarurezeViewFrame::InstallCommands(const std::function<void(UINT, std::function<void()>)>& onCmd,
                                         const std::function<void(UINT, std::function<void(CCmdUI*)>)>& onUpdate) {
    std::vector<UINT> ids;
    for (UINT id = kHorzZoomFirst; id <= kHorzZoomLast; ++id)
        ids.push_back(id);
    for (UINT id = kVertZoomFirst; id <= kVertZoomLast; ++id)
        ids.push_back(id);
    ids.push_back(kShowTracks);
    ids.insert(ids.end(), kTrackViewCommands.begin(), kTrackViewCommands.end());
    for (UINT id : ids) {
        // The id is captured by value because the loop variable changes, but this is captured as a
        // pointer, so the handlers must not be called after this part is gone.
        onCmd(id, [this, id] { RunCommand(id); });
        onUpdate(id, [this, id](CCmdUI* ui) {
            BOOL enabled = FALSE, checked = FALSE;
            // The state is worked out anew on every update, so the menu follows changes of
            // selection and track view without any notification.
            QueryCommand(id, &enabled, &checked);
            ui->Enable(enabled);
            ui->SetCheck(checked ? 1 : 0);
        });
    }
}

LRESULT CRarurezeViewFrame::OnFrameMessage(UINT message, const std::function<LRESULT()>& base) {
    if (message == WM_CREATE) {
        // The base runs first, because RegisterFrame finds the document through the view and
        // registers nothing if there is none yet. A result of -1 makes Windows abandon the window
        // and is passed on untouched.
        if (base() == -1)
            return -1;
        SetOwnerFrame(dynamic_cast<CBaseAppFrame*>(m_pFrame));
        RegisterFrame();
        return 0;
    }
    // A parent gets WM_DESTROY before its child windows are destroyed, so the view can still
    // supply its zooms for the saved state. Hence this comes before the base call.
    if (message == WM_DESTROY)
        UnregisterFrame();
    return base();
}

// ---------------------------------------------------------------- the MDI host

CRarurezeViewMDIFrame::~CRarurezeViewMDIFrame() = default;

BOOL CRarurezeViewMDIFrame::ConvertToFloating(const RECT* rect) {
    std::vector<std::uint8_t> state;
    std::uint32_t lock = 0;
    CDocument* doc = LeaveForMove(&state, &lock);
    if (!doc)
        return FALSE;
    // Copied now, so that the caller's rectangle is not read after the frame has been destroyed.
    RECT at{};
    if (rect)
        at = *rect;
    // A frame can delete itself along with its window, so only local variables are used from here
    // on.
    MDIDestroy();
    auto* made = ReopenNavigator<CRarurezeFloatingFrame>(doc, &kNavigatorFloatingFrameClass, state, lock, rect ? &at : nullptr);
    // From now on a request without a host opens the floating frame.
    GetRarurezeViewFactory()->SetDefaultHost(kFloatingHostGuid);
    return made ? TRUE : FALSE;
}

// ---------------------------------------------------------------- the floating host

CRarurezeFloatingFrame::~CRarurezeFloatingFrame() = default;

void CRarurezeFloatingFrame::AttachToHost(const GUID* host) {
    if (host && *host == kMdiMainHostGuid) {
        // Nothing may follow the conversion here, because it can destroy this window; the base
        // class handles the remaining hosts.
        ConvertToMDI(host);
        return;
    }
    CFloatingFrame::AttachToHost(host);
}

BOOL CRarurezeFloatingFrame::ConvertToMDI(const GUID*) {
    // Taken while the window still exists, and in screen coordinates.
    RECT r{};
    ::GetWindowRect(GetSafeHwnd(), &r);
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (main && main->m_hWndMDIClient) {
        // The rectangle in the MDI client's coordinates, kept inside it.
        POINT tl{r.left, r.top};
        ::ScreenToClient(main->m_hWndMDIClient, &tl);
        RECT client{};
        ::GetClientRect(main->m_hWndMDIClient, &client);
        // The size is limited to the client area first, then the corner is clamped so that the
        // whole window fits. In a client 800 wide, a 300 wide window at x = 700 moves to 500; a
        // 1000 wide one is cut to 800 and placed at 0.
        const int w = std::min<int>(r.right - r.left, client.right), h = std::min<int>(r.bottom - r.top, client.bottom);
        tl.x = std::clamp<int>(tl.x, 0, std::max<int>(0, client.right - w));
        tl.y = std::clamp<int>(tl.y, 0, std::max<int>(0, client.bottom - h));
        r = RECT{tl.x, tl.y, tl.x + w, tl.y + h};
    }
    std::vector<std::uint8_t> state;
    std::uint32_t lock = 0;
    CDocument* doc = LeaveForMove(&state, &lock);
    // Without a document there is nothing to reopen, so the floating window stays as it is.
    if (!doc)
        return FALSE;
    // As in the other direction, only locals are used after the window is gone.
    DestroyWindow();
    auto* made = ReopenNavigator<CRarurezeViewMDIFrame>(doc, &kNavigatorMdiFrameClass, state, lock, &r);
    GetRarurezeViewFactory()->SetDefaultHost(kMdiHostGuid);
    return made ? TRUE : FALSE;
}
