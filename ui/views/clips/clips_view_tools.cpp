// The clips pane's mouse tools: the tool map, what each tool command chooses and what its check
// mark shows, and the messages the pane hands to particular tools (keys, timers, the right
// button).
#include "ui/views/clips/clips_view.h"

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "model/seq/seq.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/input.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/fade_tool.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Timers of the pane's window besides the repaint queue's: the envelope tool's two and the
// scrub tool's.
constexpr UINT_PTR kClipsEnvelopeTimer = 1;
// This timer repeats for as long as the scrub tool stays active; OnTimer kills the other two after
// each firing.
constexpr UINT_PTR kClipsScrubTimer = 3;
constexpr UINT_PTR kClipsEnvelopeTimer2 = 4;

}  // namespace

// Files the tool under the id it reports, so a second tool with the same id replaces and destroys
// the first. The map owns the tools; the other methods here pass raw pointers that live only as
// long as the map entry.
void CClipsView::SetTool(std::unique_ptr<CMouseTool> tool) {
    // A null tool is turned away because the loops over the map call its entries without a check.
    if (!tool)
        return;
    const int id = tool->GetId();
    m_toolMap[id] = std::move(tool);
}

CMouseTool* CClipsView::GetTool(int id) const {
    // Looks up with find because indexing the map would insert an empty pointer for an unknown id,
    // and the loops over the map would then dereference it.
    auto it = m_toolMap.find(id);
    return it == m_toolMap.end() ? nullptr : it->second.get();
}

std::vector<CMouseTool*> CClipsView::GetActiveTools() const {
    std::vector<CMouseTool*> active;
    for (const auto& [id, tool] : m_toolMap)
        if (tool->IsActive())
            active.push_back(tool.get());
    return active;
}

// Leaves one tool active and switches the rest off. No entry matches a null argument, so passing
// null switches every tool off.
void CClipsView::ActivateTool(CMouseTool* tool) {
    for (auto& [id, t] : m_toolMap)
        t->SetActive(t.get() == tool ? TRUE : FALSE);
}

// The default is a combination of three tools active at once: crop, fade and envelope. All tools
// are switched off first so that mute, split, scrub or zoom drop out, and the envelope tool loses
// its exclusive mode. Tools that are not built are passed over.
void CClipsView::ResetToDefaultTool() {
    for (auto& [id, t] : m_toolMap)
        t->SetActive(FALSE);
    for (int id : {CMouseTool::kCropTool, CMouseTool::kFadeTool, CMouseTool::kEnvelopeTool})
        if (CMouseTool* t = GetTool(id))
            t->SetActive(TRUE);
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool))
        envelope->SetExclusive(FALSE);
}

// Compares each tool's state with the state it should have, so it fails both when another tool is
// on and when the given one is off. The conversion to bool lets any nonzero BOOL count as on.
BOOL CClipsView::IsOnlyToolActive(CMouseTool* tool) const {
    for (const auto& [id, t] : m_toolMap)
        if ((t->IsActive() ? true : false) != (t.get() == tool))
            return FALSE;
    return TRUE;
}

// Asks about the zoom tool alone, whatever other tools are on. The zoom command uses the answer to
// decide whether it switches on or off.
BOOL CClipsView::IsToolActive() const {
    CMouseTool* zoom = GetTool(CMouseTool::kZoomTool);
    return zoom && zoom->IsActive() ? TRUE : FALSE;
}

// The mute command keeps crop and fade on as well, so those two alone do not prove the default
// combination; mute must also be off.
BOOL CClipsView::IsDefaultToolActive() const {
    CMouseTool* crop = GetTool(CMouseTool::kCropTool);
    CMouseTool* fade = GetTool(CMouseTool::kFadeTool);
    CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
    return crop && crop->IsActive() && fade && fade->IsActive() && !(mute && mute->IsActive()) ? TRUE : FALSE;
}

// The envelope tool is also active in the default and mute combinations, so its check mark needs
// it to be the only active tool.
BOOL CClipsView::IsTool33450State() const {
    CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool);
    return envelope && IsOnlyToolActive(envelope) ? TRUE : FALSE;
}

void CClipsView::RereadHeader() {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (auto* header = frame ? dynamic_cast<CTrackPropsHeaderView*>(frame->GetTrackPropsHeaderView()) : nullptr)
        header->SyncWithRuler();
}

// Passes on the flag as it stands now, so it has to run after SetExclusive. When the frame, the
// lanes pane or the envelope tool is absent, nothing is sent.
void CClipsView::TellBusLanesToolMode() {
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()))
        if (auto* lanes = dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1)))
            if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool))
                lanes->SetToolCursor(envelope->IsExclusive() ? 1 : 0);
}

