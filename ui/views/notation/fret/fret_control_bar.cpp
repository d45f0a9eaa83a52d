/*
 * Draws a fretboard pane for a staff view, shows the notes at the now time on it and edits them by
 * mouse. The per-string state holds what the staff view, chord stepping, mouse and MIDI input
 * show; a second store of tablature records takes over during tablature playback. SetTrack
 * supplies strings, frets and tuning, ComputeGeometry turns them into fret widths, and Paint draws
 * the board and keeps a copy without markers that EraseMarker restores from. Edits run through the
 * event commands. String order, texture and the list of live panes are shared by the whole
 * program.
 */
#include "ui/views/notation/fret/fret_control_bar.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/time_server.h"
#include "model/seq/seq_services.h"
#include "model/time/xtime.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/event_records.h"
#include "platform/system/clock.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/track_pickers.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/fret/fret_event_observer.h"
#include "ui/views/notation/fret/fret_staff_navigate.h"
#include "ui/views/notation/layout/staff_view_settings.h"
#include "ui/views/notation/tools/staff_tool.h"
#include "ui/views/notation/track_layouts.h"

namespace {

// The font's face.
constexpr UINT kIdsFretFont = 17075;
// The board's textures: the wood picture tiled under the strings, the inlay picture drawn on
// it, and the command choosing them; the first is the default.
struct Texture {
    UINT picture;
    UINT inlay;
    UINT command;
};
constexpr Texture kTextures[] = {
    {588, 590, 33339}, {605, 612, 33343}, {606, 590, 33341}, {609, 590, 33338}, {610, 612, 33342}, {611, 590, 33340},
};
// Null for a picture the table lacks; both callers test for that.
const Texture* FindTexture(UINT picture) {
    for (const Texture& t : kTextures)
        if (t.picture == picture) return &t;
    return nullptr;
}
constexpr COLORREF kInlayTransparent = RGB(0x80, 0x00, 0x80);
constexpr COLORREF kZoneColour = RGB(0, 0, 0);
constexpr COLORREF kNutColour = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kPlainBoard = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kLabelColour = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kWireLight = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kWireShade = RGB(0x7F, 0x7F, 0x7F);
// The marker box.
constexpr int kMarkerWidth = 16, kMarkerHeight = 15;
constexpr UINT_PTR kPreviewTimer = 1;
// A search for a chord crosses this many measures at most.
constexpr int kMaxStepMeasures = 11;

// Draws one pixel wide. LineTo leaves out its end point, so the pixel at (x1, y1) stays untouched.
// The old pen goes back before the delete, because GDI does not delete an object that is still
// selected.
void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

// FillRect leaves out the right and bottom edges, so neighbouring rectangles can share a
// coordinate without overlapping.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
}

// The program-wide reversed string order ("Fretboard HiLo" of the staff view's key), read when
// the first bar is made, and every live bar.
struct SharedFretState {
    bool loaded = false;
    bool reversed = false;
    // "Fretboard Texture": the wood picture and its inlay.
    bool textureLoaded = false;
    UINT texture = kTextures[0].picture;
    UINT inlay = kTextures[0].inlay;
    std::vector<CFretControlBar*> bars;
    // Made with the first bar, gone with the last.
    std::unique_ptr<CFretboardEventObserver> observer;
};
// A local static is built on the first call, so the state exists as soon as the first pane or
// setting asks for it.
SharedFretState& Shared() {
    static SharedFretState state;
    return state;
}
constexpr WCHAR kHiLoValue[] = u"Fretboard HiLo";
constexpr WCHAR kTextureValue[] = u"Fretboard Texture";

}  // namespace

// Reads the registry once per run and answers from memory afterwards; a missing value counts as
// off.
bool CFretControlBar::IsFretboardHiLo() {
    SharedFretState& shared = Shared();
    if (!shared.loaded) {
        CAppRegKey key(kStaffViewKey, 0, kRegRootCurrentUser, FALSE);
        shared.reversed = key.GetDWord(kHiLoValue, 0) != 0;
        shared.loaded = true;
    }
    return shared.reversed;
}

void CFretControlBar::SetFretboardHiLo(bool on) {
    {
        // The inner scope closes the key before the comparison below, which may open it again for
        // reading.
        CAppRegKey key(kStaffViewKey, 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(kHiLoValue, on ? 1 : 0);
    }
    // If nothing has been loaded yet, this call reads back the value just written and the method
    // ends here. No pane misses the change then, since each constructor loads the setting and a
    // later pane starts with the new one.
    if (on == IsFretboardHiLo()) return;
    SharedFretState& shared = Shared();
    shared.reversed = on;
    for (CFretControlBar* bar : shared.bars) bar->SetReversedOrder(on);
    NotifyAllDocs(26, -1);
}

UINT CFretControlBar::FretboardTexture() {
    SharedFretState& shared = Shared();
    if (!shared.textureLoaded) {
        CAppRegKey key(kStaffViewKey, 0, kRegRootCurrentUser, FALSE);
        // A picture the table does not hold leaves the inlay as it was.
        shared.texture = key.GetDWord(kTextureValue, kTextures[0].picture);
        if (const Texture* row = FindTexture(shared.texture)) shared.inlay = row->inlay;
        shared.textureLoaded = true;
    }
    return shared.texture;
}

UINT CFretControlBar::FretboardInlay() {
    // Called for its loading: the inlay is looked up together with the texture and has no stored
    // value of its own.
    FretboardTexture();
    return Shared().inlay;
}

void CFretControlBar::SetFretboardTexture(UINT picture) {
    const Texture* row = FindTexture(picture);
    if (!row) return;
    // Loads the stored choice first, so that the load flag is set and a later read cannot replace
    // the pair assigned below.
    FretboardTexture();
    SharedFretState& shared = Shared();
    shared.texture = row->picture;
    shared.inlay = row->inlay;
    {
        CAppRegKey key(kStaffViewKey, 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(kTextureValue, row->picture);
    }
    for (CFretControlBar* bar : shared.bars) {
        // Paint fetches the pictures anew on each run, so a repaint is enough to change the wood.
        bar->m_redrawNeeded = true;
        if (bar->m_hWnd) ::InvalidateRect(bar->m_hWnd, nullptr, FALSE);
    }
    NotifyAllDocs(26, -1);
}

// Maps a menu command to its picture, for example 33343 to 605; 0 means the command chooses no
// texture.
UINT CFretControlBar::TextureOfCommand(UINT command) {
    for (const Texture& t : kTextures)
        if (t.command == command) return t.picture;
    return 0;
}

// Registers the pane, loads the settings it needs and installs the message handlers. No window
// exists yet, so the calls below set up state without drawing.
CFretControlBar::CFretControlBar() {
    Shared().bars.push_back(this);
    if (!Shared().observer) Shared().observer = std::make_unique<CFretboardEventObserver>();
    if (CBaseApp* app = GetBaseApp()) m_tabMode = app->GetIniInt(u"UseNewTab", 1) != 0;
    // Besides clearing, this gives each record its string number, 1 for the first.
    EraseTabNotes();
    m_reversed = IsFretboardHiLo();
    RebuildOrder();
    const std::u16string face = resources::loadString(kIdsFretFont);
    // A positive height asks for a cell height of 12 units, not a character height.
    m_font = ::CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           0, 0, 0, face.c_str());
    // With no parent window the board width is 0, so this run settles on the smallest scale whose
    // narrowest fret still holds a marker; Create repeats it with a real width.
    ComputeGeometry();
    // BeginPaint validates the update region; without it Windows would send WM_PAINT over and
    // over.
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps{};
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    });
    // Paint covers the whole client area, so erasing first would just flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    // The pane's menu at a screen point; its commands travel from the staff view's frame to the
    // view. A right click (whose release the window layer does not turn into a context-menu
    // message) and the menu key both open it.
    const auto showMenu = [this](POINT screen) {
        // Loaded anew on each opening, so the grey state and the check marks follow the present
        // tracks and settings.
        CMenu menu;
        if (!menu.Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(kFretContextMenu)))) return;
        // LoadMenu yields a menu bar; its first submenu is the popup that can be tracked.
        if (HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0)) {
            // Without a view the pane's own window receives the commands, and CanChooseTrack greys
            // the track choice.
            CWnd* frame = m_view ? m_view->GetParentFrame() : nullptr;
            ::EnableMenuItem(popup, kChooseTrackCommand, MF_BYCOMMAND | (CanChooseTrack() ? MF_ENABLED : MF_GRAYED));
            ::CheckMenuItem(popup, kHiLoCommand, MF_BYCOMMAND | (IsFretboardHiLo() ? MF_CHECKED : MF_UNCHECKED));
            // The radio mark goes to the command of the current texture and is taken off the
            // others in the range. A stored picture missing from the table marks none.
            for (const Texture& t : kTextures)
                if (t.picture == FretboardTexture())
                    ::CheckMenuRadioItem(popup, kFirstTextureCommand, kLastTextureCommand, t.command, MF_BYCOMMAND);
            ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, frame ? frame->GetSafeHwnd() : m_hWnd,
                             nullptr);
        }
        menu.DestroyMenu();
        if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
    };
    // This message carries screen coordinates, WM_RBUTTONUP below client ones, hence the
    // conversion there.
    onMessage(WM_CONTEXTMENU, [showMenu](WPARAM, LPARAM point) -> LRESULT {
        showMenu(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this, showMenu](WPARAM, LPARAM point) -> LRESULT {
        POINT screen{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
        ::ClientToScreen(m_hWnd, &screen);
        showMenu(screen);
        return 0;
    });
    onMessage(WM_SIZE, [this](WPARAM, LPARAM size) -> LRESULT {
        const SIZE now{LOWORD(size), HIWORD(size)};
        // UpdateScrollRange can show or hide the scroll bar, which changes the client height and
        // sends WM_SIZE again; this test ends the exchange once the size settles.
        if (now.cx == m_size.cx && now.cy == m_size.cy) return 0;
        m_size = now;
        // A pane laid out at zero height keeps its last geometry and scroll position.
        if (now.cx >= 1 && now.cy >= 1) {
            // Any other change of size, also in height alone, scrolls back to the nut.
            m_firstFret = 0;
            ComputeGeometry();
            UpdateScrollRange();
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        return 0;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM point) -> LRESULT {
        // The cell under the pointer, told in the frame's read-out when it changes.
        const int x = GET_X_LPARAM(point), y = GET_Y_LPARAM(point);
        const int string = StringAt(y), fret = FretAt(x);
        // Compared with the last cell, so the read-out is rewritten once per cell and not for each
        // mouse message.
        if (string != m_pointerString || fret != m_pointerFret) {
            m_pointerString = string;
            m_pointerFret = fret;
            ShowNoteInfo(string >= 0 ? PitchAt(string, fret) : -1, fret);
        }
        // While a button is held the move belongs to the drag. Leaving here also keeps the tool
        // from being switched in the middle of it.
        if (::GetCapture() == m_hWnd) {
            OnDragMove(string, fret);
            return 0;
        }
        // Over a shown note the pen gives way to the arrow, and comes back off it.
        const int mode = ToolMode();
        const bool onNote = Valid(string) && fret != kNoFret && m_strings[string].fret == fret;
        // ToolMode gives 2 or 3 with a view present, so m_view can be used here. The flag records
        // that the pane made the switch: a select tool chosen while the flag is clear stays when
        // the pointer leaves a note.
        if (mode == 2 && onNote) {
            m_autoToolSwitch = true;
            m_view->SendMessage(WM_COMMAND, kCmdStaffToolSelect, 0);
        } else if (mode == 3 && !onNote && m_autoToolSwitch) {
            m_autoToolSwitch = false;
            m_view->SendMessage(WM_COMMAND, kCmdStaffToolDraw, 0);
        }
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM flags, LPARAM point) -> LRESULT {
        OnButtonDown(static_cast<UINT>(flags), GET_X_LPARAM(point), GET_Y_LPARAM(point));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM flags, LPARAM point) -> LRESULT {
        OnButtonUp(static_cast<UINT>(flags), GET_X_LPARAM(point), GET_Y_LPARAM(point));
        return 0;
    });
    onMessage(WM_SETCURSOR, [this](WPARAM, LPARAM hit) -> LRESULT {
        // Over the scroll bar the default handling sets the cursor.
        if (LOWORD(static_cast<std::uintptr_t>(hit)) != HTCLIENT) return FALSE;
        // The cursor of the staff view's tool.
        UINT cursor = 0;
        // Modes 0 and 3 leave the id at 0 and get the plain arrow.
        switch (ToolMode()) {
        case 1: cursor = 1353; break;
        case 2: cursor = 1357; break;
        case 4: cursor = 1356; break;
        default: break;
        }
        ::SetCursor(cursor ? LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor)) : LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
        return TRUE;
    });
    // The notes heard by a chord step end once they have sounded for their length.
    onMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
        // The timer runs every 100 ms, so a heard note can last about that much beyond its length.
        if (id == kPreviewTimer && !m_preview.empty()) ReleasePreviewNotes(GetTickCount(), 0);
        return 0;
    });
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        ::KillTimer(m_hWnd, kPreviewTimer);
        // Without the timer nothing would end the notes still heard.
        EndAllPreviews();
        return 0;
    });
    onMessage(WM_HSCROLL, [this](WPARAM wParam, LPARAM) -> LRESULT {
        // The position in the message has 16 bits, ample for a range counted in frets.
        Scroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    });
}

