// The console window: factory, splitter, shared frame logic and its two hosts.
#include "ui/views/console/mixer_view_frame.h"

#include <algorithm>

#include "foundation/persist/legacy_file.h"
#include "model/seq/seq.h"
#include "platform/com/memory_stream.h"
#include "platform/com/unknown.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/console_state_record.h"
#include "ui/views/console/mixer_bus_view.h"
#include "ui/views/console/mixer_inspector_frame.h"
#include "ui/views/console/mixer_label_view.h"
#include "ui/views/console/mixer_panes.h"

namespace {

// GetFrameClass hands out the addresses of these two objects, so they must last as long as the
// program.
const CRuntimeClass kMixerMDIFrameClass("CMixerViewMDIFrame", []() -> CWnd* { return new CMixerViewMDIFrame; });
const CRuntimeClass kMixerFloatingFrameClass("CMixerViewFloatingFrame",
                                             []() -> CWnd* { return new CMixerViewFloatingFrame; });

// The system's horizontal scroll-bar height, read once.
int ConsoleHScrollHeight() {
    static const int height = ::GetSystemMetrics(SM_CYHSCROLL);
    return height;
}

// The order is tracks, buses, mains, the same as the panes arrays in SaveStateRecord and
// LoadState. ReadRecord gets these sizes to cut the record into pane parts, so a change in order
// or size changes the stored format.
std::array<std::uint32_t, 3> PaneStateSizes() {
    return {CMixerTrackView::kPaneStateBytes, CMixerBaseView::kStateBytes, CMixerBaseView::kStateBytes};
}

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CMixerViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the default one. Any kind other than the floating host gets the MDI frame.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kMixerFloatingFrameClass : &kMixerMDIFrameClass;
}

const CRuntimeClass* CMixerViewFactory::GetViewClass() { return &CMixerTrackView::RuntimeClass(); }

BOOL CMixerViewFactory::IsOlderConsoleGuid(const GUID& guid) {
    return std::find(std::begin(kMixerOlderGuids), std::end(kMixerOlderGuids), guid) != std::end(kMixerOlderGuids)
               ? TRUE
               : FALSE;
}

// Older console GUIDs are accepted as well, which lets LoadState take their records and then
// handle them on a separate path.
BOOL CMixerViewFactory::IsViewType(const GUID* guid) {
    return guid && (*guid == kMixerViewTypeGuid || IsOlderConsoleGuid(*guid)) ? TRUE : FALSE;
}

// The single instance is made on the first call. Registration, moves between hosts and
// NewConsoleOf must all use this same object, because an open console is looked up through the
// factory.
CMixerViewFactory* GetMixerViewFactory() {
    static CMixerViewFactory factory;
    return &factory;
}

BOOL RegisterMixerViewType() {
    // The track view makes the console inspector by class name.
    (void)CMixerViewInspectorFrame::RuntimeClass();
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_CONSOLE), GetMixerViewFactory());
}

// ---------------------------------------------------------------- splitter

CMixerSplitterWnd::CMixerSplitterWnd(CMixerManager* manager, IRecalcLayoutHook* hook)
    : CSplitterWndEx(hook, nullptr, FALSE) {
    m_crColor = SplitterColour();
}

// The first column bar reports no hit, so the label column next to it cannot be dragged to another
// width. Other hits pass through unchanged.
int CMixerSplitterWnd::HitTest(POINT pt) const {
    const int code = CSplitterWndEx::HitTest(pt);
    return code == hSplitterBar1 ? hsNone : code;
}

BOOL CMixerSplitterWnd::CreateScrollBarCtrl(DWORD style, UINT id) {
    // The size box is made here so that it can take the splitter's colour. The splitter owns it
    // through m_pSizeBox, and the base makes the other scroll bars.
    if (id == kSizeBoxId) {
        m_pSizeBox = std::make_unique<CSizeBox>();
        m_pSizeBox->SetBkColor(m_crColor);
        return m_pSizeBox->Create(style, RECT{0, 0, 0, 0}, this, id) && m_pSizeBox->GetSafeHwnd() ? TRUE : FALSE;
    }
    return CSplitterWndEx::CreateScrollBarCtrl(style, id);
}

// ---------------------------------------------------------------- shared frame

