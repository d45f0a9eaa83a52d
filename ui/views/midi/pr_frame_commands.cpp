// The piano roll frame's own commands: the draw length buttons (bases, dotted, triplet), the
// draw tool's erase mode, the grid resolution and the pattern brush's option switches.
#include <algorithm>

#include "interfaces/drum_row_props.h"
#include "interfaces/per_project_host.h"
#include "interfaces/time_ruler.h"
#include "platform/ui/window.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/track_pickers.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_numeric.h"

#include "ui/views/midi/note_tool_brush.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/midi/pr_note_grid.h"
#include "ui/views/midi/drum_grid.h"
#include "ui/views/midi/drum_labels.h"

namespace {

constexpr UINT kBrushValueCaption = 18383;
constexpr UINT kBrushValuePrompt = 18384;
// The nudge commands and their modes: three amounts earlier and later, then a semitone up and
// down.
struct NudgeCommand {
    UINT id;
    std::int32_t mode;
};
constexpr NudgeCommand kNudges[] = {{CCmdNudge::kEarlier1, 0}, {CCmdNudge::kLater1, 0},
                                    {CCmdNudge::kEarlier2, 1}, {CCmdNudge::kLater2, 1},
                                    {CCmdNudge::kEarlier3, 2}, {CCmdNudge::kLater3, 2},
                                    {CCmdNudge::kUpId, 3},     {CCmdNudge::kDownId, 4}};
// Entry i belongs to command ID_PR_BASE_WHOLE + i, so 32997 is entry 2, 960 ticks. Reordering the
// table without the ids would make the buttons set the wrong lengths.
constexpr std::int32_t kBaseChoices[6] = {3840, 1920, 960, 480, 240, 120};
// Entry i belongs to command ID_PR_GRID_960 + i: 33776 is entry 3, 320 ticks, and 33781 is entry
// 8, 60 ticks.
constexpr std::int32_t kGridChoices[9] = {960, 640, 480, 320, 240, 160, 120, 80, 60};

// Multiplies before dividing so that integer division loses nothing for the table's bases: 120
// gives 180. The largest base, 3840, gives 5760, well within the 16 bits the result is cut to.
std::int32_t Dotted(std::int32_t b) {
    return static_cast<std::int16_t>(b * 3 / 2);
}
// Exact for each base in the table, since all are divisible by 3: 480 gives 320, 120 gives 80.
std::int32_t Triplet(std::int32_t b) {
    return static_cast<std::int16_t>(b * 2 / 3);
}

}  // namespace

// The length is stored as plain ticks, so base and variant are worked out again on each call. No
// two bases share a plain, dotted or triplet value, so the first match is the only one: 720 can
// only be 480 dotted. A length such as 100 fits no base and gives 0.
std::int32_t CPianoRollViewFrame::GetCheckedBaseDuration() const {
    for (std::int32_t b : kBaseChoices) {
        if (m_drawLength == b || m_drawLength == Dotted(b) || m_drawLength == Triplet(b))
            return b;
    }
    return 0;
}

// Carries the dotted or triplet variant over to the new base, which is why the old base is found
// before m_drawLength changes. With 720 (480 dotted), choosing 240 gives 360. A length that fits
// no base counts as plain.
void CPianoRollViewFrame::SetBaseDuration(std::int32_t base) {
    const std::int32_t old = GetCheckedBaseDuration();
    const bool dotted = old != 0 && m_drawLength == Dotted(old);
    const bool triplet = old != 0 && m_drawLength == Triplet(old);
    m_drawLength = dotted ? Dotted(base) : triplet ? Triplet(base) : base;
}

// Dotted and triplet exclude each other because both are derived from the base. From 320 (480
// triplet) this goes straight to 720, and a second call returns to 480. A length without a base
// stays unchanged.
void CPianoRollViewFrame::ToggleDotted() {
    if (const std::int32_t b = GetCheckedBaseDuration())
        m_drawLength = m_drawLength == Dotted(b) ? b : Dotted(b);
}

// The mirror of ToggleDotted: 720 becomes 320, then 480 on the next call.
void CPianoRollViewFrame::ToggleTriplet() {
    if (const std::int32_t b = GetCheckedBaseDuration())
        m_drawLength = m_drawLength == Triplet(b) ? b : Triplet(b);
}

void CPianoRollViewFrame::ToggleEraseMode() {
    // Flipped before the tools are installed, so that they are created under the new mode.
    m_eraseMode = m_eraseMode ? FALSE : TRUE;
    // New draw tools with the new mode in both grids; the controller pane keeps its tool.
    if (IPianoRollGrid* grid = GetPianoRollView())
        grid->InstallTool(kToolDraw);
    if (IPianoRollGrid* grid = GetDrumGridView())
        grid->InstallTool(kToolDraw);
    // Whichever tool was checked before, draw is now the one installed in the grids, so its check
    // must be the only one left. Checks are indexed from kToolSelect, which puts draw at 1.
    m_toolChecks.fill(false);
    m_toolChecks[static_cast<std::size_t>(kToolDraw - kToolSelect)] = true;
}

