#include "ui/views/notation/tools/staff_tool_draw.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/ui/drawing.h"
#include "interfaces/midi_out_ports.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/undo/event_records.h"
#include "platform/system/clock.h"
#include "platform/system/muldiv.h"
#include "platform/ui/cdc.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/frame/staff_hit_test.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/tools/mark_templates.h"

namespace {

constexpr UINT kDrawCursor = 1357;
// "This note continues a tie: edit the note where it starts."
constexpr UINT kIdsTiedContinuation = 16620;
constexpr UINT kIdsDrawEditFailed = 17146;

bool HasEvent(const notation::StaffHit& hit) { return hit.Event.GetKind() != 0; }

// An existing mark pressed, and an empty place of the palette's kind.
bool IsMarkHit(int code) {
    return code == notation::kHitLyric || code == notation::kHitChord || code == notation::kHitExpression ||
           code == notation::kHitHairpin || code == notation::kHitPedal;
}
bool IsPlace(int code) {
    return code == notation::kHitNotePlace || code == notation::kHitLyricPlace || code == notation::kHitChordPlace ||
           code == notation::kHitExpressionPlace || code == notation::kHitHairpinPlace ||
           code == notation::kHitPedalPlace;
}

// A pedal mark holds the pedal down from value 64.
constexpr std::int32_t kPedalDown = 64;

std::int32_t DurationOf(const CEvent& event) {
    return static_cast<std::int32_t>(event.GetDuration(nullptr, false).GetTick());
}

std::int32_t TickOf(const notation::StaffHit& hit) { return hit.Event.GetTick(); }

// The place's accidental as a preview draws it: printed unless it is the explicit natural.
void ShowAccidental(notation::StaffHit* hit) {
    const std::uint32_t accidental = (hit->Head.spelling >> 8) & 0xFF;
    if (accidental != 0xA0)
        hit->Head.spelling = static_cast<std::uint16_t>((hit->Head.spelling & 0xFF) | ((accidental & 0x7F) << 8));
}

// Puts the mouse pointer on a client point of the view.
void MovePointer(CStaffView* view, std::int32_t x, std::int32_t y) {
    POINT p{x, y};
    ::ClientToScreen(view->GetSafeHwnd(), &p);
    SetCursorPos(p.x, p.y);
}

// The distance of tablature lines.
std::int32_t TabLineStep(CStaffView* view) {
    const notation::NotationView& nv = view->NotationViewOf();
    return nv.fonts ? MulDiv(nv.fonts->StaffSpace, 9, 8) : 0;
}

// Confines the pointer to a short vertical segment around client point (x, y): a quarter of the
// tablature line distance up and down, two pixels at least.
void ClipCursorToTabStep(CStaffView* view, std::int32_t x, std::int32_t y) {
    const std::int32_t d = std::max<std::int32_t>(TabLineStep(view) / 4, 2);
    POINT p{x, y};
    ::ClientToScreen(view->GetSafeHwnd(), &p);
    const RECT band{p.x, p.y - d, p.x + 1, p.y + d + 1};
    ClipCursor(&band);
}

// Confines the pointer to the tablature staff's height at client x: from half a line above its
// first line to half a line below its last.
void ClipCursorToTabStaff(CStaffView* view, std::int32_t x, const notation::StaffRecord& staff) {
    const std::int32_t ls = TabLineStep(view);
    const std::int32_t scrollY = view->ScrollOrigin().y;
    POINT top{x, staff.tabTop - ls / 2 - scrollY};
    POINT bottom{x, staff.tabTop + (staff.tabLines - 1) * ls + ls / 2 - scrollY};
    ::ClientToScreen(view->GetSafeHwnd(), &top);
    ::ClientToScreen(view->GetSafeHwnd(), &bottom);
    const RECT band{top.x, top.y, top.x + 1, bottom.y + 1};
    ClipCursor(&band);
}

// The pointer put on the line of the hit's string (the record's Y follows).
void PlaceCursorOnString(CStaffView* view, notation::StaffHit* hit, const notation::StaffRecord& staff) {
    const std::int32_t string = hit->Head.tabCell & 0x0F;
    if (string < 1 || string > staff.tabLines) return;
    hit->Y = staff.tabTop + (string - 1) * TabLineStep(view) - view->ScrollOrigin().y;
    MovePointer(view, hit->X, hit->Y);
}

// The string whose band holds the record's Y (0 off the tablature staff); the record's Y and the
// pointer go onto its line.
std::int32_t SnapCursorToString(CStaffView* view, notation::StaffHit* hit, const notation::StaffRecord& staff) {
    const std::int32_t ls = TabLineStep(view);
    const std::int32_t scrollY = view->ScrollOrigin().y;
    const std::int32_t y = hit->Y + scrollY;
    const std::int32_t top = staff.tabTop;
    if (y < top - ls / 2 || y > top + (staff.tabLines - 1) * ls + ls) return 0;
    for (std::int32_t i = 1; i <= staff.tabLines; ++i) {
        if (y > top + (i - 1) * ls + ls / 2) continue;
        hit->Y = top + (i - 1) * ls - scrollY;
        MovePointer(view, hit->X, hit->Y);
        return i;
    }
    // Below the last line's band, within half a line more: the last string.
    hit->Y = top + (staff.tabLines - 1) * ls - scrollY;
    MovePointer(view, hit->X, hit->Y);
    return staff.tabLines;
}

// One fret or string step at most this often while a number is dragged.
constexpr std::uint32_t kTabStepInterval = 150;

bool Holds(CStaffView* view) { return view->GetSafeHwnd() && ::GetCapture() == view->GetSafeHwnd(); }

// The event is replaced in its own stream as one undo step; it stays selected when it was.
BOOL ModifyEventKeepSelection(CStaffView* view, CStream* stream, std::int32_t index, const CEvent& event) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(view->GetDocument());
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    const bool selected = selection && selection->IsEventSelectedIgnoringRange(stream, index);
    std::int32_t target = -1;
    if (!CModifyEvent::Execute(stream, index, stream, event, view, FALSE, &target, nullptr)) return FALSE;
    if (selected && target >= 0 && !selection->IsEventSelectedIgnoringRange(stream, target))
        selection->SelectEvent(stream, target);
    return TRUE;
}

}  // namespace

