#include "ui/shell/transport_commands.h"

#include <memory>
#include <vector>

#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "platform/com/guid.h"
#include "interfaces/audio_transport_facade.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_state.h"
#include "interfaces/engine_transport.h"
#include "interfaces/project_document.h"
#include "interfaces/notation_playback.h"
#include "interfaces/track_view_transport.h"
#include "interfaces/time_server.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/record_streams.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "ui/shell/automation_pass.h"
#include "ui/shell/play_list_view.h"
#include "ui/shell/record_mode_dlg.h"
#include "ui/shell/record_wipe.h"
#include "ui/shell/shell_state.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"

namespace {

// Clock sources of a project.
constexpr std::int32_t kClockInternal = 0;
constexpr std::int32_t kClockSmpte = 2;
constexpr std::int32_t kClockAudio = 3;
// The status bar's meters are refreshed at most this often.
constexpr std::int64_t kMeterRefreshMs = 500;
// The clip flag of a clip that play selection leaves out (the pump skips it).
constexpr std::uint32_t kClipLeftOutOfPlay = 2;

bool ClockRepositions(CSeq* seq) {
    const std::int32_t clock = seq->GetClockSource();
    return clock == kClockInternal || clock == kClockAudio;
}

// The now time in UTicks as the project's time server has it (while playing: where the
// engine is).
std::int64_t NowUTicks(CSeq* seq) {
    CXTime now;
    seq->GetNow(&now);
    return now.GetTicks64();
}

// Every ordinary track of the project, whether or not the track order lists it yet.
std::vector<CTrack*> TracksOf(CSeq* seq) {
    std::vector<CTrack*> tracks;
    for (std::int32_t id : seq->GetAllTrackIds()) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track)
            tracks.push_back(track);
    }
    return tracks;
}

// A 48.16 time rounded to whole ticks (half a tick rounds up).
std::int32_t FixedTicksToInt(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

// A time of the project (48.16 ticks) as a sample position of its audio.
std::int32_t ProjectSamples(CSeq* seq, std::int64_t uticks) {
    const CXTime time(seq->GetTimeServer(), uticks);
    return static_cast<std::int32_t>(time.GetSamples(nullptr, 0));
}

// The processing graph starts the run from silence; a failure is the graph's to report.
void ResetGraphNodes(CSeq* seq) {
    if (ITopologyManager* topology = seq->GetTopology())
        topology->ResetNodes();
}

// Tells the staff views that playback started (1) or stopped (0) at the project's now time,
// and the fretboards (which clear their strings at the start).
void TellNotationViews(CSeq* seq, BOOL started) {
    if (INotationPlayback* views = GetNotationPlayback()) {
        views->PostStaffViewCommand(started, static_cast<std::int32_t>(seq->GetNowWholeTicks()));
        views->BroadcastToAll(started);
    }
}

// Tells the project's track views that its playback or recording started, or that its
// transport stopped.
void TellTrackViews(CSeq* seq, BOOL started) {
    if (ITrackViewTransport* views = GetTrackViewTransport()) {
        if (started)
            views->TransportStarted(seq);
        else
            views->TransportStopped(seq);
    }
}

void ClearRecordLoop() {
    if (IAudioTransportFacade* audio = GetAudioTransportFacade())
        audio->ClearAudioRecordLoop();
}

}  // namespace

CTransportCommands::CTransportCommands(ITransportShell& shell) : m_shell(shell), m_record(shell) {}

CTransportCommands::~CTransportCommands() = default;

BOOL CTransportCommands::HasArmedInputTrack(CSeq* seq) {
    if (!seq)
        return FALSE;
    for (CTrack* track : TracksOf(seq)) {
        const CStrip& strip = track->GetStrip();
        if (strip.recordArmed && strip.input >= 0)
            return TRUE;
    }
    return FALSE;
}

BOOL CTransportCommands::NeedsAudioClockOnPlay(CSeq* seq) {
    for (CTrack* track : TracksOf(seq)) {
        const CStrip& strip = track->GetStrip();
        if (strip.archived || strip.port.load() >= 0)
            continue;
        if (strip.recordArmed && strip.input >= 0)
            return TRUE;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            if (stream && stream->GetAudioEventCount() > 0)
                return TRUE;
        }
    }
    return FALSE;
}

