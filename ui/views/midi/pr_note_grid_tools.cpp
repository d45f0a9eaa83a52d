// The note grid's side of the note tools: coordinates and snapping through the frame's time
// ruler, the position display, single-note edits as undo steps, the tool routing of the mouse,
// timer and key messages, and scrolling by lines for the tools' auto-scroll.
#include <algorithm>
#include <string>

#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "interfaces/time_ruler.h"
#include "interfaces/track_layouts.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "model/undo/event_records.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/note_props_dlg.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/note_tool_brush.h"
#include "ui/views/midi/note_tool_draw.h"
#include "ui/views/midi/note_tool_erase_scrub.h"
#include "ui/views/midi/note_tool_select.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

}  // namespace

std::int32_t CPianoRollView::TickAtX(int x) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(x) : 0;
}

std::int32_t CPianoRollView::PixelsToTicks(int dx) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(dx) - ruler->PixelToTick(0) : 0;
}

int CPianoRollView::TicksToPixels(std::int32_t ticks) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->TickToPixel(ticks) - ruler->TickToPixel(0) : 0;
}

int CPianoRollView::RowFromY(int y) const {
    const int h = RowHeight();
    if (h <= 0)
        return 0;
    return y >= 0 ? y / h : -((-y + h - 1) / h);
}

bool CPianoRollView::IsSnapOn() const {
    ITimeRuler* ruler = GetRuler();
    return ruler && ruler->GetSnapOn() && ruler->GetSnapAmount() > 1;
}

bool CPianoRollView::IsSnapToGrid() const {
    ITimeRuler* ruler = GetRuler();
    return !ruler || ruler->GetSnapChoice();
}

std::int32_t CPianoRollView::SnapTick(std::int32_t tick) const {
    if (!IsSnapOn())
        return tick;
    const std::int64_t snapped = GetRuler()->SnapTime(std::int64_t{tick} << 16, FALSE);
    return static_cast<std::int32_t>((snapped + 0x8000) >> 16);
}

std::int32_t CPianoRollView::SnapTickRange(std::int32_t tick, int pixels) const {
    const std::int32_t snapped = SnapTick(tick);
    const std::int64_t window = std::int64_t{pixels} * std::max(1, PixelsToTicks(1));
    const std::int64_t distance = std::int64_t{snapped} - tick;
    return (distance <= window && -distance <= window) ? snapped : tick;
}

std::int32_t CPianoRollView::SnappedTickAtX(int x) const {
    return SnapTick(std::max(0, TickAtX(x)));
}

std::int32_t CPianoRollView::GetDisplayLength(std::int32_t ticks) const {
    return std::max(ticks, kMinNoteTicks);
}

RECT CPianoRollView::GetEventRect(const CEvent& note, bool rawLength) const {
    CXTime d;
    note.GetDurationTime(d, false);
    const std::int32_t start = note.GetTick();
    const std::int32_t length =
        IsDrumStyle() ? kDrumHitTicks : (rawLength ? d.GetTick() : GetDisplayLength(d.GetTick()));
    RECT r{};
    r.left = TickToX(start);
    r.right = std::max<LONG>(r.left + 1, TickToX(start + length));
    r.top = PitchToY(note.GetKey() & 0x7F) + 1;
    r.bottom = std::max<LONG>(r.top + 1, r.top + RowHeight() - 2);
    return r;
}

int CPianoRollView::VelocityBarTop(const CEvent& note) const {
    const int top = PitchToY(note.GetKey() & 0x7F) + 1;
    const int height = std::max(1, RowHeight() - 2);
    return top + height - (height * (note.GetVelocity() & 0x7F)) / 127;
}

std::int32_t CPianoRollView::GetDrawLength() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetDefaultDuration() : 960;
}

void CPianoRollView::SetDrawLength(std::int32_t ticks) {
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetDefaultDuration(ticks);
}

bool CPianoRollView::IsZoomMode() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && frame->IsZoomToolOn();
}

void CPianoRollView::ShowPositionTip(std::int32_t tick, int pitch, BOOL force) {
    if (!force && tick == m_tipTick && pitch == m_tipPitch)
        return;
    m_tipTick = tick;
    m_tipPitch = pitch;
    // The time as the project shows positions (its meters, its display settings).
    CString text;
    CQuorvaneDoc* doc = GetProjectDocument();
    CPropTime(dynamic_cast<ITimePropertyHostProvider*>(doc), std::max(0, tick), 0, 0x7FFFFFFF, FALSE)
        .Format(text);
    if (pitch != -1)
        text = text + CString(u"\n") + GetNoteName(pitch);
    m_positionText = text;
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(text.GetString(), FALSE);
}