CMixerViewFrame::CMixerViewFrame(CFrameWnd* host)
    : CAppView(host), m_manager(this), m_host(host), m_splitter(&m_manager, this) {}

CMixerViewFrame::~CMixerViewFrame() {
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
}

void CMixerViewFrame::FormatTitle(CString& title) {
    title += u" - ";
    title += CString(resources::loadString(kIdsConsoleTitle).c_str());
}

CView* CMixerViewFrame::GetMainView() { return GetTrackPane(); }

BOOL CMixerViewFrame::CreatePanes(CCreateContext* context) {
    if (!m_splitter.CreateStatic(m_host, 1, kColumns, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    const SIZE initial{500, 50};
    const CRuntimeClass* classes[kColumns] = {&CMixerModuleLabelView::RuntimeClass(), &CMixerTrackView::RuntimeClass(),
                                              &CMixerBusView::RuntimeClass(), &CMixerMainsView::RuntimeClass()};
    for (int c = 0; c < kColumns; ++c)
        if (!m_splitter.CreateView(0, c, classes[c], initial, context))
            return FALSE;
    // The label column is five average characters wide, and its minimum equals its width. An
    // average of 6 gives 30; an average of 0 is raised to 1 and gives 5.
    const int labelWidth = 5 * std::max(1, GetDisplayFonts().avgCharWidth);
    m_splitter.SetColumnInfo(0, labelWidth, labelWidth);
    for (int c = 1; c < kColumns; ++c)
        m_splitter.SetColumnInfo(c, kPaneColumnIdeal, kPaneColumnMin);
    // This changes the order on screen to labels, mains, tracks, buses, while the columns keep the
    // index they were created with. The pane getters and the saved widths rely on that: mains is
    // still column 3.
    m_splitter.SetColumnOrder({0, 3, 1, 2});
    // The context has to carry the console's document. Without one the creation fails, although
    // the splitter and its views have been made by then.
    m_pDoc = context ? dynamic_cast<CQuorvaneDoc*>(context->m_pCurrentDoc) : nullptr;
    if (!m_pDoc)
        return FALSE;
    if (CMixerModuleLabelView* labels = GetLabelPane())
        labels->AttachFrame(this, &m_manager);
    // The panes are attached after m_pDoc is set, so a pane that asks the frame for the topology
    // from here on can reach the document.
    for (CMixerBaseView* pane : {GetTrackPane(), GetBusPane(), GetMainsPane()})
        if (pane)
            pane->AttachFrame(this, &m_manager);
    if (CMixerBaseView* tracks = GetTrackPane())
        m_host->SetActiveView(tracks, FALSE);
    // Loaded once and kept for the frame's life; the destructor releases the table.
    if (!m_accelerators)
        m_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kMixerViewAccelerators));
    return TRUE;
}

// The four pane getters return null until the splitter window exists, and also when the column
// holds a view of another class. Callers therefore test the result each time.
CMixerModuleLabelView* CMixerViewFrame::GetLabelPane() const {
    return m_splitter.GetSafeHwnd() ? dynamic_cast<CMixerModuleLabelView*>(m_splitter.GetPane(0, 0)) : nullptr;
}

CMixerBaseView* CMixerViewFrame::GetTrackPane() const {
    return m_splitter.GetSafeHwnd() ? dynamic_cast<CMixerBaseView*>(m_splitter.GetPane(0, 1)) : nullptr;
}

CMixerBaseView* CMixerViewFrame::GetBusPane() const {
    return m_splitter.GetSafeHwnd() ? dynamic_cast<CMixerBaseView*>(m_splitter.GetPane(0, 2)) : nullptr;
}

CMixerBaseView* CMixerViewFrame::GetMainsPane() const {
    return m_splitter.GetSafeHwnd() ? dynamic_cast<CMixerBaseView*>(m_splitter.GetPane(0, 3)) : nullptr;
}

// These indices run tracks, buses, mains and are one less than the splitter columns, since the
// label pane in column 0 is not a strip pane.
IMixerStripPane* CMixerViewFrame::GetPane(int index) {
    switch (index) {
        case 0: return GetTrackPane();
        case 1: return GetBusPane();
        case 2: return GetMainsPane();
        default: return nullptr;
    }
}

