/*
 * Starts, stops and supervises playback and recording of the current project, and gives the clock
 * sources and the record streams the services they call back for. StartPlayback builds a play view
 * of the project, prepares loop, click and count-in, starts the clock source and then either runs
 * at once or waits for an external start. CheckTransportEnd decides when a run is over and leads
 * to StopPlaybackNow, which undoes the start in a fixed order. The waits stand apart from the
 * class and work through small interfaces. The play view is replaced under a lock, and values
 * shared with other threads are atomics.
 */
#include "midi/engine/transport_control.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "interfaces/aud_config.h"
#include "interfaces/click_node.h"
#include "interfaces/topology_manager.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/seq_start_play_advise.h"
#include "midi/click/metronome_audio.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/automation_link.h"
#include "midi/engine/engine_settings.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/mmc_output.h"
#include "midi/engine/playback_pump.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/tick_units.h"
#include "midi/engine_state.h"
#include "midi/playback/seq_play_project.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
#include "model/clock/clock_services.h"
#include "model/clock/timer_manager.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/streams/record_streams.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"

namespace {

// 24 MIDI clocks to a quarter note of 960 ticks.
constexpr std::int32_t kTicksPerMidiClock = 40;
// Milliseconds that one step of the project's song position delay adds before playback may go on.
constexpr std::uint32_t kSongPositionDelayUnitMs = 54;
constexpr std::int32_t kDefaultOutputLatencyMs = 100;
// How often the start's waits look again (milliseconds of the installed clock).
constexpr std::uint32_t kStartPollMs = 10;
// A count-in whose core stops counting for this long is not waited for any
// longer: a stalled core clock must not hang the caller.
constexpr std::uint32_t kCountInStallMs = 2000;

std::atomic<TransportConfigSource> g_configSource{nullptr};

}  // namespace

// Ticks tell how long the core counts; beats serve to find the click's phase. Two measures of 4/4
// at 960 ticks a beat give 2 × 3840 = 7680 ticks and 2 × 4 = 8 beats. A length of zero or less
// leaves the default record.
CountIn CountInLength(std::int32_t countIn, std::int32_t unit, std::int32_t ticksPerBeat,
                      std::int32_t ticksPerMeasure) {
    CountIn c;
    if (countIn <= 0)
        return c;
    if (unit == CMetronome::kBeats) {
        c.ticks = countIn * ticksPerBeat;
        c.beats = countIn;
    } else {
        c.ticks = countIn * ticksPerMeasure;
        c.beats = ticksPerBeat > 0 ? countIn * (ticksPerMeasure / ticksPerBeat) : 0;
    }
    return c;
}

// Counts MIDI clocks from the start of the measure that holds the tick, so the click knows where
// the next downbeat falls. Beat 3 of a 4/4 measure lies 1920 ticks in, which is phase 48. Without
// a meter map the count runs from tick 0.
std::int32_t GetClickPhase(const CMeterMap* meters, std::int32_t tick) {
    if (!meters)
        return tick / kTicksPerMidiClock;
    std::int32_t measure = 1, beat = 1, inBeat = 0;
    meters->TicksToMbt(tick, &measure, &beat, &inBeat);
    std::int32_t measureStart = 0;
    meters->MbtToTicks(&measureStart, measure, 1, 0);
    return (tick - measureStart) / kTicksPerMidiClock;
}

// Finds a tick whose place in the measure lets the count-in end on a downbeat. Two beats of
// count-in in 4/4 give start + (4 - 2) × 960: the click begins as on beat 3 and reaches the
// downbeat two beats later. When the beats fill whole measures the result is one full measure on,
// which has the same phase as the start if the meter does not change.
std::int32_t CountInClickTick(std::int32_t start, std::int32_t beats, std::int32_t beatsPerMeasure,
                              std::int32_t ticksPerBeat) {
    if (beatsPerMeasure <= 0)
        return start;
    return start + (beatsPerMeasure - beats % beatsPerMeasure) * ticksPerBeat;
}

// Copies the project's metronome settings into the form the core's click takes, with the phase for
// the given tick. Without a project or metronome the record is all zero.
ClickSettings BuildMetronomeRecord(CSeq* seq, std::int32_t tick) {
    ClickSettings r{};
    CMetronome* m = seq ? seq->GetMetronome() : nullptr;
    if (!m)
        return r;
    r.accent = m->m_clickFlag3;
    r.speakerClick = m->m_clickFlag4;
    r.midiClick = m->m_clickFlag5;
    r.channel = m->m_midiChannel;
    r.accentNote = m->m_firstBeatKey;
    r.normalNote = m->m_otherBeatKey;
    r.accentVelocity = m->m_firstBeatVelocity;
    r.normalVelocity = m->m_otherBeatVelocity;
    r.noteOffClock = m->m_noteDuration;
    r.reload = GetClickPhase(seq->GetMeterMap(), tick);
    const std::int32_t ports = GetMidiOutPortCount();
    // The stored port may no longer exist, so it is checked against the present list; out of
    // range, the handle stays 0.
    if (ports > 0 && m->m_midiPort >= 0 && m->m_midiPort < ports)
        if (CMidiOutDev* port = GetMidiOutPort(m->m_midiPort))
            r.handle = static_cast<std::uint32_t>(port->GetHandle());
    return r;
}

