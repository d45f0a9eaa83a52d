/*
 * Carries out the shell's loop, range, marker, tempo, automation, audio engine, take and panic
 * commands, and answers how each should look in a menu or bar. An id goes through Run to one
 * handler, and GetCommandState works out the same id's state separately, so a change to a
 * command's condition usually touches both. Projects are looked up afresh on each call, from one
 * of three sources: the shell's active project, the transport's project, or the sequencer engine's
 * current one. Results leave through the project, its automation document or the transport
 * commands, and a document hint then tells the views where one is needed.
 */
#include "ui/shell/transport_setup_commands.h"

#include <functional>
#include <iterator>
#include <vector>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/engine_state.h"
#include "interfaces/engine_transport.h"
#include "interfaces/project_document.h"
#include "interfaces/shell_dialogs.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/record_streams.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/automation_pass.h"
#include "ui/shell/midi_panic.h"
#include "ui/shell/shell_state.h"

namespace {

using platform::com::ComPtr;

// Handles and Ids both answer from this list, so a new command needs an entry here as well as a
// case in Run and in GetCommandState. ID_NEVER_ENABLED_B is listed without a case in either: it
// falls to the defaults, disabled and without action.
constexpr UINT kIds[] = {
    ID_LOOP_TOGGLE,        ID_LOOP_TOGGLE_BAR,        ID_LOOP_FROM_SELECTION,   ID_RANGE_FROM_SELECTION,
    ID_RANGE_TOGGLE,       ID_NEXT_MARKER,            ID_PREVIOUS_MARKER,       ID_TEMPO_RATIO_FIRST,
    ID_TEMPO_RATIO_FIRST + 1, ID_TEMPO_RATIO_FIRST + 2, ID_AUTOMATION_SNAPSHOT, ID_ARM_ALL_AUTOMATION,
    ID_DISARM_ALL_AUTOMATION, ID_AUTOMATION_MODE_TOGGLE, ID_AUDIO_ENGINE_TOGGLE, ID_DROP_LAST_RECORD_STREAM,
    ID_MIDI_PANIC,         ID_AUTOMATION_RECORD_MODE, ID_NEVER_ENABLED_B,
};

// The clock source a project must have for the tempo-ratio choices to be enabled.
constexpr std::int32_t kSetupInternalClock = 0;

// Gives the now time in the unit GetMarkerTicks uses, so the marker commands can compare the two
// directly. `seq` must not be null.
std::int64_t ProjectNowUTicks(CSeq* seq) {
    CXTime now;
    seq->GetNow(&now);
    return now.GetTicks64();
}

// The project's automation groups, or null.
ComPtr<IParamConnectionGroups> GroupsOf(CSeq* seq) {
    ComPtr<IParamConnectionGroups> groups;
    if (!seq || FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())))
        return nullptr;
    // May still be null after a successful call, so callers test the pointer itself.
    return groups;
}

// Record-enables or -disables every group the collection lists.
void EnableRecordOnAllGroups(IParamConnectionGroups* groups, std::int32_t on) {
    ComPtr<IEnumParamConnectionGroups> all;
    if (FAILED(groups->Enum(all.GetAddressOf())) || !all)
        return;
    for (;;) {
        // Declared inside the loop so that each group's reference is released before the next one
        // is fetched.
        ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        // A COM enumerator answers S_FALSE when it runs out, which SUCCEEDED would accept; hence
        // the comparison with S_OK.
        if (all->Next(1, group.GetAddressOf(), &fetched) != S_OK || fetched == 0 || !group)
            break;
        group->EnableRecord(on);
    }
}

// The automation mode of the project's automation document; 1 when it cannot be read.
AUTOMATION_MODE AutomationModeOf(CSeq* seq) {
    ComPtr<IAutomationDoc> doc;
    AUTOMATION_MODE mode = AUTOMATION_MODE_LIVE;
    // The failure path returns the constant rather than `mode`, whose value after a failed call is
    // not relied on.
    if (!seq || FAILED(seq->GetAutomationDoc(doc.GetAddressOf())) || !doc || FAILED(doc->GetAutomationMode(&mode)))
        return AUTOMATION_MODE_LIVE;
    return mode;
}