ITopologyManager* CMixerViewFrame::GetTopology() {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

BOOL CMixerViewFrame::LayoutLabelPane() {
    CMixerModuleLabelView* labels = GetLabelPane();
    if (!labels)
        return FALSE;
    labels->RecalcLayout();
    labels->UpdateAll();
    return TRUE;
}

// The three strip panes move by the same distance, which keeps their modules level with one
// another.
void CMixerViewFrame::ScrollPanesBy(int dy) {
    if (!dy)
        return;
    for (CMixerBaseView* pane : {GetTrackPane(), GetBusPane(), GetMainsPane()})
        if (pane) {
            POINT p = pane->GetScrollPosition();
            p.y += dy;
            pane->ScrollToPosition(p);
        }
    if (CMixerModuleLabelView* labels = GetLabelPane()) {
        CMixerBaseView* tracks = GetTrackPane();
        // The labels follow the position the track pane actually reached, read back after the
        // scroll, rather than adding dy themselves. At the end of the range the pane may move less
        // than asked.
        labels->PlaceModulePictures(tracks ? tracks->GetScrollPosition().y : 0);
        labels->RecalcLayout();
    }
}

RECT CMixerViewFrame::GetStripAreaRect() {
    RECT r{};
    if (m_host && m_host->GetSafeHwnd())
        m_host->GetClientRect(&r);
    const int height = r.bottom - r.top;
    // The area is never shorter than the strips plus 4. With a client height of 400 and a scroll
    // bar of 17, strips of 300 give max(304, 383) = 383, and strips of 500 give 504.
    r.bottom = r.top + std::max(m_manager.GetStripsHeight() + 4, height - ConsoleHScrollHeight());
    return r;
}

// Adds the window's own parts to the strips. With strips of 400, edges of 2, a caption of 23 and a
// scroll bar of 17, the result is 400 + 4 + 8 + 23 + 17 = 452.
int CMixerViewFrame::GetRequiredHeight() {
    return m_manager.GetStripsHeight() + 2 * ::GetSystemMetrics(SM_CYEDGE) + 8 + ::GetSystemMetrics(SM_CYCAPTION) +
           ::GetSystemMetrics(SM_CYHSCROLL);
}

// The bottom edge stays put and the top moves. With a bottom of 600 and a height of 452 the top
// becomes 148. With a bottom of 300 the top stops at 0, and the window ends up shorter than
// required.
RECT CMixerViewFrame::FittedRect(RECT rect, int required) {
    const int height = std::max(required, kMinFitLines * std::max(1, GetDisplayFonts().lineHeight));
    rect.top = std::max<LONG>(0, rect.bottom - height);
    return rect;
}

void CMixerViewFrame::RefreshPanes() {
    for (CMixerBaseView* pane : {GetTrackPane(), GetBusPane(), GetMainsPane()})
        if (pane)
            pane->RefreshLayout();
}

void CMixerViewFrame::RecalcSplitterLayout() {
    if (m_splitter.GetSafeHwnd())
        m_splitter.RecalcLayout();
}

void CMixerViewFrame::OnRecalcLayout(CSplitterWndEx*) {
    // No sender is named, so no view of the document is left out of the update.
    if (m_pDoc)
        m_pDoc->UpdateAllViews(nullptr, kHintSplitterLayout, nullptr);
}

BOOL CMixerViewFrame::TranslateAccelerators(MSG* msg) {
    if (!m_accelerators || !msg || !m_host || !m_host->GetSafeHwnd())
        return FALSE;
    // A matching key is sent to the host window as a command, and it comes back through the host's
    // OnCmdMsg to OnConsoleCmdMsg, the same way as a menu command.
    return TranslateAcceleratorW(m_host->m_hWnd, m_accelerators, msg) ? TRUE : FALSE;
}

BOOL CMixerViewFrame::OnToggleCommand(UINT id) {
    if (id < CMixerModuleLabelView::kCmdFirst || id > CMixerModuleLabelView::kCmdLast)
        return FALSE;
    // Presses the label pane's own control, so a key or menu command takes the same path as a
    // click on it. An id in range counts as handled even without a label pane.
    if (CMixerModuleLabelView* labels = GetLabelPane())
        labels->PressControl(labels->ControlForCommand(id));
    return TRUE;
}

HRESULT CMixerViewFrame::ShowStripsDialog() {
    if (!m_pDoc)
        return E_POINTER;
    return m_manager.ShowStripsDialog(m_pDoc, m_host ? m_host->GetSafeHwnd() : nullptr);
}

// The return value counts only when handled is TRUE; otherwise the hosts ignore it and pass the
// message to their base class. Keeping the two apart lets a command be claimed here whatever its
// result.
BOOL CMixerViewFrame::OnConsoleCmdMsg(UINT id, int code, void* extra, BOOL* handled) {
    const bool toggle = id >= CMixerModuleLabelView::kCmdFirst && id <= CMixerModuleLabelView::kCmdLast;
    *handled = FALSE;
    if (!toggle && id != kCmdShowStripsDialog)
        return FALSE;
    if (code == CN_COMMAND && !extra) {
        *handled = TRUE;
        if (toggle)
            return OnToggleCommand(id);
        ShowStripsDialog();
        return TRUE;
    }
    // For this code the extra pointer is the CCmdUI to update. The console's commands are enabled
    // in all cases.
    if (code == CN_UPDATE_COMMAND_UI && extra) {
        *handled = TRUE;
        static_cast<CCmdUI*>(extra)->Enable(TRUE);
        return TRUE;
    }
    return FALSE;
}

// Builds the strips anew from the project. LoadState falls back on this when a record is older,
// damaged or does not load in full. The labels are laid out last, after the strips.
void CMixerViewFrame::RebuildAllPanes() {
    for (CMixerBaseView* pane : {GetTrackPane(), GetBusPane(), GetMainsPane()})
        if (pane) {
            pane->RebuildStrips();
            pane->LayoutStrips(FALSE);
        }
    LayoutLabelPane();
}

// ---------------------------------------------------------------- the state record

BOOL CMixerViewFrame::SaveState(CFile* file, int) { return SaveStateRecord(file, TRUE); }

// The order of the writes is the format: head, manager state 0, spare words, the placement block,
// the three pane states, then the extra manager states. LoadState depends on it. With
// noProjectWrite set, as SaveState passes it, the manager's state goes to the file and not to the
// project.
BOOL CMixerViewFrame::SaveStateRecord(CFile* file, BOOL noProjectWrite) {
    if (!file)
        return FALSE;
    // One manager state is stored beyond state 0. OnFrameDestroy saves the same two indices, 0 and
    // 1, to the project, so a change to this count must be made there too.
    const std::uint32_t extra = 1;
    if (FAILED(console_state::WriteHead(file, extra)) || FAILED(m_manager.Save(file, FALSE, 0)))
        return FALSE;
    console_state::PlacementBlock block;
    // GetWindowPlacement needs the length filled in before the call. It is set again afterwards so
    // that the record carries the same value whether or not there was a window to ask.
    block.placement.length = console_state::kPlacementBytes;
    if (m_host && m_host->GetSafeHwnd())
        ::GetWindowPlacement(m_host->m_hWnd, &block.placement);
    block.placement.length = console_state::kPlacementBytes;
    if (m_splitter.GetSafeHwnd()) {
        int minimum = 0;
        // The columns are read by their creation index, not by their place on screen: 3 is mains,
        // 1 tracks, 2 buses.
        m_splitter.GetColumnInfo(3, block.mainsWidth, minimum);
        m_splitter.GetColumnInfo(1, block.tracksWidth, minimum);
        m_splitter.GetColumnInfo(2, block.busesWidth, minimum);
    }
    std::uint8_t bytes[console_state::kBlockBytes];
    console_state::EncodeBlock(block, bytes);
    if (FAILED(console_state::WriteSpareWords(file, console_state::kSpareHeadWords)) ||
        FAILED(file->Write(bytes, sizeof bytes)))
        return FALSE;
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    if (!noProjectWrite && seq)
        m_manager.SaveToProject(seq, 0);
    CMixerBaseView* panes[3] = {GetTrackPane(), GetBusPane(), GetMainsPane()};
    const auto sizes = PaneStateSizes();
    for (std::size_t i = 0; i < 3; ++i) {
        if (panes[i]) {
            if (!panes[i]->SaveState(file, noProjectWrite))
                return FALSE;
        } else {
            // A missing pane keeps the record's shape.
            const std::vector<std::uint8_t> zeros(sizes[i], 0);
            if (FAILED(file->Write(zeros.data(), sizes[i])))
                return FALSE;
        }
    }
    for (std::uint32_t i = 1; i <= extra; ++i) {
        if (FAILED(m_manager.Save(file, FALSE, static_cast<int>(i))))
            return FALSE;
        if (!noProjectWrite && seq && FAILED(m_manager.SaveToProject(seq, static_cast<int>(i))))
            return FALSE;
    }
    return TRUE;
}

BOOL CMixerViewFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t length, int) {
    if (!file || !guid || !GetMixerViewFactory()->IsViewType(guid))
        return FALSE;
    // An older record is not parsed. The file is moved on by its length, the strips come from the
    // project, and the load still counts as successful. No placement is applied on this path, so a
    // hidden window is shown here, without being activated.
    if (CMixerViewFactory::IsOlderConsoleGuid(*guid)) {
        file->Seek(length);
        RebuildAllPanes();
        RecalcSplitterLayout();
        FitHeightToStrips();
        if (m_host && m_host->GetSafeHwnd() && !m_host->IsWindowVisible())
            ::ShowWindow(m_host->m_hWnd, SW_SHOWNA);
        return TRUE;
    }
    std::vector<std::uint8_t> bytes(length);
    // A short read leaves whole false, which sends the load down the same path as a damaged
    // record.
    const bool whole = file->Read(bytes.data(), length) == length;
    // The record is checked whole on a scratch manager before anything takes it, so a cut or
    // damaged record changes nothing; the panes are then built from the project.
    console_state::Parts parts;
    CMixerManager scratch(nullptr);
    if (!whole || FAILED(console_state::ReadRecord(bytes, &scratch, PaneStateSizes(), &parts))) {
        RebuildAllPanes();
        RecalcSplitterLayout();
        FitHeightToStrips();
        return FALSE;
    }
    // Reads the same bytes again, this time into the real manager. The result is not tested
    // because the scratch pass has just accepted them.
    console_state::ReadRecord(bytes, &m_manager, PaneStateSizes(), &parts);
    if (m_host && m_host->GetSafeHwnd())
        ApplyWindowPlacement(this, m_host, &parts.block.placement);
    if (m_splitter.GetSafeHwnd()) {
        // Ordered to match splitter columns 1 to 3, so column c takes widths[c - 1].
        const std::int32_t widths[3] = {parts.block.tracksWidth, parts.block.busesWidth, parts.block.mainsWidth};
        for (int c = 1; c <= 3; ++c) {
            int current = 0, minimum = 0;
            m_splitter.GetColumnInfo(c, current, minimum);
            // Within the splitter's range: never under the column's minimum, never past what
            // a pane can measure.
            const int width = std::clamp<std::int32_t>(widths[c - 1], minimum, 32767);
            m_splitter.SetColumnInfo(c, width, minimum);
        }
    }
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    // From here a failure is only noted, and the loop still visits the remaining panes. One
    // rebuild afterwards covers any mix of failures, while the window placement and column widths
    // already applied stay in force.
    bool failed = !seq || FAILED(m_manager.LoadFromProject(seq, 0));
    CMixerBaseView* panes[3] = {GetTrackPane(), GetBusPane(), GetMainsPane()};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!panes[i]) {
            failed = true;
            continue;
        }
        // Each pane gets a stream holding its own bytes alone, so a pane that reads too much or
        // too little cannot shift the data of the next one.
        platform::com::ComPtr<IStream> stream;
        if (FAILED(platform::com::CreateMemoryStream(parts.panes[i], stream.GetAddressOf()))) {
            failed = true;
            continue;
        }
        CFile paneFile(stream.Get());
        if (!panes[i]->LoadState(&paneFile))
            failed = true;
    }
    BOOL result = TRUE;
    if (failed) {
        RebuildAllPanes();
        result = FALSE;
    } else {
        for (std::uint32_t i = 1; i <= parts.extraCount; ++i)
            if (FAILED(m_manager.LoadFromProject(seq, static_cast<int>(i))))
                return FALSE;
        LayoutLabelPane();
    }
    // The splitter is laid out with the new widths before the window's height is fitted to the
    // strips.
    RecalcSplitterLayout();
    FitHeightToStrips();
    return result;
}

