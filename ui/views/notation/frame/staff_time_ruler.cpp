/*
 * Draws a time strip for the staff view and turns mouse and key input on it into changes of
 * markers, the shuttle and loop ranges, the now time and the selection. Places come from the
 * view's layout through XOfTick, and pointer places become times through TimeAt. A press on a
 * handle is kept in the view's RulerDrag state, where an odd RulerMode means pressed and the next
 * even number dragged; a press in the lower bands uses m_selecting and m_dragging instead. Both
 * take the mouse capture, follow the pointer with inverted drawing and change the project at the
 * release. Since inverted drawing is erased by repeating it, each line or span must be drawn again
 * at the same place before it moves or the picture scrolls.
 */
#include "ui/views/notation/frame/staff_time_ruler.h"

#include <algorithm>
#include <climits>
#include <string>

#include "interfaces/time_server.h"
#include "interfaces/time_view_dialogs.h"
#include "model/seq/seq.h"
#include "model/time/xtime.h"
#include "model/undo/marker_records.h"
#include "platform/system/muldiv.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/base_document.h"
#include "foundation/ui/drawing.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "ui/views/notation/tools/staff_tool.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_view.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "ui/views/midi/pattern_library.h"
#include "resources/string_table.h"

namespace {

// "Drag to select a time range of the shown tracks."
constexpr UINT kIdsRulerSelect = 16894;
// Colour-table entries: the top band, markers (with a pitch: the other), the shuttle range, the
// loop range, the now marker.
constexpr int kColorRulerBack = 20, kColorRulerMarker = 22, kColorRulerPitchMarker = 23, kColorRulerShuttle = 24,
              kColorRulerLoop = 25, kColorRulerNow = 26;
// The ruler's cursors: the top band, a handle pressed, a marker to add, a shuttle edge, a marker
// moved, a loop edge, the now marker, over a handle.
constexpr UINT kCursorTopBand = 1366, kCursorPressed = 1367, kCursorAddMarker = 1368, kCursorShuttle = 1369,
               kCursorMoveMarker = 1370, kCursorLoop = 1371, kCursorNow = 1372, kCursorOverHandle = 1373;

// Id 0 or a cursor that cannot be loaded gives the standard arrow.
void ShowCursor(UINT id) {
    HCURSOR cursor = id ? ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)) : nullptr;
    ::SetCursor(cursor ? cursor : ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

// A press becomes a drag once the pointer has moved this far.
constexpr int kDragDistance = 3;
// The context menu elsewhere in the ruler; its commands go to the main window.
constexpr UINT kRulerContextMenu = 163;

// The lower limit of 8 keeps the bands from collapsing when the font data holds no usable height.
int LineHeight() { return std::max(GetDisplayFonts().lineHeight, 8); }

// Widened before the shift because the 16 fraction bits soon pass 32 bits: 40000 ticks become more
// than 2.6 billion.
std::int64_t UTicks(std::int32_t tick) { return static_cast<std::int64_t>(tick) << 16; }

}  // namespace

CStaffTimeRulerWnd::CStaffTimeRulerWnd() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnPaint();
        return 0;
    });
    // OnPaint fills the whole client area itself, so erasing first would just add flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM flags, LPARAM point) -> LRESULT {
        // These macros keep the sign, so a captured pointer left of the window gives a negative x,
        // which AutoScroll takes as a wish to scroll left.
        OnLButtonDown(static_cast<UINT>(flags), GET_X_LPARAM(point), GET_Y_LPARAM(point));
        return 0;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM flags, LPARAM point) -> LRESULT {
        OnMouseMove(static_cast<UINT>(flags), GET_X_LPARAM(point), GET_Y_LPARAM(point));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM flags, LPARAM point) -> LRESULT {
        OnLButtonUp(static_cast<UINT>(flags), GET_X_LPARAM(point), GET_Y_LPARAM(point));
        return 0;
    });
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        OnCancelMode();
        return 0;
    });
    onMessage(WM_KEYDOWN, [this](WPARAM key, LPARAM) -> LRESULT {
        if (key == VK_DELETE && m_view) {
            // The marker under the pointer goes, as one undo step.
            POINT pointer{};
            ::GetCursorPos(&pointer);
            ::ScreenToClient(m_hWnd, &pointer);
            CSeq* seq = m_view->Layout().Project;
            // Markers are shown in the top band, so below it Delete finds no marker and just ends
            // a press in progress.
            const int marker = pointer.y >= 0 && pointer.y < TopBandBottom() ? MarkerAt(pointer.x) : -1;
            if (seq && marker >= 0) {
                CRemoveMarker::Execute(seq, marker, m_view);
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            }
        }
        // Delete ends a press too, because its RulerMarker is an index that may not fit the marker
        // map once a marker is gone.
        if (key == VK_ESCAPE || key == VK_DELETE) OnCancelMode();
        // Ctrl over a pressed marker: the release will add a copy.
        if (key == VK_CONTROL && m_view && (m_view->RulerDrag().RulerMode == 3 || m_view->RulerDrag().RulerMode == 4))
            ShowCursor(kCursorAddMarker);
        return 0;
    });
    onMessage(WM_KEYUP, [this](WPARAM key, LPARAM) -> LRESULT {
        if (!m_view) return 0;
        const int mode = m_view->RulerDrag().RulerMode;
        // Acts when the key is let go, so holding Tab down does not run through the handles by key
        // repeat.
        if (key == VK_TAB && ::GetCapture() == m_hWnd) CycleHandle();
        // Without Ctrl a pressed marker will be moved again, but a press on an empty place (marker
        // -1) still adds one.
        if (key == VK_CONTROL && (mode == 3 || mode == 4))
            ShowCursor(m_view->RulerDrag().RulerMarker < 0 ? kCursorAddMarker : kCursorMoveMarker);
        return 0;
    });
    onMessage(WM_RBUTTONDOWN, [this](WPARAM, LPARAM point) -> LRESULT {
        OnRButtonDown(GET_X_LPARAM(point), GET_Y_LPARAM(point));
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM point) -> LRESULT {
        // The right press already opened the marker editor; its release must not open the context
        // menu as well.
        if (m_swallowRButtonUp) {
            m_swallowRButtonUp = false;
            return 0;
        }
        OnContextMenuAt(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
        return 0;
    });
    onMessage(WM_CONTEXTMENU, [this](WPARAM, LPARAM point) -> LRESULT {
        // From the keyboard (-1, -1) the menu opens at the pointer.
        POINT p{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
        if (p.x == -1 && p.y == -1)
            p = PointerInClient();
        else
            ::ScreenToClient(m_hWnd, &p);
        OnContextMenuAt(p);
        return 0;
    });
    // The frame's layout: the ruler takes its strip at the top of what is left.
    onMessage(WM_SIZEPARENT, [this](WPARAM, LPARAM lParam) -> LRESULT {
        auto* params = reinterpret_cast<SIZEPARENTPARAMS*>(lParam);
        if (!params) return 0;
        RECT& r = params->rect;
        // Takes no more than is left: a ruler 46 high with 30 remaining gets 30.
        const int height = std::min<int>(GetHeight(), std::max<int>(r.bottom - r.top, 0));
        // The strip is taken off the rectangle below even when the windows are not to be moved
        // yet, so that what is laid out next gets the right remainder.
        if (params->move) ::MoveWindow(m_hWnd, r.left, r.top, std::max<int>(r.right - r.left, 0), height, TRUE);
        r.top += height;
        return 0;
    });
}

CStaffTimeRulerWnd::~CStaffTimeRulerWnd() = default;

// Sends Delete and Escape, and Tab during a press, straight to this window and reports them as
// handled, so the normal key translation of the frame does not use them up first.
BOOL CStaffTimeRulerWnd::PreTranslateMessage(MSG* msg) {
    if (msg && msg->hwnd == m_hWnd && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_DELETE || msg->wParam == VK_ESCAPE)) {
        ::SendMessageW(m_hWnd, WM_KEYDOWN, msg->wParam, msg->lParam);
        return TRUE;
    }
    // Tab while a handle is pressed is the ruler's, not the frame's focus order.
    if (msg && msg->hwnd == m_hWnd && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) &&
        msg->wParam == VK_TAB && ::GetCapture() == m_hWnd) {
        ::SendMessageW(m_hWnd, msg->message, msg->wParam, msg->lParam);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

BOOL CStaffTimeRulerWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Redrawn whole when resized, no cursor of its own, the button face behind it.
    LPCWSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
    return CreateEx(0, cls, u"", style | WS_CHILD, rect, parent, id);
}