namespace {

// Tells the play list an event when the scope ends.
struct PlayListEventOnExit {
    explicit PlayListEventOnExit(int e) : event(e) {}
    ~PlayListEventOnExit() { PlayListTransportEvent(event); }
    PlayListEventOnExit(const PlayListEventOnExit&) = delete;
    PlayListEventOnExit& operator=(const PlayListEventOnExit&) = delete;
    int event;
};

}  // namespace

BOOL CTransportCommands::StartProjectPlayback(CSeq* seq, std::int32_t* startTick, BOOL attach) {
    if (m_shell.IsPlayingFlag() || !seq)
        return FALSE;
    // A project of the play list: the list takes its row and waits as the entry asks.
    const BOOL listed = PlayListAboutToPlay(seq);
    ISeqEngineState* engine = GetSeqEngineState();
    if (attach && engine) {
        engine->SetCurrentSeq(seq, 1);
        SetSecondarySeq(nullptr);
    }
    m_shell.SwitchHardwareProject(seq);

    // Dropouts before this start are no news.
    if (IAudioDocument* audio = seq->GetAudioDocument())
        audio->SetAcknowledgedDropouts(audio->GetDropoutCount());
    if (ITransportStatusBar* bar = m_shell.GetStatusBar())
        bar->ResetDropoutCount();

    // The flag is up before the engine starts, so that anything the start triggers sees the
    // transport as running; the engine's answer replaces it.
    CTransportControl* transport = GetTransportControl();
    // Record automation asked for this start: the pass and its undo step open before the
    // engine runs, so that everything written while playing lands in it.
    if (transport && transport->IsAutomationWriteRequested() && !shell::IsAutomationRecordPassOpen())
        shell::BeginAutomationRecordPass(m_shell.GetProjectDocument(seq), 0);
    m_shell.SetPlayingFlag(TRUE);
    bool started = false;
    {
        ISyncWaitFrame* frame = m_shell.GetSyncWaitFrame();
        std::unique_ptr<CStartPlayWaitDisplay> display;
        if (frame)
            display = std::make_unique<CStartPlayWaitDisplay>(*frame, m_shell.IsForegroundForSmpte());
        // The history commands stay disabled while the start waits (a count-in, an outside
        // clock): the menus keep working in that wait.
        shell::SetTransportStartPending(TRUE);
        started = transport && engine && engine->GetCurrentSeq() == seq &&
                  transport->StartPlayback(display.get(), startTick);
        shell::SetTransportStartPending(FALSE);
        if (frame && frame->IsSyncWaitOn())
            frame->EndSyncWait();
    }
    m_shell.SetPlayingFlag(started ? TRUE : FALSE);
    if (!started) {
        m_record.CommitRecording(seq, TRUE);
    } else {
        TellNotationViews(seq, TRUE);
        TellTrackViews(seq, TRUE);
        if (listed)
            PlayListTransportEvent(1);
    }
    return started ? TRUE : FALSE;
}

void CTransportCommands::StartActiveProject() {
    CSeq* seq = m_shell.GetActiveSeq();
    if (!seq)
        return;
    if (ISeqEngineState* engine = GetSeqEngineState())
        engine->SetCurrentSeq(seq, 1);
    // Play from the top when the now time lies after the end of the project.
    if (seq->GetNowWholeTicks() > seq->GetEndTicks(0))
        seq->SetNowWholeTicks(0);
    ResetGraphNodes(seq);
    StartProjectPlayback(seq, nullptr, FALSE);
    m_shell.RefreshDocViews(seq);
}

