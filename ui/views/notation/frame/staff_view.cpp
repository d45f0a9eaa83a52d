/*
 * Runs one staff view: commands, mouse and keys change the tool, the note-entry value, the snap or
 * the shown row, and the row is then laid out and painted again. Open must succeed first, since it
 * attaches the shared settings and makes the fonts and staves that later calls read. Mouse input
 * goes through RouteMouse to the current tool, and a change of row start or staves ends in
 * Relayout. Settings are shared between views, so a switch is changed once and posted to the
 * document's staff views. Once m_closing is set, updates and mouse input are ignored.
 */
#include "ui/views/notation/frame/staff_view.h"

#include "ui/views/notation/fret/fret_control_bar.h"

#include <algorithm>
#include <string>
#include <utility>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "model/undo/event_records.h"
#include "interfaces/event_props_dialogs.h"
#include "interfaces/snap_choice.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_pickers.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/midi/ev_view.h"
#include "ui/views/midi/note_props_dlg.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"
#include "ui/views/notation/frame/meter_support.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/views/notation/frame/staff_scroll.h"
#include "ui/views/notation/frame/staff_updates.h"
#include "ui/views/notation/frame/staff_window_data.h"
#include "ui/views/notation/tools/mark_templates.h"
#include "ui/views/notation/tools/staff_tool_draw.h"
#include "ui/views/notation/tools/staff_tool_select.h"

namespace {
// Held without ownership; ChooseSnap does nothing while it is null.
ISnapChoice* g_snapChoice = nullptr;
// The staves never snap coarser than a quarter note.
constexpr std::int32_t kStaffSnapTicksLimit = 960;
}  // namespace

void SetStaffSnapChoice(ISnapChoice* choice) { g_snapChoice = choice; }
ISnapChoice* GetStaffSnapChoice() { return g_snapChoice; }

namespace {
// Every staff view while it exists, in the order they were made.
std::vector<CStaffView*>& LiveStaffViews() {
    // Made on first use. The constructor adds a view and the destructor erases it, so
    // PostStaffViewCommand meets no pointer to a destroyed view here.
    static std::vector<CStaffView*> views;
    return views;
}
}  // namespace

bool CStaffView::IsTransportRunning() const {
    // A callable set on the view answers in place of the shell's transport state; without one the
    // shell is asked.
    return TransportRunning ? TransportRunning() : shell::IsTransportRunning() != FALSE;
}

bool CStaffView::IsTransportRecording() const {
    return TransportRecording ? TransportRecording() : shell::IsTransportRecording() != FALSE;
}

namespace {

// The display point size steps.
constexpr UINT kCmdPointSizeSmaller = 33018;
constexpr UINT kCmdPointSizeLarger = 33019;
constexpr UINT kCmdChooseTracks = 32818;
// "Not enough memory" after an edit that failed.
constexpr UINT kIdsEditFailed = 17146;
constexpr UINT kIdsLoopClipEditFailed = 16256;
// Private messages of the staff views: the now-time highlight (flag, time) and the two duration
// clean-up switches changed.
constexpr UINT kMsgNowHighlight = 0x80C8;
constexpr UINT kMsgDurationFillChanged = 0x80CC;
constexpr UINT kMsgDurationTrimChanged = 0x80CD;
constexpr UINT kMsgResolutionChanged = 0x80CB;
// The staff layout dialog switched the pedal marks on or off.
constexpr UINT kMsgPedalEventsChanged = 0x80CA;

// How often a staff view asked its frame to close (a tool's button-up compares it).
std::uint32_t g_staffCloseRequests = 0;
// The cursors the tools share: refused, move, insert.
constexpr UINT kToolCursors[6] = {1344, 1342, 1343, 1374, 1376, 1375};
// Status texts of the tool commands and of a note value chosen.
constexpr UINT kIdsToolSelect = 16962;
constexpr UINT kIdsToolScrub = 16963;
constexpr UINT kIdsToolDraw = 16964;
constexpr UINT kIdsToolErase = 16965;
constexpr UINT kIdsNoteValue = 16967;
// The mark buttons' status texts, 16968 (lyric) .. 16972 (pedal) in button order.
constexpr UINT kIdsMarkButtonFirst = 16968;
UINT StaffMarkIndex(UINT command) {
    // Command ids after the dynamic button lie one higher than the button order, so one is taken
    // off to keep the index in step with the unbroken run of status texts.
    return command <= kCmdStaffDynamic ? command - kCmdStaffLyric : command - kCmdStaffLyric - 1;
}
// "This note continues a tie: edit the note where it starts."
constexpr UINT kIdsTiedNote = 16620;

void ShowStatusById(UINT id) {
    const std::u16string text = resources::loadString(id);
    commands::ShowStatusText(u"%s", text.c_str());
}

}  // namespace

void CNotationPlayback::PostStaffViewCommand(BOOL flag, std::int32_t time) {
    // Posted rather than sent, so the caller does not wait for the drawing; the time travels in
    // the LPARAM and each view's kMsgNowHighlight handler redraws from it. A view without a window
    // is passed over.
    for (CStaffView* view : LiveStaffViews())
        if (HWND hwnd = view->GetSafeHwnd())
            ::PostMessageW(hwnd, kMsgNowHighlight, flag ? 1 : 0, static_cast<LPARAM>(time));
}

void CNotationPlayback::BroadcastToAll(BOOL clear) { CFretControlBar::BroadcastToAll(clear); }