void CPianoRollViewFrame::SetGridResolution(std::int32_t ticks) {
    // Following must end here; otherwise the next update of the follow command in
    // routeFrameCommand would replace the chosen ticks with the snap amount.
    m_gridFollowsSnap = FALSE;
    m_gridTicks = ticks;
    repaintPanes();
}

void CPianoRollViewFrame::EditBrushValue() {
    // The dialog edits this property, not the member, so cancelling leaves the brush value and its
    // source as they were.
    CPropInt value(m_brushValue, 0, 127);
    CSinglePropDlg dialog(&value, kBrushValueCaption, kBrushValuePrompt, 0, m_host);
    if (dialog.DoModal() != IDOK)
        return;
    // A typed value is the brush's own: the pattern's velocities no longer apply.
    m_brushValue = value.Get();
    m_valueSource = FALSE;
    ApplyPatternBrushOptions();
}

// The frame's members hold the brush settings; this copies them to whichever grids have the
// pattern brush installed at the moment. A missing pane or another tool makes a cast give null,
// and that grid is skipped.
void CPianoRollViewFrame::ApplyPatternBrushOptions() {
    for (CWnd* pane : {GetInnerPane(2, 1), GetInnerPane(1, 1)}) {
        auto* grid = dynamic_cast<CPianoRollView*>(pane);
        auto* brush = grid ? dynamic_cast<CPatternBrushTool*>(grid->GetNoteTool()) : nullptr;
        if (!brush)
            continue;
        brush->SetPattern(m_pattern);
        // The last argument is the inverse of the member: it is true while the second option is
        // off.
        brush->SetOptions(m_builtInPattern != FALSE, m_valueSource != FALSE, m_brushValue,
                          m_secondOption == FALSE);
    }
}

namespace {

// The grid resolution that follows the ruler's musical snap: its amount, or 1 while snapping is
// off.
std::int32_t FollowedTicks(ITimeRuler* ruler) {
    // The lower bound of 1 keeps the grid resolution positive even if the ruler reports an amount
    // of 0. A missing ruler counts as snapping off.
    return ruler && ruler->GetSnapOn() ? std::max<std::int32_t>(1, ruler->GetSnapAmount()) : 1;
}

}  // namespace

// Following is possible only in snap mode 0. In any other mode the flag ends up off and the
// resolution is left alone. In mode 0, switching on with a snap amount of 240 gives a 240-tick
// grid, and switching off returns to 960.
void CPianoRollViewFrame::ToggleGridFollowsSnap() {
    ITimeRuler* ruler = GetTimeRuler();
    const std::int32_t mode = ruler ? ruler->GetSnapMode() : 0;
    m_gridFollowsSnap = m_gridFollowsSnap ? FALSE : TRUE;
    if (mode != 0) {
        m_gridFollowsSnap = FALSE;
        return;
    }
    m_gridTicks = m_gridFollowsSnap ? FollowedTicks(ruler) : 960;
    repaintPanes();
}

void CPianoRollViewFrame::RunNudge(UINT id, std::int32_t mode) {
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocument());
    if (!doc || !doc->GetSeq())
        return;
    ITimeRuler* ruler = GetTimeRuler();
    // The document keeps the command on its undo history only when it moved something.
    doc->ExecuteCommand(new (std::nothrow) CCmdNudge(doc->GetSeq(), id, mode, TRUE,
                                                     ruler ? ruler->GetSnapGrid() : nullptr));
}

// Does not update m_gridTicks itself. Where the follow command is enabled, a following grid picks
// up the new amount at that command's next update in routeFrameCommand.
void CPianoRollViewFrame::RunSnapSettings() {
    ITimeRuler* ruler = GetTimeRuler();
    if (!ruler)
        return;
    ruler->RunSnapDialog(nullptr);
    ruler->SetSnapOn(TRUE);
}

void CPianoRollViewFrame::RunSnapDialogAt(int x, int y) {
    ITimeRuler* ruler = GetTimeRuler();
    if (!ruler)
        return;
    const POINT at{x, y};
    ruler->RunSnapDialog(&at);
    if (m_gridFollowsSnap) {
        // Only snap mode 0 with snapping on yields the ruler's amount, for example 120, raised to
        // 1 if it is lower. Otherwise the grid goes to 960.
        m_gridTicks = ruler->GetSnapMode() != 0 ? 960
                      : ruler->GetSnapOn()      ? std::max<std::int32_t>(1, ruler->GetSnapAmount())
                                                : 960;
        repaintPanes();
    }
    // The drum grid is redrawn even when the grid does not follow the snap. Its background is not
    // erased first.
    if (CWnd* drum = GetInnerPane(1, 1); drum && drum->m_hWnd)
        ::InvalidateRect(drum->m_hWnd, nullptr, FALSE);
}

