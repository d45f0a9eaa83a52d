/*
 * Turns one press, drag and release in the note grid into a note edit. The press hit-tests the
 * grid and stores the result in mode flags, the move handler acts on those flags, and the release
 * commits and clears them. Edge and velocity drags change the note live in its stream; the release
 * puts the original back and reapplies the result through an undoable edit. Moves, copies and new
 * notes leave the stream alone and drag a bitmap over the window until release. An erase drag
 * removes notes as it passes them. The line tool hands its mouse events to a draw tool it owns.
 */
#include "ui/views/midi/note_tool_draw.h"

#include <algorithm>
#include <cmath>

#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/event_records.h"
#include "model/undo/undo_history.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/note_attributes.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/note_grid.h"
#include "ui/views/midi/pr_rules.h"

namespace {

constexpr UINT kDrawCursor = 1357;
constexpr UINT kEraseCursor = 1356;
constexpr UINT kVelocityCursor = 1364;
constexpr UINT kResizeCursor = 1365;

HCURSOR ntdCursor(std::uintptr_t id) {
    return ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id));
}

// When the cursor cannot be loaded, the one now showing stays.
void ntdSetCursor(std::uintptr_t id) {
    if (HCURSOR c = ntdCursor(id))
        ::SetCursor(c);
}

std::int32_t ntdDuration(const CEvent& e) {
    CXTime d;
    e.GetDurationTime(d, false);
    return d.GetTick();
}

// Compares the fields a drag can change as well as kind and channel. followIndex uses it to find a
// note again by value, and commitLive uses it to tell that a drag ended where it began, so that no
// undo step is made.
bool ntdSameNote(const CEvent& a, const CEvent& b) {
    return a.GetKind() == b.GetKind() && a.GetTick() == b.GetTick() && a.GetKey() == b.GetKey() &&
           a.GetVelocity() == b.GetVelocity() && ntdDuration(a) == ntdDuration(b) &&
           a.GetChannel() == b.GetChannel();
}

// The pitch at a client y without limiting it to 0..127.
int ntdRawPitch(CNoteGridView* view, int y) {
    // RowFromY counts from the top of the window, so the first visible row is added before the row
    // becomes a pitch. Callers must test the range themselves.
    return view->RowPitch(view->RowFromY(y) + view->GetTopRow());
}

}  // namespace

CNoteToolDraw::CNoteToolDraw(bool eraseMode, std::int32_t id)
    : CNoteTool(id, ntdCursor(kDrawCursor)),
      m_eraseMode(eraseMode),
      m_eraseCursor(ntdCursor(kEraseCursor)),
      m_current(CEvent::NOTE),
      m_saved(CEvent::NOTE) {}

CNoteToolDraw::~CNoteToolDraw() {
    freeSprite();
}

// m_stream, m_index and m_trackId are left alone here. Dropping m_boundsSaved matters because
// putSavedBack would otherwise apply the stream bounds of an earlier drag.
void CNoteToolDraw::clearFlags() {
    m_moveTime = m_movePitch = m_resizeEnd = m_wholeNote = false;
    m_erasing = m_moved = m_lift = m_velocity = false;
    m_boundsSaved = false;
}

CTrack* CNoteToolDraw::gestureTrack(CNoteGridView* view) const {
    // Only a track the project still has: one removed meanwhile (its stream still points at it)
    // takes no edit.
    CQuorvaneDoc* doc = view->GetProjectDocument();
    return doc && m_trackId >= 0 ? doc->GetTrackById(m_trackId) : nullptr;
}