// Wires messages and commands before there is a window, a document or a tool, so handlers test
// m_staffDoc, m_tool or m_fretPane where they need them. m_view keeps pointers to this object's
// own layout and fonts, and the handlers capture this, so the object must stay at one address.
CStaffView::CStaffView() {
    LiveStaffViews().push_back(this);
    m_view.layout = &m_layout;
    m_view.fonts = &m_fonts;
    m_view.state = this;
    onMessage(WM_KEYDOWN, [this](WPARAM key, LPARAM) { return OnKeyDown(key); });
    onMessage(WM_COMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const UINT id = LOWORD(wParam);
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (id == kCmdPointSizeSmaller || id == kCmdPointSizeLarger) {
            StepPointSize(id == kCmdPointSizeLarger, shift);
            return 0;
        }
        return Default();
    });
    const auto durationChanged = [this](WPARAM, LPARAM) -> LRESULT {
        if (m_staffDoc) {
            // The layout works on its own copy of the settings, so both switches are copied from
            // the shared ones whichever of the two messages arrived.
            m_layout.Settings.DurationFill = m_staffDoc->Settings.DurationFill;
            m_layout.Settings.DurationTrim = m_staffDoc->Settings.DurationTrim;
        }
        Relayout(-1);
        return 0;
    };
    onMessage(kMsgDurationFillChanged, durationChanged);
    onMessage(kMsgResolutionChanged, [this](WPARAM, LPARAM) -> LRESULT {
        if (!m_staffDoc) return 0;
        m_layout.Settings = m_staffDoc->Settings;
        const int r = m_layout.Settings.Resolution;
        if (IStaffViewHost* host = Host()) host->OnStaffResolution(r);
        // A value finer than the staves now show becomes the finest they show.
        if (m_entry.value < (16 >> r)) {
            // Values count thirty-seconds, a quarter being 8. At resolution 1 a sixteenth, value
            // 2, is below 16 >> 1 = 8 and becomes 8 >> 1 = 4, an eighth. The finest value itself
            // passes through here too, which strips its dot or triplet, as neither is offered
            // there.
            m_entry.offset = 0;
            m_entry.dotted = false;
            m_entry.gridBase = 32;
            m_entry.value = 8 >> r;
            m_snapTicks = EntrySnapTicks(-1);
            m_snapActive = m_snapTicks >= 2;
            if (m_tool) m_tool->OnActivate(this);
            ShowSnapLength();
        }
        // Rounds the length to the resolution's grid and shows the dot when that is longer than
        // the value. With 960 ticks per quarter and resolution 1 the grid is 480: a length of 720
        // gives (240 + 720) / 480 = 2 steps, or 8 thirty-seconds, and a value of 6 is below that.
        // A plain eighth gives 1 step, 4 against 4, and shows none.
        const std::int32_t q = m_layout.Settings.TicksPerQuarter;
        const std::int32_t steps = ((q >> (r + 1)) + m_entry.length) / std::max(q >> r, 1);
        m_entry.showDot = static_cast<std::uint16_t>(m_entry.value) < static_cast<std::uint16_t>(steps << (3 - r));
        Relayout(-1);
        return 0;
    });
    onMessage(kMsgDurationTrimChanged, durationChanged);
    onMessage(kMsgPedalEventsChanged, [this](WPARAM, LPARAM) -> LRESULT {
        TakeSharedSwitches();
        Relayout(-1);
        if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd()) parent->Invalidate(FALSE);
        return 0;
    });
    onMessage(kMsgNowHighlight, [this](WPARAM flag, LPARAM time) -> LRESULT {
        if (!m_staffDoc || !GetSafeHwnd()) return 0;
        CClientDC dc(this);
        POINT old{};
        // The drawing works in layout coordinates, so the origin is moved by the scroll offsets
        // and put back before the DC is released.
        SetWindowOrgEx(dc.GetSafeHdc(), m_paint.scrollX, m_paint.scrollY, &old);
        // INT_MAX stands for the side that has no time: lighting up passes it as the old time,
        // switching off as the new one.
        if (flag)
            notation::RedrawForNowTime(m_view, m_paint, dc.GetSafeHdc(), INT_MAX, time, false, false);
        else
            notation::RedrawForNowTime(m_view, m_paint, dc.GetSafeHdc(), time, INT_MAX, true, false);
        SetWindowOrgEx(dc.GetSafeHdc(), old.x, old.y, nullptr);
        return 0;
    });
    onMessage(WM_HSCROLL, [this](WPARAM wParam, LPARAM) -> LRESULT {
        ScrollHorizontally(LOWORD(wParam), static_cast<std::int16_t>(HIWORD(wParam)));
        return 0;
    });
    onMessage(WM_VSCROLL, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        ScrollVertically(LOWORD(wParam), static_cast<std::int16_t>(HIWORD(wParam)));
        return Default();
    });
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEMOVE, WM_LBUTTONUP, WM_CANCELMODE}) {
        onMessage(message, [this, message](WPARAM wParam, LPARAM lParam) -> LRESULT {
            // The handle is read before the tool runs. If the edit destroyed the view, neither
            // Default nor any member may be touched afterwards, and only this local copy can tell.
            const HWND self = GetSafeHwnd();
            // A press ends the coupling ChooseValue sets up: from here AdjustSnapToEntry only
            // refines the snap length and no longer replaces it with the value's own.
            if (message == WM_LBUTTONDOWN) m_snapFollowsValue = FALSE;
            RouteMouse(message, wParam, lParam);
            // A tool whose edit failed closed the view's frame: the view is gone.
            if (!::IsWindow(self)) return 0;
            return Default();
        });
    }
    for (const UINT id : {kCmdStaffToolSelect, kCmdStaffToolScrub, kCmdStaffToolErase, kCmdStaffToolDraw}) {
        onCommand(id, [this, id] { SelectTool(id); });
        onUpdateCommandUI(id, [this, id](CCmdUI* ui) {
            ui->Enable(TRUE);
            // The check mark follows the tool object itself and not m_toolKind, which
            // LoadWindowData may leave naming a tool that could not be made.
            const bool current = (id == kCmdStaffToolErase && dynamic_cast<CStaffToolErase*>(m_tool.get())) ||
                                 (id == kCmdStaffToolScrub && dynamic_cast<CStaffToolScrub*>(m_tool.get())) ||
                                 (id == kCmdStaffToolDraw && dynamic_cast<CStaffToolDraw*>(m_tool.get())) ||
                                 (id == kCmdStaffToolSelect && dynamic_cast<CStaffToolSelect*>(m_tool.get()));
            ui->SetCheck(current ? 1 : 0);
        });
    }
    for (const UINT id : {kCmdStaffDurationFill, kCmdStaffDurationTrim}) {
        onCommand(id, [this, id] { ToggleDurationSwitch(id == kCmdStaffDurationTrim); });
        onUpdateCommandUI(id, [this, id](CCmdUI* ui) {
            ui->Enable(TRUE);
            const bool on = m_staffDoc && (id == kCmdStaffDurationTrim ? m_staffDoc->Settings.DurationTrim
                                                                  : m_staffDoc->Settings.DurationFill);
            ui->SetCheck(on ? 1 : 0);
        });
    }
    onCommand(kCmdChooseTracks, [this] { ChooseTracks(); });
    RegisterTablatureCommands();
    for (UINT id = kCmdStaffValueWhole; id <= kCmdStaffValueThirtySecond; ++id) {
        // The ids run in order from whole to thirty-second, so the distance from the first is the
        // power of two that divides a whole note: 2 is a quarter, 5 a thirty-second.
        const std::int32_t exponent = static_cast<std::int32_t>(id - kCmdStaffValueWhole);
        onCommand(id, [this, exponent] { ChooseValue(exponent); });
        onUpdateCommandUI(id, [this, exponent](CCmdUI* ui) {
            // Resolution 0 allows exponents up to 2, a quarter, and resolution 3 up to 5, a
            // thirty-second; finer values cannot be shown and are greyed.
            ui->Enable(exponent <= m_layout.Settings.Resolution + 2 ? TRUE : FALSE);
            ui->SetCheck(PaletteExponent() == exponent ? 1 : 0);
        });
    }
    onCommand(kCmdStaffSnap, [this] {
        // Shift opens the choice instead, unless N is held with it.
        if ((::GetKeyState(VK_SHIFT) & 0x8000) && !(::GetKeyState('N') & 0x8000))
            ChooseSnap(nullptr);
        else
            ToggleSnap();
    });
    onUpdateCommandUI(kCmdStaffSnap, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_snapActive ? 1 : 0);
    });
    onCommand(kCmdStaffSnapSettings, [this] { ChooseSnap(nullptr); });
    onUpdateCommandUI(kCmdStaffSnapSettings, [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(CFretControlBar::kShowHideCommand, [this] {
        if (m_fretPane) m_fretPane->ToggleShown();
    });
    onCommand(CFretControlBar::kHiLoCommand, [] { CFretControlBar::SetFretboardHiLo(!CFretControlBar::IsFretboardHiLo()); });
    onUpdateCommandUI(CFretControlBar::kHiLoCommand, [](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(CFretControlBar::IsFretboardHiLo() ? 1 : 0);
    });
    for (UINT id = CFretControlBar::kFirstTextureCommand; id <= CFretControlBar::kLastTextureCommand; ++id) {
        onCommand(id, [id] { CFretControlBar::SetFretboardTexture(CFretControlBar::TextureOfCommand(id)); });
        onUpdateCommandUI(id, [id](CCmdUI* ui) {
            ui->Enable(TRUE);
            ui->SetRadio(CFretControlBar::FretboardTexture() == CFretControlBar::TextureOfCommand(id));
        });
    }
    onCommand(CFretControlBar::kPreviousChordCommand, [this] {
        if (m_fretPane) m_fretPane->StepChord(true);
    });
    onCommand(CFretControlBar::kNextChordCommand, [this] {
        if (m_fretPane) m_fretPane->StepChord(false);
    });
    for (const UINT id : {CFretControlBar::kPreviousChordCommand, CFretControlBar::kNextChordCommand})
        onUpdateCommandUI(id, [this](CCmdUI* ui) { ui->Enable(m_fretPane && !IsTransportRunning()); });
    onCommand(CFretControlBar::kChooseTrackCommand, [this] {
        if (m_fretPane) m_fretPane->ChooseTrack();
    });
    onUpdateCommandUI(CFretControlBar::kChooseTrackCommand,
                      [this](CCmdUI* ui) { ui->Enable(m_fretPane && m_fretPane->CanChooseTrack()); });
    onUpdateCommandUI(CFretControlBar::kShowHideCommand, [this](CCmdUI* ui) {
        ui->Enable(m_fretPane != nullptr);
        ui->SetCheck(m_fretPane && m_fretPane->IsShown() ? 1 : 0);
    });
    onCommand(kCmdStaffDot, [this] { ToggleDot(); });
    onUpdateCommandUI(kCmdStaffDot, [this](CCmdUI* ui) {
        // No dot on the finest value the resolution shows.
        const std::int32_t e = PaletteExponent();
        ui->Enable(e != -1 && e != m_layout.Settings.Resolution + 2 ? TRUE : FALSE);
        ui->SetCheck(m_entry.dotted ? 1 : 0);
    });
    onCommand(kCmdStaffTriplet, [this] { ToggleTriplet(); });
    onUpdateCommandUI(kCmdStaffTriplet, [this](CCmdUI* ui) {
        // No whole-note triplet, none on the finest value.
        const std::int32_t e = PaletteExponent();
        ui->Enable(e != -1 && e != 0 && e != m_layout.Settings.Resolution + 2 ? TRUE : FALSE);
        ui->SetCheck(m_entry.gridBase == 48 ? 1 : 0);
    });
    onUpdateCommandUI(kCmdChooseTracks, [](CCmdUI* ui) { ui->Enable(TRUE); });
    for (const UINT id : {kCmdStaffLyric, kCmdStaffChord, kCmdStaffDynamic, kCmdStaffHairpin, kCmdStaffPedal}) {
        onCommand(id, [this, id] { SelectMarkButton(id); });
        onUpdateCommandUI(id, [this, id](CCmdUI* ui) {
            // Pedal marks are entered only where the staves show them.
            ui->Enable(id != kCmdStaffPedal || m_layout.Settings.ShowPedalEvents ? TRUE : FALSE);
            ui->SetCheck(StaffMarkCommandOfKind(PaletteKind()) == id ? 1 : 0);
        });
    }
    // The point-size commands from the frame's toolbar (the view's own WM_COMMAND above takes
    // those sent to it directly).
    for (const UINT id : {kCmdPointSizeSmaller, kCmdPointSizeLarger}) {
        onCommand(id, [this, id] {
            StepPointSize(id == kCmdPointSizeLarger, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        });
        onUpdateCommandUI(id, [this, id](CCmdUI* ui) { ui->Enable(CanStepPointSize(id == kCmdPointSizeLarger)); });
    }
    // A right press during a left drag switches the tool to its alternative pitch mode; its
    // button-up is swallowed.
    onMessage(WM_RBUTTONDOWN, [this](WPARAM flags, LPARAM) -> LRESULT {
        if (m_tool && ::GetCapture() && (flags & MK_LBUTTON)) {
            m_tool->SetAltMode();
            m_swallowRButtonUp = true;
            return 0;
        }
        // A press outside a drag clears a mark left by an earlier one, so that its own button-up
        // can open the menu.
        m_swallowRButtonUp = false;
        return Default();
    });
    // A view closed during a drag (the project closed mid-drag) ends the drag first, without an
    // edit.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        EndDrag(kStaffToolCancel);
        return Default();
    });
    onMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
        if (m_tool && !m_closing) m_tool->OnStaffTimer(this, id);
        return 0;
    });
    onMessage(WM_KEYUP, [this](WPARAM key, LPARAM) -> LRESULT {
        // Pairs with the 1 that OnKeyDown passes when Ctrl goes down, so the tool hears of both
        // changes even while the mouse rests.
        if (key == VK_CONTROL && m_tool) m_tool->OnStaffControlKey(this, 0);
        return Default();
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM point) -> LRESULT {
        if (m_swallowRButtonUp) {
            m_swallowRButtonUp = false;
            return 0;
        }
        // While this view holds the capture a drag is still going on, and no menu may open over
        // it.
        if (::GetCapture() != GetSafeHwnd()) OnContextMenuAt(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
        return 0;
    });
    onMessage(WM_CONTEXTMENU, [this](WPARAM, LPARAM point) -> LRESULT {
        // This message carries screen coordinates, whereas the button-up above already has client
        // ones.
        POINT p{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
        ::ScreenToClient(GetSafeHwnd(), &p);
        OnContextMenuAt(p);
        return 0;
    });
    onMessage(WM_SIZE, [this](WPARAM, LPARAM) -> LRESULT {
        // The default handling runs first, then the row is fitted to the new width. OnDraw reads
        // the first measure and the width afresh, so m_paint need not be updated here.
        const LRESULT result = Default();
        if (m_staffDoc && !m_closing) m_layout.LayoutRow(-1, MeasureOfTick(m_startTime), ClientWidth());
        return result;
    });
}

CStaffView::~CStaffView() {
    // Leaves the list first, so no highlight is posted to a view being taken down. The detach
    // depends on m_attached and not on m_staffDoc, because Open sets it as soon as it has asked
    // for the shared settings, even when it fails later.
    std::erase(LiveStaffViews(), this);
    m_fonts.Delete();
    if (m_measureDC) DeleteDC(m_measureDC);
    if (m_attached) notation::DetachStaffDoc(this);
}

// Prepares the view in a fixed order: settings, measuring DC, fonts, font metrics, staves, layout,
// scroll bars. Each step reads what the earlier ones left. A failure returns FALSE with the part
// already made still in place; the destructor releases it, and OnInitialUpdate closes the view.
BOOL CStaffView::Open(CQuorvaneDoc* document, std::unique_ptr<notation::TrackSet> tracks) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq || !tracks || tracks->empty() || notation::MeterMapUnsupported(seq)) return FALSE;
    m_document = document;
    m_staffDoc = notation::AttachStaffDoc(this, document);
    m_attached = true;
    if (!m_staffDoc) return FALSE;
    m_displayPointSize = notation::InitialDisplayPointSize(m_staffDoc->Settings);
    m_layout.Settings = m_staffDoc->Settings;
    m_layout.Project = seq;
    m_measureDC = CreateCompatibleDC(nullptr);
    if (!m_measureDC || !m_fonts.Create(m_layout.Settings, m_measureDC, m_displayPointSize)) return FALSE;
    m_layout.TakeFontMetrics(m_fonts);
    m_layout.Fonts = &m_fonts;
    m_layout.MeasureDC = m_measureDC;
    for (int i = 0; i < 6; ++i)
        if (!m_cursors[i]) m_cursors[i] = LoadCursorW(nullptr, MAKEINTRESOURCEW(kToolCursors[i]));
    // The note-entry defaults: a quarter of the staff settings' length, channel 1, velocity 100.
    m_entry = NoteEntry{};
    m_entry.length = m_layout.Settings.TicksPerQuarter;
    m_snapActive = m_snapOn;

    // The row opens at the start of the now time's measure (whole ticks, as the view keeps every
    // time).
    const std::int32_t nowTicks = std::max(seq->GetNowWholeTicks(), 0);
    m_paint.nowTime = nowTicks;
    std::int32_t start = 0;
    // Asks for beat 1, tick 0 of the measure: with the now time in the middle of measure 5, the
    // row still begins at that measure's first tick.
    seq->GetMeterMap()->MbtToTicks(&start, MeasureOfTick(nowTicks), 1, 0);
    m_startTime = start;
    m_layout.ClipBeforeFirstMeasure = 1;
    SetHorizontalScroll(MeasureOfTick(m_startTime));
    m_layout.BuildStaves(std::move(tracks));
    // An empty result would leave a view without staves, so opening fails instead.
    if (!m_layout.GetTrackSet() || m_layout.GetTrackSet()->empty()) return FALSE;
    if (!Relayout(-1)) return FALSE;
    // The scroll range comes from the layout's TotalHeight, so it is set after the row has been
    // laid out.
    SetVerticalScroll(0);
    if (m_fretPane) m_fretPane->SetTrack(-1);
    return TRUE;
}