void CTransportCommands::StopTransport(BOOL tellPlayList, BOOL invertSticky) {
    if (!m_shell.IsPlayingFlag())
        return;
    // Once the stop is complete the list stops too, or goes on with its next entry (which may
    // close the project that stopped).
    const PlayListEventOnExit tell(tellPlayList ? 4 : 3);
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    if (seq && m_shell.IsRecordingFlag())
        FinishRecordPass(seq, TRUE);
    if (CTransportControl* transport = GetTransportControl())
        transport->StopPlaybackNow(false);
    const BOOL playSelection = m_shell.IsPlaySelection();
    if (playSelection) {
        m_shell.SetPlaySelection(FALSE);
        SetPlaySelectionClips(m_shell.GetActiveSeq(), FALSE);
    }
    m_shell.SetPlayingFlag(FALSE);
    m_shell.SetRecordingFlag(FALSE);
    if (!seq)
        return;
    m_shell.RefreshDocViews(seq);
    EndRecording(seq);
    TellTrackViews(seq, FALSE);
    ClearRecordLoop();
    if (playSelection) {
        // The range play selection replaced comes back whatever the clock; an external clock
        // leaves the now time where the engine left it.
        if (ClockRepositions(seq))
            seq->Rewind();
        if (m_savedRange)
            ApplyShuttleProps(seq, *m_savedRange);
        m_shell.NotifyDocument(seq, kHintPlayRange, 0);
    } else if (ClockRepositions(seq)) {  // an external clock leaves the now time where the engine left it
        const bool goBack = m_shell.IsStickyNow() ? !invertSticky : invertSticky != 0;
        if (goBack)
            seq->Rewind();
        else if (m_shell.HasDocument(seq))
            m_shell.SetDocAuxTime(seq, NowUTicks(seq));
    }
    TellNotationViews(seq, FALSE);
}

void CTransportCommands::OnPlay() {
    CSeq* seq = m_shell.GetActiveSeq();
    if (!seq)
        return;
    if (m_shell.IsPlayingFlag()) {
        StopTransport(TRUE, FALSE);
        return;
    }
    if (seq->GetClockSource() == kClockSmpte && m_shell.GetSmpteOnPlaySwitchMode() == 0)
        seq->SetClockSource(NeedsAudioClockOnPlay(seq) ? kClockAudio : kClockInternal);
    StartActiveProject();
}

void CTransportCommands::OnPlayStop() {
    if (IsStopped())
        OnPlay();
    else
        StopTransport(TRUE, TRUE);
}

void CTransportCommands::OnSyncPlayRequest() {
    m_shell.ClearQuarterFramePending();
    if (IsStopped())
        StartActiveProject();
    else
        StopTransport(TRUE, FALSE);
}

void CTransportCommands::OnRewind() {
    const BOOL wasPlaying = m_shell.IsPlayingFlag();
    StopTransport(TRUE, FALSE);
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    if (!seq)
        return;
    if (!wasPlaying || !m_shell.IsStickyNow())
        seq->Rewind();
    const std::int64_t now = NowUTicks(seq);
    if (now != seq->GetAuxTime()) {
        seq->SetAuxTime(now);
        m_shell.NotifyDocument(seq, kHintReturnToTime, -1);
    }
    if (seq->GetShuttleProps().flag3 && m_shell.IsShiftDown())
        StartProjectPlayback(seq, nullptr, TRUE);
}

TransportCommandState CTransportCommands::GetCommandState(UINT id) {
    const BOOL active = m_shell.GetActiveSeq() != nullptr;
    const BOOL playing = m_shell.IsPlayingFlag();
    switch (id) {
    case ID_TRANSPORT_PLAY:
    case ID_TRANSPORT_PLAY_STOP:
    case ID_TRANSPORT_SYNC_PLAY_REQUEST:
        return {active, playing};
    case ID_TRANSPORT_STOP:
        return {playing, FALSE};
    case ID_TRANSPORT_REWIND:
        return {active, FALSE};
    case ID_TRANSPORT_PLAY_SELECTION: {
        std::int64_t from = 0, thru = 0;
        CSeq* seq = m_shell.GetActiveSeq();
        return {seq && m_shell.GetSelectedRange(seq, &from, &thru), FALSE};
    }
    case ID_TRANSPORT_RECORD_OPTIONS:
        return {TransportProject(m_shell) != nullptr && !m_shell.IsRecordingFlag(), FALSE};
    case ID_TRANSPORT_RECORD_AUTOMATION: {
        CSeq* seq = m_shell.GetActiveSeq();
        const BOOL enabled = seq && m_shell.HasAutomationRecordEnabled(seq) &&
                             !shell::CRecordCommit::AnyTrackArmed(seq);
        CTransportControl* transport = GetTransportControl();
        return {enabled, enabled && transport && transport->IsAutomationWriteRequested()};
    }
    case ID_TRANSPORT_RECORD: {
        CSeq* seq = m_shell.GetActiveSeq();
        const BOOL enabled =
            seq && (shell::CRecordCommit::AnyTrackArmed(seq) || m_shell.CanRecordIntoCurrentTrack(seq));
        return {enabled, m_shell.IsRecordingFlag()};
    }
    default:
        return {};
    }
}

