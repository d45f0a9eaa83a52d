/*
 * Shows one kind of controller data, or note velocities, as vertical bars along the frame's time
 * ruler and lets an exchangeable value tool edit them. The kind, number and channel settings form
 * a filter that painting, hit testing and event rectangles all share. A second pair of settings,
 * the value on row 0 and the values per pixel, turns values into rows and back. Frame, document,
 * ruler and edited track are looked up through the parent windows at each use, so the methods cope
 * with finding none. OnInitialUpdate has to run first, as it installs the first tool and kind;
 * after that WindowProc passes mouse input to the tool, and OnScroll and OnUpdate move or repaint
 * the picture.
 */
#include "ui/views/midi/ctrl_view.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "foundation/ui/drawing.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "ui/views/midi/ctrl_kinds.h"
#include "ui/views/midi/ctrl_label_view.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/value_tools.h"

namespace {

// Pairs the class name with a creator, so a view can be made from this record alone. Class() hands
// out its address, which stays valid because the object has static lifetime.
const CRuntimeClass kControllerViewClass("CControllerView",
                                         []() -> CWnd* { return new CControllerView; });

// Colour table entries the pane paints with.
constexpr int kColourBack = 0, kColourText = 1, kColourFloor = 2;
// The inner splitter's first vertical scroll bar, plus the row.
constexpr int kControllerRow = 3;

}  // namespace

// Gives the tick range of the stream's content. Drawing and hit testing treat it as half-open: an
// event on start is shown, an event on end is not.
void CtrlStreamWindow(CStream* stream, std::int32_t* start, std::int32_t* end) {
    CXTime first;
    CXTime last;
    stream->GetContentRange(&first, &last, 1);
    *start = first.GetTick();
    *end = last.GetTick();
}

CControllerView::CControllerView() = default;

CControllerView::~CControllerView() = default;

const CRuntimeClass* CControllerView::Class() {
    return &kControllerViewClass;
}

// ---------------------------------------------------------------- tools

void CControllerView::installTool(std::unique_ptr<CValueTool> tool) {
    // A gesture still running ends without an edit before its tool goes.
    if (m_tool && m_hWnd && ::GetCapture() == m_hWnd)
        m_tool->OnCancel(this);
    // The assignment destroys the previous tool, which is why the cancel has to come before it. On
    // the first call there is no previous tool and the cancel is skipped.
    m_tool = std::move(tool);
}

void CControllerView::SetDrawTool() {
    installTool(std::make_unique<CValueToolDraw>());
}
void CControllerView::SetEraseTool() {
    installTool(std::make_unique<CValueToolErase>());
}
void CControllerView::SetLineTool() {
    installTool(std::make_unique<CValueToolLine>());
}
void CControllerView::SetScrubTool() {
    installTool(std::make_unique<CValueToolScrub>());
}
void CControllerView::SetSelectTool() {
    installTool(std::make_unique<CValueToolSelect>());
}

