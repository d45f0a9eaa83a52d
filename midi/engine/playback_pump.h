// The playback pump: turns the current project's MIDI streams into the
// core's play packets one window of ticks at a time. It keeps the played
// streams sorted by start (track offset included) with a cursor past the
// streams that have finished, queues each window's events through the track
// queue set (offsets, effects, synths), runs the per-window stages and fills
// the packet the clock source asked for. At the first window after a start,
// or when the project asks to be prepared again, it rebuilds the list from
// the project's tracks; after a relocation or loop wrap it re-seeks every
// stream. The soft-synth mode pumps only tracks that play synths or project
// ports and leaves the packet alone (offline rendering).
// Threads: PumpPlayback runs on the play thread (or the rendering thread in
// soft-synth mode); the list operations may come from the user-interface
// thread (recording adds streams) and take the pump lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "interfaces/seq_packets.h"
#include "midi/playback/play_project.h"
#include "midi/playback/track_queue_set.h"
#include "platform/system/win_scalars.h"

// What the pump asks of the project beyond what the scheduler reads.
class IPumpHost {
public:
    virtual IPlayProject* GetPlayProject() = 0;
    // Set by edits that need the list built again; asking clears it.
    virtual bool TakeReprepare() = 0;
    // The project was made current since its last rebuild.
    virtual bool IsFresh() = 0;
    virtual void ClearFresh() = 0;
    virtual bool IsPlaying() = 0;
    // The project chases controllers and patches; it resets at stop.
    virtual bool ChaseOn() = 0;
    virtual bool ResetsAtStop() = 0;
    virtual std::int32_t GetNowTick() = 0;
    virtual std::int32_t GetEndTick() = 0;
    virtual void UpdatePortRouting() = 0;
    // The track's streams (read under the track's busy words).
    virtual std::int32_t GetTrackStreamCount(IPlayTrack* track) = 0;
    virtual IPlayStream* GetTrackStream(IPlayTrack* track, std::int32_t index) = 0;
    // Hands the track's mute state and offsets to its port (and, for a port
    // that is not hardware, the state byte to the core); a track without a
    // port gets its core state cleared. sendBankPatch: the strip's bank and
    // patch go out as well.
    virtual void RouteTrack(IPlayTrack* track, bool sendBankPatch) = 0;
    virtual void LocateAutomation(std::int32_t tick) = 0;
    // Whether some track with a port has MIDI effects (the look-ahead then
    // applies).
    virtual bool HasMfxOnMidiTracks() = 0;
    // Ticks and samples at the project's rate (offline rendering).
    virtual std::int32_t TicksToSamples(std::int32_t tick) = 0;
    // Rounded to the nearest tick.
    virtual std::int32_t SamplesToTicks(std::int64_t samples) = 0;

protected:
    ~IPumpHost() = default;
};

class CPlaybackPump {
public:
    explicit CPlaybackPump(CTrackQueueSet& queues) : m_queues(queues) {}
    CPlaybackPump(const CPlaybackPump&) = delete;
    CPlaybackPump& operator=(const CPlaybackPump&) = delete;

    // One window: the request's header (start, end and flags) is set by the
    // caller. False when the project is gone.
    BOOL PumpPlayback(seqpkt::PlayPacket* request, IPumpHost* host, bool softSynth);

    // The list, under the pump lock. A stream whose key equals listed keys
    // goes before them.
    void AddPumpedStream(IPlayStream* stream, std::int32_t tick);
    void RemovePumpedStream(IPlayStream* stream);
    void ClearPumpedStreams();
    // Stable by start: a later stream moves before an earlier one only when
    // it starts strictly earlier.
    void SortPumpedStreams();
    // The first listed stream whose span contains the tick; 0 when none.
    void SeekPumpCursor(std::int32_t tick);
    // Recording added streams: the next pump sorts and seeks again.
    void RequestFlush() { m_flush = true; }

    static std::int32_t GetStreamPumpStart(IPlayStream* stream);
    // The look-ahead of a window in ticks: "MfxLookAhead" (read once, below 1
    // is 3840) when effects need it, else 0.
    static std::int32_t LookAhead(bool effects);

    std::int32_t GetCursor() const { return m_cursor; }
    std::int32_t GetProjectEnd() const { return m_projectEnd; }
    std::vector<IPlayStream*> GetPumpedStreams();
    std::mutex& PumpLock() { return m_lock; }
    // Every listed stream has started (the cursor is at the end).
    bool IsDrained();
    // Whether a listed stream from the cursor on has an event in [from, to).
    bool HasEventsIn(std::int32_t from, std::int32_t to);

private:
    void Rebuild(seqpkt::PlayPacket* request, IPumpHost* host, IPlayProject* project,
                 bool reprepare, bool softSynth, bool freshWhileStopped);
    void NewPosition(IPumpHost* host, IPlayProject* project, std::int32_t start);
    static void SeekStream(IPlayStream* stream, std::int32_t tick);
    void SeekCursorLocked(std::int32_t tick);

    CTrackQueueSet& m_queues;
    std::mutex m_lock;
    std::vector<IPlayStream*> m_streams;
    // The keys of the last sort, kept to spare the pump thread an allocation per sort.
    std::vector<std::pair<std::int32_t, IPlayStream*>> m_sortKeys;
    std::int32_t m_cursor = 0;
    std::int32_t m_lookAhead = 0;
    std::int32_t m_projectEnd = 0;
    std::atomic<bool> m_flush{false};
    IPlayProject* m_dispatcherProject = nullptr;
    PlayEnvelopeMap m_velocityEnvelopes;
    PlayEnvelopeMap m_muteEnvelopes;
};

// The engine's pump, over the engine's track queue set.
CPlaybackPump& PlaybackPump();

// Offline rendering: pumps a project's soft-synth and project-port tracks
// window by window in step with the rendered audio, without the play thread
// and without touching the core's packets.
// Threads: the rendering thread, while the live transport is stopped.
class CSoftSynthPump {
public:
    explicit CSoftSynthPump(CPlaybackPump& pump);
    CSoftSynthPump(const CSoftSynthPump&) = delete;
    CSoftSynthPump& operator=(const CSoftSynthPump&) = delete;

    // The project rendered (null: none).
    void SetProject(IPumpHost* project) { m_project = project; }
    IPumpHost* GetProject() const { return m_project; }
    // Back to a first window; the project becomes the dispatcher's.
    void Reset();
    // Back to a first window; the pumped streams are let go and the
    // dispatcher hears the project's position.
    void End();
    // The window from the last end (the project's now at a first window) to
    // `count` samples later.
    void PumpSamples(std::int32_t count);
    // No pumped stream has an event in the sample range.
    bool IsRangeSilent(std::int32_t startSample, std::int32_t count);

    std::int32_t GetLastStart() const { return m_lastStart; }
    std::int32_t GetLastEnd() const { return m_lastEnd; }

private:
    CPlaybackPump& m_pump;
    IPumpHost* m_project = nullptr;
    bool m_first = true;
    std::int32_t m_lastStart = -1;
    std::int32_t m_lastEnd = -1;
    std::unique_ptr<seqpkt::PlayPacket> m_request;
};
