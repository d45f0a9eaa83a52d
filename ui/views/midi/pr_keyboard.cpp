/*
 * Paints the pitch column beside the note grid and turns a mouse drag over it into sounding notes,
 * an inverted band and, on release, a note selection. Geometry comes from m_topPitch and the
 * frame's current row height, so the frame is looked up again at each use. Press, move and release
 * share m_gesture, m_anchor (the pitch pressed) and m_key (the pitch under the pointer). The band
 * is drawn by inverting pixels, so it has to be taken away with the same two pitches and the same
 * top pitch before either changes. While there is a frame, scrolling sets the frame's top row and
 * leaves m_topPitch alone.
 */
#include "ui/views/midi/pr_keyboard.h"

#include <algorithm>
#include <string>

#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/cstring.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "foundation/ui/drawing.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

const CRuntimeClass kPianoRollLabelViewClass(
    "CPianoRollLabelView", []() -> CWnd* { return new CPianoRollLabelView; });

}  // namespace

CPianoRollLabelView::CPianoRollLabelView() = default;
CPianoRollLabelView::~CPianoRollLabelView() = default;

const CRuntimeClass* CPianoRollLabelView::Class() {
    return &kPianoRollLabelViewClass;
}

// Climbs the parent windows, as the pane need not be a direct child of the frame. A parent without
// a permanent CWnd, or of another type, gives null from the cast and the climb goes on. The result
// is null before the window exists or when no ancestor is a piano roll frame, so callers test it.
CPianoRollViewFrame* CPianoRollLabelView::GetFrame() const {
    for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h)) {
        if (auto* frame = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
            return frame;
    }
    return nullptr;
}

// The repaint asks for no erase because OnDraw fills the background itself.
void CPianoRollLabelView::SetLabelTopRow(int topPitch) {
    m_topPitch = std::clamp(topPitch, 0, 127);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Zero stands for "no frame"; YToPitch and OnDraw test for it before they divide by it or lay out
// rows.
int CPianoRollLabelView::rowHeight() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->RowsToPixels(CPianoRollViewFrame::kNoteKind, 1) : 0;
}

// Pitches fall as y grows. With top pitch 72 and rows of 10 pixels, pitch 70 starts at 20 and
// pitch 74 at -20; the result is not limited to the client area.
int CPianoRollLabelView::PitchToY(int pitch) const {
    return (m_topPitch - pitch) * rowHeight();
}

int CPianoRollLabelView::YToPitch(int y) const {
    const int h = rowHeight();
    if (h <= 0)
        return 0;
    // Rounds down on both sides of zero, so a pointer just above the pane is already in the row
    // above. With rows of 10 pixels, y = -1 gives row -1 and y = -11 gives row -2; plain division
    // would give 0 and -1.
    const int rows = y >= 0 ? y / h : -((-y + h - 1) / h);
    return std::clamp(m_topPitch - rows, 0, 127);
}