// Maps the frame's tool ids to tools. An unknown id leaves the present tool in place.
void CControllerView::InstallTool(int tool) {
    switch (tool) {
        case CPianoRollViewFrame::kToolSelect:
            SetSelectTool();
            break;
        case CPianoRollViewFrame::kToolDraw:
            SetDrawTool();
            break;
        case CPianoRollViewFrame::kToolErase:
            SetEraseTool();
            break;
        case CPianoRollViewFrame::kToolScrub:
            SetScrubTool();
            break;
        case CPianoRollViewFrame::kToolLine:
            SetLineTool();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- kinds and values

void CControllerView::SetKind(int kind) {
    // A kind outside the known range is still stored and still resets the number, but the scale
    // and the top value then stay as they were.
    m_kind = kind;
    // A number has a meaning only within its kind, so it does not carry over. Callers that want a
    // certain number set it after this call, as LoadSettings does.
    m_number = 0;
    if (kind >= 0 && kind < ctrl_kinds::kKindCount) {
        m_perPixel = ctrl_kinds::ValuesPerPixel(kind);
        // Puts the largest value of the kind on row 0, which scrolls the pane to its upper end.
        m_top = ctrl_kinds::MaxValue(kind);
    }
    // The label pane keeps its own copy of the top value; without this its scale would no longer
    // match the bars beside it.
    if (CControllerLabelView* label = GetLabelView()) {
        label->SetTopValue(m_top);
        if (label->m_hWnd)
            ::InvalidateRect(label->m_hWnd, nullptr, TRUE);
    }
}

int CControllerView::GetMaxValue() const {
    return ctrl_kinds::MaxValue(m_kind);
}

// The filter behind everything the pane shows. Velocity mode accepts the notes of all channels;
// the other kinds are narrowed by channel first, where -1 lets each channel pass, and then by
// kind.
BOOL CControllerView::IsShownEvent(const CEvent& e) const {
    const std::uint8_t kind = e.GetKind();
    if (m_kind == ctrl_kinds::kVelocity)
        return kind == CEvent::NOTE ? TRUE : FALSE;
    if (!e.IsChannelKind())
        return FALSE;
    if (m_channel != -1 && e.GetChannel() != m_channel)
        return FALSE;
    // Control, RPN and NRPN events must match the chosen number too. Wheel and channel pressure
    // events carry no number, so m_number plays no part for them.
    switch (kind) {
        case CEvent::CONTROL:
            return m_kind == ctrl_kinds::kController && e.GetControlNumber() == m_number;
        case CEvent::RPN:
            return m_kind == ctrl_kinds::kRpn && e.GetControlNumber() == m_number;
        case CEvent::NRPN:
            return m_kind == ctrl_kinds::kNrpn && e.GetControlNumber() == m_number;
        case CEvent::WHEEL:
            return m_kind == ctrl_kinds::kWheel;
        case CEvent::CHANAFT:
            return m_kind == ctrl_kinds::kChannelPressure;
        default:
            return FALSE;
    }
}

// Returns FALSE with the value set to 0 for an event the filter rejects, so callers can use it as
// filter and reader in one step.
BOOL CControllerView::GetEventValue(const CEvent& e, int* value) const {
    *value = 0;
    if (!IsShownEvent(e))
        return FALSE;
    switch (e.GetKind()) {
        case CEvent::NOTE:
            *value = e.GetVelocity();
            break;
        // A wheel value is 14 bits in two 7-bit data bytes, low byte first. Bytes 0x00 and 0x40
        // give 64 * 128 + 0 = 8192. The masks keep a stray high bit out of the result.
        case CEvent::WHEEL:
            *value = (e.GetData()[1] & 0x7F) * 128 + (e.GetData()[0] & 0x7F);
            break;
        case CEvent::CHANAFT:
            *value = e.GetPressure();
            break;
        // Control, RPN and NRPN events end up here; the filter above has already turned away every
        // other kind.
        default:
            *value = e.GetControlValue();
            break;
    }
    return TRUE;
}

int CControllerView::RowOfValue(int value) const {
    return ctrl_kinds::RowOfValue(m_top, m_perPixel, value);
}

int CControllerView::ValueOfRow(int row) const {
    return ctrl_kinds::ValueOfRow(m_top, m_perPixel, row, m_kind);
}

// ---------------------------------------------------------------- places

CPianoRollViewFrame* CControllerView::GetFrame() const {
    // Climbs from the direct parent upwards, because splitter windows may lie between the pane and
    // its frame. A parent that is not the frame, or has no window object, fails the cast and the
    // climb goes on.
    for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h)) {
        if (auto* frame = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
            return frame;
    }
    return nullptr;
}

CQuorvaneDoc* CControllerView::GetProjectDocument() const {
    CPianoRollViewFrame* frame = GetFrame();
    // Outside a piano roll frame the view's own document serves, and the cast gives null if that
    // is of another type.
    return frame ? frame->GetProjectDocument() : dynamic_cast<CQuorvaneDoc*>(m_pDocument);
}

ITimeRuler* CControllerView::GetRuler() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetTimeRuler() : nullptr;
}

// Uses the pointer cached by OnInitialUpdate. Before that the pane is looked up afresh on each
// call and not stored, so the result may be null early on.
CControllerLabelView* CControllerView::GetLabelView() const {
    if (m_label)
        return m_label;
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? dynamic_cast<CControllerLabelView*>(frame->GetInnerPane(kControllerRow, 0))
                 : nullptr;
}

CTrack* CControllerView::GetTrack() const {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc)
        return nullptr;
    const std::int32_t id = frame->GetCurrentTrack(CPianoRollViewFrame::kEitherKind);
    // A negative id means no current track. The document is asked whether it has the id before the
    // lookup, so an id it does not know gives null.
    return id < 0 || !doc->HasTrack(id) ? nullptr : doc->GetTrackById(id);
}

// Picks the channel in order of preference: the one the pane is filtered to, then the track's own,
// then 0. New events therefore pass the channel filter and stay visible.
int CControllerView::GetChannelForNewEvents() const {
    if (m_channel != -1)
        return m_channel;
    if (CTrack* track = GetTrack()) {
        // Here -1 means the track sets no channel. The mask below keeps any other value within 0
        // to 15, so 17 becomes 1.
        const std::int32_t channel = track->GetStrip().channel.load();
        if (channel != -1)
            return channel & 0x0F;
    }
    return 0;
}

std::int32_t CControllerView::GetLeftTick() const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(0) : 0;
}

std::int32_t CControllerView::TickAtX(int x) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->PixelToTick(x) : 0;
}