// Used when the console moves to another host. The record is made with project writing on, because
// the new console's LoadState also reads the manager's state from the project. An empty result
// means failure, and LoadFromBytes refuses it, so the new console keeps the state it was created
// with.
std::vector<std::uint8_t> CMixerViewFrame::SaveToBytes() {
    std::vector<std::uint8_t> out;
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf())))
        return out;
    {
        // The CFile goes out of scope before the bytes are taken from the stream, so it is
        // finished with the stream by then.
        CFile file(stream.Get());
        if (!SaveStateRecord(&file, FALSE))
            return out;
    }
    platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}

BOOL CMixerViewFrame::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
    platform::com::ComPtr<IStream> stream;
    if (bytes.empty() || FAILED(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf())))
        return FALSE;
    CFile file(stream.Get());
    // The current GUID is passed, so the bytes are always parsed as a record and never take the
    // older path.
    return LoadState(&file, &kMixerViewTypeGuid, static_cast<std::uint32_t>(bytes.size()), kStateLayoutFile);
}

void CMixerViewFrame::OnFrameDestroy() {
    // The flag makes a second call harmless: the project is written and the view unregistered
    // once.
    if (m_bDestroyed)
        return;
    m_bDestroyed = TRUE;
    if (CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr)
        for (int i = 0; i <= 1; ++i)
            m_manager.SaveToProject(seq, i);
    if (auto* doc = dynamic_cast<CBaseDocument*>(m_pDoc))
        UnregisterFromFactory(doc);
}