// The project the sequencer engine holds, which is asked of the engine and not of the shell. Null
// without an engine.
CSeq* EngineProject() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

// Every state other than stopped counts as running; without a render engine the answer is false.
bool RenderEngineRuns() {
    IRenderEngine* render = GetGuardRenderEngine();
    return render && render->GetRunState() != IRenderEngine::kRunStopped;
}

}  // namespace

// Both arguments are kept by reference, so the shell must outlive this object too.
CTransportSetupCommands::CTransportSetupCommands(ITransportShell& shell, CTransportCommands& transport)
    : m_shell(shell), m_transport(transport) {}

bool CTransportSetupCommands::Handles(UINT id) {
    for (UINT known : kIds)
        if (known == id)
            return true;
    return false;
}

// The array is static: the caller reads it and must not free it. `count` is written without a
// test, so it must not be null.
const UINT* CTransportSetupCommands::Ids(int* count) {
    *count = static_cast<int>(std::size(kIds));
    return kIds;
}

// The project is tested before its document is looked up, and the lookup's result serves purely as
// a yes or no.
CSeq* CTransportSetupCommands::ActiveProjectWithDocument() {
    CSeq* seq = m_shell.GetActiveSeq();
    return seq && m_shell.GetProjectDocument(seq) ? seq : nullptr;
}

// Does not consult GetCommandState. The handlers repeat some of its conditions but not all: the
// snapshot and arming commands, for example, do not test here that the transport is stopped.
void CTransportSetupCommands::Run(UINT id, CWnd* owner) {
    switch (id) {
    case ID_LOOP_TOGGLE:
    case ID_LOOP_TOGGLE_BAR: OnLoopToggle(); break;
    case ID_LOOP_FROM_SELECTION: OnLoopFromSelection(); break;
    case ID_RANGE_FROM_SELECTION: OnRangeFromSelection(); break;
    case ID_RANGE_TOGGLE: OnRangeToggle(); break;
    case ID_NEXT_MARKER: OnNextMarker(); break;
    case ID_PREVIOUS_MARKER: OnPreviousMarker(); break;
    case ID_TEMPO_RATIO_FIRST:
    case ID_TEMPO_RATIO_FIRST + 1:
    // The three ids are consecutive, so the difference is the choice: 32776 - 32774 gives 2.
    case ID_TEMPO_RATIO_FIRST + 2: OnTempoRatio(id - ID_TEMPO_RATIO_FIRST, owner); break;
    case ID_AUTOMATION_SNAPSHOT: OnAutomationSnapshot(); break;
    case ID_ARM_ALL_AUTOMATION: OnArmAllAutomation(); break;
    case ID_DISARM_ALL_AUTOMATION: OnDisarmAllAutomation(); break;
    case ID_AUTOMATION_MODE_TOGGLE: OnAutomationModeToggle(); break;
    case ID_AUDIO_ENGINE_TOGGLE: OnAudioEngineToggle(); break;
    case ID_DROP_LAST_RECORD_STREAM: OnDropLastRecordStream(); break;
    case ID_MIDI_PANIC: OnPanic(owner); break;
    case ID_AUTOMATION_RECORD_MODE: OnAutomationRecordMode(); break;
    default: break;  // the never-enabled command does nothing
    }
}