// The ruler's pixels do not count from the pane's edge, so the pixel of the left tick is taken
// off: 340 for the tick and 300 for the left edge give x 40. Ticks before the left edge give a
// negative x.
int CControllerView::XOfTick(std::int32_t tick) const {
    ITimeRuler* ruler = GetRuler();
    return ruler ? ruler->TickToPixel(tick) - ruler->TickToPixel(GetLeftTick()) : 0;
}

// The tick at x = width, one pixel past the last visible one; callers therefore treat it as an
// exclusive limit.
std::int32_t CControllerView::GetRightTick() const {
    return TickAtX(ClientWidth());
}

int CControllerView::ClientWidth() const {
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    // Without a window the rectangle stays zeroed and the width is 0, as is the height in
    // ClientHeight.
    return r.right;
}

int CControllerView::ClientHeight() const {
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    return r.bottom;
}

// ---------------------------------------------------------------- events

BOOL CControllerView::GetEventRect(CStream* stream, std::int32_t index, RECT* rect,
                                   BOOL valueOnly) {
    *rect = RECT{};
    // The index is checked here because callers may hold one that an edit has made stale; the
    // rectangle is then left empty.
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    CEvent e;
    stream->GetEventAbs(&e, index);
    int v = 0;
    if (!GetEventValue(e, &v))
        return FALSE;
    // The lower bound of 1 keeps the divisions below from dividing by zero.
    const int T = m_top, S = std::max(1, m_perPixel);
    const int x = XOfTick(e.GetTick());
    rect->left = x;
    // Two pixels wide, matching the two lines drawTrack puts at x and x + 1; the right edge is
    // exclusive.
    rect->right = x + 2;
    // Wheel bars start at the centre value and grow both ways, so a value below the centre has its
    // end at the bottom of the rectangle and the centre at the top. With valueOnly the rectangle
    // covers the value's end instead of the whole bar.
    if (e.GetKind() == CEvent::WHEEL) {
        if (v >= ctrl_kinds::kWheelCentre) {
            rect->top = (T - v) / S;
            rect->bottom = valueOnly ? rect->top + 1 / S : (T - ctrl_kinds::kWheelCentre) / S;
        } else {
            rect->bottom = (T - v) / S;
            rect->top = valueOnly ? rect->bottom - 1 / S : (T - ctrl_kinds::kWheelCentre) / S;
        }
    } else {
        // Other bars run from the value down to the row of value 0. With T = 127, S = 1 and v =
        // 100 the full bar gets top 27 and bottom 127.
        rect->top = (T - v) / S;
        rect->bottom = valueOnly ? rect->top + 1 / S - 1 : T / S;
    }
    // Windows rectangles leave out their bottom edge, so one more row takes in the base row. It
    // also gives a bar of value 0 a height of one row, so it can still be hit.
    rect->bottom += 1;
    return TRUE;
}

// Repaints the surroundings of a single event; an event that is not shown causes no repaint. The
// rectangle follows the event's present value, so an edit that shortens or moves a bar needs a
// call before the change as well as one after it.
void CControllerView::InvalidateEvent(CStream* stream, std::int32_t index) {
    RECT r{};
    if (m_hWnd && GetEventRect(stream, index, &r, FALSE)) {
        // The dot of a value on the base row reaches two pixels round its centre.
        ::InflateRect(&r, 3, 3);
        ::InvalidateRect(m_hWnd, &r, TRUE);
    }
}

void CControllerView::Redraw() {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Finds the bar under a point. The tick is set before any check and so holds on a miss too, while
// the stream and index then stay null and -1.
BOOL CControllerView::HitTestEvent(int x, int y, CStream** outStream, std::int32_t* outIndex,
                                   std::int32_t* outTick) {
    *outStream = nullptr;
    *outIndex = -1;
    *outTick = GetLeftTick() + (TickAtX(x) - GetLeftTick());
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc || !GetRuler())
        return FALSE;
    const std::int32_t left = GetLeftTick(), right = GetRightTick();
    const POINT pt{x, y};
    const std::vector<std::int32_t>& list = frame->GetTrackList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // Hidden tracks and locked tracks cannot be hit. Locked ones are still drawn, since
        // drawTrack checks just whether a track is shown.
        if (!frame->Tracks().IsShown(*it) || frame->Tracks().IsLocked(*it))
            continue;
        CTrack* track = doc->HasTrack(*it) ? doc->GetTrackById(*it) : nullptr;
        if (!track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(CStream::kClassMidi))
                continue;
            std::int32_t wStart = 0, wEnd = 0;
            CtrlStreamWindow(stream, &wStart, &wEnd);
            for (std::int32_t i = stream->FindEventIndexAtTick(left, false);
                 i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                // Relies on the events being in tick order: the first one at or past the right
                // edge ends the search of this stream.
                if (e.GetTick() >= right)
                    break;
                // Events outside the stream's content range are not drawn either, so a hit on them
                // would pick something invisible.
                if (e.GetTick() < wStart || e.GetTick() >= wEnd || !IsShownEvent(e))
                    continue;
                RECT r{};
                if (GetEventRect(stream, i, &r, FALSE) && ::PtInRect(&r, pt)) {
                    *outStream = stream;
                    *outIndex = i;
                    return TRUE;
                }
            }
        }
    }
    return FALSE;
}