namespace {

// The console of the document other than `old` (the one a host move just made).
CMixerViewFrame* NewConsoleOf(CDocument* doc, CMixerViewFrame* old) {
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    auto* view = base ? dynamic_cast<CMixerViewFrame*>(GetMixerViewFactory()->GetOpenView(base)) : nullptr;
    // If the factory still reports the old console, no new one was found, and null keeps the state
    // from being loaded back into the console it came from.
    return view != old ? view : nullptr;
}

// The window messages both hosts hand to the frame logic around their base handling.
template <class Host, class Base>
LRESULT ConsoleHostProc(Host* host, UINT message, WPARAM wParam, LPARAM lParam) {
    // Base is named in each call on purpose. A plain virtual call to WindowProc would come back to
    // this function and recurse without end.
    switch (message) {
        case WM_CREATE: {
            // The base goes first because its handling creates the client area, and with it the
            // panes and m_pDoc. A result of -1 means the window was refused, so it is not
            // registered.
            const LRESULT result = host->Base::WindowProc(message, wParam, lParam);
            if (result != -1) {
                host->SetOwnerFrame(host);
                if (auto* doc = dynamic_cast<CBaseDocument*>(host->GetProjectDocument()))
                    host->RegisterWithFactory(doc);
            }
            return result;
        }
        case WM_DESTROY:
            // The frame logic runs before the base handling, while the host window still exists,
            // so that the state is saved to the project before the teardown goes on.
            host->OnFrameDestroy();
            return host->Base::WindowProc(message, wParam, lParam);
        case WM_SIZE: {
            // The base lays out the window first, so the panes refresh with their new sizes.
            const LRESULT result = host->Base::WindowProc(message, wParam, lParam);
            host->RefreshPanes();
            return result;
        }
        default: return host->Base::WindowProc(message, wParam, lParam);
    }
}

}  // namespace

