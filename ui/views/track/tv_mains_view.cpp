#include "ui/views/track/tv_mains_view.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/commands/bus_commands.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/nw_control.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_surround_bus_strip.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The document hints the bus pane acts on beyond the base's.
constexpr int kHintBusGone = 19;
constexpr int kHintBusesChanged = 21;
constexpr int kHintSysColours = 26;
constexpr int kHintRebuild = 35;
// Moves shorter than this on both axes are still a click.
constexpr int kDragThreshold = 3;
constexpr UINT kDragScrollMs = 100;
// The bus list the pane shows.
constexpr std::int32_t kPaneBusList = 0;

}  // namespace

BOOL RegisterMainsViewClass() {
    static const CRuntimeClass mainsViewClass("CMainsView", []() -> CWnd* { return new CMainsView; });
    return CRuntimeClass::FromName("CMainsView") == &mainsViewClass ? TRUE : FALSE;
}

void CMainsView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    RecalcLayout();
}

void CMainsView::RecalcLayout() {
    CQuorvaneDoc* document = GetProjectDocument();
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq)
        return;
    CSeqEditGuard guard(seq, 0);
    m_stripsReady = FALSE;
    // The strips follow the buses and take back what the kept view state holds for them; their
    // heights and size states then become their rows'.
    ApplyViewState(m_viewState);
    if (m_manager) {
        for (CTVStripBase* strip : m_strips) {
            CStripSizeInfo info;
            if (!strip || m_manager->FindStripState(kBusRows, strip->GetObjectId(), &info) != S_OK)
                break;
            info.height = std::max(kMinRowHeight, static_cast<int>(strip->GetStripSize().cy));
            info.sizeState = strip->GetSizeState();
            if (FAILED(m_manager->ReplaceStripState(kBusRows, strip->GetObjectId(), info)))
                break;
        }
    }
    LayoutStrips(FALSE, 0, FALSE, FALSE);
    SetCurrentStrip(nullptr, FALSE);
    if (!m_strips.empty())
        SetCurrentStrip(m_strips.front(), FALSE);
    UpdateScrollRange();
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && (engine->IsPlaying() || engine->IsRecording()))
        SetTimer(kRebuildTimer, kRebuildTimerMs);
    m_stripsReady = TRUE;
}

void CMainsView::OnUpdate(CView* sender, LPARAM hint, CObject* data) {
    const auto item = reinterpret_cast<std::intptr_t>(data);
    // The buses changed: the strips are made again first, so that no strip of a bus that has
    // gone sees the hint.
    if (hint == kHintBusesChanged) {
        SyncStripsWithBuses();
        Invalidate(TRUE);
        NotifyStrips(kHintBusesChanged, static_cast<std::int32_t>(item));
        return;
    }
    CTVBaseView::OnUpdate(sender, hint, data);
    switch (hint) {
        case kHintBusGone:
            // Sent before the bus goes: its strip reads the bus's controls, so it goes now.
            RemoveBusStrip(static_cast<std::int32_t>(item));
            break;
        case kHintRebuild:
            // Every rebuild restores the kept view state on the strips.
            RecalcLayout();
            Invalidate(TRUE);
            break;
        case 15:
            if (item == -1)
                Invalidate(TRUE);
            break;
        case kHintSysColours:
            Invalidate(TRUE);
            break;
        case 7:
        case 22:
        case 36:
        case 37:
            // A bus's controls, sends or meters changed: every bus strip looks again, whichever
            // node the hint names (a send's target shows on the strip of its source).
            NotifyStrips(static_cast<int>(hint), -1);
            break;
        case 9:
            m_stripLock.Enter();
            NotifyStrips(9, -1);
            m_stripLock.Leave();
            break;
        default:
            break;
    }
}