SmpteShown SmpteLeadPosition(const CTempoMap* tempos, std::int32_t lead) {
    SmpteShown shown;
    // The lead counts quarter frames. The division drops the rest towards zero, so a lead of -3
    // still shows the zero position.
    const std::int32_t frames = lead / 4;
    if (frames >= 0) {
        if (tempos)
            tempos->FramesToHmsf(frames, &shown.hours, &shown.minutes, &shown.seconds,
                                 &shown.frames);
        return shown;
    }
    // A position before zero is shown as the end of the previous day. At 30 frames a second a lead
    // of -40 is -10 frames: 1800 - 10 = 1790, shown as 23:59:59 and frame 20. The rate is rounded
    // to whole frames, so 29.97 counts as 30, and kept at 1 or more for the divisions below.
    const std::int32_t rate =
        std::max(1, static_cast<std::int32_t>(std::lround(tempos ? tempos->GetFrameRate() : 30.0)));
    // The last minute of the day holds rate × 60 frames; a lead further back
    // than that shows the minute's start.
    const std::int32_t intoMinute = std::max(0, rate * 60 + frames);
    shown.hours = 23;
    shown.minutes = 59;
    shown.seconds = intoMinute / rate;
    shown.frames = intoMinute % rate;
    return shown;
}

void CInputPunches::SetPending(std::int32_t state, std::int32_t tick) {
    // The tick is stored before the state. The release on the state makes the new tick visible to
    // a thread that reads the state with acquire, so these two stores must not change places.
    m_tick.store(tick, std::memory_order_relaxed);
    m_state.store(state, std::memory_order_release);
}

bool CInputPunches::IsPunchTimeReached(std::int32_t tick) const {
    const std::int32_t state = GetState();
    if (state == 0)
        return false;
    // Just a positive state carries a due tick. A negative one gets the largest tick, which
    // playback does not reach in practice.
    const std::int32_t due = state > 0 ? m_tick.load(std::memory_order_relaxed) : INT32_MAX;
    return tick >= due;
}

void CInputPunches::CancelPendingPunches() {
    m_state.store(0, std::memory_order_release);
}

void CInputPunches::FinishPendingPunches() {
    // Nothing performs a punch on this side yet: finishing ends the pending
    // ones, as a stop must leave none behind.
    m_state.store(0, std::memory_order_release);
}

CInputPunches& InputPunches() {
    static CInputPunches punches;
    return punches;
}

// Polls the source until it reports sync, and returns false on a run-over, a refused restart or a
// cancel by the user. A new position restarts the clock there, so the transport already stands at
// the right place when the sync arrives.
bool WaitForExternalStart(IExternalStart& source, ISeqStartPlayAdvise* advise, std::int32_t mode,
                          const CTempoMap* tempos) {
    bool havePosition = false;
    std::int32_t last = 0;
    bool received = false;
    for (;;) {
        const bool detected = source.SyncDetected();
        std::int32_t position = 0;
        // In mode 2 positions are taken while still waiting, since time code tells where it is
        // before it locks. In the other modes a position is taken once sync is detected.
        const bool given = (mode == 2 || detected) && source.TakePosition(&position);
        // Looked at before the position is used, so that a clock which has ended is not restarted.
        if (source.RunOver())
            return false;
        // A repeated position is ignored: restarting on each poll would flush the prepared
        // playback again and again.
        if (given && (!havePosition || position != last)) {
            havePosition = true;
            last = position;
            if (!source.RestartAt(position))
                return false;
            received = true;
            source.Acknowledge();
        }
        // Tested after the position was handled, so a position that arrives together with the sync
        // still moves the start.
        if (detected) {
            source.OnStarted();
            return true;
        }
        BOOL cancel = 0;
        if (advise) {
            // The lead is shown once a position has been accepted; until then the user just sees
            // that the wait goes on.
            if (received && mode == 2) {
                const SmpteShown at = SmpteLeadPosition(tempos, source.SmpteLead());
                cancel = advise->OnSmptePosition(at.hours, at.minutes, at.seconds, at.frames);
            } else {
                cancel = advise->OnStillWaiting();
            }
        }
        if (cancel)
            return false;
        Sleep(kStartPollMs);
    }
}

// Returns true when the count-in is over or has stalled, and false when the user cancels. The
// caller then goes on with the start or undoes it.
bool WaitForCountIn(ISeqCore& core, ISeqStartPlayAdvise* advise, std::int32_t ticksPerBeat) {
    std::int32_t previous = INT32_MAX;
    std::uint32_t stalledSince = GetTickCount();
    for (;;) {
        const std::int32_t remaining = core.GetLeadIn();
        if (remaining <= 0)
            return true;
        // The user sees whole beats still to come, rounded down: 1500 ticks left at 960 a beat are
        // reported as 1.
        if (advise && advise->OnCountInProgress(ticksPerBeat > 0 ? remaining / ticksPerBeat : 0))
            return false;
        const std::uint32_t nowMs = GetTickCount();
        // Progress means a smaller remainder than the lowest seen so far. The first value always
        // counts, since previous begins at the largest integer.
        if (remaining < previous) {
            previous = remaining;
            stalledSince = nowMs;
        } else if (nowMs - stalledSince >= kCountInStallMs) {
            return true;
        }
        // Close to the end the wait looks every millisecond, so that the
        // play follows the count-in's last beat without a gap.
        Sleep(ticksPerBeat > 0 && remaining < ticksPerBeat / 4 ? 1 : kStartPollMs);
    }
}

void SetTransportConfigSource(TransportConfigSource source) {
    g_configSource.store(source);
}

CTransportControl::CTransportControl(CEngineState& state) : m_state(state) {}

CTransportControl::~CTransportControl() = default;

// The core raises the starved word in its packet block when it has run out of windows to play.
bool CTransportControl::CoreEnded() {
    seqpkt::PlayPacketBlock* block = MidiDeviceCore().GetPlayPackets();
    return block && seqpkt::load16(block->starved) != 0;
}

// More than a query: on a starved core it asks for a stop and answers no. It does not stop by
// itself because the play thread calls it too; CheckTransportEnd picks the request up later.
BOOL CTransportControl::IsPlaying() {
    if (!m_state.IsPlaying())
        return 0;
    if (CoreEnded()) {
        m_stopRequest.store(true);
        return 0;
    }
    return 1;
}

