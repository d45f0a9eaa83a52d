// The track view frame's own commands: row zoom by the buttons and faders (each gesture one
// step of the strip size history, undone and redone by 33325 and 33745), fitting rows and the
// project, the time ruler's display formats and snap dialog, the panes and rows that show and
// hide, and the clips pane's tool commands, which reach the pane through its interface and are
// disabled without it. User-interface thread only.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "interfaces/automation.h"
#include "interfaces/envelope_manager.h"
#include "interfaces/navigator_zoom.h"
#include "interfaces/show_tracks_dialog.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "platform/com/guid.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/shell/shell_state.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_envelope_lists.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_options_dlg.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr UINT kCmdUndoSizeChange = 33325;
constexpr UINT kCmdRedoSizeChange = 33745;
constexpr UINT kCmdFitRows = 33748;
constexpr UINT kCmdFitProject = 33749;
constexpr UINT kCmdFormatFirst = 32831;  // display format 0
// The ids do not run in the order of the formats: 32832 stands for format 2 and 32833 for format
// 1. A format therefore cannot be computed as the id minus the first id, and the table in
// initFrameCommands pairs them by hand.
constexpr UINT kCmdFormatThird = 32832;  // display format 2
constexpr UINT kCmdFormatSecond = 32833; // display format 1
constexpr UINT kCmdSnapDialog = 33155;
constexpr UINT kCmdTrackStrips = 33759;
constexpr UINT kCmdBusStrips = 33760;
constexpr UINT kCmdPreviousTab = 33761;
constexpr UINT kCmdNextTab = 33762;
constexpr UINT kCmdNavigator = 33933;
constexpr UINT kCmdVideoRow = 34099;
constexpr UINT kCmdToggleInspector = 33863;
constexpr UINT kCmdShowInspector = 33866;
constexpr UINT kCmdShowAll = 33667;
constexpr UINT kCmdShowTracksDialog = 33488;
constexpr UINT kCmdShowSelected = 33693;
constexpr UINT kCmdShowSelectedRange = 33746;
constexpr UINT kCmdHideSelected = 33520;
constexpr UINT kCmdOptions = 32791;
constexpr UINT kCmdAutoCrossfade = 33487;
constexpr UINT kCmdMetersButton = 33763;
constexpr UINT kCmdShowAllLanes = 33515, kCmdHideAllLanes = 33516;
// Both ranges are contiguous and their offsets carry meaning: the id minus the first id is the
// zoom level handed to the navigator, 0 to 5 horizontally and 0 to 2 vertically. An id added
// inside a range shifts the levels behind it.
constexpr UINT kCmdNavigatorHorzFirst = 33942, kCmdNavigatorHorzLast = 33947;
constexpr UINT kCmdNavigatorVertFirst = 33990, kCmdNavigatorVertLast = 33992;
constexpr UINT kCmdVolumeEnvelopes = 33214;
constexpr UINT kCmdPanEnvelopes = 33215;
// The undo step's name.
constexpr std::uint32_t kCreateEnvelopesName = 18314;
// The parameters of a level envelope: audio volume and pan (every index), and MIDI controllers
// 7 and 10.
constexpr GUID kAudioVolumeParam = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kAudioPanParam = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kMidiControllerParam = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr std::int32_t kVolumeController = 7, kPanController = 10;
constexpr UINT kCmdClipsTools[] = {32810, 32811, 32812, 33450, 33932};
// Every view re-reads the track view's rows.
constexpr LPARAM kHintRowsChanged = 39;

// The plain step goes to GrowAllStrips and ShrinkAllStrips, the other pairs to ScaleAllRows. The
// two 128 values are exact reciprocals; 1.125 and 0.9 multiply to 1.0125 and 1.15 and 0.85 to
// 0.9775, so those pairs are not inverses of one another.
constexpr double kGrowStep = 0.2;
constexpr double kCtrlGrow = 1.125, kCtrlShrink = 0.9;
constexpr double kBothGrow = 128.0, kBothShrink = 1.0 / 128.0;
constexpr double kCtrlFaderUp = 1.15, kCtrlFaderDown = 0.85;

// Edits may start: not while recording or while a start is pending.
bool TVCmdEditsMayRun() { return !shell::IsTransportRecording() && !shell::IsTransportStartPending(); }

// The high bit of GetKeyState tells whether the key is down; the low bit, the toggle state, is
// masked away. The state belongs to the input message being handled, so a key released a moment
// later does not change the answer for that click.
bool TVCmdKeyDown(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

// The rectangle starts zeroed, so a null pane or one without a window gives a height of 0. The row
// fader works with that: it caps the smallest row height at this value.
int TVCmdClientHeight(CWnd* pane) {
    RECT r{};
    if (pane && pane->m_hWnd)
        ::GetClientRect(pane->m_hWnd, &r);
    return static_cast<int>(r.bottom - r.top);
}

}  // namespace