std::int32_t CStaffView::MeasureOfTick(std::int32_t tick) const {
    CMeterMap* meters = m_layout.Project ? m_layout.Project->GetMeterMap() : nullptr;
    // Measures count from 1. A negative tick is read as 0, and without a project the answer is 1,
    // so callers get a usable measure number in each case.
    return meters ? std::max(meters->TicksToMeasure(std::max(tick, 0)), 1) : 1;
}

std::int32_t CStaffView::EndMeasure() const {
    return m_layout.Project ? MeasureOfTick(m_layout.Project->GetMaxTrackEnd()) : 1;
}

std::int32_t CStaffView::ClientWidth() const {
    RECT r{};
    if (GetSafeHwnd()) GetClientRect(&r);
    // At least 1, so that a view without a window, or one shrunk to nothing, still hands the
    // layout a positive width.
    return std::max<std::int32_t>(r.right - r.left, 1);
}

// Lays the row out again from m_startTime, for one track or with -1 for all. The start time and
// the clip flag must be set before the call. It returns FALSE while another layout is running, and
// then nothing is repainted, so callers stop there.
BOOL CStaffView::Relayout(std::int32_t trackId) {
    m_layout.ViewStartTick = m_startTime;
    if (m_layout.LayoutRow(trackId, MeasureOfTick(m_startTime), ClientWidth()) == notation::kLayoutBusy) return FALSE;
    // The now-time follow converts times before the next paint: it needs the new row's start.
    m_paint.firstMeasure = m_layout.FirstMeasure;
    m_paint.width = ClientWidth();
    if (GetSafeHwnd()) Invalidate(FALSE);
    return TRUE;
}

void CStaffView::SetTrackSet(std::unique_ptr<notation::TrackSet> tracks) {
    // The set is handed over to the layout. The pane, the host and the scroll position are touched
    // only after a layout that ran, as they would otherwise go by rows that were never laid out.
    m_layout.BuildStaves(std::move(tracks));
    if (!Relayout(-1)) return;
    if (m_fretPane) m_fretPane->SetTrack(-1);
    if (IStaffViewHost* host = Host()) host->OnStaffTracksChanged();
    SetVerticalScroll(0);
    if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd()) parent->Invalidate(FALSE);
}

void CStaffView::ChooseTracks() {
    auto* project = m_document ? m_document : dynamic_cast<CQuorvaneDoc*>(GetDocument());
    if (!project) return;
    // The dialog starts with the shown positions ticked and changes this same set in place, so
    // after OK it holds the answer.
    CSet<std::int32_t> positions;
    if (const notation::TrackSet* shown = m_layout.GetTrackSet())
        for (const auto& entry : *shown) positions.Add(entry.first);
    CPickTracksDlg dialog(&positions, project, this);
    if (dialog.DoModal() != IDOK) return;
    auto picked = std::make_unique<notation::TrackSet>();
    for (int i = 0; i < positions.GetCount(); ++i) {
        std::int32_t position = positions.GetAt(i);
        // The row past the last track asks for a new track at the end.
        if (const std::int32_t count = project->GetTrackCount(FALSE); position >= count) {
            if (FAILED(InsertMidiTrackAt(project, count, FALSE, -1))) return;
            position = count;
        }
        // A position that leads to no track gives up the whole choice: the view keeps its present
        // staves, though a track inserted above remains in the project.
        CTrack* track = position < project->GetTrackCount(FALSE)
                            ? project->GetTrackById(project->GetTrackIdAt(position, FALSE))
                            : nullptr;
        if (!track) return;
        (*picked)[position] = track;
    }
    // Nothing picked: the view keeps its staves rather than showing none.
    if (picked->empty()) return;
    SetTrackSet(std::move(picked));
}

IStaffViewHost* CStaffView::Host() const {
    // Null before the window exists or when the frame does not implement the interface, so each
    // caller tests the result before telling it anything.
    return GetSafeHwnd() ? dynamic_cast<IStaffViewHost*>(GetParentFrame()) : nullptr;
}

std::unique_ptr<notation::TrackSet> CStaffView::TracksOfActiveView() const {
    auto set = std::make_unique<notation::TrackSet>();
    CDocument* document = GetDocument();
    auto* project = dynamic_cast<CQuorvaneDoc*>(document);
    CSeq* seq = project ? project->GetSeq() : nullptr;
    CSet<std::int32_t> ids;
    // Returns an empty set, never null, when there is no project or no active view answers.
    // OnInitialUpdate hands that to Open, which refuses it.
    if (!seq || !AskDocAppView(document, &ids, TRUE)) return set;
    for (int i = 0; i < ids.GetCount(); ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(ids.GetAt(i), &track)) || !track) continue;
        const std::int32_t position = seq->GetTrackIndex(ids.GetAt(i));
        if (position >= 0) (*set)[position] = track;
    }
    return set;
}

void CStaffView::OnInitialUpdate() {
    // A second call finds the settings attached and does nothing, so an open view is not set up
    // twice.
    if (m_staffDoc || m_closing) return;
    auto* project = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    if (!Open(project, TracksOfActiveView())) {
        RequestClose();
        return;
    }
    // The tool is chosen before the value, because setting the value activates the current tool
    // again with the new entry.
    if (!m_tool) SelectTool(kCmdStaffToolDraw);
    // 2 is the quarter: 32 >> 2 = 8 thirty-seconds.
    SelectValueButton(2);
    if (IStaffViewHost* host = Host()) host->OnStaffResolution(m_layout.Settings.Resolution);
    if (IStaffViewHost* host = Host()) {
        host->OnStaffPointSize(m_displayPointSize);
        host->OnStaffTracksChanged();
    }
}