void CMainsView::RemoveBusStrip(std::int32_t busId) {
    {
        m_stripLock.Enter();
        auto it = std::find_if(m_strips.begin(), m_strips.end(),
                               [busId](CTVStripBase* s) { return s && s->GetObjectId() == busId; });
        if (it == m_strips.end()) {
            m_stripLock.Leave();
            return;
        }
        CTVStripBase* strip = *it;
        m_strips.erase(it);
        if (strip == m_current)
            m_current = nullptr;
        if (strip == m_notedTop)
            m_notedTop = nullptr;
        if (strip == m_resizing)
            m_resizing = nullptr;
        if (auto* bus = dynamic_cast<CTVBusStrip*>(strip))
            bus->RemoveRemoteControls();
        if (strip->GetSafeHwnd())
            strip->DestroyWindow();
        delete strip;
        m_stripLock.Leave();
    }
    LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
}

void CMainsView::OnDraw(CDC* dc) {
    CTVBaseView::OnDraw(dc);
    CTVStripBase* last = nullptr;
    for (CTVStripBase* strip : m_strips)
        if (strip && strip->GetSafeHwnd() && strip->IsWindowVisible())
            last = strip;
    if (!last)
        return;
    const RECT r = StripRectInView(last);
    RECT client{};
    GetClientRect(&client);
    if (r.bottom < client.top || r.bottom >= client.bottom)
        return;
    const RECT line{r.left, r.bottom, r.right, r.bottom + 1};
    dc->FillSolidRect(&line, RGB(0, 0, 0));
}

HRESULT CMainsView::SyncStripsWithBuses() {
    CQuorvaneDoc* document = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    HRESULT result = S_OK;
    {
        m_stripLock.Enter();
        m_stripsReady = FALSE;
        if (m_manager)
            m_manager->SyncStrips(kBusRows);
        std::uint32_t count = 0;
        if (!topology || FAILED(topology->GetBusCount(&count, 0)))
            count = 0;
        CTVStripBase* previous = m_current;
        // The strips of buses that are still there move into the new list in bus order, so
        // that what they hold (a restored record, their meters' state) lasts; only new buses
        // get new strips.
        std::vector<CTVStripBase*> old = std::move(m_strips);
        m_strips.clear();
        std::vector<CTVStripBase*> fresh;
        fresh.reserve(count);
        CTVStripBase* firstMade = nullptr;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(result = topology->GetBusByIndex(i, 0, &bus)) || !bus) {
                result = FAILED(result) ? result : E_UNEXPECTED;
                break;
            }
            const std::int32_t id = bus->GetId();
            // A bus that became surround (or stereo) since its strip was made needs the other
            // kind of strip.
            const int kind = bus->IsSurround() == S_OK ? kStripSurroundBus : kStripAudioBus;
            auto it = std::find_if(old.begin(), old.end(), [id, kind](CTVStripBase* s) {
                return s && dynamic_cast<CTVBusStrip*>(s) && s->GetObjectId() == id && s->GetStripKind() == kind;
            });
            CTVStripBase* strip = nullptr;
            if (it != old.end()) {
                strip = *it;
                old.erase(it);
            } else {
                strip = CreateBusStrip(id);
                if (!strip) {
                    result = E_FAIL;
                    break;
                }
                if (!firstMade)
                    firstMade = strip;
            }
            fresh.push_back(strip);
        }
        // Whatever stopped the walk, every strip is either in the new list or destroyed.
        for (CTVStripBase* strip : old) {
            if (!strip)
                continue;
            if (strip == m_current)
                m_current = nullptr;
            if (strip == m_notedTop)
                m_notedTop = nullptr;
            if (strip == m_resizing)
                m_resizing = nullptr;
            if (strip->GetSafeHwnd())
                strip->DestroyWindow();
            delete strip;
        }
        m_strips = std::move(fresh);
        // The new active strip: the first new one, else the one that was active, else the
        // first.
        CTVStripBase* active = nullptr;
        if (!m_strips.empty()) {
            if (firstMade)
                active = firstMade;
            else if (previous && previous == m_current)
                active = previous;
            else
                active = m_strips.front();
        }
        SetCurrentStrip(active, FALSE);
        m_stripsReady = TRUE;
        m_stripLock.Leave();
    }
    LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
    UpdateScrollRange();
    return result;
}