void CTransportCommands::OnRecordAutomation() {
    CTransportControl* transport = GetTransportControl();
    if (!transport)
        return;
    const BOOL requested = transport->IsAutomationWriteRequested();
    // A stop before a new pass leaves the now time where playback stopped.
    if (m_shell.IsPlayingFlag())
        StopTransport(TRUE, requested ? FALSE : m_shell.IsStickyNow());
    if (requested) {
        // The stop cleared the request; a request left from a start that never ran goes too,
        // rather than leaving the command pressed for good.
        transport->SetAutomationWriteRequest(FALSE);
        return;
    }
    transport->SetAutomationWriteRequest(TRUE);
    OnPlay();
    // A start that did not happen leaves no request behind for the next plain play.
    if (!m_shell.IsPlayingFlag())
        transport->SetAutomationWriteRequest(FALSE);
}

CSeq* TransportProject(ITransportShell& shell) {
    if (shell.IsPlayingFlag()) {
        ISeqEngineState* engine = GetSeqEngineState();
        return engine ? engine->GetCurrentSeq() : nullptr;
    }
    return shell.GetActiveSeq();
}

void CTransportCommands::OnRecordOptions() {
    CSeq* seq = TransportProject(m_shell);
    if (!seq || m_shell.IsRecordingFlag() || !m_shell.GetProjectDocument(seq))
        return;
    CRecordModeDlg::Values values;
    values.recordMode = seq->GetRecordMode() != 0 ? CRecordModeDlg::kModeReplace : CRecordModeDlg::kModeAdd;
    values.loopOn = seq->IsLoopEnabled() ? TRUE : FALSE;
    values.loopRecord = seq->GetLoopRecordMode() != 0 ? CRecordModeDlg::kTakesOnNewTracks
                                                      : CRecordModeDlg::kTakesInOneTrack;
    values.loopStart = FixedTicksToInt(seq->GetLoopStart());
    values.loopEnd = FixedTicksToInt(seq->GetLoopEnd());
    CRecordModeDlg dialog(m_shell.GetTimeHostProvider(seq), values, nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    const CRecordModeDlg::Values chosen = dialog.GetValues();
    seq->SetRecordMode(chosen.recordMode == CRecordModeDlg::kModeReplace ? 1 : 0);
    m_shell.SetDocModified(seq);
    seq->SetLoopEnabled(chosen.loopOn);
    m_shell.SetDocModified(seq);
    seq->SetLoopStart(static_cast<std::int64_t>(chosen.loopStart) * 65536);
    seq->SetLoopEnd(static_cast<std::int64_t>(chosen.loopEnd) * 65536);
    seq->SetLoopRecordMode(chosen.loopRecord);
    m_shell.SetDocModified(seq);
    m_shell.NotifyAllDocs(kHintPlayRange, -1);
}

void CTransportCommands::SetPlaySelectionClips(CSeq* seq, BOOL playSelection) {
    for (CTrack* track : TracksOf(seq)) {
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            CClip* clip = stream ? stream->GetClipPtr() : nullptr;
            if (!clip)
                continue;
            const bool leftOut = playSelection && !m_shell.IsClipSelected(seq, stream);
            clip->SetFlags(kClipLeftOutOfPlay, leftOut ? kClipLeftOutOfPlay : 0);
        }
    }
}

void CTransportCommands::OnPlaySelection() {
    if (m_shell.IsPlayingFlag()) {
        StopTransport(TRUE, TRUE);
        return;
    }
    CSeq* seq = m_shell.GetActiveSeq();
    std::int64_t from = 0, thru = 0;
    if (!seq || !m_shell.HasDocument(seq) || !m_shell.GetSelectedRange(seq, &from, &thru))
        return;
    m_shell.SetPlaySelection(TRUE);
    SetPlaySelectionClips(seq, TRUE);
    m_savedRange = std::make_unique<CSeqShuttleProps>(seq->GetShuttleProps());
    CSeqShuttleProps range(*m_savedRange);
    range.flag1 = 1;  // range on
    range.flag2 = 1;  // back to the range start at the end
    range.flag3 = 0;  // no repeat
    range.from = from;
    range.thru = thru;
    ApplyShuttleProps(seq, range);
    m_shell.NotifyDocument(seq, kHintPlayRange, 0);
    CXTime now;
    seq->GetNow(&now);
    seq->SetNow(CXTime(now.GetConverter(), from));
    OnPlay();
}

