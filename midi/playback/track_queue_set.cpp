/*
 * Carries MIDI events from the streams of a project to the packets of the transport core, through
 * one input and one output queue for each track. QueueStreamEvents, QueueEvent and the connection
 * renderers fill the input queues. ProcessTrackQueues then runs them through effects, routers and
 * soft synths and moves the result to the output queues, which FillPacket merges with the tempo
 * and meter maps, tick by tick. PrepareForPlay comes before the first window of a run, and
 * QueueFrom uses the window remembered from the last pass to keep a range from being queued twice.
 * Live input takes a separate path, EchoInput, which has its own scratch queues and holds the lock
 * that also guards a change of project.
 */
#include "midi/playback/track_queue_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "interfaces/mfx_filters.h"
#include "midi/core/transport.h"
#include "midi/mfx/mfx_payload.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/translate/bank_select.h"
#include "model/project/destinations.h"

using platform::com::ComPtr;

namespace {

constexpr std::int32_t kQueueStep = 128;
constexpr std::int32_t kScratchCapacity = 128;
// The longest system-exclusive bank, in bytes, that travels inside a track's queue;
// QueueStreamEvents hands longer ones to the immediate list.
constexpr std::uint32_t kShortSysxBytes = 16;

// Packs a record word: the kind in the top four bits, the data in the lower 28. The mask keeps
// oversized data from spilling into the kind, so kind 3 with data 0x7F gives 0x3000007F.
std::uint32_t Word(std::uint32_t kind, std::uint32_t data) {
    return kind << 28 | (data & 0x0FFFFFFF);
}

// A meter record: the numerator and the MIDI clocks of a beat (24 a quarter).
std::uint32_t MeterWord(const PlayMeterEntry& m) {
    // At 960 ticks a quarter, 40 ticks make one MIDI clock. In 6/8 a beat has 480 ticks, so 12
    // clocks, and the data is 0x060C.
    return Word(seqpkt::kKindClickMeter, std::uint32_t(m.numerator & 0xFF) << 8 |
                                             std::uint32_t((m.ticksPerBeat / 40) & 0xFF));
}

// The queue's buffer factory without a reference.
IMfxBufferFactory* FactoryOf(CMidiEventQueue* queue) {
    ComPtr<IMfxBufferFactory> factory;
    queue->GetBufferFactory(factory.ReleaseAndGetAddressOf());
    return factory.Get();  // the queue keeps its own reference
}

// The bank a bank reference names: the 16-bit value in its first data bytes.
std::int32_t BankNumber(const CEvent& event) {
    // The low byte comes first: the bytes 0x05 0x01 name bank 261.
    return event.GetData()[0] | event.GetData()[1] << 8;
}

// The tempo is in hundredths of a beat per minute, so 12000 (120 BPM) gives 500000. A tempo of
// zero or less would divide badly and is taken as 100 BPM. The constant is a double because it
// does not fit in 32 bits.
std::uint32_t MicrosPerQuarter(std::int32_t bpm100) {
    if (bpm100 <= 0)
        return 600000;
    return static_cast<std::uint32_t>(std::llround(6000000000.0 / bpm100));
}

}  // namespace

// Relies on the event types up to kMfxWheel being numbered in the order of the MIDI status bytes:
// type 2 on channel 3 gives 0xB3. Later types have no status byte of their own and give just the
// channel.
std::uint8_t MfxEventToStatus(const MfxEvent& event) {
    const std::uint8_t channel = event.channel & 0x0F;
    if (event.type <= kMfxWheel)
        return static_cast<std::uint8_t>(0x90 + 0x10 * event.type) | channel;
    return channel;
}

// Types from kMfxTwoState up keep the port they have. In a two-state record that field is payload,
// which EmitEvent sends as data, so stamping it would corrupt the record.
void SetQueuePort(CMidiEventQueue* queue, std::uint8_t port) {
    const std::int32_t n = queue->GetEventCount();
    for (std::int32_t i = 0; i < n; ++i) {
        MfxEvent* e = queue->GetRecord(i);
        if (e->type < kMfxTwoState)
            e->port = port;
    }
}

void SetDataQueuePort(CMidiDataQueue* queue, std::uint8_t port) {
    const std::int32_t n = queue->GetCount();
    for (std::int32_t i = 0; i < n; ++i)
        queue->At(i)->port = port;
}

// The one instance of the process, built at the first call; the language makes sure that threads
// racing to that call build it once.
CTrackQueueSet& TrackQueueSet() {
    static CTrackQueueSet set;
    return set;
}

// The scratch queues and the echo block are made once here and reused, so that routing and echoing
// need not create queues of their own. m_spare is special: ProcessTrackQueues may trade it for a
// track's input queue, so it is not a fixed object.
CTrackQueueSet::CTrackQueueSet()
    : m_spare(CMidiEventQueue::Create(nullptr, kQueueStep)),
      m_routerScratch(CMidiEventQueue::Create(nullptr, kQueueStep)),
      m_routerScratchData(CMidiDataQueue::Create(kScratchCapacity)),
      m_echoA(CMidiDataQueue::Create(kScratchCapacity)),
      m_echoB(CMidiDataQueue::Create(kScratchCapacity)),
      m_echoBlock(new DelayedSendRecord[kEchoBlockRecords]),
      m_shortSysx(CEvent::SYSXDATA) {
    // Room for short banks, so that sending one does not grow the event.
    const std::uint8_t zeros[kShortSysxBytes] = {};
    m_shortSysx.SetSysxData(zeros, kShortSysxBytes);
}

CTrackQueueSet::~CTrackQueueSet() = default;

// --- queues ---