void CNoteToolDraw::OnLButtonDown(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnLButtonDown(wnd, flags, pt);
    CNoteGridView* view = Grid(wnd);
    if (!view)
        return;
    clearFlags();
    freeSprite();
    // True for every gesture except a drag of a note's start edge. That is why m_moveTime with
    // m_wholeNote false means "resize from the start" in the rest of the code.
    m_wholeNote = true;
    m_stream = nullptr;
    m_index = -1;
    std::int32_t tickAtX = 0;
    const int hit = view->HitTestNote(pt.x, pt.y, &m_stream, &m_index, &tickAtX);
    // Alt swaps the two modes for this press: in erase mode with Alt down the values are equal, so
    // the press draws; in draw mode with Alt down it erases. A velocity band (hit 5) is adjusted
    // in both modes.
    const bool erase = m_eraseMode != AltDown();

    if (erase && hit != 5) {
        // A press in erase mode erases the note under it and starts a sweep.
        if (hit != 0 && m_stream) {
            CQuorvaneDoc* doc = view->GetProjectDocument();
            if (!CRemoveEvent::Execute(m_stream, m_index, doc ? doc->GetSelection() : nullptr))
                view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
        }
        // The index may no longer name the same note after the removal. The sweep hit-tests afresh
        // at each move, so nothing of this press is kept.
        m_stream = nullptr;
        m_erasing = true;
        ::SetCapture(view->m_hWnd);
        return;
    }
    // Empty grid: a new note is built from the view's draw settings. Both move flags are set, so
    // the note can be dragged in time and pitch before release puts it into a stream.
    if (hit == 0) {
        m_current = CEvent(CEvent::NOTE);
        m_current.SetChannel(static_cast<std::uint8_t>(view->GetDrawChannel() & 0x0F));
        m_current.SetTick(ToolTickAtX(view, pt.x));
        m_current.SetKey(static_cast<std::uint8_t>(std::clamp(view->YToPitch(pt.y), 0, 127)));
        m_current.SetVelocity(static_cast<std::uint8_t>(std::clamp(view->GetDrawVelocity(), 0, 127)));
        m_current.SetDuration(view->GetDrawLength());
        m_clickOffset = 0;
        m_moveTime = m_movePitch = true;
        // A failed set-up returns before the capture is taken. Later moves then count as hovering,
        // and the release returns at its capture test.
        if (!startSprite(view, hit, flags, pt.y))
            return;
    } else if (hit == 4 || hit == 5 || hit == 1) {
        // m_saved is the note as it was before the drag. Velocity steps are measured from it, the
        // snapped resize falls back on its length, and putSavedBack restores it. The click offset
        // is the distance in ticks from the note's start to the press.
        m_stream->GetEventAbs(&m_saved, m_index);
        m_current = m_saved;
        m_clickOffset = tickAtX - m_saved.GetTick();
        if (hit == 5) {
            m_velocity = true;
            ntdSetCursor(kVelocityCursor);
        } else {
            if (hit == 4) {
                m_resizeEnd = true;
                ntdSetCursor(IDC_SIZEWE);
            } else {
                m_moveTime = true;
                m_wholeNote = false;
                ntdSetCursor(kResizeCursor);
            }
            // Edge drags rewrite the note in the stream at each step, so the stream's offset,
            // start and length are noted here and putSavedBack can reset whichever differ
            // afterwards.
            m_savedOffset = m_stream->GetAbsOffset();
            m_savedStart = m_stream->GetStart();
            m_savedLength = m_stream->GetLength();
            m_boundsSaved = true;
        }
    } else {
        // The remaining hits move an existing note along one axis: 2 in time, 3 in pitch. The
        // stream is not touched until release.
        m_stream->GetEventAbs(&m_current, m_index);
        m_clickOffset = tickAtX - m_current.GetTick();
        if (hit == 2) {
            m_moveTime = true;
            ntdSetCursor(IDC_SIZEWE);
        } else {
            m_movePitch = true;
            ntdSetCursor(IDC_SIZENS);
        }
        if (!startSprite(view, hit, flags, pt.y))
            return;
    }
    ::SetCapture(view->m_hWnd);
}