// Changes nothing, so it can be asked as often as items are redrawn. The braces fill enabled, then
// checked; the text stays empty except for the audio engine switch. `recording` blocks a command
// during recording alone, while `stopped` also blocks it during playback.
SetupCommandState CTransportSetupCommands::GetCommandState(UINT id) {
    const BOOL recording = m_shell.IsRecordingFlag();
    const BOOL stopped = IsStopped();
    switch (id) {
    case ID_LOOP_TOGGLE:
    case ID_LOOP_TOGGLE_BAR: {
        CSeq* active = m_shell.GetActiveSeq();
        return {active && !recording, active && active->IsLoopEnabled()};
    }
    case ID_LOOP_FROM_SELECTION:
    case ID_RANGE_FROM_SELECTION: return {TransportProject(m_shell) && !recording, FALSE};
    case ID_RANGE_TOGGLE: {
        CSeq* seq = TransportProject(m_shell);
        // Checked only with both flags set, the same reading OnRangeToggle uses: with one flag set
        // the item shows unchecked and the next toggle turns the range on.
        const BOOL checked = seq && seq->GetShuttleProps().flag1 && seq->GetShuttleProps().flag3;
        return {seq && !recording && !m_shell.IsAutomationWriteRequested(), checked};
    }
    case ID_NEXT_MARKER: {
        CSeq* seq = TransportProject(m_shell);
        CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
        return {markers && markers->GetCount() > 0 && !recording, FALSE};
    }
    // Enabled even with no marker to go back to; OnPreviousMarker then leaves the position alone.
    case ID_PREVIOUS_MARKER:
    case ID_MIDI_PANIC: return {TRUE, FALSE};
    case ID_TEMPO_RATIO_FIRST:
    case ID_TEMPO_RATIO_FIRST + 1:
    case ID_TEMPO_RATIO_FIRST + 2: {
        // Audio work waiting to be done would also disable the choice; projects keep none.
        CSeq* seq = TransportProject(m_shell);
        CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
        // The check mark below does not depend on this: another clock source disables the choices
        // but the selected one stays marked.
        const BOOL enabled = tempo && seq->GetClockSource() == kSetupInternalClock;
        return {enabled, tempo && tempo->GetSelectedTempoRatio() == id - ID_TEMPO_RATIO_FIRST};
    }
    case ID_AUTOMATION_SNAPSHOT: {
        CSeq* seq = ActiveProjectWithDocument();
        // A snapshot covers enabled groups, so at least one must be record-enabled.
        return {seq && stopped && m_shell.HasAutomationRecordEnabled(seq), FALSE};
    }
    case ID_ARM_ALL_AUTOMATION:
    case ID_DISARM_ALL_AUTOMATION: return {ActiveProjectWithDocument() && stopped, FALSE};
    case ID_AUTOMATION_MODE_TOGGLE: {
        CSeq* seq = ActiveProjectWithDocument();
        // Every mode other than live shows as checked, matching the toggle, which takes each of
        // them back to live.
        return {seq && stopped, seq && AutomationModeOf(seq) != AUTOMATION_MODE_LIVE};
    }
    case ID_AUDIO_ENGINE_TOGGLE: {
        SetupCommandState state;
        // While this is false the item also stays unchecked and its text empty.
        state.enabled = EngineProject() && stopped;
        if (state.enabled) {
            // Each item shown gets the text of the engine's state: a bar's item may take the
            // update before the menu's does, so a text kept only on change would leave the
            // menu's stale.
            const bool running = RenderEngineRuns();
            state.checked = running;
            state.text = LoadResString(running ? kEngineRunning : kEngineStopped);
        }
        return state;
    }
    case ID_DROP_LAST_RECORD_STREAM: return {HasRecordStreams() ? TRUE : FALSE, FALSE};
    case ID_AUTOMATION_RECORD_MODE: {
        IShellDialogs* dialogs = shell::GetShellDialogs();
        // The dialog service may be absent, or present without this dialog; either disables the
        // command.
        const BOOL offered = dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kAutomationRecordMode);
        return {TransportProject(m_shell) && !recording && offered, FALSE};
    }
    default: return {};
    }
}

void CTransportSetupCommands::OnLoopToggle() {
    CSeq* seq = m_shell.GetActiveSeq();
    if (!seq || m_shell.IsRecordingFlag())
        return;
    // Tests for zero and writes plain TRUE or FALSE, so any nonzero value counts as on.
    seq->SetLoopEnabled(seq->IsLoopEnabled() ? FALSE : TRUE);
    m_shell.SetDocModified(seq);
    m_shell.NotifyAllDocs(kHintPlayRange, -1);
}

