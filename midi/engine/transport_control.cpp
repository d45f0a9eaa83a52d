#include "midi/engine/transport_control.h"

#include <algorithm>

#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/automation_link.h"
#include "midi/engine/engine_settings.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/mmc_output.h"
#include "midi/engine/playback_pump.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine_state.h"
#include "midi/playback/seq_play_project.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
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

constexpr std::int32_t kTicksPerMidiClock = 40;
constexpr std::int32_t kTicksPerSixteenth = 240;
constexpr std::uint32_t kSongPositionDelayUnitMs = 54;

std::int32_t WholeTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks + 0x8000) >> 16);
}

}  // namespace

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

std::int32_t GetClickPhase(const CMeterMap* meters, std::int32_t tick) {
    if (!meters)
        return tick / kTicksPerMidiClock;
    std::int32_t measure = 1, beat = 1, inBeat = 0;
    meters->TicksToMbt(tick, &measure, &beat, &inBeat);
    std::int32_t measureStart = 0;
    meters->MbtToTicks(&measureStart, measure, 1, 0);
    return (tick - measureStart) / kTicksPerMidiClock;
}

std::int32_t CountInClickTick(std::int32_t start, std::int32_t beats, std::int32_t beatsPerMeasure,
                              std::int32_t ticksPerBeat) {
    if (beatsPerMeasure <= 0)
        return start;
    return start + (beatsPerMeasure - beats % beatsPerMeasure) * ticksPerBeat;
}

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
    if (ports > 0 && m->m_midiPort >= 0 && m->m_midiPort < ports)
        if (CMidiOutDev* port = GetMidiOutPort(m->m_midiPort))
            r.handle = static_cast<std::uint32_t>(port->GetHandle());
    return r;
}

CTransportControl::CTransportControl(CEngineState& state) : m_state(state) {}

CTransportControl::~CTransportControl() = default;

BOOL CTransportControl::IsPlaying() {
    return m_state.IsPlaying();
}

BOOL CTransportControl::IsRecording() {
    return m_state.IsRecording();
}

std::int32_t CTransportControl::GetPumpWindowMsec() {
    return ::GetPumpWindowMsec();
}

BOOL CTransportControl::PumpPlayback(seqpkt::PlayPacket* window) {
    CSeqPlayProject* project = m_project.get();
    if (!project || project->GetSeq() != m_state.GetCurrentSeq())
        return 0;
    return PlaybackPump().PumpPlayback(window, project, false);
}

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

void CTransportControl::SendMmcCommand(CSeq* project) {
    MmcOutput().SendStop(project);
}

std::int32_t CTransportControl::GetPlayingTick() {
    return MidiDeviceCore().GetPlayTick();
}

void CTransportControl::FlushPump() {
    PlaybackPump().ClearPumpedStreams();
    AutomationLink().Stop();
}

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
    m_entriesPinned.store(false, std::memory_order_release);
    m_pinnedTempo.store(-1, std::memory_order_relaxed);
    m_pinnedMeter.store(-1, std::memory_order_relaxed);
}