// ---------------------------------------------------------------- drawing

void CControllerView::OnDraw(CDC* pdc) {
    HDC dc = pdc->GetSafeHdc();
    ::SetBkColor(dc, GetColorFromTable(kColourBack));
    ::SetTextColor(dc, GetColorFromTable(kColourText));
    RECT clip{};
    ::GetClipBox(dc, &clip);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int S = std::max(1, m_perPixel);
    const int floorRow = ctrl_kinds::FloorRow(m_top, S);
    // No bar needs to reach below the clip box, so drawing ends at the floor row or the clip's
    // bottom, whichever comes first.
    const int yEnd = std::min<int>(floorRow, clip.bottom);
    CQuorvaneDoc* doc = GetProjectDocument();
    CPianoRollViewFrame* frame = GetFrame();
    // Nothing but the now line is drawn when the clip box lies wholly below the floor row or there
    // is no document.
    if (yEnd > clip.top && doc) {
        const std::int32_t left = GetLeftTick();
        RECT rules = client;
        rules.bottom = yEnd;
        // The frame's snap grid once its grid setting reaches the panes; a quarter until then.
        DrawRules(dc, GetRuler(), doc->GetSeq() ? doc->GetSeq()->GetMeterMap() : nullptr, left,
                  GetRightTick(), rules, 960);
        HPEN floorPen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kColourFloor));
        HGDIOBJ old = ::SelectObject(dc, floorPen);
        ::MoveToEx(dc, 0, floorRow, nullptr);
        ::LineTo(dc, client.right, floorRow);
        ::SelectObject(dc, old);
        ::DeleteObject(floorPen);

        if (frame && !frame->GetTrackList().empty()) {
            const int charWidth = std::max(1, GetDisplayFonts().avgCharWidth);
            ITimeRuler* ruler = GetRuler();
            CShadeOverlay shade(dc, 2 * charWidth, std::max<int>(1, client.bottom),
                                ruler ? ruler->TickToPixel(left) : 0, floorRow, 0, 128,
                                RGB(0, 0, 0));
            // The edited track is left out of the loop and drawn after it, so its bars lie on top
            // of those of the other tracks.
            CTrack* edited = GetTrack();
            const std::int32_t editedId = edited ? edited->GetTrackId() : -1;
            const std::vector<std::int32_t>& list = frame->GetTrackList();
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                if (*it != editedId)
                    drawTrack(dc, *it, shade, yEnd);
            }
            if (editedId != -1)
                drawTrack(dc, editedId, shade, yEnd);
        }
    }
    // Must come last: the line inverts what is beneath it, so anything painted later would break
    // the inversion that OnUpdate uses to remove it.
    DrawNowLine(dc, m_nowTick);
}

