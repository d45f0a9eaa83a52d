/*
 * Gives a note grid its tool handling and the helpers a tool needs. Mouse, timer and key messages
 * go to the one installed tool, and each call hands it this view, which converts between pixels,
 * ticks and rows, snaps, edits notes and writes status text. The ruler, the project and the
 * current track are reached through the frame, looked up anew at each call, so the helpers have a
 * fallback answer for a view with no window or frame. InstallTool has to run before any message
 * can reach a tool.
 */
#include "ui/views/midi/note_grid.h"

#include <algorithm>
#include <string>

#include "interfaces/time_ruler.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/event_records.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/note_tool_brush.h"
#include "ui/views/midi/note_tool_draw.h"
#include "ui/views/midi/note_tool_erase_scrub.h"
#include "ui/views/midi/note_tool_select.h"
#include "ui/views/midi/pr_frame.h"

CNoteGridView::CNoteGridView() = default;
CNoteGridView::~CNoteGridView() = default;

// A tool may work on a track only when this grid shows it and the frame does not have it locked;
// without a frame the answer is no.
bool CNoteGridView::IsToolTrack(std::int32_t id) const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && ShowsTrack(id) && !frame->Tracks().IsLocked(id);
}

std::int32_t CNoteGridView::TickAtX(int x) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(x) : 0;
}

// Converts a distance, not a position: subtracting the tick at pixel 0 removes the scroll offset.
// If pixel 0 is tick 960 and pixel 10 is tick 1010, ten pixels are 50 ticks.
std::int32_t CNoteGridView::PixelsToTicks(int dx) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(dx) - ruler->PixelToTick(0) : 0;
}

int CNoteGridView::TicksToPixels(std::int32_t ticks) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->TickToPixel(ticks) - ruler->TickToPixel(0) : 0;
}

int CNoteGridView::RowFromY(int y) const {
    const int h = RowsToPixels(1);
    if (h <= 0)
        return 0;
    // Rounds down on both sides of zero. With rows 10 pixels high, y = -1 and y = -10 give row -1
    // and y = -11 gives -2; plain division would put -1 into row 0.
    return y >= 0 ? y / h : -((-y + h - 1) / h);
}

bool CNoteGridView::IsSnapOn() const {
    ITimeRuler* ruler = GetRuler();
    // A snap amount of 1 or less counts as off even when the ruler's switch is on.
    return ruler && ruler->GetSnapOn() && ruler->GetSnapAmount() > 1;
}

bool CNoteGridView::IsSnapToGrid() const {
    ITimeRuler* ruler = GetRuler();
    return !ruler || ruler->GetSnapChoice();
}

std::int32_t CNoteGridView::SnapTick(std::int32_t tick) const {
    if (!IsSnapOn())
        return tick;
    // The ruler snaps times with 16 fraction bits, so the tick is shifted up first. Adding 0x8000,
    // half a tick, rounds the answer to the nearest tick: 100.5 becomes 101. IsSnapOn has already
    // established that there is a ruler.
    const std::int64_t snapped = GetRuler()->SnapTime(std::int64_t{tick} << 16, FALSE);
    return static_cast<std::int32_t>((snapped + 0x8000) >> 16);
}

// Snaps only when the snapped place is near. With 4 pixels at 10 ticks each the window is 40
// ticks: if the snap point is 960, tick 930 moves there and tick 910 stays. A pixel counts as at
// least one tick, so a close zoom does not shrink the window to nothing.
std::int32_t CNoteGridView::SnapTickRange(std::int32_t tick, int pixels) const {
    const std::int32_t snapped = SnapTick(tick);
    const std::int64_t window = std::int64_t{pixels} * std::max(1, PixelsToTicks(1));
    const std::int64_t distance = std::int64_t{snapped} - tick;
    return (distance <= window && -distance <= window) ? snapped : tick;
}

// Positions before the start are raised to tick 0 before snapping.
std::int32_t CNoteGridView::SnappedTickAtX(int x) const {
    return SnapTick(std::max(0, TickAtX(x)));
}

std::int32_t CNoteGridView::GetDisplayLength(std::int32_t ticks) const {
    return std::max(ticks, kMinNoteTicks);
}

std::int32_t CNoteGridView::GetDrawLength() const {
    CPianoRollViewFrame* frame = GetFrame();
    // The length is kept in the frame, not in this view; 960 serves only while there is no frame.
    return frame ? frame->GetDefaultDuration() : 960;
}

