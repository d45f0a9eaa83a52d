// CTrackQueueSet: the engine's per-track event queues during playback. For each
// pump window it copies the due events of the project's streams into their
// tracks' input queues (offset, channel, transposition, velocity and mute
// envelopes, note clipping), runs each queue through the track's MIDI effects,
// drum-map router and soft synth, keeps what is left in the track's output
// queue, and merges the output queues with the tempo and meter maps into the
// core's play packet. It also sends transport notifications to effects and
// synths and echoes live input through tracks whose effects the core cannot
// play by itself.
// Threads: one object for the program (TrackQueueSet()). Window work (queueing,
// processing, FillPacket, the chase) runs on the play thread under the pump's
// lock; EchoInput runs on the input thread and touches only the echo work
// queues, the router scratch data queue and the echo block, which window work
// never uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "interfaces/mfx_queues.h"
#include "interfaces/seq_core.h"
#include "interfaces/seq_packets.h"
#include "midi/playback/play_project.h"
#include "model/events/event.h"
#include "platform/com/unknown.h"

class CMidiDataQueue;
class CMidiEventQueue;

// From a stream to the automation stream whose value it plays by.
using PlayEnvelopeMap = std::unordered_map<IPlayStream*, IPlayEnvelope*>;

// Status byte of a channel effect event: 0x90..0xE0 by type 0..5, OR the
// channel; the channel alone for other types.
std::uint8_t MfxEventToStatus(const MfxEvent& event);
// Stamps the port on every event below type 11 (channel events, data, texts).
void SetQueuePort(CMidiEventQueue* queue, std::uint8_t port);
void SetDataQueuePort(CMidiDataQueue* queue, std::uint8_t port);

class CTrackQueueSet {
public:
    // Output records one input echo can schedule at once.
    static constexpr std::int32_t kEchoBlockRecords = 3640;
    // Flags of PrepareForPlay and NotifyTransport.
    static constexpr std::uint32_t kNotifyPortTracks = 1;  // MIDI effects of tracks with a port
    static constexpr std::uint32_t kNotifySynths = 2;      // plug-ins of tracks without, the rack
    // Transport operations of NotifyTransport.
    static constexpr std::int32_t kOpStart = 0;
    static constexpr std::int32_t kOpLoop = 1;
    static constexpr std::int32_t kOpStop = 2;

    CTrackQueueSet();
    ~CTrackQueueSet();
    CTrackQueueSet(const CTrackQueueSet&) = delete;
    CTrackQueueSet& operator=(const CTrackQueueSet&) = delete;

    // What the set works with: the project the pump plays (set before each
    // window), the core that plays the packets and takes delayed sends, and
    // the engine's immediate-event list.
    // The project changes under the echo's lock, so an echo running on the
    // input thread finishes with the project it began with.
    void SetProject(IPlayProject* project);
    IPlayProject* GetProject() const { return m_project; }
    // Called before `project` is destroyed: waits for an echo running
    // through it, and lets go of it when it is the set's project.
    void ReleaseProject(IPlayProject* project);
    void SetCore(ISeqCore* core) { m_core = core; }
    void SetImmediateEvents(IImmediateEvents* list) { m_immediate = list; }
    // The user interface's current track (-1 none) and the echo options
    // "AlwaysEchoCurrTrk" and "EchoDxiInputToAllMidiTracks".
    void SetCurrentTrackId(std::int32_t id) { m_currentTrack = id; }
    void SetAlwaysEchoCurrentTrack(bool on) { m_alwaysEchoCurrent = on; }
    void SetEchoSynthInputToAllTracks(bool on) { m_echoSynthToAll = on; }
    bool IsEchoSynthInputToAllTracks() const { return m_echoSynthToAll; }

    // At a start or locate: clears the synth-busy flag, makes the queues of
    // every played track, sends the start notification and collects the
    // echo tracks.
    void PrepareForPlay(std::int32_t startTick, std::uint32_t flags);
    // Another project: every queue goes. The same project located again:
    // the queues are emptied and their buffer factories reset.
    void DeleteQueues();
    void ClearQueues();
    void SetVelocityEnvelopes(const PlayEnvelopeMap* map) { m_velocityEnvelopes = map; }
    void SetMuteEnvelopes(const PlayEnvelopeMap* map) { m_muteEnvelopes = map; }

    // Queues the stream's events of [from, to) (project ticks, track offset
    // applied). True when every event of the stream was consumed; false when
    // events remain past the window, or when a queue cannot be made.
    bool QueueStreamEvents(IPlayStream* stream, std::int32_t from, std::int32_t to);
    // Queues one event for the track at tick (the chase): the push's result,
    // 1 without pushing when the track's queues cannot be made.
    std::int32_t QueueEvent(IPlayTrack* track, std::int32_t tick, const CEvent& event);
    // Per window, in this order.
    void PumpTrackConnections(std::int32_t from, std::int32_t to);
    void FlushTrackConnections(std::int32_t from, std::int32_t to);
    void ProcessTrackQueues(std::int32_t from, std::int32_t to);
    // Merges the output queues and the tempo and meter changes of the
    // packet's window into the packet. When the window holds more records
    // than the packet, the packet's window ends at the first tick left over
    // (its loop flag cleared) and the rest stays queued for the next packet,
    // which starts there.
    void FillPacket(seqpkt::PlayPacket& packet, bool resync);
    // Start (op 0, at tick1), loop (op 1, tick1 to tick2) or stop (op 2, at
    // tick2) to effects, synths and transport-aware plug-ins.
    void NotifyTransport(std::int32_t op, std::int32_t tick1, std::int32_t tick2,
                         std::uint32_t flags);
    // 1 with the track's queues (made on first use); 1 with nothing for an id
    // that is not a track of the project; 0 when a queue cannot be made.
    std::int32_t GetTrackQueues(std::int32_t trackId, CMidiEventQueue** in, CMidiEventQueue** out);
    // No synth was handed events since the last start, every output queue
    // and the immediate-event list are empty.
    bool IsIdle();
    // Echoes live input (ticks in the records) through the project's tracks:
    // E_UNEXPECTED without a project, else 0 or the first failing track's
    // result, which is also kept as the last MIDI error.
    HRESULT EchoInput(CMidiDataQueue* data, std::int32_t nowTick, bool synthEcho);