CTVStripBase* CMainsView::CreateBusStrip(std::int32_t busId) {
    if (!m_manager)
        return nullptr;
    CQuorvaneDoc* document = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioBus* bus = nullptr;
    if (!topology || FAILED(topology->GetBus(busId, &bus)) || !bus)
        return nullptr;
    m_stripLock.Enter();
    // The strip is owned here until the caller holds it: a window that cannot be made takes the
    // strip with it.
    std::unique_ptr<CTVStripBase> strip;
    if (bus->IsSurround() == S_OK)
        strip = std::make_unique<CTVSurroundBusStrip>(busId, this, document);
    else
        strip = std::make_unique<CTVAudioBusStrip>(busId, this, document);
    if (!strip->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       RECT{0, 0, 0, kMinRowHeight}, this, 0)) {
        m_stripLock.Leave();
        return nullptr;
    }
    // A new strip takes the pane's display settings, then the pane's name width.
    strip->SetPlaybackMeters(m_playbackMeters, FALSE);
    strip->SetRecordMeters(m_recordMeters, FALSE);
    strip->SetAltNameLayout(m_altNameLayout);
    strip->SetMeterDisplayFlags(m_meterDisplayFlags);
    strip->SetMeterRange(m_meterRange);
    strip->SetMeterMode(m_meterMode);
    strip->SetInputControlsShown(m_inputControlsShown);
    std::int32_t width = -1;
    if (SUCCEEDED(m_manager->GetNameWidth(kBusRows, &width)))
        strip->SetNameWidth(width);
    m_stripLock.Leave();
    return strip.release();
}

void CMainsView::LayoutStrips(BOOL, int, BOOL keepPending, BOOL) {
    if (!GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    // Rows hidden or gone since the top row was set: the top row stays within the shown ones.
    m_topRow = std::clamp(m_topRow, 0, std::max(0, GetRowCount(FALSE) - 1));
    int y = 0;
    int shown = 0;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        CTVStripBase* strip = m_strips[i];
        CStripSizeInfo info;
        int height = kDefaultBusStripHeight;
        int state = kStripUserSized;
        bool hidden = false;
        if (m_manager && SUCCEEDED(m_manager->FindStripState(kBusRows, strip->GetObjectId(), &info))) {
            height = info.height > 0 ? info.height : height;
            state = info.sizeState;
            hidden = info.IsHidden();
        }
        // Strips out of sight keep their rows' sizes too: a rebuild reads the rows back from
        // them.
        if (hidden || shown++ < m_topRow) {
            if (strip->GetStripSize().cx != client.right || strip->GetStripSize().cy != height ||
                strip->GetSizeState() != state)
                strip->SetStripSizeState(SIZE{client.right, height}, state);
            strip->ShowWindow(SW_HIDE);
            continue;
        }
        strip->SetStripSizeState(SIZE{client.right, height}, state);
        strip->MoveWindow(0, y, client.right, height, TRUE);
        strip->RecalcLayout();
        strip->ShowWindow(SW_SHOW);
        y += height;
    }
    UpdateOnScreenFlags();
    // The lanes beside the strips follow their rows.
    Invalidate(TRUE);
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()))
        if (CWnd* lanes = frame->GetInnerPane(3, 1); lanes && lanes->GetSafeHwnd())
            lanes->Invalidate(FALSE);
    // A strip made as tall as the pane came to the top and remembered the strip that was there;
    // once it has another size again, that strip goes back to the top (a scroll by the user in
    // the meantime forgets it).
    if (keepPending && m_notedTop) {
        CTVStripBase* pending = m_notedTop;
        m_notedTop = nullptr;
        if (const int row = GetStripRow(pending, TRUE); row >= 0) {
            SetTopRow(row);
            return;
        }
    }
    UpdateScrollRange();
}

void CMainsView::ApplyHeightToAllStrips(int, int height, CTVStripBase*) {
    if (!m_manager)
        return;
    for (int row = 0; row < GetRowCount(TRUE); ++row)
        m_manager->SetRowHeight(kBusRows, row, height, kStripUserSized);
    LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
}

void CMainsView::ApplyStripVisibility(const std::vector<std::int32_t>&) { LayoutStrips(TRUE, m_topRow, FALSE, FALSE); }

void CMainsView::ScrollByRows(int rows) { SetTopRow(m_topRow + rows); }

void CMainsView::SetTopRow(int row) {
    const int last = std::max(0, GetRowCount(FALSE) - 1);
    m_topRow = std::clamp(row, 0, last);
    if (m_manager)
        m_manager->SetTopRow(kBusRows, m_topRow);
    LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
}