// Space for the top band (5/4 of a line), the lower bands (3/2) and two borders. A line of 16 and
// borders of 1 give 20 + 24 + 2 = 46.
int CStaffTimeRulerWnd::GetHeight() {
    const int l = LineHeight();
    return l * 3 / 2 + l * 5 / 4 + 2 * GetSystemMetrics(SM_CYBORDER);
}

int CStaffTimeRulerWnd::TopBandBottom() { return LineHeight() * 5 / 4; }

// Measured from the bottom: with a line of 16 and a client height of 46 the measure band runs from
// 24 to 40, and the 6 pixels below it hold the beat ticks.
int CStaffTimeRulerWnd::MeasureBandTop(int clientBottom) {
    return clientBottom - MulDiv(LineHeight(), 4, 10) - LineHeight();
}

int CStaffTimeRulerWnd::MeasureBandBottom(int clientBottom) {
    return clientBottom - MulDiv(LineHeight(), 4, 10);
}

// Reaches over the measure band and the beat ticks: with a line of 16 and a height of 46 it starts
// at 22, just under the top band's end at 20.
int CStaffTimeRulerWnd::SelectionBandTop(int clientBottom) { return clientBottom - LineHeight() * 3 / 2; }

// Leaves out the width of a vertical scroll bar and a frame: 800 pixels with a bar of 17 and a
// frame of 4 end at 779. Painting, hit tests and drags all use this limit.
int CStaffTimeRulerWnd::UsableRight() const {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    return client.right - GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXFRAME);
}

// The result is in window pixels and can lie left of 0 or past UsableRight, so callers check or
// clip it. Without a view it is 0.
int CStaffTimeRulerWnd::XOfTick(std::int32_t tick) const {
    if (!m_view) return 0;
    return m_view->TimeToLayoutXOrEdge(tick) - m_view->ScrollOrigin().x;
}

// With snap on the answer is the snapped time, so taking it back through XOfTick can give another
// x than the one passed in.
std::int32_t CStaffTimeRulerWnd::TimeAt(int x) const {
    return m_view ? m_view->XToTick(x, m_view->SnapOn() != FALSE) : 0;
}