CStaffToolDraw::CStaffToolDraw(CStaffView*) : CStaffTool(LoadCursorW(nullptr, MAKEINTRESOURCEW(kDrawCursor))) {
    m_pressHit.Event = CEvent();
    m_shownHit.Event = CEvent();
    m_copySource.Event = CEvent();
}

CStaffToolDraw::~CStaffToolDraw() {
    if (m_ghostBitmap) DeleteObject(m_ghostBitmap);
}

void CStaffToolDraw::OnActivate(CStaffView* view) {
    if (Holds(view)) {
        m_moved = TRUE;
        // A time no place has: the next move shows the preview again. A dragged tablature
        // number keeps its place: it is entered where it shows.
        if (!m_shownHit.Shown) m_shownHit.Event.SetTick(0);
    }
    CStaffTool::OnActivate(view);
}

void CStaffToolDraw::Failed(CStaffView* view) {
    if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsDrawEditFailed, 0);
    view->RequestCloseNow();
}

void CStaffToolDraw::Redraw(CStaffView* view) {
    if (view->GetSafeHwnd()) view->Invalidate(FALSE);
}

void CStaffToolDraw::Audition(CStaffView* view, const notation::StaffHit& hit, bool on) {
    if (!hit.Track || hit.Event.GetKind() != CEvent::NOTE) return;
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!ports) return;
    CEvent note = hit.Event;
    note.SetChannel(view->Entry().channel);
    note.SetVelocity(on ? view->Entry().velocity : 0);
    ports->SendToTrackOutput(hit.Track, note);
}

