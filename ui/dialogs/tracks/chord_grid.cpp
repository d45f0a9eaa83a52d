/*
 * Shows a chord as a diagram that can be edited and played with the mouse. A press is converted to
 * a string and row, changes the chord, notifies the parent and starts a drag that sounds each
 * string it enters; releasing the button stops them. Hit testing and painting share the metrics
 * set by Layout, so they have to change together. m_sounding records which strings are on, both
 * for drawing and for stopping them later. The chord is only borrowed and must stay alive while it
 * is set here.
 */
#include "ui/dialogs/tracks/chord_grid.h"

#include <algorithm>
#include <cstdint>

#include "interfaces/midi_out_ports.h"
#include "model/events/chord_data.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/dialogs/edit_command_dialogs.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/views/notation/layout/chord_diagram.h"

namespace {

constexpr LPCWSTR kGridClass = u"Vexil:ChordGrid";
constexpr UINT kBaseFretCaption = 16982, kBaseFretLabel = 16974;
constexpr DWORD kBaseFretHelp = 523;

void RegisterGridClass() {
    // A second control finds the class already registered and leaves it alone.
    WNDCLASSW known{};
    if (GetClassInfoW(nullptr, kGridClass, &known))
        return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    wc.lpszClassName = kGridClass;
    RegisterClassW(&wc);
}

POINT GridPoint(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Integer division rounding down, so that points left of or above the grid land on negative
// strings and rows.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

CChordGridControl::CChordGridControl() { RegisterHandlers(); }

CChordGridControl::~CChordGridControl() = default;

BOOL CChordGridControl::Create(const RECT& rect, CWnd* parent, UINT id) {
    RegisterGridClass();
    Layout(rect.right - rect.left, rect.bottom - rect.top);
    return CWnd::Create(kGridClass, u"", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

void CChordGridControl::SetChord(CChordData* chord) {
    // Must run while the old chord is still set: the note that ends a string takes its pitch from
    // m_chord, so after the switch it could address the wrong key.
    StopAll();
    m_chord = chord;
    if (m_hWnd)
        Invalidate(FALSE);
}

// Derives the cell width, row height and origin from the client size. For 100 by 120 this gives
// m_s 10, m_f 14, m_x0 36 and m_y0 102. The lower limit of 1 keeps the divisions in StringAt and
// RowAt from dividing by zero in a tiny window.
void CChordGridControl::Layout(int w, int h) {
    m_s = std::max(1, w / 10);
    m_f = std::max(1, m_s * 7 / 5);
    m_x0 = w / 2 - m_f;
    m_y0 = 3 * m_f + h / 2;
}

// The grid is centred on m_x0 and shifted by ten strings before the division. With the 100 by 120
// layout and 6 strings, x = 10 gives (130 + 10 - 36) / 10 = 10, less 10 is string 0.
int CChordGridControl::StringAt(POINT p) const {
    const int n = m_chord ? m_chord->GetSize() : 0;
    return FloorDiv(m_s * (n + 20) / 2 + p.x - m_x0, m_s) - 10;
}

// Rows 1 to 4 are the four fret rows ending at m_y0, and row 0 lies just above them. In the same
// layout y = 39 gives 147 / 14 = 10, less 10 is row 0.
int CChordGridControl::RowAt(POINT p) const { return FloorDiv(15 * m_f - m_y0 + p.y, m_f) - 10; }

// The inverse of StringAt and RowAt, giving the centre of a cell: string 0, row 0 is the point
// (11, 39) in that layout.
POINT CChordGridControl::PointOf(int string, int row) const {
    const int n = m_chord ? m_chord->GetSize() : 0;
    return POINT{m_x0 - m_s * (n + 20) / 2 + (string + 10) * m_s + m_s / 2,
                 m_y0 - 15 * m_f + (row + 10) * m_f + m_f / 2};
}

int CChordGridControl::PitchOf(int string) const {
    if (!m_chord || m_chord->GetSize() != kStrings || string < 0 || string >= kStrings)
        return -1;
    const int fret = m_chord->GetFirst(string), finger = m_chord->GetSecond(string);
    if (finger < 0 || fret < 0)
        return -1;
    const int pitch = kOpenPitch[static_cast<std::size_t>(string)] + fret;
    // Frets come from the project file: a pitch past 127 would go out as a status byte.
    return pitch <= 127 ? pitch : -1;
}

// Velocity 0 ends the note. Without ports or a track nothing is sent, but the string is still
// marked and drawn as sounding.
void CChordGridControl::Sound(int string, int velocity) {
    const int pitch = PitchOf(string);
    if (pitch < 0)
        return;
    if (IMidiOutPorts* ports = GetMidiOutPorts(); ports && m_track) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(pitch));
        note.SetVelocity(static_cast<std::uint8_t>(velocity));
        ports->SendToTrackOutput(m_track, note);
    }
    m_sounding[string] = velocity > 0;
    // Repaints at once instead of waiting for the next paint message, so the marks keep step with
    // the notes.
    if (m_hWnd)
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CChordGridControl::StopAll() {
    for (int i = 0; i < kStrings; ++i)
        if (m_sounding[i])
            Sound(i, 0);
    // Forgetting the last string lets the next press sound that same string again.
    m_lastString = -1;
}

// Elapsed time is an unsigned difference, so it survives the wrap of the tick count: from
// 0xFFFFFFF0 to 0x10 is 32 ms. Dispatched messages can reach this control again, so a string may
// have been stopped by the time the wait returns.
void CChordGridControl::WaitSince(std::uint32_t since, std::uint32_t ms) {
    // The window keeps answering while the chord rings: messages are pumped between short
    // sleeps on the platform clock, the last of which ends exactly at the deadline.
    for (std::uint32_t elapsed = GetTickCount() - since; elapsed < ms; elapsed = GetTickCount() - since) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        ::Sleep(std::min<std::uint32_t>(ms - elapsed, kPumpSliceMs));
    }
}

void CChordGridControl::Strum() {
    if (!m_chord || m_chord->GetSize() != kStrings) {
        MessageBeep(0);
        return;
    }
    std::uint32_t last = 0;
    bool first = true;
    for (int i = 0; i < kStrings; ++i) {
        if (PitchOf(i) < 0)
            continue;
        // The gap is waited for only between strings that sound, so a muted string adds no pause.
        if (!first)
            WaitSince(last, kStrumGapMs);
        first = false;
        last = GetTickCount();
        Sound(i, 100);
    }
    // Still set when no string has a playable pitch; there is nothing to hold or stop.
    if (first)
        return;
    WaitSince(last, kStrumHoldMs);
    for (int i = 0; i < kStrings; ++i)
        if (m_sounding[i])
            Sound(i, 0);
}

// Moves fretted strings only; open and muted ones keep fret 0. With delta -2, fret 3 becomes 1,
// fret 2 becomes an open string with finger 0, and fret 1 falls off the neck and is muted with
// finger -1.
void CChordGridControl::MoveFrets(CChordData* chord, int delta) {
    if (!chord)
        return;
    for (std::int32_t i = 0; i < chord->GetSize(); ++i) {
        const int fret = chord->GetFirst(i);
        if (fret <= 0)
            continue;
        const int moved = fret + delta;
        if (moved > 0) {
            chord->SetFirst(i, static_cast<std::int8_t>(std::min(moved, 127)));
        } else {
            chord->SetFirst(i, 0);
            chord->SetSecond(i, static_cast<std::int8_t>(moved == 0 ? 0 : -1));
        }
    }
}

BOOL CChordGridControl::AskBaseFret(std::int32_t* value, std::int32_t lowest, std::int32_t highest) {
    // When set, this callback replaces the prompt and decides both the value and the answer.
    if (askBaseFret)
        return askBaseFret(value, lowest, highest);
    CPropInt prop(*value, lowest, highest);
    CProgramEditPrompts prompts;
    if (prompts.RunSingleValue(&prop, kBaseFretCaption, kBaseFretLabel, kBaseFretHelp) != IDOK)
        return FALSE;
    *value = prop.Get();
    return TRUE;
}

void CChordGridControl::OnPress(POINT p) {
    const int n = m_chord ? m_chord->GetSize() : 0;
    const int row = RowAt(p);
    if (n == 0 || row < 0)
        return;
    const int string = StringAt(p);
    if (string >= 0 && string < n) {
        // A negative finger mutes the string, while finger 0 or a press in row 0 opens it.
        // Otherwise the row is added to the base fret: base 4 and row 2 store fret 6. A press
        // below row 4 changes nothing but still notifies the parent and sounds the string.
        if (m_finger < 0) {
            m_chord->SetFirst(string, 0);
            m_chord->SetSecond(string, -1);
        } else if (m_finger == 0 || row == 0) {
            m_chord->SetFirst(string, 0);
            m_chord->SetSecond(string, 0);
        } else if (row <= 4) {
            m_chord->SetFirst(string, static_cast<std::int8_t>(GetChordDiagramBaseFret(*m_chord) + row));
            m_chord->SetSecond(string, static_cast<std::int8_t>(m_finger));
            // Moves on to the next finger for the next press, going from 5 back to 1.
            m_finger = m_finger >= 5 ? 1 : m_finger + 1;
        }
        Invalidate(FALSE);
        if (GetParent())
            GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                                     reinterpret_cast<LPARAM>(m_hWnd));
        // Set before OnDrag, which returns at once without it; that call sounds the pressed string
        // without waiting for a move.
        m_dragging = true;
        ::SetCapture(m_hWnd);
        OnDrag(p);
        return;
    }
    // To the right of the strings, the user enters the fret this row should stand for. With base 4
    // and row 2 the prompt starts at 6 and allows 1 to 13; entering 8 moves the fretted strings by
    // 8 - 2 - 4 = 2.
    if (string >= n && row >= 1 && row <= 4) {
        const int base = GetChordDiagramBaseFret(*m_chord);
        std::int32_t value = std::min(base + row, row + 11);
        if (!AskBaseFret(&value, 1, row + 11))
            return;
        MoveFrets(m_chord, value - row - base);
        Invalidate(FALSE);
    }
}

void CChordGridControl::OnDrag(POINT p) {
    if (!m_dragging || !m_chord || m_chord->GetSize() != kStrings)
        return;
    const int string = StringAt(p);
    if (string < 0 || string >= kStrings) {
        // Leaving the strings clears the memory, so coming back to the same one plays it again.
        m_lastString = -1;
        return;
    }
    if (string == m_lastString)
        return;
    m_lastString = string;
    // A string that still rings from earlier in the drag is ended before it is struck again.
    if (m_sounding[string])
        Sound(string, 0);
    Sound(string, 100);
}

void CChordGridControl::OnRelease() {
    if (!m_dragging)
        return;
    // Cleared first, so a nested call finds no drag and returns.
    m_dragging = false;
    ::ReleaseCapture();
    StopAll();
    Invalidate(FALSE);
}

void CChordGridControl::Paint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    if (m_chord)
        DrawChordDiagram(dc.m_hDC, *m_chord, m_x0, m_y0, m_s, m_f, TRUE, m_sounding);
}

void CChordGridControl::RegisterHandlers() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        Paint();
        return 0;
    });
    // Background erasing is reported as done because Paint fills the whole client area itself,
    // which avoids flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_SIZE, [this](WPARAM, LPARAM l) -> LRESULT {
        Layout(LOWORD(static_cast<std::uintptr_t>(l)), HIWORD(static_cast<std::uintptr_t>(l)));
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) -> LRESULT {
        OnPress(GridPoint(l));
        return 0;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM l) -> LRESULT {
        OnDrag(GridPoint(l));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        OnRelease();
        return 0;
    });
    // A drag cut short by the system ends like a normal release, so no note is left ringing.
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        OnRelease();
        return 0;
    });
}