BOOL CTransportCommands::IsBusyForRange(CSeq* seq) {
    // Envelope connections: automation that a range change would have to re-chase.
    static constexpr GUID kEnvelopeConnection = platform::com::guidOf("B7BDD95F-001C-11D4-8544-009027DC745A");
    if (ISynthRack* rack = seq->GetSynthRack(); rack && rack->GetSynthCount() > 0)
        return TRUE;
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(seq->GetParamConnectionGroups(&groups)) || !groups)
        return TRUE;
    GUID type = kEnvelopeConnection;
    std::uint32_t count = 0;
    const HRESULT hr = groups->FindByAttribute(&type, nullptr, static_cast<INT>(0x80000000), nullptr, nullptr,
                                               nullptr, nullptr, 0x80000000u, nullptr, nullptr, &count);
    groups->Release();
    return SUCCEEDED(hr) && count > 0 ? TRUE : FALSE;
}

void CTransportCommands::ApplyShuttleProps(CSeq* seq, const CSeqShuttleProps& range) {
    if (!seq || !m_shell.HasDocument(seq))
        return;
    if (m_shell.IsRecordingFlag() && IsBusyForRange(seq))
        return;
    ISeqEngineState* engine = GetSeqEngineState();
    IRenderEngine* render = GetGuardRenderEngine();
    const bool renderRuns = render && render->GetRunState() != IRenderEngine::kRunStopped;
    const auto apply = [&] {
        seq->SetShuttleProps(range);
        // Setting the now time again makes the engine take up the new range.
        CXTime now;
        seq->GetNow(&now);
        seq->SetNow(now);
    };
    if (m_shell.IsSetNowTimeWithGapping() && engine && engine->GetCurrentSeq() == seq &&
        (m_shell.IsPlayingFlag() || renderRuns)) {
        CTransportPauser pause(seq);
        apply();
    } else {
        CSeqEditGuard guard(seq, 1);
        apply();
    }
}

void CTransportCommands::PollTransportState() {
    ITransportStatusBar* bar = m_shell.GetStatusBar();
    if (bar && bar->IsBarVisible()) {
        const std::int64_t now = m_shell.GetTimeMsec();
        if (now - m_lastMeterRefresh > kMeterRefreshMs) {
            bar->RefreshMeters();
            m_lastMeterRefresh = now;
        }
    }
    BOOL dropoutPending = bar ? bar->IsDropoutPending() : FALSE;
    if (bar && !dropoutPending) {
        bar->CheckDropouts();
        dropoutPending = bar->IsDropoutPending();
    }

    CTransportControl* transport = GetTransportControl();
    const std::int32_t result = transport ? transport->CheckTransportEnd() : 0;
    if (result == 2)
        PlayListTransportEvent(2);
    if (result != 1 || !m_shell.IsPlayingFlag())
        return;
    // The end of playback reaches the list once it is handled here.
    const PlayListEventOnExit tell(3);
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    // The audio side of a run that ended over a dropout is stopped too.
    if (seq && m_shell.HasDocument(seq) && dropoutPending)
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->StopAudioTransport(1, FALSE);
    if (seq && m_shell.IsRecordingFlag())
        FinishRecordPass(seq, FALSE);
    m_shell.SetRecordingFlag(FALSE);
    m_shell.SetPlayingFlag(FALSE);
    if (!seq)
        return;
    EndRecording(seq);
    TellTrackViews(seq, FALSE);

    const BOOL playSelection = m_shell.IsPlaySelection();
    const CSeqShuttleProps range = seq->GetShuttleProps();
    const bool internalClock = ClockRepositions(seq);
    if (playSelection) {
        m_shell.SetPlaySelection(FALSE);
        SetPlaySelectionClips(m_shell.GetActiveSeq(), FALSE);
        if (m_savedRange)
            ApplyShuttleProps(seq, *m_savedRange);
        seq->Rewind();
        m_shell.NotifyDocument(seq, kHintPlayRange, 0);
    } else if (internalClock && !dropoutPending) {
        if (m_shell.IsStickyNow()) {
            seq->Rewind();
        } else if (range.flag2) {
            CXTime start;
            seq->GetNow(&start);
            seq->SetNow(CXTime(start.GetConverter(), range.from));
            m_shell.SetDocAuxTime(seq, range.from);
        } else {
            m_shell.SetDocAuxTime(seq, NowUTicks(seq));
        }
    }
    if (range.flag3 && !dropoutPending && !playSelection) {
        // A range that starts where it ends (kept with its end one tick later) would restart
        // for ever without playing.
        const bool emptyRange =
            range.flag1 && range.thru - range.from <= CSeqShuttleProps::kOneTick;
        if (!internalClock || !emptyRange)
            StartProjectPlayback(seq, nullptr, TRUE);
    }
    m_shell.RefreshDocViews(seq);
    TellNotationViews(seq, FALSE);
}