void CStaffToolDraw::EraseGhost(CStaffView* view) {
    if (m_frameShown) {
        // Inverted again, the frame is gone.
        DrawGhostFrame(view);
        m_frameShown = false;
    }
    if (m_ghostBitmap) {
        if (view->GetSafeHwnd()) {
            CClientDC dc(view);
            HDC target = dc.GetSafeHdc();
            HDC source = CreateCompatibleDC(target);
            HGDIOBJ old = SelectObject(source, m_ghostBitmap);
            const POINT origin = view->ScrollOrigin();
            BitBlt(target, m_ghostRect.left - origin.x, m_ghostRect.top - origin.y, m_ghostRect.right,
                   m_ghostRect.bottom, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        }
        DeleteObject(m_ghostBitmap);
        m_ghostBitmap = nullptr;
    }
    // The heard note ends with its preview.
    if (HasEvent(m_shownHit)) Audition(view, m_shownHit, false);
}

RECT CStaffToolDraw::MarkGhostRect(CStaffView* view, const notation::StaffHit& hit) const {
    const notation::NotationView& nv = view->NotationViewOf();
    const notation::CNotationLayout& layout = *nv.layout;
    const notation::StaffRecord& staff = layout.Staves[hit.Staff];
    const std::int32_t w = nv.fonts->HeadWidth;
    const std::int32_t s = std::max<std::int32_t>(nv.fonts->StaffSpace, 1);
    const std::int32_t x = hit.X + view->ScrollOrigin().x;
    const StaffViewSettings& settings = layout.Settings;
    // The width of a mark's text in its font; 0 without text.
    const auto textWidth = [&](HFONT font) -> std::int32_t {
        const CString text = hit.Event.GetText();
        if (!font || text.IsEmpty() || !view->GetSafeHwnd()) return 0;
        CClientDC dc(view);
        HGDIOBJ old = SelectObject(dc.GetSafeHdc(), font);
        SIZE size{};
        GetTextExtentPoint32W(dc.GetSafeHdc(), text.GetString(), text.GetLength(), &size);
        SelectObject(dc.GetSafeHdc(), old);
        return size.cx;
    };
    switch (view->PaletteKind()) {
    case CEvent::LYRIC: {
        const std::int32_t width = hit.Event.GetKind() == CEvent::LYRIC ? textWidth(nv.fonts->LyricFont) : 0;
        const std::int32_t height = MulDiv(MulDiv(settings.FontLyric.size, 3, 2), s, 128);
        return width ? RECT{x - width / 2, staff.highestY, width, height} : RECT{x - 2 * w, staff.highestY, 4 * w, height};
    }
    case CEvent::CHORD: {
        std::int32_t height = MulDiv(MulDiv(settings.FontChordText.size, 4, 3), s, 128);
        if (notation::ChordTemplate().GetChordSize() > 0 && settings.ShowChordGrids) height += 4 * s;
        return RECT{x - 2 * w, staff.lowestY - s - height, 4 * w, height};
    }
    case CEvent::EXPRESSION: {
        const std::int32_t width = hit.Event.GetKind() == CEvent::EXPRESSION ? textWidth(nv.fonts->ExprFont) : 0;
        return RECT{x - w, staff.highestY + 2 * s, w + (width ? width : 2 * w),
                    MulDiv(MulDiv(settings.FontExpr.size, 3, 2), s, 128)};
    }
    case CEvent::HAIRPIN: {
        // Centred on the dynamics' middle line, from the start to the end the hairpin a release
        // places would have.
        const std::int32_t middle = staff.highestY + 2 * s + MulDiv(settings.FontExpr.size, s, 128) / 2;
        const std::int32_t half = 5 * s / 8;
        const std::int32_t start = x - w / 2;
        const std::int32_t end = view->TimeToLayoutXOrEdge(hit.Event.GetTick() + DurationOf(notation::HairpinTemplate()));
        return RECT{start, middle - half, std::max(end - start, w), 2 * half};
    }
    default:
        return RECT{x - w, staff.highestY + (s >> 1), 2 * w, 3 * s};
    }
}

void CStaffToolDraw::DrawGhostFrame(CStaffView* view) {
    if (!view->GetSafeHwnd()) return;
    CClientDC dc(view);
    HDC target = dc.GetSafeHdc();
    const POINT origin = view->ScrollOrigin();
    POINT oldOrigin{};
    SetWindowOrgEx(target, origin.x, origin.y, &oldOrigin);
    HPEN pen = ::CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(target, pen);
    HGDIOBJ oldBrush = SelectObject(target, GetStockObject(HOLLOW_BRUSH));
    const int oldRop = SetROP2(target, R2_NOT);
    Rectangle(target, m_ghostRect.left, m_ghostRect.top, m_ghostRect.left + m_ghostRect.right,
              m_ghostRect.top + m_ghostRect.bottom);
    SetROP2(target, oldRop);
    SelectObject(target, oldBrush);
    SelectObject(target, oldPen);
    DeleteObject(pen);
    SetWindowOrgEx(target, oldOrigin.x, oldOrigin.y, nullptr);
}

std::int32_t CStaffToolDraw::SaveGhostStrip(CStaffView* view, const notation::StaffHit& hit) {
    const std::int32_t w = view->NotationViewOf().fonts->HeadWidth;
    const POINT origin = view->ScrollOrigin();
    RECT client{};
    view->GetClientRect(&client);
    // A strip five heads wide around the place, as tall as the window, in layout coordinates
    // (left, top, width, height).
    const std::int32_t column = hit.X + origin.x - (w >> 1);
    m_ghostRect = RECT{column - 2 * w, origin.y, 5 * w, client.bottom};
    CClientDC dc(view);
    HDC target = dc.GetSafeHdc();
    m_ghostBitmap = CreateCompatibleBitmap(target, m_ghostRect.right, m_ghostRect.bottom);
    if (m_ghostBitmap) {
        HDC copy = CreateCompatibleDC(target);
        HGDIOBJ old = SelectObject(copy, m_ghostBitmap);
        BitBlt(copy, 0, 0, m_ghostRect.right, m_ghostRect.bottom, target, m_ghostRect.left - origin.x,
               m_ghostRect.top - origin.y, SRCCOPY);
        SelectObject(copy, old);
        DeleteDC(copy);
    }
    return column;
}

void CStaffToolDraw::ShowTabGhost(CStaffView* view, const notation::StaffHit& hit) {
    EraseGhost(view);
    m_shownHit = hit;
    m_shownHit.Shown = true;
    if (!view->GetSafeHwnd()) return;
    const notation::NotationView& nv = view->NotationViewOf();
    const notation::CNotationLayout& layout = *nv.layout;
    if (hit.Staff < 0 || hit.Staff >= layout.StaffCount || !nv.fonts) return;
    const std::int32_t column = SaveGhostStrip(view, hit);
    Audition(view, hit, true);
    CClientDC dc(view);
    HDC target = dc.GetSafeHdc();
    const POINT origin = view->ScrollOrigin();
    POINT oldOrigin{};
    SetWindowOrgEx(target, origin.x, origin.y, &oldOrigin);
    notation::NoteHead head = hit.Head;
    head.flags = static_cast<std::uint8_t>(head.flags & ~notation::kHeadTiedFromPrevious);
    notation::DrawTabNumberAligned(nv, target, layout.Staves[hit.Staff], head, column,
                                   GetColorFromTable(kColorNotationPlaying));
    SetWindowOrgEx(target, oldOrigin.x, oldOrigin.y, nullptr);
}

void CStaffToolDraw::TrackTabDrag(CStaffView* view, int x, int y) {
    const notation::CNotationLayout& layout = view->Layout();
    if (m_shownHit.Staff < 0 || m_shownHit.Staff >= layout.StaffCount) return;
    const notation::StaffRecord& staff = layout.Staves[m_shownHit.Staff];
    // Alt held moves the number across the strings, else its fret steps.
    const std::int32_t mode = GetKeyState(VK_MENU) < 0 ? 2 : 1;
    if (mode != m_tabDragMode) {
        m_tabDragMode = mode;
        m_tabDragY = -1;
        if (mode == 2) {
            ClipCursorToTabStaff(view, m_shownHit.X, staff);
        } else {
            PlaceCursorOnString(view, &m_shownHit, staff);
            ClipCursorToTabStep(view, m_shownHit.X, m_shownHit.Y);
            return;
        }
    }
    if (mode == 2) {
        notation::StaffHit next = m_shownHit;
        next.Y = y;
        if (m_tabDragY < 0) {
            // The first move puts the pointer on the string under it.
            if (SnapCursorToString(view, &next, staff)) m_tabDragY = next.Y;
            return;
        }
        const std::int32_t ls = TabLineStep(view);
        if (std::abs(y - m_tabDragY) < ls * 7 / 8) return;
        const std::uint32_t now = GetTickCount();
        if (now - m_tabStepTime < kTabStepInterval) return;
        m_tabStepTime = now;
        const std::int32_t string = SnapCursorToString(view, &next, staff);
        if (!string) return;
        m_tabDragY = next.Y;
        // The number keeps its pitch on the new string; a string that cannot play it leaves
        // the number where it was.
        if ((next.Head.tabCell & 0x0F) == string || !notation::SetTabString(&next, string)) return;
        ShowTabGhost(view, next);
        m_moved = TRUE;
        return;
    }
    if (m_tabDragY < 0) {
        m_tabDragY = y;
        return;
    }
    if (y == m_tabDragY) return;
    const std::uint32_t now = GetTickCount();
    if (now - m_tabStepTime < kTabStepInterval) return;
    m_tabStepTime = now;
    // Up raises the fret, down lowers it; the pointer goes back a pixel towards the reference
    // so that holding it against the band's end keeps stepping.
    const std::int32_t delta = y < m_tabDragY ? 1 : -1;
    MovePointer(view, x, y + delta);
    notation::StaffHit next = m_shownHit;
    if (!notation::ShiftTabFret(&next, delta)) return;
    ShowTabGhost(view, next);
    m_moved = TRUE;
}

void CStaffToolDraw::ShowGhost(CStaffView* view, const notation::StaffHit& hit) {
    if (HasEvent(hit) && hit.TabRow && m_tabDragMode != 0) {
        ShowTabGhost(view, hit);
        return;
    }
    EraseGhost(view);
    m_shownHit = hit;
    if (!HasEvent(hit) || !view->GetSafeHwnd()) return;
    const notation::NotationView& nv = view->NotationViewOf();
    const notation::CNotationLayout& layout = *nv.layout;
    if (hit.Staff < 0 || hit.Staff >= layout.StaffCount || !nv.fonts) return;
    if (view->PaletteKind() != CEvent::NOTE) {
        m_ghostRect = MarkGhostRect(view, hit);
        DrawGhostFrame(view);
        m_frameShown = true;
        return;
    }
    const POINT origin = view->ScrollOrigin();
    const std::int32_t column = SaveGhostStrip(view, hit);
    CClientDC dc(view);
    HDC target = dc.GetSafeHdc();
    Audition(view, hit, true);
    POINT oldOrigin{};
    SetWindowOrgEx(target, origin.x, origin.y, &oldOrigin);
    notation::NoteHead head = hit.Head;
    std::int32_t code = view->Entry().value;
    if (!notation::HeadGlyphOf(code)) code = 8;
    notation::DrawSingleNote(nv, target, layout.Staves[hit.Staff], head, code, column, column, 0,
                             GetColorFromTable(kColorNotationPlaying), false, true, false);
    SetWindowOrgEx(target, oldOrigin.x, oldOrigin.y, nullptr);
}

void CStaffToolDraw::OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) {
    m_scrolledLeft = FALSE;
    m_altMode = FALSE;
    m_tabDragMode = 0;
    m_copySource = notation::StaffHit{};
    m_copySource.Event = CEvent();
    notation::StaffHit hit;
    const int code = view->HitTest(x, y, &hit, true, false, view->SnapOn() != FALSE);
    if (code == notation::kHitNote) {
        MovePointer(view, hit.X, hit.Y);
        m_pressHit = hit;
        if (flags & MK_CONTROL) {
            m_copySource = hit;
            m_pressHit.Event = CEvent();
            ::SetCursor(view->InsertCursor());
        } else {
            ::SetCursor(view->MoveCursor());
            view->SetCurrentEvent(hit.Head.stream, hit.Head.eventIndex);
            Redraw(view);
        }
        view->PickUpEntry(code, hit);
        m_moved = FALSE;
    } else if (code == notation::kHitTiedNote) {
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsTiedContinuation, 0);
        return;
    } else if (IsMarkHit(code)) {
        // The mark chooses its palette button and is what the next marks of its kind copy.
        const std::uint8_t kind = hit.Event.GetKind();
        view->SelectMarkButton(StaffMarkCommandOfKind(kind));
        if (kind == CEvent::CHORD) notation::ChordTemplate() = hit.Event;
        if (kind == CEvent::HAIRPIN) notation::HairpinTemplate() = hit.Event;
        if (kind == CEvent::CONTROL) {
            notation::PickedPedal() = hit.Event;
            if (hit.Event.GetControlValue() >= kPedalDown) notation::PedalTemplate() = hit.Event;
            view->SetEntryChannel(hit.Event.GetChannel());
        }
        MovePointer(view, hit.X, hit.Y);
        m_pressHit = hit;
        if (flags & MK_CONTROL) {
            m_pressHit.Event = CEvent();
            ::SetCursor(view->InsertCursor());
        } else {
            ::SetCursor(view->MoveCursor());
        }
        view->PickUpEntry(code, hit);
        m_moved = FALSE;
    } else if (code == notation::kHitTabNumber) {
        // A number is dragged to another fret (or, with Alt, string); with Ctrl a copy of it is
        // placed. The pointer sits on the number, held in the fret-step band.
        m_pressHit = hit;
        if (flags & MK_CONTROL) {
            m_pressHit.Event = CEvent();
            ::SetCursor(view->TabInsertCursor());
        } else {
            ::SetCursor(view->TabMoveCursor());
            view->SetCurrentEvent(hit.Head.stream, hit.Head.eventIndex);
            Redraw(view);
        }
        view->PickUpEntry(notation::kHitNote, hit);
        m_moved = FALSE;
        m_tabDragMode = 1;
        m_tabDragY = -1;
        m_tabStepTime = 0;
        MovePointer(view, hit.X, hit.Y);
        ClipCursorToTabStep(view, hit.X, hit.Y);
    } else if (code == notation::kHitTabPlace) {
        // A new number on the string: the pointer sits on the string's line, held in a short
        // band in which pushing it up or down steps the fret.
        ::SetCursor(view->TabInsertCursor());
        m_pressHit = hit;
        m_pressHit.Event = CEvent();
        m_moved = TRUE;
        m_tabDragMode = 1;
        m_tabDragY = -1;
        m_tabStepTime = 0;
        MovePointer(view, hit.X, hit.Y);
        ClipCursorToTabStep(view, hit.X, hit.Y);
    } else if (IsPlace(code)) {
        ::SetCursor(view->InsertCursor());
        m_pressHit = hit;
        m_pressHit.Event = CEvent();
        m_moved = TRUE;
        if (code == notation::kHitPedalPlace) notation::PickedPedal() = CEvent();
    } else {
        MessageBeep(0);
        return;
    }
    ::SetCapture(view->GetSafeHwnd());
    if (m_ghostBitmap) {
        DeleteObject(m_ghostBitmap);
        m_ghostBitmap = nullptr;
    }
    if (view->PaletteKind() == CEvent::NOTE) ShowAccidental(&hit);
    m_shownHit.Event = CEvent();
    m_frameShown = false;
    // Drawn over the painted row: the pressed note's dragged colour shows first.
    if (view->GetSafeHwnd()) view->UpdateWindow();
    ShowGhost(view, hit);
}