void CTransportControl::RefreshOutputLatency() {
    // The default is stored first, so each early return below leaves a usable latency and not the
    // one of an earlier start.
    m_outputLatencyMs.store(kDefaultOutputLatencyMs);
    const TransportConfigSource source = g_configSource.load();
    if (!source)
        return;
    platform::com::ComPtr<IAudConfig> config;
    config.Attach(source());
    if (!config)
        return;
    std::int32_t device = 0;
    std::int32_t rate = 0;
    std::int32_t ms = 0;
    if (FAILED(config->GetPlaybackTimingDevice(&device)) ||
        FAILED(config->GetDefaultSampleRate(&rate)) || rate <= 0 ||
        FAILED(config->GetLatencyMsec(device, &ms)) || ms <= 0)
        return;
    m_outputLatencyMs.store(ms);
}

// Tells the synths about a changed position while nothing plays. During a run it returns at once,
// since the queue set then works on the view of that run.
void CTransportControl::NotifyMfxLocate() {
    CSeq* seq = m_state.GetCurrentSeq();
    if (m_state.IsPlaying() || !seq)
        return;
    CTrackQueueSet& queues = TrackQueueSet();
    CSeqPlayProject view(seq);
    IPlayProject* previous = queues.GetProject();
    queues.SetProject(&view);
    queues.NotifyTransport(CTrackQueueSet::kOpStop, 0, seq->GetNowWholeTicks(),
                           CTrackQueueSet::kNotifySynths);
    // The temporary view lives on this stack, so the queue set must get its earlier project back
    // before the function returns.
    queues.SetProject(previous);
}

BOOL CTransportControl::IsRecording() {
    return m_state.IsRecording();
}

std::int32_t CTransportControl::GetPumpWindowMsec() {
    // The leading colons are needed: without them the method would call itself without end.
    return ::GetPumpWindowMsec();
}

BOOL CTransportControl::PumpPlayback(seqpkt::PlayPacket* window) {
    CSeqPlayProject* project = m_project.get();
    // A view made for another project is not pumped; this holds while the current project changes
    // before the next start has built a new view.
    if (!project || project->GetSeq() != m_state.GetCurrentSeq())
        return 0;
    return PlaybackPump().PumpPlayback(window, project, false);
}

// Having no project, link or automation document counts as success, so a project without
// automation does not block the start. A result of 0 means that the link refused the preparation.
BOOL CTransportControl::PrepareAutomationTransport(std::int32_t startTick) {
    CSeq* seq = m_state.GetCurrentSeq();
    CAutomationLink& link = AutomationLink();
    platform::com::ComPtr<IAutomationDoc> doc;
    if (!seq || !link.HasTransport() || FAILED(seq->GetAutomationDoc(doc.GetAddressOf())) || !doc)
        return 1;  // nothing to automate
    AutomationPrepareArgs args;
    args.document = doc.Get();
    args.position = seq->GetTempoMap() ? seq->GetTempoMap()->TicksToRefTime(startTick) : 0;
    args.preroll = GetAutomationPreroll(seq);
    args.buffer = GetAutomationBuffer(seq);
    return link.Prepare(args) ? 1 : 0;
}

void CTransportControl::StartAutomationTransport() {
    AutomationLink().Start();
}

void CTransportControl::StopAutomationTransport() {
    AutomationLink().Stop();
}

BOOL CTransportControl::IsAutomationPumpArmed() {
    return AutomationLink().IsArmed() ? 1 : 0;
}

void CTransportControl::PumpAutomationTransport() {
    AutomationLink().Pump();
}

void CTransportControl::SendMmcLocate(CSeq* project, std::int32_t tick) {
    MmcOutput().SendLocate(project, tick);
}

void CTransportControl::SendMmcLocateForChase(CSeq* project, std::int32_t tick, BOOL) {
    MmcOutput().SendLocate(project, tick);
}

// The command sent is the stop.
void CTransportControl::SendMmcCommand(CSeq* project) {
    MmcOutput().SendStop(project);
}

std::int32_t CTransportControl::GetPlayingTick() {
    return MidiDeviceCore().GetPlayTick();
}

// Drops pending punches and the windows' stream positions and stops automation. A restart at
// another tick needs this, because what was prepared belongs to the old position.
void CTransportControl::FlushPump() {
    InputPunches().CancelPendingPunches();
    PlaybackPump().ClearPumpedStreams();
    AutomationLink().Stop();
}

// The flag is read with acquire before the entry, matching the release in StartPlayback, so a set
// flag means that both entries were written. An entry of -1 still answers false, as when the
// project has no tempo map.
bool CTransportControl::ReadPinned(const std::atomic<std::int32_t>& entry,
                                   std::int32_t* index) const {
    if (!m_entriesPinned.load(std::memory_order_acquire))
        return false;
    const std::int32_t pinned = entry.load(std::memory_order_relaxed);
    if (pinned < 0)
        return false;
    if (index)
        *index = pinned;
    return true;
}

bool CTransportControl::GetPinnedTempoEntry(std::int32_t* index) const {
    return ReadPinned(m_pinnedTempo, index);
}

bool CTransportControl::GetPinnedMeterEntry(std::int32_t* index) const {
    return ReadPinned(m_pinnedMeter, index);
}

void CTransportControl::ReleasePinnedEntries() {
    // The flag falls before the entries are cleared. A reader that saw the flag just before may
    // then find -1, which ReadPinned also treats as not pinned.
    m_entriesPinned.store(false, std::memory_order_release);
    m_pinnedTempo.store(-1, std::memory_order_relaxed);
    m_pinnedMeter.store(-1, std::memory_order_relaxed);
}

namespace {

// The external start over the clock source and the transport.
class ClockExternalStart final : public IExternalStart {
public:
    ClockExternalStart(CTimerManager& clock, CSeq& seq, std::function<void()> flush,
                       std::function<void()> started)
        : m_clock(clock), m_seq(seq), m_flush(std::move(flush)), m_started(std::move(started)) {}