bool CTransportControl::StartPlayback(std::int32_t* startTick) {
    CSeq* seq = m_state.GetCurrentSeq();
    CTimerManager* clock = GetTransport();
    if (IsPlaying() || !seq || !clock)
        return false;
    m_projectEnd = seq->GetEndTicks(0);
    ReleasePinnedEntries();
    {
        std::lock_guard<std::mutex> hold(m_projectLock);
        m_project = std::make_unique<CSeqPlayProject>(seq);
        m_project->SetClockCanLoop(clock->CanLoop() != 0);
    }
    PlaybackPump().ClearPumpedStreams();

    // The loop goes to the core; a now at or past the loop end starts at the
    // loop start.
    ISeqCore& core = MidiDeviceCore();
    const bool looping = clock->CanLoop() && m_project->IsLoopOn();
    const std::int32_t loopStart = m_project->GetLoopStartTick();
    const std::int32_t loopEnd = std::max(m_project->GetLoopEndTick(), loopStart);
    core.SetLoopRange(looping ? 1 : 0, loopStart, loopEnd);
    if (looping && loopEnd <= seq->GetNowWholeTicks())
        seq->SetNowWholeTicks(loopStart);

    std::int32_t now = seq->GetNowWholeTicks();
    std::uint32_t due = GetTickCount();
    if (!clock->IsExternal())
        SendSongPosition(&now, true, &due);
    if (IsRecording() && !BeginRecordStreams(seq))
        return false;

    core.SetInputActive(0);
    const std::int32_t start = seq->GetNowWholeTicks();
    m_countingIn = false;
    CMetronome* metronome = seq->GetMetronome();
    CMeterMap* meters = seq->GetMeterMap();
    if (clock->CanCountIn() && IsRecording() && metronome && meters &&
        metronome->m_countInLength > 0) {
        const CountIn countIn =
            CountInLength(metronome->m_countInLength, metronome->m_countInUnit,
                          meters->GetTicksPerBeatAt(start), meters->GetTicksPerMeasureAt(start));
        core.SetLeadIn(countIn.ticks);
        m_countingIn = true;
        // The audio click counts in at the start's tempo and meter, whatever
        // the maps hold before the start.
        if (metronome->m_audioClickOn) {
            CTempoMap* tempos = seq->GetTempoMap();
            m_pinnedTempo.store(tempos ? tempos->FindEntryByTick(start) : -1,
                                std::memory_order_relaxed);
            m_pinnedMeter.store(meters->FindEntryByTick(start), std::memory_order_relaxed);
            m_entriesPinned.store(true, std::memory_order_release);
        }
    }
    if (!clock->Start(start, 0)) {
        clock->Stop();
        FlushPump();
        core.SetInputActive(1);
        return false;
    }
    m_state.SetPlaying(1);
    if (!clock->IsExternal()) {
        const std::uint32_t nowMs = GetTickCount();
        if (static_cast<std::int32_t>(due - nowMs) > 0)
            Sleep(due - nowMs);
    }
    if (!clock->Run(start)) {
        core.SetInputActive(1);
        StopPlaybackNow(true);
        return false;
    }
    core.SetInputActive(1);
    // The MIDI click (the audio click is the audio engine's): while
    // recording only without a count-in, which clicked already.
    m_clicking = false;
    if (clock->CanClick() && metronome && !metronome->m_audioClickOn) {
        const bool click = IsRecording() ? metronome->m_clickWhileRecording && !m_countingIn
                                         : metronome->m_clickWhilePlaying != 0;
        if (click) {
            const ClickSettings record = BuildMetronomeRecord(seq, start);
            core.StartClick(record.reload, &record);
            m_clicking = true;
        }
    }
    if (startTick)
        *startTick = start;
    clock->Pump(1, 0);
    PlayThread().Resume();
    return true;
}

bool CTransportControl::StopPlaybackNow(bool keepPlayThread) {
    if (!IsPlaying())
        return false;
    if (!keepPlayThread)
        PlayThread().Pause();
    CSeq* seq = m_state.GetCurrentSeq();
    CTrackQueueSet& queues = TrackQueueSet();
    std::int32_t now = seq ? seq->GetNowWholeTicks() : 0;
    queues.NotifyTransport(CTrackQueueSet::kOpStop, 0, now, CTrackQueueSet::kNotifySynths);
    if (CTimerManager* clock = GetTransport())
        clock->Stop();
    if (m_clicking)
        MidiDeviceCore().StopClick();
    m_clicking = false;
    if (seq)
        now = seq->GetNowWholeTicks();
    const bool wasRecording = IsRecording() != 0;
    m_state.SetPlaying(0);
    m_state.SetRecording(0);
    m_countingIn = false;
    ReleasePinnedEntries();
    if (seq && seq->GetOutputProps().out[1])
        SendMidiResets();
    PlaybackPump().ClearPumpedStreams();
    if (seq && wasRecording)
        EndRecordStreams(seq, now, false);
    queues.NotifyTransport(CTrackQueueSet::kOpStop, 0, now, CTrackQueueSet::kNotifyPortTracks);
    return true;
}

bool CTransportControl::StartRecording() {
    CSeq* seq = m_state.GetCurrentSeq();
    if (!seq || IsRecording())
        return false;
    m_state.SetRecording(1);
    CTimerManager* clock = GetTransport();
    if (clock && !IsPlaying())
        clock->UpdateUsesAudio();
    if (clock)
        clock->Resume(IsPlaying());
    return true;
}