// The closing step shared by the split, scrub, mute and envelope commands. It comes after the
// active and exclusive flags are settled, since it passes them on.
void CClipsView::FinishToolCommand(CMouseTool* tool) {
    // The bus lanes are told of the envelope tool's exclusive mode when they exist; the cursor of
    // the chosen tool shows at once when the pointer is over the pane.
    TellBusLanesToolMode();
    if (tool && GetSafeHwnd())
        SetToolCursor(this, tool, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    RereadHeader();
}

// Answers TRUE for the ids it knows even when the tool behind one is not built and nothing
// changes; FALSE means the id is not a tool command.
BOOL CClipsView::OnToolCommand(UINT id) {
    CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool);
    // Choosing a tool that is already active returns to the default combination; otherwise the
    // tool becomes the only active one.
    auto toggle = [this, envelope](int toolId) {
        CMouseTool* tool = GetTool(toolId);
        if (!tool)
            return;  // that tool is not built: the command changes nothing
        if (tool->IsActive())
            ResetToDefaultTool();
        else
            ActivateTool(tool);
        // ActivateTool leaves the exclusive flag alone, so going from the exclusive envelope tool
        // to another one has to clear it here, before the bus lanes are told.
        if (envelope)
            envelope->SetExclusive(FALSE);
        FinishToolCommand(tool);
    };
    switch (id) {
        case kCmdDefaultTool: {
            ResetToDefaultTool();
            TellBusLanesToolMode();
            if (GetSafeHwnd()) {
                POINT at{0, 0};
                RECT r{};
                ::GetCursorPos(&at);
                // The pointer and the window rectangle are both in screen coordinates, so they
                // compare directly. The cursor changes only over the pane, as elsewhere it belongs
                // to another window.
                GetWindowRect(&r);
                if (::PtInRect(&r, at))
                    ::SetCursor(m_hDefaultCursor);
            }
            RereadHeader();
            return TRUE;
        }
        case kCmdSplitTool:
            toggle(CMouseTool::kSplitTool);
            return TRUE;
        case kCmdScrubTool:
            toggle(CMouseTool::kScrubTool);
            return TRUE;
        case kCmdMuteTool: {
            CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
            if (!mute)
                return TRUE;
            if (!mute->IsActive()) {
                // The mute tool on top of the default combination.
                ActivateTool(mute);
                // ActivateTool has just switched these three off, so they are switched on again
                // beside mute.
                for (int other : {CMouseTool::kCropTool, CMouseTool::kFadeTool, CMouseTool::kEnvelopeTool})
                    if (CMouseTool* t = GetTool(other))
                        t->SetActive(TRUE);
            } else {
                ResetToDefaultTool();
            }
            if (envelope)
                envelope->SetExclusive(FALSE);
            FinishToolCommand(mute);
            return TRUE;
        }
        case kCmdEnvelopeTool: {
            if (!envelope)
                return TRUE;
            CMouseTool* crop = GetTool(CMouseTool::kCropTool);
            CMouseTool* fade = GetTool(CMouseTool::kFadeTool);
            // Crop and fade both on means the envelope tool is merely part of a combination, so
            // the command makes it exclusive. From the default combination the first choice leaves
            // the envelope tool alone and the second, finding crop and fade off, returns to the
            // default.
            const bool bothOn = crop && crop->IsActive() && fade && fade->IsActive();
            if (envelope->IsActive() && !bothOn) {
                ResetToDefaultTool();
            } else {
                ActivateTool(envelope);
                envelope->SetExclusive(TRUE);
            }
            FinishToolCommand(envelope);
            return TRUE;
        }
        case kCmdZoomTool:
            OnToolCommand33119(IsToolActive() ? FALSE : TRUE);
            return TRUE;
        default:
            return FALSE;
    }
}

// Split, scrub and mute show their own active flag. The default and envelope commands need a look
// at the whole combination, because they share the envelope tool.
BOOL CClipsView::IsToolCommandActive(UINT id) {
    auto active = [this](int toolId) {
        CMouseTool* t = GetTool(toolId);
        return t && t->IsActive() ? TRUE : FALSE;
    };
    switch (id) {
        case kCmdDefaultTool: return IsDefaultToolActive();
        case kCmdSplitTool: return active(CMouseTool::kSplitTool);
        case kCmdScrubTool: return active(CMouseTool::kScrubTool);
        case kCmdMuteTool: return active(CMouseTool::kMuteTool);
        case kCmdEnvelopeTool: return IsTool33450State();
        case kCmdZoomTool: return IsToolActive();
        default: return FALSE;
    }
}