// Pairs command handlers with the update handlers that enable and check their menu items. The
// handlers look up panes, ruler and document again on every call and test for null, because a pane
// can be absent when the command arrives. Loop variables and table entries are captured by value:
// they are gone once this method returns, while the handlers stay registered.
void CTrackViewFrame::initFrameCommands() {
    // Kind 0 is the track strips in row 2 of the inner panes, any other kind the bus strips in row
    // 3. The cast gives null for a missing pane as well as for one of another class, so a single
    // test by the caller covers both.
    auto stripsOf = [this](int kind) { return dynamic_cast<CTVBaseView*>(GetInnerPane(kind == 0 ? 2 : 3, 0)); };
    const struct {
        UINT id;
        int kind;
        BOOL taller;
    } zooms[] = {{ID_TV_TRACKS_TALLER, 0, TRUE}, {ID_TV_TRACKS_SHORTER, 0, FALSE},
                 {ID_TV_BUSES_TALLER, 1, TRUE},  {ID_TV_BUSES_SHORTER, 1, FALSE}};
    for (const auto& z : zooms) {
        onCommand(z.id, [this, z] { ZoomRows(z.kind, z.taller); });
        onUpdateCommandUI(z.id, [stripsOf, z](CCmdUI* ui) {
            CTVBaseView* strips = stripsOf(z.kind);
            ui->Enable(strips && (z.taller ? strips->CanMaximizeAll() : strips->CanMinimizeAll()));
        });
    }
    onCommand(kCmdUndoSizeChange, [this] { StepSizeChange(FALSE); });
    onUpdateCommandUI(kCmdUndoSizeChange, [this](CCmdUI* ui) { ui->Enable(m_manager->GetUndoCount() > 0); });
    onCommand(kCmdRedoSizeChange, [this] { StepSizeChange(TRUE); });
    onUpdateCommandUI(kCmdRedoSizeChange, [this](CCmdUI* ui) { ui->Enable(m_manager->GetRedoCount() > 0); });
    onCommand(kCmdFitRows, [this] { FitFocusedRows(); });
    onUpdateCommandUI(kCmdFitRows, [this](CCmdUI* ui) {
        ui->Enable(m_manager->GetVisibleRowCount(CTVStateManager::kTrackRows) > 0 ||
                   m_manager->GetVisibleRowCount(CTVStateManager::kBusRows) > 0);
    });
    onCommand(kCmdFitProject, [this] { FitProject(); });
    // Unlike fitting rows, which one visible bus row is enough to enable, this command needs a
    // visible track row.
    onUpdateCommandUI(kCmdFitProject, [this](CCmdUI* ui) {
        ui->Enable(m_manager->GetVisibleRowCount(CTVStateManager::kTrackRows) > 0);
    });

    // The ruler's display formats: exactly one is checked.
    const struct {
        UINT id;
        int format;
    } formats[] = {{kCmdFormatFirst, 0}, {kCmdFormatSecond, 1}, {kCmdFormatThird, 2}};
    for (const auto& f : formats) {
        onCommand(f.id, [this, f] { SetDisplayFormat(f.format); });
        onUpdateCommandUI(f.id, [this, f](CCmdUI* ui) {
            ITimeRuler* ruler = GetTimeRuler();
            ui->Enable(ruler != nullptr);
            ui->SetCheck(ruler && ruler->GetDisplayFormat() == f.format ? 1 : 0);
        });
    }
    onCommand(kCmdSnapDialog, [this] {
        if (ITimeRuler* ruler = GetTimeRuler()) {
            // The position is in screen coordinates and lives on this handler's stack, so the
            // pointer is good just for the length of the call.
            POINT at{};
            ::GetCursorPos(&at);
            ruler->RunSnapDialog(&at);
        }
    });
    onUpdateCommandUI(kCmdSnapDialog, [this](CCmdUI* ui) { ui->Enable(GetTimeRuler() != nullptr); });

    // Panes and rows.
    onCommand(ID_TV_BUS_PANE, [this] { ToggleBusPane(); });
    onUpdateCommandUI(ID_TV_BUS_PANE, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(IsBusPaneShown() ? 1 : 0);
    });
    onCommand(kCmdTrackStrips, [this] { ActivateStripPane(2); });
    onCommand(kCmdBusStrips, [this] { ActivateStripPane(3); });
    auto stepTab = [this](BOOL next) {
        SelectTab(next ? TVNextTab(m_tab, kTabCount) : TVPreviousTab(m_tab, kTabCount));
        // A dynamic_cast of a null pointer gives null, so a missing pane is passed over without a
        // test of its own. Both strip panes are laid out again after the tab has changed, since
        // they share the one tab.
        for (CWnd* pane : {GetInnerPane(2, 0), GetInnerPane(3, 0)}) {
            if (auto* strips = dynamic_cast<CTVBaseView*>(pane))
                strips->RelayoutAllStrips();
        }
    };
    onCommand(kCmdPreviousTab, [stepTab] { stepTab(FALSE); });
    onCommand(kCmdNextTab, [stepTab] { stepTab(TRUE); });
    onCommand(kCmdNavigator, [this] { ShowNavigator(!IsNavigatorShown()); });
    onUpdateCommandUI(kCmdNavigator, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(IsNavigatorShown() ? 1 : 0);
    });
    onCommand(kCmdVideoRow, [this] { ShowVideoRow(!m_videoShown, FALSE); });
    onUpdateCommandUI(kCmdVideoRow, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_videoShown ? 1 : 0);
    });
    auto rereadHeader = [this] {
        if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(GetInnerPane(0, 0)))
            header->SyncWithRuler();
    };
    onCommand(kCmdToggleInspector, [this, rereadHeader] {
        // The toggle flips the stored setting, not what is on the screen, whereas the check mark
        // of the show command below asks the window itself whether it is visible. The header is
        // read again even when there is no inspector.
        if (m_inspector)
            ShowInspector(!m_inspectorSetting);
        rereadHeader();
    });
    onCommand(kCmdShowInspector, [this] { ShowInspector(TRUE); });
    onUpdateCommandUI(kCmdShowInspector, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_inspector && m_inspector->m_hWnd && ::IsWindowVisible(m_inspector->m_hWnd) ? 1 : 0);
    });
    // The navigator's zoom levels, while it is shown.
    auto navigator = [this] { return dynamic_cast<INavigatorZoom*>(GetMiniClipsView()); };
    // The level is the id's distance from the start of the range: 33945 - 33942 sets horizontal
    // level 3. Without a navigator that offers the zoom interface the command does nothing.
    onCommandRange(kCmdNavigatorHorzFirst, kCmdNavigatorHorzLast, [navigator](UINT id) {
        if (INavigatorZoom* zoom = navigator())
            zoom->SetHorizontalZoom(static_cast<int>(id - kCmdNavigatorHorzFirst));
    });
    onCommandRange(kCmdNavigatorVertFirst, kCmdNavigatorVertLast, [navigator](UINT id) {
        if (INavigatorZoom* zoom = navigator())
            zoom->SetVerticalZoom(static_cast<int>(id - kCmdNavigatorVertFirst));
    });
    onUpdateCommandUIRange(kCmdNavigatorHorzFirst, kCmdNavigatorHorzLast, [navigator](CCmdUI* ui) {
        INavigatorZoom* zoom = navigator();
        ui->Enable(zoom != nullptr);
        // The current level is turned back into an id and compared with the item's own: level 3
        // checks 33945 and no other item. A level outside the range matches none of the ids, so no
        // item is checked then.
        ui->SetCheck(zoom && static_cast<UINT>(zoom->GetHorizontalZoom()) + kCmdNavigatorHorzFirst == ui->m_nID ? 1 : 0);
    });
    onUpdateCommandUIRange(kCmdNavigatorVertFirst, kCmdNavigatorVertLast, [navigator](CCmdUI* ui) {
        INavigatorZoom* zoom = navigator();
        ui->Enable(zoom != nullptr);
        ui->SetCheck(zoom && static_cast<UINT>(zoom->GetVerticalZoom()) + kCmdNavigatorVertFirst == ui->m_nID ? 1 : 0);
    });
    // All envelope lanes shown or hidden (the routing hands them to the clips pane and the bus
    // lanes): enabled while either is there.
    for (UINT id : {kCmdShowAllLanes, kCmdHideAllLanes})
        onUpdateCommandUI(id, [this](CCmdUI* ui) {
            ui->Enable(GetClipsView() != nullptr || dynamic_cast<CMainsDataView*>(GetInnerPane(3, 1)) != nullptr);
        });
    // The meters button is the header's.
    onCommand(kCmdMetersButton, [this] {
        // The command is passed straight to the header as a command message under the same id, so
        // the header's own handler does the work and the frame keeps no state for the button.
        if (CView* header = GetTrackPropsHeaderView())
            header->OnCmdMsg(kCmdMetersButton, CN_COMMAND, nullptr, nullptr);
    });
    onUpdateCommandUI(kCmdMetersButton, [this](CCmdUI* ui) { ui->Enable(GetTrackPropsHeaderView() != nullptr); });
    onCommand(kCmdShowTracksDialog, [this] { ShowTracksDialog(); });
    onUpdateCommandUI(kCmdShowTracksDialog, [](CCmdUI* ui) { ui->Enable(GetShowTracksDialog() != nullptr); });
    onCommand(kCmdShowAll, [this] { ShowAllRows(); });
    onUpdateCommandUI(kCmdShowAll, [this](CCmdUI* ui) { ui->Enable(HasHiddenRows()); });
    // Shared by the two commands that show selected tracks. A missing document or selection counts
    // as no selected track, which disables both.
    auto selectionHasTracks = [this] {
        auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
        CSelection* selection = doc ? doc->GetSelection() : nullptr;
        return selection && selection->IsAnyTrackSelected();
    };
    onCommand(kCmdShowSelected, [this] { ShowOnlySelectedTracks(FALSE); });
    onUpdateCommandUI(kCmdShowSelected, [selectionHasTracks](CCmdUI* ui) { ui->Enable(selectionHasTracks()); });
    onCommand(kCmdShowSelectedRange, [this] { ShowOnlySelectedTracks(TRUE); });
    onUpdateCommandUI(kCmdShowSelectedRange,
                      [selectionHasTracks](CCmdUI* ui) { ui->Enable(selectionHasTracks()); });
    onCommand(kCmdHideSelected, [this] {
        CTrackView* strips = GetTrackView();
        if (!strips)
            return;
        // SetCursor returns the cursor it replaces, which is put back once the tracks are hidden.
        // Laying out the panes and telling the views come last, because they read the rows' new
        // state.
        const HCURSOR before = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
        strips->HideSelectedTracks();
        ::SetCursor(before);
        RefreshPanes();
        notifyViews(kHintRowsChanged);
    });
    onUpdateCommandUI(kCmdHideSelected, [this](CCmdUI* ui) { ui->Enable(GetTrackView() != nullptr); });

    // The clips pane's tools, and its alternative tool (which also tells the strip pane).
    for (UINT id : kCmdClipsTools) {
        // The id goes to the pane unchanged and the pane decides what it means; the check mark
        // below asks the pane for its state in the same way, so the frame never remembers the
        // active tool.
        onCommand(id, [this, id] {
            if (IClipsPane* clips = GetClipsView())
                clips->OnToolCommand(id);
        });
        onUpdateCommandUI(id, [this, id](CCmdUI* ui) {
            IClipsPane* clips = GetClipsView();
            ui->Enable(clips != nullptr);
            ui->SetCheck(clips && clips->IsToolCommandActive(id) ? 1 : 0);
        });
    }
    onCommand(ID_TV_ALT_TOOL, [this, rereadHeader] {
        if (IClipsPane* clips = GetClipsView())
            clips->OnToolCommand(ID_TV_ALT_TOOL);
        rereadHeader();
    });
    // The program's automatic-crossfade option, which the header shows.
    onCommand(kCmdAutoCrossfade, [rereadHeader] {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->SetAutoCrossfade(app->m_bAutoCrossfade ? 0 : 1);
        rereadHeader();
    });
    onUpdateCommandUI(kCmdAutoCrossfade, [](CCmdUI* ui) {
        CQuorvaneApp* app = GetQuorvaneApp();
        ui->Enable(app != nullptr);
        ui->SetCheck(app && app->m_bAutoCrossfade ? 1 : 0);
    });

    // The options dialog edits the clips pane's options too: without the pane it is disabled.
    onCommand(kCmdOptions, [this] { RunTrackViewOptions(this, GetClipsView()); });
    onUpdateCommandUI(kCmdOptions, [this](CCmdUI* ui) { ui->Enable(GetClipsView() != nullptr); });

    // Level envelopes on the current and selected tracks.
    onCommand(kCmdVolumeEnvelopes, [this] { CreateLevelEnvelopes(FALSE); });
    onCommand(kCmdPanEnvelopes, [this] { CreateLevelEnvelopes(TRUE); });
    for (UINT id : {kCmdVolumeEnvelopes, kCmdPanEnvelopes}) {
        onUpdateCommandUI(id, [this](CCmdUI* ui) {
            // This test looks at the track count alone. CreateLevelEnvelopes checks for the
            // selection and the envelope manager itself and returns without a change when either
            // is missing.
            CBaseDocument* doc = baseDocument();
            ui->Enable(doc && doc->GetTrackCount() > 0);
        });
    }

    // The envelope lists: a group of parameters shown on every track, through the document's
    // envelope manager (the clips pane's); without it they are disabled.
    for (UINT id = kFirstEnvelopeListCommand; id <= kLastEnvelopeListCommand; ++id) {
        // The id must be captured by value: the loop goes on counting, and each handler has to
        // keep the number it was registered for.
        onCommand(id, [this, id] {
            auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
            if (!doc || !TVShowEnvelopeList(doc->GetEnvelopeManager(), id))
                return;
            // The clips pane is known here by its interface, so it is cast across to CWnd to reach
            // its window handle; the cast gives null when the pane is missing. The bus lanes
            // repaint too because the lists reach them as well. When TVShowEnvelopeList returns
            // false, nothing is repainted.
            for (CWnd* pane : {dynamic_cast<CWnd*>(GetClipsView()), GetInnerPane(3, 1)})
                if (pane && pane->m_hWnd)
                    ::InvalidateRect(pane->m_hWnd, nullptr, FALSE);
        });
        onUpdateCommandUI(id, [this](CCmdUI* ui) {
            auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
            ui->Enable(doc && doc->GetEnvelopeManager() != nullptr);
        });
    }

    // Nudges (the three amounts, earlier and later) and moves to the neighbouring tracks.
    for (UINT id : {CCmdNudge::kEarlier1, CCmdNudge::kLater1, CCmdNudge::kEarlier2, CCmdNudge::kLater2,
                    CCmdNudge::kEarlier3, CCmdNudge::kLater3}) {
        onCommand(id, [this, id] { RunNudge(id); });
        // The transport is asked whenever the item is updated, so the nudges become available
        // again after recording ends without anyone having to notify the frame.
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(TVCmdEditsMayRun()); });
    }
    // The argument is a direction in the track order, -1 for the previous track and 1 for the
    // next. It is handed on to the edit as it stands.
    onCommand(CCmdNudge::kUpId, [this] { MoveSelectionToTrack(-1); });
    onCommand(CCmdNudge::kDownId, [this] { MoveSelectionToTrack(1); });
    for (UINT id : {CCmdNudge::kUpId, CCmdNudge::kDownId})
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(TVCmdEditsMayRun()); });

    // The alternative tool has its own pair of handlers instead of a place in kCmdClipsTools,
    // because its command must also make the header read its state again.
    onUpdateCommandUI(ID_TV_ALT_TOOL, [this](CCmdUI* ui) {
        IClipsPane* clips = GetClipsView();
        ui->Enable(clips != nullptr);
        ui->SetCheck(clips && clips->IsToolCommandActive(ID_TV_ALT_TOOL) ? 1 : 0);
    });
}

