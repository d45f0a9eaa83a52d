// The staff view's tablature commands (show the tablature staff, generate strings for selected
// notes), the now-time steps by the pen's note length, and the context menu away from an item.
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "interfaces/time_server.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "model/undo/undo_history.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_layout_dlg.h"
#include "ui/views/notation/frame/staff_view.h"
#include "ui/views/notation/frame/tab_menu.h"
#include "model/undo/event_records.h"
#include "model/streams/stream.h"
#include "ui/framework/app/base_app.h"
#include "interfaces/track_layouts.h"
#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/tablature/gen_tab.h"
#include "ui/views/notation/tablature/generate_tab.h"
#include "ui/views/notation/tablature/tab_text_export.h"
#include "ui/views/notation/fret/fret_control_bar.h"
#include "ui/views/notation/track_layouts.h"

namespace {

// The context menu away from a note or mark.
constexpr UINT kTabStaffContextMenu = 613;
constexpr UINT kTabCmdGenerate = 33279;
constexpr UINT kTabCmdShow = 33313;
constexpr UINT kTabCmdStepNowBack = 33344;
constexpr UINT kTabCmdStepNowForward = 33345;
constexpr UINT kTabCmdPreviousTracks = 33314;
constexpr UINT kTabCmdNextTracks = 33315;
constexpr UINT kTabCmdStaffLayout = 33020;
// The update hint of a changed track (its id as the object).
constexpr LPARAM kTabHintTrackChanged = 15;
// An edit that cannot be made.
constexpr UINT kTabIdsEditFailed = 17146;

// Besides the three named clefs it accepts the raw values 2, 3 and 4. CanShowTablature greys the
// show command for a staff with another clef value.
bool IsTabPitchedClef(std::int32_t clef) {
    return clef == notation::kClefTreble || clef == notation::kClefBass || clef == notation::kClefLowBass ||
           clef == 2 || clef == 3 || clef == 4;
}

// Searches the shown set by track id, not by position, and skips null entries. The result is
// nullptr without a set or when the track isn't shown; the pointer is borrowed from the set.
CTrack* TabShownTrack(const notation::CNotationLayout& layout, std::int32_t trackId) {
    if (const notation::TrackSet* set = layout.GetTrackSet())
        for (const auto& [position, track] : *set)
            if (track && track->GetTrackId() == trackId) return track;
    return nullptr;
}

}  // namespace

// The fret array belongs to this object through a plain pointer, so it is freed here with the
// array form of delete, whether Create finished, stopped halfway or was not called.
CTabMenu::~CTabMenu() {
    DestroyMenu();
    delete[] m_frets;
}

// Indexes outside the appended items give -1. As m_count grows with the items, a menu that Create
// left half built answers -1 for the missing ones.
std::int32_t CTabMenu::FretAt(std::int32_t index) const {
    return index >= 0 && index < m_count && m_frets ? m_frets[index] : -1;
}

// Works once per object: a second call finds the menu handle and returns FALSE. Fret 0 is an entry
// too, so a highest fret of 21 gives 22 items. After a failure the menu and the array stay until
// the destructor.
BOOL CTabMenu::Create(std::int32_t highestFret) {
    highestFret = std::clamp<std::int32_t>(highestFret, 0, kMostFrets);
    if (m_hMenu || !CreatePopupMenu()) return FALSE;
    const std::int32_t count = highestFret + 1;
    m_frets = new (std::nothrow) std::int32_t[count];
    if (!m_frets) return FALSE;
    const std::int32_t column = ColumnLength(highestFret);
    for (std::int32_t f = 0; f < count; ++f) {
        m_frets[f] = f;
        const std::string digits = std::to_string(f);
        const std::u16string text(digits.begin(), digits.end());
        // A column break goes before each fret above 0 that is a multiple of the column length;
        // with a length of 8, frets 8 and 16 would start new columns.
        const UINT flags = MF_STRING | (f > 0 && f % column == 0 ? MF_MENUBREAK : 0u);
        if (!AppendMenu(flags, kFirstFretCommand + static_cast<UINT>(f), text.c_str()))
            return FALSE;
        // Raised after the append has succeeded, so FretAt answers just for items that are in the
        // menu.
        m_count = f + 1;
    }
    return TRUE;
}

// After this OnTabFret changes no note until ShowFretMenu has stored a new hit.
void CStaffView::ResetTabEntry() {
    m_lastHit = notation::StaffHit{};
    m_tabEntryValid = false;
}