void CStaffTimeRulerWnd::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int l = LineHeight();
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    RECT top{client.left, client.top, client.right, TopBandBottom()};
    HBRUSH back = ::CreateSolidBrush(GetColorFromTable(kColorRulerBack));
    ::FillRect(dc, &top, back);
    ::DeleteObject(back);
    ::DrawEdge(dc, &top, BDR_SUNKENOUTER, BF_RECT);
    const notation::CNotationLayout* layout = m_view ? &m_view->Layout() : nullptr;
    CSeq* seq = layout && layout->Project ? layout->Project : nullptr;
    // Without a project, a laid-out measure or the notation fonts, just the empty bands are
    // painted.
    if (seq && layout->LastMeasure > 0 && m_view->NotationViewOf().fonts) {
        // The markers, the loop range and the now marker, where the row shows their times.
        const std::int32_t first = m_view->StartTime();
        std::int32_t last = first;
        CMeterMap* meters = seq->GetMeterMap();
        // The end is the first beat of the measure after the row: a row of four measures from
        // measure 5 ends where measure 9 starts.
        meters->MbtToTicks(&last, m_view->StartMeasure() + layout->LastMeasure, 1, 0);
        // The markers, the shuttle and loop ranges and the now marker, where the row shows
        // their times: a triangle on a one-pixel line down to the bottom.
        const int t = l / 3;
        // Draws one triangle with its line and returns its x, or INT_MIN when the time is outside
        // the row or the x outside the usable width. Callers use that value to leave out the name
        // or the shadow.
        const auto flag = [&](std::int64_t uticks, COLORREF colour, bool right, bool filled, int top, int lineTop) {
            if (uticks < UTicks(first) || uticks > UTicks(last)) return INT_MIN;
            // Adding 0x8000, half a tick, before the shift rounds to the nearest whole tick.
            const int x = XOfTick(static_cast<std::int32_t>((uticks + 0x8000) >> 16));
            if (x < 0 || x >= UsableRight()) return INT_MIN;
            HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
            HBRUSH brush = filled ? ::CreateSolidBrush(colour) : nullptr;
            HGDIOBJ oldPen = ::SelectObject(dc, pen);
            HGDIOBJ oldBrush = ::SelectObject(dc, brush ? brush : GetStockObject(HOLLOW_BRUSH));
            const POINT corners[3] = {{x, top}, {x, top + 10}, {right ? x + 10 : x - 10, top}};
            ::Polygon(dc, corners, 3);
            ::MoveToEx(dc, x, lineTop, nullptr);
            ::LineTo(dc, x, client.bottom);
            ::SelectObject(dc, oldBrush);
            ::SelectObject(dc, oldPen);
            // The hollow brush is a stock object and must not be deleted, so just a brush created
            // here is.
            if (brush) ::DeleteObject(brush);
            ::DeleteObject(pen);
            return x;
        };
        if (CMarkerMap* markers = seq->GetMarkerMap()) {
            HGDIOBJ oldFont = ::SelectObject(dc, GetDisplayFonts().normal ? GetDisplayFonts().normal : GetStockObject(DEFAULT_GUI_FONT));
            ::SetBkMode(dc, OPAQUE);
            ::SetBkColor(dc, GetColorFromTable(kColorRulerBack));
            const int w = std::max(GetDisplayFonts().avgCharWidth, 1);
            // Starts with the marker in force at the left edge. If it lies before the row, flag
            // turns it down and the loop goes on; a negative index for "none" becomes 0.
            for (int i = std::max(markers->FindMarkerAtOrBefore(UTicks(first)), 0); i < markers->GetCount(); ++i) {
                const CMarker* marker = markers->GetMarker(i);
                const std::int64_t at = markers->GetMarkerTicks(*marker);
                // Leaving the loop here relies on the map keeping its markers in time order.
                if (at > UTicks(last)) break;
                const COLORREF colour = GetColorFromTable(marker->pitch < 0 ? kColorRulerMarker : kColorRulerPitchMarker);
                const int x = flag(at, colour, true, true, t, t);
                if (x == INT_MIN) continue;
                const CString name = FormatNameWithRoot(*marker);
                ::SetTextColor(dc, colour);
                ::TextOutW(dc, x + 12, t - w / 3, name.GetString(), name.GetLength());
            }
            ::SelectObject(dc, oldFont);
        }
        const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
        // One of the two flags is enough to show the range; the triangles are filled when both are
        // set and hollow otherwise.
        if (shuttle.flag1 || shuttle.flag3) {
            const COLORREF colour = GetColorFromTable(kColorRulerShuttle);
            const bool both = shuttle.flag1 && shuttle.flag3;
            flag(shuttle.from, colour, true, both, t, std::max(t, l / 2));
            flag(shuttle.thru, colour, false, both, t, std::max(t, l / 2));
        }
        if (seq->IsLoopEnabled()) {
            const COLORREF colour = GetColorFromTable(kColorRulerLoop);
            flag(seq->GetLoopStart(), colour, true, true, t, std::max(t, l / 2));
            flag(seq->GetLoopEnd(), colour, false, true, t, std::max(t, l / 2));
        }
        // Drawn after the other handles and nearer the top edge, so it stays visible where it
        // shares a place with them.
        const int nowX = flag(seq->GetAuxTime(), GetColorFromTable(kColorRulerNow), true, true, 2, l / 2);
        if (nowX != INT_MIN) {
            HPEN shade = ::CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            HGDIOBJ oldPen = ::SelectObject(dc, shade);
            ::MoveToEx(dc, nowX + 10, 3, nullptr);
            ::LineTo(dc, nowX + 1, 12);
            ::LineTo(dc, nowX + 1, client.bottom);
            ::SelectObject(dc, oldPen);
            ::DeleteObject(shade);
        }

        // The measure band: each column's number and bar, a tick per beat, an underline.
        const int bandTop = MeasureBandTop(client.bottom);
        const int bandBottom = MeasureBandBottom(client.bottom);
        const int head = m_view->NotationViewOf().fonts->HeadWidth;
        const int scrollX = m_view->ScrollOrigin().x;
        HPEN shadow = ::CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HPEN light = ::CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        HGDIOBJ oldPen = ::SelectObject(dc, shadow);
        HGDIOBJ oldFont = ::SelectObject(dc, GetDisplayFonts().normal ? GetDisplayFonts().normal : GetStockObject(DEFAULT_GUI_FONT));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        // Leaves its pen selected. The old pen is put back once after the loop, before the two
        // pens are deleted.
        const auto line = [&](HPEN pen, int x0, int y0, int x1, int y1) {
            ::SelectObject(dc, pen);
            ::MoveToEx(dc, x0, y0, nullptr);
            ::LineTo(dc, x1, y1);
        };
        for (std::int32_t i = 0; i <= layout->LastMeasure; ++i) {
            const notation::MeasureRecord& m = layout->Measures[i];
            // Index 1 is the row's first measure and index 0 the column before it. When the row
            // starts at measure 1, index 0 would be number 0 and is skipped.
            const std::int32_t number = m_view->StartMeasure() - 1 + i;
            if (number <= 0) continue;
            const int x0 = m.left + head / 2 - scrollX;
            if (x0 >= UsableRight()) break;
            // beatUnit counts thirty-seconds of a whole note, so a quarter is 8. In 4/4 with a
            // whole note 320 wide the ticks fall 80, 160 and 240 pixels after the bar; the first
            // beat is left out because the bar line marks it.
            for (std::int32_t j = m.beatUnit; j < m.numerator * m.beatUnit; j += std::max<std::int32_t>(m.beatUnit, 1)) {
                const int x = x0 + (j * m.wholeNoteWidth + 16) / 32;
                line(shadow, x, bandBottom + 1, x, client.bottom);
                line(light, x + 1, bandBottom + 1, x + 1, client.bottom);
            }
            // The leading space keeps the number clear of its bar line.
            const std::string digits = " " + std::to_string(number);
            const std::u16string text(digits.begin(), digits.end());
            SIZE size{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            ::TextOutW(dc, x0, bandTop + (bandBottom - bandTop - size.cy) / 2, text.c_str(), static_cast<int>(text.size()));
            const int barTop = bandTop + (bandBottom - bandTop) / 3;
            line(shadow, x0, barTop, x0, client.bottom);
            line(light, x0 + 1, barTop, x0 + 1, client.bottom);
            // The underline runs to the next column; the last measure has none after it, so its
            // end is worked out from its meter.
            const int end = i < layout->LastMeasure ? layout->Measures[i + 1].left - scrollX
                                                    : m.left + (m.numerator * m.beatUnit * m.wholeNoteWidth + 16) / 32 - scrollX;
            line(shadow, x0 + 2, bandBottom, end, bandBottom);
            line(light, x0 + 2, bandBottom + 1, end, bandBottom + 1);
        }
        ::SelectObject(dc, oldFont);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(shadow);
        ::DeleteObject(light);

        // The selection band: the span being dragged, else the project's selection.
        std::int32_t from = m_dragStart, to = m_dragEnd;
        // During a drag the project's selection is not drawn, so the dragged span is the one
        // inverted area in the band.
        if (!m_dragging) {
            auto* doc = dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument());
            CSelection* selection = doc ? doc->GetSelection() : nullptr;
            from = selection ? static_cast<std::int32_t>((selection->GetFrom().GetTicks64() + 0x8000) >> 16) : 0;
            to = selection ? static_cast<std::int32_t>((selection->GetThru().GetTicks64() + 0x8000) >> 16) : 0;
        }
        if (from > to) std::swap(from, to);
        // Must give the same rectangle as InvertSpan, which erases and redraws this area during a
        // drag.
        const int left = std::max(XOfTick(from), 0), right = std::min(XOfTick(to), UsableRight());
        if (from != to && right > left)
            ::PatBlt(dc, left, SelectionBandTop(client.bottom), right - left, client.bottom - SelectionBandTop(client.bottom),
                     DSTINVERT);
    }
    EndPaint(m_hWnd, &ps);
}