// ---------------------------------------------------------------- MDI host

CMixerViewMDIFrame::CMixerViewMDIFrame() : CChildFrame(TRUE), CMixerViewFrame(this) {
    SetViewTypeGuid(&kMixerViewTypeGuid);
    SetOwnerFrame(this);
}

CMixerViewMDIFrame::~CMixerViewMDIFrame() = default;

BOOL CMixerViewMDIFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) { return CreatePanes(pContext); }

LRESULT CMixerViewMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ConsoleHostProc<CMixerViewMDIFrame, CChildFrame>(this, message, wParam, lParam);
}

BOOL CMixerViewMDIFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateAccelerators(pMsg))
        return TRUE;
    return CChildFrame::PreTranslateMessage(pMsg);
}

BOOL CMixerViewMDIFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    BOOL handled = FALSE;
    const BOOL result = OnConsoleCmdMsg(nID, nCode, pExtra, &handled);
    return handled ? result : CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMixerViewMDIFrame::FitHeightToStrips() {
    // Holding Shift keeps the current height; a negative GetKeyState result means the key is down.
    if (!GetSafeHwnd() || GetKeyState(VK_SHIFT) < 0)
        return;
    BOOL maximised = FALSE;
    // MDI children are maximised together, so the active child's state is checked as well as this
    // window's own.
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()))
        main->MDIGetActive(&maximised);
    if (maximised || ::IsZoomed(m_hWnd))
        return;
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    if (HWND parent = ::GetParent(m_hWnd)) {
        // GetWindowRect gives screen coordinates, but SetWindowPos places a child relative to its
        // parent's client area. With the parent's origin at (100, 80), a corner at (110, 100)
        // becomes (10, 20). The top limit of 0 in FittedRect then means the parent's top edge.
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ::ScreenToClient(parent, &corners[0]);
        ::ScreenToClient(parent, &corners[1]);
        r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    const RECT fitted = FittedRect(r, GetRequiredHeight());
    ::SetWindowPos(m_hWnd, nullptr, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMixerViewMDIFrame::FloatAt(const RECT* rect) {
    CDocument* doc = GetProjectDocument();
    if (!doc)
        return;
    // The state and the document are taken before the move, because this frame may not be usable
    // once FloatView has made the other host. Afterwards this frame's address serves just for the
    // comparison in NewConsoleOf.
    const std::vector<std::uint8_t> state = SaveToBytes();
    if (!FloatView(GetMixerViewFactory(), rect, kFloatingHostGuid))
        return;
    if (CMixerViewFrame* made = NewConsoleOf(doc, this))
        made->LoadFromBytes(state);
}

// ---------------------------------------------------------------- floating host

CMixerViewFloatingFrame::CMixerViewFloatingFrame() : CFloatingFrame(), CMixerViewFrame(this) {
    SetViewTypeGuid(&kMixerViewTypeGuid);
    SetOwnerFrame(this);
}

CMixerViewFloatingFrame::~CMixerViewFloatingFrame() = default;

BOOL CMixerViewFloatingFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) {
    return CreatePanes(pContext);
}

LRESULT CMixerViewFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ConsoleHostProc<CMixerViewFloatingFrame, CFloatingFrame>(this, message, wParam, lParam);
}