// The null sender means that no view is left out of the update, not even the one whose command
// caused it. Without a document the hint is dropped.
void CTrackViewFrame::notifyViews(LPARAM hint) {
    if (auto* doc = dynamic_cast<CDocument*>(baseDocument()))
        doc->UpdateAllViews(nullptr, hint, nullptr);
}

// Opens a change in the state manager, to be closed by endSizeChange or by a cancel. The ruler's
// zoom is stored before BeginChange so that the layout the step starts from already holds it.
// While a change is pending the zoom is left alone: the open step has its starting layout and must
// not have it altered.
BOOL CTrackViewFrame::beginSizeChange() {
    // The layout carries the ruler's zoom, so that undoing a step gives it back.
    if (ITimeRuler* ruler = GetTimeRuler(); ruler && !m_manager->IsChangePending())
        m_manager->SetZoom(ruler->GetZoom());
    // Just S_OK counts as success. Another success code such as S_FALSE would pass a SUCCEEDED
    // test, but here it means that the caller must not go on to edit.
    return m_manager->BeginChange() == S_OK;
}

void CTrackViewFrame::endSizeChange() { m_manager->CommitChange(); }

// Runs one click of a zoom button as a complete step: open the change, alter the heights, commit,
// then bring the panes up to date. Kind 0 is the tracks and 1 the buses. If the change cannot be
// opened, no height is touched.
void CTrackViewFrame::ZoomRows(int kind, BOOL taller) {
    auto* strips = dynamic_cast<CTVBaseView*>(GetInnerPane(kind == 0 ? 2 : 3, 0));
    if (!strips || !beginSizeChange())
        return;
    const bool ctrl = TVCmdKeyDown(VK_CONTROL), shift = TVCmdKeyDown(VK_SHIFT);
    // Ctrl has a meaning for tracks alone; on buses it is ignored, so Ctrl+Shift there acts like
    // Shift. On tracks, Ctrl scales by 1.125 or 0.9 and Ctrl+Shift by 128 or 1/128. Shift without
    // Ctrl goes straight to the largest or smallest strips, and no key at all moves by the plain
    // step.
    if (kind == 0 && ctrl)
        ScaleAllRows(shift ? (taller ? kBothGrow : kBothShrink) : (taller ? kCtrlGrow : kCtrlShrink));
    else if (shift)
        taller ? strips->MaximizeAllStrips() : strips->MinimizeAllStrips();
    else
        taller ? strips->GrowAllStrips(kGrowStep) : strips->ShrinkAllStrips(kGrowStep);
    endSizeChange();
    // The clips pane is told, with the kind of row, after the commit, so that it finds the final
    // heights when it reads them.
    if (IClipsPane* clips = GetClipsView())
        clips->NotifyScroll(0, kind);
    RefreshPanes();
}