void CPianoRollLabelView::OnDraw(CDC* pdc) {
    HDC screen = pdc->GetSafeHdc();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    RECT clip{};
    // A failed or empty clip box falls back to the whole client area, so the pane is still
    // painted.
    if (::GetClipBox(screen, &clip) == 0 || ::IsRectEmpty(&clip))
        clip = client;
    // Painted into a picture of the client's size, then copied in one piece: no flicker while
    // a drag repaints the keys under its band.
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    // Either object may have been made without the other, so whichever exists is freed before
    // giving up.
    if (!dc || !bitmap) {
        if (bitmap)
            ::DeleteObject(bitmap);
        if (dc)
            ::DeleteDC(dc);
        return;
    }
    // The old bitmap is put back at the end because a bitmap still selected into a DC cannot be
    // deleted.
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HBRUSH back = ::CreateSolidBrush(kBackColour);
    ::FillRect(dc, &clip, back);
    ::DeleteObject(back);
    ::SetBkColor(dc, kBackColour);
    ::SetBkMode(dc, OPAQUE);
    CPianoRollViewFrame* frame = GetFrame();
    const int h = rowHeight();
    if (frame && h > 0) {
        // Counted from the pane's top, not the clip's, since both drawing methods start at row 0;
        // the extra row covers one cut by the clip's lower edge.
        const int rows = frame->PixelsToRows(CPianoRollViewFrame::kNoteKind, clip.bottom) + 1;
        auto* view = grid();
        CNameList* names = view ? view->GetNoteNameList() : nullptr;
        // Without a list, or with the diatonic one, the keys are drawn instead.
        if (names && !names->IsDiatonic())
            drawNames(dc, rows, *names, h);
        else
            drawKeys(dc, client, clip, rows, h, frame->GetVerticalZoom(CPianoRollViewFrame::kNoteKind) < 7);
    }
    ::BitBlt(screen, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, dc, clip.left,
             clip.top, SRCCOPY);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

void CPianoRollLabelView::drawKeys(HDC dc, const RECT& client, const RECT& clip, int rows, int h,
                                   bool fine) {
    // With no display font the DC keeps the one it has, and oldFont stays null so that nothing is
    // restored at the end.
    HFONT font = GetDisplayFonts().normal;
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    // Lines reach over the whole characters the clip's width holds, and one more.
    const int charWidth = std::max<int>(1, tm.tmAveCharWidth);
    // With characters 7 pixels wide and the clip ending at 50, this is (7 + 1) * 7 = 56.
    const int labelWidth = (clip.right / charWidth + 1) * charWidth;
    const int blackLength = client.right * 2 / 3;
    ::SetTextColor(dc, kLabelColour);
    HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ oldBrush = ::SelectObject(dc, black);
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    auto line = [&](int y, int from) {
        ::MoveToEx(dc, from, y, nullptr);
        ::LineTo(dc, labelWidth, y);
    };
    for (int i = 0; i < rows; ++i) {
        const int pitch = m_topPitch - i;
        // Pitch 0 is the last key; rows below it keep the plain background.
        if (pitch < 0)
            break;
        const int top = i * h;
        const int bottom = (i + 1) * h - 1;  // the row's last pixel
        // The remainder is the place in the octave: 0 is C (pitch 60 gives 0), 5 is F, and 1, 3,
        // 6, 8 and 10 are the black keys.
        switch (pitch % 12) {
            case 0: {
                // Each C: a line under the row, its name centred on the line.
                line(bottom, 0);
                CString name;
                CPropPitch(pitch, 0, 0, 127).Format(name);
                SIZE extent{};
                ::GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &extent);
                ::TextOutW(dc, 0, bottom - extent.cy / 2, name.GetString(), name.GetLength());
                break;
            }
            case 5:
                if (fine)
                    line(bottom, 0);  // between E and F
                break;
            case 1:
            case 3:
            case 6:
            case 8:
            case 10:
                // The key starts at x = -2 so that its left outline and rounded corners fall
                // outside the pane and it seems to grow from the edge.
                if (fine) {
                    // The line between the white keys behind it, then the key.
                    line(top + h / 2 - 1, blackLength);
                    ::RoundRect(dc, -2, top, blackLength, bottom, 2, 2);
                }
                break;
            // The other white keys draw nothing: their borders are the lines drawn by the C, F and
            // black-key rows.
            default:
                break;
        }
    }
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(black);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

void CPianoRollLabelView::drawNames(HDC dc, int rows, const CNameList& names, int h) {
    // Name mode: each row's name from the list, in a font a row high.
    HFONT font = ::CreateFontW(h, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0x22, nullptr);
    HGDIOBJ oldFont = ::SelectObject(dc, font ? font : GetDisplayFonts().normal);
    ::SetTextColor(dc, GetColorFromTable(1));
    for (int i = 0; i < rows; ++i) {
        const int pitch = m_topPitch - i;
        if (pitch < 0)
            break;
        const CString name(names.GetName(pitch));
        // The name is centred in its row: for row 3 at 12 pixels a row and text 10 high, it starts
        // at 36 + 6 - 5 = 37.
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &extent);
        ::TextOutW(dc, 0, i * h + h / 2 - extent.cy / 2, name.GetString(), name.GetLength());
    }
    ::SelectObject(dc, oldFont);
    // The shared display font used as the fallback does not belong to this method, so just the
    // font created here is deleted.
    if (font)
        ::DeleteObject(font);
}