std::int32_t CTrackQueueSet::GetTrackQueues(std::int32_t trackId, CMidiEventQueue** in,
                                            CMidiEventQueue** out) {
    // A result of 1 does not promise a queue: with no project or an unknown track the out
    // parameters are left as they were. Callers therefore start with null pointers and test them
    // as well. The result 0 means that a queue could not be made.
    if (!m_project || !m_project->GetTrackById(trackId))
        return 1;
    auto it = m_queues.find(trackId);
    if (it == m_queues.end()) {
        TrackQueues made;
        made.in = CMidiEventQueue::Create(nullptr, kQueueStep);
        if (!made.in)
            return 0;
        // Both queues share one buffer factory, because MoveToOutput swaps them or copies records
        // from one to the other, and the buffers those records refer to must come from the same
        // place.
        made.out = CMidiEventQueue::Create(FactoryOf(made.in.Get()), kQueueStep);
        if (!made.out)
            return 0;
        // The map allocates its node and may throw; that is reported as 0, just like a failed
        // Create, and no half-made pair stays in the map.
        try {
            it = m_queues.emplace(trackId, std::move(made)).first;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    if (in)
        *in = it->second.in.Get();
    if (out)
        *out = it->second.out.Get();
    return 1;
}

// Makes the queues ahead of play. Excluded tracks are passed over here, but GetTrackQueues still
// makes theirs when something asks for them. The first failure ends the loop, and a later
// GetTrackQueues tries again for the tracks that were not reached.
void CTrackQueueSet::CreateQueuesForTracks() {
    const std::int32_t n = m_project->GetTrackCount();
    for (std::int32_t i = 0; i < n; ++i) {
        IPlayTrack* track = m_project->GetTrack(i);
        if (!track || track->GetExclusion() != 0)
            continue;
        if (!GetTrackQueues(track->GetId(), nullptr, nullptr))
            return;
    }
}

// Keeps the tracks in project order, which decides who wins in EchoTarget. The pointers are bare,
// so the list is good just as long as those track views exist.
void CTrackQueueSet::CollectEchoTracks() {
    m_echoTracks.clear();
    const std::int32_t n = m_project->GetTrackCount();
    for (std::int32_t i = 0; i < n; ++i) {
        IPlayTrack* track = m_project->GetTrack(i);
        if (track && track->GetInputRouting() && track->IsAnyInputPortEnabled())
            m_echoTracks.push_back(track);
    }
}

// Setting both window marks to -1 makes QueueFrom pass the first start tick through unchanged.
// Events still in the queues are not removed here; that is the work of ClearQueues or
// DeleteQueues.
void CTrackQueueSet::PrepareForPlay(std::int32_t startTick, std::uint32_t flags) {
    m_synthBusy = false;
    m_windowFrom = -1;
    m_queuedThrough = -1;
    if (!m_project)
        return;
    // The queues are made before the start notice, since effects may write events into their
    // track's output queue while they handle it.
    CreateQueuesForTracks();
    NotifyTransport(kOpStart, startTick, 0, flags);
    CollectEchoTracks();
}

void CTrackQueueSet::DeleteQueues() {
    m_queues.clear();
    m_windowFrom = -1;
    m_queuedThrough = -1;
}

// Every queue is emptied before a factory is reset, so that no queued event still refers to a
// buffer of that factory. One reset through the input queue serves the pair, since the two share
// the factory.
void CTrackQueueSet::ClearQueues() {
    for (auto& [id, q] : m_queues) {
        q.in->Clear();
        q.out->Clear();
    }
    for (auto& [id, q] : m_queues) {
        if (CIMfxBufferFactory* factory = q.in->GetFactory())
            factory->Reset();
    }
    m_windowFrom = -1;
    m_queuedThrough = -1;
}

// Moves the start of a window past what is already queued. FillPacket may end a packet early, and
// the next window then begins inside the old one: after a pass over 1000 to 2000, a start at 1500
// becomes 2000. A start at or before 1000, as after a jump back, or one from 2000 on is returned
// unchanged.
std::int32_t CTrackQueueSet::QueueFrom(std::int32_t from) const {
    if (m_windowFrom >= 0 && from > m_windowFrom && from < m_queuedThrough)
        return m_queuedThrough;
    return from;
}

// Returns the channel the track imposes on an event, or -1 when the event keeps its own: the track
// forces none, or the event is not a channel message. With keepReverbOnNoPort, controllers 91 and
// 94 also keep theirs on a track without a port; QueueEvent asks for this, QueueStreamEvents does
// not.
std::int32_t CTrackQueueSet::ForcedChannelFor(const CEvent& event, IPlayTrack* track,
                                              bool keepReverbOnNoPort) {
    const std::int32_t channel = track->GetChannel();
    if (channel < 0 || !event.IsChannelKind())
        return -1;
    if (keepReverbOnNoPort && track->GetOutputPort() < 0 && event.GetKind() == CEvent::CONTROL) {
        const std::int32_t number = event.GetControlNumber();
        if (number == 91 || number == 94)
            return -1;
    }
    return channel & 0x0F;
}

// The forced channel is written to the queued record, not to the caller's event. The record is
// found again by the event's tick, so the caller must set the final tick before it calls. A
// negative channel leaves the record as it was pushed.
bool CTrackQueueSet::Push(CMidiEventQueue* queue, const CEvent& event, std::uint8_t port,
                          std::int32_t channel) {
    if (!queue->PushSeqEvent(event, port))
        return false;
    if (channel >= 0) {
        // Added after every event of its time: the last of them.
        queue->GetRecord(queue->UpperBound(event.GetTick()) - 1)->channel =
            static_cast<std::uint8_t>(channel);
    }
    return true;
}

// The first accepting track in project order takes the event, even when several would accept it;
// without one it stays with the stream's owner.
IPlayTrack* CTrackQueueSet::EchoTarget(std::uint32_t port, std::int32_t channel,
                                       IPlayTrack* owner) {
    for (IPlayTrack* track : m_echoTracks) {
        if (track->AcceptsInput(port, channel))
            return track;
    }
    return owner;
}

// Queues the stream's events whose shifted ticks lie before to, starting at from. True means that
// the stream has no events left after this window; an empty stream gives true at once. False means
// either that events remain or that a track, project or queue was not to be had.
bool CTrackQueueSet::QueueStreamEvents(IPlayStream* stream, std::int32_t from, std::int32_t to) {
    if (!m_project || !stream)
        return false;
    IPlayTrack* owner = stream->GetOwnerTrack();
    if (!owner)
        return false;
    from = QueueFrom(from);
    // Whether notes are clipped, and where, from one setting of the loop.
    bool clipAtLoop = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    m_project->GetLoopRange(&clipAtLoop, &loopStart, &loopEnd);
    std::int32_t rootKey = -1;
    std::int32_t pitchSteps = 0;
    // Without loop pitch the root key must be -1, which switches off the key shift below.
    if (!stream->GetLoopPitch(&rootKey, &pitchSteps)) {
        rootKey = -1;
        pitchSteps = 0;
    }
    IPlayEnvelope* velocityEnvelope = nullptr;
    IPlayEnvelope* muteEnvelope = nullptr;
    if (m_velocityEnvelopes) {
        auto it = m_velocityEnvelopes->find(stream);
        if (it != m_velocityEnvelopes->end())
            velocityEnvelope = it->second;
    }
    if (m_muteEnvelopes) {
        auto it = m_muteEnvelopes->find(stream);
        if (it != m_muteEnvelopes->end())
            muteEnvelope = it->second;
    }

    // In a stream of kind 1 the events may belong to different tracks, so the queue is looked up
    // for each event and the owner's queue is not needed in advance.
    const bool perEvent = stream->GetStreamKind() == 1;
    CMidiEventQueue* ownerIn = nullptr;
    if (!perEvent && !GetTrackQueues(owner->GetId(), &ownerIn, nullptr))
        return false;

    const std::int32_t offset = owner->GetTimeOffset();
    std::int32_t playStart = 0;
    std::int32_t playEnd = 0;
    stream->GetPlayRange(&playStart, &playEnd);
    const std::int32_t streamEnd = stream->GetEndTick();
    const std::int32_t count = stream->GetEventCount();
    // The window is in project ticks, the stream in its own. With a time offset of 120 and a
    // window from 960 to 1920, the search starts at stream tick 840 and the loop ends at the first
    // event at 1800 or later.
    std::int32_t index = stream->FindEventIndexAtTick(std::max(0, from - offset));
    for (; index < count; ++index) {
        std::int32_t t = 0;
        const CEvent& source = stream->GetEventAndTick(index, &t);
        // The stream is read in tick order, so the first event past the window ends the search.
        // Stopping before the count is also what makes the method return false.
        if (t + offset >= to)
            break;

        IPlayTrack* track = owner;
        CMidiEventQueue* in = ownerIn;
        if (perEvent && source.IsChannelKind()) {
            // Chosen by the port stored for the event and by its original channel, before any
            // forced channel is applied. Events that are not channel messages stay with the owner.
            track = EchoTarget(stream->GetEventPort(index), source.GetChannel(), owner);
            if (!GetTrackQueues(track->GetId(), &in, nullptr))
                return false;
        } else if (perEvent && !GetTrackQueues(track->GetId(), &in, nullptr)) {
            return false;
        }
        if (!in)
            continue;  // the track left the project
        // A track without a port gets port 0, unless it asks to keep the missing port; then -1 is
        // stored in the record's byte as 255.
        std::int32_t port = track->GetOutputPort();
        if (port < 0 && !track->GetPortKeep())
            port = 0;
        // The play range is in the stream's own ticks, without the time offset, and its end is
        // exclusive.
        if (t < playStart || t >= playEnd)
            continue;

        const CEvent* event = &source;
        const std::uint8_t kind = source.GetKind();
        // These kinds are dropped when the track has any status flag set. Otherwise a short bank
        // goes on through the queue, and everything else goes to the immediate list at its shifted
        // tick. The events sent that way bypass the mute envelope and the effects.
        if (kind == CEvent::MCI || kind == CEvent::SYSX) {
            if (track->GetStatusFlags() != 0)
                continue;
            const std::uint8_t* bytes = nullptr;
            std::int32_t length = 0;
            const bool shortBank = kind == CEvent::SYSX &&
                                   m_project->FindSysxBank(BankNumber(source), &bytes, &length) &&
                                   length >= 0 &&
                                   length <= static_cast<std::int32_t>(kShortSysxBytes);
            if (!shortBank) {
                if (m_immediate)
                    m_immediate->AddImmediateEvent(t + offset, source);
                continue;
            }
            // One event object serves for every short bank. The copy made right below must be
            // taken before the next bank overwrites it.
            m_shortSysx.SetSysxData(bytes, static_cast<std::uint32_t>(length));
            event = &m_shortSysx;
        }

        // All changes of tick, key, length and velocity are made on a copy, so that the stream's
        // own event stays as recorded.
        CEvent copy(*event);
        const std::int32_t tick = std::max(0, t + offset);
        copy.SetTick(tick);
        // The envelope is read one tick after the event, so a mute that sets in between the two
        // ticks already silences it. Values above 0.5 mute.
        if (muteEnvelope && muteEnvelope->ValueAtTick(tick + 1) > 0.5)
            continue;
        const std::int32_t forced = ForcedChannelFor(copy, track, false);
        if (copy.GetKind() == CEvent::NOTE) {
            std::int32_t transpose = 0;
            // The note follows the project's key: root 0 under key 2 moves it up by 2. A project
            // that reports -1, as CSeqPlayProject does, leaves just the pitch steps.
            if (rootKey >= 0) {
                const std::int32_t key = m_project->GetKeyAt(tick);
                if (key >= 0 && key != rootKey)
                    transpose = key - rootKey;
            }
            // The key is taken from the source, not the copy. With a key shift of 2 and 12 pitch
            // steps, key 60 is passed on as 74. The fold comes before the cast to a byte because
            // the sum can be negative.
            const std::int32_t key =
                FoldTransposedNote((source.GetData()[0] & 0x7F) + transpose + pitchSteps);
            copy.SetKey(static_cast<std::uint8_t>(key));
            std::int32_t duration = mfx_payload::NoteDuration(copy);
            // A note may not sound across the loop's jump: with the loop end at 3840, a note at
            // 3600 of length 480 is cut to 240. Notes that start at or after the loop end keep
            // their length.
            if (clipAtLoop && tick < loopEnd && tick + duration > loopEnd)
                duration = loopEnd - tick;
            // Then the stream's end cuts it: with the end at 1920, a note at 1800 of length 240
            // overhangs by 120 and keeps 120. A note that starts at or past the end would be left
            // with nothing, so it keeps its length.
            const std::int32_t overhang = tick + duration - (streamEnd + offset);
            if (overhang > 0 && duration - overhang > 0)
                duration -= overhang;
            copy.SetDuration(duration);
            std::int32_t velocity = source.GetData()[1] & 0x7F;
            // An envelope value of 0.5 changes nothing, 1.0 adds 126 and 0.0 takes away 125, the
            // cast dropping the fraction.
            if (velocityEnvelope) {
                const double v = velocityEnvelope->ValueAtTick(tick);
                velocity += static_cast<std::int32_t>((v - 0.5) * 252.0 + 0.5);
            }
            // The lower limit is 1, since in MIDI a note-on of velocity 0 means note-off.
            copy.SetVelocity(static_cast<std::uint8_t>(std::clamp(velocity, 1, 127)));
        }
        Push(in, copy, static_cast<std::uint8_t>(port), forced);
    }
    return index >= count;
}

// Queues one event outside the streams, at the given tick. The result is 0 just when the queue
// refuses the event; a missing track or queue gives 1, with nothing queued. A missing port is
// taken as port 0.
std::int32_t CTrackQueueSet::QueueEvent(IPlayTrack* track, std::int32_t tick, const CEvent& event) {
    CMidiEventQueue* in = nullptr;
    if (!track || !GetTrackQueues(track->GetId(), &in, nullptr) || !in)
        return 1;
    CEvent copy(event);
    copy.SetTick(tick);
    const std::int32_t port = std::max(0, track->GetOutputPort());
    return Push(in, copy, static_cast<std::uint8_t>(port), ForcedChannelFor(copy, track, true)) ? 1
                                                                                                : 0;
}

// --- connections and effects ---

void CTrackQueueSet::RenderConnections(std::int32_t from, std::int32_t to,
                                       void (IPlayTrack::*render)(std::int32_t, std::int32_t,
                                                                  CMidiEventQueue*)) {
    // Connections render into the input queues, so their events pass through the track's effects
    // like stream events. This has to happen before ProcessTrackQueues for the same window, or
    // they wait for the next pass. Tracks without an output port are left out.
    if (!m_project)
        return;
    from = QueueFrom(from);
    for (auto& [id, q] : m_queues) {
        IPlayTrack* track = m_project->GetTrackById(id);
        if (track && track->GetOutputPort() >= 0)
            (track->*render)(from, to, q.in.Get());
    }
}

void CTrackQueueSet::PumpTrackConnections(std::int32_t from, std::int32_t to) {
    RenderConnections(from, to, &IPlayTrack::RenderMidiConnections);
}

void CTrackQueueSet::FlushTrackConnections(std::int32_t from, std::int32_t to) {
    RenderConnections(from, to, &IPlayTrack::RenderTwoStateConnections);
}

// Calls fn for the router's outputs that are synth ports. The synth passed is null when the port
// has none, so fn has to test it. Without destinations, or when the ports cannot be copied, fn is
// not called at all.
template <class Fn>
void CTrackQueueSet::ForEachSynthDestination(IMfxRouter* router, Fn&& fn) {
    CDestinations* destinations = m_project->GetDestinations();
    // A copy: the user may edit the router's outputs while it plays. Ports
    // beyond 255 cannot be named by an event.
    std::array<std::uint32_t, 256> ports;
    std::int32_t portCount = 0;
    if (!destinations ||
        destinations->CopyPorts(router, ports.data(), static_cast<std::int32_t>(ports.size()),
                                &portCount) != S_OK)
        return;
    for (std::int32_t p = 0; p < portCount; ++p) {
        const std::int32_t port = static_cast<std::int32_t>(ports[static_cast<std::size_t>(p)]);
        if (m_project->GetPortClass(port) == IPlayProject::kSynthPort)
            fn(port, m_project->GetSynth(port));
    }
}

// Gives each synth behind the router the events for its port and returns how many matched, with or
// without a synth there. The events also stay in the queue, but RecordsFor gives 0 for them later,
// as a synth port is not a hardware port, so they do not enter the packet. A synth is called even
// when no event matched.
std::int32_t CTrackQueueSet::RouteQueueToSynths(CMidiEventQueue* queue, IMfxRouter* router,
                                                std::int32_t trackIndex, std::int32_t from,
                                                std::int32_t to) {
    std::int32_t copied = 0;
    ForEachSynthDestination(router, [&](std::int32_t port, IMfxSoftSynth* synth) {
        m_routerScratch->Clear();
        for (std::int32_t i = 0; i < queue->GetEventCount(); ++i) {
            const MfxEvent* e = queue->GetRecord(i);
            if (e->type < kMfxTwoState && e->port == port) {
                m_routerScratch->InsertAt(m_routerScratch->GetEventCount(), *e);
                ++copied;
            }
        }
        // Windows exclude their end here, but plug-ins get the last tick itself: 960 to 1920 is
        // passed as 960 and 1919. The other OnEvents calls do the same.
        if (synth)
            synth->OnEvents(from, to - 1, trackIndex, m_routerScratch.Get());
    });
    return copied;
}

// Leaves the input queue empty in either case. With an empty output the two queues just trade
// places. Otherwise the events are merged by time, and an event goes after those already there at
// its tick, so the order of arrival is kept.
void CTrackQueueSet::MoveToOutput(TrackQueues& queues) {
    if (queues.out->GetEventCount() == 0) {
        std::swap(queues.in, queues.out);
        return;
    }
    const std::int32_t n = queues.in->GetEventCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const MfxEvent* e = queues.in->GetRecord(i);
        queues.out->InsertAt(queues.out->UpperBound(e->time), *e);
    }
    queues.in->Clear();
}

// Takes system-exclusive events out of the output queue, as FillPacket has no record for them.
// They leave the queue even when the track is silenced or gone; they are just not passed on then.
void CTrackQueueSet::SendQueuedSysx(CMidiEventQueue* out, IPlayTrack* track) {
    const bool heard = track && track->GetStatusFlags() == 0;
    // Running backwards keeps the indices still to be visited right after a removal.
    for (std::int32_t i = out->GetEventCount() - 1; i >= 0; --i) {
        const MfxEvent* e = out->GetRecord(i);
        if (e->type != kMfxSysx)
            continue;
        if (heard && m_immediate)
            m_immediate->AddImmediatePortData(e->time, e->port, FactoryOf(out), e->buffer);
        out->RemoveAt(i);
    }
}

// Runs one window through each track: effects first, then the router or synth that the port calls
// for, then on to the output queue. Tracks without a port, or with a plain hardware port and no
// effects, go straight to the last step.
void CTrackQueueSet::ProcessTrackQueues(std::int32_t from, std::int32_t to) {
    if (!m_project)
        return;
    bool cutAtLoop = false;
    if (m_project->CanClockLoop()) {
        // The flag and the end from one setting of the loop.
        bool loopOn = false;
        std::int32_t loopStart = 0;
        std::int32_t loopEnd = 0;
        m_project->GetLoopRange(&loopOn, &loopStart, &loopEnd);
        // Synths get their events directly, not from a packet, so they must not hear of anything
        // beyond the loop's jump. A window of 3600 to 4080 with the loop end at 3840 becomes 3600
        // to 3840.
        if (loopOn && loopEnd < to) {
            to = loopEnd;
            cutAtLoop = true;
        }
    }
    for (auto& [id, q] : m_queues) {
        IPlayTrack* track = m_project->GetTrackById(id);
        const std::int32_t port = track ? track->GetOutputPort() : -1;
        if (track && port >= 0) {
            const std::int32_t inserts = track->GetMfxInsertCount();
            const IPlayProject::PortClass portClass = m_project->GetPortClass(port);
            const bool projectPort = portClass == IPlayProject::kProjectPort;
            const bool synthPort = portClass == IPlayProject::kSynthPort;
            if (inserts > 0 || projectPort || synthPort) {
                // The local reference keeps the queue alive while the pointers change places. The
                // spare takes the track's factory, so that what effects write into it has buffers
                // from the same factory as the track's own queues.
                ComPtr<CMidiEventQueue> queue = q.in;
                m_spare->Clear();
                m_spare->SetBufferFactory(FactoryOf(queue.Get()));
                const std::int32_t before = queue->GetEventCount();
                for (std::int32_t i = 0; i < inserts; ++i) {
                    IMfxEventFilter* filter = track->GetMfxInsert(i);
                    if (!filter || track->IsMfxInsertBypassed(i))
                        continue;
                    filter->OnEvents(from, to - 1, queue.Get(), m_spare.Get());
                    // After the swap queue holds the effect's output and the spare is empty again,
                    // ready for the next effect. After an odd number of swaps the track and
                    // m_spare have traded queues, which is why q.in is set anew below.
                    queue->Clear();
                    std::swap(queue, m_spare);
                }
                // Stamped after the effects, since these may write events with another port, and
                // before the router and the synth, which should see the track's port.
                SetQueuePort(queue.Get(), static_cast<std::uint8_t>(port));
                if (projectPort) {
                    if (IMfxRouter* router = m_project->GetRouter(port)) {
                        // The router writes into the spare, and the destinations write the routed
                        // events back into the emptied queue. Without destinations the router's
                        // output is used as it is.
                        router->OnEvents(from, to - 1, queue.Get(), m_spare.Get());
                        queue->Clear();
                        if (CDestinations* d = m_project->GetDestinations())
                            d->RouteEvents(router, port, m_spare.Get(), queue.Get());
                        else
                            std::swap(queue, m_spare);
                        m_spare->Clear();
                        RouteQueueToSynths(queue.Get(), router, track->GetIndex(), from, to);
                    }
                } else if (synthPort) {
                    if (IMfxSoftSynth* synth = m_project->GetSynth(port)) {
                        // Compared with the count from before the effects: 10 events in and 14 out
                        // marks the synths busy, 10 in and 10 out does not. IsIdle reads the flag.
                        if (queue->GetEventCount() > before)
                            m_synthBusy = true;
                        if (cutAtLoop) {
                            // The queue may hold events beyond the shortened window, as it was
                            // filled for the longer one. They are removed backwards before the
                            // synth sees the queue.
                            for (std::int32_t i = queue->GetEventCount() - 1; i >= 0; --i) {
                                const std::int32_t t = queue->GetRecord(i)->time;
                                if (t < from || t >= to)
                                    queue->RemoveAt(i);
                            }
                        }
                        synth->OnEvents(from, to - 1, track->GetIndex(), queue.Get());
                    }
                }
                q.in = queue;
            }
        }
        // Also done for tracks that skipped everything above. It must come before SendQueuedSysx,
        // which looks just at the output queue.
        MoveToOutput(q);
        SendQueuedSysx(q.out.Get(), track);
    }
    m_windowFrom = from;
    m_queuedThrough = std::max(m_queuedThrough, to);
}

// --- the packet ---

std::int32_t CTrackQueueSet::RecordsFor(const MfxEvent& e) {
    // Tells how many packet records EmitEvent makes of an event; the two must agree, because
    // FillPacket reserves room by this count. A two-state record needs no port. Other events count
    // only with a hardware port that has a handle, and a patch takes up to three records, for its
    // bank select and program change.
    if (e.type == kMfxTwoState)
        return 1;
    if (e.type == kMfxSysx || e.type == kMfxText || e.type == kMfxLyric ||
        (e.type > kMfxTwoState && e.type < kMfxShortMessage) || e.type > kMfxShortMessage)
        return 0;
    if (m_project->GetPortClass(e.port) != IPlayProject::kHardwarePort ||
        m_project->GetPortHandle(e.port) == 0)
        return 0;
    if (e.type == kMfxPatch) {
        CEvent patch(static_cast<std::uint8_t>(CEvent::PATCH | (e.channel & 0x0F)));
        patch.SetPatch(e.patch.patch, e.patch.bankSelectMethod, e.patch.bank);
        CEvent parts[3];
        return ExpandPatchToEvents(patch, parts);
    }
    return 1;
}

// Counts what FillPacket would send at a tick, without using anything up. The map indices show
// what is already sent, so a second pass at the same tick counts just the rest.
std::int32_t CTrackQueueSet::RecordsAt(std::int32_t tick) {
    std::int32_t n = 0;
    for (std::int32_t i = m_tempoIndex;
         i < m_project->GetTempoCount() && m_project->GetTempoEntry(i).tick == tick; ++i)
        ++n;
    for (std::int32_t i = m_meterIndex;
         i < m_project->GetMeterCount() && m_project->GetMeterEntry(i).tick == tick; ++i)
        ++n;
    for (auto& [id, q] : m_queues) {
        if (!m_project->GetTrackById(id))
            continue;
        CMidiEventQueue* out = q.out.Get();
        for (std::int32_t i = out->LowerBound(tick);
             i < out->GetEventCount() && out->GetRecord(i)->time == tick; ++i)
            n += RecordsFor(*out->GetRecord(i));
    }
    return n;
}

void CTrackQueueSet::Emit(seqpkt::PlayPacket& packet, std::uint16_t& count,
                          const seqpkt::OutputRecord& rec) {
    // A full packet drops the record silently. FillPacket checks for room beforehand, so this
    // limit matters just when one tick needs more than a whole packet.
    if (count >= seqpkt::kMaxRecords)
        return;
    seqpkt::writeRecord(packet, count, rec);
    ++count;
}

void CTrackQueueSet::EmitEvent(seqpkt::PlayPacket& packet, std::uint16_t& count, std::int32_t tick,
                               const MfxEvent& e, std::uint16_t trackIndex) {
    seqpkt::OutputRecord rec;
    rec.tick = static_cast<std::uint32_t>(tick);
    rec.track = trackIndex;
    if (e.type == kMfxTwoState) {
        // Here port and channel are data of the mute record, not a destination, so no handle is
        // set.
        rec.word = Word(seqpkt::kKindTrackMute, std::uint32_t{e.port} << 8 | e.channel);
        Emit(packet, count, rec);
        return;
    }
    if (RecordsFor(e) == 0)
        return;
    rec.handle = m_project->GetPortHandle(e.port);
    const std::uint32_t status = MfxEventToStatus(e);
    switch (e.type) {
        case kMfxNote:
            // Status, key and velocity fill the bytes from the lowest up: key 60 at velocity 100
            // on channel 0 gives 0x643C90. The length goes along in extra, and no note-off record
            // is written.
            rec.word = Word(seqpkt::kKindChannel, status | std::uint32_t{e.note.key} << 8 |
                                                      std::uint32_t{e.note.velocity} << 16);
            rec.extra = static_cast<std::uint32_t>(e.note.duration);
            break;
        case kMfxKeyAftertouch:
        case kMfxController:
            rec.word = Word(seqpkt::kKindChannel, status | std::uint32_t{e.key.first} << 8 |
                                                      std::uint32_t{e.key.second} << 16);
            break;
        case kMfxPatch: {
            CEvent patch(static_cast<std::uint8_t>(CEvent::PATCH | (e.channel & 0x0F)));
            patch.SetPatch(e.patch.patch, e.patch.bankSelectMethod, e.patch.bank);
            CEvent parts[3];
            const int n = ExpandPatchToEvents(patch, parts);
            for (int i = 0; i < n; ++i) {
                const CEvent& part = parts[i];
                std::uint32_t data = part.GetKindByte();
                if (part.GetKind() == CEvent::CONTROL)
                    data |= std::uint32_t(part.GetControlNumber() & 0x7F) << 8 |
                            std::uint32_t(part.GetControlValue() & 0x7F) << 16;
                else
                    data |= std::uint32_t(part.GetPatchNumber() & 0x7F) << 8;
                rec.word = Word(seqpkt::kKindChannel, data);
                // Each part goes out as its own record at the same tick, in the order of the
                // expansion. The method then returns, as the shared Emit at the end would send the
                // last part twice.
                Emit(packet, count, rec);
            }
            return;
        }
        case kMfxChannelAftertouch:
            rec.word = Word(seqpkt::kKindChannel,
                            status | std::uint32_t{e.channelAftertouch.pressure} << 8);
            break;
        case kMfxWheel: {
            // The signed wheel value becomes the unsigned 14 bits of MIDI, low seven bits first: 0
            // turns into 0x2000, with data bytes 0x00 and 0x40, and -8192 into 0.
            const std::uint32_t v = static_cast<std::uint32_t>(e.wheel + 0x2000) & 0x3FFF;
            rec.word = Word(seqpkt::kKindChannel, status | (v & 0x7F) << 8 | (v >> 7) << 16);
            break;
        }
        case kMfxRpn:
        case kMfxNrpn:
            // The value takes the lower 14 bits and the channel sits from bit 16 up; the
            // parameter's number does not fit as well and goes into extra.
            rec.word = Word(e.type == kMfxRpn ? seqpkt::kKindRpn : seqpkt::kKindNrpn,
                            std::uint32_t{e.channel} << 16 | (e.parameter.value & 0x3FFF));
            rec.extra = e.parameter.number & 0x3FFF;
            break;
        case kMfxShortMessage:
            // The message already carries its own status byte, so the event's channel is not
            // added.
            rec.word = Word(seqpkt::kKindChannel, e.message & 0xFFFFFF);
            break;
        default:
            return;
    }
    Emit(packet, count, rec);
}

// Sets the tempo and meter in force at the packet's start. On a start, or a resync that is not a
// locate, the core is set directly; on a locate the values go out as records at that tick. In
// other packets nothing is done and the map indices stay where the last packet left them.
void CTrackQueueSet::InitialTempoAndMeter(seqpkt::PlayPacket& packet, std::uint16_t& count,
                                          std::int32_t from, bool start, bool locate, bool resync) {
    const std::int32_t tempoAt = m_project->FindTempoEntry(from);
    const std::int32_t meterAt = m_project->FindMeterEntry(from);
    const bool haveTempo = tempoAt >= 0 && tempoAt < m_project->GetTempoCount();
    const bool haveMeter = meterAt >= 0 && meterAt < m_project->GetMeterCount();
    if (start || (resync && !locate)) {
        if (m_core) {
            m_core->SetTicksPerQuarter(960);
            if (haveTempo) {
                const PlayTempoEntry t = m_project->GetTempoEntry(tempoAt);
                m_core->SetTempo(t.bpm100);
                // The base counts microseconds times ticks, and t.time is added in that same unit:
                // 1920 ticks after an entry at time 0 with 120 BPM, it is 500000 * 1920 =
                // 960000000. The product is made in 64 bits, and the core gets the lower 32.
                const std::uint64_t base =
                    std::uint64_t{t.time} + std::uint64_t{MicrosPerQuarter(t.bpm100)} *
                                                static_cast<std::uint64_t>(from - t.tick);
                m_core->SetClockBase(static_cast<std::uint32_t>(base));
            }
            if (haveMeter) {
                const PlayMeterEntry m = m_project->GetMeterEntry(meterAt);
                m_core->SetBeatsPerMeasure(m.numerator);
                m_core->SetClocksPerBeat(m.ticksPerBeat / 40);
            }
        }
    } else if (locate) {
        seqpkt::OutputRecord rec;
        rec.tick = static_cast<std::uint32_t>(from);
        if (haveTempo) {
            rec.word = Word(seqpkt::kKindTempo,
                            static_cast<std::uint32_t>(m_project->GetTempoEntry(tempoAt).bpm100));
            Emit(packet, count, rec);
        }
        if (haveMeter) {
            rec.word = MeterWord(m_project->GetMeterEntry(meterAt));
            Emit(packet, count, rec);
        }
    } else {
        return;
    }
    // The entry in force is dealt with, so the maps go on with the one after it. Without such an
    // entry they begin at the first.
    m_tempoIndex = haveTempo ? tempoAt + 1 : 0;
    m_meterIndex = haveMeter ? meterAt + 1 : 0;
}

// Sends the map entries that lie before the window but have not been sent, all at the window's
// first tick and in order, so that the last one holds. Entries exactly at that tick are left to
// FillPacket.
void CTrackQueueSet::CatchUpMaps(seqpkt::PlayPacket& packet, std::uint16_t& count,
                                 std::int32_t from) {
    seqpkt::OutputRecord rec;
    rec.tick = static_cast<std::uint32_t>(from);
    for (; m_tempoIndex < m_project->GetTempoCount() &&
           m_project->GetTempoEntry(m_tempoIndex).tick < from;
         ++m_tempoIndex) {
        rec.word = Word(seqpkt::kKindTempo,
                        static_cast<std::uint32_t>(m_project->GetTempoEntry(m_tempoIndex).bpm100));
        Emit(packet, count, rec);
    }
    for (; m_meterIndex < m_project->GetMeterCount() &&
           m_project->GetMeterEntry(m_meterIndex).tick < from;
         ++m_meterIndex) {
        rec.word = MeterWord(m_project->GetMeterEntry(m_meterIndex));
        Emit(packet, count, rec);
    }
}

// Adds records to a packet whose window and flags are already set, after any it holds. The loop
// visits just the ticks where something happens: it sends what is due at t and then jumps to the
// nearest later tick found in the maps and queues.
void CTrackQueueSet::FillPacket(seqpkt::PlayPacket& packet, bool resync) {
    if (!m_project)
        return;
    const std::int32_t from = static_cast<std::int32_t>(packet.load32(seqpkt::kStartTick));
    const bool start = packet.load16(seqpkt::kStartFlag) != 0;
    const bool locate = packet.load16(seqpkt::kLocateFlag) != 0;
    std::uint16_t count = packet.load16(seqpkt::kCount);

    InitialTempoAndMeter(packet, count, from, start, locate, resync);
    CatchUpMaps(packet, count, from);

    std::int32_t t = from;
    for (;;) {
        // A tick whose records do not fit ends the packet's window there, so
        // that they open the next packet instead of arriving late.
        const std::int32_t needed = RecordsAt(t);
        if (count + needed > static_cast<std::int32_t>(seqpkt::kMaxRecords)) {
            if (t > from) {
                packet.store32(seqpkt::kEndTick, static_cast<std::uint32_t>(t));
                // The window now ends before the tick the packet was made for, so it must not
                // announce the loop any more.
                packet.store16(seqpkt::kLoopFlag, 0);
                break;
            }
            // More than a whole packet at one tick: what fits is played and
            // the window moves on by one tick.
            packet.store32(seqpkt::kEndTick, static_cast<std::uint32_t>(std::max(t, from) + 1));
            packet.store16(seqpkt::kLoopFlag, 0);
        }
        std::int32_t next = 0x7FFFFFFF;
        bool found = false;

        const std::int32_t tempoCount = m_project->GetTempoCount();
        // One tempo entry is sent in each pass. Others at the same tick make next equal to t, and
        // the test at the end of the loop brings them round again.
        if (m_tempoIndex < tempoCount && m_project->GetTempoEntry(m_tempoIndex).tick == t) {
            seqpkt::OutputRecord rec;
            rec.tick = static_cast<std::uint32_t>(t);
            rec.word =
                Word(seqpkt::kKindTempo,
                     static_cast<std::uint32_t>(m_project->GetTempoEntry(m_tempoIndex).bpm100));
            Emit(packet, count, rec);
            ++m_tempoIndex;
        }
        if (m_tempoIndex < tempoCount) {
            next = std::min(next, m_project->GetTempoEntry(m_tempoIndex).tick);
            found = true;
        }
        const std::int32_t meterCount = m_project->GetMeterCount();
        if (m_meterIndex < meterCount && m_project->GetMeterEntry(m_meterIndex).tick == t) {
            seqpkt::OutputRecord rec;
            rec.tick = static_cast<std::uint32_t>(t);
            rec.word = MeterWord(m_project->GetMeterEntry(m_meterIndex));
            Emit(packet, count, rec);
            ++m_meterIndex;
        }
        if (m_meterIndex < meterCount) {
            next = std::min(next, m_project->GetMeterEntry(m_meterIndex).tick);
            found = true;
        }

        for (auto& [id, q] : m_queues) {
            IPlayTrack* track = m_project->GetTrackById(id);
            if (!track)
                continue;
            const std::uint16_t trackIndex = static_cast<std::uint16_t>(track->GetIndex());
            CMidiEventQueue* out = q.out.Get();
            std::int32_t consumed = 0;
            const std::int32_t n = out->GetEventCount();
            for (; consumed < n; ++consumed) {
                const MfxEvent& e = *out->GetRecord(consumed);
                // The queue is sorted by time, so the first later event is the nearest one of this
                // track and the rest need no look.
                if (e.time > t) {
                    next = std::min(next, std::int32_t{e.time});
                    found = true;
                    break;
                }
                // Events earlier than t are used up without a record, so what comes too late is
                // dropped instead of sounding at the wrong time.
                if (e.time == t) {
                    if (count + RecordsFor(e) > static_cast<std::int32_t>(seqpkt::kMaxRecords))
                        break;  // only when one tick outgrows a packet
                    EmitEvent(packet, count, t, e, trackIndex);
                }
            }
            // Removed in one go after the loop, since e refers to a record inside the queue.
            if (consumed > 0)
                out->RemoveAt(0, consumed);
        }
        // Read again in each pass, because the overflow case above may have shortened the window.
        // The end is exclusive: with a window of 0 to 960 and events at 0, 480 and 960, the last
        // one stays queued for the next packet.
        const std::int32_t windowEnd = static_cast<std::int32_t>(packet.load32(seqpkt::kEndTick));
        if (found && next < windowEnd && next > t) {
            t = next;
            continue;
        }
        // Just map entries can give this tick again, and each pass uses one up, so the loop comes
        // to an end.
        if (found && next == t && t < windowEnd)
            continue;  // several map entries at one tick
        break;
    }
    packet.store16(seqpkt::kCount, count);
}

// --- transport notifications ---

void CTrackQueueSet::NotifySynth(IUnknown* plugin, std::int32_t op, std::int32_t tick1,
                                 std::int32_t tick2) {
    // Passes a transport notice on if the plug-in offers the soft-synth interface; null and other
    // plug-ins are skipped. A start uses tick1, a stop uses tick2 and a loop uses both.
    if (!plugin)
        return;
    ComPtr<IMfxSoftSynth> synth;
    if (FAILED(plugin->QueryInterface(IID_PPV_ARGS(synth.ReleaseAndGetAddressOf()))) || !synth)
        return;
    switch (op) {
        case kOpStart:
            synth->OnStart(tick1);
            break;
        case kOpLoop:
            synth->OnLoop(tick1, tick2);
            break;
        case kOpStop:
            synth->OnStop(tick2);
            break;
        default:
            break;
    }
}

// Tells plug-ins of a start, loop or stop. kNotifySynths covers marked plug-ins of tracks without
// a port and the rack, and kNotifyPortTracks the MIDI effects of tracks with one. Marked
// project-wide plug-ins and the audio click are told whatever the flags, so two calls for one
// event reach them twice.
void CTrackQueueSet::NotifyTransport(std::int32_t op, std::int32_t tick1, std::int32_t tick2,
                                     std::uint32_t flags) {
    if (!m_project || op < kOpStart || op > kOpStop)
        return;
    // Counted just with this flag, so that a loop announced in separate calls for synths and port
    // tracks counts once.
    if (flags & kNotifySynths) {
        if (op == kOpStart)
            m_loopCount = 0;
        else if (op == kOpLoop)
            ++m_loopCount;
    }
    const std::int32_t tracks = m_project->GetTrackCount();
    for (std::int32_t i = 0; i < tracks; ++i) {
        IPlayTrack* track = m_project->GetTrack(i);
        if (!track)
            continue;
        if (track->GetOutputPort() < 0) {
            if (!(flags & kNotifySynths))
                continue;
            for (std::int32_t p = 0; p < track->GetPluginCount(); ++p) {
                bool marked = false;
                IUnknown* plugin = track->GetPlugin(p, &marked);
                if (marked)
                    NotifySynth(plugin, op, tick1, tick2);
            }
        } else if ((flags & kNotifyPortTracks) && track->GetMfxInsertCount() > 0) {
            CMidiEventQueue* out = nullptr;
            if (!GetTrackQueues(track->GetId(), nullptr, &out) || !out)
                continue;
            // Bypassed effects are told as well. What an effect writes here goes straight to the
            // output queue, past the other effects of the track and its router.
            for (std::int32_t k = 0; k < track->GetMfxInsertCount(); ++k) {
                IMfxEventFilter* filter = track->GetMfxInsert(k);
                if (!filter)
                    continue;
                if (op == kOpStart)
                    filter->OnStart(tick1, out);
                else if (op == kOpLoop)
                    filter->OnLoop(tick1, tick2, out);
                else
                    filter->OnStop(tick2, out);
            }
        }
    }
    for (std::int32_t p = 0; p < m_project->GetTopologyPluginCount(); ++p) {
        bool marked = false;
        IUnknown* plugin = m_project->GetTopologyPlugin(p, &marked);
        if (marked)
            NotifySynth(plugin, op, tick1, tick2);
    }
    if (IMfxSoftSynth* click = m_project->GetAudioClick())
        NotifySynth(click, op, tick1, tick2);
    if (flags & kNotifySynths) {
        for (std::int32_t s = 0; s < m_project->GetRackSynthCount(); ++s)
            NotifySynth(m_project->GetRackSynth(s), op, tick1, tick2);
    }
}

// Idle means that nothing is left to send: no queued output on any track and an empty or absent
// immediate list. A busy mark set by ProcessTrackQueues also prevents it; PrepareForPlay clears
// that mark.
bool CTrackQueueSet::IsIdle() {
    if (m_synthBusy)
        return false;
    for (auto& [id, q] : m_queues) {
        if (q.out->GetEventCount() > 0)
            return false;
    }
    return !m_immediate || m_immediate->IsEmpty();
}

// --- input echo ---

std::int32_t CTrackQueueSet::RouteDataToSynths(CMidiDataQueue* data, IMfxRouter* router,
                                               std::int32_t trackIndex) {
    // The count returned lets EchoInputToTrack see whether any record is left for another kind of
    // port. As in RouteQueueToSynths, a record counts even when the port has no synth.
    std::int32_t copied = 0;
    ForEachSynthDestination(router, [&](std::int32_t port, IMfxSoftSynth* synth) {
        m_routerScratchData->Clear();
        for (std::int32_t i = 0; i < data->GetCount(); ++i) {
            const MfxDataRecord* r = data->At(i);
            if (r->port == port) {
                m_routerScratchData->AddRecord(r);
                ++copied;
            }
        }
        if (synth)
            synth->OnInput(m_routerScratchData.Get(), trackIndex);
    });
    return copied;
}

// Echoes live input through one track. A result of 1 means that the track has nothing to do with
// it, which is not a failure, so EchoInput goes on to the next track.
HRESULT CTrackQueueSet::EchoInputToTrack(IPlayTrack* track, CMidiDataQueue* data, std::int32_t now,
                                         bool synthEcho) {
    const std::int32_t port = track->GetOutputPort();
    if (port < 0)
        return 1;
    bool passAll = false;
    if (!track->GetInputEcho()) {
        // A track with its echo off still echoes when it is the current one and the setting asks
        // for it. If it then has no input port enabled, its input filter would turn everything
        // away, so passAll skips the filter.
        if (track->GetId() != m_currentTrack || !m_alwaysEchoCurrent)
            return 1;
        passAll = !track->IsAnyInputPortEnabled();
    }
    const IPlayProject::PortClass portClass = m_project->GetPortClass(port);
    const std::int32_t inserts = track->GetMfxInsertCount();
    if (portClass == IPlayProject::kHardwarePort && inserts == 0 &&
        !(synthEcho && m_echoSynthToAll))
        return 1;

    CMidiDataQueue* a = m_echoA.Get();
    CMidiDataQueue* b = m_echoB.Get();
    a->Clear();
    b->Clear();
    const std::int32_t forced = track->GetChannel();
    for (std::int32_t i = 0; i < data->GetCount(); ++i) {
        // Changed on a copy, because the same input is offered to the other tracks as well.
        MfxDataRecord r = *data->At(i);
        // Status bytes from 0xF0 up carry no channel. They get through just with passAll and are
        // not given a forced one. With forced channel 4, status 0x92 becomes 0x94.
        const std::int32_t channel = r.status < 0xF0 ? (r.status & 0x0F) : -1;
        if (!passAll && (channel < 0 || !track->AcceptsInput(r.port, channel)))
            continue;
        if (forced >= 0 && channel >= 0)
            r.status = static_cast<std::uint8_t>((r.status & 0xF0) | (forced & 0x0F));
        a->AddRecord(&r);
    }
    for (std::int32_t i = 0; i < inserts; ++i) {
        IMfxEventFilter* filter = track->GetMfxInsert(i);
        if (!filter || track->IsMfxInsertBypassed(i))
            continue;
        filter->OnInput(a, b);
        a->Clear();
        // Just the local pointers trade places; m_echoA and m_echoB keep their queues. The input
        // of the next effect is in a, and b is empty.
        std::swap(a, b);
    }
    if (a->GetCount() == 0)
        return 0;
    SetDataQueuePort(a, static_cast<std::uint8_t>(port));

    if (portClass == IPlayProject::kProjectPort) {
        if (IMfxRouter* router = m_project->GetRouter(port)) {
            router->ProcessData(a, b);
            a->Clear();
            if (CDestinations* d = m_project->GetDestinations())
                d->RouteData(router, port, b, a);
            else
                std::swap(a, b);
            b->Clear();
            // When every routed record was for a synth port, nothing is left to send to the core.
            if (RouteDataToSynths(a, router, track->GetIndex()) == a->GetCount())
                return 0;
        }
    }
    if (portClass == IPlayProject::kHardwarePort || portClass == IPlayProject::kProjectPort) {
        const std::uint32_t portHandle = m_project->GetPortHandle(port);
        if (portClass == IPlayProject::kHardwarePort && portHandle == 0)
            return 1;
        const std::int32_t nowMs = m_project->TicksToMsec(now);
        const std::int32_t n = std::min(a->GetCount(), kEchoBlockRecords);
        for (std::int32_t i = 0; i < n; ++i) {
            const MfxDataRecord* r = a->At(i);
            DelayedSendRecord& rec = m_echoBlock[i];
            rec = DelayedSendRecord{};
            // A router may spread its records over several ports, so there the handle is looked up
            // by the record's own port.
            const std::uint32_t handle = portClass == IPlayProject::kHardwarePort
                                             ? portHandle
                                             : m_project->GetPortHandle(r->port);
            if (handle == 0)
                continue;  // an empty record, dropped by the core when due
            // The delay counts from now: a record due at 1500 ms with now at 1400 gets 100. One
            // that is due or late gets 1, the shortest delay used here.
            rec.countdownMs = std::max(1, m_project->TicksToMsec(r->time) - nowMs);
            rec.word =
                Word(seqpkt::kKindChannel, std::uint32_t{r->status} | std::uint32_t{r->data1} << 8 |
                                               std::uint32_t{r->data2} << 16);
            rec.handle = handle;
            rec.index = static_cast<std::uint16_t>(track->GetIndex());
        }
        if (m_core)
            m_core->ScheduleDelayedSends(n, m_echoBlock.get());
    } else if (portClass == IPlayProject::kSynthPort) {
        // Input that comes from a synth is kept from the track's synth unless the setting allows
        // it.
        if (!synthEcho || m_echoSynthToAll) {
            if (IMfxSoftSynth* synth = m_project->GetSynth(port))
                synth->OnInput(a, track->GetIndex());
        }
    }
    return 0;
}

void CTrackQueueSet::SetProject(IPlayProject* project) {
    // EchoInput holds the same lock throughout, so the project cannot change in the middle of an
    // echo.
    std::lock_guard<std::recursive_mutex> hold(m_echoLock);
    m_project = project;
}

void CTrackQueueSet::ReleaseProject(IPlayProject* project) {
    std::lock_guard<std::recursive_mutex> hold(m_echoLock);
    // Clears the project just when it is still the current one, so that a late release of an old
    // project does not detach its successor. The call waits for a running echo; after it returns,
    // no echo uses the released project.
    if (project && m_project == project)
        m_project = nullptr;
}

// Offers the input to each track in project order and stops at the first failure. A missing
// project or queue is reported at once and leaves m_lastMidiError unchanged; otherwise that takes
// the result, 0 when no track failed.
HRESULT CTrackQueueSet::EchoInput(CMidiDataQueue* data, std::int32_t nowTick, bool synthEcho) {
    std::lock_guard<std::recursive_mutex> hold(m_echoLock);
    if (!m_project)
        return E_UNEXPECTED;
    if (!data)
        return E_POINTER;
    HRESULT result = 0;
    const std::int32_t n = m_project->GetTrackCount();
    for (std::int32_t i = 0; i < n; ++i) {
        IPlayTrack* track = m_project->GetTrack(i);
        if (!track)
            continue;
        const HRESULT hr = EchoInputToTrack(track, data, nowTick, synthEcho);
        if (hr < 0) {
            result = hr;
            break;
        }
    }
    m_lastMidiError = result;
    return result;
}