void CTransportCommands::EndRecording(CSeq* seq) {
    // A pass the engine stopped recording into before the transport stopped (a punch-out)
    // still holds its takes: they join the track now that nothing plays.
    CStream* current = nullptr;
    if (GetCurrentRecordStream(&current))
        EndRecordStreams(seq, seq->GetNowWholeTicks(), false);
    m_record.CommitRecording(seq, FALSE);
}

void CTransportCommands::FinishRecordPass(CSeq* seq, BOOL suspend) {
    IProjectDocument* doc = seq ? m_shell.GetProjectDocument(seq) : nullptr;
    if (!doc)
        return;
    const BOOL armedInput = HasArmedInputTrack(seq);
    if (!seq->IsLoopEnabled() && seq->GetRecordMode() == 1) {
        const std::int32_t now = seq->GetNowWholeTicks();
        const std::int32_t recordTrack = GetRecordTrack();
        for (CTrack* track : shell::CRecordCommit::AllTracks(seq))
            if (track->GetTrackId() == recordTrack || m_shell.WillTrackRecord(seq, track))
                track->GetStrip().ChangeStatusFlags(0, shell::kStripReplacing);
        shell::CWipeList& wipes = m_record.GetWipeList();
        if (!armedInput && !wipes.IsEmpty())
            wipes.Last().end = static_cast<std::int64_t>(now) << 16;
    }
    if (suspend) {
        if (CTransportControl* transport = GetTransportControl())
            transport->StopRecording();
        if (ISeqEngineState* engine = GetSeqEngineState())
            engine->ClearPendingLocate();
        m_shell.SetRecordingFlag(FALSE);
    }
    m_shell.RefreshDocViews(seq);
}

void CTransportCommands::FailRecord(CSeq* seq, BOOL undoLoopWipe) {
    CTransportControl* transport = GetTransportControl();
    if (transport && transport->IsRecording())
        transport->StopRecording();
    if (ISeqEngineState* engine = GetSeqEngineState())
        engine->ClearPendingLocate();
    if (!m_shell.IsPlayingFlag()) {
        // Nothing plays: the pass the engine began ends here.
        CStream* current = nullptr;
        if (GetCurrentRecordStream(&current))
            EndRecordStreams(seq, seq->GetNowWholeTicks(), true);
    }
    ClearRecordLoop();
    m_record.CommitRecording(seq, TRUE);
    if (undoLoopWipe) {
        // The loop range comes back, and the wipe must not stay redoable: nothing was
        // recorded over it.
        if (IProjectDocument* doc = m_shell.GetProjectDocument(seq))
            if (CUndoHistory* history = doc->GetUndoHistory()) {
                history->Undo();
                history->DropNewest();
            }
    }
    m_shell.SetRecordingFlag(FALSE);
}