// Handles the three notices of a fader drag: the press opens a change, the moves edit within it
// and the end commits it, which makes the whole drag a single step of the size history. The time
// fader sets the ruler's zoom; the two row faders change strip heights and keep their progress in
// m_rowDrag between notices.
void CTrackViewFrame::OnZoomFaderNotice(UINT id, UINT code) {
    auto* fader = dynamic_cast<CZoomFader*>(GetControl(id));
    if (!fader)
        return;
    if (id == ID_TV_TIME_FADER) {
        ITimeRuler* ruler = GetTimeRuler();
        IClipsPane* clips = GetClipsView();
        if (code == CZoomFader::kPressed) {
            beginSizeChange();
            if (clips)
                clips->SetZoomDragState(TRUE);
        } else if (code == CZoomFader::kChanged) {
            // A notice that brings no new position is skipped. The manager is then given the zoom
            // read back from the ruler, not the fader's position, so the step records what the
            // ruler really uses.
            if (ruler && ruler->GetZoom() != fader->GetPos()) {
                ruler->SetZoom(fader->GetPos());
                m_manager->SetZoom(ruler->GetZoom());
            }
        } else if (code == CZoomFader::kEnded) {
            endSizeChange();
            if (clips) {
                // The drag state is switched off before the pane is marked for repainting, so that
                // the repaint already runs in the normal state.
                clips->SetZoomDragState(FALSE);
                if (auto* wnd = dynamic_cast<CWnd*>(clips); wnd && wnd->m_hWnd)
                    ::InvalidateRect(wnd->m_hWnd, nullptr, FALSE);
            }
            // Time zoom changes what every column shows, so the whole grid of four rows by two
            // columns is repainted once the drag is over; panes that do not exist are skipped.
            m_inner.InvalidateScaleRow(-1);
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 2; ++col)
                    if (CWnd* pane = GetInnerPane(row, col); pane && pane->m_hWnd)
                        ::InvalidateRect(pane->m_hWnd, nullptr, FALSE);
        }
        // The time fader's work ends here. The code below takes an id that is not the track
        // fader's to be the bus fader's, so the time fader must not reach it.
        return;
    }
    const int kind = id == ID_TV_TRACK_FADER ? CTVStateManager::kTrackRows : CTVStateManager::kBusRows;
    auto* strips = dynamic_cast<CTVBaseView*>(GetInnerPane(kind == 0 ? 2 : 3, 0));
    // The clips pane takes part in track drags alone. For the bus fader the pointer stays null,
    // and every later test of it leaves the pane's drag state and painting untouched.
    IClipsPane* clips = kind == 0 ? GetClipsView() : nullptr;
    // Positions are compared as whole numbers. A move from 40.2 to 40.9 gives 40 both times, so in
    // the middle of the travel it changes nothing.
    const int p = static_cast<int>(fader->GetPos());
    if (code == CZoomFader::kPressed) {
        // Clears the record of the previous drag before anything can fail. If the strips are
        // missing or the change cannot be opened, no fader id is stored, and the end notice then
        // finds no drag to commit.
        m_rowDrag = RowFaderDrag{};
        if (!strips || !beginSizeChange())
            return;
        m_rowDrag.fader = id;
        if (clips)
            clips->SetZoomDragState(TRUE);
        // The smallest and largest row heights; a row that cannot be read ends the drag.
        const int rows = m_manager->GetRowCount(kind);
        // The first row sets both values and the others widen them: heights of 40, 75 and 120 give
        // 40 and 120. The row count includes hidden rows, so their heights are taken into account
        // too. Both values stay as they were at the press for the rest of the drag.
        int smallest = 0, largest = 0;
        for (int row = 0; row < rows; ++row) {
            CStripSizeInfo info;
            if (m_manager->GetRowState(kind, row, &info) != S_OK) {
                // The change is cancelled, not committed, so that no step enters the history.
                // Clearing the record as well makes the later move and end notices skip this drag:
                // the heights are unknown and the fader id no longer matches.
                m_manager->CancelChange();
                m_rowDrag = RowFaderDrag{};
                if (clips)
                    clips->SetZoomDragState(FALSE);
                return;
            }
            smallest = row == 0 ? info.height : std::min(smallest, info.height);
            largest = row == 0 ? info.height : std::max(largest, info.height);
        }
        // Without any row there is no height to work from, and the flag keeps plain moves from
        // doing anything.
        m_rowDrag.heightsKnown = rows > 0;
        m_rowDrag.smallest = smallest;
        m_rowDrag.largest = largest;
        // The plain drag and the Ctrl drag each remember their own last position. Both start at
        // the point of the press, so the first move is measured from there in either mode.
        m_rowDrag.last = m_rowDrag.lastCtrl = p;
    } else if (code == CZoomFader::kChanged) {
        if (!strips)
            return;
        const int maximum = static_cast<int>(fader->GetMaximum()), minimum = static_cast<int>(fader->GetMinimum());
        // Ctrl is read at every move, so the user can press or release it in the middle of a drag.
        // It applies to the track fader; the bus fader takes the plain branch whatever keys are
        // down.
        if (id == ID_TV_TRACK_FADER && TVCmdKeyDown(VK_CONTROL)) {
            if (p >= maximum)
                ScaleAllRows(kBothGrow);
            else if (p <= minimum)
                ScaleAllRows(kBothShrink);
            // This is a separate test, not a further else: a move that arrives at an end of the
            // travel applies the large factor above and then this one too. A repeated notice at
            // the same position skips this step. Here a rising position makes rows taller, while
            // in the plain branch it makes them shorter.
            if (p != m_rowDrag.lastCtrl)
                ScaleAllRows(p > m_rowDrag.lastCtrl ? kCtrlFaderUp : kCtrlFaderDown);
            m_rowDrag.lastCtrl = p;
        } else if (m_rowDrag.heightsKnown && m_rowDrag.fader == id) {
            const int H = TVCmdClientHeight(strips);
            // Capping the smallest height at the pane's height keeps H - s from going below zero
            // when even the smallest row is taller than the pane, so the grow step is never
            // negative.
            const int s = std::min(m_rowDrag.smallest, H), l = m_rowDrag.largest;
            // The division is between whole numbers and drops the remainder before the result is
            // turned into hundredths. With H = 600, s = 50 and p = 30 it gives 550 / 30 = 18, a
            // step of 0.18. The lower bound of 1 prevents a division by zero at position 0.
            const double grow = ((H - s) / std::max(p, 1)) * 0.01;
            // The mirror image for shrinking: the room left above the minimized height is spread
            // over the travel left up to 100. With 140 of room and p = 30 it gives 140 / 70 = 2, a
            // step of 0.02. The bound of 1 guards position 100.
            const double shrink = ((l - kMinimizedStripHeight) / std::max(100 - p, 1)) * 0.01;
            // The ends are tested before the direction, so arriving there gives exactly the
            // minimized or maximized strips, whatever rounding the small steps have gathered. Away
            // from the ends, an unchanged position does nothing.
            if (p >= maximum)
                strips->MinimizeAllStrips();
            else if (p <= minimum)
                strips->MaximizeAllStrips();
            else if (p > m_rowDrag.last)
                strips->ShrinkAllStrips(shrink);
            else if (p < m_rowDrag.last)
                strips->GrowAllStrips(grow);
            m_rowDrag.last = p;
        }
    } else if (code == CZoomFader::kEnded) {
        // The id matches only if this fader's press opened a change that is still open. A press
        // that failed or was cancelled has left no id, so nothing is committed for it.
        if (m_rowDrag.fader != id)
            return;
        endSizeChange();
        m_rowDrag = RowFaderDrag{};
        if (clips) {
            clips->SetZoomDragState(FALSE);
            if (auto* wnd = dynamic_cast<CWnd*>(clips); wnd && wnd->m_hWnd)
                ::InvalidateRect(wnd->m_hWnd, nullptr, FALSE);
        }
    }
}