void CMainsView::UpdateScrollRange() {
    const int shown = GetRowCount(FALSE);
    m_scrollBar.max = shown > 0 ? shown - 1 : 0;
    m_scrollBar.pos = std::clamp(m_topRow, 0, m_scrollBar.max);
    m_topRow = m_scrollBar.pos;
    // The splitter's scroll bar of the pane's row shows the same range and position.
    if (CWnd* parent = GetParent())
        if (HWND bar = ::GetDlgItem(parent->GetSafeHwnd(), static_cast<int>(kSharedScrollBar))) {
            ::SendMessageW(bar, SBM_SETRANGE, 0, m_scrollBar.max);
            ::SendMessageW(bar, SBM_SETPOS, static_cast<WPARAM>(m_scrollBar.pos), TRUE);
        }
}

BOOL CMainsView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    const UINT request = (code >> 8) & 0xFF;
    if (request == 0xFF)
        return FALSE;
    const int last = std::max(0, GetRowCount(FALSE) - 1);
    const int top = m_topRow;
    int target = top;
    switch (request) {
        case SB_LINEUP:
            target = std::max(0, top - 1);
            break;
        case SB_LINEDOWN:
            target = std::min(last, top + 1);
            break;
        case SB_PAGEUP:
            target = GetTopRowForBottom(top);
            break;
        case SB_PAGEDOWN:
            target = std::min(GetLastVisibleRow(top), last);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            target = static_cast<int>(position);
            break;
        case SB_TOP:
            target = 0;
            break;
        case SB_BOTTOM:
            target = last;
            break;
        default:
            return FALSE;
    }
    target = std::clamp(target, 0, last);
    if (!doScroll)
        return target != top ? TRUE : FALSE;
    m_topRow = target;
    if (m_manager)
        m_manager->SetTopRow(kBusRows, target);
    if (target == top)
        return FALSE;
    m_notedTop = nullptr;
    LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
    ::RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return TRUE;
}

void CMainsView::HideBusStrip(CTVStripBase* strip) {
    if (!strip || !m_manager)
        return;
    m_manager->SetStripState(kBusRows, strip->GetObjectId(), FALSE);
    LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
}

// ---------------------------------------------------------------- bus commands

BOOL CMainsView::RunBusCommand(UINT id) {
    switch (id) {
        case kCmdAppendBus:
            InsertBusAt(-1, 1);
            return TRUE;
        case kCmdAppendSurroundBus:
            InsertBusAt(-1, 3);
            return TRUE;
        case kCmdInsertBus:
        case kCmdInsertSurroundBus: {
            // Without an active strip the new bus goes to the end.
            const int row = m_current ? GetStripRow(m_current, TRUE) : -1;
            InsertBusAt(row, id == kCmdInsertBus ? 1u : 3u);
            return TRUE;
        }
        case kCmdDeleteBus:
            DeleteActiveBus();
            return TRUE;
        case kCmdGrowStrips:
        case kCmdShrinkStrips:
        case kCmdActiveTaller:
        case kCmdActiveShorter:
            ResizeStrips(id);
            return TRUE;
        default:
            return FALSE;
    }
}

void CMainsView::ResizeStrips(UINT id) {
    // One step of the size history each; the active strip's steps need an active strip.
    const int row = m_current ? GetStripRow(m_current, FALSE) : -1;
    const bool active = id == kCmdActiveTaller || id == kCmdActiveShorter;
    if (active && row < 0)
        return;
    InSizeChange([&] {
        if (id == kCmdGrowStrips)
            GrowAllStrips(kSizeStep, TRUE);
        else if (id == kCmdShrinkStrips)
            ShrinkAllStrips(kSizeStep, TRUE);
        else
            ScaleStripHeight(row, id == kCmdActiveTaller ? kActiveTaller : kActiveShorter);
    });
}