void CNoteGridView::SetDrawLength(std::int32_t ticks) {
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetDefaultDuration(ticks);
}

bool CNoteGridView::IsZoomMode() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && frame->IsZoomToolOn();
}

void CNoteGridView::ShowPositionTip(std::int32_t tick, int pitch, BOOL force) {
    // Skips the formatting while the mouse stays on the same tick and pitch. ShowDuration and
    // ShowVelocity replace the text without resetting the remembered position, so showing the same
    // position again after them needs `force`.
    if (!force && tick == m_tipTick && pitch == m_tipPitch)
        return;
    m_tipTick = tick;
    m_tipPitch = pitch;
    // The time as the project shows positions (its meters, its display settings).
    CString text;
    CQuorvaneDoc* doc = GetProjectDocument();
    CPropTime(dynamic_cast<ITimePropertyHostProvider*>(doc), std::max(0, tick), 0, 0x7FFFFFFF,
              FALSE)
        .Format(text);
    // Pitch -1 means there is no note to name, and only the time is shown.
    if (pitch != -1)
        text = text + CString(u"\n") + GetNoteName(pitch);
    m_positionText = text;
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(text.GetString(), FALSE);
}

// With `on` false the text is emptied, which also blanks the status line.
void CNoteGridView::ShowDuration(BOOL on, std::int32_t ticks) {
    m_positionText = CString();
    if (on)
        CPropDur(dynamic_cast<ITimePropertyHostProvider*>(GetProjectDocument()), ticks)
            .Format(m_positionText);
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(m_positionText.GetString(), FALSE);
}

void CNoteGridView::ShowVelocity(int velocity) {
    m_positionText = CString(("Velocity " + std::to_string(velocity)).c_str());
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(m_positionText.GetString(), FALSE);
}

void CNoteGridView::InvalidateEvent(CStream* stream, std::int32_t index) {
    RECT r{};
    // GetNoteRect can answer that there is no rectangle for the note, and then nothing is
    // repainted. The extra pixel on each side takes in the note's border.
    if (m_hWnd && GetNoteRect(stream, index, &r)) {
        ::InflateRect(&r, 1, 1);
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
}

// Repaints the whole client area instead of working out a rectangle for each selected note.
void CNoteGridView::InvalidateSelectedNotes() {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Replaces a note within its own stream and keeps it selected. False means that nothing was
// edited: no stream or project, an index out of range, or a refused edit.
BOOL CNoteGridView::ModifyNote(CStream* stream, std::int32_t index, const CEvent& note) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!stream || !doc || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    // Has to be asked before the edit, while `index` still names this note; afterwards the note is
    // found at `target`, which may differ.
    const bool wasSelected = selection && selection->IsEventSelectedIgnoringRange(stream, index);
    std::int32_t target = -1;
    if (!CModifyEvent::Execute(stream, index, stream, note, this, FALSE, &target, nullptr))
        return FALSE;
    // A true `wasSelected` also proves that `selection` is not null.
    if (wasSelected && target >= 0 && target < stream->GetEventCount()) {
        selection->SelectEvent(stream, target);
        doc->Notify(nullptr, 13, 0);
    }
    return TRUE;
}

void CNoteGridView::EraseNoteAt(int x, int y) {
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    // A point with no note under it is not a failure, so no message appears.
    if (HitTestNote(x, y, &stream, &index, &tick) == 0 || !stream)
        return;
    CQuorvaneDoc* doc = GetProjectDocument();
    // Without a project the removal still runs, only with no selection passed along.
    if (!CRemoveEvent::Execute(stream, index, doc ? doc->GetSelection() : nullptr))
        ShowEditFailure(kMessageEraseFailed);
}

void CNoteGridView::ShowEditFailure(UINT messageId) {
    if (CBaseApp* app = GetBaseApp())
        app->ShowMessageById(messageId, 0);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// When the parent is a splitter, it does the scrolling on this view's behalf; otherwise the view
// scrolls itself.
BOOL CNoteGridView::ScrollByLine(UINT code) {
    if (!m_hWnd)
        return FALSE;
    if (auto* splitter =
            dynamic_cast<CSplitterWndEx*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        return splitter->DoScroll(this, code, TRUE);
    return OnScroll(code, 0, TRUE);
}

// Replaces the current tool. A number that matches no case leaves the grid without one, and
// routeToTool and preTranslateToolKey then decline everything.
void CNoteGridView::InstallTool(int tool) {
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
            // The erase mode is read from the frame here and fixed into the tool as it is built.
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
            // Without a frame the brush keeps the settings it was constructed with.
            if (frame) {
                brush->SetPattern(frame->GetCurrentPattern());
                // The last argument is the frame's second option inverted: it is true when that
                // option is off.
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

// Answers true when the tool has taken the message. The message alone decides that, not what the
// tool did with it.
bool CNoteGridView::routeToTool(UINT message, WPARAM wParam, LPARAM lParam) {
    CNoteTool* tool = m_noteTool.get();
    if (!tool)
        return false;
    // Meaningful for the mouse messages only. The macros keep the sign, so a drag under capture
    // that goes left of or above the client area gives negative coordinates.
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
            // Only a gesture holding the capture is cancelled. The answer is false even then, so
            // the message still counts as unhandled.
            if (::GetCapture() == m_hWnd)
                tool->OnCancel(this);
            return false;
        default:
            return false;
    }
}

CPianoRollViewFrame* CNoteGridView::GetFrame() const {
    // Climbs through all ancestors because the frame need not be the direct parent; ScrollByLine,
    // for one, expects that a splitter may be. The permanent lookup yields only windows that
    // already have a lasting object and creates no temporary ones.
    for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h)) {
        if (auto* frame = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
            return frame;
    }
    return nullptr;
}

CQuorvaneDoc* CNoteGridView::GetProjectDocument() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetProjectDocument() : nullptr;
}

ITimeRuler* CNoteGridView::GetRuler() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetTimeRuler() : nullptr;
}

int CNoteGridView::RowsToPixels(int n) const {
    CPianoRollViewFrame* frame = GetFrame();
    // The frame sizes rows by grid kind. The 0 given without a frame is what RowFromY checks for
    // before dividing.
    return frame ? frame->RowsToPixels(GetGridKind(), n) : 0;
}

int CNoteGridView::PixelsToRows(int y) const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->PixelsToRows(GetGridKind(), y) : 0;
}