CPianoRollView* CPianoRollLabelView::grid() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? dynamic_cast<CPianoRollView*>(frame->GetPianoRollView()) : nullptr;
}

void CPianoRollLabelView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    CPianoRollViewFrame* frame = GetFrame();
    CPianoRollView* view = grid();
    if (!m_hWnd || !frame || !view)
        return;
    // The hint's object pointer carries a plain number, a track id or a tick depending on the
    // hint, and must not be dereferenced.
    const auto value = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
    switch (hint) {
        case 9:
        case 10:
        case 11:
            // A value of -1 stands for all tracks, so it passes the test whatever the current
            // track is.
            if (value != -1 && value != frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind))
                return;
            // The grid is repainted when the refresh reports a change; this pane is repainted
            // either way.
            if (view->RefreshNoteNames(view->GetNowTick(), true) && view->m_hWnd)
                ::InvalidateRect(view->m_hWnd, nullptr, FALSE);
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        case 14:
            // Here the value is the new time in ticks, not a track id, and is handed on as the
            // time to look names up at.
            if (view->RefreshNoteNames(value, false))
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        case 15:
            if (value != -1 && !frame->Tracks().IsShown(value))
                return;
            if (view->RefreshNoteNames(view->GetNowTick(), true))
                ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        default:
            return;
    }
}

void CPianoRollLabelView::onContextMenu() {
    CPianoRollViewFrame* frame = GetFrame();
    auto* grid = frame ? dynamic_cast<CPianoRollView*>(frame->GetPianoRollView()) : nullptr;
    // A choice that reports false leaves both panes unpainted.
    if (!grid || !grid->ChooseNoteNames())
        return;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (grid->m_hWnd)
        ::InvalidateRect(grid->m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------- audition and band

void CPianoRollLabelView::sendNote(int key, int velocity) {
    // A velocity of 0 ends the note, as in MIDI; the move and release handlers rely on this to
    // silence the key they leave.
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!doc || !ports)
        return;
    const std::int32_t id = frame->GetCurrentTrack(CPianoRollViewFrame::kNoteKind);
    CTrack* track = id < 0 ? nullptr : doc->GetTrackById(id);
    if (!track)
        return;  // no current track: nothing sounds, the band still works
    CEvent note(CEvent::NOTE);
    // Limited before the cast to a byte, which would otherwise wrap a value out of range. The key
    // needs no limit here, as callers take it from YToPitch.
    note.SetChannel(static_cast<std::uint8_t>(std::clamp(m_channel, 0, 15)));
    note.SetKey(static_cast<std::uint8_t>(key));
    note.SetVelocity(static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)));
    ports->SendToTrackOutput(track, note);
}

// The pitches may come in either order. The lines lie at the top of the higher row and the bottom
// of the lower one: with top pitch 72 and rows of 10 pixels, pitches 70 and 68 give y = 20 and y =
// 50.
void CPianoRollLabelView::MarkPitchBand(int a, int b) {
    const int hi = std::max(a, b);
    const int lo = std::min(a, b);
    const int h = rowHeight();
    const int y1 = (m_topPitch - hi) * h;
    const int y2 = (m_topPitch - lo + 1) * h;
    CPianoRollViewFrame* frame = GetFrame();
    CWnd* grid = frame ? dynamic_cast<CWnd*>(frame->GetPianoRollView()) : nullptr;
    // The grid's entry may be null or have no window yet; the band is then drawn on this pane
    // alone.
    for (CWnd* w : {static_cast<CWnd*>(this), grid}) {
        if (!w || !w->m_hWnd)
            continue;
        RECT client{};
        ::GetClientRect(w->m_hWnd, &client);
        HDC dc = ::GetDC(w->m_hWnd);
        HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
        HGDIOBJ old = ::SelectObject(dc, pen);
        // Inverting makes a second identical call restore the pixels, with no need to repaint.
        const int rop = ::SetROP2(dc, R2_NOT);
        for (int y : {y1, y2}) {
            ::MoveToEx(dc, 0, y, nullptr);
            ::LineTo(dc, client.right + 1, y);
        }
        if (w == this) {
            ::MoveToEx(dc, 0, y1, nullptr);
            ::LineTo(dc, 0, y2);
        }
        ::SetROP2(dc, rop);
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
        ::ReleaseDC(w->m_hWnd, dc);
    }
}