void CPianoRollViewFrame::ShowDrumRowProps(int row) {
    IDrumRowProps* props = GetDrumRowProps();
    // The map comes with a reference that this method must give back, so the release below runs
    // whether or not the dialog could be shown.
    IDrumMap* map = GetTrackDrumMap(GetProjectDocument(), GetCurrentTrack(kDrumKind));
    auto* grid = dynamic_cast<CDrumGridView*>(GetInnerPane(1, 1));
    if (props && map && grid && row >= 0) {
        POINT corner{0, 0};
        if (grid->m_hWnd)
            ::ClientToScreen(grid->m_hWnd, &corner);
        props->ShowDrumRowProps(grid, row, corner.x, corner.y);
    }
    if (map)
        map->Release();
}

BOOL CPianoRollViewFrame::HasPatternFiles() {
    CPatternLibrary& library = GetPatternLibrary();
    // Must come before the count, which is meaningful only once the library has been scanned.
    library.EnsureScanned();
    return library.GetStyleCount() > 0 ? TRUE : FALSE;
}

// The dialog works on project positions while the track set holds ids, so ids are turned into
// positions before it and back afterwards. The dialog changes the position set in place.
void CPianoRollViewFrame::PickTracks() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc)
        return;
    CSet<std::int32_t> positions;
    for (const std::int32_t id : m_tracks.List()) {
        // A listed id that the project no longer knows has no position and is left out of the
        // dialog's selection.
        if (const std::int32_t p = PositionOf(id); p >= 0)
            positions.Add(p);
    }
    CPickTracksDlg dialog(&positions, doc, m_host);
    if (dialog.DoModal() != IDOK)
        return;
    // The document's track-list hints that the new tracks send must not thin the list while it
    // is being rebuilt.
    m_tracks.SetChangeInProgress(true);
    // Copied after the change mark is set, so that putting the copy back does not drop the mark
    // halfway through.
    const CPianoRollTrackSet before = m_tracks;
    m_tracks.Clear();
    for (int i = 0; i < positions.GetCount(); ++i) {
        // The track count is read afresh at each step because an insertion changes it. With 8
        // tracks and positions 2 and 8, position 2 is listed at once; 8 is not below 8, so a track
        // is inserted, the count becomes 9, and position 8 is then listed.
        const std::int32_t p = positions.GetAt(i);
        // A position at or past the last track asks for a new track at the end; a refused one
        // leaves nothing at that position, so it is simply not listed.
        if (p >= doc->GetTrackCount(FALSE))
            InsertMidiTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1);
        if (p < doc->GetTrackCount(FALSE))
            m_tracks.AppendTrack(doc->GetTrackIdAt(p, FALSE));
    }
    // Nothing could be listed: the window keeps the tracks it had rather than showing none.
    if (m_tracks.List().empty())
        m_tracks = before;
    // Runs while the change mark is still set, so that hints arriving during the refresh cannot
    // alter the new list either.
    RefreshAfterTrackSetChange();
    m_tracks.SetChangeInProgress(false);
}