// Inverting the same span a second time restores the picture, so OnMouseMove calls this with the
// old span and then with the new one. An empty span, or one outside the usable width, draws
// nothing.
void CStaffTimeRulerWnd::InvertSpan(std::int32_t from, std::int32_t to) {
    if (from > to) std::swap(from, to);
    const int left = std::max(XOfTick(from), 0), right = std::min(XOfTick(to), UsableRight());
    if (from == to || right <= left) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HDC dc = ::GetDC(m_hWnd);
    ::PatBlt(dc, left, SelectionBandTop(client.bottom), right - left, client.bottom - SelectionBandTop(client.bottom),
             DSTINVERT);
    ::ReleaseDC(m_hWnd, dc);
}

// Replaces the selection with the shown tracks over this range; the two times may come in either
// order. The views are told once at the end, when tracks and range are both in place.
void CStaffTimeRulerWnd::SelectSpan(std::int32_t from, std::int32_t to) {
    auto* doc = m_view ? dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument()) : nullptr;
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!selection || !seq) return;
    if (from > to) std::swap(from, to);
    selection->SelectNone();
    for (const std::int32_t id : m_view->ShownTrackIds())
        selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    const CXTime a(seq->GetTimeServer(), UTicks(from)), b(seq->GetTimeServer(), UTicks(to));
    selection->SetTimeRange(&a, &b, 0);
    doc->NotifySelectionChanged(nullptr);
}

namespace {

int AverageCharWidth() { return std::max(GetDisplayFonts().avgCharWidth, 1); }

// Rounds to the nearest tick: 0x18000, one and a half ticks, gives 2.
std::int32_t WholeTicks(std::int64_t uticks) { return static_cast<std::int32_t>((uticks + 0x8000) >> 16); }

}  // namespace

// Returns the index of the first marker whose hit area holds x, or -1. The area starts at the
// marker's line and is two characters wide: with characters of 6 pixels a marker at 100 answers
// from 100 to 112. Where areas overlap the lower index wins.
int CStaffTimeRulerWnd::MarkerAt(int x) const {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers) return -1;
    const int w = AverageCharWidth();
    for (int i = std::max(markers->FindMarkerAtOrBefore(UTicks(m_view->StartTime())), 0); i < markers->GetCount(); ++i) {
        const int mx = XOfTick(WholeTicks(markers->GetMarkerTicks(*markers->GetMarker(i))));
        if (mx < 0 || mx >= UsableRight()) continue;
        if (mx <= x && x <= mx + 2 * w) return i;
    }
    return -1;
}

bool CStaffTimeRulerWnd::OnNowMarker(int x) const {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!seq) return false;
    const int nx = XOfTick(WholeTicks(seq->GetAuxTime()));
    return nx <= x && x <= nx + 2 * AverageCharWidth();
}

// Besides answering, a hit stores the edge in m_dragEdge, 1 for the start and 2 for the end, for
// MoveShuttleEdge to use at the release. A caller that just wants the answer has to save and
// restore that field, as OnMouseMove does.
bool CStaffTimeRulerWnd::OnShuttleEdge(int x) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!seq) return false;
    const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
    if (!shuttle.flag1 && !shuttle.flag3) return false;
    const int w = AverageCharWidth();
    const int sx = XOfTick(WholeTicks(shuttle.from)), ex = XOfTick(WholeTicks(shuttle.thru));
    // The start is tested first, so it is chosen where both areas overlap. It reaches to the right
    // of its line, while the end reaches to both sides.
    if (sx <= x && x <= sx + 2 * w) {
        m_dragEdge = 1;
        return true;
    }
    if (ex - w <= x && x <= ex + w) {
        m_dragEdge = 2;
        return true;
    }
    return false;
}

// Stores the edge in m_dragEdge like OnShuttleEdge, but both edges can be grabbed one character to
// either side.
bool CStaffTimeRulerWnd::OnLoopEdge(int x) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!seq || !seq->IsLoopEnabled()) return false;
    const int w = AverageCharWidth();
    const int sx = XOfTick(WholeTicks(seq->GetLoopStart())), ex = XOfTick(WholeTicks(seq->GetLoopEnd()));
    if (sx - w <= x && x <= sx + w) {
        m_dragEdge = 1;
        return true;
    }
    if (ex - w <= x && x <= ex + w) {
        m_dragEdge = 2;
        return true;
    }
    return false;
}