void CStaffView::ShowTracksOfActiveView() {
    if (!m_staffDoc) return;
    auto tracks = TracksOfActiveView();
    // An empty answer leaves the staves as they are, since a view must always show at least one
    // track.
    if (!tracks->empty()) SetTrackSet(std::move(tracks));
}

int CStaffView::HitTest(std::int32_t x, std::int32_t y, notation::StaffHit* hit, bool findExisting,
                        bool altMode, bool snap) const {
    if (!hit) return notation::kHitNothing;
    RECT client{};
    if (GetSafeHwnd()) GetClientRect(&client);
    notation::StaffHitArea area;
    area.scrollX = m_paint.scrollX;
    area.scrollY = m_paint.scrollY;
    area.width = client.right;
    area.height = client.bottom;
    // 0 asks for no snapping at all and 1 for whole ticks. With m_snapTicks at 240, snap true
    // gives 240 while snapping is active and 1 while it is off.
    const std::int32_t snapLength = snap ? (m_snapActive ? m_snapTicks : 1) : 0;
    // The pen looks for places of the palette's kind, every other tool for note places.
    const std::uint8_t wanted = m_tool && m_tool->UsesPaletteKind() ? PaletteKind() : std::uint8_t{CEvent::NOTE};
    return notation::HitTestNotes(m_view, area, MeasureOfTick(m_startTime), x, y, findExisting, altMode, snapLength,
                                  hit, wanted, m_entry.gridBase);
}

// Gives the widest grid on which both the onset and the value fall. The units are bits in
// thirty-seconds and the lowest one set decides; or-ing in 8 limits the result to a quarter. With
// 960 ticks per quarter a dotted eighth is 6 = 4 + 2, so its lowest bit is 2 and the grid 240
// ticks; on the triplet grid that becomes 160.
std::int32_t CStaffView::EntrySnapTicks(std::int32_t units) const {
    const std::int32_t thirtySecond = m_layout.Settings.TicksPerQuarter / 8;
    if (units == -1) units = (m_entry.offset | 8) | m_entry.value;
    std::int32_t lowest = 8;
    for (std::int32_t bit = 1; bit < 8; bit <<= 1)
        if (units & bit) {
            lowest = bit;
            break;
        }
    // Lengths here are kept to 16 bits, the same width in which PickUpEntry compares them.
    std::int32_t ticks = static_cast<std::uint16_t>(thirtySecond * lowest);
    if (m_entry.gridBase != 32) ticks = static_cast<std::uint16_t>(ticks * 2 / 3);
    return ticks;
}

void CStaffView::AdjustSnapToEntry() {
    // After a value chosen from the palette the snap simply becomes that value's grid.
    if (m_snapFollowsValue) {
        m_snapTicks = EntrySnapTicks(-1);
        return;
    }
    const std::int32_t thirtySecond = std::max(m_layout.Settings.TicksPerQuarter / 8, 1);
    // Otherwise the snap only gets finer. With 960 ticks per quarter and a snap of 960, n is 8; a
    // picked eighth of value 4 is shorter, so the snap drops to 480. An onset of 2 within the
    // quarter then brings it down to 240, so that the note's own place stays reachable.
    std::int32_t n = (m_snapActive ? m_snapTicks : 1) / thirtySecond;
    if (m_entry.gridBase != 32) n = n * 3 / 2;
    const std::int32_t r = m_entry.offset % 8;
    if (n > m_entry.value) m_snapTicks = EntrySnapTicks(-1);
    if (r != 0 && r < n) m_snapTicks = EntrySnapTicks(r);
}

void CStaffView::ApplyEntryValue() {
    const std::int32_t thirtySecond = m_layout.Settings.TicksPerQuarter / 8;
    // Exponent 3 gives 32 >> 3 = 4 thirty-seconds, 480 ticks at 960 per quarter; dotted it is 4 /
    // 2 * 3 = 6 and 720 ticks, and as a triplet 480 * 2 / 3 = 320.
    m_entry.value = 32 >> m_entryExponent;
    m_entry.length = thirtySecond * m_entry.value;
    m_entry.showDot = false;
    if (m_entry.dotted) {
        // Halving comes first, so a value of 1 would turn into 0: a thirty-second must not arrive
        // here dotted. ChooseValue clears the dot, and PickUpEntry's rules pair none with exponent
        // 5.
        m_entry.value = m_entry.value / 2 * 3;
        m_entry.length = thirtySecond * m_entry.value;
    }
    if (m_entry.gridBase == 48) m_entry.length = m_entry.length * 2 / 3;
    // The snap is settled before the tool is activated, so the tool sees a consistent value,
    // length and grid.
    AdjustSnapToEntry();
    if (m_tool) m_tool->OnActivate(this);
    ShowEntryLength();
    ShowStatusById(kIdsNoteValue);
}

void CStaffView::ChooseValue(std::int32_t exponent) {
    // Dot, onset and triplet grid are cleared before the button is set, because ApplyEntryValue
    // computes length and snap from them.
    m_entry.dotted = false;
    m_entry.offset = 0;
    m_snapFollowsValue = TRUE;
    m_entry.gridBase = 32;
    SelectValueButton(exponent);
}

void CStaffView::ShowEntryLength() {
    if (IStaffViewHost* host = Host()) host->OnStaffEntryLength(m_entry.length);
    ShowSnapLength();
}

void CStaffView::ChooseResolution(int resolution) {
    // Resolutions run from 0 to 3. Choosing the current one does nothing, which spares the saving
    // and a relayout of every staff view.
    if (!m_staffDoc || resolution < 0 || resolution > 3 || resolution == m_staffDoc->Settings.Resolution) return;
    // Only the shared settings change here. This view takes them over as the others do, when the
    // message posted below reaches its handler.
    SetResolution(m_staffDoc->Settings, resolution);
    SaveStaffViewSettings(m_staffDoc->Settings);
    CDocument* document = GetDocument();
    if (!document) {
        ::PostMessageW(GetSafeHwnd(), kMsgResolutionChanged, 0, 0);
        return;
    }
    for (CView* other : document->GetViews())
        if (auto* staff = dynamic_cast<CStaffView*>(other); staff && staff->GetSafeHwnd())
            ::PostMessageW(staff->GetSafeHwnd(), kMsgResolutionChanged, 0, 0);
}

void CStaffView::UpdatePositionReadout(bool snap) {
    IStaffViewHost* host = Host();
    if (!host || !GetSafeHwnd()) return;
    POINT p{};
    ::GetCursorPos(&p);
    // The ruler is a separate window above the staves, so the window under the pointer tells
    // whether it is there. The height is then set to 0, as only the time matters, and no pitch is
    // shown.
    const bool overRuler = m_ruler && ::WindowFromPoint(p) == m_ruler;
    ::ScreenToClient(GetSafeHwnd(), &p);
    if (overRuler) p.y = 0;
    notation::StaffHit hit;
    const int code = HitTest(p.x, p.y, &hit, false, false, snap);
    // Where the hit test finds no place, the row's start time is shown.
    std::int32_t time = m_startTime;
    std::int32_t pitch = -1;
    if (code == notation::kHitNotePlace) {
        time = hit.Event.GetTick();
        if (!overRuler) pitch = hit.Event.GetKey();
    } else if (code == notation::kHitPitchRefused) {
        time = hit.Event.GetTick();
    }
    ShowPosition(time, pitch, hit);
}

void CStaffView::ShowPositionTime(std::int32_t time) { ShowPosition(time, -1, notation::StaffHit{}); }

void CStaffView::ShowPositionText(const CString& text) {
    IStaffViewHost* host = Host();
    if (!host) return;
    // Neither value can come from a real position, so the next ShowPosition differs from them and
    // replaces this text.
    m_shownTime = INT_MIN;
    m_shownPitch = INT_MIN;
    host->OnStaffPosition(text);
}

void CStaffView::ShowPosition(std::int32_t time, std::int32_t pitch, const notation::StaffHit& hit) {
    IStaffViewHost* host = Host();
    if (!host) return;
    // Mouse moves that stay on the same time and pitch end here, without formatting the text
    // again.
    if (time == m_shownTime && pitch == m_shownPitch) return;
    m_shownTime = time;
    m_shownPitch = pitch;
    auto* project = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    CString text = CPropTime(project, time, 0, INT_MAX, FALSE).Format();
    // A pitch of -1 means time only. From 0 up the line carries time, spelled name and number, the
    // number in brackets.
    if (pitch >= 0) {
        // Spelled with the key shown on the staff there; a percussion staff names plain keys.
        std::int32_t key = 0;
        if (hit.Measure >= 0 && hit.Measure < notation::kMaxMeasures && hit.Staff >= 0 &&
            hit.Staff < m_layout.StaffCount && m_layout.Staves[hit.Staff].clef < notation::kClefPercussionOneLine)
            key = m_layout.Measures[hit.Measure].staffKeys[hit.Staff].key;
        CString line;
        line.Format(u"%s  %s (%d)", text.GetString(), CPropPitch(pitch, key, 0, 127).Format().GetString(), pitch);
        text = line;
    }
    host->OnStaffPosition(text);
}

void CStaffView::ShowSnapLength() {
    // Sends two things: the length in force, 1 tick when snapping is inactive, and the user's
    // switch. m_snapOn is what the user chose and what is saved; m_snapActive is what placing goes
    // by, and PickUpEntry or a new resolution may change it alone.
    if (IStaffViewHost* host = Host()) host->OnStaffSnapLength(m_snapActive ? m_snapTicks : 1, m_snapOn);
}