// Serves both command runs and menu or button updates. TRUE means the id belongs to the frame,
// even when the command had nothing to do, so the caller should not offer it elsewhere.
BOOL CPianoRollViewFrame::routeFrameCommand(UINT id, bool command, CCmdUI* ui) {
    // Guarantees that ui is valid in each update branch below, none of which tests it again.
    if (!command && !ui)
        return FALSE;
    if (id == ID_PR_PICK_TRACKS) {
        if (command)
            PickTracks();
        else
            ui->Enable(TRUE);
        return TRUE;
    }
    // Draw length bases.
    for (int i = 0; i < 6; ++i) {
        if (id != ID_PR_BASE_WHOLE + static_cast<UINT>(i))
            continue;
        const std::int32_t b = kBaseChoices[i];
        if (command) {
            SetBaseDuration(b);
        } else {
            ui->Enable(TRUE);
            // The base stays checked under its variants: at 1440 both the 960 button and the
            // dotted button are checked.
            ui->SetCheck(m_drawLength == b || m_drawLength == Dotted(b) ||
                                 m_drawLength == Triplet(b)
                             ? 1
                             : 0);
        }
        return TRUE;
    }
    if (id == ID_PR_DOTTED || id == ID_PR_TRIPLET) {
        const bool dotted = id == ID_PR_DOTTED;
        if (command) {
            if (dotted)
                ToggleDotted();
            else
                ToggleTriplet();
        } else {
            const std::int32_t b = GetCheckedBaseDuration();
            ui->Enable(b != 0);
            ui->SetCheck(b != 0 && m_drawLength == (dotted ? Dotted(b) : Triplet(b)) ? 1 : 0);
        }
        return TRUE;
    }
    for (int i = 0; i < 9; ++i) {
        if (id != ID_PR_GRID_960 + static_cast<UINT>(i))
            continue;
        if (command) {
            SetGridResolution(kGridChoices[i]);
        } else {
            ui->Enable(TRUE);
            // While the grid follows the snap no fixed resolution is checked, even if the ticks
            // happen to match one.
            ui->SetCheck(!m_gridFollowsSnap && m_gridTicks == kGridChoices[i] ? 1 : 0);
        }
        return TRUE;
    }
    // With the follow command disabled for this host, the id is not claimed and falls through to
    // the final FALSE.
    if (id == ID_PR_GRID_FOLLOWS_SNAP && m_followSnapCommand) {
        if (command) {
            ToggleGridFollowsSnap();
            return TRUE;
        }
        ITimeRuler* ruler = GetTimeRuler();
        const std::int32_t mode = ruler ? ruler->GetSnapMode() : 0;
        // This update also changes state: if the ruler has left snap mode 0 since following was
        // switched on, following ends here and the grid returns to 960.
        if (m_gridFollowsSnap && mode != 0) {
            m_gridFollowsSnap = FALSE;
            m_gridTicks = 960;
            repaintPanes();
            ui->Enable(FALSE);
        } else if (m_gridFollowsSnap) {
            ui->Enable(TRUE);
            ui->SetCheck(1);
            // Picks up snap changes made elsewhere, such as 480 to 240. The comparison matters
            // because updates recur; without it each one would repaint the panes.
            if (m_gridTicks != FollowedTicks(ruler)) {
                m_gridTicks = FollowedTicks(ruler);
                repaintPanes();
            }
        } else {
            ui->Enable(mode == 0);
            ui->SetCheck(0);
        }
        return TRUE;
    }
    for (const NudgeCommand& n : kNudges) {
        if (id != n.id)
            continue;
        if (command)
            RunNudge(id, n.mode);
        else
            ui->Enable(!shell::IsTransportRecording() && !shell::IsTransportStartPending());
        return TRUE;
    }
    if (id == ID_PR_SNAP_SETTINGS) {
        if (command)
            RunSnapSettings();
        else
            ui->Enable(TRUE);
        return TRUE;
    }
    if (id == ID_PR_BRUSH_VALUE) {
        if (command) {
            EditBrushValue();
        } else {
            ui->Enable(TRUE);
            // Checked while the typed value is in use, so it shows the opposite of the
            // ID_PR_BRUSH_VALUE_SOURCE check.
            ui->SetCheck(m_valueSource ? 0 : 1);
        }
        return TRUE;
    }
    // Switches: the erase mode, the custom grid and the brush options.
    struct Switch {
        UINT id;
        BOOL* flag;
    };
    const Switch switches[] = {{ID_PR_DRAW_ERASE_MODE, &m_eraseMode},
                               {ID_PR_CUSTOM_GRID, &m_customGrid},
                               {ID_PR_BRUSH_VALUE_SOURCE, &m_valueSource},
                               {ID_PR_BRUSH_BUILT_IN, &m_builtInPattern},
                               {ID_PR_BRUSH_SECOND_OPTION, &m_secondOption}};
    for (const Switch& s : switches) {
        if (id != s.id)
            continue;
        if (command) {
            // Flipping the flag alone is not enough here, since the draw tools have to be
            // installed again.
            if (id == ID_PR_DRAW_ERASE_MODE) {
                ToggleEraseMode();
                return TRUE;
            }
            // The built-in brush is switched on here only; a library pattern switches it off.
            if (id == ID_PR_BRUSH_BUILT_IN && (m_builtInPattern || !HasPatternFiles()))
                return TRUE;
            // The value source and second option cannot be changed while the built-in pattern is
            // in use. The custom grid has nothing to do with the brush and is exempt.
            if (id != ID_PR_BRUSH_BUILT_IN && id != ID_PR_CUSTOM_GRID && m_builtInPattern)
                return TRUE;
            *s.flag = *s.flag ? FALSE : TRUE;
            if (id == ID_PR_CUSTOM_GRID)
                repaintPanes();
            else
                ApplyPatternBrushOptions();
            return TRUE;
        }
        BOOL enabled = TRUE;
        // Mirrors the conditions that make the command branch above return early; change both
        // together, or an enabled item would do nothing.
        if (id == ID_PR_BRUSH_BUILT_IN)
            enabled = !m_builtInPattern && HasPatternFiles();
        else if (id == ID_PR_BRUSH_VALUE_SOURCE || id == ID_PR_BRUSH_SECOND_OPTION)
            enabled = !m_builtInPattern;
        ui->Enable(enabled);
        ui->SetCheck(*s.flag ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}