// Draws with an inverting pen, so a second call with the same x removes the line. It is drawn in
// the parent's client area, not in the ruler's, so that it can run from the ruler down to the
// parent's bottom edge.
void CStaffTimeRulerWnd::DrawDragLine(int x) {
    HWND frame = ::GetParent(m_hWnd);
    if (!frame || !m_view) return;
    // Snapped, the line stands where the time it gives is shown.
    if (m_view->SnapOn()) x = XOfTick(TimeAt(x));
    RECT ruler{}, client{};
    ::GetWindowRect(m_hWnd, &ruler);
    ::GetClientRect(frame, &client);
    POINT top{ruler.left + x, ruler.top};
    ::ScreenToClient(frame, &top);
    HDC dc = ::GetDC(frame);
    HPEN pen = ::CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = ::SelectObject(dc, pen);
    const int rop = ::SetROP2(dc, R2_NOTXORPEN);
    ::MoveToEx(dc, top.x, top.y, nullptr);
    ::LineTo(dc, top.x, client.bottom);
    ::SetROP2(dc, rop);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
    ::ReleaseDC(frame, dc);
}

// Moves the now time and the auxiliary time together; the ruler paints its now marker from the
// latter. Callers make sure there is a view.
void CStaffTimeRulerWnd::SetNowAndAux(std::int32_t t) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument());
    CSeq* seq = m_view->Layout().Project;
    if (!doc || !seq) return;
    doc->SetNowTime(CXTime(seq->GetTimeServer(), UTicks(t)));
    doc->SetAuxTime(UTicks(t));
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Selects the stretch between the markers around a time. With markers at 1000 and 2000 and the
// song's end at 5000, time 1500 gives 1000 to 2000 and time 2500 gives 2000 to 5000.
void CStaffTimeRulerWnd::SelectSpanAround(std::int32_t t) {
    CSeq* seq = m_view->Layout().Project;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!seq) return;
    const std::int64_t at = UTicks(t);
    // Taken no earlier than the time itself, so a click past the last event does not give an end
    // before the start.
    const std::int64_t songEnd = std::max<std::int64_t>(UTicks(seq->GetEndTicks(0)), at);
    std::int64_t from = 0, to = songEnd;
    const int i = markers ? markers->FindMarkerAtOrBefore(at) : -1;
    const bool haveMarker = markers && markers->GetCount() > 0 && i >= 0;
    if (haveMarker) {
        const std::int64_t mi = markers->GetMarkerTicks(*markers->GetMarker(i));
        // Index 0 can also stand for a time before the first marker; the span then runs from the
        // start of the song to that marker.
        if (i == 0 && at < mi) {
            from = 0;
            to = mi;
        } else {
            from = mi;
            to = i + 1 < markers->GetCount() ? markers->GetMarkerTicks(*markers->GetMarker(i + 1)) : songEnd;
        }
        to = std::max(to, from);
    }
    // A shuttle or loop range around the time and inside the span narrows it.
    bool narrowed = false;
    // A range counts when the time is strictly inside it and it starts later than the present
    // span, or starts with it and ends no later. The shuttle range is tried first, so the loop
    // range is then compared with a span that may already be narrowed.
    const auto narrow = [&](std::int64_t s, std::int64_t e) {
        if (!(s < at && at < e)) return;
        if (s > from || (s == from && e <= to)) {
            from = s;
            to = e;
            narrowed = true;
        }
    };
    const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
    if (shuttle.flag1 || shuttle.flag3) narrow(shuttle.from, shuttle.thru);
    if (seq->IsLoopEnabled()) narrow(seq->GetLoopStart(), seq->GetLoopEnd());
    // With neither a marker nor a surrounding range there is nothing to select; the present
    // selection stays.
    if (!haveMarker && !narrowed) {
        MessageBeep(0);
        return;
    }
    SelectSpan(WholeTicks(from), WholeTicks(to));
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CStaffTimeRulerWnd::MoveShuttleEdge(std::int32_t t) {
    CSeq* seq = m_view->Layout().Project;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument());
    if (!seq || !doc) return;
    CSeqShuttleProps props = seq->GetShuttleProps();
    const std::int64_t at = UTicks(t);
    // Both edges of an empty range lie on one spot, so the direction of the drag decides which of
    // them is meant.
    if (props.from == props.thru) m_dragEdge = at < props.from ? 1 : 2;
    if (m_dragEdge == 1) {
        props.from = at;
        // The start pushes the end along when it is dragged past it, leaving an empty range at the
        // new time.
        if (at > props.thru) props.thru = at;
    } else if (at > props.from) {
        // The end is stored one kOneTick before the release time, unlike the loop end in
        // MoveLoopEdge, which is stored as given.
        props.thru = at - CSeqShuttleProps::kOneTick;
    } else if (at == props.from) {
        props.thru = at;
    } else {
        // An end dragged to before the start takes the start with it.
        props.from = props.thru = at;
    }
    seq->SetShuttleProps(props);
    doc->UpdateAllViews(nullptr, 1);
}

void CStaffTimeRulerWnd::MoveLoopEdge(std::int32_t t) {
    CSeq* seq = m_view->Layout().Project;
    if (!seq) return;
    const std::int64_t at = UTicks(t);
    // Both edges are read before either is changed, so the comparisons below use the old range.
    const std::int64_t s = seq->GetLoopStart(), e = seq->GetLoopEnd();
    if (s == e) m_dragEdge = at < s ? 1 : 2;
    if (m_dragEdge == 1) {
        seq->SetLoopStart(at);
        // As with the shuttle range, the edge that is passed moves along: a loop from 1000 to 2000
        // whose start is dropped at 2500 becomes 2500 to 2500.
        if (at > e) seq->SetLoopEnd(at);
    } else {
        seq->SetLoopEnd(at);
        if (at < s) seq->SetLoopStart(at);
    }
    NotifyAllDocs(1, 0);
}