void CMainsView::ShowPaneMenu(POINT screen) {
    if (screen.x == -1 && screen.y == -1) {
        RECT r{};
        GetWindowRect(&r);
        screen = POINT{r.left, r.top};
    }
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kPaneMenu));
    HMENU menu = loaded ? ::GetSubMenu(loaded, 0) : nullptr;
    if (!menu) {
        if (loaded)
            ::DestroyMenu(loaded);
        return;
    }
    ::DeleteMenu(menu, kCmdDeleteBus, MF_BYCOMMAND);
    ISeqEngineState* engine = GetSeqEngineState();
    const UINT grey = engine && engine->IsRecording() ? MF_GRAYED : MF_ENABLED;
    ::EnableMenuItem(menu, kCmdAppendBus, MF_BYCOMMAND | grey);
    ::EnableMenuItem(menu, kCmdAppendSurroundBus, MF_BYCOMMAND | grey);
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(loaded);
    if (chosen != 0)
        RunBusCommand(chosen);
}

void CMainsView::InsertBusAt(std::int32_t position, std::uint32_t flags) {
    CQuorvaneDoc* document = GetProjectDocument();
    if (!document)
        return;
    IAudioBus* made = nullptr;
    // The insertion is no undo step: the command runs once and goes.
    std::unique_ptr<commands::CInsertBus> command(commands::RunInsertBus(document, &made, kPaneBusList, position, flags));
    if (!command || FAILED(command->GetResult()) || !made)
        return;
    // The list changed under the pane (hint 21 rebuilt the strips): the new bus's strip is the
    // one the user works in now.
    const std::int32_t id = made->GetId();
    auto it = std::find_if(m_strips.begin(), m_strips.end(),
                           [id](CTVStripBase* s) { return s && s->GetObjectId() == id; });
    if (it == m_strips.end())
        return;
    SetCurrentStrip(*it, FALSE);
    document->Notify(nullptr, kHintActiveBus, id);
}

BOOL CMainsView::OnArrowKey(UINT key) {
    CTVStripBase* strip = m_current;
    if (!strip)
        return FALSE;
    CNWControl* focus = strip->GetFocusControl();
    const bool back = key == VK_LEFT || key == VK_UP;
    // A control with steps of its own (the effects chain) takes the key first.
    if (focus && focus->StepValue(back ? kNWCmdPrevious : kNWCmdNext))
        return TRUE;
    if (key == VK_LEFT || key == VK_RIGHT) {
        // The strip walks its controls in tab order and goes on to the strip beside.
        return strip->SendValueCommand(back ? kNWCmdPrevious : kNWCmdNext);
    }
    if (!focus) {
        strip->FocusFirstControl();
        return TRUE;
    }
    const int rows = GetRowCount(FALSE);
    const int row = GetStripRow(strip, TRUE) + (back ? -1 : 1);
    CTVStripBase* target = row >= 0 && row < rows ? GetStrip(row, FALSE) : nullptr;
    if (!target)
        return TRUE;
    // Strips of one kind make their controls in one order, so the same control has the same
    // identifier in each.
    CNWControl* same = target->GetStripKind() == strip->GetStripKind() ? target->ControlFromId(focus->GetId()) : nullptr;
    if (!same) {
        FocusStrip(target, TRUE);
        return TRUE;
    }
    if (!IsStripFullyVisible(target)) {
        ScrollStripToTop(target, FALSE);
        LayoutStrips(TRUE, m_topRow, FALSE, FALSE);
    }
    // Activation focuses a control of its own choosing; the same control is focused after it.
    SetCurrentStrip(target, TRUE);
    target->SetFocusControl(same, FALSE);
    return TRUE;
}