// Draws one track's visible events as bars, or as dots where the value lies on the base row.
// Hidden tracks and ids the document lacks are passed over. yEnd is the base row for all kinds but
// the wheel.
void CControllerView::drawTrack(HDC dc, std::int32_t id, CShadeOverlay& shade, int yEnd) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!frame || !doc || !frame->Tracks().IsShown(id) || !doc->HasTrack(id))
        return;
    CTrack* track = doc->GetTrackById(id);
    if (!track)
        return;
    const int S = std::max(1, m_perPixel);
    const std::int32_t left = GetLeftTick(), right = GetRightTick();
    const int lowest = ctrl_kinds::LowestVisibleValue(m_top, S, ClientHeight());
    const int wheelRow = ctrl_kinds::WheelCentreRow(m_top, S);
    CSelection* selection = doc->GetSelection();
    const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
    HPEN trackPen = ::CreatePen(PS_SOLID, 1, frame->GetTrackColor(id));
    HPEN dotPen = ::CreatePen(PS_SOLID, 1, text);
    HBRUSH dotBrush = ::CreateSolidBrush(text);
    // The previous pen and brush are kept so they can be selected back before the deletes at the
    // end; GDI does not delete an object that is still selected.
    HGDIOBJ oldPen = ::SelectObject(dc, trackPen);
    HGDIOBJ oldBrush = ::SelectObject(dc, dotBrush);
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (!stream || !stream->IsStreamClass(CStream::kClassMidi))
            continue;
        std::int32_t wStart = 0, wEnd = 0;
        CtrlStreamWindow(stream, &wStart, &wEnd);
        for (std::int32_t i = stream->FindEventIndexAtTick(left, false);
             i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            const std::int32_t tick = e.GetTick();
            // Events are in tick order, so none after this one can be visible.
            if (tick >= right)
                break;
            int v = 0;
            if (tick < wStart || tick >= wEnd || !GetEventValue(e, &v))
                continue;
            const bool wheel = e.GetKind() == CEvent::WHEEL;
            // A bar that rises from the floor cannot be seen if its value is below the pane. Wheel
            // bars are exempt, as they run from the centre and may cross the pane although their
            // value lies outside it.
            if (!wheel && v < lowest)
                continue;
            const int x = XOfTick(tick);
            int y = RowOfValue(v);
            const int base = wheel ? wheelRow : yEnd;
            // A value on the base row would give a bar without length, so a dot five pixels across
            // with a white centre marks the event instead.
            if (y == base) {
                ::SelectObject(dc, dotPen);
                ::Ellipse(dc, x - 2, y - 2, x + 3, y + 3);
                ::SetPixel(dc, x, y, RGB(255, 255, 255));
                ::SelectObject(dc, trackPen);
            } else {
                // LineTo does not paint its end point, so the end is moved one row away from the
                // base. With base 127 and y 27 the line goes to 26 and its last painted row is 27.
                y += y < base ? -1 : 1;
                ::MoveToEx(dc, x, base, nullptr);
                ::LineTo(dc, x, y);
                ::MoveToEx(dc, x + 1, base, nullptr);
                ::LineTo(dc, x + 1, y);
            }
            if (selection && selection->IsEventSelectedInRange(stream, i, nullptr, nullptr)) {
                // A wheel value below the centre has y under the base, hence the min and max to
                // keep top above bottom. The width of two covers both lines of the bar.
                const RECT r{x, std::min(base, y), x + 2, std::max(base, y)};
                shade.Draw(dc, &r);
            }
        }
    }
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(dotBrush);
    ::DeleteObject(dotPen);
    ::DeleteObject(trackPen);
}

// Draws or removes the now line, depending on whether it is there already. A tick outside the
// visible range draws nothing.
void CControllerView::DrawNowLine(HDC dc, std::int32_t tick) {
    if (!GetRuler() || tick < GetLeftTick() || tick >= GetRightTick())
        return;
    const int x = XOfTick(tick);
    // R2_NOT inverts the pixels, so a second pass over the same x restores them without a repaint.
    const int oldRop = ::SetROP2(dc, R2_NOT);
    ::MoveToEx(dc, x, 0, nullptr);
    ::LineTo(dc, x, ClientHeight());
    ::SetROP2(dc, oldRop);
}

// ---------------------------------------------------------------- document and scrolling

void CControllerView::OnInitialUpdate() {
    // The label pane is looked up before SetKind below, which hands it the top value.
    if (CPianoRollViewFrame* frame = GetFrame())
        m_label = dynamic_cast<CControllerLabelView*>(frame->GetInnerPane(kControllerRow, 0));
    // Now time is fixed point with 16 fraction bits. Adding 0x8000 before the shift rounds to the
    // nearest tick: 960.5 ticks is 0x3C08000, which becomes 0x3C10000 and then 961.
    if (CQuorvaneDoc* doc = GetProjectDocument(); doc && doc->GetSeq())
        m_nowTick = static_cast<std::int32_t>((doc->GetSeq()->GetNowTicks() + 0x8000) >> 16);
    SetDrawTool();
    SetKind(ctrl_kinds::kVelocity);
    if (CTrack* track = GetTrack()) {
        const std::int32_t channel = track->GetStrip().channel.load();
        // A track without a channel, marked by a negative value, shows channel 0 here rather than
        // all channels.
        m_channel = channel >= 0 ? channel & 0x0F : 0;
    }
    FillKindList();
    FillNumberList();
    FillChannelList();
    CView::OnInitialUpdate();
}