// In the top band the handles are tried in a fixed order: marker, now marker, shuttle edge, loop
// edge, then the empty place. The lower bands start a time selection, or extend the present one
// with Shift or Ctrl.
void CStaffTimeRulerWnd::OnLButtonDown(UINT flags, int x, int y) {
    // Another window of the same parent that has the focus is told to end what it is doing before
    // the ruler starts.
    if (HWND focus = ::GetFocus(); focus && ::GetParent(focus) == ::GetParent(m_hWnd) && focus != m_hWnd)
        ::SendMessageW(focus, WM_CANCELMODE, 0, 0);
    m_dragEdge = 0;
    if (!m_view) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    CStaffView::RulerDragState& drag = m_view->RulerDrag();
    const bool running = m_view->IsTransportRunning();
    const bool recording = m_view->IsTransportRecording();
    if (y < TopBandBottom()) {
        drag.RulerMode = 0;
        if (const int marker = MarkerAt(x); marker >= 0) {
            drag.RulerMarker = marker;
            // Where the now marker stands on a marker, the now marker is taken, as it is the one
            // painted on top.
            drag.RulerMode = OnNowMarker(x) ? 1 : 3;
        } else if (OnNowMarker(x)) {
            if (!running) drag.RulerMode = 1;
        } else if (OnShuttleEdge(x)) {
            if (!recording) {
                drag.RulerMarker = 0;
                drag.RulerMode = 5;
            }
        } else if (OnLoopEdge(x)) {
            if (!recording) {
                drag.RulerMarker = 0;
                drag.RulerMode = 7;
            }
        } else if (!(flags & MK_CONTROL)) {
            drag.RulerMarker = -1;
            // A plain click on an empty place finishes at once; no capture is taken, so the
            // release does nothing more.
            SelectSpanAround(TimeAt(x));
            return;
        } else {
            // A new marker at the release.
            drag.RulerMarker = -1;
            drag.RulerMode = 3;
        }
        // A handle the transport keeps (the now marker while playing, a range while recording).
        if (drag.RulerMode == 0) return;
        ::SetCapture(m_hWnd);
        ::SetFocus(m_hWnd);
        ShowCursor(drag.RulerMarker == -1 || (flags & MK_CONTROL) ? kCursorAddMarker : kCursorPressed);
        // Both places start at the press: one to measure the drag distance from, the other for the
        // line.
        drag.RulerPressX = drag.RulerDragX = x;
        m_dragging = FALSE;
        m_pressX = x;
        // Kept as the time of the press; a click on a range edge moves the now time there at the
        // release.
        m_dragStart = m_dragEnd = TimeAt(x);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    if (y < MeasureBandTop(client.bottom)) return;
    // For a selection from 1000 to 2000, a press at 1200 gives 1200 to 2000, one at 1500 gives
    // 1000 to 1500, and one at 2500 gives 1000 to 2500.
    if (flags & (MK_SHIFT | MK_CONTROL)) {
        // The project's selection reaches to the time here: past an end it moves that end, inside
        // it the nearer end (the end when both are as near).
        auto* doc = dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument());
        CSelection* selection = doc ? doc->GetSelection() : nullptr;
        if (!selection) return;
        std::int32_t lo = WholeTicks(selection->GetFrom().GetTicks64());
        std::int32_t hi = WholeTicks(selection->GetThru().GetTicks64());
        if (lo > hi) std::swap(lo, hi);
        const std::int32_t t = TimeAt(x);
        if (t <= lo)
            lo = t;
        else if (t >= hi)
            hi = t;
        else if (t - lo < hi - t)
            lo = t;
        else
            hi = t;
        SelectSpan(lo, hi);
        const std::u16string text = resources::loadString(kIdsRulerSelect);
        commands::ShowStatusText(u"%s", text.c_str());
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    ::SetCapture(m_hWnd);
    m_selecting = true;
    m_dragging = FALSE;
    m_pressX = x;
    m_dragStart = m_dragEnd = TimeAt(x);
    // Handled as a first move, so a press at the very edge can already scroll.
    OnMouseMove(flags, x, y);
}

void CStaffTimeRulerWnd::OnMouseMove(UINT flags, int x, int y) {
    if (!m_view) return;
    if (::GetCapture() != m_hWnd) {
        // Over a handle of the top band, elsewhere in it, or in the lower bands.
        if (y >= TopBandBottom()) {
            ShowCursor(0);
        } else {
            // The edge tests below write m_dragEdge, so it is put back after this mere question
            // about the cursor.
            const int keptEdge = m_dragEdge;
            const bool handle = MarkerAt(x) >= 0 || OnNowMarker(x) || OnShuttleEdge(x) || OnLoopEdge(x);
            m_dragEdge = keptEdge;
            ShowCursor(handle ? kCursorOverHandle : kCursorTopBand);
        }
        m_view->UpdatePositionReadout(m_view->SnapOn() != FALSE);
        return;
    }
    CStaffView::RulerDragState& drag = m_view->RulerDrag();
    if (drag.RulerMode != 0) {
        // Just the odd, pressed modes set a cursor here. Once dragging, the cursor set by Ctrl or
        // by CycleHandle is left alone.
        switch (drag.RulerMode) {
        case 1: ShowCursor(kCursorNow); break;
        case 3:
            ShowCursor(!(flags & MK_CONTROL) && drag.RulerMarker >= 0 ? kCursorMoveMarker : kCursorAddMarker);
            break;
        case 5: ShowCursor(kCursorShuttle); break;
        case 7: ShowCursor(kCursorLoop); break;
        default: break;
        }
        // Still a click until the pointer has gone three pixels from the press. Adding 1 then
        // makes the mode even, and as no line has been drawn yet there is none to erase; later
        // moves erase the old line first.
        if (drag.RulerMode % 2 == 1) {
            if (std::abs(x - drag.RulerPressX) < kDragDistance) return;
            ++drag.RulerMode;
        } else {
            DrawDragLine(drag.RulerDragX);
        }
        // Comes after the old line is erased, because scrolling changes the picture and the place
        // of a snapped time.
        const BOOL moved = AutoScroll(&x);
        // The clamped x is stored because the same value is needed to erase this line again.
        drag.RulerDragX = std::clamp(x, 0, std::max(UsableRight() - 1, 0));
        DrawDragLine(drag.RulerDragX);
        m_view->UpdatePositionReadout(m_view->SnapOn() != FALSE);
        if (moved) TrackMouseHold(m_hWnd, nullptr, kStaffDragHoldInterval);
        return;
    }
    if (!m_selecting) return;
    const BOOL moved = AutoScroll(&x);
    if (moved) TrackMouseHold(m_hWnd, nullptr, kStaffDragHoldInterval);
    if (!m_dragging) {
        // A scroll at the edge counts as movement, so the drag starts even if the pointer has
        // hardly moved.
        if (!moved && std::abs(x - m_pressX) < kDragDistance) return;
        // The project's selection makes room for the span being dragged.
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        // Set before the window is repainted, so that paint shows the still empty drag span and no
        // longer the project's selection. The inversions that follow then start from a plain band.
        m_dragging = TRUE;
        ::UpdateWindow(m_hWnd);
        const std::u16string text = resources::loadString(kIdsRulerSelect);
        commands::ShowStatusText(u"%s", text.c_str());
    }
    const std::int32_t t = TimeAt(std::clamp(x, 0, std::max(UsableRight() - 1, 0)));
    // While the pointer stays on the same time, as it often does with snap on, nothing is redrawn.
    if (t == m_dragEnd) return;
    InvertSpan(m_dragStart, m_dragEnd);
    m_dragEnd = t;
    InvertSpan(m_dragStart, m_dragEnd);
    m_view->ShowPositionTime(m_dragEnd);
}

// Besides a real release this is called by OnCancelMode with kStaffToolCancel in place of the
// button flags. It acts just while the ruler holds the capture, so a stray release changes
// nothing.
void CStaffTimeRulerWnd::OnLButtonUp(UINT flags, int x, int) {
    if (!m_view || ::GetCapture() != m_hWnd) return;
    CStaffView::RulerDragState& drag = m_view->RulerDrag();
    if (drag.RulerMode != 0) {
        const int mode = drag.RulerMode;
        // Cleared before the changes below, some of which open a dialog, so that the view's drag
        // state is already idle while they run.
        drag.RulerMode = 0;
        ::ReleaseCapture();
        ClipCursor(nullptr);
        // Just the even modes have a line on the screen. Drawing it for a mere click would leave
        // one behind.
        if (mode % 2 == 0) DrawDragLine(drag.RulerDragX);
        const bool cancel = flags == kStaffToolCancel || flags == kStaffToolDelete;
        const bool recording = m_view->IsTransportRecording();
        const std::int32_t t = TimeAt(std::clamp(x, 0, std::max(UsableRight() - 1, 0)));
        if (cancel) {
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        }
        CSeq* seq = m_view->Layout().Project;
        switch (mode) {
        case 2: SetNowAndAux(t); break;
        case 3:
            // A click: with Ctrl, or on an empty place, a new marker (a copy of the pressed one)
            // at the press.
            if ((flags & MK_CONTROL) || drag.RulerMarker < 0) AddMarkerAt(drag.RulerMarker, TimeAt(drag.RulerPressX));
            break;
        case 4:
            // A held marker moves (one undo step); with Ctrl, or from an empty place, a new
            // marker goes there.
            if (!(flags & MK_CONTROL) && seq && drag.RulerMarker >= 0) {
                CMarkerMap* markers = seq->GetMarkerMap();
                // The index was taken at the press, so it is checked against the present count.
                if (markers && drag.RulerMarker < markers->GetCount()) {
                    CMarker marker = *markers->GetMarker(drag.RulerMarker);
                    // Changes the copy; the map's own marker is changed by CModifyMarker::Execute,
                    // which makes the undo step.
                    markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), UTicks(t)));
                    CModifyMarker::Execute(seq, drag.RulerMarker, marker, m_view);
                }
            } else {
                AddMarkerAt(drag.RulerMarker, t);
            }
            break;
        // Which edge moves was decided at the press and is still in m_dragEdge; the same goes for
        // the loop below.
        case 6: MoveShuttleEdge(t); break;
        case 8: MoveLoopEdge(t); break;
        case 5:
        case 7:
            // A range edge clicked: the now time goes to the press.
            if (!recording) SetNowAndAux(m_dragStart);
            break;
        default: break;
        }
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        // The drag line also ran down over the parent's area, so the view is repainted along with
        // the ruler.
        if (m_view->GetSafeHwnd()) m_view->Invalidate(FALSE);
        return;
    }
    if (!m_selecting) return;
    m_selecting = false;
    ::ReleaseCapture();
    ClipCursor(nullptr);
    if (flags == kStaffToolCancel || flags == kStaffToolDelete) {
        if (m_dragging) ::InvalidateRect(m_hWnd, nullptr, FALSE);
        m_dragging = FALSE;
        return;
    }
    if (m_dragging) {
        // Cleared before the selection is set, so the next paint shows the project's selection
        // instead of the dragged span.
        m_dragging = FALSE;
        SelectSpan(m_dragStart, m_dragEnd);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    // A click moves the now time there, not while recording.
    if (m_view->IsTransportRecording()) return;
    // Uses the time of the press, not of the release, which may lie a pixel or two away.
    SetNowAndAux(m_dragStart);
}