std::int32_t CNoteGridView::GetLeftTick() const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(0) : 0;
}

int CNoteGridView::TickToX(std::int32_t tick) const {
    ITimeRuler* ruler = GetRuler();
    // Measured from the left edge: the tick from GetLeftTick lands on x = 0.
    return ruler ? ruler->TickToPixel(tick) - ruler->TickToPixel(GetLeftTick()) : 0;
}

std::int32_t CNoteGridView::GetRightTick() const {
    ITimeRuler* ruler = GetRuler();
    // Without a window the rectangle stays empty, so the answer is the tick at pixel 0.
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    return ruler ? ruler->PixelToTick(r.right) : 0;
}

CTrack* CNoteGridView::GetCurrentTrack() const {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc)
        return nullptr;
    const std::int32_t id = frame->GetCurrentTrack(GetGridKind());
    // A negative id stands for no current track.
    return id < 0 ? nullptr : doc->GetTrackById(id);
}

// Lets the tool see keys before normal handling; true means the key is used up. Holding the mouse
// capture is what counts as a running gesture.
bool CNoteGridView::preTranslateToolKey(const MSG* msg) {
    if (!m_noteTool || !m_hWnd || msg->hwnd != m_hWnd ||
        (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP))
        return false;
    const UINT key = static_cast<UINT>(msg->wParam);
    const bool down = msg->message == WM_KEYDOWN;
    const bool gesture = ::GetCapture() == m_hWnd;
    // Esc cancels the tool's gesture before any key table sees it; Ctrl tells a dragging tool
    // to swap its move and copy cursors.
    if (key == VK_ESCAPE && down && gesture) {
        m_noteTool->OnCancel(this);
        return true;
    }
    // Ctrl is reported on press and release but not used up, so key combinations with it keep
    // working.
    if (key == VK_CONTROL)
        m_noteTool->OnControlKey(this, down ? 1 : 0);
    // During a gesture Delete ends it by deleting what is being dragged.
    if (key == VK_DELETE && gesture && !(::GetKeyState(VK_CONTROL) & 0x8000) &&
        !(::GetKeyState(VK_MENU) & 0x8000)) {
        // The tool acts on the press, with kDeleteCode in place of the mouse flags. A release
        // during the gesture is swallowed without effect, and with Ctrl or Alt held the key is
        // left alone.
        if (down)
            m_noteTool->OnLButtonUp(this, CNoteTool::kDeleteCode, POINT{0, 0});
        return true;
    }
    return false;
}