    bool SyncDetected() override { return m_clock.SyncStartSignal() != 0; }
    bool TakePosition(std::int32_t* tick) override { return m_clock.SyncLocate(tick) != 0; }
    bool RunOver() override { return m_clock.IsRunOver() != 0; }
    std::int32_t SmpteLead() override { return m_clock.SyncLead(); }
    void Acknowledge() override { m_clock.SyncStarted(); }
    // Moves the project to the received position and starts the clock there. On failure the clock
    // is stopped and the pump flushed again, which leaves the undoing of the run to StartPlayback.
    bool RestartAt(std::int32_t tick) override {
        m_seq.SetNowWholeTicks(tick);
        // Must come before the automation start below, because the flush stops the automation
        // transport.
        m_flush();
        if (!m_clock.Start(tick, 1)) {
            m_clock.Stop();
            m_flush();
            return false;
        }
        // An armed audio transport that does not start ends the restart as a refused clock does.
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            if (audio->IsAudioTransportArmed() && !audio->StartAudioTransport()) {
                m_clock.Stop();
                m_flush();
                return false;
            }
        AutomationLink().Start();
        if (m_clock.SendsSongPositionAfterStart())
            if (CTransportControl* transport = GetTransportControl())
                transport->SendSongPosition(nullptr, false, nullptr);
        return true;
    }
    void OnStarted() override { m_started(); }

private:
    CTimerManager& m_clock;
    CSeq& m_seq;
    std::function<void()> m_flush;
    std::function<void()> m_started;
};

}  // namespace

// Runs the wait over the real clock source. The source object and its callbacks live just for this
// call, so capturing the project and the clock by pointer is enough.
bool CTransportControl::AwaitExternalStart(CSeq* seq, CTimerManager* clock,
                                           ISeqStartPlayAdvise* advise) {
    ClockExternalStart source(
        *clock, *seq, [this] { FlushPump(); },
        [this, seq, clock] {
            // Called when sync is detected: the click begins there and not at the start request.
            // Setting m_clicking keeps StartPlayback from starting it a second time.
            if (clock->CanClick() && ShouldMidiClick()) {
                const ClickSettings record = BuildMetronomeRecord(seq, seq->GetNowWholeTicks());
                MidiDeviceCore().StartClick(record.reload, &record);
                m_clicking = true;
            }
        });
    return WaitForExternalStart(source, advise, clock->GetKind(), seq->GetTempoMap());
}