void CStaffToolDraw::OnStaffMouseMove(CStaffView* view, UINT, int x, int y) {
    if (!Holds(view)) {
        notation::StaffHit hit;
        const int code = view->HitTest(x, y, &hit, true, false, view->SnapOn() != FALSE);
        HCURSOR cursor = view->RefusedCursor();
        if (code == notation::kHitNote || IsMarkHit(code))
            cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
        else if (code == notation::kHitTabNumber || code == notation::kHitTabPlace)
            cursor = view->TabHoverCursor();
        else if (IsPlace(code))
            cursor = nullptr;
        if (cursor)
            ::SetCursor(cursor);
        else
            SetCursor();
        return;
    }
    if (m_tabDragMode != 0 && HasEvent(m_shownHit) && m_shownHit.Shown) {
        // The dragged number keeps its time; only its fret or string follows the pointer.
        ::SetCursor(HasEvent(m_pressHit) ? view->TabMoveCursor() : view->TabInsertCursor());
        TrackTabDrag(view, x, y);
        return;
    }
    RECT client{};
    view->GetClientRect(&client);
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) {
        ::SetCursor(view->RefusedCursor());
        const bool shown = HasEvent(m_shownHit);
        EraseGhost(view);
        m_shownHit.Event = CEvent();
        m_moved = TRUE;
        if (!shown) {
            // Outside the window the row scrolls a step towards the pointer.
            const int dx = x < 0 ? -1 : (x >= client.right ? 1 : 0);
            const int dy = dx ? 0 : (y < 0 ? -1 : 1);
            if (view->ScrollForDrag(dx, dy)) {
                if (dx < 0) m_scrolledLeft = TRUE;
                TrackMouseHold(view->GetSafeHwnd(), nullptr, kStaffDragHoldInterval);
            }
        }
        return;
    }
    notation::StaffHit hit;
    const int code = view->HitTest(x, y, &hit, false, m_altMode != FALSE, view->SnapOn() != FALSE);
    if (code == notation::kHitTabPlace && m_tabDragMode != 0) {
        ::SetCursor(view->TabInsertCursor());
        ShowGhost(view, hit);
        m_moved = TRUE;
        return;
    }
    if (!IsPlace(code)) {
        ::SetCursor(view->RefusedCursor());
        EraseGhost(view);
        m_shownHit.Event = CEvent();
        return;
    }
    ::SetCursor(HasEvent(m_pressHit) ? view->MoveCursor() : view->InsertCursor());
    const bool notes = view->PaletteKind() == CEvent::NOTE;
    if (notes) ShowAccidental(&hit);
    bool changed = !HasEvent(m_shownHit) || hit.Staff != m_shownHit.Staff;
    if (!changed && notes)
        changed = m_moved ? hit.Event.GetKey() != m_shownHit.Event.GetKey()
                          : (hit.Head.spelling & 0xFF) != (m_shownHit.Head.spelling & 0xFF);
    if (!changed) {
        const std::int32_t q = view->Layout().Settings.TicksPerQuarter;
        const std::int32_t half = q >> (view->Layout().Settings.Resolution + 1);
        changed = m_moved ? TickOf(hit) != TickOf(m_shownHit)
                          : std::abs(TickOf(hit) - TickOf(m_pressHit)) > half;
    }
    if (!changed) return;
    ShowGhost(view, hit);
    m_moved = TRUE;
}