BOOL CMainsView::OnPaneKey(UINT key) {
    switch (key) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            return OnArrowKey(key);
        case VK_DELETE: {
            // The selection's contents go as one undo step, when it holds a track and a range.
            CQuorvaneDoc* doc = GetProjectDocument();
            CSelection* selection = doc ? doc->GetSelection() : nullptr;
            if (selection && selection->IsAnyTrackSelected() && commands::SelectionStartsBeforeEnd(selection))
                DoDeleteSelection(selection, TRUE);
            return TRUE;
        }
        case VK_PRIOR:
        case VK_NEXT: {
            // The user's own scrolling forgets a strip waiting to come back to the top.
            m_notedTop = nullptr;
            CTVStripBase* old = GetStrip(m_topRow, FALSE);
            CNWControl* focus = old ? old->GetFocusControl() : nullptr;
            std::ptrdiff_t index = -1;
            if (focus) {
                const auto& controls = old->GetControls();
                const auto it = std::find(controls.begin(), controls.end(), focus);
                index = it == controls.end() ? -1 : it - controls.begin();
            }
            const int before = m_topRow;
            ScrollByRows(key == VK_NEXT ? GetLastVisibleRow(m_topRow) - m_topRow
                                        : GetTopRowForBottom(m_topRow) - m_topRow);
            CTVStripBase* top = GetStrip(m_topRow, FALSE);
            if (m_topRow == before || !top || index < 0)
                return TRUE;
            // Strips of one kind build their controls in one order: the same place is the same
            // control.
            SetCurrentStrip(top, FALSE);
            if (old->GetStripKind() == top->GetStripKind() && static_cast<std::size_t>(index) < top->GetControls().size())
                top->SetFocusControl(top->GetControls()[static_cast<std::size_t>(index)], FALSE);
            return TRUE;
        }
        case VK_HOME:
            m_notedTop = nullptr;
            ScrollByRows(-m_topRow);
            return TRUE;
        case VK_END:
            m_notedTop = nullptr;
            ScrollByRows(GetRowCount(FALSE));
            return TRUE;
        default:
            return FALSE;
    }
}

void CMainsView::DeleteActiveBus() {
    auto* strip = dynamic_cast<CTVBusStrip*>(m_current);
    CQuorvaneDoc* document = GetProjectDocument();
    if (!strip || !document)
        return;
    // The document deletes by the bus's place among the buses; the strip goes with the bus.
    const std::int32_t id = strip->GetObjectId();
    std::uint32_t index = 0;
    ITopologyManager* topology = document->GetSeq() ? document->GetSeq()->GetTopology() : nullptr;
    if (!topology || FAILED(GetBusIndex(topology, id, &index, TRUE)))
        return;
    SetCurrentStrip(nullptr, FALSE);
    std::unique_ptr<commands::CDeleteBus> command(commands::RunDeleteBus(document, index));
}

// ---------------------------------------------------------------- reordering by drag

void CMainsView::BeginStripDrag(CTVStripBase*, int screenX, int screenY) {
    POINT at{screenX, screenY};
    ::ScreenToClient(GetSafeHwnd(), &at);
    m_dragState = kDragPending;
    m_dragOrigin = at;
    m_dragSource = -1;
    ::SetCapture(GetSafeHwnd());
}

void CMainsView::ShowDragCursor() { ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(kDragCursor))); }

int CMainsView::RowAtY(int y) {
    int bottom = 0;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        CTVStripBase* strip = m_strips[i];
        if (!strip || !strip->GetSafeHwnd() || !strip->IsWindowVisible())
            continue;
        const RECT r = StripRectInView(strip);
        if (y >= r.top && y < r.bottom)
            return static_cast<int>(i);
        bottom = std::max(bottom, static_cast<int>(r.bottom));
    }
    return static_cast<int>(m_strips.size()) + std::max(0, y - bottom) / kMinRowHeight;
}

void CMainsView::MarkDropTarget(int row) {
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        auto* strip = dynamic_cast<CTVBusStrip*>(m_strips[i]);
        if (!strip)
            continue;
        strip->SetDragSourcePosition(m_dragSource);
        const BOOL marked = row >= 0 && static_cast<int>(i) == row && row != m_dragSource ? TRUE : FALSE;
        if (strip->IsHighlighted() != marked)
            strip->SetHighlighted(marked);
    }
}