// Leaves the shared list first, so no broadcast reaches a pane being destroyed; the last pane to
// go takes the input observer with it.
CFretControlBar::~CFretControlBar() {
    auto& bars = Shared().bars;
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
    if (bars.empty()) Shared().observer.reset();
    // The pane owns both GDI objects, the copied board and the font.
    if (m_background) ::DeleteObject(m_background);
    if (m_font) ::DeleteObject(m_font);
}

// With clear set, both stores are emptied and their markers painted out at once. Otherwise the
// tablature records alone go, and a repaint brings back what the strings hold.
void CFretControlBar::BroadcastToAll(BOOL clear) {
    for (CFretControlBar* bar : Shared().bars) {
        if (clear) bar->ClearAllStrings(true);
        bar->EraseTabNotes();
        if (!clear && bar->m_hWnd) ::InvalidateRect(bar->m_hWnd, nullptr, FALSE);
    }
}

BOOL CFretControlBar::Create(CWnd* parent, CStaffView* view, DWORD style, UINT id) {
    // A pane that already has its window refuses a second creation.
    if (!parent || m_hWnd) return FALSE;
    m_view = view;
    // The alignment and border bits are control-bar flags: they are kept in m_dwStyle and masked
    // out of the real window style below.
    m_dwStyle = (style & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) | CBRS_ALIGN_BOTTOM;
    const notation::CStaffDoc* staff = view ? notation::GetStaffSettings(view) : nullptr;
    // Without a view or its settings the pane starts hidden.
    m_shown = staff && staff->Settings.FretBoardState != 0;
    LPCWSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
    if (!CreateEx(0, cls, u"", (style & ~(CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) | WS_CHILD | WS_HSCROLL,
                  RECT{0, 0, 0, 0}, parent, id))
        return FALSE;
    registerWithFrame();
    // Now that the window has a parent, BoardWidth has a real width to work from.
    ComputeGeometry();
    UpdateScrollRange();
    ::SetTimer(m_hWnd, kPreviewTimer, 100, nullptr);
    return TRUE;
}

// ---------------------------------------------------------------- geometry

int CFretControlBar::BoardWidth() const {
    // Measured on the parent, whose full width CalcFixedLayout claims, so the result does not
    // depend on the pane having been sized yet. Without a window the rectangle stays empty and the
    // result is 0.
    RECT client{};
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (parent) ::GetClientRect(parent, &client);
    return std::max<int>(client.right - client.left - m_nutX, 0);
}

void CFretControlBar::ComputeGeometry() {
    const int board = BoardWidth();
    const int frets = std::min(m_fretCount, kMaxFrets);
    // Fewer frets mean a larger start scale, so a short neck also spreads over the board: 10 frets
    // give board * 24 / 12, a scale of twice the board's width.
    const int n = std::min(m_fretCount + 2, 24);
    // The scale grows until the narrowest fret is wide enough for a marker.
    int scale = std::max(board * 24 / std::max(n, 1), 1);
    // Ends because the widths grow with the scale; with no frets there is nothing to fit and the
    // first pass is enough.
    for (;; ++scale) {
        double length = scale * 1.79;
        int sum = 0;
        for (int f = 0; f < frets; ++f) {
            const double d = length / 30.0;
            length -= d;
            // The sums add the rounded widths, so edges and widths agree to the pixel.
            m_fretWidths[f] = static_cast<int>(d + 0.5);
            sum += m_fretWidths[f];
            m_fretSums[f] = sum;
        }
        if (frets == 0 || m_fretWidths[frets - 1] >= m_minFretWidth) break;
    }
    // Slots past the last fret get no width and repeat the last edge, which clears what a longer
    // neck left there.
    for (int f = frets; f < kMaxFrets; ++f) {
        m_fretWidths[f] = 0;
        m_fretSums[f] = frets ? m_fretSums[frets - 1] : 0;
    }
    // The frets from the first visible one whose left edges lie on the board.
    int count = 0;
    const int base = FretLeft(m_firstFret);
    for (int f = m_firstFret; f < frets; ++f) {
        // A fret cut off by the right edge still counts, because the test looks at its left edge.
        if (FretLeft(f) - base > board) break;
        ++count;
    }
    m_visibleFrets = count;
}

// The distance from the nut to a fret's left edge on the unscrolled board, which is the right edge
// of the fret before it. Index 0 and indices beyond 24 give 0.
int CFretControlBar::FretLeft(int fret) const {
    if (fret < 1 || fret > 24) return 0;
    return m_fretSums[fret - 1];
}

int CFretControlBar::ScrollMaximum() const { return std::max(m_fretCount - m_visibleFrets, 0); }

void CFretControlBar::UpdateScrollRange() {
    if (!m_hWnd) return;
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    // With the whole neck in sight the range stays 0 to 0, for which Windows hides the bar.
    if (m_visibleFrets >= m_fretCount) {
        m_firstFret = 0;
    } else {
        info.nMax = ScrollMaximum();
        // A wider board can show more frets, so the old position may lie past the new end.
        m_firstFret = std::min(m_firstFret, info.nMax);
    }
    info.nPos = m_firstFret;
    // Only a change is written: a bar that comes or goes resizes the pane, which repaints.
    if (info.nMax == m_shownScrollMax && info.nPos == m_shownScrollPos) return;
    m_shownScrollMax = info.nMax;
    m_shownScrollPos = info.nPos;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &info, TRUE);
}