// The set-up of a move or a new note: the track, the audition, the sprite. FALSE when there is
// no track to edit (no capture is taken then).
bool CNoteToolDraw::startSprite(CNoteGridView* view, int hit, UINT flags, int y) {
    CPianoRollViewFrame* frame = view->GetFrame();
    CQuorvaneDoc* doc = view->GetProjectDocument();
    if (!frame || !doc)
        return false;
    const std::int32_t focus = frame->GetCurrentTrack(view->GetGridKind());
    if (focus < 0) {
        clearFlags();
        return false;
    }
    // An existing note is edited in its own track, which need not be the focus track. A new note
    // has no stream yet and takes the focus track.
    CTrack* track = hit != 0 && m_stream ? dynamic_cast<CTrack*>(m_stream->GetTrack())
                                         : doc->GetTrackById(focus);
    if (!track) {
        clearFlags();
        return false;
    }
    // The id is kept instead of the pointer, so gestureTrack can look the track up again at each
    // use and notice that it has gone.
    m_trackId = hit != 0 ? track->GetTrackId() : focus;
    m_saved = m_current;
    if (m_movePitch)
        AuditionNote(track, m_current);

    const RECT r = view->GetEventRect(m_current);
    const int left = view->TickToX(m_current.GetTick());
    const int width = r.right - r.left;
    // The sprite starts one pixel below the top of its row and is two pixels shorter than the row,
    // so in a row of 10 pixels it is 8 high.
    const int top = view->RowsToPixels(view->RowFromY(y)) + 1;
    const int height = view->RowsToPixels(1) - 2;
    m_sprite = RECT{left, top, left + width, top + height};
    // m_grab is where inside the sprite the mouse took hold; subtracting it from a mouse position
    // gives the sprite's corner. m_dragOffset is how many pixels the note starts away from its
    // snapped position, which snapMove needs for relative snapping.
    m_grab = POINT{m_press.x - left, m_press.y - top};
    m_dragOffset = left - view->TickToX(view->SnappedTickAtX(left));

    m_lift = hit != 0 && !(flags & MK_CONTROL);
    if (m_lift) {
        // The note leaves the picture while it is dragged; with Ctrl it stays and a copy moves.
        ::UpdateWindow(view->m_hWnd);
        // The window is brought up to date before the flag is set, so the suppressed repaint
        // covers just the note's rectangle. The repaint must finish before the flag goes off
        // again. Other notes touching the rectangle vanish too; commitMove repaints the whole
        // window after a lift.
        view->SetSuppressNotes(true);
        const RECT under{left, top, left + width + 1, top + height + 1};
        ::InvalidateRect(view->m_hWnd, &under, FALSE);
        ::UpdateWindow(view->m_hWnd);
        view->SetSuppressNotes(false);
    }

    HDC screen = ::GetDC(view->m_hWnd);
    const int w = width + 1;
    const int h = std::max(1, height + 1);
    m_bmBack = ::CreateCompatibleBitmap(screen, w, h);
    m_bmNote = ::CreateCompatibleBitmap(screen, w, h);
    // The work bitmap holds the union of two overlapping sprite positions. They overlap only when
    // they are less than w and h apart, so the union stays below 2w by 2h.
    m_bmWork = ::CreateCompatibleBitmap(screen, 2 * w, 2 * h);
    HDC mem = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(mem, m_bmNote);
    const RECT all{0, 0, w, h};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(mem, &all, white);
    ::DeleteObject(white);
    {
        // The inner block ends the painter's life before its bitmap is deselected and the device
        // context deleted.
        CNotePainter painter(mem, view->SpritePainterMode());
        painter.SetFillColor(frame->GetTrackColor(m_trackId));
        painter.Draw(0, 0, width, height);
    }
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::ReleaseDC(view->m_hWnd, screen);
    saveAndDrawSprite(view);
    view->ShowPositionTip(ToolTickAtX(view, m_press.x), view->YToPitch(y), FALSE);
    return true;
}