void CClipsView::OnToolCommand33119(BOOL on) {
    CMouseTool* zoom = GetTool(CMouseTool::kZoomTool);
    if (!zoom)
        return;
    HCURSOR fallback = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    if (on) {
        CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
        // Has to be read before ActivateTool switches mute off; switching zoom off later uses it
        // to choose between mute and the default combination.
        m_bZoomReturnToMute = mute && mute->IsActive() ? TRUE : FALSE;
        ActivateTool(zoom);
        fallback = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kZoomCursor));
    } else if (!m_bZoomReturnToMute) {
        ResetToDefaultTool();
    } else {
        ActivateTool(GetTool(CMouseTool::kMuteTool));
    }
    if (GetSafeHwnd())
        SetToolCursor(this, zoom, fallback);
    RereadHeader();
}

void CClipsView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Every key-aware tool hears the key, whatever the others answer.
    for (int id : {CMouseTool::kEnvelopeTool, CMouseTool::kCropTool, CMouseTool::kFadeTool, CMouseTool::kMuteTool})
        if (CMouseTool* t = GetTool(id))
            t->OnKeyDown(this, key, repeat, flags);
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetFocus();
    // By now the tools have heard Escape, and the crop tool has already dropped its drag in its
    // own OnKeyDown.
    if (key == VK_ESCAPE)
        OnCancelMode();
}

void CClipsView::OnTimer(UINT_PTR id) {
    CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool);
    switch (id) {
        case kClipsEnvelopeTimer:
            if (envelope && envelope->IsExclusive())
                envelope->OnTimer(this, id);
            // Killing the timer on each firing makes it a one-shot, whether or not the tool was
            // exclusive. As this follows the tool's call, a timer with the same id set on this
            // window during that call ends too.
            KillTimer(id);
            break;
        case kClipsScrubTimer: {
            CMouseTool* scrub = GetTool(CMouseTool::kScrubTool);
            // The first firing after the scrub tool is switched off stops the timer.
            if (scrub && scrub->IsActive())
                scrub->OnTimer(this, id);
            else
                KillTimer(id);
            break;
        }
        case kClipsEnvelopeTimer2:
            if (envelope)
                envelope->OnTimer(this, id);
            KillTimer(id);
            break;
        default:
            break;
    }
}

void CClipsView::OnRButtonDown(UINT flags, POINT point) {
    m_ptMouse = point;
    // A right press activates the pane as a left press does: the choices of the menus it opens
    // come back through the main window and reach the frame's active view first.
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()))
        frame->SetActiveView(this, FALSE);
    CToolView::HitTestPoint(&m_hit, point, this);
    int row = -1;
    HitTestRow(point.y, &row, nullptr, nullptr);
    if (row >= 0 && row < GetRowCount()) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        auto* base = dynamic_cast<CBaseDocument*>(m_doc);
        // Folder rows and rows without a known track leave the current track as it is.
        if (!folder && id >= 0 && base && TrackById(id))
            base->SetCurrentTrack(id, TRUE);
    }
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool)) {
        m_nRightPressTaken = 1;
        const BOOL taken = envelope->OnRButtonDown(this, flags, point);
        // The mark is 1 while the tool handles the press. It becomes 3 only if the tool took the
        // press and nothing changed the mark during the call; otherwise it returns to 0.
        m_nRightPressTaken = taken && m_nRightPressTaken == 1 ? 3 : 0;
        if (taken)
            return;
    }
    if (flags & MK_LBUTTON) {
        // A right click while a band is dragged cycles its axes: both, rows only, time only.
        if (m_nMouseMode == 3)
            DrawBand(nullptr, m_band);
        // Runs 0, 1, 2 and back to 0. The DrawBand calls on either side see the old and the new
        // axes in turn, so the change has to stay between them.
        m_nZoomAxes = (m_nZoomAxes + 1) % 3;
        if (m_nMouseMode == 3)
            DrawBand(nullptr, m_band);
    }
}

void CClipsView::OnRButtonUp(UINT, POINT point) {
    m_ptMouse = point;
    // The now time follows a right click only while playback is stopped, the option is on and the
    // pane has a ruler.
    if (IsPlaying() || !SetNowOnRightClick() || !m_pRuler)
        return;
    MoveNowTo(ClickTime(point.x, point.y));
}

void CClipsView::RegisterFadeCurveCommands() {
    // The fade tool is looked up for each command instead of being captured, so a tool replaced
    // through SetTool is found and an absent one is passed over.
    onCommandRange(CFadeTool::kFirstFadeCommand, CFadeTool::kLastCrossfadeCommand, [this](UINT id) {
        if (auto* fade = dynamic_cast<CFadeTool*>(GetTool(CMouseTool::kFadeTool)))
            fade->OnCurveCommand(id);
    });
    onUpdateCommandUIRange(CFadeTool::kFirstFadeCommand, CFadeTool::kLastFadeCommand,
                           [](CCmdUI* ui) { ui->Enable(TRUE); });
}
