// Playing the current project: starting and stopping playback and recording,
// the end-of-playback check with the play list's switch to the next project,
// the punch range, song position and the metronome's click phase; and the
// transport side that the clock sources drive (IClockEngine): the playing
// and recording flags, the pump of each window, the automation transport and
// MIDI Machine Control.
// Threads: start, stop, recording and the checks run on the user-interface
// thread; the pump and the automation pump run on the play thread, which is
// paused (or not yet resumed) while the transport changes state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "interfaces/clock_engine.h"
#include "interfaces/pumped_streams.h"
#include "interfaces/record_transport.h"
#include "interfaces/seq_core.h"
#include "platform/system/win_scalars.h"

class CMetronomeAudio;
class IClickGraph;
class IClickNode;

class CEngineState;
class CMeterMap;
class CSeq;
class CSeqPlayProject;
class CTempoMap;
class CTimerManager;
class ISeqStartPlayAdvise;
struct IAudConfig;

// Count-in of a start: its length in ticks and the beats it clicks.
struct CountIn {
    std::int32_t ticks = 0;
    std::int32_t beats = 0;
};
// unit 1 counts beats, any other unit measures.
CountIn CountInLength(std::int32_t countIn, std::int32_t unit, std::int32_t ticksPerBeat,
                      std::int32_t ticksPerMeasure);
// MIDI clocks (40 ticks each) from the start of the tick's measure; 0 on a
// measure's first tick.
std::int32_t GetClickPhase(const CMeterMap* meters, std::int32_t tick);
// The tick the MIDI click starts counting from when a count-in of `beats`
// precedes a start.
std::int32_t CountInClickTick(std::int32_t start, std::int32_t beats, std::int32_t beatsPerMeasure,
                              std::int32_t ticksPerBeat);

// The metronome record the core's MIDI click plays from: the project's
// metronome settings, the click phase at `tick` and the handle of the
// metronome's port (0 when the port has no device).
ClickSettings BuildMetronomeRecord(CSeq* seq, std::int32_t tick);

// Hours, minutes, seconds and frames that a wait for time code shows for the
// core's SMPTE lead value (quarter frames). A lead before zero shows as the
// last minute of the day (23:59 and the seconds and frames short of it).
struct SmpteShown {
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t frames = 0;
};
SmpteShown SmpteLeadPosition(const CTempoMap* tempos, std::int32_t lead);

// The input side's punches: a state (0 none, above 0 one pending at a tick,
// below 0 one pending with no time yet) that the end-of-playback check reads
// to wake the input thread when the tick is reached. Any thread.
class CInputPunches {
public:
    void SetPending(std::int32_t state, std::int32_t tick);
    std::int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    // Whether `tick` has reached the pending punch; never without one.
    bool IsPunchTimeReached(std::int32_t tick) const;
    // A start that did not happen drops its punches; a stop lets them end.
    void CancelPendingPunches();
    void FinishPendingPunches();

private:
    std::atomic<std::int32_t> m_state{0};
    std::atomic<std::int32_t> m_tick{0};
};
CInputPunches& InputPunches();

// The external-clock start: the handshake with the clock source and what the
// transport does when a position arrives. Split out so that the wait can be
// driven without an external clock.
class IExternalStart {
public:
    // Whether the external source has started.
    virtual bool SyncDetected() = 0;
    // A position given by the source (out: its tick); false when none.
    virtual bool TakePosition(std::int32_t* tick) = 0;
    virtual bool RunOver() = 0;
    // The SMPTE lead value in quarter frames.
    virtual std::int32_t SmpteLead() = 0;
    // Tells the core the start was taken.
    virtual void Acknowledge() = 0;
    // Restarts the clock source at the position; false when it refuses.
    virtual bool RestartAt(std::int32_t tick) = 0;
    // The source started: the click, when one is wanted.
    virtual void OnStarted() = 0;

protected:
    ~IExternalStart() = default;
};
// Waits for the external source of synchronisation mode `mode` (1 MIDI clock,
// 2 time code), polling every few milliseconds of the installed clock. False
// when the advise object cancelled, the run ended first or a restart failed.
bool WaitForExternalStart(IExternalStart& source, ISeqStartPlayAdvise* advise, std::int32_t mode,
                          const CTempoMap* tempos);