// Reacts to the document's change notices. The hint selects the case, and any hint not listed
// repaints the whole pane.
void CControllerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!m_hWnd)
        return;
    // For hints 9 and 14 the object argument is a number packed into a pointer, so it must not be
    // dereferenced there.
    const auto value = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
    switch (hint) {
        // These hints change nothing the pane paints, so it skips the repaint.
        case 2: case 6: case 12: case 18: case 24: case 29: case 30: case 31: case 36: case 38:
        case 39: case 40:
            return;
        // The value is a track id, with -1 standing for all tracks. The number list is refilled
        // when the current note track is concerned; the bars stay as they are.
        case 9: {
            CPianoRollViewFrame* frame = GetFrame();
            if (value == -1 ||
                (frame && value == frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind)))
                FillNumberList();
            return;
        }
        // The value is the new now tick. This case moves the line by inverting pixels instead of
        // repainting the pane.
        case 14: {
            const std::int32_t left = GetLeftTick(), right = GetRightTick();
            const bool oldIn = m_nowTick >= left && m_nowTick < right;
            const bool newIn = value >= left && value < right;
            // Acts when the line leaves the pane, enters it, or lands on another pixel. If both
            // ticks map to x 40, the line already stands in the right place and drawing it twice
            // would just flicker.
            if ((oldIn && !newIn) || (newIn && (!oldIn || XOfTick(value) != XOfTick(m_nowTick)))) {
                HDC dc = ::GetDC(m_hWnd);
                // Inverting the old line again removes it. This needs m_nowTick and the scroll
                // position to be those it was drawn with.
                if (oldIn)
                    DrawNowLine(dc, m_nowTick);
                if (newIn)
                    DrawNowLine(dc, value);
                ::ReleaseDC(m_hWnd, dc);
            }
            // Stored even when the line is out of view, because OnDraw paints from it and the next
            // move compares with it.
            m_nowTick = value;
            return;
        }
        default:
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
            return;
    }
}

// Brings the splitter's scroll bar in line with the pane's height, scale and top value. It counts
// in values, not pixels.
void CControllerView::UpdateVScroll() {
    CPianoRollViewFrame* frame = GetFrame();
    CWnd* bar = frame ? frame->GetInnerSplitter().GetDlgItem(
                            static_cast<int>(CSplitterWnd::kFirstVScroll + kControllerRow))
                      : nullptr;
    if (!bar || !bar->m_hWnd)
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = GetMaxValue();
    info.nPage = static_cast<UINT>(std::max(0, ClientHeight() * m_perPixel));
    // The bar counts downwards while values grow upwards, so the position is the distance from the
    // maximum: with a maximum of 127 and a top value of 100 it is 27.
    info.nPos = GetMaxValue() - m_top;
    ::SetScrollInfo(bar->m_hWnd, SB_CTL, &info, TRUE);
}

// The low byte of code is the horizontal scroll request and the next byte the vertical one, with
// 0xFF meaning no move that way. So 0xFF01 scrolls one line to the right and leaves the values
// alone. Returns whether anything moved or could move.
BOOL CControllerView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    const UINT h = code & 0xFF;
    const UINT v = (code >> 8) & 0xFF;
    const std::int32_t oldLeft = GetLeftTick();
    const int oldFloor = ctrl_kinds::FloorRow(m_top, std::max(1, m_perPixel));
    const int oldTop = m_top;
    BOOL moved = FALSE;
    if (h != 0xFF) {
        if (ITimeRuler* ruler = GetRuler()) {
            // Widened to 64 bits before the shift, since a 32-bit result would overflow from tick
            // 32768 onwards.
            std::int64_t origin = std::int64_t{oldLeft} << 16;
            moved |= ruler->HandleScroll(h, position, doScroll, &origin);
        }
    }
    if (v != 0xFF) {
        UINT pos = position;
        if (v == SB_THUMBTRACK || v == SB_THUMBPOSITION) {
            // The shared bar's position, read as the user left it.
            if (CPianoRollViewFrame* frame = GetFrame()) {
                if (CWnd* bar = frame->GetInnerSplitter().GetDlgItem(
                        static_cast<int>(CSplitterWnd::kFirstVScroll + kControllerRow))) {
                    SCROLLINFO info{};
                    info.cbSize = sizeof info;
                    info.fMask = SIF_POS | SIF_TRACKPOS;
                    // During a drag the bar's nPos still holds the old place, so the track
                    // position is read instead. If the query fails, the position passed in is
                    // used.
                    if (::GetScrollInfo(bar->m_hWnd, SB_CTL, &info))
                        pos = static_cast<UINT>(v == SB_THUMBTRACK ? info.nTrackPos : info.nPos);
                }
            }
        }
        moved |= CControllerLabelView::ComputeVScroll(code, pos, doScroll, &m_top, GetMaxValue(),
                                                     ClientHeight() * m_perPixel);
    }
    if (moved && doScroll && m_hWnd) {
        // XOfTick now measures from the new left edge, so the old left tick yields the distance
        // the picture has to move: after scrolling 40 pixels to the right it is at -40.
        const std::int32_t newLeft = GetLeftTick();
        const int newFloor = ctrl_kinds::FloorRow(m_top, std::max(1, m_perPixel));
        ::ScrollWindowEx(m_hWnd, XOfTick(oldLeft) - XOfTick(newLeft), oldFloor - newFloor, nullptr,
                         nullptr, nullptr, nullptr, 0);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
        // A horizontal scroll leaves the top value unchanged, so the vertical bar needs no update
        // then.
        if (m_top != oldTop)
            UpdateVScroll();
    }
    return moved;
}