bool CTransportControl::StopRecording() {
    CSeq* seq = m_state.GetCurrentSeq();
    if (!seq || !IsRecording())
        return false;
    m_state.SetRecording(0);
    const std::int32_t now = seq->GetNowWholeTicks();
    AddRecordStream();
    AdvanceRecordStream(now);
    AddRecordStream();
    if (CTimerManager* clock = GetTransport())
        clock->Suspend(IsPlaying());
    return true;
}

bool CTransportControl::ShouldMidiClick() {
    CSeq* seq = m_state.GetCurrentSeq();
    CMetronome* m = seq ? seq->GetMetronome() : nullptr;
    if (!m || m->m_audioClickOn)
        return false;
    if (IsRecording() && m->m_clickWhileRecording)
        return true;
    return IsPlaying() && m->m_clickWhilePlaying;
}

bool CTransportControl::IsPlaybackDrained() {
    ISeqCore& core = MidiDeviceCore();
    return PlaybackPump().IsDrained() && TrackQueueSet().IsIdle() && core.IsDrained() != 0;
}

std::int32_t CTransportControl::CheckTransportEnd() {
    if (m_pendingResult != 0)
        return std::exchange(m_pendingResult, 0);
    CSeq* seq = m_state.GetCurrentSeq();
    CTimerManager* clock = GetTransport();
    if (!IsPlaying() || !seq || !clock)
        return 0;
    bool stop = std::exchange(m_stopRequest, false);
    if (!stop) {
        const CSeqShuttleProps& range = seq->GetShuttleProps();
        const bool rangeOn = range.flag1 != 0;
        const bool past = seq->GetNowWholeTicks() >= WholeTicks(range.thru);
        bool waitForDrain = false;
        if (clock->CanLoop()) {
            if (!rangeOn)
                waitForDrain = true;
            else if (past && !range.flag3)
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
            if (IsRecording()) {
                AddRecordStream();
                return 0;
            }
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
    if (IsPlaying())
        StopPlaybackNow(true);
    m_state.SetCurrentSeq(next, 0);
    SetSecondarySeq(nullptr);
    next->SetNowWholeTicks(next->GetNowWholeTicks());
    StartPlayback(nullptr);
    return true;
}

void CTransportControl::ChangeRecordTrack(std::int32_t trackId) {
    CSeq* seq = m_state.GetCurrentSeq();
    if (IsPlaying() && seq) {
        AddRecordStream();
        AdvanceRecordStream(seq->GetNowWholeTicks());
        AddRecordStream();
    }
    SetRecordTrack(seq, trackId);
}

bool CTransportControl::StopPlaybackForNext() {
    if (!IsPlaying() || !StopPlaybackNow(false))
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

std::int32_t* CTransportControl::SendSongPosition(std::int32_t* nowOut, bool snap,
                                                   std::uint32_t* dueOut) {
    if (dueOut)
        *dueOut = GetTickCount();
    CSeq* seq = m_state.GetCurrentSeq();
    if (!seq)
        return nowOut;
    std::int32_t now = seq->GetNowWholeTicks();
    const CSeqOutputProps& props = seq->GetOutputProps();
    if (props.out[2] && props.out[3]) {
        const std::int32_t sixteenths = std::max(now, 0) / kTicksPerSixteenth;
        if (snap && now != sixteenths * kTicksPerSixteenth) {
            seq->SetNowWholeTicks(sixteenths * kTicksPerSixteenth);
            now = seq->GetNowWholeTicks();
        }
        const std::uint32_t message = 0xF2u | (static_cast<std::uint32_t>(sixteenths) & 0x7F) << 8 |
                                      ((static_cast<std::uint32_t>(sixteenths) >> 7) & 0x7F) << 16;
        const std::int32_t ports = GetMidiOutPortCount();
        const std::uint32_t listed = std::min<std::uint32_t>(props.countA, CSeqOutputProps::kListBytes);
        for (std::uint32_t i = 0; i < listed && ports > 0; ++i)
            if (CMidiOutDev* port = GetMidiOutPort(props.listA[i] % ports))
                port->SendShortMsg(message);
        if (dueOut)
            *dueOut += kSongPositionDelayUnitMs * static_cast<std::uint32_t>(std::max(props.out[5], 0));
    }
    if (nowOut)
        *nowOut = now;
    return nowOut;
}

bool CTransportControl::AddPumpedStream(CStream* stream, std::int32_t tick) {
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