void CStaffView::ChooseSnap(const POINT* position) {
    ISnapChoice* choice = GetStaffSnapChoice();
    if (!choice) return;
    // The choice works on copies, so a cancelled dialog leaves the snap untouched.
    std::int32_t ticks = m_snapTicks;
    BOOL enabled = m_snapActive;
    if (!choice->RunSnapChoice(dynamic_cast<IProjectDocument*>(GetDocument()), 4, -1, position, TRUE, this, &ticks,
                               &enabled))
        return;
    // Kept between 1 tick and the limit: 0 becomes 1 and 1920 becomes 960.
    m_snapTicks = std::max<std::int32_t>(ticks, 1);
    if ((enabled ? m_snapTicks : 1) > kStaffSnapTicksLimit) m_snapTicks = kStaffSnapTicksLimit;
    // A confirmed choice always snaps.
    m_snapOn = TRUE;
    m_snapActive = TRUE;
    ShowSnapLength();
}

void CStaffView::ToggleSnap() {
    // Both flags move together here, which brings them into step again after a pick-up has changed
    // only the active one.
    m_snapActive = !m_snapActive;
    m_snapOn = m_snapActive;
    if (m_tool) m_tool->OnActivate(this);
    ShowSnapLength();
}

void CStaffView::SetEntryLength(std::int32_t ticks) {
    // A length of zero or less is refused, and the readout is written again so that it shows the
    // length still in force.
    if (ticks <= 0) {
        ShowEntryLength();
        return;
    }
    m_entry.length = ticks;
    ShowEntryLength();
}

// Shared end of the dot and triplet switches. The onset is cleared before the grid is computed,
// because EntrySnapTicks(-1) mixes it in. Unlike AdjustSnapToEntry, this replaces the snap even
// after a press has uncoupled it.
void CStaffView::AfterEntryChange() {
    m_entry.showDot = false;
    m_entry.offset = 0;
    m_snapTicks = EntrySnapTicks(-1);
    if (m_tool) m_tool->OnActivate(this);
    ShowEntryLength();
    ShowStatusById(kIdsNoteValue);
}

void CStaffView::ToggleDot() {
    const std::int32_t thirtySecond = m_layout.Settings.TicksPerQuarter / 8;
    // Dot and triplet exclude each other, so the plain grid is restored first.
    m_entry.gridBase = 32;
    m_entry.dotted = !m_entry.dotted;
    // Up by half and back again: a quarter goes from 8 to 12 thirty-seconds, or 960 to 1440 ticks,
    // and 12 * 2 / 3 brings it back to 8.
    m_entry.value = m_entry.dotted ? (m_entry.value * 3) >> 1 : m_entry.value * 2 / 3;
    m_entry.length = thirtySecond * m_entry.value;
    AfterEntryChange();
}

void CStaffView::ToggleTriplet() {
    const std::int32_t thirtySecond = m_layout.Settings.TicksPerQuarter / 8;
    m_entry.gridBase = m_entry.gridBase == 48 ? 32 : 48;
    // A dot is taken off first, so that a dotted quarter of 12 becomes a triplet quarter of 8 and
    // not of 12.
    if (m_entry.dotted) {
        m_entry.value = m_entry.value * 2 / 3;
        m_entry.dotted = false;
    }
    m_entry.length = thirtySecond * m_entry.value;
    // Only the length shrinks; the value keeps the written note. A triplet quarter stays at 8
    // while its length is 960 * 2 / 3 = 640 ticks.
    if (m_entry.gridBase == 48) m_entry.length = m_entry.length * 2 / 3;
    AfterEntryChange();
}

void CStaffView::SelectValueButton(std::int32_t exponent) {
    // A number outside whole to thirty-second is brought to the nearer end before it is used as a
    // shift.
    m_entryExponent = std::clamp(exponent, 0, 5);
    m_paletteButton = MakeStaffValueButton(m_entryExponent);
    ApplyEntryValue();
}

void CStaffView::SelectMarkButton(UINT command) {
    std::unique_ptr<CStaffPaletteButton> button = MakeStaffMarkButton(command);
    // A command that makes no button leaves the palette as it was. The entry value is not touched,
    // so it is still there when a note value is chosen again.
    if (!button) return;
    m_paletteButton = std::move(button);
    ShowStatusById(kIdsMarkButtonFirst + StaffMarkIndex(command));
}

void CStaffView::PickUpEntry(int kind, const notation::StaffHit& hit) {
    // Takes the note under the pointer, or only its place, as the model for the next entry. The
    // onset comes first because both branches compute the snap grid from it.
    m_entry.offset = static_cast<std::uint8_t>(hit.Onset);
    if (kind != notation::kHitNote) {
        // Without a note there is no value to count, so with 0 the grid depends on the onset
        // alone: an onset of 2 gives 240 ticks at 960 per quarter.
        m_entry.value = 0;
        const std::int32_t current = m_snapActive ? m_snapTicks : 1;
        const std::int32_t grid = EntrySnapTicks(-1);
        // The snap is only ever narrowed: 480 falls to 240, but a current snap finer than the grid
        // stays.
        if (static_cast<std::uint16_t>(current) > static_cast<std::uint16_t>(grid)) {
            m_snapTicks = grid;
            m_snapActive = grid >= 2;
        }
        if (m_tool) m_tool->OnActivate(this);
        return;
    }
    // A slot without a base counts as the plain grid of thirty-seconds.
    const std::int32_t base = hit.Slot.base ? hit.Slot.base : 32;
    m_entry.value = hit.Slot.count;
    m_entry.showDot = notation::IsDottedCode(hit.Slot.count);
    CStream* stream = hit.Head.stream;
    // The duration is read through the stream's converter; without a stream the previous length is
    // kept.
    m_entry.length = stream ? static_cast<std::int32_t>(hit.Event.GetDuration(stream->GetConverter(), false).GetTick())
                            : m_entry.length;
    m_entry.channel = hit.Event.GetChannel();
    m_entry.velocity = hit.Event.GetVelocity();
    // The grid base must be set before the next call, which scales the snap by it.
    m_entry.gridBase = static_cast<std::uint8_t>(base);
    AdjustSnapToEntry();
    if (m_tool) m_tool->OnActivate(this);
    m_entry.dotted = false;
    // The palette's value by the picked length in thirty-seconds (a triplet's counted as its
    // plain value).
    double d = static_cast<double>(m_entry.length) / std::max(m_layout.Settings.TicksPerQuarter / 8, 1);
    if (m_entry.gridBase == 48) d *= 1.5;
    struct Rule {
        double upTo;
        std::int32_t exponent;
        bool dotted;
    };
    static constexpr Rule kRules[] = {{1.5, 5, false}, {2.5, 4, false}, {3.5, 4, true}, {5, 3, false},
                                      {7, 3, true},    {10, 2, false},  {14, 2, true},  {20, 1, false},
                                      {28, 1, true},   {40, 0, false}};
    // What is left when no rule fits: anything above 40 thirty-seconds becomes a dotted whole
    // note.
    std::int32_t exponent = 0;
    bool dotted = true;
    for (const Rule& rule : kRules)
        if (d <= rule.upTo) {
            exponent = rule.exponent;
            dotted = rule.dotted;
            break;
        }
    // The dot is set before the button, because ApplyEntryValue computes the length again from
    // both. A picked length of 700 ticks gives 5.83, selects the dotted eighth and so leaves 720
    // as the entry length.
    m_entry.dotted = dotted;
    SelectValueButton(exponent);
}

bool CStaffView::IsEventSelected(CStream* stream, std::int32_t index) const {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    // A selection of another kind fails the cast, and the event then counts as not selected.
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    return selection && selection->IsEventSelectedIgnoringRange(stream, index);
}

std::int32_t CStaffView::TimeToLayoutXOrEdge(std::int32_t tick) const {
    std::int32_t column = 0;
    const std::int32_t x = notation::TimeToLayoutX(m_view, m_paint, tick, &column);
    if (x != notation::kNoNowLine) return x;
    // A time outside the row lands just out of sight: one pixel left of the visible part when it
    // is before the start, otherwise on the first pixel past the right edge.
    return tick < m_startTime ? m_paint.scrollX - 1 : m_paint.scrollX + ClientWidth();
}

std::int32_t CStaffView::XToTick(std::int32_t x, bool snap) const {
    notation::StaffHit hit;
    RECT client{};
    if (GetSafeHwnd()) GetClientRect(&client);
    // An x beyond either side is brought to the nearest visible column. The height is 0 because
    // only the time of the hit is used.
    HitTest(std::clamp<std::int32_t>(x, 0, std::max<std::int32_t>(client.right - 1, 0)), 0, &hit, false, false, snap);
    return hit.Event.GetTick();
}

void CStaffView::RedrawScrub(HDC dc, std::int64_t oldNow, std::int64_t now, bool marksOnly) {
    // EventColor reads the sounding span against the given times; outside a scrub and playback
    // nothing lights up.
    notation::RedrawForNowTime(m_view, m_paint, dc, oldNow, now, false, marksOnly);
}

std::vector<std::int32_t> CStaffView::ShownTrackIds() const {
    std::vector<std::int32_t> ids;
    if (const notation::TrackSet* set = m_layout.GetTrackSet())
        for (const auto& [position, track] : *set)
            if (track) ids.push_back(track->GetTrackId());
    return ids;
}

void CStaffView::SetCurrentEvent(CStream* stream, std::int32_t index) {
    m_currentStream = stream;
    // Without a stream the index is forced to -1, so no index is kept that has nothing to refer
    // to.
    m_currentIndex = stream ? index : -1;
}