// A pressed handle is let go here without changing the project. Any other state goes through
// OnLButtonUp with the cancel value, which does nothing when the ruler has no capture.
void CStaffTimeRulerWnd::OnCancelMode() {
    if (m_view && ::GetCapture() == m_hWnd && m_view->RulerDrag().RulerMode != 0) {
        CStaffView::RulerDragState& drag = m_view->RulerDrag();
        ::ReleaseCapture();
        // The test needs the mode, so the line is erased before the mode is cleared.
        if (drag.RulerMode % 2 == 0) DrawDragLine(drag.RulerDragX);
        drag.RulerMode = 0;
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    } else {
        OnLButtonUp(kStaffToolCancel, 0, 0);
    }
    m_dragEdge = 0;
}

POINT CStaffTimeRulerWnd::PointerInClient() const {
    POINT p{};
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    return p;
}

// Brings x back into the client area and scrolls the view one step when it was at or past an edge.
// TRUE means the view really moved; x is corrected either way.
BOOL CStaffTimeRulerWnd::AutoScroll(int* x) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    int code = -1;
    if (*x < 1) {
        *x = 0;
        code = SB_LINELEFT;
    } else if (*x >= client.right) {
        *x = client.right - 1;
        code = SB_LINERIGHT;
    }
    if (code < 0 || !m_view) return FALSE;
    // The press keeps its place on the music: it moves with the row by the beat stepped (the
    // first beat of the row after a step left, before a step right).
    const auto beatWidth = [this] {
        // Index 1 is the first measure of the row. With a beatUnit of 8 and a whole note 320 wide,
        // one beat is 80 pixels.
        const notation::MeasureRecord& m = m_view->Layout().Measures[1];
        return (m.beatUnit * m.wholeNoteWidth + 16) / 32;
    };
    // Measured before scrolling, because after a step to the right another beat may be the first
    // of the row.
    const int before = beatWidth();
    if (!m_view->ScrollHorizontally(code, 0)) return FALSE;
    CStaffView::RulerDragState& drag = m_view->RulerDrag();
    // A step left moves the music to the right and a step right moves it to the left. With beats
    // of 80 pixels a press at 200 goes to 280 or to 120.
    drag.RulerPressX += code == SB_LINELEFT ? beatWidth() : -before;
    ::UpdateWindow(m_view->GetSafeHwnd());
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    ::UpdateWindow(m_hWnd);
    // View and ruler have been repainted at once by now, so the caller's next inverted drawing
    // falls on the scrolled picture.
    return TRUE;
}