void CPianoRollLabelView::onButtonDown(POINT pt) {
    ::SetCapture(m_hWnd);
    m_gesture = true;
    // The note sounds as the grid would draw one: its channel and velocity (those of the last
    // note edited, or of the properties dialog).
    if (CPianoRollView* view = grid()) {
        m_channel = view->GetDrawChannel();
        m_velocity = view->GetDrawVelocity();
    } else {
        m_channel = 0;
        m_velocity = 100;
    }
    m_key = YToPitch(pt.y);
    // The anchor stays put for the whole drag while m_key follows the pointer; the band runs
    // between them in either direction.
    m_anchor = m_key;
    sendNote(m_key, m_velocity);
    MarkPitchBand(m_anchor, m_anchor);
}

bool CPianoRollLabelView::scrollAtEdge(POINT pt) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The mouse is captured, so moves arrive with y below zero or past the client height.
    if (pt.y < 0)
        return ScrollRows(SB_LINEUP, 0) != FALSE;
    if (pt.y > client.bottom)
        return ScrollRows(SB_LINEDOWN, 0) != FALSE;
    return false;
}

void CPianoRollLabelView::onMouseMove(POINT pt) {
    if (!m_gesture || ::GetCapture() != m_hWnd)
        return;
    const int key = YToPitch(pt.y);
    // Also ends edge scrolling: above the pane, a row scrolled makes the same y mean the next
    // pitch, so the following move goes on, until YToPitch stays at 127 or 0.
    if (key == m_key)
        return;
    // The old band goes before the scroll, while its lines are still where they were drawn.
    MarkPitchBand(m_anchor, m_key);
    sendNote(m_key, 0);
    m_key = key;
    sendNote(m_key, m_velocity);
    // Scrolls before the new band is drawn: ScrollRows repaints both panes at once, so no pending
    // paint wipes the fresh lines.
    const bool scrolled = scrollAtEdge(pt);
    MarkPitchBand(m_anchor, m_key);
    // Held past the edge, the pane keeps scrolling: a move follows after the interval while the
    // button stays down.
    if (scrolled)
        TrackMouseHold(m_hWnd, nullptr, kHoldInterval);
}

void CPianoRollLabelView::onButtonUp(UINT flags) {
    // A release without a press, or a second end of the same drag, stops here; otherwise it would
    // invert a band that is not on the screen.
    if (!m_gesture)
        return;
    m_gesture = false;
    ::ReleaseCapture();
    MarkPitchBand(m_anchor, m_key);
    sendNote(m_key, 0);
    selectBand(std::min(m_anchor, m_key), std::max(m_anchor, m_key), flags);
    // The keys go back to the window the pane sits in.
    if (CPianoRollViewFrame* frame = GetFrame(); frame && frame->GetHostWindow() && frame->GetHostWindow()->m_hWnd)
        ::SetFocus(frame->GetHostWindow()->m_hWnd);
}

// Rows count down from the top pitch, so row 0 is pitch 127 and row 127 is pitch 0.
BOOL CPianoRollLabelView::HandleVScroll(UINT request, UINT position, BOOL doScroll, int* row, int page) {
    const int r = *row;
    bool moves = false;
    int next = r;
    switch (request) {
        case SB_LINEUP:
            moves = r >= 1;
            next = r - 1;
            break;
        case SB_LINEDOWN:
            moves = r < 127;
            next = r + 1;
            break;
        case SB_PAGEUP:
            next = std::max(0, r - page);
            // A page of 0 rows, as when there is no frame, leaves next equal to r and counts as no
            // move.
            moves = r >= 1 && next != r;
            break;
        case SB_PAGEDOWN:
            next = std::min(127, r + page);
            moves = r < 127 && next != r;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            moves = true;
            // Limited while still unsigned, so a huge position becomes 127 and not a negative row.
            next = static_cast<int>(std::min<UINT>(position, 127));
            break;
        case SB_TOP:
            moves = r > 0;
            next = 0;
            break;
        case SB_BOTTOM:
            moves = r < 127;
            next = 127;
            break;
        default:
            break;
    }
    // Without doScroll the call merely answers whether the request would move, and *row stays
    // untouched.
    if (moves && doScroll)
        *row = next;
    return moves ? TRUE : FALSE;
}