BOOL CStaffView::ScrollForDrag(int dx, int dy) {
    // One line per call, and sideways first: with both directions asked for, the vertical one is
    // left out. The result tells the caller whether the view moved.
    if (dx) return ScrollHorizontally(dx < 0 ? SB_LINELEFT : SB_LINERIGHT, 0);
    if (dy) return ScrollVertically(dy < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return FALSE;
}

// Ends a drag by a made-up button-up whose flags say cancel or delete, so that a tool has one way
// out of a drag. Without the capture nothing is sent. The ruler's message is sent and not posted,
// so its drag is over when this returns.
void CStaffView::EndDrag(UINT flags) {
    if (GetSafeHwnd() && ::GetCapture() == GetSafeHwnd()) RouteMouse(WM_LBUTTONUP, flags, 0);
    // A drag in the time ruler ends the same way.
    if (m_ruler && ::IsWindow(m_ruler) && ::GetCapture() == m_ruler) ::SendMessageW(m_ruler, WM_LBUTTONUP, flags, 0);
}

// Replaces the tool. An unknown command returns FALSE before anything has changed, so the present
// tool and its kind stay.
BOOL CStaffView::SelectTool(UINT command) {
    std::unique_ptr<CStaffTool> tool;
    UINT status = 0;
    switch (command) {
    case kCmdStaffToolErase:
        tool = std::make_unique<CStaffToolErase>(this);
        m_toolKind = notation::kToolErase;
        status = kIdsToolErase;
        break;
    case kCmdStaffToolSelect:
        tool = std::make_unique<CStaffToolSelect>(this);
        m_toolKind = notation::kToolSelect;
        status = kIdsToolSelect;
        break;
    case kCmdStaffToolScrub:
        tool = std::make_unique<CStaffToolScrub>(this);
        m_toolKind = notation::kToolScrub;
        status = kIdsToolScrub;
        break;
    case kCmdStaffToolDraw:
        tool = std::make_unique<CStaffToolDraw>(this);
        m_toolKind = notation::kToolDraw;
        status = kIdsToolDraw;
        break;
    default:
        return FALSE;
    }
    // The drag must end while m_tool is still the old tool, since the button-up is routed to
    // whatever m_tool holds and a new tool knows nothing of that drag.
    EndDrag(kStaffToolCancel);
    m_tool = std::move(tool);
    ShowStatusById(status);
    m_tool->OnActivate(this);
    return TRUE;
}

// Repeats the last move at the pointer's present place, for when something changed under a resting
// mouse. It works only during this view's own drag and passes no key flags.
void CStaffView::ReplayMouseMove() {
    if (!m_tool || !GetSafeHwnd() || ::GetCapture() != GetSafeHwnd()) return;
    POINT p{};
    ::GetCursorPos(&p);
    ::ScreenToClient(GetSafeHwnd(), &p);
    m_tool->OnStaffMouseMove(this, 0, p.x, p.y);
}

void CStaffView::OnContextMenuAt(POINT point) {
    if (m_closing) return;
    notation::StaffHit hit;
    // Looks for something that already exists, and what is hit decides between a dialog, the fret
    // menu, a message and the general menu.
    switch (HitTest(point.x, point.y, &hit, true, false, m_snapOn != FALSE)) {
    case notation::kHitChord: EditChord(hit); break;
    case notation::kHitNote: EditNote(hit); break;
    case notation::kHitTabNumber: ShowFretMenu(hit, point); break;
    case notation::kHitTiedNote:
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsTiedNote, 0);
        break;
    default: ShowStaffContextMenu(point); break;
    }
}

void CStaffView::EditNote(const notation::StaffHit& hit) {
    CStream* stream = hit.Head.stream;
    const std::int32_t index = hit.Head.eventIndex;
    auto* project = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    // The hit comes from the layout, so its index is tested against the stream's present count
    // before an event is read with it.
    if (!hit.Track || !stream || index < 0 || index >= stream->GetEventCount()) {
        MessageBeep(0);
        return;
    }
    // The dialog works on a copy; the stream is unchanged until Execute runs, so leaving the
    // dialog without OK has no effect.
    CEvent note;
    stream->GetEventAbs(&note, index);
    // The key signature shown on the note's staff in its measure spells the pitch.
    std::int32_t keySignature = 0;
    if (hit.Measure >= 0 && hit.Measure < notation::kMaxMeasures && hit.Staff >= 0 && hit.Staff < m_layout.StaffCount)
        keySignature = m_layout.Measures[hit.Measure].staffKeys[hit.Staff].key;
    CNotePropsDlg dialog(project, nullptr, note, keySignature, this);
    if (dialog.DoModal() != IDOK) return;
    const CEvent edited = dialog.MakeNote();
    // The edited note belongs to the track's stream that covers its time (one is made when none
    // does).
    CStream* into = hit.Track->GetStreamCount() > 0 ? hit.Track->AddEventAtTime(edited.GetTicks64(), 0, FALSE, 0)
                                                    : nullptr;
    if (!into) into = CStream::CreateStream(hit.Track, 1, CStream::kTrackStream);
    if (!into) {
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsEditFailed, 0);
        RequestCloseNow();
        return;
    }
    std::int32_t target = -1;
    // Takes the event's old stream and index together with the stream for its new time, so one
    // call covers both a change in place and a move to another stream. When it fails the view
    // stays open, unlike the case above.
    if (!CModifyEvent::Execute(stream, index, into, edited, this, FALSE, &target, nullptr)) {
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsEditFailed, 0);
        return;
    }
    // The project tells every view but this one.
    Relayout(-1);
}

void CStaffView::EditChord(const notation::StaffHit& hit) {
    IEventPropsDialogs* dialogs = GetEventPropsDialogs();
    CStream* stream = hit.Head.stream;
    const std::int32_t index = hit.Head.eventIndex;
    if (!dialogs || !hit.Track || !stream || index < 0 || index >= stream->GetEventCount()) {
        MessageBeep(0);
        return;
    }
    CEvent chord;
    stream->GetEventAbs(&chord, index);
    if (!dialogs->RunChordPropsDialog(hit.Track, &chord)) return;
    // The accepted chord becomes the template before the edit is tried, so it is kept even if the
    // edit then fails.
    notation::ChordTemplate() = chord;
    // A chord given another time belongs to the track's stream that covers that time (one is
    // made when none does).
    CStream* into = hit.Track->AddEventAtTime(chord.GetTicks64(), 0, FALSE, 0);
    if (!into) into = CStream::CreateStream(hit.Track, 1, CStream::kTrackStream);
    if (!into) {
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsEditFailed, 0);
        RequestCloseNow();
        return;
    }
    std::int32_t target = -1;
    if (CModifyEvent::Execute(stream, index, into, chord, this, FALSE, &target, nullptr)) {
        // This view passed itself as the source of the edit, so it lays itself out here and does
        // not count on the document's update.
        Relayout(-1);
        if (GetSafeHwnd()) Invalidate(TRUE);
        return;
    }
    // The loop-clip switch is the word a slice rebuild sets: such a stream refuses an event
    // reaching outside its window.
    const CStreamLoopRemix* remix = stream->GetLoopRemix();
    const UINT message = remix && remix->IsLoopClip() ? kIdsLoopClipEditFailed : kIdsEditFailed;
    if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(message, 0);
}

BOOL CStaffView::GetShownTracks(BOOL all, CSet<std::int32_t>* ids) const {
    const notation::TrackSet* set = m_layout.GetTrackSet();
    // A missing set still reports success and leaves the ids as they were. Without all, the loop
    // stops at the first track that exists.
    if (!ids || !set) return TRUE;
    for (const auto& [position, track] : *set) {
        if (!track) continue;
        ids->Add(track->GetTrackId());
        if (!all) break;
    }
    return TRUE;
}

BOOL CStaffView::PreCreateWindow(CREATESTRUCTW& cs) {
    cs.style |= WS_HSCROLL | WS_VSCROLL;
    return CView::PreCreateWindow(cs);
}

BOOL CStaffView::PreTranslateMessage(MSG* msg) {
    // These two keys are taken here during a drag in the view or the ruler, before an accelerator
    // could turn them into another command. The keys go to this view even while the ruler has the
    // capture, so both windows are tested.
    if (msg && msg->hwnd == GetSafeHwnd() && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_ESCAPE || msg->wParam == VK_DELETE) && ::GetCapture() &&
        (::GetCapture() == GetSafeHwnd() || ::GetCapture() == m_ruler)) {
        EndDrag(msg->wParam == VK_ESCAPE ? kStaffToolCancel : kStaffToolDelete);
        return TRUE;
    }
    // Delete with notes selected on the fretboard removes those notes; the key then goes no
    // further, so that it does not also delete the project's selection.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && !::GetCapture() && m_fretPane &&
        (msg->hwnd == GetSafeHwnd() || msg->hwnd == m_fretPane->GetSafeHwnd()) && m_fretPane->HasSelection() &&
        !IsTransportRunning()) {
        m_fretPane->DeleteSelection();
        return TRUE;
    }
    return CView::PreTranslateMessage(msg);
}