// Anything but S_OK, such as a failed step, leaves the screen as it is. Otherwise the panes are
// laid out from the restored heights, and the ruler then takes over the zoom stored with that
// layout, which is why beginSizeChange records it.
void CTrackViewFrame::StepSizeChange(BOOL redo) {
    if ((redo ? m_manager->Redo() : m_manager->Undo()) != S_OK)
        return;
    RefreshPanes();
    if (ITimeRuler* ruler = GetTimeRuler())
        ruler->ResyncZoomFromFrame();
}

// True when the bus strip pane or any window nested in it has the focus, for IsChild also finds
// indirect children. GetFocus gives null when no window of this thread has the focus, and the
// answer is then false.
BOOL CTrackViewFrame::BusStripsHaveFocus() const {
    CWnd* buses = GetInnerPane(3, 0);
    const HWND focus = ::GetFocus();
    return buses && buses->m_hWnd && focus && (focus == buses->m_hWnd || ::IsChild(buses->m_hWnd, focus));
}

// Fits one kind of row: the buses when the focus is in their strips, otherwise the tracks, which
// are also the choice when nothing has the focus.
void CTrackViewFrame::FitFocusedRows() {
    const BOOL buses = BusStripsHaveFocus();
    FitRows(!buses, buses);
    RefreshPanes();
    notifyViews(kHintRowsChanged);
}