// The hit is stored before the menu opens because the choice comes back as a plain command, and
// OnTabFret then has nothing but m_lastHit to tell it which note was meant. A track without a
// tablature layout gets a menu up to fret 21.
void CStaffView::ShowFretMenu(const notation::StaffHit& hit, POINT point) {
    m_lastHit = hit;
    m_tabEntryValid = true;
    const auto* tab = hit.Track ? dynamic_cast<const ITabLayout*>(hit.Track->GetTabLayout()) : nullptr;
    CTabMenu menu;
    if (!menu.Create(tab ? tab->GetHighestFret() : 21)) return;
    POINT screen = point;
    ::ClientToScreen(GetSafeHwnd(), &screen);
    // The view's own frame hands the commands to the view, docked or floating.
    CWnd* frame = GetParentFrame();
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, frame ? frame->GetSafeHwnd() : GetSafeHwnd());
}

// Returns 1 when the entry is over, either because the note was changed or because the stored hit
// is no longer usable, and the hit is then cleared. Returns 0 when the fret is refused or the edit
// fails; the hit is kept, so another fret can still be chosen for the same note.
int CStaffView::OnTabFret(std::int32_t fret) {
    if (!m_tabEntryValid || !m_lastHit.Track) {
        ResetTabEntry();
        return 1;
    }
    CTrack* track = m_lastHit.Track;
    const auto* tab = dynamic_cast<const ITabLayout*>(track->GetTabLayout());
    // The low four bits of the cell hold the string, counted from 1, and the five bits above them
    // the fret: string 3 at fret 5 is 0x53.
    const std::int32_t string = m_lastHit.Head.tabCell & 0x0F;
    if (!tab || string < 1 || string > tab->GetStringCount()) return 0;
    // A fret whose pitch lies above the MIDI range is refused like a missing string.
    const std::int32_t pitch = tab->GetOpenPitch(string) + fret;
    if (pitch < 0 || pitch > 127) return 0;
    CStream* stream = m_lastHit.Head.stream;
    const std::int32_t index = m_lastHit.Head.eventIndex;
    // The hit holds an event index, not the event itself, so it is checked against the stream's
    // present count before the read.
    if (!stream || index < 0 || index >= stream->GetEventCount()) {
        ResetTabEntry();
        return 1;
    }
    CEvent note;
    // The changes are made to this local copy; the stored event is left alone until
    // CModifyEvent::Execute.
    stream->GetEventAbs(&note, index);
    note.SetKey(static_cast<std::uint8_t>(pitch));
    note.SetVelocity(static_cast<std::uint8_t>(note.GetVelocity() & 0x7F));
    // Replaces the five fret bits of the remembered cell and leaves the others: string 2 with fret
    // 12 becomes 0xC2.
    m_lastHit.Head.tabCell =
        static_cast<std::uint16_t>((m_lastHit.Head.tabCell & ~0x01F0u) | ((static_cast<std::uint32_t>(fret) & 0x1F) << 4));
    // String 0 counts as none, so a string the note already carries is kept.
    if (note.GetNoteString() == 0) note.SetNoteString(static_cast<std::uint8_t>(string));
    note.SetNoteTabAuto(true);
    // The note belongs to the track's stream that covers its time (one is made when none does).
    CStream* into = track->GetStreamCount() > 0 ? track->AddEventAtTime(note.GetTicks64(), 0, FALSE, 0) : nullptr;
    // Reached when the track has no streams at all or when AddEventAtTime gives none back.
    if (!into) into = CStream::CreateStream(track, 1, CStream::kTrackStream);
    std::int32_t target = -1;
    if (!into || !CModifyEvent::Execute(stream, index, into, note, this, FALSE, &target, nullptr)) {
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kTabIdsEditFailed, 0);
        return 0;
    }
    // Cleared before the new layout because the hit holds a stream pointer and an event index
    // taken before the edit, and both may be out of date now.
    ResetTabEntry();
    Relayout(-1);
    if (GetSafeHwnd()) Invalidate(TRUE);
    return 1;
}

// Needs exactly one row, without a split, on a staff with an accepted clef. The staff index is
// checked before it is used to read the clef.
BOOL CStaffView::CanShowTablature() const {
    if (m_layout.RowCount != 1 || m_layout.Rows[0].splitKey != 0) return FALSE;
    const std::int32_t staff = m_layout.Rows[0].firstStaff;
    if (staff < 0 || staff >= m_layout.StaffCount) return FALSE;
    return IsTabPitchedClef(m_layout.Staves[staff].clef) ? TRUE : FALSE;
}