void CMainsView::OnDragMove(POINT client) {
    m_lastDragPoint = client;
    if (m_dragState == kDragPending) {
        if (std::abs(client.x - m_dragOrigin.x) < kDragThreshold && std::abs(client.y - m_dragOrigin.y) < kDragThreshold)
            return;
        const int source = RowAtY(m_dragOrigin.y);
        if (source < 0 || source >= static_cast<int>(m_strips.size()))
            return;
        m_dragSource = source;
        m_dragState = kDragMoving;
    }
    if (m_dragState != kDragMoving)
        return;
    RECT area{};
    GetClientRect(&area);
    const int before = m_topRow;
    int y = client.y;
    if (y < area.top) {
        ScrollByRows(-1);
        y = area.top;
    } else if (y >= area.bottom) {
        ScrollByRows(1);
        y = area.bottom - 1;
    }
    const bool scrolled = m_topRow != before;
    if (scrolled)
        UpdateWindow();
    MarkDropTarget(RowAtY(y));
    // While the pointer stays outside, the pane keeps scrolling without further moves.
    if (scrolled)
        SetTimer(kDragScrollTimer, kDragScrollMs);
}

void CMainsView::OnDrop(POINT client) {
    const int state = m_dragState;
    const int source = m_dragSource;
    MarkDropTarget(-1);
    m_dragState = 0;
    m_dragSource = -1;
    m_dragOrigin = POINT{-1, -1};
    KillTimer(kDragScrollTimer);
    if (::GetCapture() == GetSafeHwnd())
        ::ReleaseCapture();
    if (state != kDragMoving || source < 0)
        return;
    RECT area{};
    GetClientRect(&area);
    const int target = RowAtY(std::clamp(static_cast<int>(client.y), static_cast<int>(area.top),
                                         std::max(static_cast<int>(area.top), static_cast<int>(area.bottom) - 1)));
    if (target == source || target >= static_cast<int>(m_strips.size()) ||
        !dynamic_cast<CTVBusStrip*>(m_strips[static_cast<std::size_t>(target)]))
        return;
    if (CQuorvaneDoc* document = GetProjectDocument())
        commands::DoMoveBus(document, kPaneBusList, static_cast<std::uint32_t>(source),
                            static_cast<std::uint32_t>(target));
}

void CMainsView::CancelDrag() {
    if (m_dragState == 0)
        return;
    MarkDropTarget(-1);
    m_dragState = 0;
    m_dragSource = -1;
    m_dragOrigin = POINT{-1, -1};
    KillTimer(kDragScrollTimer);
    if (::GetCapture() == GetSafeHwnd())
        ::ReleaseCapture();
}

LRESULT CMainsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_MOUSEMOVE:
            if (m_dragState != 0) {
                OnDragMove(at);
                if (m_dragState == kDragMoving)
                    ShowDragCursor();
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (m_dragState != 0) {
                OnDrop(at);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
            // A click while the pane holds the mouse ends the drag.
            if (::GetCapture() == GetSafeHwnd()) {
                CancelDrag();
                return 0;
            }
            break;
        case WM_KEYDOWN:
            if (::GetCapture() == GetSafeHwnd()) {
                if (m_dragState != 0 && wParam == VK_ESCAPE)
                    CancelDrag();
                return 0;
            }
            if (OnPaneKey(static_cast<UINT>(wParam)))
                return 0;
            break;
        case WM_CANCELMODE:
        case WM_CAPTURECHANGED:
            CancelDrag();
            break;
        case WM_RBUTTONUP: {
            if (::GetCapture() == GetSafeHwnd())
                return 0;
            POINT screen = at;
            ::ClientToScreen(m_hWnd, &screen);
            ShowPaneMenu(screen);
            return 0;
        }
        case WM_CONTEXTMENU:
            ShowPaneMenu(at);
            return 0;
        case WM_VSCROLL:
            OnScroll((static_cast<UINT>(LOWORD(wParam) & 0xFF) << 8) | 0xFFu, HIWORD(wParam), TRUE);
            return 0;
        case WM_HSCROLL:
            OnScroll(static_cast<UINT>(LOWORD(wParam) & 0xFF) | 0xFF00u, HIWORD(wParam), TRUE);
            return 0;
        case WM_COMMAND:
            if (lParam == 0 && RunBusCommand(LOWORD(wParam)))
                return 0;
            break;
        case WM_TIMER:
            if (wParam == kDragScrollTimer) {
                KillTimer(kDragScrollTimer);
                if (m_dragState == kDragMoving)
                    OnDragMove(m_lastDragPoint);
                return 0;
            }
            if (wParam == kRebuildTimer)
                return 0;
            break;
        default:
            break;
    }
    return CTVBaseView::WindowProc(message, wParam, lParam);
}