// Runs in stages: audio click and play view, loop and song position, count-in, clock start, then
// the run or the wait for an external source. Before the clock starts, failures just return or
// undo their own step. After SetPlaying they go through StopPlaybackNow, which does its work only
// while the state says playing.
bool CTransportControl::StartPlayback(ISeqStartPlayAdvise* advise, std::int32_t* startTick) {
    CSeq* seq = m_state.GetCurrentSeq();
    CTimerManager* clock = GetTransport();
    if (m_state.IsPlaying() || !seq || !clock)
        return false;
    RefreshOutputLatency();
    CMetronome* metronome = seq->GetMetronome();
    // Looked up once and used for all click steps below; its parts may be null.
    const AudioClick click = FindAudioClick(seq);
    if (metronome && metronome->m_audioClickOn && click.player)
        PrepareAudioClick(seq, click, IsRecording() != 0);
    m_projectEnd = seq->GetEndTicks(0);
    // A click node left counting in by an earlier start is switched off.
    if (click.node && click.node->GetState() == 0 && click.player &&
        FAILED(click.node->SetCountIn(0, 0)))
        return false;
    // An earlier count-in may have left tempo and meter pinned, and this run must not see them.
    ReleasePinnedEntries();
    m_audioCountIn = false;
    {
        // AddPumpedStream and RemovePumpedStream take the same lock, so they find either the old
        // view or the complete new one.
        std::lock_guard<std::mutex> hold(m_projectLock);
        // The queue set lets go of the view it played (waiting for an echo
        // of live input still running through it) before the view goes.
        std::unique_ptr<CSeqPlayProject> previous = std::move(m_project);
        TrackQueueSet().ReleaseProject(previous.get());
        previous.reset();
        m_project = std::make_unique<CSeqPlayProject>(seq);
        m_project->SetClockCanLoop(clock->CanLoop() != 0);
    }
    // The positions kept there belong to the streams of the view just replaced.
    PlaybackPump().ClearPumpedStreams();

    // The loop goes to the core; a now at or past the loop end starts at the
    // loop start.
    ISeqCore& core = MidiDeviceCore();
    bool loopOn = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    m_project->GetLoopRange(&loopOn, &loopStart, &loopEnd);
    const bool looping = clock->CanLoop() && loopOn;
    // A loop end before its start becomes an empty loop at the start, so the core never gets a
    // reversed range.
    loopEnd = std::max(loopEnd, loopStart);
    core.SetLoopRange(looping ? 1 : 0, loopStart, loopEnd);
    if (looping && loopEnd <= seq->GetNowWholeTicks())
        seq->SetNowWholeTicks(loopStart);

    // SendSongPosition may move the project back to a whole sixteenth, so the start tick is read
    // afterwards and not taken from here.
    std::int32_t now = seq->GetNowWholeTicks();
    std::uint32_t due = GetTickCount();
    if (!clock->IsExternal())
        SendSongPosition(&now, true, &due);
    if (IsRecording() && !BeginRecordStreams(seq))
        return false;

    // Input stays off while the start is prepared. Each way out from here on, failed or not, has
    // to switch it on again.
    core.SetInputActive(0);
    const std::int32_t start = seq->GetNowWholeTicks();
    m_countingIn = false;
    m_clicking = false;
    CMeterMap* meters = seq->GetMeterMap();
    CountIn countIn;
    // The values used without a count-in: 4/4 at 960 ticks a beat.
    std::int32_t ticksPerBeat = 960;
    std::int32_t beatsPerMeasure = 4;
    // A count-in needs a clock that supports it, a recording and a length above zero; plain
    // playback begins at once.
    if (clock->CanCountIn() && IsRecording() && metronome && meters &&
        metronome->m_countInLength > 0) {
        ticksPerBeat = meters->GetTicksPerBeatAt(start);
        const std::int32_t ticksPerMeasure = meters->GetTicksPerMeasureAt(start);
        beatsPerMeasure = ticksPerBeat > 0 ? ticksPerMeasure / ticksPerBeat : 0;
        countIn = CountInLength(metronome->m_countInLength, metronome->m_countInUnit, ticksPerBeat,
                                ticksPerMeasure);
        m_countingIn = true;
        // The audio click counts in at the start's tempo and meter, whatever
        // the maps hold before the start.
        if (metronome->m_audioClickOn) {
            // A count-in clicks even when neither playing nor recording does.
            if (!metronome->m_clickWhilePlaying && !metronome->m_clickWhileRecording)
                ApplyClickSetUp(click, true);
            CTempoMap* tempos = seq->GetTempoMap();
            // Both entries are written before the flag is released below, so a reader on another
            // thread never takes one of them without the other.
            m_pinnedTempo.store(tempos ? tempos->FindEntryByTick(start) : -1,
                                std::memory_order_relaxed);
            m_pinnedMeter.store(meters->FindEntryByTick(start), std::memory_order_relaxed);
            m_entriesPinned.store(true, std::memory_order_release);
            if (click.node) {
                m_audioCountIn = true;
                // The length in samples is the distance between the two converted ticks. At a
                // steady 120 beats per minute and 44100 samples a second, 3840 ticks are 2 seconds
                // or 88200 samples.
                const std::int64_t samples =
                    tempos ? std::int64_t{tempos->TicksToSamples(start + countIn.ticks, 0)} -
                                 tempos->TicksToSamples(start, 0)
                           : 0;
                if (FAILED(click.node->SetCountIn(1, samples))) {
                    // Nothing has started: the start is undone as a refused
                    // clock's would be.
                    StopAudioCountIn(click);
                    FlushPump();
                    core.SetInputActive(1);
                    return false;
                }
            }
        }
    }
    // The state does not say playing yet, so StopPlaybackNow would do nothing here; the clock and
    // the pump are undone by hand.
    if (!clock->Start(start, 0)) {
        clock->Stop();
        FlushPump();
        core.SetInputActive(1);
        return false;
    }
    // The start prepared the audio layer at the start position (a record start asked for
    // before would be dropped there): a recording begins for its take recorder now.
    if (m_audioRecordAsked && IsRecording())
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->StartAudioRecording();
    // Set before the waits below, because their cancel paths rely on StopPlaybackNow finding a run
    // to stop.
    m_state.SetPlaying(1);
    // Gives the receivers of the song position time to locate. The time already spent on the start
    // counts towards the delay, and the signed difference stays right when the millisecond counter
    // wraps.
    if (!clock->IsExternal()) {
        const std::uint32_t nowMs = GetTickCount();
        if (static_cast<std::int32_t>(due - nowMs) > 0)
            Sleep(due - nowMs);
    }

    // The MIDI count-in: the core counts the lead-in down before it plays,
    // clicking from the phase that puts the start on a downbeat.
    if (m_countingIn && !metronome->m_audioClickOn) {
        // The lead-in is set before the click and the wait, since WaitForCountIn reads its
        // remainder and would otherwise see zero and return at once.
        core.SetLeadIn(countIn.ticks);
        core.SetInputActive(1);
        if (CTempoMap* tempos = seq->GetTempoMap())
            clock->SetTempoRatio(
                static_cast<std::int32_t>(tempos->GetTempoRatio(tempos->GetSelectedTempoRatio())));
        ClickSettings record = BuildMetronomeRecord(
            seq, CountInClickTick(start, countIn.beats, beatsPerMeasure, ticksPerBeat));
        core.StartClick(record.reload, &record);
        const bool counted = WaitForCountIn(core, advise, ticksPerBeat);
        // A click that was meant for the count-in alone ends here. Otherwise it runs on without a
        // break, and m_clicking prevents a second start further down.
        if (!metronome->m_clickWhileRecording)
            core.StopClick();
        else
            m_clicking = true;
        if (!counted) {
            // Clears what is left of the lead-in so that the next start does not inherit it.
            core.SetLeadIn(0);
            InputPunches().CancelPendingPunches();
            // The play thread has not been resumed yet on this path, so it is not paused either.
            StopPlaybackNow(true);
            return false;
        }
    }

    const std::int32_t mode = clock->GetKind();
    // The user is told what the start waits for before the clock runs, and may already cancel
    // here.
    if (advise && (mode == CTimerManager::kMidi || mode == CTimerManager::kSmpte)) {
        const BOOL cancel = mode == CTimerManager::kMidi
                                ? advise->OnWaitingForMidiClock()
                                : advise->OnWaitingForTimeCode(
                                      seq->GetTempoMap() ? seq->GetTempoMap()->GetSmpteFormat() : 0);
        if (cancel) {
            core.SetInputActive(1);
            InputPunches().CancelPendingPunches();
            StopPlaybackNow(true);
            return false;
        }
    }
    // Start above prepared the clock at the position; Run sets it going, after any MIDI count-in
    // is over.
    if (!clock->Run(start)) {
        core.SetInputActive(1);
        StopPlaybackNow(true);
        return false;
    }
    const bool started = !clock->IsExternal() || AwaitExternalStart(seq, clock, advise);
    core.SetInputActive(1);
    if (!started) {
        InputPunches().CancelPendingPunches();
        StopPlaybackNow(true);
        return false;
    }
    // The MIDI click (the audio click is the audio engine's): while
    // recording only without a count-in, which clicked already.
    if (clock->CanClick() && metronome && !metronome->m_audioClickOn && !m_clicking) {
        const bool click = IsRecording() ? metronome->m_clickWhileRecording && !m_countingIn
                                         : metronome->m_clickWhilePlaying != 0;
        if (click) {
            const ClickSettings record = BuildMetronomeRecord(seq, seq->GetNowWholeTicks());
            core.StartClick(record.reload, &record);
            m_clicking = true;
        }
    }
    if (startTick)
        *startTick = start;
    // One pump on this thread gives the core its first windows before the play thread takes over.
    clock->Pump(1, 0);
    PlayThread().Resume();
    return true;
}