// Turns a scroll request into a new first visible fret; positions are fret indices, not pixels.
void CFretControlBar::Scroll(int code, int position) {
    const int maximum = ScrollMaximum();
    const int board = BoardWidth();
    int first = m_firstFret;
    switch (code) {
    case SB_LINELEFT: first = std::max(first - 1, 0); break;
    case SB_LINERIGHT: first = std::min(first + 1, maximum); break;
    case SB_PAGELEFT: {
        // Back by the frets that fit the board before the first visible one.
        int width = 0, count = 0;
        // Adds widths until the board is full. A board narrower than one fret gives a count of 0,
        // and the position stays.
        for (int f = first - 1; f >= 0; --f) {
            width += m_fretWidths[f];
            if (width > board) break;
            ++count;
        }
        first = std::max(first - count, 0);
        break;
    }
    case SB_PAGERIGHT: {
        int width = 0, count = 0;
        // Counts the frets that fit whole, so one cut off at the right edge becomes the first of
        // the next page.
        for (int f = first; f < m_fretCount; ++f) {
            width += m_fretWidths[f];
            if (width > board) break;
            ++count;
        }
        first = count > maximum ? maximum : std::min(first + count, maximum);
        break;
    }
    // Both thumb codes carry a position; the clamp keeps it within the present range.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: first = std::clamp(position, 0, maximum); break;
    case SB_LEFT: first = 0; break;
    case SB_RIGHT: first = maximum; break;
    default: return;
    }
    if (first == m_firstFret) return;
    m_firstFret = first;
    // The visible count is taken from the new first fret, and the scroll range from that count,
    // hence the order.
    ComputeGeometry();
    UpdateScrollRange();
    m_redrawNeeded = true;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Spans the parent's width. The height is one row per string plus margins, and the scroll bar's
// height when not all frets fit; the geometry is refreshed first because it decides that.
SIZE CFretControlBar::CalcFixedLayout(BOOL, BOOL) {
    RECT client{};
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (parent) ::GetClientRect(parent, &client);
    ComputeGeometry();
    m_redrawNeeded = true;
    // Zero height hands the pane's space back to the frame.
    if (!m_shown) return SIZE{client.right - client.left, 0};
    int height = m_stringSpacing * m_stringCount + m_topMargin + m_bottomMargin + 6;
    if (m_visibleFrets < m_fretCount) height += GetSystemMetrics(SM_CYHSCROLL);
    return SIZE{client.right - client.left, height};
}

// Gathers redraw requests: other methods set m_redrawNeeded, and one invalidation here answers
// them all. The comparison also catches a first fret that moved without a request, as it can in
// Paint.
void CFretControlBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {
    if (m_firstFret != m_lastScroll) {
        m_lastScroll = m_firstFret;
        m_redrawNeeded = true;
    }
    if (m_redrawNeeded && m_hWnd) {
        m_redrawNeeded = false;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// The same table turns rows into strings and strings into rows, since the reversed order is its
// own inverse. Six strings reversed give 5, 4, 3, 2, 1, 0; slots past the string count map to
// themselves.
void CFretControlBar::RebuildOrder() {
    for (int r = 0; r < kMaxStrings; ++r)
        m_order[r] = r < m_stringCount && m_reversed ? m_stringCount - r - 1 : r;
}

// Changes this pane alone and stores nothing; SetFretboardHiLo keeps the shared value and calls
// this for each pane.
void CFretControlBar::SetReversedOrder(bool reversed) {
    m_reversed = reversed;
    RebuildOrder();
    m_redrawNeeded = true;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Rows count down from the top margin, string indices up from the lowest string. With six strings
// the top row is index 5, or 0 in reversed order; -1 means off the strings.
int CFretControlBar::StringAt(int y) const {
    const int dy = y - m_topMargin;
    if (dy < 1) return -1;
    const int row = dy / m_stringSpacing;
    if (row < 0 || row >= m_stringCount) return -1;
    return m_order[m_stringCount - row - 1];
}

// Everything left of the board is the open string, whatever the scroll position. Otherwise the
// first fret whose right edge lies beyond x is taken, starting from the first visible one.
int CFretControlBar::FretAt(int x) const {
    const int dx = x - m_nutX;
    if (dx < 1) return kOpenString;
    const int base = FretLeft(m_firstFret);
    for (int f = m_firstFret; f < std::min(m_fretCount, kMaxFrets); ++f)
        if (dx < FretLeft(f) - base + m_fretWidths[f]) return f;
    return kNoFret;
}

// The way back from StringAt and FretAt, to the middle of a cell. An open marker is centred in the
// zone left of the board. String and fret index the arrays unchecked, so callers have to validate
// both first.
POINT CFretControlBar::MarkerCentre(int string, int fret) const {
    const int y = (m_stringCount - m_order[string] - 1) * m_stringSpacing + m_stringSpacing / 2 + m_topMargin;
    if (fret == kOpenString) return POINT{m_nutX / 2, y};
    // The wire at a fret's left edge is part of its width, so it is taken off to centre the marker
    // in the gap between two wires.
    const int x = (m_fretWidths[fret] - m_wireWidth) / 2 + m_nutX + m_wireWidth + (FretLeft(fret) - FretLeft(m_firstFret));
    return POINT{x, y};
}

// Fret index 0 is the first fret and the open string lies one below it, hence the + 1: over an
// open pitch of 40, index 2 gives 43. An invalid cell gives -1.
int CFretControlBar::PitchAt(int string, int fret) const {
    if (!Valid(string) || fret < kOpenString || fret >= m_fretCount) return -1;
    return m_tuning[string] + fret + 1;
}

// ---------------------------------------------------------------- per-string state

int CFretControlBar::GetShownFret(int string) const { return Valid(string) ? m_strings[string].fret : kNoFret; }

// Replaces the shown fret alone; pitch, clip and event index stay. ClickCell depends on that,
// because the edit that follows still has to find the old event. Returns the former fret, or -3
// for a string out of range.
int CFretControlBar::SetShownFret(int string, int fret) {
    if (!Valid(string)) return -3;
    const int previous = m_strings[string].fret;
    m_strings[string].fret = fret;
    return previous;
}

// When two strings show the pitch, the lower string index wins.
int CFretControlBar::FindStringShowingPitch(int pitch) const {
    for (int s = 0; s < m_stringCount; ++s)
        if (m_strings[s].fret != kNoFret && m_strings[s].pitch == pitch) return s;
    return -1;
}

// Resets every slot, also those past the present string count, so nothing from a track with more
// strings survives. Selection, clip and event index go along with the fret.
void CFretControlBar::ClearAllStrings(bool redraw) {
    HDC dc = redraw && m_hWnd ? ::GetDC(m_hWnd) : nullptr;
    for (int s = 0; s < kMaxStrings; ++s) {
        if (dc && s < m_stringCount && m_strings[s].fret != kNoFret) EraseMarker(dc, s, m_strings[s].fret);
        m_strings[s] = StringState{};
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

// ---------------------------------------------------------------- the track

void CFretControlBar::SetTrack(std::int32_t id) {
    // Points the pane at a track of the view and takes over its strings, frets and tuning. An id
    // below 1 chooses the first track of the view's set; with an empty set nothing changes.
    if (!m_view) return;
    CSeq* seq = m_view->Layout().Project;
    const notation::TrackSet* set = m_view->Layout().GetTrackSet();
    if (!seq || !set || set->empty()) return;
    if (id < 1) {
        m_track = set->begin()->second;
        m_trackId = m_track ? m_track->GetTrackId() : -1;
    } else if (CTrack* track = nullptr; SUCCEEDED(seq->GetTrackById(id, &track)) && track) {
        m_track = track;
        m_trackId = id;
    } else {
        m_trackId = -1;
    }
    if (!m_track) return;
    // A track without a tablature layout leaves counts and tuning as they were.
    if (auto* layout = dynamic_cast<CTabLayout*>(m_track->GetTabLayout())) {
        // An inactive layout may have no strings yet. It is given six, which changes the layout
        // itself and not just the pane.
        if (!layout->m_active && layout->GetStringCount() < 1) layout->SetStringCount(6);
        m_stringCount = std::clamp<int>(layout->GetStringCount(), 1, kMaxStrings);
        m_fretCount = std::clamp<int>(layout->GetHighestFret(), 1, kMaxFrets - 1);
        // String index 0 is the layout's last, lowest string.
        for (int s = 0; s < m_stringCount; ++s) m_tuning[s] = layout->GetOpenPitch(m_stringCount - s);
    }
    // The order matters: rows need the string count, the geometry needs the fret count, and the
    // scroll range needs the visible count. The frame is then laid out anew, because the pane's
    // height follows the number of strings.
    RebuildOrder();
    ComputeGeometry();
    UpdateScrollRange();
    if (CFrameWnd* frame = GetDockingFrame()) frame->RecalcLayout();
    // The old state refers to events in the former track's clips.
    ClearAllStrings(true);
    m_redrawNeeded = true;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CFretControlBar::ChooseTrack() {
    auto* project = m_view ? dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument()) : nullptr;
    const notation::TrackSet* set = m_view ? m_view->Layout().GetTrackSet() : nullptr;
    if (!project || !set || !CanChooseTrack()) return;
    std::vector<std::int32_t> positions;
    // The set is keyed by track position, which is what the dialog takes; its answer comes back as
    // a track id.
    for (const auto& entry : *set) positions.push_back(entry.first);
    std::int32_t id = m_trackId;
    CPickTrackSubsetDlg dialog(&id, positions, project, m_view);
    if (dialog.DoModal() != IDOK) return;
    SetTrack(id);
}

bool CFretControlBar::CanChooseTrack() const {
    const notation::TrackSet* set = m_view ? m_view->Layout().GetTrackSet() : nullptr;
    return set && set->size() > 1;
}

// Puts one note event on its string and draws it when dc is given; a null dc updates the state
// alone. A colour of -1 stands for the track's own colour.
void CFretControlBar::PlaceAndDraw(HDC dc, CStream* clip, std::int32_t index, COLORREF colour) {
    CEvent* event = clip && index >= 0 && index < clip->GetEventCount() ? clip->GetEvent(index) : nullptr;
    if (!event || event->GetKind() != CEvent::NOTE || !m_track) return;
    auto* layout = dynamic_cast<CTabLayout*>(m_track->GetTabLayout());
    if (colour == static_cast<COLORREF>(-1)) {
        CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
        colour = seq ? GetTrackColor(seq->GetTrackIndex(m_trackId), seq) : GetSysColor(COLOR_BTNFACE);
    }
    const int tabString = event->GetNoteString();
    // Event strings count from 1 at the highest string, pane strings from 0 at the lowest: of six,
    // string 1 is index 5 and string 6 is index 0.
    const int string = m_stringCount - tabString;
    // The fret where the note sounds on its string (the pane's tuning without a layout).
    int fret = kNoFret - 1;
    // Without a playable place fret keeps a start value that fails the range test further down.
    if (tabString >= 1 && tabString <= m_stringCount) {
        const int sounding = layout ? layout->GetFret(event->GetKey(), tabString)
                                    : (event->GetKey() >= m_tuning[string] ? event->GetKey() - m_tuning[string] : -1);
        // A sounding fret of 0 is the open string, which the pane stores one below its first fret.
        if (sounding >= 0) fret = sounding - 1;
    }
    if (fret >= kOpenString && fret < m_fretCount) {
        StringState& state = m_strings[string];
        // The old marker has to go while its fret is still known.
        if (dc && state.fret != kNoFret) EraseMarker(dc, string, state.fret);
        state.fret = fret;
        state.pitch = event->GetKey();
        state.clip = clip;
        state.eventIndex = index;
        state.colour = colour;
        if (dc) DrawMarker(dc, string, fret, colour, false);
    } else if (const int other = FindStringShowingPitch(event->GetKey()); other >= 0) {
        // A note that cannot be placed takes over a string already showing its pitch, so that
        // OnStaffNoteDrawn finds that string when the note goes dark.
        m_strings[other].clip = clip;
        m_strings[other].eventIndex = index;
    }
}

// With the transport stopped, the pane shows the chord at the time. Running in tablature mode, it
// adds the notes that began between the two times and drops those that have ended.
void CFretControlBar::FollowPlayback(std::int64_t from, std::int64_t now) {
    if (!m_view || !m_track) return;
    if (!m_view->IsTransportRunning()) {
        ClearAllStrings(true);
        ShowNotesAtNow(now);
        return;
    }
    // Outside tablature mode the staff view's highlight drives the pane.
    if (!m_tabMode) return;
    CSeq* seq = m_view->Layout().Project;
    // The notes starting since the last step, each on its string.
    for (std::int32_t c = 0; c < m_track->GetStreamCount(); ++c) {
        CStream* clip = m_track->GetStreamAt(c);
        if (!clip) continue;
        const std::int32_t attribute = clip->GetDataAttribute();
        const COLORREF colour = attribute != -1 ? static_cast<COLORREF>(attribute)
                                : seq            ? GetTrackColor(seq->GetTrackIndex(m_trackId), seq)
                                                 : GetSysColor(COLOR_BTNFACE);
        // The search gives the index to start from; a negative one ends the loop at once. The time
        // is clamped to fit the 32-bit parameter.
        for (std::int32_t i = clip->FindEventIndexAtTick(static_cast<std::int32_t>(std::clamp<std::int64_t>(from, 0, INT32_MAX)), false);
             i >= 0 && i < clip->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            const CEvent* event = clip->GetEventAndTick(i, &tick);
            if (!event || event->GetKind() != CEvent::NOTE) continue;
            // Events are taken to be in time order, so the first note after now ends this clip.
            if (tick > now) break;
            ShowTabNote(clip, i, now, colour);
        }
    }
    // Runs after the new notes, which have by then replaced whatever their strings held.
    ExpireTabNotes(now);
}

// Decides which store is on show: the tablature records while this is true, the per-string state
// otherwise.
bool CFretControlBar::TabPlaybackShown() const { return m_tabMode && m_view && m_view->IsTransportRunning(); }

// A string out of range gets a shared empty record, so the reference is valid for any argument.
const CFretControlBar::TabNoteRecord& CFretControlBar::TabNote(int tabString) const {
    static const TabNoteRecord none{};
    return tabString >= 1 && tabString <= kMaxStrings ? m_tabNotes[static_cast<std::size_t>(tabString - 1)] : none;
}

// Records keep the sounding fret, 0 for the open string, while markers take the pane's index one
// lower; hence each fret - 1. A note from tick 960 with length 480 ends at 1440 and is no longer
// shown when now is 1440.
void CFretControlBar::ShowTabNote(CStream* clip, std::int32_t index, std::int64_t now, COLORREF colour) {
    auto* layout = m_track ? dynamic_cast<CTabLayout*>(m_track->GetTabLayout()) : nullptr;
    if (!clip || !layout || index < 0 || index >= clip->GetEventCount()) return;
    std::int32_t tick = 0;
    const CEvent* event = clip->GetEventAndTick(index, &tick);
    if (!event || event->GetKind() != CEvent::NOTE) return;
    const int s = event->GetNoteString();
    const int fret = layout->GetFret(event->GetKey(), s);
    if (s < 1 || s > m_stringCount || fret < 0) return;
    const std::int64_t end = tick + event->GetDuration(clip->GetConverter(), false).GetTick();
    TabNoteRecord& record = m_tabNotes[static_cast<std::size_t>(s - 1)];
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    if (record.active && record.fret == fret && record.start == tick) {
        // The note already shown: it goes once it has ended.
        if (now >= end) {
            if (dc) EraseMarker(dc, m_stringCount - s, fret - 1);
            record = TabNoteRecord{};
            record.string = s;
        }
    } else if (end > now) {
        // A new note displaces the one before it on the string, even if that has time left.
        if (dc && record.active) EraseMarker(dc, m_stringCount - s, record.fret - 1);
        record = TabNoteRecord{true, s, fret, tick, end, colour};
        if (dc) DrawMarker(dc, m_stringCount - s, fret - 1, colour, false);
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

void CFretControlBar::ExpireTabNotes(std::int64_t now) {
    // Once playback stops the per-string state is on show, and erasing here would cut into its
    // markers.
    if (!TabPlaybackShown()) return;
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    for (TabNoteRecord& record : m_tabNotes) {
        if (!record.active || record.end > now) continue;
        if (dc) EraseMarker(dc, m_stringCount - record.string, record.fret - 1);
        // The reset would drop the string number, which later erasing relies on.
        const int string = record.string;
        record = TabNoteRecord{};
        record.string = string;
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

void CFretControlBar::EraseTabNotes() {
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    for (std::size_t i = 0; i < m_tabNotes.size(); ++i) {
        TabNoteRecord& record = m_tabNotes[i];
        // A record may name a string the present track does not have; there is no marker to erase
        // then.
        if (dc && record.active && record.string <= m_stringCount)
            EraseMarker(dc, m_stringCount - record.string, record.fret - 1);
        record = TabNoteRecord{};
        record.string = static_cast<int>(i) + 1;
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

// Takes the first note at or after now and shows its chord if it lies in the same measure and
// beat: from 2:3 a note at 2:3 is shown, one at 2:4 is not. In the second case the strings are
// left as they are, so FollowPlayback, StepChord and OnStaffUpdate clear them beforehand. With
// preview set the chord is also heard.
bool CFretControlBar::ShowNotesAtNow(std::int64_t now, bool preview) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!m_track || !meters) return false;
    // The track's first note at or after the time.
    CStream* first = nullptr;
    std::int32_t firstIndex = -1, firstTick = INT_MAX;
    for (std::int32_t c = 0; c < m_track->GetStreamCount(); ++c) {
        CStream* clip = m_track->GetStreamAt(c);
        if (!clip) continue;
        for (std::int32_t i = 0; i < clip->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            const CEvent* event = clip->GetEventAndTick(i, &tick);
            // Equal ticks are skipped too, so the first note found at the earliest tick is kept;
            // ChordOf collects its companions.
            if (!event || event->GetKind() != CEvent::NOTE || tick < now || tick >= firstTick) continue;
            first = clip;
            firstIndex = i;
            firstTick = tick;
        }
    }
    if (!first) {
        ClearAllStrings(true);
        return false;
    }
    // Shown only when it falls in the beat of the time.
    std::int32_t m0 = 0, b0 = 0, t0 = 0, m1 = 0, b1 = 0, t1 = 0;
    meters->TicksToMbt(static_cast<std::int32_t>(std::clamp<std::int64_t>(now, 0, INT_MAX)), &m0, &b0, &t0);
    meters->TicksToMbt(firstTick, &m1, &b1, &t1);
    if (m0 != m1 || b0 != b1) return false;
    return ShowChordOfEvent(first, firstIndex, preview);
}

// Finds the notes drawn at the same place as one event. It goes by the staff view's layout and not
// by ticks, so notes drawn together form a chord even if their ticks differ. The event itself is
// part of the result.
std::vector<std::pair<CStream*, std::int32_t>> CFretControlBar::ChordOf(CStream* clip, std::int32_t index) const {
    std::vector<std::pair<CStream*, std::int32_t>> chord;
    if (!m_view || !m_track) return chord;
    const notation::CNotationLayout& layout = m_view->Layout();
    // The staves of the fretboard track's row, and the column and grid place of the event there.
    const auto rowTrack = [&layout](std::int32_t staff) {
        std::int32_t id = -1;
        // Rows are taken to be in staff order, so the last one starting at or before the staff
        // owns it.
        for (std::int32_t r = 0; r < layout.RowCount; ++r)
            if (layout.Rows[r].firstStaff <= staff) id = static_cast<std::int32_t>(layout.Rows[r].trackId);
        return id;
    };
    // Keeps the index inside the measure array, whatever the layout's last measure is.
    const std::int32_t last = std::min<std::int32_t>(layout.LastMeasure, notation::kMaxMeasures - 1);
    // Visits every head of the row's staves in a column with its place (position / base).
    const auto visit = [&](std::int32_t m, const auto& take) {
        for (std::int32_t st = 0; st < layout.StaffCount; ++st) {
            if (rowTrack(st) != m_trackId) continue;
            for (notation::VoiceList* v = layout.Measures[m].voices[st]; v; v = v->next) {
                std::int32_t position = 0, base = 32;
                for (notation::RhythmSlot* slot = v->slots; slot; slot = slot->next) {
                    // A slot without a base is skipped; taking over a base of 0 would make the
                    // next conversion divide by zero.
                    if (!slot->base) continue;
                    if (slot->base != base) {
                        // Positions count in fractions of the slot's base, and a change of base
                        // converts the distance already covered: 8 of 32 becomes 8 * 48 / 32 = 12
                        // of 48.
                        position = position * slot->base / base;
                        base = slot->base;
                    }
                    for (notation::NoteHead* head = slot->heads; head; head = head->next) take(*head, position, base);
                    position += slot->count;
                }
            }
        }
    };
    std::int32_t column = -1, place = 0, placeBase = 32;
    // Measures count from 1 here. The first match fixes the place, so an event with several heads
    // uses its first one.
    for (std::int32_t m = 1; m <= last && column < 0; ++m)
        visit(m, [&](const notation::NoteHead& head, std::int32_t position, std::int32_t base) {
            if (column < 0 && head.stream == clip && head.eventIndex == index) {
                column = m;
                place = position;
                placeBase = base;
            }
        });
    // An event the view has not laid out has no chord.
    if (column < 0) return chord;
    visit(column, [&](const notation::NoteHead& head, std::int32_t position, std::int32_t base) {
        // Compares the two fractions without dividing: 8/32 and 12/48 match because 8 * 48 and 12
        // * 32 are both 384.
        if (position * placeBase != place * base || !head.stream) return;
        chord.emplace_back(head.stream, head.eventIndex);
    });
    return chord;
}

bool CFretControlBar::ShowChordOfEvent(CStream* clip, std::int32_t index, bool preview) {
    const auto chord = ChordOf(clip, index);
    if (chord.empty()) return false;
    // The whole chord takes the colour of the given event's clip; -1 passes through and becomes
    // the track colour in PlaceAndDraw.
    const std::int32_t attribute = clip->GetDataAttribute();
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    for (const auto& [stream, event] : chord) {
        PlaceAndDraw(dc, stream, event, static_cast<COLORREF>(attribute));
        if (preview) QueuePreview(stream, event);
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
    return true;
}

void CFretControlBar::OnStaffNoteDrawn(std::int32_t trackId, CStream* clip, std::int32_t index, bool lit,
                                      COLORREF colour) {
    // Highlights of other tracks are ignored, and so are all of them while tablature playback has
    // its own records on show.
    if (!m_track || trackId != m_trackId || !clip || TabPlaybackShown()) return;
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    if (lit) {
        PlaceAndDraw(dc, clip, index, colour);
    } else {
        for (int s = 0; s < m_stringCount; ++s) {
            StringState& state = m_strings[s];
            // Matched by event and not by pitch, so another note of the same pitch keeps its
            // marker.
            if (state.clip != clip || state.eventIndex != index) continue;
            if (dc && state.fret != kNoFret) EraseMarker(dc, s, state.fret);
            state.fret = kNoFret;
            state.pitch = -1;
            state.clip = nullptr;
            state.eventIndex = -1;
        }
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

// The new layout asks CalcFixedLayout again, which gives zero or full height by the flag. The
// choice is kept in the view's settings, where Create looks for it.
void CFretControlBar::ToggleShown() {
    m_shown = !m_shown;
    if (CFrameWnd* frame = GetDockingFrame()) frame->RecalcLayout();
    if (notation::CStaffDoc* staff = m_view ? notation::GetStaffSettings(m_view) : nullptr) {
        staff->Settings.FretBoardState = m_shown ? 1 : 0;
        SaveStaffViewSettings(staff->Settings);
    }
    m_redrawNeeded = true;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// The text falls back in steps: note name and number for a valid pitch, then the open string, then
// the fret counted from 1 (index 2 reads as 3), then the time alone. StepChord passes -1 and -2 to
// get that last form.
void CFretControlBar::ShowNoteInfo(int pitch, int fret) {
    if (!m_view) return;
    CSeq* seq = m_view->Layout().Project;
    auto* project = dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument());
    // The now time carries 16 fraction bits; the shift leaves whole ticks.
    const std::int32_t now = seq ? static_cast<std::int32_t>(seq->GetNowTicks() >> 16) : 0;
    const CString time = CPropTime(project, now, 0, INT_MAX, FALSE).Format();
    CString text;
    if (pitch >= 0)
        text.Format(u"%s  %s (%d)", time.GetString(), NoteName(pitch, true).GetString(), pitch);
    else if (fret == kOpenString)
        text.Format(u"%s  open", time.GetString());
    else if (fret >= 0 && fret < m_fretCount)
        text.Format(u"%s  nFret %d", time.GetString(), fret + 1);
    else
        text = time;
    m_view->ShowPositionText(text);
}

// ---------------------------------------------------------------- drawing

CString CFretControlBar::NoteName(int pitch, bool withOctave) const {
    // Spelled in the key in force at the now time.
    std::int32_t key = 0;
    // Without a project, meter map or entry the key stays 0.
    if (CSeq* seq = m_view ? m_view->Layout().Project : nullptr)
        if (CMeterMap* meters = seq->GetMeterMap())
            if (const CMeterEntry* entry = meters->GetEntry(meters->FindEntryByTick(static_cast<std::int32_t>(seq->GetNowTicks() >> 16))))
                key = entry->key;
    CString name = CPropPitch(pitch, key, 0, 127).Format();
    if (withOctave) return name;
    // The letter and the accidental only.
    CString shortName;
    // Cuts at the first digit, minus sign or space: a name such as C#4 gives C#, and Bb-1 gives
    // Bb.
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        if ((c >= u'0' && c <= u'9') || c == u'-' || c == u' ') break;
        shortName += c;
    }
    return shortName;
}

// The track's position is shown counting from 1; without a track or project the caption is empty.
CString CFretControlBar::TrackCaption() const {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!m_track || !seq || m_trackId < 0) return CString();
    CString text;
    text.Format(u"%d: %s", seq->GetTrackIndex(m_trackId) + 1, m_track->GetName().GetString());
    return text;
}

// Paints from back to front: wood, wires and inlays, nut, strings, edges. The bitmap copy is taken
// before the first marker is drawn, so that EraseMarker can put back bare board; caption and
// markers come last.
void CFretControlBar::Paint(HDC dc) {
    ComputeGeometry();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    const int bottomLine = client.bottom - m_bottomMargin;
    const RECT board{m_nutX, m_topMargin, client.right, bottomLine};
    // The state is saved so that the clip set below can be lifted again: the caption is drawn in
    // the very band it excludes.
    const int saved = ::SaveDC(dc);
    ::ExcludeClipRect(dc, client.left, bottomLine + 2, client.right, client.bottom);
    // The wood, or plain silver without its picture.
    CMaskedBitmap texture;
    if (texture.Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(FretboardTexture())))) {
        CDC wrap;
        wrap.Attach(dc);
        texture.DrawTiled(&wrap, board);
        // The device context belongs to the caller; detaching keeps the wrapper's destructor from
        // deleting it.
        wrap.Detach();
    } else {
        Fill(dc, board, kPlainBoard);
    }
    Fill(dc, RECT{0, m_topMargin, m_nutX, bottomLine}, kZoneColour);

    HGDIOBJ oldFont = ::SelectObject(dc, m_font ? m_font : GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    ::SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    ::SetBkMode(dc, OPAQUE);
    CMaskedBitmap inlay;
    // Without the picture the board is drawn with no inlays.
    const bool haveInlay = inlay.Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(FretboardInlay()))) != FALSE;
    BITMAP inlayInfo{};
    if (haveInlay) ::GetObjectW(static_cast<HBITMAP>(inlay.GetSafeHandle()), sizeof(inlayInfo), &inlayInfo);
    const int w = inlayInfo.bmWidth;
    CDC wrap;
    wrap.Attach(dc);
    // When the last frets would pass the end, the first visible one moves back so that the
    // last fret ends at the right edge.
    int last = std::min(m_visibleFrets + 1, m_fretCount);
    if (m_firstFret + last > m_fretCount) {
        int width = 0, fit = 0;
        // Counts from the last fret backwards how many fit whole: if 14 of 22 do, the first
        // visible fret becomes 22 - 14 = 8.
        for (int f = m_fretCount - 1; f >= 0; --f) {
            width += m_fretWidths[f];
            if (width > BoardWidth()) break;
            ++fit;
        }
        m_firstFret = std::max(m_fretCount - fit, 0);
        last = std::min(last, m_fretCount - m_firstFret);
    }
    // Runs one step past the frets to draw the wire that closes the last one; at f == m_fretCount
    // number and inlay are skipped.
    for (int i = 0; i <= last; ++i) {
        const int f = m_firstFret + i;
        const int x0 = m_nutX + FretLeft(f) - FretLeft(m_firstFret);
        if (f < m_fretCount) {
            const std::string digits = std::to_string(f + 1);
            const std::u16string number(digits.begin(), digits.end());
            SIZE size{};
            ::GetTextExtentPoint32W(dc, number.c_str(), static_cast<int>(number.size()), &size);
            ::TextOutW(dc, x0 + m_fretWidths[f] / 2 - size.cx / 2, 12 - size.cy, number.c_str(),
                       static_cast<int>(number.size()));
        }
        // A wire is three pixels wide, a light line between two shaded ones.
        Line(dc, kWireLight, x0 + 1, m_topMargin, x0 + 1, bottomLine);
        Line(dc, kWireShade, x0, m_topMargin, x0, bottomLine);
        Line(dc, kWireShade, x0 + 2, m_topMargin, x0 + 2, bottomLine);
        if (haveInlay && f < m_fretCount) {
            const int x = (m_fretWidths[f] - m_wireWidth - w) / 2 + m_wireWidth + x0;
            // Single inlays fall on indices 2, 4, 6 and 8 of each octave, which are frets 3, 5, 7
            // and 9 and then 15, 17, 19 and 21. Index 11, the 12th fret, gets two, and so does the
            // 24th.
            const int octave = f % 12;
            if (octave == 2 || octave == 4 || octave == 6 || octave == 8) {
                inlay.DrawTransparent(&wrap, x, (m_stringSpacing * m_stringCount) / 2 - w / 2 + m_topMargin - 1,
                                      kInlayTransparent);
            } else if (octave == 11) {
                // The pair sits one string spacing in from the top and the bottom of the string
                // area.
                inlay.DrawTransparent(&wrap, x, m_topMargin - w / 2 - 1 + m_stringSpacing, kInlayTransparent);
                inlay.DrawTransparent(&wrap, x, (m_stringCount - 1) * m_stringSpacing - w / 2 - 1 + m_topMargin,
                                      kInlayTransparent);
            }
        }
    }
    wrap.Detach();
    // The nut.
    Fill(dc, RECT{m_nutX - 3, m_topMargin, m_nutX, bottomLine}, kNutColour);
    // The strings with their open notes' names.
    ::SetBkColor(dc, kZoneColour);
    ::SetTextColor(dc, kLabelColour);
    for (int r = 0; r < m_stringCount; ++r) {
        // Here k counts from the highest string, so the tuning index is m_stringCount - k - 1. Of
        // six strings, those from k = 2 on are drawn white, and those from k = 3 on get a further
        // line above, which makes the low strings look thicker.
        const int k = m_order[r];
        const int y = m_stringSpacing * r + m_stringSpacing / 2 + m_topMargin;
        Line(dc, k >= m_stringCount / 3 ? RGB(255, 255, 255) : kWireLight, client.right, y, client.left, y);
        Line(dc, RGB(0, 0, 0), client.right, y + 1, client.left, y + 1);
        if (k >= m_stringCount / 2) {
            ::MoveToEx(dc, client.right, y - 1, nullptr);
            ::LineTo(dc, client.left, y - 1);
        }
        const CString label = NoteName(m_tuning[m_stringCount - k - 1], true);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, label.GetString(), label.GetLength(), &size);
        ::TextOutW(dc, 4, (r + 1) * m_stringSpacing + m_stringSpacing / 2 - 1 + m_topMargin - size.cy, label.GetString(),
                   label.GetLength());
    }
    // The edges.
    Line(dc, GetSysColor(COLOR_BTNSHADOW), client.left, m_topMargin - 2, client.right, m_topMargin - 2);
    Line(dc, RGB(0, 0, 0), client.left, m_topMargin - 1, client.right, m_topMargin - 1);
    Line(dc, GetSysColor(COLOR_BTNHIGHLIGHT), client.left, bottomLine + 1, client.right, bottomLine + 1);
    ::RestoreDC(dc, saved);

    // The board without markers, kept to erase them.
    if (m_background) ::DeleteObject(m_background);
    HDC copy = ::CreateCompatibleDC(dc);
    // Made afresh on each paint, as size, scroll position and texture may have changed. An empty
    // client area still gets a bitmap of 1 by 1.
    m_background = ::CreateCompatibleBitmap(dc, std::max<int>(client.right, 1), std::max<int>(client.bottom, 1));
    HGDIOBJ oldBitmap = ::SelectObject(copy, m_background);
    ::BitBlt(copy, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(copy, oldBitmap);
    ::DeleteDC(copy);
    // From here on EraseMarker has a board to copy from.
    m_painted = true;

    // The track's caption in the band below the board.
    const CString caption = TrackCaption();
    ::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    ::SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    RECT band{1, client.bottom - m_bottomMargin + 2, std::min<int>(151, client.right), client.bottom};
    ::DrawTextW(dc, caption.GetString(), caption.GetLength(), &band, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
    ::SelectObject(dc, oldFont);
    DrawAllMarkers(dc);
    // The first visible fret may have moved back above, and the scroll bar has to follow it.
    UpdateScrollRange();
}

void CFretControlBar::DrawMarker(HDC dc, int string, int fret, COLORREF colour, bool selected) {
    if (!Valid(string)) return;
    // Frets scrolled out of sight draw nothing. The open string lies outside the scrolled part, so
    // it is drawn at any scroll position.
    if (fret != kOpenString && (fret < m_firstFret || fret >= m_firstFret + m_visibleFrets || fret >= m_fretCount))
        return;
    const POINT c = MarkerCentre(string, fret);
    m_strings[string].colour = colour;
    // Selection swaps the colours: a black box with its outline and text in the note's colour.
    HPEN pen = ::CreatePen(PS_SOLID, 1, selected ? colour : RGB(0, 0, 0));
    HBRUSH brush = ::CreateSolidBrush(selected ? RGB(0, 0, 0) : colour);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    ::RoundRect(dc, c.x - 8, c.y - 7, c.x - 8 + kMarkerWidth, c.y - 7 + kMarkerHeight, 8, 7);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(brush);
    ::DeleteObject(pen);
    // Named from string and fret through the tuning, so the label fits the cell whatever pitch the
    // string's state holds.
    const CString text = NoteName(PitchAt(string, fret), false);
    HGDIOBJ oldFont = ::SelectObject(dc, m_font ? m_font : GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? colour : GetSysColor(COLOR_BTNTEXT));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    ::TextOutW(dc, c.x - size.cx / 2, c.y - 7 + 14 - size.cy, text.GetString(), text.GetLength());
    ::SelectObject(dc, oldFont);
}

// Copies the marker's rectangle back from the bare board, one pixel wider on each side than the
// box. The position comes from the present scroll state and the copy has to match it, which is why
// Scroll asks for a full repaint.
void CFretControlBar::EraseMarker(HDC dc, int string, int fret) {
    if (!m_painted || !m_background || !Valid(string)) return;
    if (fret != kOpenString && (fret < m_firstFret || fret >= m_firstFret + m_visibleFrets || fret >= m_fretCount))
        return;
    const POINT c = MarkerCentre(string, fret);
    HDC copy = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(copy, m_background);
    ::BitBlt(dc, c.x - 9, c.y - 7, kMarkerWidth + 2, kMarkerHeight, copy, c.x - 9, c.y - 7, SRCCOPY);
    ::SelectObject(copy, old);
    ::DeleteDC(copy);
}

void CFretControlBar::DrawAllMarkers(HDC dc) {
    if (TabPlaybackShown()) {
        // While the tablature plays, its records are what shows.
        for (const TabNoteRecord& record : m_tabNotes)
            if (record.active && record.string >= 1 && record.string <= m_stringCount)
                DrawMarker(dc, m_stringCount - record.string, record.fret - 1, record.colour, false);
        return;
    }
    for (int s = 0; s < m_stringCount; ++s) {
        const StringState& state = m_strings[s];
        if (state.fret >= kOpenString && state.fret < m_fretCount)
            DrawMarker(dc, s, state.fret, state.colour, state.selected != kNoFret);
    }
}

// ---------------------------------------------------------------- chord stepping and preview

bool CFretControlBar::OwnsStream(const CStream* stream) const {
    if (!m_track || !stream) return false;
    for (std::int32_t c = 0; c < m_track->GetStreamCount(); ++c)
        if (m_track->GetStreamAt(c) == stream) return true;
    return false;
}

// Looks through all clips, since their notes may interleave, for the nearest one strictly before
// or after the time. With notes at 0, 480 and 960, starting from 480 gives 960 forward and 0
// backward. Getting the start time back means there is none.
std::int64_t CFretControlBar::RawNextNoteTick(std::int64_t from, bool backward) const {
    if (!m_track) return from;
    std::int64_t best = from;
    bool found = false;
    for (std::int32_t c = 0; c < m_track->GetStreamCount(); ++c) {
        CStream* clip = m_track->GetStreamAt(c);
        if (!clip) continue;
        for (std::int32_t i = 0; i < clip->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            const CEvent* event = clip->GetEventAndTick(i, &tick);
            if (!event || event->GetKind() != CEvent::NOTE) continue;
            if (backward ? tick < from && (!found || tick > best) : tick > from && (!found || tick < best)) {
                best = tick;
                found = true;
            }
        }
    }
    return best;
}

void CFretControlBar::SetNowTicks(std::int64_t tick) {
    auto* doc = m_view ? dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument()) : nullptr;
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!doc || !seq) return;
    // Clamped before the shift, so the fixed-point value stays well inside 64 bits.
    doc->SetNowTime(CXTime(seq->GetTimeServer(), std::clamp<std::int64_t>(tick, 0, INT32_MAX) << 16));
}

bool CFretControlBar::ScrollViewByMeasure(int delta) {
    // The sign of delta alone matters; the step is the view's own page scroll.
    return m_view && m_view->ScrollHorizontally(delta < 0 ? SB_PAGELEFT : SB_PAGERIGHT, 0);
}

// Moves the now time to the neighbouring chord as the staff view lays it out. Returns 1 when the
// time went to a chord or straight to a distant note, 0 when the nearest note tick served as a
// fallback, and -1 when there was nothing to reach or the view could not follow. A negative start
// time means the present now time.
int CFretControlBar::StepToNote(bool backward, std::int64_t from) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!m_track || !meters) return -1;
    const auto tickOf = [](std::int64_t t) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, INT32_MAX)); };
    std::int64_t t = from < 0 ? seq->GetNowTicks() >> 16 : from;
    const std::int64_t t0 = t;
    const std::int64_t raw = RawNextNoteTick(t, backward);
    // Nothing that way (forward: the track's last note starts at or before the time).
    if (raw == t) return -1;
    // More than a measure away the layout grid is not consulted: the time jumps to the note's own
    // tick.
    if (std::abs(meters->TicksToMeasure(tickOf(raw)) - meters->TicksToMeasure(tickOf(t))) > 1) {
        SetNowTicks(raw);
        return 1;
    }
    // The time's measure in the row and its ticks into it.
    const notation::CNotationLayout& layout = m_view->Layout();
    const std::int32_t measure = meters->TicksToMeasure(tickOf(t));
    std::int32_t measureStart = 0;
    meters->MbtToTicks(&measureStart, measure, 1, 0);
    const std::int32_t offset = tickOf(t) - measureStart;
    // Counted from the first measure shown: with the view starting in measure 5, a time in measure
    // 7 gives index 3 and grid column 2. Index 0 is the measure just before the view and makes it
    // scroll back.
    std::int32_t index = measure - meters->TicksToMeasure(tickOf(m_view->StartTime())) + 1;
    if (index < 0 || index > layout.LastMeasure) return -1;
    std::int32_t g = index - 1;
    if (g < 0) {
        if (meters->TicksToMeasure(tickOf(m_view->StartTime())) > 1 && !ScrollViewByMeasure(-1)) return -1;
        g = 0;
    }
    const auto firstShown = [&] { return meters->TicksToMeasure(tickOf(m_view->StartTime())); };
    CFretStaffNavigate grid(layout, m_trackId);
    if (!grid.Build(g)) return -1;
    const std::int32_t q = layout.Settings.TicksPerQuarter;
    // Ticks per grid slot, a whole note being divided into kSlotCount of them; at least 1 to keep
    // the division below defined.
    const std::int32_t unit = std::max<std::int32_t>(q * 4 / CFretStaffNavigate::kSlotCount, 1);
    int s = offset / unit;
    // Rounding down can land just before a chord, so an empty slot moves on by one, if need be
    // into the next measure.
    if (grid.RowsWithNotesAt(s) == 0) {
        ++s;
        if (s >= CFretStaffNavigate::kSlotCount) {
            if (!grid.Build(++g)) return -1;
            s = grid.FirstSlot();
        }
    }
    int target = -1;
    if (!backward) {
        target = grid.NextSlot(s);
        // A measure without notes of the track yields no first slot, so the search goes on to the
        // next one until the limit.
        for (int n = 0; target < 0 && n < kMaxStepMeasures; ++n) {
            if (grid.Build(g + 1)) {
                ++g;
            } else {
                // The row ends here: it moves on a measure, which then sits at this index.
                if (!ScrollViewByMeasure(1) || !grid.Build(g)) return -1;
            }
            target = grid.FirstSlot();
        }
    } else {
        target = grid.PreviousSlot(s);
        for (int n = 0; target < 0 && n < kMaxStepMeasures; ++n) {
            // At the left edge the view scrolls back and column 0 is read again, now holding an
            // earlier measure. With measure 1 already in front there is nothing further back.
            if (g - 1 < 0) {
                if (firstShown() <= 1 || !ScrollViewByMeasure(-1)) return -1;
                g = 0;
            } else {
                --g;
            }
            if (!grid.Build(g)) return -1;
            target = grid.LastSlot();
        }
    }
    if (target < 0) return -1;
    // The chord's time: over two voices or more a tie's continuation is passed over.
    const int rows = grid.RowsWithNotesAt(target);
    bool visited = false;
    for (int r = 0; r < grid.RowCount(); ++r) {
        for (const notation::NoteHead* head = grid.HeadsAt(r, target); head; head = head->next) {
            // Heads from clips outside the track do not set the time.
            if (!OwnsStream(head->stream)) continue;
            std::int32_t x = 0;
            const CEvent* event = head->stream->GetEventAndTick(head->eventIndex, &x);
            if (!event || event->GetKind() != CEvent::NOTE) continue;
            visited = true;
            if (rows < 2) {
                // Starting from the old time, the minimum or maximum can move it in the wanted
                // direction alone; a head on the wrong side changes nothing.
                t = backward ? std::min<std::int64_t>(t, x) : std::max<std::int64_t>(t, x);
                continue;
            }
            bool tiedFrom = false, tiedTo = false;
            // Looks from this head to the end of the slot's list, so a tie on a later head counts
            // for this one too.
            for (const notation::NoteHead* rest = head; rest; rest = rest->next) {
                tiedFrom = tiedFrom || (rest->flags & notation::kHeadTiedFromPrevious);
                tiedTo = tiedTo || (rest->flags & notation::kHeadTiedToNext);
            }
            if (!backward || tiedFrom) {
                if (!tiedTo) t = std::max<std::int64_t>(t, x);
            } else {
                t = std::min<std::int64_t>(t, x);
            }
        }
    }
    if (visited && t != t0) {
        SetNowTicks(t);
        return 1;
    }
    // The grid gave no movement, but a note does lie that way, as the comparison of raw with t
    // showed, so its own tick is taken.
    SetNowTicks(RawNextNoteTick(t0, backward));
    return 0;
}

void CFretControlBar::StepChord(bool backward) {
    // Refused during playback, when the transport moves the time.
    if (!m_view || m_view->IsTransportRunning()) return;
    // Ends the notes of the previous step first, so that two chords do not run together.
    FlushPreview();
    // The result is not needed: if the step failed, the chord at the unchanged time is shown and
    // heard again.
    StepToNote(backward, -1);
    if (!m_track) return;
    ClearAllStrings(true);
    CSeq* seq = m_view->Layout().Project;
    if (seq) ShowNotesAtNow(seq->GetNowTicks() >> 16, true);
    ShowNoteInfo(-1, -2);
}

void CFretControlBar::QueuePreview(CStream* clip, std::int32_t index) {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!m_track || !clip || !seq) return;
    std::int32_t tick = 0;
    const CEvent* event = clip->GetEventAndTick(index, &tick);
    if (!event || event->GetKind() != CEvent::NOTE) return;
    const std::int64_t length = event->GetDuration(clip->GetConverter(), false).GetTick();
    // The note's length in milliseconds by the tempo map (internal time counts 1/960 us).
    std::int64_t ms = 1;
    // Both ends go through the tempo map, so a tempo change inside the note counts. At 120 beats a
    // minute a quarter lasts 500000 us, which is 480000000 units, and dividing by 960000 gives 500
    // ms. Without a map the length stays at 1 ms.
    if (CTempoMap* tempo = seq->GetTempoMap()) {
        const std::int32_t end = static_cast<std::int32_t>(std::clamp<std::int64_t>(tick + length, 0, INT32_MAX));
        ms = std::max<std::int64_t>((tempo->TicksToTime(end) - tempo->TicksToTime(tick)) / 960000, 1);
    }
    // Key and channel are what the note's end will need, so the event itself does not have to
    // outlive this call.
    m_preview.push_back(PreviewNote{event->GetKey(), event->GetChannel(), GetTickCount(),
                                    static_cast<std::uint32_t>(std::min<std::int64_t>(ms, UINT32_MAX))});
    if (IMidiOutPorts* ports = GetMidiOutPorts()) ports->SendToTrackOutput(m_track, *event);
}

// Ends the queued notes whose time is up. k shortens each length by k thousandths: 400 ms counts
// as 200 at k = 500. The cap at 999 keeps the factor above zero.
void CFretControlBar::ReleasePreviewNotes(std::uint32_t nowMs, int k) {
    if (!m_track) return;
    k = std::min(k, 999);
    IMidiOutPorts* ports = GetMidiOutPorts();
    // The index moves on past a note that stays; after an erase the next note has slid into its
    // place.
    for (std::size_t i = 0; i < m_preview.size();) {
        const PreviewNote& note = m_preview[i];
        std::uint32_t length = note.lengthMs;
        if (k > 0) length = static_cast<std::uint32_t>(length * 0.001 * (1000 - k));
        // Wrap-safe: the time gone since the start.
        if (nowMs - note.startMs < length) {
            ++i;
            continue;
        }
        if (ports) {
            // A note event with velocity 0 on the same channel and key serves as the note's end.
            // Without ports the entry is still dropped.
            CEvent off(CEvent::NOTE);
            off.SetChannel(static_cast<std::uint8_t>(note.channel));
            off.SetKey(static_cast<std::uint8_t>(note.pitch));
            off.SetVelocity(0);
            ports->SendToTrackOutput(m_track, off);
        }
        m_preview.erase(m_preview.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CFretControlBar::EndAllPreviews() {
    // Every queued length counts as passed.
    for (PreviewNote& note : m_preview) note.lengthMs = 0;
    ReleasePreviewNotes(GetTickCount(), 0);
    // Drops the entries ReleasePreviewNotes leaves behind when the pane has no track.
    m_preview.clear();
}

void CFretControlBar::FlushPreview() {
    // Shrinks the lengths pass by pass without waiting. At k = 999 a 500 ms note counts as 0 ms
    // and ends; one of several seconds keeps a few milliseconds and may be left to the timer.
    for (int k = 0; k < 1000 && !m_preview.empty(); ++k) ReleasePreviewNotes(GetTickCount(), k);
}

// ---------------------------------------------------------------- mouse editing

std::int64_t CFretControlBar::NowTick() const {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    // Clamped so that callers can narrow the tick to 32 bits.
    return seq ? std::clamp<std::int64_t>(seq->GetNowTicks() >> 16, 0, INT32_MAX) : 0;
}

// Sums up the view's tool as the number the mouse code switches on: 0 without a view, 1 scrub, 2
// pen, 3 select, and 4 for the rest, which the pane treats as the eraser. The palette test comes
// first and wins for a tool that answers yes to several.
int CFretControlBar::ToolMode() const {
    if (!m_view) return 0;
    CStaffTool* tool = m_view->Tool();
    if (!tool) return 4;
    if (tool->UsesPaletteKind()) return 2;
    if (tool->IsScrubTool()) return 1;
    if (tool->IsSelectTool()) return 3;
    return 4;
}

// Takes the first clip whose span holds the now time, start included and end excluded; where clips
// overlap, the earlier one in the track's list wins. Outside every clip the neutral button colour
// is used.
COLORREF CFretControlBar::CurrentNoteColour() const {
    CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
    if (!m_track || !seq) return GetSysColor(COLOR_BTNFACE);
    const std::int64_t now = NowTick();
    for (std::int32_t c = 0; c < m_track->GetStreamCount(); ++c) {
        CStream* clip = m_track->GetStreamAt(c);
        if (!clip) continue;
        CXTime endTime;
        clip->GetEndTime(&endTime);
        const std::int64_t start = clip->GetStart().GetTicks64(), end = endTime.GetTicks64();
        if (now < start || now >= end) continue;
        const std::int32_t attribute = clip->GetDataAttribute();
        return attribute != -1 ? static_cast<COLORREF>(attribute) : GetTrackColor(seq->GetTrackIndex(m_trackId), seq);
    }
    return GetSysColor(COLOR_BTNFACE);
}

// Starts or ends a pitch on the track's output. An invalid pitch is ignored, so callers can pass
// on the -1 of PitchAt unchecked.
void CFretControlBar::SendCellNote(int pitch, bool on) {
    if (pitch < 0 || pitch > 127) return;
    if (!m_track) {
        MessageBeep(0);
        return;
    }
    CEvent note(CEvent::NOTE);
    note.SetKey(static_cast<std::uint8_t>(pitch));
    // Velocity 0 makes the event a note's end.
    note.SetVelocity(on ? 120 : 0);
    note.SetDuration(960);
    if (IMidiOutPorts* ports = GetMidiOutPorts()) ports->SendToTrackOutput(m_track, note);
}

// Refreshes the markers from the copied board without waiting for a repaint. All old ones are
// erased before the first is drawn, so an erase cannot cut into a marker just drawn.
void CFretControlBar::RedrawMarkers() {
    if (!m_hWnd || !m_shown) return;
    HDC dc = ::GetDC(m_hWnd);
    for (int s = 0; s < m_stringCount; ++s)
        if (m_strings[s].fret != kNoFret) EraseMarker(dc, s, m_strings[s].fret);
    DrawAllMarkers(dc);
    ::ReleaseDC(m_hWnd, dc);
}

bool CFretControlBar::AnySelected() const {
    for (int s = 0; s < m_stringCount; ++s)
        if (m_strings[s].selected != kNoFret) return true;
    return false;
}

// Forgets the selection; the notes stay shown where they are.
void CFretControlBar::ClearSelection(bool redraw) {
    for (StringState& state : m_strings) state.selected = kNoFret;
    if (redraw) RedrawMarkers();
}

// Applies the current tool to one cell. String -1, which StringAt gives off the strings, stands
// for the fret's whole column and runs the method once for each string showing that fret.
void CFretControlBar::ClickCell(int string, int fret, bool preview) {
    if (string < -1 || string >= m_stringCount || fret < kOpenString || fret >= m_fretCount) return;
    const int mode = ToolMode();
    if (string == -1) {
        // The fret's column: every string showing it.
        if (mode == 2 || mode == 0) return;
        for (int s = 0; s < m_stringCount; ++s)
            if (m_strings[s].fret == fret) ClickCell(s, fret, preview);
        return;
    }
    StringState& state = m_strings[string];
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    switch (mode) {
    case 1:
        // The scrub hears what the string shows, the marker pressed while it sounds.
        if (state.fret != kNoFret && dc) {
            for (int s = 0; s < m_stringCount; ++s)
                if (m_strings[s].fret != kNoFret) EraseMarker(dc, s, m_strings[s].fret);
            DrawAllMarkers(dc);
        }
        if (state.fret != kNoFret) {
            const int pitch = PitchAt(string, state.fret);
            // The end goes out first, so a pitch still sounding starts afresh.
            SendCellNote(pitch, false);
            SendCellNote(pitch, true);
            if (dc) DrawMarker(dc, string, state.fret, state.colour, state.selected == kNoFret);
        }
        break;
    case 2: {
        // The marker changes before the project does. The former fret is kept because it tells an
        // insertion from a move and names the pitch to silence.
        const int previous = SetShownFret(string, fret);
        if (dc && previous != kNoFret) EraseMarker(dc, string, previous);
        if (preview && previous != kNoFret && previous != fret) SendCellNote(PitchAt(string, previous), false);
        state.pitch = PitchAt(string, fret);
        const COLORREF colour = CurrentNoteColour();
        state.colour = colour;
        if (dc) DrawMarker(dc, string, fret, colour, false);
        // Given back before the edit, which can make the staff view redraw this pane through
        // device contexts of its own. The null keeps the release at the end from running a second
        // time.
        if (dc) ::ReleaseDC(m_hWnd, dc);
        dc = nullptr;
        // An empty string gets a new note; a string showing another fret moves its note.
        bool done = true;
        if (previous == kNoFret)
            done = InsertNoteAt(string, fret);
        else if (previous != fret)
            done = ModifyNoteAt(string, fret);
        if (!done) MessageBeep(0);
        if (preview && previous != fret) SendCellNote(PitchAt(string, fret), true);
        break;
    }
    case 3:
        // A click beside the shown note selects nothing.
        if (state.fret == fret) {
            state.selected = fret;
            if (dc) DrawMarker(dc, string, fret, state.colour, true);
        }
        break;
    case 4: {
        const int previous = SetShownFret(string, kNoFret);
        if (previous != kNoFret) {
            if (dc) EraseMarker(dc, string, previous);
            if (dc) ::ReleaseDC(m_hWnd, dc);
            dc = nullptr;
            if (!DeleteNoteAt(string, fret)) MessageBeep(0);
        }
        if (preview) SendCellNote(PitchAt(string, fret), false);
        break;
    }
    default: break;
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

bool CFretControlBar::InsertNoteAt(int string, int fret) {
    const int pitch = PitchAt(string, fret);
    if (!m_track || !m_view || pitch < 0 || pitch > 127) return false;
    const std::int64_t now = NowTick();
    // Asks for a clip at the now time; a track without clips, or one that yields none there, gets
    // a new one.
    CStream* into = m_track->GetStreamCount() > 0 ? m_track->AddEventAtTime(now << 16, 0, FALSE, 0) : nullptr;
    if (!into) into = CStream::CreateStream(m_track, 1, CStream::kTrackStream);
    if (!into) return false;
    CEvent note(CEvent::NOTE);
    note.SetKey(static_cast<std::uint8_t>(pitch));
    note.SetVelocity(100);
    // The length follows the staff view's entry setting.
    note.SetDuration(m_view->Entry().length);
    note.SetTick(static_cast<std::int32_t>(now));
    // Back to the event's own count from the highest string: of six, index 5 is written as 1.
    note.SetNoteString(static_cast<std::uint8_t>(m_stringCount - string));
    // Sent by the pane, not a view: every view of the project lays the note out, and the pane
    // hears of it through its staff view.
    return CInsertEvent::Execute(into, into->FindEventIndexAtTick(static_cast<std::int32_t>(now), false), note, this) !=
           FALSE;
}

// Gives the note shown on a string a new fret and keeps its time and length. Clip and index come
// from the per-string state and are checked against the clip, since other edits may have shortened
// it.
bool CFretControlBar::ModifyNoteAt(int string, int fret) {
    if (!Valid(string) || fret < kOpenString || fret >= m_fretCount) return false;
    StringState& state = m_strings[string];
    CStream* clip = state.clip;
    const std::int32_t index = state.eventIndex;
    if (!clip || index < 0 || index >= clip->GetEventCount()) return false;
    std::int32_t tick = 0;
    const CEvent* original = clip->GetEventAndTick(index, &tick);
    if (!original || original->GetKind() != CEvent::NOTE) return false;
    CEvent moved = *original;
    moved.SetTick(tick);
    moved.SetKey(static_cast<std::uint8_t>(PitchAt(string, fret)));
    // Keeps the velocity within the seven bits MIDI allows.
    moved.SetVelocity(static_cast<std::uint8_t>(moved.GetVelocity() & 0x7F));
    moved.SetNoteString(static_cast<std::uint8_t>(m_stringCount - string));
    std::int32_t target = -1;
    // The staff update the change brings does not redraw the pane under the edit.
    m_editing = true;
    const BOOL done = CModifyEvent::Execute(clip, index, clip, moved, this, FALSE, &target, nullptr);
    m_editing = false;
    if (!done) return false;
    // The command may file the note at another index; taking that over lets the next edit find the
    // same note.
    if (target >= 0) state.eventIndex = target;
    return true;
}

bool CFretControlBar::DeleteNoteAt(int string, int fret) {
    if (!Valid(string)) return false;
    StringState& state = m_strings[string];
    CStream* clip = state.clip;
    const std::int32_t index = state.eventIndex;
    if (!clip || index < 0 || index >= clip->GetEventCount()) return false;
    const CEvent* event = clip->GetEvent(index);
    // The event has to sound the cell's pitch, which guards against an index that now names a note
    // of another pitch.
    if (!event || event->GetKind() != CEvent::NOTE || event->GetKey() != PitchAt(string, fret)) return false;
    // Only a note the staff view lays out.
    const std::size_t heads = ChordOf(clip, index).size();
    if (heads == 0) return false;
    // Forgotten before the removal, after which the index would name a different event.
    state.clip = nullptr;
    state.eventIndex = -1;
    // Later events of the clip move down one: with index 3 removed, 5 becomes 4.
    for (StringState& other : m_strings)
        if (other.clip == clip && other.eventIndex > index) --other.eventIndex;
    // The chord's last note: the time goes on to the next chord first.
    if (heads == 1) StepToNote(false, -1);
    // ChordOf finds nothing without a view, so m_view is known to be set here.
    auto* doc = dynamic_cast<CQuorvaneDoc*>(m_view->GetDocument());
    return CRemoveEvent::Execute(clip, index, doc ? doc->GetSelection() : nullptr) != FALSE;
}

void CFretControlBar::DeleteSelection() {
    if (!m_view || m_view->IsTransportRunning()) return;
    // Set for the whole run: a staff update in between would clear the strings and with them the
    // selection still to be deleted.
    m_editing = true;
    int count = 0;
    for (int s = 0; s < m_stringCount; ++s) count += m_strings[s].selected != kNoFret;
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    // With events 4 and 7 of a clip selected, 7 goes first and 4 still names the same note.
    for (int n = 0; n < count; ++n) {
        // The selected note latest in its clip first, so that the others keep their indices.
        int best = -1;
        for (int s = 0; s < m_stringCount; ++s)
            if (m_strings[s].selected != kNoFret && (best < 0 || m_strings[s].eventIndex > m_strings[best].eventIndex))
                best = s;
        // The highest index is examined here, so if it is negative none of the remaining selected
        // strings has an event either.
        if (best < 0 || m_strings[best].eventIndex < 0) break;
        const int fret = m_strings[best].selected;
        if (dc && m_strings[best].fret != kNoFret) EraseMarker(dc, best, m_strings[best].fret);
        m_strings[best].fret = kNoFret;
        if (!DeleteNoteAt(best, fret)) MessageBeep(0);
        m_strings[best].selected = kNoFret;
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
    m_editing = false;
}

void CFretControlBar::OnStaffUpdate(int hint) {
    // Moves and selection deletes made here set m_editing and keep their markers; other changes
    // rebuild the strings from the now time. Hint 14 stops after the clearing.
    if (m_editing || !m_track) return;
    ClearAllStrings(true);
    if (hint != 14) ShowNotesAtNow(NowTick());
}

void CFretControlBar::OnButtonDown(UINT flags, int x, int y) {
    ::SetCapture(m_hWnd);
    // Shift keeps the selection so that it can be added to; a running transport keeps it as well.
    if (!(flags & MK_SHIFT) && AnySelected() && !(m_view && m_view->IsTransportRunning())) ClearSelection(true);
    m_dragMoved = false;
    const int string = StringAt(y), fret = FretAt(x);
    // The press cell is kept apart from the last cell: select drags measure from the first, pen
    // and scrub compare with the second.
    m_pointerString = m_dragString = m_lastDragString = string;
    m_pointerFret = m_dragFret = m_lastDragFret = fret;
    ClickCell(string, fret, true);
}

void CFretControlBar::OnDragMove(int string, int fret) {
    const int mode = ToolMode();
    if (mode != 3) {
        // One action per cell entered, not per mouse message.
        if (string == m_lastDragString && fret == m_lastDragFret) return;
        // The pen and the scrub follow the pointer; the eraser does not.
        if (mode != 4) ClickCell(string, fret, true);
    } else if (fret != m_lastDragFret && fret >= kOpenString && fret < m_fretCount) {
        // The selected notes move by the frets the pointer went since the press.
        const int delta = fret - m_dragFret;
        HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
        for (int s = 0; s < m_stringCount; ++s) {
            StringState& state = m_strings[s];
            if (state.selected == kNoFret) continue;
            const int moved = state.selected + delta;
            // A note that would leave the neck stays where it last was while the others move.
            if (moved < kOpenString || moved >= m_fretCount) continue;
            if (dc && state.fret != kNoFret) EraseMarker(dc, s, state.fret);
            // During the drag the notes are moved on the pane and heard, but the project is left
            // alone; OnButtonUp stores the result.
            if (state.fret != kNoFret) SendCellNote(PitchAt(s, state.fret), false);
            state.fret = moved;
            SendCellNote(PitchAt(s, moved), true);
        }
        if (dc) {
            DrawAllMarkers(dc);
            ::ReleaseDC(m_hWnd, dc);
        }
        m_dragMoved = true;
    }
    m_lastDragString = string;
    m_lastDragFret = fret;
}

void CFretControlBar::OnButtonUp(UINT flags, int x, int y) {
    const int mode = ToolMode();
    const int string = StringAt(y), fret = FretAt(x);
    bool clear = false;
    if (::GetCapture() == m_hWnd) {
        // After a drag every note the pane shows is taken as selected where it shows.
        if (m_dragMoved)
            for (int s = 0; s < m_stringCount; ++s) m_strings[s].selected = m_strings[s].fret;
        // Without Shift the selection ends after a drag, or after a release on a string beside its
        // shown note.
        if (mode == 3 && !(flags & MK_SHIFT) && ((Valid(string) && m_strings[string].fret != fret) || m_dragMoved))
            clear = true;
        if (mode == 1) RedrawMarkers();
        m_dragMoved = false;
        ::ReleaseCapture();
    }
    // Ends whatever pen, scrub or drag may have left sounding on the shown cells.
    for (int s = 0; s < m_stringCount; ++s)
        if (m_strings[s].fret != kNoFret) SendCellNote(PitchAt(s, m_strings[s].fret), false);
    // Compared with the press cell: a drag that returns to its starting fret changes nothing in
    // the project.
    if (mode == 3 && fret != m_dragFret && fret >= kOpenString && fret < m_fretCount) {
        // Every selected note goes to the fret its string shows now.
        if (Valid(string)) m_strings[string].selected = fret;
        for (int s = 0; s < m_stringCount; ++s) {
            if (m_strings[s].selected == kNoFret) continue;
            if (!ModifyNoteAt(s, m_strings[s].selected)) MessageBeep(0);
        }
        clear = true;
    }
    if (clear) ClearSelection(true);
    // StringAt gives -1 or an index, so -2 makes the next mouse move count as a new cell and
    // refresh the read-out.
    m_pointerString = -2;
    m_pointerFret = -2;
}

// ---------------------------------------------------------------- MIDI input

bool CFretControlBar::HasInputObserver() { return Shared().observer != nullptr; }

void CFretControlBar::OnInputNoteForAll(const CEvent& note) {
    // A copy of the list: a pane may go away while the others are told.
    const std::vector<CFretControlBar*> bars = Shared().bars;
    // The live list is searched again for each pane, and one that has gone in the meantime is
    // skipped without being touched.
    for (CFretControlBar* bar : bars)
        if (std::find(Shared().bars.begin(), Shared().bars.end(), bar) != Shared().bars.end()) bar->OnInputNote(note);
}

// Goes from the highest string down and takes the first that reaches the pitch and is empty or
// shows a lower fret. With open pitches 59 and 55 on neighbouring strings, pitch 60 gets index 0
// on the first, or 60 - 55 - 1 = 4 on the second if the first already shows index 0.
bool CFretControlBar::PlaceOnFreeString(int pitch, int* string, int* fret, int* previous) {
    for (int s = m_stringCount - 1; s >= 0; --s) {
        const int f = pitch - m_tuning[s] - 1;
        StringState& state = m_strings[s];
        // The last fret is kept free.
        if (pitch < m_tuning[s] || !(state.fret == kNoFret || state.fret < f) || f >= m_fretCount - 1) continue;
        *previous = state.fret;
        state.fret = f;
        state.pitch = pitch;
        *string = s;
        *fret = f;
        return true;
    }
    return false;
}

// Finds a place for a played note, records it and hands back the fret it replaced. With a layout
// that assigns strings by channel the channel decides; otherwise a free string is sought.
bool CFretControlBar::PlaceInputNote(const CEvent& note, int* string, int* fret, int* previous) {
    const int pitch = note.GetKey();
    auto* layout = m_track ? dynamic_cast<CTabLayout*>(m_track->GetTabLayout()) : nullptr;
    const int channel = note.GetChannel();
    if (layout && layout->m_method == CTabLayout::kByChannel) {
        const int base = layout->m_firstChannel;
        const bool skip = layout->m_skipChannel10 != 0;
        const int count = layout->GetStringCount();
        // A skipped channel makes the span one longer. A channel outside the span falls through to
        // the free-string search.
        if (channel >= base && channel <= base + count + (skip ? 1 : 0)) {
            // The channels in order (the drum channel left out when asked), strings 1.. from the
            // base channel on.
            static struct {
                int base = -1, count = -1;
                bool skip = false;
                std::array<int, 16> strings{};
            } table;
            // The table is shared by all panes and rebuilt when base, count or the skip switch
            // differs from the last request.
            if (table.base != base || table.skip != skip || table.count != count) {
                table.base = base;
                table.skip = skip;
                table.count = count;
                table.strings.fill(0);
                // With base 7, six strings and index 9 left out, channels 7, 8, 10, 11, 12 and 13
                // become strings 1 to 6.
                std::vector<int> channels;
                for (int c = 0; c < 16; ++c)
                    if (!(skip && c == 9)) channels.push_back(c);
                const auto at = std::find(channels.begin(), channels.end(), base);
                for (int k = 0; at != channels.end() && k < count && at + k != channels.end(); ++k)
                    table.strings[static_cast<std::size_t>(*(at + k))] = k + 1;
            }
            const int tabString = table.strings[static_cast<std::size_t>(channel & 0x0F)];
            // 0 marks a channel without a string, such as the one left out; the note is then
            // dropped and not placed elsewhere.
            if (tabString < 1 || tabString > count) return false;
            const int sounding = pitch - layout->GetOpenPitch(tabString);
            if (sounding < 0 || sounding > m_fretCount) return false;
            const int s = m_stringCount - tabString;
            const int f = sounding - 1;
            if (!Valid(s) || f < kOpenString || f >= m_fretCount) return false;
            *previous = m_strings[s].fret;
            m_strings[s].fret = f;
            m_strings[s].pitch = pitch;
            *string = s;
            *fret = f;
            return true;
        }
    }
    return PlaceOnFreeString(pitch, string, fret, previous);
}

// Shows a played note while it is held. The state is updated even when the pane is hidden and dc
// is null, so showing the pane again paints the notes still held.
void CFretControlBar::OnInputNote(const CEvent& note) {
    if (note.GetKind() != CEvent::NOTE) return;
    HDC dc = m_hWnd && m_shown ? ::GetDC(m_hWnd) : nullptr;
    if (note.GetVelocity() != 0) {
        CSeq* seq = m_view ? m_view->Layout().Project : nullptr;
        // Without a track or project there is no track colour, and the system highlight colour
        // stands in for it.
        const COLORREF colour =
            m_track && seq ? GetTrackColor(seq->GetTrackIndex(m_trackId), seq) : GetSysColor(COLOR_HIGHLIGHT);
        int string = -1, fret = kNoFret, previous = kNoFret;
        if (PlaceInputNote(note, &string, &fret, &previous)) {
            if (dc && previous != kNoFret) EraseMarker(dc, string, previous);
            m_strings[string].colour = colour;
            if (dc) DrawMarker(dc, string, fret, colour, false);
            ShowNoteInfo(note.GetKey(), fret);
        }
    } else {
        // The note's end clears the string showing its pitch, the highest first.
        for (int s = m_stringCount - 1; s >= 0; --s) {
            StringState& state = m_strings[s];
            if (state.fret == kNoFret || state.pitch != note.GetKey()) continue;
            if (dc) EraseMarker(dc, s, state.fret);
            state.fret = kNoFret;
            state.pitch = -1;
            // One note end clears one string, so a pitch shown on two strings needs two ends.
            break;
        }
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
}