// Saves the screen under m_sprite, then draws the note there. Pending painting is finished first,
// or the saved pixels would be out of date and come back as stale picture. The old sprite must
// already be off the screen, otherwise it would be saved as background.
void CNoteToolDraw::saveAndDrawSprite(CNoteGridView* view) {
    if (!m_bmBack)
        return;
    ::UpdateWindow(view->m_hWnd);
    HDC screen = ::GetDC(view->m_hWnd);
    HDC mem = ::CreateCompatibleDC(screen);
    const int w = m_sprite.right - m_sprite.left + 1;
    const int h = m_sprite.bottom - m_sprite.top + 1;
    HGDIOBJ old = ::SelectObject(mem, m_bmBack);
    ::BitBlt(mem, 0, 0, w, h, screen, m_sprite.left, m_sprite.top, SRCCOPY);
    ::SelectObject(mem, m_bmNote);
    ::BitBlt(screen, m_sprite.left, m_sprite.top, w, h, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::ReleaseDC(view->m_hWnd, screen);
}

// Leaves m_sprite where it is, so a caller can scroll and then call saveAndDrawSprite at the same
// place.
void CNoteToolDraw::restoreSpriteBackground(CNoteGridView* view) {
    if (!m_bmBack)
        return;
    ::UpdateWindow(view->m_hWnd);
    HDC screen = ::GetDC(view->m_hWnd);
    HDC mem = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(mem, m_bmBack);
    ::BitBlt(screen, m_sprite.left, m_sprite.top, m_sprite.right - m_sprite.left + 1,
             m_sprite.bottom - m_sprite.top + 1, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::ReleaseDC(view->m_hWnd, screen);
}

// Only the left and top of the target count once the bitmaps exist; the size comes from the
// current sprite. Callers may therefore pass a rectangle with just its corner filled in.
void CNoteToolDraw::moveSprite(CNoteGridView* view, const RECT& to) {
    if (!m_bmBack) {
        m_sprite = to;
        return;
    }
    const int w = m_sprite.right - m_sprite.left + 1;
    const int h = m_sprite.bottom - m_sprite.top + 1;
    const RECT from = m_sprite;
    RECT next{to.left, to.top, to.left + w - 1, to.top + h - 1};
    if (next.left == from.left && next.top == from.top)
        return;
    const bool overlap = next.left < from.right + 1 && from.left < next.right + 1 &&
                         next.top < from.bottom + 1 && from.top < next.bottom + 1;
    // Positions that do not touch need no composing: taking the sprite off one place cannot
    // disturb the other.
    if (!overlap) {
        restoreSpriteBackground(view);
        m_sprite = next;
        saveAndDrawSprite(view);
        return;
    }
    // Compose the union off-screen: the old background back, the new one saved, the note on
    // top; then one copy to the screen, so the grid never flickers or repaints.
    ::UpdateWindow(view->m_hWnd);
    // For a sprite 21 pixels wide moving from 100 to 110, the union starts at 100 and is 110 + 21
    // - 100 = 31 wide.
    const int ux = std::min(from.left, next.left);
    const int uy = std::min(from.top, next.top);
    const int uw = std::max(from.left, next.left) + w - ux;
    const int uh = std::max(from.top, next.top) + h - uy;
    HDC screen = ::GetDC(view->m_hWnd);
    HDC work = ::CreateCompatibleDC(screen);
    HDC mem = ::CreateCompatibleDC(screen);
    HGDIOBJ oldWork = ::SelectObject(work, m_bmWork);
    HGDIOBJ oldMem = ::SelectObject(mem, m_bmBack);
    ::BitBlt(work, 0, 0, uw, uh, screen, ux, uy, SRCCOPY);
    ::BitBlt(work, from.left - ux, from.top - uy, w, h, mem, 0, 0, SRCCOPY);
    ::BitBlt(mem, 0, 0, w, h, work, next.left - ux, next.top - uy, SRCCOPY);
    ::SelectObject(mem, m_bmNote);
    ::BitBlt(work, next.left - ux, next.top - uy, w, h, mem, 0, 0, SRCCOPY);
    ::BitBlt(screen, ux, uy, uw, uh, work, 0, 0, SRCCOPY);
    ::SelectObject(mem, oldMem);
    ::SelectObject(work, oldWork);
    ::DeleteDC(mem);
    ::DeleteDC(work);
    ::ReleaseDC(view->m_hWnd, screen);
    m_sprite = next;
}

// The handles are cleared after deletion, so the press, the release and the destructor can each
// call this whatever the state. A null m_bmBack also turns the save and restore steps into no-ops.
void CNoteToolDraw::freeSprite() {
    for (HBITMAP* b : {&m_bmBack, &m_bmNote, &m_bmWork}) {
        if (*b)
            ::DeleteObject(*b);
        *b = nullptr;
    }
}

void CNoteToolDraw::OnMouseMove(CWnd* wnd, UINT flags, POINT pt) {
    CNoteGridView* view = Grid(wnd);
    if (!view)
        return;
    if (::GetCapture() != view->m_hWnd) {
        // Hover: the cursor tells what a press would do there.
        CNoteTool::OnMouseMove(wnd, flags, pt);
        const bool erase = m_eraseMode != AltDown();
        const int hit = view->HitTestNote(pt.x, pt.y, nullptr, nullptr, nullptr);
        HCURSOR cursor = m_hCursor;
        // The velocity band is tested before erase mode because a press there changes velocity in
        // either mode.
        if (hit == 5)
            cursor = ntdCursor(kVelocityCursor);
        else if (hit != 0 && erase)
            cursor = m_eraseCursor;
        else if (hit == 1 || hit == 4)
            cursor = ntdCursor(kResizeCursor);
        else if (hit == 2)
            cursor = ntdCursor(IDC_SIZEWE);
        else if (hit == 3)
            cursor = ntdCursor(IDC_SIZENS);
        if (cursor)
            ::SetCursor(cursor);
        return;
    }
    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    int x = pt.x;
    int y = pt.y;
    bool scrolled = false;
    if (m_moveTime || m_resizeEnd) {
        // The threshold holds back only the start of a drag. Once m_moved is set, coming back near
        // the press point still moves the note. Velocity, erase and pitch-only drags have no
        // threshold.
        if (!m_moved && WithinDragThreshold(view, m_press, x, y))
            return;
        m_moved = true;
        const bool sprite = m_moveTime && m_wholeNote;
        UINT code = 0;
        if (x < 0) {
            x = 0;
            code = 0xFF00;
        } else if (x > client.right) {
            x = client.right - 1;
            code = 0xFF01;
        }
        if (code) {
            // The sprite is just pixels on the window. It comes off before the scroll, so that it
            // is not shifted along with the grid, and the background is saved anew afterwards.
            if (sprite)
                restoreSpriteBackground(view);
            if (view->ScrollByLine(code)) {
                scrolled = true;
                // One horizontal step is counted as 960 ticks. The press point moves by as many
                // pixels, so it stays with the grid position it was made on.
                const int shift = view->TicksToPixels(960);
                m_press.x += code == 0xFF00 ? shift : -shift;
                ::UpdateWindow(view->m_hWnd);
            }
            if (sprite)
                saveAndDrawSprite(view);
        }
    }
    if (m_movePitch && (y < 0 || y > client.bottom)) {
        const UINT code = y < 0 ? 0x00FF : 0x01FF;
        y = y < 0 ? 0 : client.bottom - 1;
        restoreSpriteBackground(view);
        if (view->ScrollByLine(code)) {
            scrolled = true;
            ::UpdateWindow(view->m_hWnd);
        }
        saveAndDrawSprite(view);
    }

    if (m_resizeEnd || (m_moveTime && !m_wholeNote)) {
        resizeStep(view, x, y);
    } else if (m_velocity) {
        velocityStep(view, y);
    } else if (m_moveTime || m_movePitch) {
        if (!m_moveTime) {
            // A pitch-only move keeps the sprite's column: x - m_grab.x gives the current left
            // edge again.
            x = m_sprite.left + m_grab.x;
        } else if (view->IsSnapOn()) {
            // t is where the note's start would be under the mouse and s is that start after
            // snapping. The grab point is changed so that the sprite lands on s: with the mouse at
            // 250 and s drawn at 240, m_grab.x becomes 10 and the sprite's left 240.
            const std::int32_t t = std::max(0, view->TickAtX(x) - m_clickOffset);
            const std::int32_t s = std::max(0, snapMove(view, t));
            m_grab.x = x - view->TickToX(s);
        }
        int pitch = m_current.GetKey();
        if (!m_movePitch) {
            y = m_sprite.top + m_grab.y;
        } else {
            // The pitch is read near the middle of the sprite's row instead of at the mouse, so
            // the result does not depend on where in the note it was grabbed. commitMove repeats
            // the same sum.
            const int p = ntdRawPitch(view, y + view->RowsToPixels(1) / 2 - m_grab.y);
            if (p >= 0 && p <= 127) {
                if (p != pitch) {
                    CTrack* track = gestureTrack(view);
                    if (!track)
                        return;
                    // The old pitch is silenced before the key changes and the new one sounds.
                    // This runs on a change of pitch alone, so moving within a row does not
                    // retrigger the note.
                    StopAudition(track);
                    m_current.SetKey(static_cast<std::uint8_t>(p));
                    AuditionNote(track, m_current);
                    pitch = p;
                }
            } else {
                // Beyond pitch 0 or 127 the note stays at its last valid pitch, and y goes back to
                // the sprite so that the tip agrees.
                y = m_sprite.top + m_grab.y;
            }
        }
        RECT next{};
        next.left = x - m_grab.x;
        next.top = m_movePitch ? view->PitchToY(pitch) + 1 : y - m_grab.y;
        moveSprite(view, next);
        view->ShowPositionTip(ToolTickAtX(view, x), view->YToPitch(y), FALSE);
    } else if (m_erasing) {
        if (m_eraseCursor)
            ::SetCursor(m_eraseCursor);
        eraseStep(view, x, y);
        int dx = 0, dy = 0;
        AutoScrollStep(view, client, x, y, &dx, &dy);
        scrolled = scrolled || dx || dy;
    }
    if (scrolled)
        HoldForScroll(view);
}

// Magnetic snapping of a moved note's start. With relative snapping the note keeps its distance
// from the grid: the position less that distance snaps, and the distance is added back (adding
// it to a position the magnet left alone would move the note further than the mouse went).
std::int32_t CNoteToolDraw::snapMove(CNoteGridView* view, std::int32_t t) const {
    if (view->IsSnapToGrid())
        return view->MagneticSnap(t);
    // Example with an offset worth 30 ticks and a start at 1000: 970 goes to the magnet; if it
    // snaps to 960 the note starts at 990, and if it is left at 970 the note stays at 1000.
    const std::int32_t offset = view->PixelsToTicks(m_dragOffset);
    return view->MagneticSnap(t - offset) + offset;
}

// Each note hit is removed by its own command at once. The stream and index come from a fresh hit
// test, so earlier removals in the sweep leave no stale index.
void CNoteToolDraw::eraseStep(CNoteGridView* view, int x, int y) {
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    const int hit = view->HitTestNote(x, y, &stream, &index, &tick);
    // A sweep passes over velocity bands.
    if (hit < 1 || hit > 4 || !stream)
        return;
    CQuorvaneDoc* doc = view->GetProjectDocument();
    if (!CRemoveEvent::Execute(stream, index, doc ? doc->GetSelection() : nullptr))
        view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
}

// Replacing an event can change its place in the stream. The current index is tried first, then
// the whole stream is searched by value. With no match the index stays as it was.
void CNoteToolDraw::followIndex(const CEvent& note) {
    if (!m_stream)
        return;
    const std::int32_t n = m_stream->GetEventCount();
    CEvent e;
    if (m_index >= 0 && m_index < n) {
        m_stream->GetEventAbs(&e, m_index);
        if (ntdSameNote(e, note))
            return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        m_stream->GetEventAbs(&e, i);
        if (ntdSameNote(e, note)) {
            m_index = i;
            return;
        }
    }
}

void CNoteToolDraw::resizeStep(CNoteGridView* view, int x, int y) {
    if (!m_stream || m_index < 0 || m_index >= m_stream->GetEventCount())
        return;
    const std::int32_t t = view->TickAtX(x);
    CEvent cur;
    m_stream->GetEventAbs(&cur, m_index);
    const std::int32_t start = cur.GetTick();
    const std::int32_t d0 = ntdDuration(cur);
    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    // The mouse has passed the opposite edge: the note keeps its last size and only the tip
    // follows, so a drag cannot turn a note inside out.
    if ((m_resizeEnd && t <= start) || (!m_resizeEnd && t >= start + d0)) {
        if (y >= 0 && y < client.bottom)
            view->ShowPositionTip(view->SnapTick(t), cur.GetKey(), FALSE);
        return;
    }
    std::int32_t newStart = start;
    std::int32_t duration = d0;
    if (view->IsSnapOn()) {
        const std::int32_t s = view->MagneticSnap(t);
        if (m_resizeEnd) {
            // The snapped position can fall on or before the start even though the mouse is after
            // it. The length from before the drag is used then, which avoids a zero or negative
            // duration.
            duration = s - start > 0 ? s - start : ntdDuration(m_saved);
        } else if (s < start + d0) {
            // The end stays put while the start moves: a note at 480 of length 240 with s at 360
            // gets 480 - 360 + 240 = 360, and still ends at 720.
            duration = start - s + d0;
            newStart = s;
        } else {
            duration = ntdDuration(m_saved);
        }
    } else if (m_resizeEnd) {
        duration = t - start;
    } else {
        duration = start - t + d0;
        newStart = t;
    }
    if (duration == d0 && newStart == start)
        return;
    // The old edge has to be worked out from the old values, since the strip to repaint runs
    // between the two edges.
    const int oldEdge = m_resizeEnd ? view->TickToX(start + view->GetDisplayLength(d0))
                                    : view->TickToX(start);
    cur.SetTick(newStart);
    cur.SetDuration(duration);
    m_stream->ReplaceEvent(m_index, cur);
    // The next step, and the release, reach the note through m_index, so it must be right again
    // after each replacement.
    followIndex(cur);
    // The view's draw settings follow the resized note, and the next note drawn takes them over.
    if (view->GetDrawLength() != duration)
        view->SetDrawLength(duration);
    view->SetDrawVelocity(cur.GetVelocity());
    view->SetDrawChannel(cur.GetChannel());
    const int newEdge = m_resizeEnd ? view->TickToX(newStart + view->GetDisplayLength(duration))
                                    : view->TickToX(newStart);
    const int top = view->PitchToY(cur.GetKey());
    const RECT strip{std::min(oldEdge, newEdge) - 3, top, std::max(oldEdge, newEdge) + 3,
                     top + view->RowsToPixels(1)};
    ::InvalidateRect(view->m_hWnd, &strip, FALSE);
    ::UpdateWindow(view->m_hWnd);
    view->ShowDuration(TRUE, duration);
}

void CNoteToolDraw::velocityStep(CNoteGridView* view, int y) {
    if (!m_stream || m_index < 0 || m_index >= m_stream->GetEventCount())
        return;
    CEvent cur;
    m_stream->GetEventAbs(&cur, m_index);
    // Two rows of mouse travel cover 127 velocity steps, upward being louder. With 10-pixel rows,
    // 5 pixels up give 5 * 127 / 20 = 31.75, cut to 31, so 64 becomes 95. Measuring from the press
    // and m_saved keeps rounding from adding up over many moves. The lower limit is 1 because MIDI
    // reads a note-on with velocity 0 as a note-off.
    const double h = view->RowsToPixels(2);
    if (h <= 0)
        return;
    const double dy = m_press.y - y;
    const int v = std::clamp(m_saved.GetVelocity() + static_cast<int>(std::trunc(dy * 127.0 / h)), 1, 127);
    if (v == cur.GetVelocity())
        return;
    cur.SetVelocity(static_cast<std::uint8_t>(v));
    m_stream->ReplaceEvent(m_index, cur);
    view->InvalidateEvent(m_stream, m_index);
    view->ShowVelocity(v);
}

// Undoes the live steps of a drag without an undo record. The note goes back first and the bounds
// after it, so any change the replacement makes to the bounds is corrected too. followIndex then
// leaves m_index on the restored note for the caller.
void CNoteToolDraw::putSavedBack() {
    if (!m_stream)
        return;
    if (m_index >= 0 && m_index < m_stream->GetEventCount()) {
        m_stream->ReplaceEvent(m_index, m_saved);
        followIndex(m_saved);
    }
    if (m_boundsSaved) {
        if (m_stream->GetAbsOffset().GetRawValue() != m_savedOffset.GetRawValue())
            m_stream->SetStartKeepEvents(m_savedOffset);
        if (m_stream->GetStart().GetRawValue() != m_savedStart.GetRawValue())
            m_stream->SetStart(m_savedStart);
        if (m_stream->GetLength().GetRawValue() != m_savedLength.GetRawValue())
            m_stream->SetLength(m_savedLength, 0);
    }
}

// Also the way a gesture is cancelled or its note deleted: flags then holds kCancelCode or
// kDeleteCode instead of the mouse button bits. Without the capture no gesture is running and the
// call does nothing.
void CNoteToolDraw::OnLButtonUp(CWnd* wnd, UINT flags, POINT pt) {
    CNoteGridView* view = Grid(wnd);
    if (!view || ::GetCapture() != view->m_hWnd)
        return;
    ::ReleaseCapture();
    int x = pt.x;
    int y = pt.y;
    if (m_resizeEnd || m_velocity || (m_moveTime && !m_wholeNote)) {
        commitLive(view, flags);
    } else if (m_moveTime || m_movePitch) {
        commitMove(view, flags, x, y);
    } else {
        clearFlags();
        CNoteTool::OnLButtonUp(wnd, flags, pt);
    }
}

void CNoteToolDraw::commitLive(CNoteGridView* view, UINT flags) {
    CQuorvaneDoc* doc = view->GetProjectDocument();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    const bool valid = m_stream && m_index >= 0 && m_index < m_stream->GetEventCount();
    CTrack* track = m_stream ? dynamic_cast<CTrack*>(m_stream->GetTrack()) : nullptr;
    if (valid && flags == kDeleteCode) {
        // The note goes as it was before the drag, so that undo brings back the original.
        putSavedBack();
        if (!CRemoveEvent::Execute(m_stream, m_index, selection))
            view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
    } else if (valid && flags == kCancelCode) {
        putSavedBack();
        if (doc)
            doc->Notify(nullptr, 15, track ? track->GetTrackId() : -1);
    } else if (valid) {
        CEvent cur;
        // The dragged result must be read before putSavedBack overwrites it. The edit below then
        // starts from the original note, so undo returns to the state before the drag and not to
        // its last step.
        m_stream->GetEventAbs(&cur, m_index);
        putSavedBack();
        auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
        const bool selected = events && events->IsEventSelectedIgnoringRange(m_stream, m_index);
        // With Shift, a velocity drag on a selected note scales the whole selection by the same
        // ratio: from 64 to 96 is a factor of 1.5. The divisor is at least 1, which rules out a
        // division by zero. The command belongs to the undo history once pushed and is deleted
        // here otherwise.
        if (m_velocity && (flags & MK_SHIFT) && selected) {
            const double factor =
                static_cast<double>(cur.GetVelocity()) / std::max(1, static_cast<int>(m_saved.GetVelocity()));
            auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrVelocity);
            command->ScaleVelocity(TRUE, factor);
            if (command->RunInteractive(selection) && command->IsDone() && doc)
                doc->GetUndoHistory()->Push(command);
            else
                delete command;
        } else if (!ntdSameNote(cur, m_saved)) {
            // The duration is worked out again from the original end, so a start-edge drag cannot
            // shift it: 480 + 240 - 360 = 360.
            if (m_moveTime && !m_wholeNote)
                cur.SetDuration(std::max(0, m_saved.GetTick() + ntdDuration(m_saved) - cur.GetTick()));
            view->InvalidateEvent(m_stream, m_index);
            if (!view->ModifyNote(m_stream, m_index, cur))
                view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
            view->SetDrawLength(ntdDuration(cur));
            view->SetDrawVelocity(cur.GetVelocity());
            view->SetDrawChannel(cur.GetChannel());
        }
    }
    clearFlags();
    view->ShowDuration(FALSE, 0);
    CNoteTool::OnLButtonUp(view, flags, POINT{0, 0});
}

void CNoteToolDraw::commitMove(CNoteGridView* view, UINT flags, int x, int y) {
    CQuorvaneDoc* doc = view->GetProjectDocument();
    CTrack* track = gestureTrack(view);
    if (m_movePitch)
        StopAudition(track);
    if (!track || !doc) {
        // The track went during the drag: end the gesture without an edit.
        restoreSpriteBackground(view);
        if (m_lift)
            ::InvalidateRect(view->m_hWnd, nullptr, FALSE);
    } else if (flags == kDeleteCode) {
        // Only a lifted note exists in a stream. For a new note or a Ctrl copy there is nothing to
        // remove, so taking the sprite off the screen is enough.
        if (m_lift && m_stream && m_index >= 0 && m_index < m_stream->GetEventCount()) {
            if (!CRemoveEvent::Execute(m_stream, m_index, doc->GetSelection()))
                view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
        } else {
            restoreSpriteBackground(view);
        }
    } else if (flags == kCancelCode) {
        doc->Notify(nullptr, 15, track->GetTrackId());
    } else {
        CEvent ev = m_current;
        bool ok = true;
        if (m_moveTime) {
            if (!m_moved) {
                // The mouse never left the threshold. A new note is still inserted, at its press
                // tick, while a click on a note that moves in time only changes nothing.
                ok = m_movePitch;
            } else {
                ev.SetTick(std::max(0, snapMove(view, view->TickAtX(x) - m_clickOffset)));
            }
        }
        if (m_movePitch) {
            const int p = ntdRawPitch(view, y + view->RowsToPixels(1) / 2 - m_grab.y);
            // Released outside the pitch range, the note keeps the last valid pitch of the drag,
            // which is still in ev.
            if (p >= 0 && p <= 127)
                ev.SetKey(static_cast<std::uint8_t>(p));
        }
        RECT at = view->GetEventRect(ev);
        // Moving the sprite to its final place restores the background it last covered. This has
        // to come before freeSprite deletes the saved pixels.
        moveSprite(view, at);
        ::InflateRect(&at, 1, 1);
        ::InvalidateRect(view->m_hWnd, &at, FALSE);
        if (ok) {
            if (m_lift) {
                view->InvalidateEvent(m_stream, m_index);
                if (!view->ModifyNote(m_stream, m_index, ev))
                    view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
            } else if (CTrack* focus = doc->GetTrackById(
                           view->GetFrame() ? view->GetFrame()->GetCurrentTrack(view->GetGridKind())
                                            : -1)) {
                // The time is passed with the tick in the bits above the low 16. The widening to
                // 64 bits comes before the shift because a 32-bit value would overflow from tick
                // 32768 on.
                CStream* stream = focus->GetStreamCount() > 0
                                      ? focus->AddEventAtTime(std::int64_t{ev.GetTick()} << 16, 0, FALSE, 0)
                                      : nullptr;
                // A track without streams, or one that yields none for this time, gets a new
                // stream for the note.
                if (!stream)
                    stream = CStream::CreateStream(focus, 1, CStream::kTrackStream);
                if (!stream ||
                    !CInsertEvent::Execute(stream, stream->FindEventIndexAtTick(ev.GetTick(), false), ev, view))
                    view->ShowEditFailure(CNoteGridView::kMessageEditFailed);
            }
            view->SetDrawLength(ntdDuration(ev));
            view->SetDrawVelocity(ev.GetVelocity());
            view->SetDrawChannel(ev.GetChannel());
        }
    }
    // The lifted note was painted out of the window, perhaps with its neighbours, so everything is
    // redrawn. m_lift must be read before clearFlags resets it.
    if (m_lift)
        ::InvalidateRect(view->m_hWnd, nullptr, FALSE);
    freeSprite();
    clearFlags();
    CNoteTool::OnLButtonUp(view, flags, POINT{0, 0});
}

void CNoteToolDraw::OnCancel(CWnd* view) {
    // The point is a dummy: the cancel branches do not use the position.
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

// ---------------------------------------------------------------- line tool

CNoteToolLine::CNoteToolLine(bool eraseMode)
    : CNoteTool(kLineId, ntdCursor(kDrawCursor)),
      m_draw(std::make_unique<CNoteToolDraw>(eraseMode, kDrawId)) {}

// Destroying the unique_ptr needs the full CNoteToolDraw type, which this file has.
CNoteToolLine::~CNoteToolLine() = default;

// The press goes straight to the inner tool, whose own base class call records it. The gesture
// state therefore lives in m_draw, and the move, release and cancel that follow must reach the
// same object.
void CNoteToolLine::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    m_draw->OnLButtonDown(view, flags, point);
}
void CNoteToolLine::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    m_draw->OnMouseMove(view, flags, point);
}
void CNoteToolLine::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    m_draw->OnLButtonUp(view, flags, point);
}
void CNoteToolLine::OnCancel(CWnd* view) {
    m_draw->OnCancel(view);
}