// The order matters: the play thread is paused first, then synths are told, the clock and the
// clicks stop, the state is cleared, and last the record streams are closed and the port tracks
// notified. Returns false when nothing was playing. With keepPlayThread the play thread is left as
// it is, for a failed start or a change to the next project.
bool CTransportControl::StopPlaybackNow(bool keepPlayThread) {
    m_automationWrite.store(false);
    if (!m_state.IsPlaying())
        return false;
    if (!keepPlayThread)
        PlayThread().Pause();
    CSeq* seq = m_state.GetCurrentSeq();
    CTrackQueueSet& queues = TrackQueueSet();
    std::int32_t now = seq ? seq->GetNowWholeTicks() : 0;
    queues.NotifyTransport(CTrackQueueSet::kOpStop, 0, now, CTrackQueueSet::kNotifySynths);
    if (CTimerManager* clock = GetTransport())
        clock->Stop();
    // Just a click that this object started is stopped.
    if (m_clicking)
        MidiDeviceCore().StopClick();
    m_clicking = false;
    if (CMetronome* metronome = seq ? seq->GetMetronome() : nullptr;
        metronome && metronome->m_audioClickOn) {
        const bool clickRan = (IsRecording() && metronome->m_clickWhileRecording) ||
                              metronome->m_clickWhilePlaying;
        // A count-in that sounded the click on its own is ended too.
        if (clickRan || m_audioCountIn) {
            const AudioClick click = FindAudioClick(seq);
            ApplyClickSetUp(click, false);
            StopAudioCountIn(click);
        }
    }
    // Read again because stopping the clock may have moved the position; the record streams and
    // the last notification need the final one.
    if (seq)
        now = seq->GetNowWholeTicks();
    // Remembered before the state is cleared below, as the record streams are closed only after
    // that.
    const bool wasRecording = IsRecording() != 0;
    m_state.SetPlaying(0);
    m_state.SetRecording(0);
    // A loop recording's loop ends with the run it looped.
    m_state.ClearPendingLocate();
    m_countingIn = false;
    ReleasePinnedEntries();
    InputPunches().FinishPendingPunches();
    if (seq && seq->GetOutputProps().ZeroControllersOnStop)
        SendMidiResets();
    PlaybackPump().ClearPumpedStreams();
    if (seq && wasRecording)
        EndRecordStreams(seq, now, false);
    queues.NotifyTransport(CTrackQueueSet::kOpStop, 0, now, CTrackQueueSet::kNotifyPortTracks);
    return true;
}

// Works both during playback and before it. While playing, audio recording and the click begin
// here; while stopped, the request is remembered and StartPlayback carries it out.
bool CTransportControl::StartRecording() {
    CSeq* seq = m_state.GetCurrentSeq();
    if (!seq || IsRecording())
        return false;
    m_state.SetRecording(1);
    MmcOutput().UpdatePunch(seq);
    CTimerManager* clock = GetTransport();
    const BOOL playing = m_state.IsPlaying();
    // While stopped the audio layer starts recording once the start has prepared it.
    if (IAudioTransportFacade* audio = GetAudioTransportFacade())
        if (audio->IsAudioTransportArmed()) {
            // Stays set until StopRecording, which uses it to decide whether the audio layer has a
            // recording to end.
            m_audioRecordAsked = true;
            if (playing)
                audio->StartAudioRecording();
        }
    CMetronome* metronome = seq->GetMetronome();
    if (metronome && metronome->m_audioClickOn &&
        (metronome->m_clickWhilePlaying || metronome->m_clickWhileRecording)) {
        // The audio engine makes this click, so a project on the internal clock is moved to the
        // audio clock; a project on another source keeps its own.
        if (seq->GetClockSource() == CEngineState::kClockInternal)
            seq->SetClockSource(CEngineState::kClockAudio);
        ApplyClickSetUp(FindAudioClick(seq), metronome->m_clickWhileRecording != 0);
    }
    // A click for the recording only starts with it.
    if (playing && clock && clock->CanClick() && metronome && !metronome->m_audioClickOn &&
        metronome->m_clickWhileRecording && !metronome->m_clickWhilePlaying && !m_clicking) {
        const ClickSettings record = BuildMetronomeRecord(seq, seq->GetNowWholeTicks());
        MidiDeviceCore().StartClick(record.reload, &record);
        m_clicking = true;
    }
    // Left alone during a run, so a playing clock does not change its use of audio in the middle.
    if (clock && !playing)
        clock->UpdateUsesAudio();
    if (clock)
        clock->Resume(playing);
    return true;
}