void CPianoRollView::ShowDuration(BOOL on, std::int32_t ticks) {
    m_positionText = CString();
    if (on)
        CPropDur(dynamic_cast<ITimePropertyHostProvider*>(GetProjectDocument()), ticks).Format(m_positionText);
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(m_positionText.GetString(), FALSE);
}

void CPianoRollView::ShowVelocity(int velocity) {
    m_positionText = CString(("Velocity " + std::to_string(velocity)).c_str());
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(m_positionText.GetString(), FALSE);
}

void CPianoRollView::InvalidateEvent(CStream* stream, std::int32_t index) {
    RECT r{};
    if (m_hWnd && GetNoteRect(stream, index, &r)) {
        ::InflateRect(&r, 1, 1);
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
}

void CPianoRollView::InvalidateSelectedNotes() {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

BOOL CPianoRollView::ModifyNote(CStream* stream, std::int32_t index, const CEvent& note) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!stream || !doc || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    const bool wasSelected = selection && selection->IsEventSelectedIgnoringRange(stream, index);
    std::int32_t target = -1;
    if (!CModifyEvent::Execute(stream, index, stream, note, this, FALSE, &target, nullptr))
        return FALSE;
    if (wasSelected && target >= 0 && target < stream->GetEventCount()) {
        selection->SelectEvent(stream, target);
        doc->Notify(nullptr, 13, 0);
    }
    return TRUE;
}

void CPianoRollView::OnContextMenuAt(POINT client) {
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    if (HitTestNote(client.x, client.y, &stream, &index, &tick) != 0 && stream) {
        EditNoteProperties(stream, index);
        return;
    }
    // Empty space: the editing menu, its commands going to the main window.
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kContextMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (popup) {
        InsertPlugInMenu(CMidiPlugInManager::GetInstance(), popup, FALSE);
        POINT screen = client;
        ::ClientToScreen(m_hWnd, &screen);
        const UINT command = static_cast<UINT>(::TrackPopupMenu(
            popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr));
        CWnd* main = AfxGetMainWnd();
        if (command != 0 && main && main->m_hWnd)
            ::PostMessageW(main->m_hWnd, WM_COMMAND, command, 0);
    }
    if (menu)
        ::DestroyMenu(menu);
}

BOOL CPianoRollView::EditNoteProperties(CStream* stream, std::int32_t index) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || !stream || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    CEvent note;
    stream->GetEventAbs(&note, index);
    if (note.GetKind() != CEvent::NOTE)
        return FALSE;
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    const auto* tab = track ? dynamic_cast<const ITabLayout*>(track->GetTabLayout()) : nullptr;
    // The key signature in force at the note spells its pitch.
    std::int32_t key = 0;
    if (CSeq* seq = track ? track->GetSeq() : nullptr)
        if (CMeterMap* meters = seq->GetMeterMap())
            if (const CMeterEntry* entry = meters->GetEntry(meters->FindEntryByTick(note.GetTick())))
                key = entry->key;
    CNotePropsDlg dialog(dynamic_cast<ITimePropertyHostProvider*>(doc), tab, note, key, this);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const CEvent edited = dialog.MakeNote();
    if (!ModifyNote(stream, index, edited)) {
        ShowEditFailure(kMessageEditFailed);
        return FALSE;
    }
    // The next drawn note takes the edited one's length, velocity and channel.
    SetDrawLength(dialog.m_duration.Get());
    SetDrawVelocity(dialog.m_velocity.Get());
    SetDrawChannel(dialog.m_channel.Get() - 1);
    return TRUE;
}

void CPianoRollView::EraseNoteAt(int x, int y) {
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    if (HitTestNote(x, y, &stream, &index, &tick) == 0 || !stream)
        return;
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!CRemoveEvent::Execute(stream, index, doc ? doc->GetSelection() : nullptr))
        ShowEditFailure(kMessageEraseFailed);
}