    std::int32_t GetLastMidiError() const { return m_lastMidiError; }
    std::int32_t GetLoopCount() const { return m_loopCount; }
    bool IsSynthBusy() const { return m_synthBusy; }
    std::int32_t GetEchoTrackCount() const {
        return static_cast<std::int32_t>(m_echoTracks.size());
    }

private:
    struct TrackQueues {
        platform::com::ComPtr<CMidiEventQueue> in;
        platform::com::ComPtr<CMidiEventQueue> out;
    };
    void CreateQueuesForTracks();
    void CollectEchoTracks();
    // The channel the track forces on the event; -1 to keep the event's.
    std::int32_t ForcedChannelFor(const CEvent& event, IPlayTrack* track, bool keepReverbOnNoPort);
    // Pushes the event with the port, and the forced channel when not -1.
    bool Push(CMidiEventQueue* queue, const CEvent& event, std::uint8_t port, std::int32_t channel);
    // The track that plays an event of a kind-1 stream.
    IPlayTrack* EchoTarget(std::uint32_t port, std::int32_t channel, IPlayTrack* owner);
    // The tracks with a port render a kind of their connections into their queues.
    void RenderConnections(std::int32_t from, std::int32_t to,
                           void (IPlayTrack::*render)(std::int32_t, std::int32_t,
                                                      CMidiEventQueue*));
    // Calls fn (port, synth or null) for each soft-synth port among the
    // router's destinations.
    template <class Fn>
    void ForEachSynthDestination(IMfxRouter* router, Fn&& fn);
    std::int32_t RouteQueueToSynths(CMidiEventQueue* queue, IMfxRouter* router,
                                    std::int32_t trackIndex, std::int32_t from, std::int32_t to);
    std::int32_t RouteDataToSynths(CMidiDataQueue* data, IMfxRouter* router,
                                   std::int32_t trackIndex);
    void MoveToOutput(TrackQueues& queues);
    void SendQueuedSysx(CMidiEventQueue* out, IPlayTrack* track);
    // Records an event at T needs (0 when it gives none).
    std::int32_t RecordsFor(const MfxEvent& event);
    std::int32_t RecordsAt(std::int32_t tick);
    void EmitEvent(seqpkt::PlayPacket& packet, std::uint16_t& count, std::int32_t tick,
                   const MfxEvent& event, std::uint16_t trackIndex);
    void Emit(seqpkt::PlayPacket& packet, std::uint16_t& count, const seqpkt::OutputRecord& rec);
    void InitialTempoAndMeter(seqpkt::PlayPacket& packet, std::uint16_t& count, std::int32_t from,
                              bool start, bool locate, bool resync);
    // Map entries still behind the window start (a packet without a start
    // or locate flag after a fresh set) go out at its start, in map order.
    void CatchUpMaps(seqpkt::PlayPacket& packet, std::uint16_t& count, std::int32_t from);
    void NotifySynth(IUnknown* plugin, std::int32_t op, std::int32_t tick1, std::int32_t tick2);
    HRESULT EchoInputToTrack(IPlayTrack* track, CMidiDataQueue* data, std::int32_t now,
                             bool synthEcho);
    // The window start QueueStreamEvents and the connections use: a window
    // that begins inside the span already queued (the packet before it was
    // full) continues where the queueing stopped.
    std::int32_t QueueFrom(std::int32_t from) const;

    IPlayProject* m_project = nullptr;
    // Held by EchoInput for its whole run, and by SetProject and
    // ReleaseProject. Recursive: a soft synth fed by the echo may hand its
    // output back to be echoed on the same thread.
    std::recursive_mutex m_echoLock;
    ISeqCore* m_core = nullptr;
    IImmediateEvents* m_immediate = nullptr;
    std::map<std::int32_t, TrackQueues> m_queues;
    platform::com::ComPtr<CMidiEventQueue> m_spare;
    platform::com::ComPtr<CMidiEventQueue> m_routerScratch;
    platform::com::ComPtr<CMidiDataQueue> m_routerScratchData;
    platform::com::ComPtr<CMidiDataQueue> m_echoA;
    platform::com::ComPtr<CMidiDataQueue> m_echoB;
    std::unique_ptr<DelayedSendRecord[]> m_echoBlock;
    std::int32_t m_tempoIndex = 0;
    std::int32_t m_meterIndex = 0;
    bool m_synthBusy = false;
    const PlayEnvelopeMap* m_velocityEnvelopes = nullptr;
    const PlayEnvelopeMap* m_muteEnvelopes = nullptr;
    std::vector<IPlayTrack*> m_echoTracks;
    CEvent m_shortSysx;
    std::int32_t m_loopCount = 0;
    std::int32_t m_lastMidiError = 0;
    std::int32_t m_currentTrack = -1;
    bool m_alwaysEchoCurrent = false;
    // Set from the user-interface thread, read by the input thread's echo.
    std::atomic<bool> m_echoSynthToAll{false};
    // Window bookkeeping: the last window processed and how far the streams
    // were queued.
    std::int32_t m_windowFrom = -1;
    std::int32_t m_queuedThrough = -1;
};

// The program's one set, created on first use and destroyed at exit.
CTrackQueueSet& TrackQueueSet();