// Ends the recording but not the playback: the run goes on from the same position.
bool CTransportControl::StopRecording() {
    CSeq* seq = m_state.GetCurrentSeq();
    if (!seq || !IsRecording())
        return false;
    m_state.SetRecording(0);
    MmcOutput().UpdatePunch(seq);
    if (m_audioRecordAsked) {
        m_audioRecordAsked = false;
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->StopAudioRecording();
    }
    // The position is taken once, so the record stream is advanced to the same tick that ends the
    // take. ChangeRecordTrack uses the same three calls during playback.
    const std::int32_t now = seq->GetNowWholeTicks();
    AddRecordStream();
    AdvanceRecordStream(now);
    AddRecordStream();
    CTimerManager* clock = GetTransport();
    if (clock)
        clock->Suspend(m_state.IsPlaying());
    // A click for the recording only stops with it.
    CMetronome* metronome = seq->GetMetronome();
    if (clock && clock->CanClick() && metronome && metronome->m_clickWhileRecording &&
        !metronome->m_clickWhilePlaying) {
        if (metronome->m_audioClickOn) {
            ApplyClickSetUp(FindAudioClick(seq), false);
        } else if (m_clicking) {
            MidiDeviceCore().StopClick();
            m_clicking = false;
        }
    }
    return true;
}

// The player counts only when it is set up and has an audio player. Graph and node come from the
// project's topology on their own, so a missing player does not hide a node that must be switched
// off.
CTransportControl::AudioClick CTransportControl::FindAudioClick(CSeq* seq) {
    AudioClick click;
    CMetronome* metronome = seq ? seq->GetMetronome() : nullptr;
    auto* player = metronome ? dynamic_cast<CMetronomeAudio*>(metronome->GetAudio()) : nullptr;
    if (player && player->IsSetUp() && player->HasPlayer())
        click.player = player;
    if (ITopologyManager* topology = seq ? seq->GetTopology() : nullptr) {
        click.graph = topology->GetClickGraph();
        click.node = topology->GetClickNode();
    }
    return click;
}

void CTransportControl::ApplyClickSetUp(const AudioClick& click, bool sounding) {
    if (!click.player)
        return;
    // The second argument means halt, hence the reversed sense: sounding passes FALSE here and
    // TRUE to EnableClick.
    if (click.graph)
        click.player->StartClick(click.graph, sounding ? FALSE : TRUE);
    click.player->EnableClick(sounding ? TRUE : FALSE);
}

void CTransportControl::PrepareAudioClick(CSeq* seq, const AudioClick& click, bool recording) {
    CMetronome* metronome = seq->GetMetronome();
    if (seq->GetClockSource() == CEngineState::kClockInternal)
        seq->SetClockSource(CEngineState::kClockAudio);
    // With a click for playing or recording, the setting that fits this run decides whether it
    // sounds. With a count-in alone the click is made ready but silent, and StartPlayback turns it
    // on when the count-in is set up.
    if (metronome->m_clickWhilePlaying || metronome->m_clickWhileRecording)
        ApplyClickSetUp(click, recording ? metronome->m_clickWhileRecording != 0
                                         : metronome->m_clickWhilePlaying != 0);
    else if (metronome->m_countInLength > 0)
        ApplyClickSetUp(click, false);
}

// Also releases the pinned tempo and meter, which are valid only while the count-in runs.
void CTransportControl::StopAudioCountIn(const AudioClick& click) {
    if (click.node)
        click.node->SetCountIn(0, 0);
    m_audioCountIn = false;
    m_countingIn = false;
    ReleasePinnedEntries();
}

void CTransportControl::StartClick(CSeq* project, BOOL halt) {
    const AudioClick click = FindAudioClick(project);
    if (click.player && click.graph)
        click.player->StartClick(click.graph, halt);
}

void CTransportControl::EnableClick(CSeq* project, BOOL on) {
    if (CMetronomeAudio* player = FindAudioClick(project).player)
        player->EnableClick(on);
}

bool CTransportControl::ShouldMidiClick() {
    CSeq* seq = m_state.GetCurrentSeq();
    CMetronome* m = seq ? seq->GetMetronome() : nullptr;
    if (!m || m->m_audioClickOn)
        return false;
    if (IsRecording() && m->m_clickWhileRecording)
        return true;
    return m_state.IsPlaying() && m->m_clickWhilePlaying;
}

// All three stages must be empty: the pump has nothing left to read, the track queues hold nothing
// and the core has played what it was given. Looking at the pump alone would cut off the last
// notes.
bool CTransportControl::IsPlaybackDrained() {
    ISeqCore& core = MidiDeviceCore();
    return PlaybackPump().IsDrained() && TrackQueueSet().IsIdle() && core.IsDrained() != 0;
}

// Called repeatedly while the program runs. Returns 0 while nothing has ended, 1 when playback
// stopped and 2 when the next project of the play list took over.
std::int32_t CTransportControl::CheckTransportEnd() {
    // A result left by StopPlaybackForNext is handed out once, ahead of all other checks.
    if (m_pendingResult != 0)
        return std::exchange(m_pendingResult, 0);
    CSeq* seq = m_state.GetCurrentSeq();
    CTimerManager* clock = GetTransport();
    if (!m_state.IsPlaying() || !seq || !clock)
        return 0;
    IsPlaying();  // a core that ran out of windows asks for the stop
    bool stop = m_stopRequest.exchange(false);
    if (!stop) {
        if (InputPunches().IsPunchTimeReached(seq->GetNowWholeTicks()))
            EngineInputWake().Set();
        // Without a play range the run ends when everything has drained; with one it ends at its
        // last tick, unless the clock can loop and the loop is on. An external clock ends the run
        // by running over, whatever the range says.
        const CSeq::LoopPoints range = seq->ReadPlayLoopPoints();
        const bool rangeOn = range.range;
        // The end of the range is a 48.16 value and is rounded to a whole tick first: 0x18000, or
        // one and a half ticks, becomes 2.
        const bool past = seq->GetNowWholeTicks() >= WholeTicks(range.thru);
        bool waitForDrain = false;
        if (clock->CanLoop()) {
            if (!rangeOn)
                waitForDrain = true;
            else if (past && !range.on)
                stop = true;
        } else if (clock->IsExternal()) {
            stop = clock->IsRunOver() != 0;
            if (!stop)
                return 0;
        } else if (!rangeOn) {
            waitForDrain = true;
        } else if (past) {
            stop = true;
        }
        if (!stop) {
            // A recording is not ended by reaching the end of the music, since the user may play
            // on past it; the record stream is extended instead.
            if (IsRecording()) {
                AddRecordStream();
                return 0;
            }
            // The clock must have run over as well, because the queues can be empty for a moment
            // in the middle of a project.
            if (!waitForDrain || !clock->IsRunOver() || !IsPlaybackDrained())
                return 0;
            stop = true;
        }
    }
    StopPlaybackNow(false);
    return PlaySecondarySeq() ? 2 : 1;
}