void CPianoRollView::ShowEditFailure(UINT messageId) {
    if (CBaseApp* app = GetBaseApp())
        app->ShowMessageById(messageId, 0);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

BOOL CPianoRollView::ScrollByLine(UINT code) {
    if (!m_hWnd)
        return FALSE;
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        return splitter->DoScroll(this, code, TRUE);
    return OnScroll(code, 0, TRUE);
}

BOOL CPianoRollView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    BOOL moved = FALSE;
    const UINT h = code & 0xFF;
    const UINT v = (code >> 8) & 0xFF;
    if (h != 0xFF) {
        if (ITimeRuler* ruler = GetRuler()) {
            std::int64_t origin = std::int64_t{GetLeftTick()} << 16;
            moved |= ruler->HandleScroll(h, position, doScroll, &origin);
        }
    }
    if (v != 0xFF) {
        const int row = v == SB_LINEUP ? m_topRow - 1 : v == SB_LINEDOWN ? m_topRow + 1 : m_topRow;
        if (row >= 0 && row <= 127 && row != m_topRow) {
            moved = TRUE;
            if (doScroll) {
                if (CPianoRollViewFrame* frame = GetFrame())
                    frame->SetTopRow(CPianoRollViewFrame::kNoteKind, row);
                else
                    SetTopRow(row);
            }
        }
    }
    if (moved && doScroll && m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return moved;
}

void CPianoRollView::InstallTool(int tool) {
    // A gesture still running ends without an edit before its tool goes (nothing left sounding,
    // no capture kept for a tool that never saw the press).
    if (m_noteTool && m_hWnd && ::GetCapture() == m_hWnd)
        m_noteTool->OnCancel(this);
    m_noteTool.reset();
    m_tool = tool;
    CPianoRollViewFrame* frame = GetFrame();
    switch (tool) {
        case CPianoRollViewFrame::kToolSelect:
            m_noteTool = std::make_unique<CNoteToolSelect>();
            break;
        case CPianoRollViewFrame::kToolDraw:
            m_noteTool = std::make_unique<CNoteToolDraw>(frame && frame->IsEraseMode());
            break;
        case CPianoRollViewFrame::kToolErase:
            m_noteTool = std::make_unique<CNoteToolErase>();
            break;
        case CPianoRollViewFrame::kToolScrub:
            m_noteTool = std::make_unique<CNoteToolScrub>();
            break;
        case CPianoRollViewFrame::kToolLine:
            m_noteTool = std::make_unique<CNoteToolLine>(frame && frame->IsEraseMode());
            break;
        case CPianoRollViewFrame::kToolPattern: {
            auto brush = std::make_unique<CPatternBrushTool>();
            if (frame) {
                brush->SetPattern(frame->GetCurrentPattern());
                brush->SetOptions(frame->IsBuiltInPattern() != FALSE,
                                  frame->GetBrushValueSource() != FALSE, frame->GetBrushValue(),
                                  frame->GetBrushSecondOption() == FALSE);
            }
            m_noteTool = std::move(brush);
            break;
        }
        default:
            break;
    }
}

bool CPianoRollView::routeToTool(UINT message, WPARAM wParam, LPARAM lParam) {
    CNoteTool* tool = m_noteTool.get();
    if (!tool)
        return false;
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_LBUTTONDOWN:
            tool->OnLButtonDown(this, flags, pt);
            return true;
        case WM_LBUTTONUP:
            tool->OnLButtonUp(this, flags, pt);
            return true;
        case WM_MOUSEMOVE:
            tool->OnMouseMove(this, flags, pt);
            return true;
        case WM_RBUTTONDOWN:
            tool->OnRButtonDown(this, flags, pt);
            return true;
        case WM_RBUTTONUP:
            tool->OnRButtonUp(this, flags, pt);
            return true;
        case WM_LBUTTONDBLCLK:
            tool->OnLButtonDblClk(this, flags, pt);
            return true;
        case WM_TIMER:
            tool->OnTimer(this, static_cast<UINT_PTR>(wParam));
            return true;
        case WM_CANCELMODE:
            if (::GetCapture() == m_hWnd)
                tool->OnCancel(this);
            return false;
        default:
            return false;
    }
}

void CPianoRollView::WriteState(CPianoRollStateRecord& record, int) {
    record.Set(pr_state::kPianoRollTopRow, 127 - m_topRow);
    if (ITimeRuler* ruler = GetRuler()) {
        record.Set(pr_state::kSnapOn, ruler->GetSnapOn() ? 1 : 0);
        record.Set(pr_state::kSnapAmount, ruler->GetSnapAmount());
    }
}

void CPianoRollView::ReadState(const CPianoRollStateRecord& record, int) {
    SetTopRow(std::clamp(127 - record.Get(pr_state::kPianoRollTopRow), 0, kRows - 1));
    if (ITimeRuler* ruler = GetRuler()) {
        ruler->SetSnapOn(record.Get(pr_state::kSnapOn) ? TRUE : FALSE);
        // Older records give the amount in their own timebase.
        const std::int32_t timebase = record.Get(pr_state::kSnapTimebase);
        const std::int64_t amount =
            timebase > 0 ? std::int64_t{record.Get(pr_state::kSnapAmount)} * 960 / timebase
                         : record.Get(pr_state::kSnapAmount);
        ruler->SetSnapAmount(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, 0, 0x7FFFFFFF)));
    }
}