void CTransportSetupCommands::OnLoopFromSelection() {
    CSeq* seq = m_shell.GetActiveSeq();
    std::int64_t from = 0, thru = 0;
    // The selection is read last and everything is changed after this test, so an empty answer
    // leaves loop and automation as they were.
    if (!seq || m_shell.IsRecordingFlag() || !m_shell.GetSelectedRange(seq, &from, &thru))
        return;
    // The automation library punches in and out at the loop's edges.
    ComPtr<IAutomationDoc> automation;
    // Optional: a project without an automation document still gets its loop.
    if (SUCCEEDED(seq->GetAutomationDoc(automation.GetAddressOf())) && automation)
        automation->SetRecordMode(AUTOMATION_RECORDMODE_AUTOPUNCH);
    seq->SetLoopEnabled(TRUE);
    m_shell.SetDocModified(seq);
    // The project keeps its loop in 48.16 ticks, as the selection gives it.
    seq->SetLoopStart(from);
    seq->SetLoopEnd(thru);
    m_shell.NotifyAllDocs(kHintPlayRange, -1);
}

void CTransportSetupCommands::OnRangeFromSelection() {
    CSeq* seq = TransportProject(m_shell);
    std::int64_t from = 0, thru = 0;
    if (!seq || m_shell.IsRecordingFlag() || !m_shell.GetSelectedRange(seq, &from, &thru))
        return;
    // Starts from a copy of the current properties, so the fields not set below keep their values.
    CSeqShuttleProps range(seq->GetShuttleProps());
    range.flag1 = 1;
    range.flag3 = 1;
    range.from = from;
    range.thru = thru;
    // The transport commands apply the range, rather than this class writing it to the project.
    m_transport.ApplyShuttleProps(seq, range);
    m_shell.NotifyDocument(seq, kHintPlayRange, -1);
}

void CTransportSetupCommands::OnRangeToggle() {
    CSeq* seq = TransportProject(m_shell);
    if (!seq || m_shell.IsRecordingFlag())
        return;
    CSeqShuttleProps range(seq->GetShuttleProps());
    // One flag alone counts as off: both come on.
    const BOOL on = !range.flag1 || !range.flag3;
    // `from` and `thru` stay as copied, so switching off and on again brings back the same range.
    // With flag1 = 1 and flag3 = 0, `on` is TRUE and both become 1; the next toggle makes both 0.
    range.flag1 = on;
    range.flag3 = on;
    m_transport.ApplyShuttleProps(seq, range);
    m_shell.NotifyDocument(seq, kHintPlayRange, -1);
}

void CTransportSetupCommands::GoTo(CSeq* seq, std::int64_t uticks) {
    CXTime now;
    // Read for its converter alone: the new time must be built with the project's own. The old
    // position is not used.
    seq->GetNow(&now);
    m_shell.SetDocNowTime(seq, CXTime(now.GetConverter(), uticks));
    m_shell.SetDocAuxTime(seq, uticks);
}

void CTransportSetupCommands::OnNextMarker() {
    CSeq* seq = TransportProject(m_shell);
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || markers->GetCount() == 0)
        return;
    const std::int64_t now = ProjectNowUTicks(seq);
    // The search answers index 0 even for a position before the first marker, so that case is
    // tested first; adding 1 to it would skip a marker. With markers at 100, 200 and 300: now 50
    // gives index 0, now 100 gives 0 + 1 = 1 (200), and now 300 gives 3, one past the last, which
    // the null test below is there to catch.
    const int target = markers->GetMarkerTicks(*markers->GetMarker(0)) > now ? 0 : markers->FindMarkerAtOrBefore(now) + 1;
    if (const CMarker* marker = markers->GetMarker(target))
        GoTo(seq, markers->GetMarkerTicks(*marker));
}

void CTransportSetupCommands::OnPreviousMarker() {
    CSeq* seq = TransportProject(m_shell);
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || markers->GetCount() == 0)
        return;
    // One unit back, so a marker exactly at the now time is not found again. With markers at 100
    // and 200, now 200 searches from 199 and goes to 100; now 100 searches from 99, gets the
    // marker at 100, and the comparison below rejects it.
    const std::int64_t before = ProjectNowUTicks(seq) - 1;
    // The search answers the first marker also for a position before it: there is no
    // marker to go back to then.
    const CMarker* marker = markers->GetMarker(markers->FindMarkerAtOrBefore(before));
    if (marker && markers->GetMarkerTicks(*marker) <= before)
        GoTo(seq, markers->GetMarkerTicks(*marker));
}