void CTransportCommands::OnRecord() {
    ISeqEngineState* engine = GetSeqEngineState();
    CTransportControl* transport = GetTransportControl();
    const BOOL playing = m_shell.IsPlayingFlag();
    CSeq* seq = TransportProject(m_shell);
    if (!seq || !engine)
        return;
    const bool loop = seq->IsLoopEnabled() != 0;
    if (m_shell.IsRecordingFlag()) {
        if (loop)
            StopTransport(TRUE, FALSE);
        else
            FinishRecordPass(seq, TRUE);  // punch out: playback goes on
        return;
    }
    if (loop && playing) {
        // A loop recording starts only from a stopped transport.
        m_shell.Beep();
        return;
    }
    if (!playing)
        if (IRenderEngine* render = GetGuardRenderEngine())
            render->SetRunState(IRenderEngine::kRunStopped);
    IProjectDocument* doc = m_shell.GetProjectDocument(seq);
    if (!doc)
        return;
    const std::int32_t currentId = m_shell.GetCurrentTrackId(seq);
    // A loop recording (only ever from stopped) records a take of audio per pass.
    if (loop)
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->SetAudioRecordLoop(ProjectSamples(seq, seq->GetLoopStart()),
                                      ProjectSamples(seq, seq->GetLoopEnd()));
    if (HasArmedInputTrack(seq))
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->ArmAudioTransport();
    if (!playing)
        engine->SetCurrentSeq(seq, 1);
    // MIDI input is taken into a take of the current track and spread over the recording
    // tracks at the commit.
    if (transport) {
        transport->ChangeRecordTrack(currentId);
        CStream* current = nullptr;
        if (playing && !GetCurrentRecordStream(&current))
            BeginRecordStreams(seq);
        transport->StartRecording();
    }
    m_shell.SetRecordingFlag(TRUE);

    CTrack* track = nullptr;
    if (FAILED(seq->GetTrackById(currentId, &track)) || !track) {
        FailRecord(seq, FALSE);
        return;
    }
    const BOOL noneArmed = !shell::CRecordCommit::AnyTrackArmed(seq);
    if (noneArmed && !track->IsAudioTrack()) {
        track->SetRecordArm(TRUE);
        m_record.SetAutoArmedTrack(currentId);
        doc->Notify(nullptr, kHintTrackState, currentId);
        doc->Notify(nullptr, kHintTrackStrip, currentId);
    }
    const BOOL stillNoneArmed = !shell::CRecordCommit::AnyTrackArmed(seq);
    // The MIDI engine loops over the loop range too, a take per pass.
    if (loop)
        engine->SetPendingLocate(FixedTicksToInt(seq->GetLoopStart()), FixedTicksToInt(seq->GetLoopEnd()));
    else
        engine->ClearPendingLocate();

    const bool replace = seq->GetRecordMode() == 1;
    // A loop recording in replace mode clears the loop range of the recording tracks before
    // anything is recorded, as an undo step of its own.
    BOOL pushedLoopWipe = FALSE;
    if (loop && replace) {
        shell::CWipeList loopRange;
        loopRange.Append({currentId, seq->GetLoopStart(), seq->GetLoopEnd()});
        auto group = std::make_unique<CUndoComposite>(shell::kLoopWipeUndoText);
        auto wipe = std::make_unique<shell::CUndoWipe>();
        const auto records = [&](CTrack* t) {
            return m_shell.WillTrackRecord(seq, t) != 0 || (stillNoneArmed && t == track);
        };
        if (wipe->Build(doc, seq, records, {}, loopRange)) {
            group->Add(wipe.release());
            if (CUndoHistory* history = doc->GetUndoHistory()) {
                history->Push(group.release());
                pushedLoopWipe = TRUE;
            }
        }
    }
    ResetGraphNodes(seq);
    if (!loop && replace) {
        for (CTrack* t : shell::CRecordCommit::AllTracks(seq)) {
            const bool lone = stillNoneArmed && t == track;
            if (lone || m_shell.WillTrackRecord(seq, t))
                t->GetStrip().ChangeStatusFlags(shell::kStripReplacing, 0);
        }
    }

    std::int32_t startTick = 0;
    if (!playing) {
        if (!StartProjectPlayback(seq, &startTick, FALSE)) {
            FailRecord(seq, pushedLoopWipe);
            return;
        }
    } else {
        startTick = seq->GetNowWholeTicks();
    }
    if (!loop && replace && !HasArmedInputTrack(seq)) {
        constexpr std::int64_t kOpenEnd = static_cast<std::int64_t>(0x7FFFFFFF) << 16;
        m_record.GetWipeList().Append({currentId, static_cast<std::int64_t>(startTick) << 16, kOpenEnd});
    }
    if (!playing)
        m_shell.RefreshDocViews(seq);
}