// Fits the project in both directions: it sets the ruler's zoom so that the project's length fills
// the clips pane, scrolls there, and then fits the rows as FitFocusedRows does. Without a ruler or
// clips pane the time part is left out and the rows are still fitted.
void CTrackViewFrame::FitProject() {
    ITimeRuler* ruler = GetTimeRuler();
    IClipsPane* clips = GetClipsView();
    CBaseDocument* doc = baseDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (ruler && clips) {
        const double scale = clips->GetTimeScale();
        RECT client{};
        if (auto* wnd = dynamic_cast<CWnd*>(clips); wnd && wnd->m_hWnd)
            ::GetClientRect(wnd->m_hWnd, &client);
        const int width = static_cast<int>(client.right - client.left);
        // The visible span and the project's length in whole ticks.
        const std::int64_t span = scale > 0.0 ? static_cast<std::int64_t>(width / scale) >> 16 : 0;
        // The scale is in pixels per 1/65536 tick, which is why the span above is shifted right by
        // 16 to be comparable with this length. Without a sequence the length is 0.
        const std::int64_t length = seq ? static_cast<std::int64_t>(seq->GetEndTicks(0)) : 0;
        // Zoom changes in proportion to visible span over length. If 7680 ticks are visible and
        // the project has 30720, the ratio is 0.25 and a zoom of 40 becomes 10, before the limits
        // are applied. An empty project gives 1 and so keeps the zoom, avoiding a division by
        // zero.
        const double ratio = length > 0 ? static_cast<double>(span) / static_cast<double>(length) : 1.0;
        const double zoom = std::clamp(static_cast<double>(ruler->GetZoom()) * ratio,
                                       static_cast<double>(ITimeRuler::kMinZoom),
                                       static_cast<double>(ITimeRuler::kMaxZoom));
        ruler->SetZoom(static_cast<float>(zoom));
        // The span the new zoom shows, ending at the project's end or starting at 0.
        const double newScale = ruler->GetScale();
        // The scale was read again after SetZoom because the limits may have held the zoom back
        // from the wished value. This span stays in the fine unit, without the shift, since
        // SyncScroll is given positions in that unit.
        const std::int64_t shown = newScale > 0.0 ? static_cast<std::int64_t>(width / newScale) : 0;
        // Whole ticks go back to the fine unit: 30720 ticks become 2013265920. If the span shown
        // is at least this long, the start is held at 0; if the zoom limit leaves it shorter, the
        // view ends at the project's end.
        const std::int64_t end = length << 16;
        const std::int64_t from = std::max<std::int64_t>(end - shown, 0);
        ruler->SyncScroll(from, from + shown);
    }
    const BOOL buses = BusStripsHaveFocus();
    FitRows(!buses, buses);
    RefreshPanes();
    notifyViews(kHintRowsChanged);
}

void CTrackViewFrame::SetDisplayFormat(int format) {
    ITimeRuler* ruler = GetTimeRuler();
    if (!ruler)
        return;
    ruler->SetDisplayFormat(format);
    ruler->InvalidateSplitterPanes();
    if (auto* wnd = dynamic_cast<CWnd*>(ruler); wnd && wnd->m_hWnd)
        ::InvalidateRect(wnd->m_hWnd, nullptr, FALSE);
    if (format != 1) {
        if (CWnd* video = GetInnerPane(1, 0); video && video->m_hWnd)
            ::InvalidateRect(video->m_hWnd, nullptr, FALSE);
    }
}

// Brings the panes into line with the row states after heights or visibility have changed. The
// strip panes update their scroll range, place their strips and then lay out the insides; the
// clips pane, the bus lanes and the pane at the right of the header row are just marked for
// repainting. Callers change the states first and call this once at the end.
void CTrackViewFrame::RefreshPanes() {
    for (CWnd* pane : {GetInnerPane(2, 0), GetInnerPane(3, 0)}) {
        if (auto* strips = dynamic_cast<CTVBaseView*>(pane); strips && strips->GetSafeHwnd()) {
            // Rows shown or hidden since the last layout move the strips, not only their insides.
            strips->UpdateScrollRange();
            strips->LayoutStrips(FALSE, 0, FALSE, FALSE);
            strips->RelayoutAllStrips();
        }
    }
    for (CWnd* pane : {dynamic_cast<CWnd*>(GetClipsView()), GetInnerPane(3, 1), GetInnerPane(0, 1)}) {
        if (pane && pane->m_hWnd)
            ::InvalidateRect(pane->m_hWnd, nullptr, FALSE);
    }
}