// Waits until the core's count-in has run out, reporting the beats left. False
// when the advise object cancelled.
bool WaitForCountIn(ISeqCore& core, ISeqStartPlayAdvise* advise, std::int32_t ticksPerBeat);

// Where the transport finds the audio configuration for the output latency;
// registered at start-up, null unregisters.
using TransportConfigSource = IAudConfig* (*)();
void SetTransportConfigSource(TransportConfigSource source);

class CTransportControl final : public IClockEngine, public IPumpedStreams, public IRecordTransport {
public:
    explicit CTransportControl(CEngineState& state);
    ~CTransportControl();

    // Starts the current project from its now time (or the loop start when
    // the loop ends at or before it). startTick: where it started. False
    // while playing, without a current project or when the clock refuses.
    // advise (may be null) hears the count-in and the wait for an external
    // clock and may cancel them.
    bool StartPlayback(ISeqStartPlayAdvise* advise, std::int32_t* startTick);
    bool StartPlayback(std::int32_t* startTick) { return StartPlayback(nullptr, startTick); }
    // False when nothing played. keepPlayThread: the play thread is not
    // paused (a quick restart follows).
    bool StopPlaybackNow(bool keepPlayThread);
    // Recording starts and stops for the audio layer too when an audio track is armed with an
    // input (the audio transport is armed): a start asked for before the audio devices open
    // is kept until they do.
    bool StartRecording();
    bool StopRecording();
    // The idle check: 0 nothing to do, 1 stopped, 2 stopped and the
    // secondary project started. A pending result is returned once.
    std::int32_t CheckTransportEnd();
    bool StopPlaybackForNext();
    bool PlaySecondarySeq();
    // Recording moves to another track: while playing the current take is
    // closed at the now time first (a spare kept ready on both sides).
    void ChangeRecordTrack(std::int32_t trackId);
    // The engine-wide stop request (the core ended playback).
    void RequestStop() { m_stopRequest.store(true); }
    // The request to write the armed automation while the next playback runs (record
    // automation): set by the transport commands, read when they start playback, cleared by
    // every stop.
    void SetAutomationWriteRequest(BOOL on) { m_automationWrite.store(on != 0); }
    BOOL IsAutomationWriteRequested() const { return m_automationWrite.load() ? 1 : 0; }
    // When stopped: effects and synths of the current project hear where the
    // now time is.
    void NotifyMfxLocate();
    // 100 ms unless the audio configuration reports the playback device's.
    void RefreshOutputLatency();
    std::int32_t GetOutputLatencyMs() const { return m_outputLatencyMs.load(); }

    // Punching in and out: recorded input outside [from, to] is left out.
    void SetRecordPunchRange(std::int32_t from, std::int32_t to);
    void ClearRecordPunchRange();
    BOOL GetRecordPunchRange(std::int32_t* from, std::int32_t* to);
    // Song position pointers to the clock outputs of the project; with snap
    // the now time moves to the sixteenth sent. The due time (tick count) is
    // pushed back by the project's song-position delay (54 ms units).
    std::int32_t* SendSongPosition(std::int32_t* nowOut, bool snap, std::uint32_t* dueOut);
    // Every pumped stream has started, the queues are idle and the core has
    // nothing left to send.
    bool IsPlaybackDrained();
    // The MIDI click sounds now: not with the audio click; while recording
    // when it clicks during recording, while playing when it clicks during
    // playback.
    bool ShouldMidiClick();