void CTransportSetupCommands::OnTempoRatio(std::uint32_t index, CWnd* owner) {
    CSeq* seq = TransportProject(m_shell);
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    // `index` is unsigned, so the one upper bound also rejects an id below the first choice, which
    // would wrap to a large number.
    if (!tempo || index > 2)
        return;
    if (!m_shell.IsShiftDown()) {
        tempo->SelectTempoRatio(index);
        return;
    }
    // The prompt starts at the choice's present ratio and is given the limits 1 to 255. Entering
    // 128 means 128/64, twice normal speed. This path does not select the choice it edits.
    CPropIntFix64 value(static_cast<std::int32_t>(tempo->GetTempoRatio(index)), kTempoRatioMin, kTempoRatioMax);
    CSinglePropDlg dialog(&value, kTempoRatioCaption, kTempoRatioPrompt, kTempoRatioHelp, owner);
    if (dialog.DoModal() == IDOK)
        tempo->SetTempoRatio(index, static_cast<std::uint32_t>(value.Get()));
}

void CTransportSetupCommands::WithAutomationGroups(const std::function<void(CSeq*, IParamConnectionGroups*)>& work) {
    CSeq* seq = ActiveProjectWithDocument();
    if (!seq)
        return;
    // Lives to the end of the method, so the wait cursor covers both fetching the groups and
    // `work`.
    CWaitCursorScope wait;
    ComPtr<IParamConnectionGroups> groups = GroupsOf(seq);
    // `work` borrows the pointer: the reference is held here until it returns, so it must neither
    // release the groups nor keep them. It runs before this method returns, which lets the
    // callers' lambdas capture `this`.
    if (groups)
        work(seq, groups.Get());
}

void CTransportSetupCommands::OnAutomationSnapshot() {
    WithAutomationGroups([this](CSeq* seq, IParamConnectionGroups* groups) {
        // The snapshot has to be taken inside a record pass. If the pass cannot begin, both the
        // snapshot and the matching end are skipped.
        if (FAILED(shell::BeginAutomationRecordPass(m_shell.GetProjectDocument(seq), 1)))
            return;
        groups->Snapshot(SNAPSHOT_ENABLED);
        shell::EndAutomationRecordPass(FALSE);
    });
}

void CTransportSetupCommands::OnArmAllAutomation() {
    WithAutomationGroups([this](CSeq* seq, IParamConnectionGroups* groups) {
        // Automation records alone: no track records beside it.
        std::vector<std::int32_t> ids = seq->GetAllTrackIds();
        // Added to the list so that the loop below disarms this track as well.
        ids.push_back(CTrack::kSpecialId);
        for (std::int32_t id : ids) {
            CTrack* track = nullptr;
            // An id that yields no track is skipped, and the rest are still disarmed.
            if (FAILED(seq->GetTrackById(id, &track)) || !track)
                continue;
            const CStrip& strip = track->GetStrip();
            // An archived track keeps its arm, and tracks that are not armed are left untouched.
            if (strip.recordArmed && !strip.archived)
                track->SetRecordArm(FALSE);
        }
        EnableRecordOnAllGroups(groups, 1);
        m_shell.NotifyDocument(seq, kHintTrackState, -1);
        m_shell.NotifyDocument(seq, kHintTrackStrip, -1);
    });
}

void CTransportSetupCommands::OnDisarmAllAutomation() {
    // Changes the groups alone: tracks that OnArmAllAutomation disarmed are not armed again.
    WithAutomationGroups([this](CSeq* seq, IParamConnectionGroups* groups) {
        EnableRecordOnAllGroups(groups, 0);
        m_shell.NotifyDocument(seq, kHintTrackState, -1);
    });
}