// ---------------------------------------------------------------- settings

void CControllerView::LoadSettings(const std::int32_t words[4]) {
    m_perPixel = words[0] > 0 ? words[0] : m_perPixel;
    SetKind(words[1]);
    // Has to follow SetKind, which resets the number to 0.
    SetControllerNumber(words[2]);
    // Accepts -1 for all channels and 0 to 15 for a single one; anything else keeps the present
    // channel.
    m_channel = words[3] >= -1 && words[3] <= 15 ? words[3] : m_channel;
    FillKindList();
    FillNumberList();
    FillChannelList();
}

// The order of the words is the one LoadSettings expects: values per pixel, kind, number, channel.
void CControllerView::SaveSettings(std::int32_t words[4]) const {
    words[0] = m_perPixel;
    words[1] = m_kind;
    words[2] = m_number;
    words[3] = m_channel;
}

void CControllerView::WriteState(CPianoRollStateRecord& record, int) {
    std::int32_t words[4] = {};
    SaveSettings(words);
    record.Set(pr_state::kControllerValue, words[0]);
    // The first word has a slot of its own; the other three follow each other at 4-byte steps, so
    // kind, number and channel go to offsets 0, 4 and 8 from kControllerWords.
    for (int i = 1; i < 4; ++i)
        record.Set(pr_state::kControllerWords + 4 * (i - 1), words[i]);
}

void CControllerView::ReadState(const CPianoRollStateRecord& record, int) {
    const std::int32_t words[4] = {record.Get(pr_state::kControllerValue),
                                   record.Get(pr_state::kControllerWords),
                                   record.Get(pr_state::kControllerWords + 4), m_channel};
    LoadSettings(words);
}

void CControllerView::OnCurrentTrackChanged() {
    // The names in the number list depend on the track's instrument, so another track needs a
    // fresh list. Kinds below kController do without the refill.
    if (m_kind >= ctrl_kinds::kController)
        FillNumberList();
}

// ---------------------------------------------------------------- input

BOOL CControllerView::PreCreateWindow(CREATESTRUCTW& cs) {
    return CView::PreCreateWindow(cs);
}

void CControllerView::routeMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_tool)
        return;
    // These macros keep the sign, which matters while the mouse is captured: left of or above the
    // pane the coordinates are negative.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_LBUTTONDOWN:
            m_tool->OnLButtonDown(this, flags, pt);
            break;
        case WM_LBUTTONDBLCLK:
            m_tool->OnLButtonDblClk(this, flags, pt);
            break;
        case WM_MOUSEMOVE:
            m_tool->OnMouseMove(this, flags, pt);
            break;
        case WM_LBUTTONUP:
            m_tool->OnLButtonUp(this, flags, pt);
            break;
        default:
            break;
    }
}

BOOL CControllerView::setsNowOnLeftClick() const {
    // The track view's option; without a track view it counts as off.
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc)
        return FALSE;
    // The first track view frame found among the document's views decides, even if there are
    // several.
    for (CView* view : doc->GetViews()) {
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(view->GetParentFrame()))
            return frame->GetSetNowOnLeftClick();
    }
    return FALSE;
}

// Moves the document's now time to a tick, snapped by the ruler where there is one. Nothing
// happens if the time would stay the same or while the transport is recording.
void CControllerView::moveNowTo(std::int32_t tick) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq())
        return;
    std::int64_t uticks = std::int64_t{tick} << 16;
    if (ITimeRuler* ruler = GetRuler())
        uticks = ruler->SnapTime(uticks, FALSE);
    if (uticks == doc->GetSeq()->GetNowTicks() || shell::IsTransportRecording())
        return;
    doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), uticks));
}

// Hands the keyboard focus to the frame's host window after a gesture, since the press had moved
// it to this pane.
void CControllerView::focusFrame() {
    CPianoRollViewFrame* frame = GetFrame();
    if (frame && frame->GetHostWindow() && frame->GetHostWindow()->m_hWnd)
        ::SetFocus(frame->GetHostWindow()->m_hWnd);
}

// The common end of a gesture for Escape and WM_CANCELMODE: the tool drops it, then the focus goes
// back.
void CControllerView::cancelGesture() {
    if (m_tool)
        m_tool->OnCancel(this);
    focusFrame();
}

BOOL CControllerView::PreTranslateMessage(MSG* msg) {
    // Takes Escape before it is dispatched, and just while this pane holds the mouse capture. At
    // other times the key goes its normal way.
    if (msg->hwnd == m_hWnd && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE &&
        ::GetCapture() == m_hWnd) {
        cancelGesture();
        return TRUE;
    }
    return CView::PreTranslateMessage(msg);
}