// Compares two counts for each kind and does not ask why a row is missing from the visible ones.
// ShowAllRows, which this enables, clears the user's hide bit alone.
BOOL CTrackViewFrame::HasHiddenRows() {
    for (std::int32_t kind : {CTVStateManager::kTrackRows, CTVStateManager::kBusRows}) {
        if (m_manager->GetVisibleRowCount(kind) < m_manager->GetRowCount(kind))
            return TRUE;
    }
    return FALSE;
}

void CTrackViewFrame::ShowAllRows() {
    for (std::int32_t kind : {CTVStateManager::kTrackRows, CTVStateManager::kBusRows}) {
        const std::int32_t rows = m_manager->GetRowCount(kind);
        for (std::int32_t row = 0; row < rows; ++row) {
            CStripSizeInfo info;
            // A row that cannot be read ends the run for its kind; the loop then goes on with the
            // other kind, and rows already changed stay changed.
            if (m_manager->GetRowState(kind, row, &info) != S_OK)
                break;
            if (info.hideFlags & CStripSizeInfo::kHiddenByUser) {
                // Just the user's bit is cleared, so a row that is hidden for another reason as
                // well keeps that reason. The inverted mask is an int, hence the cast back to 16
                // bits. The record is a local copy and takes effect through SetRowState.
                info.hideFlags = static_cast<std::uint16_t>(info.hideFlags & ~CStripSizeInfo::kHiddenByUser);
                m_manager->SetRowState(kind, row, info);
            }
        }
    }
    RefreshPanes();
    notifyViews(kHintRowsChanged);
}

// Appends an entry per strip for the show-tracks dialog, first the track pane's strips in their
// order, folders included, then the buses. The entries are copies of the present state;
// ApplyStripList carries the user's choice back. Without a sequence the list is left as it was.
void CTrackViewFrame::FillStripList(CStripInfoList* list) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!list || !seq)
        return;
    CFolderTrackColl* folders = seq->GetFolderColl();
    CSelection* selection = doc->GetSelection();
    auto toText = [](const CString& text) {
        return std::u16string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    };
    // A strip without a stored state counts as shown, and of the hide flags just the user's
    // matters. A row that is hidden for some other reason is therefore still listed as shown, and
    // confirming the dialog does not turn that into a choice of the user.
    auto shown = [this](std::int32_t kind, std::int32_t id) {
        CStripSizeInfo info;
        return m_manager->FindStripState(kind, id, &info) != S_OK ||
               (info.hideFlags & CStripSizeInfo::kHiddenByUser) == 0;
    };
    if (CTrackView* tracks = GetTrackView()) {
        for (CTVStripBase* strip : tracks->GetStrips()) {
            if (!strip)
                continue;
            const std::int32_t id = strip->GetObjectId();
            CStripInfo info;
            info.id = static_cast<std::uint32_t>(id);
            info.shown = shown(CTVStateManager::kTrackRows, id) ? 1u : 0u;
            if (dynamic_cast<CTVFolderTrackStrip*>(strip)) {
                info.kind = CStripInfo::kFolder;
                CString name;
                // If the name cannot be had, the folder is still listed, with the name its entry
                // started with. A strip whose track is not found, in the branch below, is left out
                // altogether.
                if (folders && SUCCEEDED(folders->GetFolderDisplayName(id, &name)))
                    info.name = toText(name);
            } else {
                CTrack* track = nullptr;
                if (FAILED(seq->GetTrackById(id, &track)) || !track)
                    continue;
                info.kind = track->IsAudioTrack() ? CStripInfo::kAudioTrack : CStripInfo::kMidiTrack;
                info.name = toText(track->GetName());
                info.selected = selection && selection->IsTrackSelected(id) ? 1u : 0u;
                // The parent is filled in just for a track that lies in a folder. For the others
                // the field keeps its initial value, because -1 must not be cast into an id.
                std::int32_t folder = -1;
                if (folders && folders->FindFolderOfTrack(id, &folder) == S_OK && folder >= 0)
                    info.parent = static_cast<std::uint32_t>(folder);
            }
            list->push_back(std::move(info));
        }
    }
    if (CMainsView* buses = GetMainsView()) {
        for (CTVStripBase* strip : buses->GetStrips()) {
            if (!strip)
                continue;
            CStripInfo info;
            info.kind = CStripInfo::kBus;
            info.id = static_cast<std::uint32_t>(strip->GetObjectId());
            info.name = toText(strip->GetName());
            info.shown = shown(CTVStateManager::kBusRows, strip->GetObjectId()) ? 1u : 0u;
            list->push_back(std::move(info));
        }
    }
}

void CTrackViewFrame::ApplyStripList(const CStripInfoList& list) {
    // Each pane takes the ids it shows; it changes only the rows whose user-hidden bit differs
    // and lays itself out again.
    std::vector<std::int32_t> tracks, buses;
    // Splits the shown entries by pane. Folders, audio tracks and MIDI tracks all go to the track
    // pane, and only buses go to the other. An entry that is not shown is simply absent from its
    // list, so an empty list is meaningful and is passed on too.
    for (const CStripInfo& info : list)
        if (info.shown)
            (info.kind == CStripInfo::kBus ? buses : tracks).push_back(static_cast<std::int32_t>(info.id));
    if (CTrackView* view = GetTrackView())
        view->ApplyStripVisibility(tracks);
    if (CMainsView* view = GetMainsView())
        view->ApplyStripVisibility(buses);
}

void CTrackViewFrame::ShowTracksDialog() {
    IShowTracksDialog* dialog = GetShowTracksDialog();
    if (!dialog)
        return;
    CStripInfoList list;
    FillStripList(&list);
    // The dialog edits the list in place. When it returns zero the edited list is dropped and no
    // row changes.
    if (!dialog->RunShowTracks(&list, 0, m_hWnd))
        return;
    ApplyStripList(list);
    RefreshPanes();
    notifyViews(kHintRowsChanged);
}