bool CTransportControl::PlaySecondarySeq() {
    CSeq* next = GetSecondarySeq();
    if (!next)
        return false;
    if (m_state.IsPlaying())
        StopPlaybackNow(true);
    m_state.SetCurrentSeq(next, 0);
    // Taken off the list before the start, so the end of the next project does not start it again.
    SetSecondarySeq(nullptr);
    next->SetNowWholeTicks(next->GetNowWholeTicks());
    StartPlayback(nullptr);
    return true;
}

void CTransportControl::ChangeRecordTrack(std::int32_t trackId) {
    CSeq* seq = m_state.GetCurrentSeq();
    // While playing, what was recorded so far is closed at the current tick under the old track
    // before the new one is set.
    if (m_state.IsPlaying() && seq) {
        AddRecordStream();
        AdvanceRecordStream(seq->GetNowWholeTicks());
        AddRecordStream();
    }
    SetRecordTrack(seq, trackId);
}

// Stops now and leaves the outcome in m_pendingResult, so the next CheckTransportEnd reports this
// stop like one it found itself.
bool CTransportControl::StopPlaybackForNext() {
    if (!m_state.IsPlaying() || !StopPlaybackNow(false))
        return false;
    if (PlaySecondarySeq()) {
        m_pendingResult = 2;
        return true;
    }
    m_pendingResult = 1;
    return false;
}

void CTransportControl::SetRecordPunchRange(std::int32_t from, std::int32_t to) {
    m_state.SetPunchRange(1, from, to);
}

void CTransportControl::ClearRecordPunchRange() {
    m_state.SetPunchRange(0, 0, 0);
}

BOOL CTransportControl::GetRecordPunchRange(std::int32_t* from, std::int32_t* to) {
    return m_state.GetPunchRange(from, to);
}

// Sends the position to the listed ports if the project sends both song position and MIDI clock.
// The due time tells the caller when the receivers have had their delay; it is set to the present
// first, so without a message there is nothing to wait for.
std::int32_t* CTransportControl::SendSongPosition(std::int32_t* nowOut, bool snap,
                                                   std::uint32_t* dueOut) {
    if (dueOut)
        *dueOut = GetTickCount();
    CSeq* seq = m_state.GetCurrentSeq();
    if (!seq)
        return nowOut;
    std::int32_t now = seq->GetNowWholeTicks();
    const CSeqOutputProps& props = seq->GetOutputProps();
    if (props.SendSongPosition && props.SendMidiClock) {
        // Song position counts sixteenths, rounded down, and positions before zero are sent as
        // zero. With snap the project moves to the same place: tick 1000 becomes sixteenth 4, tick
        // 960.
        const std::int32_t sixteenths = std::max(now, 0) / kTicksPerSixteenth;
        if (snap && now != sixteenths * kTicksPerSixteenth) {
            seq->SetNowWholeTicks(sixteenths * kTicksPerSixteenth);
            now = seq->GetNowWholeTicks();
        }
        // Status F2 with 14 bits in two data bytes, the low seven first. Sixteenth 200 splits into
        // 72 and 1 and gives 0x148F2.
        const std::uint32_t message = 0xF2u | (static_cast<std::uint32_t>(sixteenths) & 0x7F) << 8 |
                                      ((static_cast<std::uint32_t>(sixteenths) >> 7) & 0x7F) << 16;
        const std::int32_t ports = GetMidiOutPortCount();
        // The stored count is capped at the size of the list, so a wrong count cannot read past
        // its end.
        const std::uint32_t listed = std::min<std::uint32_t>(props.MidiClockPortCount, CSeqOutputProps::kListBytes);
        for (std::uint32_t i = 0; i < listed; ++i)
            if (CMidiOutDev* port = props.MidiClockPorts[i] < ports ? GetMidiOutPort(props.MidiClockPorts[i]) : nullptr)
                port->SendShortMsg(message);
        // A delay of 3 adds 3 × 54 = 162 ms; negative settings count as none.
        if (dueOut)
            *dueOut += kSongPositionDelayUnitMs * static_cast<std::uint32_t>(std::max(props.SongPositionDelay, 0));
    }
    if (nowOut)
        *nowOut = now;
    return nowOut;
}

bool CTransportControl::AddPumpedStream(CStream* stream, std::int32_t tick) {
    // Keeps StartPlayback from replacing the view between the test and the use of a stream taken
    // from it.
    std::lock_guard<std::mutex> hold(m_projectLock);
    if (!m_project || !stream)
        return false;
    PlaybackPump().AddPumpedStream(m_project->StreamFor(stream), tick);
    return true;
}

void CTransportControl::RemovePumpedStream(CStream* stream) {
    std::lock_guard<std::mutex> hold(m_projectLock);
    if (m_project && stream)
        PlaybackPump().RemovePumpedStream(m_project->StreamFor(stream));
}

void CTransportControl::FlushPumpedStreams(std::int32_t) {
    PlaybackPump().RequestFlush();
}

bool CTransportControl::GetPendingLocate(std::int32_t*) {
    return false;
}