LRESULT CControllerView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            m_client.right = LOWORD(lParam);
            m_client.bottom = HIWORD(lParam);
            // The bar's page size depends on the height of the pane, so it has to follow each
            // change of size.
            UpdateVScroll();
            return r;
        }
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(kColourBack));
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            ::DeleteObject(brush);
            // TRUE tells Windows the background is done, so it does not erase again.
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            // Remembered so that the release can tell a click from a drag. It is set even when the
            // track cannot be edited.
            m_pressX = GET_X_LPARAM(lParam);
            ::SetFocus(m_hWnd);
            CPianoRollViewFrame* frame = GetFrame();
            // The tool does not see a press on a track that cannot be edited, but it still
            // receives the moves and the release, so it has to cope with those without a press.
            if (frame && frame->IsTrackEditable(CPianoRollViewFrame::kEitherKind)) {
                routeMouse(message, wParam, lParam);
            } else {
                ::MessageBeep(static_cast<UINT>(-1));
                if (CBaseApp* app = GetBaseApp())
                    app->ShowMessageById(kNotEditableMessage, 0);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            CPianoRollViewFrame* frame = GetFrame();
            if (frame && frame->IsTrackEditable(CPianoRollViewFrame::kEitherKind))
                routeMouse(message, wParam, lParam);
            else
                ::MessageBeep(static_cast<UINT>(-1));
            return 0;
        }
        case WM_MOUSEMOVE:
            routeMouse(message, wParam, lParam);
            return 0;
        case WM_LBUTTONUP: {
            // The tool finishes its gesture before the now time may change below.
            routeMouse(message, wParam, lParam);
            const int x = GET_X_LPARAM(lParam);
            // A click with the select tool moves the now time if the option is on. Pressed at 100,
            // a release at 101 counts as a click and one at 102 does not. The -1 test also rules
            // out the release after a double click, because a double click does not store a press
            // position.
            if (dynamic_cast<CValueToolSelect*>(m_tool.get()) && m_pressX != -1 &&
                std::abs(x - m_pressX) < 2 && setsNowOnLeftClick())
                moveNowTo(TickAtX(std::max(0, x)));
            m_pressX = -1;
            focusFrame();
            return 0;
        }
        case WM_CANCELMODE:
            cancelGesture();
            return 0;
        case WM_SETCURSOR:
            // Returning TRUE stops further cursor handling, which could replace the tool's cursor.
            // Outside the client area the base class chooses.
            if (LOWORD(lParam) == HTCLIENT && m_tool) {
                // The erase tool shows its refusal while velocities are shown.
                auto* erase = dynamic_cast<CValueToolErase*>(m_tool.get());
                if (erase && m_kind == ctrl_kinds::kVelocity && erase->GetRefusedCursor())
                    ::SetCursor(erase->GetRefusedCursor());
                else
                    m_tool->SetCursor();
                return TRUE;
            }
            break;
        case WM_TIMER:
            if (m_tool)
                m_tool->OnTimer(this, static_cast<UINT_PTR>(wParam));
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE && ::GetCapture() == m_hWnd) {
                cancelGesture();
                return 0;
            }
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

BOOL CControllerView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    // With both pointers null this is a real command or notification; otherwise the framework is
    // asking about a command's state or handler, and the base class answers.
    if (!extra && !info) {
        switch (id) {
            case kCtrlKindList:
                if (code == CBN_SELCHANGE) {
                    OnKindSelChange();
                    return TRUE;
                }
                if (code == CBN_CLOSEUP) {
                    ::SetFocus(m_hWnd);
                    return TRUE;
                }
                break;
            case kCtrlNumberList:
                if (code == CBN_SELCHANGE) {
                    OnNumberSelChange();
                    return TRUE;
                }
                // Closing the list and leaving the field both commit, so a typed number is taken
                // over even if no list entry was picked.
                if (code == CBN_CLOSEUP || code == CBN_KILLFOCUS) {
                    CommitNumber();
                    return TRUE;
                }
                break;
            case kCtrlChannelList:
                if (code == CBN_SELCHANGE) {
                    OnChannelSelChange();
                    return TRUE;
                }
                if (code == CBN_CLOSEUP) {
                    ::SetFocus(m_hWnd);
                    return TRUE;
                }
                break;
            // Enter and Escape in a dialog-style bar arrive as IDOK and IDCANCEL; they commit the
            // number or put the previous one back.
            case IDOK:
                if (code == CN_COMMAND) {
                    CommitNumber();
                    return TRUE;
                }
                break;
            case IDCANCEL:
                if (code == CN_COMMAND) {
                    RevertNumber();
                    return TRUE;
                }
                break;
            default:
                break;
        }
    }
    return CView::OnCmdMsg(id, code, extra, info);
}