void CTransportSetupCommands::OnAutomationModeToggle() {
    CSeq* seq = ActiveProjectWithDocument();
    ComPtr<IAutomationDoc> doc;
    if (!seq || FAILED(seq->GetAutomationDoc(doc.GetAddressOf())) || !doc)
        return;
    AUTOMATION_MODE mode = AUTOMATION_MODE_LIVE;
    // An unreadable mode counts as live, as in AutomationModeOf, so the toggle then asks for
    // read/write.
    if (FAILED(doc->GetAutomationMode(&mode)))
        mode = AUTOMATION_MODE_LIVE;
    doc->SetAutomationMode(mode == AUTOMATION_MODE_LIVE ? AUTOMATION_MODE_READWRITE : AUTOMATION_MODE_LIVE);
}

void CTransportSetupCommands::OnAudioEngineToggle() {
    CSeq* seq = EngineProject();
    IAudioDocument* audio = seq ? seq->GetAudioDocument() : nullptr;
    IRenderEngine* render = GetGuardRenderEngine();
    // Stopping is tested again here, so a direct call during playback or recording changes
    // nothing.
    if (!audio || !render || !IsStopped())
        return;
    // A stopped audio clock leaves the sequencer engine to place the now time again.
    if (RenderEngineRuns()) {
        render->SetRunState(IRenderEngine::kRunStopped);
        if (ISeqEngineState* engine = GetSeqEngineState())
            engine->SetNowWhileStopped();
    } else {
        render->SetRunState(IRenderEngine::kRunRunning);
    }
    // Done after starting and after stopping alike: with 7 dropouts counted, 7 become
    // acknowledged, and the status bar's own count is reset to match.
    audio->SetAcknowledgedDropouts(audio->GetDropoutCount());
    if (ITransportStatusBar* bar = m_shell.GetStatusBar())
        bar->ResetDropoutCount();
}

void CTransportSetupCommands::OnDropLastRecordStream() {
    // Keeps PopRecordStream from being called with no stream left; the beep answers instead.
    if (!HasRecordStreams()) {
        m_shell.Beep();
        return;
    }
    PopRecordStream();
    m_shell.SetStatusText(CString(LoadResString(kTakeDropped)));
}

void CTransportSetupCommands::OnPanic(CWnd* owner) {
    shell::CMidiPanic panic(m_shell, m_transport);
    panic.Run(owner);
}

void CTransportSetupCommands::OnAutomationRecordMode() {
    CSeq* seq = TransportProject(m_shell);
    IShellDialogs* dialogs = shell::GetShellDialogs();
    ComPtr<IAutomationDoc> automation;
    if (!seq || m_shell.IsRecordingFlag() || !dialogs ||
        !dialogs->HasDialog(IShellDialogs::Dialog::kAutomationRecordMode) ||
        FAILED(seq->GetAutomationDoc(automation.GetAddressOf())) || !automation)
        return;
    // The results of the three reads below are not tested, so these values are what the dialog
    // shows if a read fails without writing.
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_TOUCH;
    std::int64_t punchIn = 0, punchOut = 0;
    automation->GetRecordMode(&mode);
    automation->GetPunchIn(&punchIn);
    automation->GetPunchOut(&punchOut);
    AutomationRecordChoice choice;
    choice.mode = mode;
    // The document's times carry 16 fraction bits and the dialog takes whole ticks, so the
    // fraction is dropped: 62,947,328 (960.5 ticks) becomes 960.
    choice.punchIn = static_cast<std::int32_t>(punchIn >> 16);
    choice.punchOut = static_cast<std::int32_t>(punchOut >> 16);
    // Cancelling returns before anything is written to the automation document.
    if (dialogs->RunAutomationRecordMode(m_shell.GetTimeHostProvider(seq), &choice) != IDOK)
        return;
    automation->SetRecordMode(static_cast<AUTOMATION_RECORDMODE>(choice.mode));
    // Widened before multiplying, since 40,000 ticks * 65536 = 2,621,440,000 is already beyond 32
    // bits signed. The product has no fraction: 960 is stored as 62,914,560.
    automation->SetPunchIn(static_cast<std::int64_t>(choice.punchIn) * 65536);
    automation->SetPunchOut(static_cast<std::int64_t>(choice.punchOut) * 65536);
    m_shell.NotifyAllDocs(kHintPlayRange, -1);
}