BOOL CMixerViewFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateAccelerators(pMsg))
        return TRUE;
    return CFloatingFrame::PreTranslateMessage(pMsg);
}

BOOL CMixerViewFloatingFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    BOOL handled = FALSE;
    const BOOL result = OnConsoleCmdMsg(nID, nCode, pExtra, &handled);
    return handled ? result : CFloatingFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMixerViewFloatingFrame::FitHeightToStrips() {
    if (!GetSafeHwnd() || GetKeyState(VK_SHIFT) < 0 || ::IsZoomed(m_hWnd))
        return;
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // No conversion is needed here: a floating window is placed in screen coordinates, so
    // FittedRect's limit of 0 is the top of the screen.
    const RECT fitted = FittedRect(r, GetRequiredHeight());
    ::SetWindowPos(m_hWnd, nullptr, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMixerViewFloatingFrame::AttachToHost(const GUID* host) {
    CDocument* doc = GetProjectDocument();
    // Only the two MDI hosts are handled here, and both dock as kMdiHostGuid. A null host, a
    // missing document or another host is left to the base.
    if (!doc || !host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid)) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    FitFloatingRectToMDIClient(&r);
    // As in FloatAt, the state is taken before the move and given to the new console afterwards.
    // If DockView fails, nothing is loaded, though the project has already received the manager's
    // state.
    const std::vector<std::uint8_t> state = SaveToBytes();
    if (!DockView(GetMixerViewFactory(), &r, kMdiHostGuid))
        return;
    if (CMixerViewFrame* made = NewConsoleOf(doc, this))
        made->LoadFromBytes(state);
}