// Marks the row's staff record first, generates the tablature if needed, then sets the flag on the
// track's layout, tells the views and lays the row out again. With more or fewer than one row, or
// a track without a CTabLayout, it does nothing.
void CStaffView::ShowTablature() {
    if (m_layout.RowCount != 1) return;
    const std::int32_t trackId = static_cast<std::int32_t>(m_layout.Rows[0].trackId);
    CTrack* track = TabShownTrack(m_layout, trackId);
    auto* tab = track ? dynamic_cast<CTabLayout*>(track->GetTabLayout()) : nullptr;
    if (!tab) return;
    notation::StaffRecord& staff = m_layout.Staves[m_layout.Rows[0].firstStaff];
    staff.tabShown = 1;
    staff.tabLines = tab->GetStringCount();
    // Tablature that is active and not marked for regeneration is shown as it is, so its present
    // fingering is not replaced.
    if (!tab->m_active || tab->m_regenerateAll) {
        // A layout without strings gets six before the generator runs. The line count was copied
        // to the staff record above, so it has to be set again here.
        if (tab->GetStringCount() < 1) {
            tab->SetStringCount(6);
            staff.tabLines = 6;
        }
        GenerateTrackTablature(m_layout.Project, track, 0);
    }
    tab->SetShowTab(TRUE);
    if (GetParent()) SetVerticalScroll(m_scrollPosition);
    // With a null sender no view is left out of the update, this one included.
    if (CDocument* doc = GetDocument())
        doc->UpdateAllViews(nullptr, kTabHintTrackChanged, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(trackId)));
    if (Relayout(-1))
        if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd()) parent->Invalidate(FALSE);
}

// Passing -1 takes in every shown row, another id just the rows of that track. Tracks whose
// tablature is not active are passed over, so nothing is generated for a track that has none yet.
void CStaffView::RegenerateShownTablature(std::int32_t trackId) {
    const notation::TrackSet* set = m_layout.GetTrackSet();
    if (!set) return;
    for (std::int32_t row = 0; row < m_layout.RowCount; ++row) {
        const auto id = static_cast<std::int32_t>(m_layout.Rows[row].trackId);
        if (trackId != -1 && id != trackId) continue;
        CTrack* track = TabShownTrack(m_layout, id);
        const auto* tab = track ? dynamic_cast<const CTabLayout*>(track->GetTabLayout()) : nullptr;
        if (tab && tab->m_active) GenerateTrackTablature(m_layout.Project, track, 0);
    }
}

BOOL CStaffView::CanGenerateTablature() const {
    if (IsTransportRunning()) return FALSE;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(const_cast<CStaffView*>(this)->GetDocument());
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    return selection && !selection->IsEmpty() ? TRUE : FALSE;
}

// The unique_ptr owns the command until it has run and reports itself done; then the undo history
// gets the pointer. A command that is cancelled or does nothing is destroyed here and leaves no
// undo step.
void CStaffView::GenerateTablature() {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection || !m_layout.GetTrackSet()) return;
    auto command = std::make_unique<CCmdGenerateTab>(m_layout.GetTrackSet());
    if (command->RunInteractive(selection) && command->IsDone()) doc->GetUndoHistory()->Push(command.release());
    Relayout(-1);
}

// Steps on a grid of multiples of the pen's length counted from time 0, not by that length from
// the present time. With a length of 480, time 1000 goes forward to 1440 and back to 960; time
// 960, already on the grid, goes to 1440 or 480.
void CStaffView::StepNow(bool forward) {
    CSeq* seq = m_layout.Project;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    const std::int64_t d = m_entry.length;
    // A length of zero has to stop here, since the steps below divide by it.
    if (!seq || !doc || d <= 0 || IsTransportRunning()) return;
    // The project's time has 16 fraction bits, which the shift drops; a negative time counts as 0.
    const std::int64_t t = std::max<std::int64_t>(seq->GetNowTicks() >> 16, 0);
    std::int64_t next = 0;
    if (forward)
        next = (t / d + 1) * d;
    else
        next = t % d ? (t / d) * d : t - d;
    // A step back from 0 would give a negative time and is held at 0.
    next = std::clamp<std::int64_t>(next, 0, INT32_MAX);
    doc->SetNowTime(CXTime(seq->GetTimeServer(), next << 16));
}