void CStaffToolDraw::OnStaffLButtonUp(CStaffView* view, UINT flags, int x, int y) {
    if (!Holds(view)) return;
    ::ReleaseCapture();
    ClipCursor(nullptr);
    m_tabDragMode = 0;
    m_tabStepTime = 0;
    m_tabDragY = -1;
    EraseGhost(view);
    // A dragged tablature number is entered where it is shown, whatever the release point.
    const notation::StaffHit dragged = m_shownHit;
    const bool tabDragged = dragged.Shown && HasEvent(dragged);
    m_shownHit.Event = CEvent();
    m_shownHit.Shown = false;
    view->SetCurrentEvent(nullptr, -1);
    const bool pressedExisting = HasEvent(m_pressHit);
    CStream* stream = m_pressHit.Head.stream;
    const std::int32_t index = m_pressHit.Head.eventIndex;

    if (flags == kStaffToolCancel) {
        if (pressedExisting && !m_scrolledLeft) Redraw(view);
        return;
    }
    if (flags == kStaffToolDelete) {
        if (!pressedExisting || !stream) return;
        auto* doc = dynamic_cast<CQuorvaneDoc*>(view->GetDocument());
        if (!CRemoveEvent::Execute(stream, index, doc ? doc->GetSelection() : nullptr)) Failed(view);
        return;
    }
    notation::StaffHit hit;
    int code = notation::kHitTabPlace;
    if (tabDragged)
        hit = dragged;
    else
        code = view->HitTest(x, y, &hit, false, m_altMode != FALSE, view->SnapOn() != FALSE);
    const std::int32_t tick = TickOf(hit);
    // The event the place would hold.
    CEvent placed = hit.Event;
    switch (code) {
    case notation::kHitNotePlace:
        placed.SetChannel(view->Entry().channel);
        placed.SetVelocity(view->Entry().velocity);
        placed.SetDuration(view->Entry().length);
        break;
    case notation::kHitTabPlace:
        placed.SetChannel(view->Entry().channel);
        placed.SetVelocity(view->Entry().velocity);
        placed.SetDuration(view->Entry().length);
        // The number stays on its string where the tablature is generated again.
        placed.SetNoteString(static_cast<std::uint8_t>(hit.Head.tabCell & 0x0F));
        placed.SetNoteTabAuto(true);
        break;
    case notation::kHitLyricPlace:
    case notation::kHitExpressionPlace: {
        const std::uint8_t kind = code == notation::kHitLyricPlace ? CEvent::LYRIC : CEvent::EXPRESSION;
        // A moved lyric or dynamic keeps its text.
        placed = pressedExisting && m_pressHit.Event.GetKind() == kind ? m_pressHit.Event : CEvent(kind);
        placed.SetTick(tick);
        break;
    }
    case notation::kHitChordPlace:
        notation::ChordTemplate().SetTick(tick);
        placed = notation::ChordTemplate();
        break;
    case notation::kHitHairpinPlace:
        notation::HairpinTemplate().SetTick(tick);
        placed = notation::HairpinTemplate();
        break;
    case notation::kHitPedalPlace: {
        CEvent& pedal = notation::PedalTemplate();
        pedal.SetTick(tick);
        pedal.SetChannel(view->Entry().channel);
        placed = pedal;
        if (notation::PickedPedal().GetKind() != 0) placed.SetControlValue(notation::PickedPedal().GetControlValue(), 0);
        break;
    }
    default:
        if (pressedExisting) Redraw(view);
        return;
    }
    MovePointer(view, hit.X, hit.Y);
    const std::uint8_t kind = placed.GetKind();
    if (pressedExisting) {
        const bool samePlace = hit.Staff == m_pressHit.Staff && tick == TickOf(m_pressHit);
        const bool pitchChanged = kind == CEvent::NOTE && hit.Event.GetKey() != m_pressHit.Event.GetKey();
        const bool stringChanged = tabDragged && (hit.Head.tabCell & 0x0F) != (m_pressHit.Head.tabCell & 0x0F);
        if (!m_moved || (samePlace && !pitchChanged && !stringChanged) || !stream) {
            // Pressed without moving: a lyric or dynamic is edited in place, which the pen does
            // not offer yet; anything else is only drawn again.
            Redraw(view);
            return;
        }
        // A moved note keeps its length, channel and velocity, a moved hairpin its length.
        CEvent moved = kind == CEvent::NOTE ? m_pressHit.Event : placed;
        moved.SetTick(tick);
        if (kind == CEvent::NOTE) moved.SetKey(hit.Event.GetKey());
        if (tabDragged) {
            // A dragged number keeps the string it shows on.
            moved.SetNoteString(hit.Event.GetNoteString());
            moved.SetNoteTabAuto(hit.Event.IsNoteTabAuto());
        }
        if (kind == CEvent::HAIRPIN) moved.SetDuration(DurationOf(m_pressHit.Event));
        if (!ModifyEventKeepSelection(view, stream, index, moved)) {
            Failed(view);
            return;
        }
        // The project tells every view but the one that made the edit.
        view->Relayout(-1);
        return;
    }
    // New lyrics and dynamics are typed in place; the pen does not offer that yet.
    if (kind == CEvent::LYRIC || kind == CEvent::EXPRESSION) return;
    CTrack* track = hit.Track;
    if (!track) return;
    if (kind == CEvent::NOTE && HasEvent(m_copySource) && m_copySource.Head.stream)
        placed.SetDuration(static_cast<std::int32_t>(
            m_copySource.Event.GetDuration(m_copySource.Head.stream->GetConverter(), false).GetTick()));
    CStream* into = track->GetStreamCount() > 0 ? track->AddEventAtTime(std::int64_t{tick} << 16, 0, FALSE, 0)
                                                : nullptr;
    if (!into) into = CStream::CreateStream(track, 1, CStream::kTrackStream);
    if (!into || !CInsertEvent::Execute(into, into->FindEventIndexAtTick(tick, false), placed, view)) {
        Failed(view);
        return;
    }
    view->Relayout(-1);
    const std::int32_t q = view->Layout().Settings.TicksPerQuarter;
    // A new pedal-down is released two beats later.
    if (kind == CEvent::CONTROL && notation::PickedPedal().GetKind() == 0) {
        CEvent up = placed;
        up.SetControlValue(0, 0);
        up.SetTick(tick + 2 * q);
        if (!CInsertEvent::Execute(into, into->FindEventIndexAtTick(tick + 2 * q, false), up, view)) {
            Failed(view);
            return;
        }
        view->Relayout(-1);
        return;
    }
    // On the triplet grid a click at the start of a group fills the group.
    const CStaffView::NoteEntry& entry = view->Entry();
    if (kind != CEvent::NOTE || entry.gridBase != 48 || entry.value <= 0 || !view->Layout().Project) return;
    const std::int32_t r = view->Layout().Settings.Resolution;
    std::int32_t measureStart = 0;
    CMeterMap* meters = view->Layout().Project->GetMeterMap();
    meters->MbtToTicks(&measureStart, meters->TicksToMeasure(tick), 1, 0);
    const std::int32_t k = ((tick - measureStart) + (q >> (r + 1))) / std::max(q >> r, 1);
    const std::int32_t position = k << (3 - r);
    if (position & (2 * entry.value - 1)) return;
    const std::int32_t step = q / 12 * entry.value;
    for (int i = 1; i <= 2; ++i) {
        CEvent next = placed;
        next.SetTickValue(std::int64_t{tick + i * step} << 16);
        if (!CInsertEvent::Execute(into, into->FindEventIndexAtTick(tick + i * step, false), next, view)) {
            Failed(view);
            return;
        }
    }
    view->Relayout(-1);
}