    // IClockEngine.
    BOOL IsPlaying() override;
    BOOL IsRecording() override;
    std::int32_t GetPumpWindowMsec() override;
    BOOL PumpPlayback(seqpkt::PlayPacket* window) override;
    BOOL PrepareAutomationTransport(std::int32_t startTick) override;
    void StartAutomationTransport() override;
    void StopAutomationTransport() override;
    BOOL IsAutomationPumpArmed() override;
    void PumpAutomationTransport() override;
    void SendMmcLocate(CSeq* project, std::int32_t tick) override;
    void SendMmcLocateForChase(CSeq* project, std::int32_t tick, BOOL recording) override;
    void SendMmcCommand(CSeq* project) override;
    BOOL IsCountingIn() override { return m_countingIn ? 1 : 0; }
    void ClearCountIn() override { m_countingIn = false; }
    // The project's audio click: its node runs (halt 0) or halts, its
    // player sounds or keeps quiet. Nothing without a click player.
    void StartClick(CSeq* project, BOOL halt) override;
    void EnableClick(CSeq* project, BOOL on) override;
    void SetUsesAudio(BOOL usesAudio) override { m_usesAudio = usesAudio != 0; }
    void SetAudioRate(std::int32_t rate) override { m_audioRate = rate; }
    std::int32_t GetPlayingTick() override;

    // IPumpedStreams (the recording pass).
    bool IsPumpBypassed() override { return false; }
    bool AddPumpedStream(CStream* stream, std::int32_t tick) override;
    void RemovePumpedStream(CStream* stream) override;
    void FlushPumpedStreams(std::int32_t tick) override;

    // IRecordTransport.
    void StopPlayback(bool keepPlayThread) override { StopPlaybackNow(keepPlayThread); }
    bool GetPendingLocate(std::int32_t* tick) override;

    CSeqPlayProject* GetPlayProject() { return m_project.get(); }

    // While the audio click counts in, the tempo and meter entries in force
    // where playback started stay in force for everything that reads the
    // maps through the engine; from that start until playback stops. True
    // with the entry's index while held. Any thread.
    bool GetPinnedTempoEntry(std::int32_t* index) const;
    bool GetPinnedMeterEntry(std::int32_t* index) const;

private:
    // The project's audio click: the player (null when the project has none
    // set up), the graph it lives in and the node that counts in.
    struct AudioClick {
        CMetronomeAudio* player = nullptr;
        IClickGraph* graph = nullptr;
        IClickNode* node = nullptr;
    };
    static AudioClick FindAudioClick(CSeq* seq);
    // The sounding set-up runs the click's node and enables the player; the
    // quiet one halts the node and disables the player.
    static void ApplyClickSetUp(const AudioClick& click, bool sounding);
    // Audio click before a start or a recording: the internal clock source
    // becomes the audio one, and the set-up the click flags ask for.
    static void PrepareAudioClick(CSeq* seq, const AudioClick& click, bool recording);
    // Switches the click node's count-in off and lets the start's tempo and
    // meter go.
    void StopAudioCountIn(const AudioClick& click);

    // Cancels the input side's punches, empties the pumped streams and stops
    // the automation transport.
    void FlushPump();
    // The start's steps after the clock ran, from an external source.
    bool AwaitExternalStart(CSeq* seq, CTimerManager* clock, ISeqStartPlayAdvise* advise);
    // Whether the core has run out of played windows.
    bool CoreEnded();
    void ReleasePinnedEntries();
    bool ReadPinned(const std::atomic<std::int32_t>& entry, std::int32_t* index) const;

    CEngineState& m_state;
    // The current project as the pump reads it, made at each start.
    std::unique_ptr<CSeqPlayProject> m_project;
    std::mutex m_projectLock;
    bool m_countingIn = false;
    // The audio click's node counts in (or did, for this start): its
    // count-in is switched off at stop.
    bool m_audioCountIn = false;
    // The audio count-in's pinned entries (-1: none), published to readers
    // on other threads by the flag.
    std::atomic<bool> m_entriesPinned{false};
    std::atomic<std::int32_t> m_pinnedTempo{-1};
    std::atomic<std::int32_t> m_pinnedMeter{-1};
    bool m_clicking = false;
    // StartRecording asked the audio layer to record (an audio track was armed with an input).
    bool m_audioRecordAsked = false;
    bool m_usesAudio = false;
    std::int32_t m_audioRate = 0;
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_automationWrite{false};
    std::atomic<std::int32_t> m_outputLatencyMs{100};
    std::int32_t m_pendingResult = 0;
    std::int32_t m_projectEnd = 0;
};