// The rows are hidden before the fit, so that the height is shared among the tracks that remain.
// With showRange the ruler also scrolls to the selected time.
void CTrackViewFrame::ShowOnlySelectedTracks(BOOL showRange) {
    HideUnselectedTracks();
    FitRows(TRUE, FALSE);
    if (showRange) {
        auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
        CSelection* selection = doc ? doc->GetSelection() : nullptr;
        ITimeRuler* ruler = GetTimeRuler();
        if (selection && ruler) {
            const std::int64_t from = selection->GetFrom().GetTicks64(), thru = selection->GetThru().GetTicks64();
            // An empty or reversed selection has no width to show, so the ruler keeps its
            // position; the tracks are hidden and fitted all the same.
            if (thru > from)
                ruler->SyncScroll(from, thru);
        }
    }
    RefreshPanes();
    notifyViews(kHintRowsChanged);
}

// Turns a command id into a nudge of the selection. The slot tells which of the three amounts to
// use, so kEarlier2 and kLater2 both give 1; the direction is not lost, because the id itself is
// passed along as well. An id outside the first two pairs falls to slot 2.
void CTrackViewFrame::RunNudge(UINT id) {
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(baseDocument());
    if (!doc || !doc->GetSeq())
        return;
    // Each amount has an earlier and a later command.
    const std::int32_t slot = id == CCmdNudge::kEarlier1 || id == CCmdNudge::kLater1   ? 0
                              : id == CCmdNudge::kEarlier2 || id == CCmdNudge::kLater2 ? 1
                                                                                       : 2;
    ITimeRuler* ruler = GetTimeRuler();
    // The document keeps the command only when it did something.
    doc->ExecuteCommand(new (std::nothrow) CCmdNudge(doc->GetSeq(), id, slot, FALSE,
                                                     ruler ? ruler->GetSnapGrid() : nullptr));
}

// Moves the selected material to the neighbouring track by way of the drag-and-drop edit, with a
// time of zero and the direction as the track offset. It first walks the rows to collect, in row
// order, the tracks that may receive material.
void CTrackViewFrame::MoveSelectionToTrack(int direction) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!folders || !selection || doc->GetTrackCount(FALSE) <= 0)
        return;
    std::int32_t rows = 0;
    if (FAILED(folders->GetRowCount(&rows)))
        return;
    // Stricter than the test in FillStripList: a row without a stored state counts as not visible,
    // and any reason for being hidden counts, not the user's alone.
    auto visible = [this](std::int32_t id) {
        CStripSizeInfo info;
        return m_manager->FindStripState(CTVStateManager::kTrackRows, id, &info) == S_OK && !info.IsHidden();
    };
    // Visible tracks and the members of closed folders receive; other hidden tracks leave the
    // selection.
    std::vector<std::int32_t> receiving;
    for (std::int32_t row = 0; row < rows; ++row) {
        std::int32_t id = -1, at = row;
        BOOL folder = FALSE;
        if (FAILED(folders->RowToItem(&id, &at, &folder)))
            break;
        // Folder rows take up places in the row order but hold no material, so they are neither
        // receivers nor taken out of the selection.
        if (folder)
            continue;
        std::int32_t folderId = -1;
        // A hidden track still receives when the strip of its folder is visible. A hidden track
        // outside any folder, or in a folder that is hidden itself, is deselected, so the edit
        // cannot move material the user does not see.
        if (visible(id) || (folders->FindFolderOfTrack(id, &folderId) == S_OK && visible(folderId)))
            receiving.push_back(id);
        else
            selection->SelectTrack(id, FALSE, 0, static_cast<std::uint32_t>(-1));
    }
    // Without asking. The material keeps its clip layer: the model keeps no clip layers yet, and
    // the edit refuses a layer change, so none is asked for.
    DoDragDropEdit(selection, &receiving, CXTime(), direction, 0, DragNoAsk, 0, FALSE, 0, 0);
}

// Creates a volume or pan envelope on the current track and on every selected one, in track order,
// and gathers them in one undo group. The group belongs to this method until the history accepts
// it; if Push refuses it or it holds nothing, it is destroyed on return.
void CTrackViewFrame::CreateLevelEnvelopes(BOOL pan) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    IEnvelopeManager* envelopes = doc ? doc->GetEnvelopeManager() : nullptr;
    if (!seq || !selection || !envelopes)
        return;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCreateEnvelopesName));
    if (!group)
        return;
    const std::int32_t current = doc->GetCurrentTrack();
    const std::int32_t count = doc->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        // Positions and ids are different numbers: the loop counts positions, while the current
        // track and the selection are compared by id.
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        CTrack* track = doc->GetTrackById(id);
        if (!track || (id != current && !selection->IsTrackSelected(id)))
            continue;
        // A special audio track is handled like a MIDI track and gets a controller envelope.
        const bool audio = track->IsAudioTrack() && !track->IsSpecial();
        const GUID parameter = audio ? (pan ? kAudioPanParam : kAudioVolumeParam) : kMidiControllerParam;
        // Audio parameters use -1, which covers every index, and the others use the controller
        // number. A pan envelope on a MIDI track thus has index 10, and a volume envelope on an
        // audio track has -1.
        const std::int32_t index = audio ? -1 : (pan ? kPanController : kVolumeController);
        // An envelope that already holds events ends the run; it stays as it is.
        CStream* existing = envelopes->FindEnvelope(track, parameter, index);
        // An envelope that exists without events does not stop the run. The loop is left
        // altogether, not just this track: if the second of three selected tracks has events, the
        // first gets its envelope and the third does not.
        if (existing && existing->GetEventCount() > 0)
            break;
        ConnectionAttributesEx record;
        record.attributes.guidContainerID = CONTAINER_TRACK;
        record.attributes.guidParameterType = parameter;
        // The cast turns -1 into 0xFFFFFFFF, the unsigned form of every index.
        record.attributes.dwParameterNum = static_cast<std::uint32_t>(index);
        record.Flag = audio ? 0 : 1;
        // The group is passed along so that the creation is recorded in it; its child count
        // decides afterwards whether there is a step to keep.
        envelopes->CreateEnvelope(track, group.get(), &record);
    }
    // The envelopes made before a stop are kept as one step; a group that holds nothing goes.
    if (group->GetChildCount() > 0 && doc->GetUndoHistory()->Push(group.get()))
        group.release();
}