void CStaffView::UpdateScrollBar(int bar, std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
    if (!GetSafeHwnd()) return;
    maximum = std::max(maximum, 0);
    // The bar's present state is read first and only what differs is set, so an unchanged bar is
    // not drawn again.
    SCROLLINFO now{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    const bool known = GetScrollInfo(GetSafeHwnd(), bar, &now) != FALSE;
    SCROLLINFO next{sizeof(SCROLLINFO), 0, minimum, maximum, 0, position, 0};
    // SIF_DISABLENOSCROLL greys the bar where Windows would otherwise hide it. A bar that came and
    // went would change the client size and so cause another layout.
    if (!known || now.nMin != minimum || now.nMax != maximum) next.fMask |= SIF_RANGE | SIF_DISABLENOSCROLL;
    if (maximum == 0) next.fMask |= SIF_DISABLENOSCROLL;
    if (!known || now.nPos != position) next.fMask |= SIF_POS;
    if (next.fMask & (SIF_RANGE | SIF_POS)) SetScrollInfo(GetSafeHwnd(), bar, &next, TRUE);
}

void CStaffView::SetHorizontalScroll(std::int32_t measure) {
    // The bar counts measures from 1, and its range depends on the shown measure as well as on the
    // project's end, so it is computed again at each scroll.
    m_horizontalMaximum = notation::HorizontalScrollMaximum(measure, EndMeasure());
    UpdateScrollBar(SB_HORZ, 1, m_horizontalMaximum, measure);
}

void CStaffView::SetVerticalScroll(std::int32_t position) {
    m_layout.TopStaff = notation::TopStaffAt(m_layout, position);
    // One step of the bar is 8 pixels. A layout 400 high has positions 0 to 50; asking for 60
    // gives 50 and a scrollY of 400.
    m_scrollPosition = std::clamp(position, 0, std::max(m_layout.TotalHeight / 8, 0));
    m_paint.scrollY = 8 * m_scrollPosition;
    UpdateScrollBar(SB_VERT, 0, m_layout.TotalHeight / 8, m_scrollPosition);
}

BOOL CStaffView::ScrollHorizontally(int code, std::int32_t position) {
    CMeterMap* meters = m_layout.Project ? m_layout.Project->GetMeterMap() : nullptr;
    std::int32_t t = 0;
    // FALSE means that the row did not move: there is no project, the code has no target, or the
    // target is the present start. Callers that scroll during a drag rely on that.
    if (!meters || !notation::HorizontalScrollTarget(*meters, m_startTime, code, position, EndMeasure(), &t) ||
        t == m_startTime)
        return FALSE;
    // Start time and clip flag are set before Relayout, which lays the row out from them.
    m_startTime = t;
    m_layout.ClipBeforeFirstMeasure = notation::HorizontalScrollClipsRow(code) ? 1 : 0;
    SetHorizontalScroll(MeasureOfTick(t));
    Relayout(-1);
    return TRUE;
}

BOOL CStaffView::ScrollVertically(int code, std::int32_t position) {
    const std::int32_t target = notation::VerticalScrollTarget(m_layout, m_scrollPosition, code, position);
    // A negative target means the code asks for no movement. Otherwise a repaint at the new offset
    // is enough, because the vertical position does not change the layout.
    if (target < 0 || target == m_scrollPosition) return FALSE;
    SetVerticalScroll(target);
    if (GetSafeHwnd()) Invalidate(FALSE);
    return TRUE;
}

LRESULT CStaffView::OnKeyDown(WPARAM key) {
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool paging = key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT;
    const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    // During a drag by whichever window of this thread, the row must not move under the pointer,
    // so these keys only beep.
    if ((paging || arrow) && GetCapture()) {
        MessageBeep(0);
        return 0;
    }
    if (key == VK_CONTROL) {
        if (m_tool) m_tool->OnStaffControlKey(this, 1);
        return Default();
    }
    // PreTranslateMessage takes Escape and Delete during a drag first; this covers key messages
    // that reach the window directly. Escape without a drag beeps, and Delete without one goes on
    // to the default handling.
    const bool held = GetSafeHwnd() && GetCapture() == GetSafeHwnd();
    if (key == VK_ESCAPE || (key == VK_DELETE && held)) {
        if (held)
            EndDrag(key == VK_ESCAPE ? kStaffToolCancel : kStaffToolDelete);
        else
            MessageBeep(0);
        return 0;
    }
    switch (key) {
    // The paging keys move between the staves, and with Ctrl along the time axis. The arrow keys
    // need no Ctrl, having a direction of their own.
    case VK_HOME: ctrl ? ScrollHorizontally(SB_TOP, 0) : ScrollVertically(SB_TOP, 0); return 0;
    case VK_END: ctrl ? ScrollHorizontally(SB_BOTTOM, 0) : ScrollVertically(SB_BOTTOM, 0); return 0;
    case VK_PRIOR: ctrl ? ScrollHorizontally(SB_PAGELEFT, 0) : ScrollVertically(SB_PAGEUP, 0); return 0;
    case VK_NEXT: ctrl ? ScrollHorizontally(SB_PAGERIGHT, 0) : ScrollVertically(SB_PAGEDOWN, 0); return 0;
    case VK_UP: ScrollVertically(SB_LINEUP, 0); return 0;
    case VK_DOWN: ScrollVertically(SB_LINEDOWN, 0); return 0;
    case VK_LEFT: ScrollHorizontally(SB_LINELEFT, 0); return 0;
    case VK_RIGHT: ScrollHorizontally(SB_LINERIGHT, 0); return 0;
    default: return Default();
    }
}

void CStaffView::OnDraw(CDC* dc) {
    // The ruler shows the row's measures: it is drawn again with them.
    if (m_ruler && ::IsWindow(m_ruler)) ::InvalidateRect(m_ruler, nullptr, FALSE);
    m_paint.keepBackground = false;
    // The repaint wipes the inverted now line, so its remembered x is dropped. FollowNowTime would
    // otherwise invert that place once more and leave a stray line.
    m_paint.nowLineX = notation::kNoNowLine;
    RECT r{};
    GetClientRect(&r);
    m_paint.width = r.right - r.left;
    m_paint.height = r.bottom - r.top;
    m_paint.firstMeasure = m_layout.FirstMeasure;
    notation::PaintStaffView(m_view, m_paint, dc->GetSafeHdc(), m_paint.scrollX, m_paint.width, false);
}

void CStaffView::RouteMouse(UINT message, WPARAM flags, LPARAM point) {
    if (!m_tool || m_closing) return;
    // Read as signed 16-bit values, since during a capture the pointer can be left of or above the
    // client area, where the coordinates are negative.
    const int x = static_cast<std::int16_t>(LOWORD(point));
    const int y = static_cast<std::int16_t>(HIWORD(point));
    const auto keys = static_cast<UINT>(flags);
    switch (message) {
    case WM_LBUTTONDOWN: m_tool->OnStaffLButtonDown(this, keys, x, y); break;
    case WM_LBUTTONDBLCLK: m_tool->OnLButtonDblClk(this, keys, POINT{x, y}); break;
    case WM_MOUSEMOVE:
        m_tool->OnStaffMouseMove(this, keys, x, y);
        // The tool may have gone or the view may be closing after the move, so both are tested
        // again. Select and scrub tools show the time without snapping.
        if (m_tool && !m_closing) UpdatePositionReadout(!m_tool->IsSelectTool() && !m_tool->IsScrubTool() && m_snapOn);
        break;
    case WM_LBUTTONUP: {
        // A tool whose work closed the view leaves its alternative mode as it is.
        const std::uint32_t closes = g_staffCloseRequests;
        m_tool->OnStaffLButtonUp(this, keys, x, y);
        if (closes == g_staffCloseRequests && m_tool) m_tool->ClearAltMode();
        break;
    }
    case WM_CANCELMODE: m_tool->OnStaffCancel(this); break;
    default: break;
    }
}

void CStaffView::RequestCloseNow() {
    // Sends the close, so the frame and this view may be gone when the call returns. Nothing of
    // the object is touched after that, and callers must return at once as well.
    m_closing = true;
    notation::g_staffViewClosing = true;
    ++g_staffCloseRequests;
    if (CWnd* parent = GetParent()) ::SendMessageW(parent->GetSafeHwnd(), WM_CLOSE, 0, 0);
    notation::g_staffViewClosing = false;
}

void CStaffView::RequestClose() {
    // Posts the close, so the object stays alive until the message is handled. In the meantime
    // m_closing keeps updates, mouse input and menus away from it.
    m_closing = true;
    // A layout asked for while the close request goes out does nothing.
    notation::g_staffViewClosing = true;
    ++g_staffCloseRequests;
    if (CWnd* parent = GetParent()) ::PostMessageW(parent->GetSafeHwnd(), WM_CLOSE, 0, 0);
    notation::g_staffViewClosing = false;
}

void CStaffView::FollowNowTime(std::int64_t now) {
    const std::int64_t previous = m_paint.nowTime;
    // The new time is stored first and the old one kept aside, because the pane and the note
    // redraw need both ends of the step.
    m_paint.nowTime = now;
    std::int32_t column = 0;
    const std::int32_t x = notation::TimeToLayoutX(m_view, m_paint, now, &column);
    const bool running = IsTransportRunning();
    // The low bit is the Scroll Lock toggle, not whether the key is held.
    const bool scrollLock = (GetKeyState(VK_SCROLL) & 1) != 0;
    const bool captured = GetCapture() != nullptr && GetCapture() == GetSafeHwnd();
    if (notation::FollowMovesRow(x, column, m_layout.LastMeasure, running, captured, scrollLock)) {
        // beatUnit counts thirty-seconds: at 960 ticks per quarter, 120 times 8 is a beat of 960.
        // A step up to a beat long leaves the clip flag at 0; a longer jump sets it to 1.
        const std::int64_t beat = std::int64_t{m_layout.Settings.TicksPerQuarter >> 3} *
                                  std::max<std::int32_t>(m_layout.Measures[1].beatUnit, 1);
        const std::int64_t jump = now > m_startTime ? now - m_startTime : m_startTime - now;
        m_layout.ClipBeforeFirstMeasure = jump > beat ? 1 : 0;
        // The row now starts at the now time itself and not at its measure. The 64-bit time is
        // limited to what the 32-bit start can hold.
        m_startTime = static_cast<std::int32_t>(std::clamp<std::int64_t>(now, 0, INT32_MAX));
        SetHorizontalScroll(MeasureOfTick(m_startTime));
        Relayout(-1);
        if (m_fretPane) m_fretPane->FollowPlayback(previous, now);
        // Relayout has asked for a full repaint, so drawing the line or the notes directly would
        // be wasted work.
        return;
    }
    if (m_fretPane) m_fretPane->FollowPlayback(previous, now);
    if (!GetSafeHwnd()) return;
    CClientDC dc(this);
    POINT old{};
    SetWindowOrgEx(dc.GetSafeHdc(), m_paint.scrollX, m_paint.scrollY, &old);
    RECT r{};
    GetClientRect(&r);
    // The line is drawn by inverting pixels, so inverting the same column again removes it. Each
    // line must be taken away exactly once at its remembered x, and an unchanged x is left alone.
    if (x != m_paint.nowLineX) {
        if (m_paint.nowLineX != notation::kNoNowLine)
            PatBlt(dc.GetSafeHdc(), m_paint.nowLineX, m_paint.scrollY, 1, r.bottom, DSTINVERT);
        if (x != notation::kNoNowLine) PatBlt(dc.GetSafeHdc(), x, m_paint.scrollY, 1, r.bottom, DSTINVERT);
        m_paint.nowLineX = x;
    }
    // Notes light up and go out only while the transport runs; when it stands, only the line
    // moves.
    if (running) notation::RedrawForNowTime(m_view, m_paint, dc.GetSafeHdc(), previous, now, false, false);
    SetWindowOrgEx(dc.GetSafeHdc(), old.x, old.y, nullptr);
}

void CStaffView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (m_closing || !m_staffDoc) return;
    const std::uint32_t actions = notation::StaffUpdateActions(static_cast<int>(hint));
    // The object pointer is not an object here: it carries a number, either the new now time or a
    // track id.
    const auto argument = reinterpret_cast<std::intptr_t>(object);
    if (actions & notation::kUpdateFollowNow) {
        FollowNowTime(argument);
        return;
    }
    // Rows may refer to tracks that no longer exist, so the staves are rebuilt from those still in
    // the project before anything else uses them.
    if (actions & notation::kUpdateTracksDeleted) {
        auto left = notation::TracksLeftAfterDeletion(m_layout, m_layout.Project);
        if (left->empty())
            RequestClose();
        else
            SetTrackSet(std::move(left));
        return;
    }
    if ((actions & (notation::kUpdateMeterCheckPosted | notation::kUpdateMeterCheckSent)) &&
        notation::MeterMapUnsupported(m_layout.Project)) {
        RequestClose();
        return;
    }
    // A track id is read as 16 bits, with -1 for all tracks. Hint 5 for track 7 ends below if no
    // row shows track 7, while -1 always goes on.
    const auto trackId = static_cast<std::int16_t>(argument);
    if ((actions & notation::kUpdateOnlyWhenShown) && trackId != -1 && !notation::RowShowsTrack(m_layout, trackId))
        return;
    // Tablature comes before the relayout so that the new row is laid out with it. For hint 15
    // with track 7, only that track is laid out again.
    if (actions & notation::kUpdateRecomputeTablature) RegenerateShownTablature(trackId);
    if (actions & notation::kUpdateRelayout) {
        Relayout((actions & notation::kUpdateHintTrackOnly) ? trackId : -1);
        // The fretboard shows the chord at the now time of the new layout.
        if (m_fretPane) m_fretPane->OnStaffUpdate(static_cast<int>(hint));
    } else if ((actions & notation::kUpdateInvalidate) && GetSafeHwnd()) {
        Invalidate(FALSE);
    }
}