BOOL CPianoRollLabelView::ScrollRows(UINT request, UINT position) {
    CPianoRollViewFrame* frame = GetFrame();
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const int page = frame ? frame->PixelsToRows(CPianoRollViewFrame::kNoteKind, client.bottom) : 0;
    // Turns the top pitch into a row: pitch 72 is row 55, and a line down to row 56 means top
    // pitch 71.
    const int before = 127 - m_topPitch;
    int row = before;
    // A thumb request reports a move even to the row already shown, hence the second test.
    if (!HandleVScroll(request, position, TRUE, &row, page) || row == before)
        return FALSE;
    if (frame) {
        frame->SetTopRow(CPianoRollViewFrame::kNoteKind, row);
    } else {
        m_topPitch = std::max(0, 127 - row);
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    // Both panes show their new rows at once (a band drawn next lies over them).
    if (m_hWnd)
        ::UpdateWindow(m_hWnd);
    if (CWnd* view = grid(); view && view->m_hWnd)
        ::UpdateWindow(view->m_hWnd);
    return TRUE;
}

void CPianoRollLabelView::selectBand(int lo, int hi, UINT flags) {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    if (!selection)
        return;
    const bool shift = (flags & MK_SHIFT) != 0;
    const bool toggle = (flags & MK_CONTROL) != 0;
    bool changed = false;
    // A plain release starts from an empty selection, which counts as a change even if the band
    // holds no note. With Shift or Ctrl, a band without notes changes nothing and notifies no one.
    if (!shift && !toggle) {
        selection->SelectNone();
        changed = true;
    }
    for (std::int32_t id : frame->GetTrackList()) {
        if (frame->Tracks().IsLocked(id) || frame->IsDrumTrack(id))
            continue;
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            continue;  // a track gone from the project: the others still take the band
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            // Walks the whole stream with no time limit, so notes scrolled out of the grid's view
            // are selected too.
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                const CEvent* e = stream->ReadEvent(i);
                if (!e || e->GetKind() != CEvent::NOTE)
                    continue;
                const int key = e->GetKey() & 0x7F;
                if (key < lo || key > hi)
                    continue;
                // With Ctrl, a selected note is dropped and an unselected one is added; Ctrl wins
                // when Shift is held as well.
                if (toggle && selection->IsEventSelectedIgnoringRange(stream, i))
                    selection->DeselectEvent(stream, i);
                else
                    selection->SelectEvent(stream, i);
                changed = true;
            }
        }
    }
    if (changed) {
        doc->NotifySelectionChanged(nullptr);
        if (CWnd* grid = dynamic_cast<CWnd*>(frame->GetPianoRollView()))
            ::InvalidateRect(grid->m_hWnd, nullptr, FALSE);
    }
}

LRESULT CPianoRollLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // These macros keep the sign: during a captured drag y can be -5, which an unsigned read would
    // turn into 65531.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        // Reported as erased, because OnDraw covers the clip with its own background and an erase
        // first would flicker.
        case WM_ERASEBKGND:
            return TRUE;
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click and has to sound its key like
        // the first.
        case WM_LBUTTONDBLCLK:
            onButtonDown(pt);
            return 0;
        case WM_MOUSEMOVE:
            onMouseMove(pt);
            return 0;
        case WM_LBUTTONUP:
            onButtonUp(static_cast<UINT>(wParam));
            return 0;
        // Ends the drag as a release without Shift or Ctrl, so the note stops and the band's lines
        // go; the base class still gets the message.
        case WM_CANCELMODE:
            onButtonUp(0);
            break;
        case WM_RBUTTONUP:
            // A right click during a drag is ignored, so the note-name choice cannot open while a
            // key sounds and the band is drawn.
            if (!m_gesture)
                onContextMenu();
            return 0;
        case WM_VSCROLL:
            ScrollRows(LOWORD(wParam), HIWORD(wParam));
            return 0;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