// Moves each shown track to the neighbouring position and keeps a track that has no neighbour.
// With four tracks, positions 2 and 3 stepped forward both end at 3, leaving one track; the next
// step forward finds nothing to move and wraps to position 0.
void CStaffView::StepTracks(std::int32_t step) {
    CSeq* seq = m_layout.Project;
    const notation::TrackSet* shown = m_layout.GetTrackSet();
    if (!seq || !shown) return;
    // Only the project's own tracks: the position past the last one answers the special track.
    const std::int32_t count = seq->GetTrackCount(FALSE);
    const auto trackAt = [seq, count](std::int32_t position) -> CTrack* {
        CTrack* track = nullptr;
        return position >= 0 && position < count && SUCCEEDED(seq->GetTrack(position, &track)) ? track : nullptr;
    };
    auto next = std::make_unique<notation::TrackSet>();
    bool moved = false;
    for (const auto& [position, track] : *shown) {
        // Looked up again in the project, so a shown position that is no longer one of its tracks
        // drops out of the new set.
        CTrack* own = trackAt(position);
        CTrack* neighbour = own ? trackAt(position + step) : nullptr;
        if (neighbour) {
            (*next)[position + step] = neighbour;
            moved = true;
        } else if (own) {
            (*next)[position] = own;
        }
    }
    // All shown tracks stand at the end, so the view goes round to one track: the first when
    // stepping forward, the last when stepping back.
    if (!moved) {
        if (count < 1) return;
        next->clear();
        const std::int32_t position = step > 0 ? 0 : count - 1;
        if (CTrack* track = trackAt(position)) (*next)[position] = track;
    }
    // An empty set is not handed on; the view keeps the tracks it shows.
    if (next->empty()) return;
    SetTrackSet(std::move(next));
}

void CStaffView::ShowStaffContextMenu(POINT point) {
    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(kTabStaffContextMenu)))) return;
    if (HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0)) {
        const auto enable = [popup](UINT id, BOOL on) {
            ::EnableMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
        };
        // These conditions are the same as in the update handlers of RegisterTablatureCommands, so
        // a change to one has to be made in both places.
        enable(kTabCmdGenerate, CanGenerateTablature());
        enable(kTabCmdShow, CanShowTablature());
        enable(kTabCmdStepNowBack, !IsTransportRunning());
        enable(kTabCmdStepNowForward, !IsTransportRunning());
        enable(kTabCmdStaffLayout, !IsTransportRunning());
        POINT screen = point;
        ::ClientToScreen(GetSafeHwnd(), &screen);
        // The commands go to the view's own frame, which hands them to the view, docked or
        // floating.
        CWnd* frame = GetParentFrame();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                         frame ? frame->GetSafeHwnd() : GetSafeHwnd(), nullptr);
    }
    menu.DestroyMenu();
}

void CStaffView::RegisterTablatureCommands() {
    onCommand(kTabCmdShow, [this] { ShowTablature(); });
    onUpdateCommandUI(kTabCmdShow, [this](CCmdUI* ui) { ui->Enable(CanShowTablature()); });
    onCommand(kTabCmdGenerate, [this] { GenerateTablature(); });
    onUpdateCommandUI(kTabCmdGenerate, [this](CCmdUI* ui) { ui->Enable(CanGenerateTablature()); });
    onCommand(kTabCmdStepNowBack, [this] { StepNow(false); });
    onCommand(kTabCmdStepNowForward, [this] { StepNow(true); });
    // The text is made from the fret pane's track, not from the rows shown here; without a fret
    // pane the command does nothing.
    onCommand(CFretControlBar::kExportTextCommand, [this] {
        if (m_fretPane) ExportTabText(m_layout.Project, m_fretPane->GetTrackId(), this);
    });
    onUpdateCommandUI(CFretControlBar::kExportTextCommand, [](CCmdUI* ui) { ui->Enable(TRUE); });
    // One handler per fret id. The id is captured by value, so each handler works out its own
    // fret: the first id plus 7 enters fret 7.
    for (UINT id = CTabMenu::kFirstFretCommand; id <= CTabMenu::kLastFretCommand; ++id) {
        onCommand(id, [this, id] { OnTabFret(static_cast<std::int32_t>(id - CTabMenu::kFirstFretCommand)); });
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
    }
    onCommand(kTabCmdPreviousTracks, [this] { StepTracks(-1); });
    onCommand(kTabCmdNextTracks, [this] { StepTracks(1); });
    for (const UINT id : {kTabCmdPreviousTracks, kTabCmdNextTracks})
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
    for (const UINT id : {kTabCmdStepNowBack, kTabCmdStepNowForward, kTabCmdStaffLayout})
        onUpdateCommandUI(id, [this](CCmdUI* ui) { ui->Enable(!IsTransportRunning()); });
    onCommand(kTabCmdStaffLayout, [this] {
        // The transport is tested here as well as in the update handler, so the dialog stays
        // closed however the command arrives.
        if (IsTransportRunning() || RunStaffLayoutDialog(this) != IDOK) return;
        Relayout(-1);
        if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd()) parent->Invalidate(FALSE);
    });
}