BOOL CStaffView::SaveWindowData(CFile* file) {
    notation::StaffWindowData data;
    if (CWnd* parent = GetParent()) ::GetWindowPlacement(parent->GetSafeHwnd(), &data.placement);
    data.snapOn = m_snapOn ? 1 : 0;
    if (m_staffDoc) {
        data.durationFill = m_staffDoc->Settings.DurationFill;
        data.durationTrim = m_staffDoc->Settings.DurationTrim;
        data.resolution = m_staffDoc->Settings.Resolution;
    }
    data.topStaff = m_layout.TopStaff;
    data.pointSize = m_displayPointSize;
    data.tool = m_toolKind;
    // Tracks are saved by position and found again by position in LoadWindowData.
    if (const notation::TrackSet* set = m_layout.GetTrackSet()) data.trackIndexes = notation::TrackIndexesOf(*set);
    return notation::WriteStaffWindowData(file, data) ? TRUE : FALSE;
}

BOOL CStaffView::LoadWindowData(CFile* file, const GUID& tag, std::uint32_t size, BOOL placementOnly) {
    notation::StaffWindowData data;
    if (!notation::ReadStaffWindowData(file, tag, size, &data)) return FALSE;
    if (!placementOnly) {
        auto tracks = notation::TrackSetFromIndexes(data.trackIndexes, m_layout.Project);
        // Refused before the view has changed: either none of the saved tracks is in the project,
        // or a layout is running and the staves must not be replaced under it.
        if (tracks->empty() || notation::g_layoutRunning) return FALSE;
        if (data.hasViewState) {
            const std::int16_t size16 = notation::RestoredPointSize(data.pointSize);
            if (size16 != m_displayPointSize && m_measureDC) {
                m_displayPointSize = size16;
                // The new fonts must be there before the staves are built and laid out, as their
                // metrics go into both.
                if (!RebuildFonts()) return FALSE;
            }
        }
        m_layout.ClearAllMeasures();
        m_layout.BuildStaves(std::move(tracks));
        if (!Relayout(-1)) return FALSE;
    }
    if (IStaffViewHost* host = Host(); host && !placementOnly) {
        host->OnStaffPointSize(m_displayPointSize);
        host->OnStaffTracksChanged();
    }
    m_snapOn = data.snapOn ? TRUE : FALSE;
    // The record holds only the user's switch, so the active flag starts out equal to it.
    m_snapActive = m_snapOn;
    ShowSnapLength();
    // A kind above 3 is unknown here and becomes 1.
    m_toolKind = data.tool <= 3 ? data.tool : 1;
    // A tool that is not built yet keeps its kind for the next save.
    const std::uint32_t kind = m_toolKind;
    if (!SelectTool(notation::ToolCommandOf(kind))) m_toolKind = kind;
    // Placing the frame can resize the view and so lay the row out again, which is why the
    // vertical scroll comes after it.
    if (CWnd* parent = GetParent()) ::SetWindowPlacement(parent->GetSafeHwnd(), &data.placement);
    // An older record and a placement-only one keep the view's own top staff.
    const std::int32_t topStaff = data.hasViewState && !placementOnly ? data.topStaff : m_layout.TopStaff;
    SetVerticalScroll(notation::StaffScrollPosition(m_layout, topStaff));
    return TRUE;
}

void CStaffView::SetDisplayPointSize(int size) {
    // A size outside 7 to 128 becomes 26, not the nearer limit: 200 gives 26 and not 128.
    if (size < 7 || size > 128) size = 26;
    m_displayPointSize = static_cast<std::int16_t>(size);
    if (m_staffDoc) {
        // The size goes to the shared settings, to the saved ones and to the layout's copy, so
        // that the three agree before the fonts are made.
        m_staffDoc->Settings.PointSizeDisplay = static_cast<std::uint16_t>(size);
        SaveStaffViewSettings(m_staffDoc->Settings);
        m_layout.Settings.PointSizeDisplay = static_cast<std::uint16_t>(size);
    }
    RebuildFonts();
    if (IStaffViewHost* host = Host()) host->OnStaffPointSize(size);
    Relayout(-1);
}

void CStaffView::UsePointSizeForAWhile(int size) {
    // Neither the settings nor the host hears of this size, so the chosen one remains stored while
    // this one is in use.
    m_displayPointSize = static_cast<std::int16_t>(size < 7 || size > 128 ? 26 : size);
    RebuildFonts();
    Relayout(-1);
}

BOOL CStaffView::RebuildFonts() {
    if (!m_measureDC || !m_fonts.Create(m_layout.Settings, m_measureDC, m_displayPointSize)) return FALSE;
    // The layout measures with these metrics, so new fonts without them would be drawn at places
    // meant for the old size.
    m_layout.TakeFontMetrics(m_fonts);
    return TRUE;
}

BOOL CStaffView::CanStepPointSize(bool larger) const {
    // The last step down is from 8 to 7 and the last step up from 127 to 128, which keeps
    // StepPointSize within the accepted range.
    return larger ? m_displayPointSize < 128 : m_displayPointSize >= 8;
}

BOOL CStaffView::StepPointSize(bool larger, bool shift) {
    if (!CanStepPointSize(larger)) return FALSE;
    const int s = m_displayPointSize;
    // Shift jumps straight to the limit in that direction.
    SetDisplayPointSize(larger ? (shift ? 128 : s + 1) : (shift ? 7 : s - 1));
    return TRUE;
}

void CStaffView::ToggleDurationSwitch(bool trim) {
    if (!m_staffDoc) return;
    std::uint8_t& flag = trim ? m_staffDoc->Settings.DurationTrim : m_staffDoc->Settings.DurationFill;
    // Changes only the shared flag; the layouts keep their old copies until the message below
    // reaches each view, this one included.
    flag = flag ? 0 : 1;
    SaveStaffViewSettings(m_staffDoc->Settings);
    const UINT message = trim ? kMsgDurationTrimChanged : kMsgDurationFillChanged;
    CDocument* document = GetDocument();
    // Without a document there are no other views to reach, so only this one is told.
    if (!document) {
        ::PostMessageW(GetSafeHwnd(), message, 0, 0);
        return;
    }
    for (CView* other : document->GetViews())
        if (auto* staff = dynamic_cast<CStaffView*>(other); staff && staff->GetSafeHwnd())
            ::PostMessageW(staff->GetSafeHwnd(), message, 0, 0);
}

void CStaffView::SetFretPane(CFretControlBar* pane) {
    m_fretPane = pane;
    // The drawing callback holds the pane's bare pointer, so this must be called with null before
    // the pane is destroyed, or the next paint would call into it.
    if (!pane) {
        m_paint.noteDrawn = nullptr;
        return;
    }
    // Lets the pane follow each note as the staff draws it, including whether it is lit and in
    // which colour.
    m_paint.noteDrawn = [pane](std::int32_t trackId, CStream* stream, std::int32_t index, bool lit, COLORREF colour) {
        pane->OnStaffNoteDrawn(trackId, stream, index, lit, colour);
    };
}