// With a valid index the new marker starts as a copy of that one, with -1 as a blank one. While
// the transport runs it gets an automatic name, so no dialog interrupts; otherwise the dialog must
// be confirmed or nothing is added.
void CStaffTimeRulerWnd::AddMarkerAt(int copyOf, std::int32_t t) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers) return;
    CMarker marker;
    if (copyOf >= 0 && copyOf < markers->GetCount()) marker = *markers->GetMarker(copyOf);
    // Set after the copy, so the new time replaces the one taken over from the pressed marker.
    markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), UTicks(t)));
    if (m_view->IsTransportRunning()) {
        markers->MakeAutoName(&marker.name);
    } else {
        // Without the time views' dialog no marker can be named, and none is added.
        ITimeViewDialogs* dialogs = GetTimeViewDialogs();
        auto* document = dynamic_cast<CBaseDocument*>(m_view->GetDocument());
        if (!dialogs || !dialogs->EditMarker(document, markers, &marker, this)) return;
    }
    CAddMarker::Execute(seq, marker, m_view);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// The dialog works on a copy, so cancelling leaves the map as it was. A confirmed edit goes
// through CModifyMarker as an undo step.
void CStaffTimeRulerWnd::EditMarkerAt(int index) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    ITimeViewDialogs* dialogs = GetTimeViewDialogs();
    if (!markers || !dialogs || index < 0 || index >= markers->GetCount()) return;
    CMarker marker = *markers->GetMarker(index);
    if (!dialogs->EditMarker(dynamic_cast<CBaseDocument*>(m_view->GetDocument()), markers, &marker, this)) return;
    CModifyMarker::Execute(seq, index, marker, m_view);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CStaffTimeRulerWnd::OnRButtonDown(int x, int y) {
    // During a press the right button is left to its release, where OnContextMenuAt switches to
    // another handle.
    if (!m_view || ::GetCapture() == m_hWnd || y < 0 || y >= TopBandBottom()) return;
    const int marker = MarkerAt(x);
    if (marker < 0) return;
    // Set before the editor opens, because the button may be let go before EditMarkerAt returns.
    m_swallowRButtonUp = true;
    EditMarkerAt(marker);
}

// What it does depends on the moment: during a press it moves on to the next handle under the
// pointer, over a marker it opens the editor, and elsewhere it shows the menu.
void CStaffTimeRulerWnd::OnContextMenuAt(POINT point) {
    if (!m_view) return;
    if (::GetCapture() == m_hWnd) {
        CycleHandle();
        return;
    }
    if (point.y >= 0 && point.y < TopBandBottom()) {
        if (const int marker = MarkerAt(point.x); marker >= 0) {
            EditMarkerAt(marker);
            return;
        }
    }
    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(kRulerContextMenu)))) return;
    if (HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0)) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        CWnd* main = AfxGetMainWnd();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, main ? main->GetSafeHwnd() : m_hWnd, nullptr);
    }
    menu.DestroyMenu();
}

// Lets the user reach handles that lie on top of each other: a press goes from the present kind to
// the next one under the pointer. If none of the other three kinds is there, the press stays as it
// is.
void CStaffTimeRulerWnd::CycleHandle() {
    if (!m_view) return;
    CStaffView::RulerDragState& drag = m_view->RulerDrag();
    if (drag.RulerMode == 0) return;
    const POINT p = PointerInClient();
    if (p.y < 0 || p.y >= TopBandBottom()) return;
    const bool running = m_view->IsTransportRunning();
    const bool recording = m_view->IsTransportRecording();
    // Kinds in turn: 0 the now marker, 1 a marker, 2 a shuttle edge, 3 a loop edge.
    const int current = (drag.RulerMode - 1) / 2;
    // Kept across the change, since a drag already has its line on the screen and that line must
    // be erased later.
    const bool dragged = drag.RulerMode % 2 == 0;
    static constexpr UINT kCursors[4] = {kCursorNow, kCursorMoveMarker, kCursorShuttle, kCursorLoop};
    for (int step = 1; step < 4; ++step) {
        const int kind = (current + step) % 4;
        bool hit = false;
        switch (kind) {
        // The transport limits of the press apply here too: no now marker while playing, no range
        // edge while recording.
        case 0: hit = !running && OnNowMarker(p.x); break;
        case 1:
            if (const int marker = MarkerAt(p.x); marker >= 0) {
                // Stored with the hit because the release finds its marker through this index; the
                // edge tests store theirs in m_dragEdge in the same way.
                drag.RulerMarker = marker;
                hit = true;
            }
            break;
        case 2: hit = !recording && OnShuttleEdge(p.x); break;
        default: hit = !recording && OnLoopEdge(p.x); break;
        }
        if (!hit) continue;
        // Turns the kind back into a mode: a dragged marker (mode 4) over a loop edge (kind 3)
        // becomes 2 * 3 + 1 + 1 = 8, a dragged loop edge.
        drag.RulerMode = 2 * kind + 1 + (dragged ? 1 : 0);
        ShowCursor(kCursors[kind]);
        return;
    }
}
