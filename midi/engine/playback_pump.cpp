/*
 * Plays a project's streams one tick window per call of PumpPlayback. The request's flags choose
 * between rebuilding the stream list, re-seeking it, or carrying on from the streams' own play
 * positions; the queue set then collects the window's events and runs its stages over them. The
 * list, the cursor and the envelope maps change under m_lock, which is not recursive, so a method
 * that takes it must not be called with it held. CSoftSynthPump drives the same path from rendered
 * sample counts with a request of its own, and pumps nothing until a project is set.
 */
#include "midi/engine/playback_pump.h"

#include <algorithm>
#include <cstring>

#include "midi/core/seq_options.h"
#include "midi/playback/event_chase.h"
#include "model/seq/seq_cont_busy_guard.h"

namespace {

constexpr std::int32_t kDefaultLookAhead = 3840;

bool IsSynthOrProjectPort(IPlayProject* project, std::int32_t port) {
    const IPlayProject::PortClass c = project->GetPortClass(port);
    return c == IPlayProject::kSynthPort || c == IPlayProject::kProjectPort;
}

// Stream ticks plus this offset give project ticks. A stream without an owner track counts as
// unshifted.
std::int32_t TrackOffset(IPlayStream* stream) {
    IPlayTrack* track = stream->GetOwnerTrack();
    return track ? track->GetTimeOffset() : 0;
}

}  // namespace

std::int32_t CPlaybackPump::GetStreamPumpStart(IPlayStream* stream) {
    return stream->GetStartTick() + TrackOffset(stream);
}

std::int32_t CPlaybackPump::LookAhead(bool effects) {
    static const std::int32_t option = [] {
        const std::int32_t v = GetSeqOptionInt(u"MfxLookAhead", kDefaultLookAhead);
        return v < 1 ? kDefaultLookAhead : v;
    }();
    return effects ? option : 0;
}

// The binary search relies on the list being sorted already. A null or listed stream changes
// nothing, not even its play position.
void CPlaybackPump::AddPumpedStream(IPlayStream* stream, std::int32_t tick) {
    if (!stream)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (std::find(m_streams.begin(), m_streams.end(), stream) != m_streams.end())
        return;
    const std::int32_t key = GetStreamPumpStart(stream);
    // The first listed stream whose key is not below the new one's.
    auto at = std::lower_bound(m_streams.begin(), m_streams.end(), key,
                               [](IPlayStream* s, std::int32_t k) { return GetStreamPumpStart(s) < k; });
    const auto index = static_cast<std::int32_t>(at - m_streams.begin());
    m_streams.insert(at, stream);
    // An insertion before the cursor moves the stream it names up by one: with the cursor at 2 and
    // an insertion at 1, that stream is now at 3. An insertion at the cursor leaves the index
    // alone, so the new stream is the next one visited.
    if (index < m_cursor)
        ++m_cursor;
    SeekStream(stream, tick);
}

void CPlaybackPump::RemovePumpedStream(IPlayStream* stream) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = std::find(m_streams.begin(), m_streams.end(), stream);
    if (it == m_streams.end())
        return;
    const auto index = static_cast<std::int32_t>(it - m_streams.begin());
    m_streams.erase(it);
    // The reverse of the insertion: removing index 1 with the cursor at 3 makes it 2. Removing the
    // stream at the cursor keeps the index, which then names the following stream.
    if (index < m_cursor)
        --m_cursor;
}

void CPlaybackPump::ClearPumpedStreams() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_streams.clear();
    m_velocityEnvelopes.clear();
    m_muteEnvelopes.clear();
    m_cursor = 0;
    m_projectEnd = 0;
}

void CPlaybackPump::SortPumpedStreams() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Each stream's key is read once, before the sort: a take being recorded moves its start
    // while this thread sorts, and a comparison that answers differently for the same pair
    // lets the sort's inner loops run past the ends of the list.
    m_sortKeys.clear();
    m_sortKeys.reserve(m_streams.size());
    for (IPlayStream* stream : m_streams)
        m_sortKeys.emplace_back(GetStreamPumpStart(stream), stream);
    // Comparing the keys alone leaves equal starts in list order; comparing whole pairs would
    // order them by pointer.
    std::stable_sort(m_sortKeys.begin(), m_sortKeys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < m_streams.size(); ++i)
        m_streams[i] = m_sortKeys[i].second;
}

void CPlaybackPump::SeekPumpCursor(std::int32_t tick) {
    std::lock_guard<std::mutex> hold(m_lock);
    SeekCursorLocked(tick);
}

void CPlaybackPump::SeekCursorLocked(std::int32_t tick) {
    m_cursor = 0;
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        IPlayStream* s = m_streams[i];
        const std::int32_t offset = TrackOffset(s);
        // The span is half-open: a stream from 0 to 960 with offset 120 matches ticks 120 to 1079.
        // In a gap nothing matches and the cursor stays 0, so the pump walks from the front again.
        if (s->GetStartTick() + offset <= tick && tick < s->GetEndTick() + offset) {
            m_cursor = static_cast<std::int32_t>(i);
            return;
        }
    }
}

std::vector<IPlayStream*> CPlaybackPump::GetPumpedStreams() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_streams;
}

bool CPlaybackPump::IsDrained() {
    std::lock_guard<std::mutex> hold(m_lock);
    // An empty list counts as drained.
    return m_cursor >= static_cast<std::int32_t>(m_streams.size());
}

bool CPlaybackPump::HasEventsIn(std::int32_t from, std::int32_t to) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::size_t i = static_cast<std::size_t>(m_cursor); i < m_streams.size(); ++i) {
        IPlayStream* stream = m_streams[i];
        const std::int32_t offset = TrackOffset(stream);
        // One event per stream is enough, and no play position moves. With offset 120 and from =
        // 1000 the search starts at stream tick 880; an event found at 900 is compared as 1020.
        const std::int32_t index = stream->FindEventIndexAtTick(from - offset);
        if (index < stream->GetEventCount()) {
            std::int32_t tick = 0;
            stream->GetEventAndTick(index, &tick);
            if (tick + offset < to)
                return true;
        }
    }
    return false;
}

// Callers hold m_lock. The clamp covers positions before the stream's own zero: tick 100 with
// offset 240 would be -140 and becomes 0.
void CPlaybackPump::SeekStream(IPlayStream* stream, std::int32_t tick) {
    stream->SetPlayPosition(stream->FindEventIndexAtTick(std::max(0, tick - TrackOffset(stream))));
}

// With reprepare set, the queues are neither cleared nor prepared again, so events already queued
// survive the rebuild.
void CPlaybackPump::Rebuild(seqpkt::PlayPacket* request, IPumpHost* host, IPlayProject* project,
                            bool reprepare, bool softSynth, bool freshWhileStopped) {
    const auto start = static_cast<std::int32_t>(request->load32(seqpkt::kStartTick));
    // Read before ClearFresh at the end, because the port routing and the chase below still depend
    // on it.
    const bool fresh = host->IsFresh();
    m_lookAhead = LookAhead(host->HasMfxOnMidiTracks());
    if (!reprepare) {
        if (m_dispatcherProject != project)
            m_queues.DeleteQueues();
        else
            m_queues.ClearQueues();
    }
    m_queues.SetProject(project);
    m_dispatcherProject = project;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_velocityEnvelopes.clear();
        m_muteEnvelopes.clear();
    }
    if (!reprepare)
        m_queues.PrepareForPlay(host->GetNowTick(),
                                CTrackQueueSet::kNotifyPortTracks | CTrackQueueSet::kNotifySynths);

    const std::int32_t count = project->GetTrackCount();
    for (std::int32_t i = 0; i < count; ++i) {
        IPlayTrack* track = project->GetTrack(i);
        if (!track || track->GetExclusion() != 0)
            continue;
        const std::int32_t port = track->GetOutputPort();
        if (port < 0) {
            host->RouteTrack(track, false);
            continue;
        }
        if (softSynth && !IsSynthOrProjectPort(project, port))
            continue;
        const std::int32_t streams = host->GetTrackStreamCount(track);
        for (std::int32_t n = 0; n < streams; ++n) {
            IPlayStream* stream = host->GetTrackStream(track, n);
            if (!stream || stream->GetEventCount() == 0 || !stream->IsMidiStream())
                continue;
            // Held for one stream at a time, so it is free again before RouteTrack and before the
            // sort and the seek, which lock for themselves.
            std::lock_guard<std::mutex> hold(m_lock);
            if (IPlayEnvelope* velocity = stream->GetLinkedEnvelope(IPlayStream::kVelocityEnvelope))
                m_velocityEnvelopes[stream] = velocity;
            if (IPlayEnvelope* mute = stream->GetLinkedEnvelope(IPlayStream::kMuteEnvelope))
                m_muteEnvelopes[stream] = mute;
            // A first window without reprepare does not empty the list, so the stream may be there
            // already, and a second entry would have it visited twice per window. Appending
            // ignores the order until the sort below.
            if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end())
                m_streams.push_back(stream);
            SeekStream(stream, start);
        }
        const bool atStartOrFresh = start == 0 || freshWhileStopped;
        // Bank and patch go out at tick 0, or at any start of a fresh project that is not playing,
        // unless bit 0 of the track's status is set. A re-preparation without relocation holds
        // them back even at tick 0.
        host->RouteTrack(track, !(reprepare && request->load16(seqpkt::kLocateFlag) == 0) &&
                                    atStartOrFresh && (track->GetStatusFlags() & 1) == 0);
    }
    m_queues.SetVelocityEnvelopes(&m_velocityEnvelopes);
    m_queues.SetMuteEnvelopes(&m_muteEnvelopes);
    if (start == 0 || fresh || host->ResetsAtStop())
        host->UpdatePortRouting();
    // The sort comes first: the cursor is an index, and reordering would leave it on another
    // stream.
    SortPumpedStreams();
    SeekPumpCursor(start);
    // A plain start at tick 1920 of a project that is not fresh and does not reset at stop is not
    // chased.
    if (host->ChaseOn() && (start == 0 || fresh || reprepare || host->ResetsAtStop())) {
        std::lock_guard<std::mutex> hold(m_lock);
        ChaseEvents(start, m_streams, m_queues, host->IsPlaying());
    }
    host->ClearFresh();
}

void CPlaybackPump::NewPosition(IPumpHost* host, IPlayProject* project, std::int32_t start) {
    m_queues.ClearQueues();
    bool looping = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    project->GetLoopRange(&looping, &loopStart, &loopEnd);
    if (!looping)
        host->LocateAutomation(start);
    else
        m_queues.NotifyTransport(CTrackQueueSet::kOpLoop, loopStart, loopEnd,
                                 CTrackQueueSet::kNotifyPortTracks | CTrackQueueSet::kNotifySynths);
    std::lock_guard<std::mutex> hold(m_lock);
    for (IPlayStream* stream : m_streams) {
        // Sorted order lets the walk end here. With loopEnd 7680, a stream starting at 7680 is
        // still sought, while one at 7681 and those after it keep their positions.
        if (looping && GetStreamPumpStart(stream) > loopEnd)
            break;
        SeekStream(stream, start);
    }
    SeekCursorLocked(start);
    if (host->ChaseOn())
        ChaseEvents(start, m_streams, m_queues, host->IsPlaying());
}

BOOL CPlaybackPump::PumpPlayback(seqpkt::PlayPacket* request, IPumpHost* host, bool softSynth) {
    IPlayProject* project = host ? host->GetPlayProject() : nullptr;
    if (!request || !project)
        return 0;
    // Asking clears the request, so it is read once and passed along. The return above comes first
    // and leaves it pending when there is no project.
    const bool reprepare = host->TakeReprepare();
    const bool freshWhileStopped = host->IsFresh() && !host->IsPlaying();
    const bool first = request->load16(seqpkt::kStartFlag) != 0;
    const bool newPosition = request->load16(seqpkt::kLocateFlag) != 0;
    const bool loopEnd = request->load16(seqpkt::kLoopFlag) != 0;
    const auto start = static_cast<std::int32_t>(request->load32(seqpkt::kStartTick));
    const auto end = static_cast<std::int32_t>(request->load32(seqpkt::kEndTick));

    if (reprepare && !newPosition) {
        ClearPumpedStreams();
        // Has to follow the clearing, which sets the project end to 0.
        m_projectEnd = host->GetEndTick();
    }
    // The exchange consumes the request in one step; one raised after it stays set for the next
    // window.
    if (m_flush.exchange(false)) {
        SortPumpedStreams();
        SeekPumpCursor(start);
    }
    const bool rebuild = first || (reprepare && !newPosition);
    if (rebuild)
        Rebuild(request, host, project, reprepare, softSynth, freshWhileStopped);
    else if (newPosition)
        NewPosition(host, project, start);

    // Effects see ahead of the window, except at a fresh position and at the
    // loop end (what lies past it is not played next).
    std::int32_t s = start;
    std::int32_t e = end;
    // With a look-ahead of 3840, a first window 0 to 480 queues 0 to 4320, and the next, 480 to
    // 960, queues 4320 to 4800, so the queued ranges join without gap or overlap.
    if (!first && !reprepare && !newPosition)
        s += m_lookAhead;
    if (!loopEnd)
        e += m_lookAhead;

    // At a loop end the start is shifted but the end is not: 480 to 960 becomes 4320 to 960.
    // Nothing is queued then, since earlier windows already reached past 960.
    if (s <= e) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (std::size_t i = static_cast<std::size_t>(m_cursor); i < m_streams.size(); ++i) {
            IPlayStream* stream = m_streams[i];
            if (GetStreamPumpStart(stream) > e)
                break;
            if (stream->IsSkipped())
                continue;
            // A structural edit of the stream (data exchange, a move) holds
            // its busy words; the wait backs off and yields.
            CSeqContBusyGuard busy(stream->GetBusyWords());
            const bool finished = m_queues.QueueStreamEvents(stream, s, e);
            // The cursor passes finished streams only in list order. If stream 1 finishes while
            // stream 0 still plays, the cursor stays at 0; a skipped stream holds it back
            // likewise.
            if (finished && static_cast<std::int32_t>(i) == m_cursor)
                ++m_cursor;
        }
    }
    // These stages run outside the lock, and also when the queueing above was passed over.
    m_queues.PumpTrackConnections(s, e);
    m_queues.FlushTrackConnections(s, e);
    m_queues.ProcessTrackQueues(s, e);
    if (!softSynth)
        m_queues.FillPacket(*request, reprepare);
    if (newPosition)
        request->store16(seqpkt::kSecondLocate, 1);
    return 1;
}

CPlaybackPump& PlaybackPump() {
    static CPlaybackPump pump(TrackQueueSet());
    return pump;
}

CSoftSynthPump::CSoftSynthPump(CPlaybackPump& pump)
    : m_pump(pump), m_request(std::make_unique<seqpkt::PlayPacket>()) {}

// Leaves the pumped list alone; the start flag of the next window makes the pump rebuild.
void CSoftSynthPump::Reset() {
    m_first = true;
    m_lastStart = m_lastEnd = -1;
}

void CSoftSynthPump::End() {
    m_first = true;
    m_lastStart = m_lastEnd = -1;
    m_pump.ClearPumpedStreams();
    if (m_project)
        TrackQueueSet().NotifyTransport(CTrackQueueSet::kOpStop, 0, m_project->GetNowTick(),
                                        CTrackQueueSet::kNotifyPortTracks |
                                            CTrackQueueSet::kNotifySynths);
}

void CSoftSynthPump::PumpSamples(std::int32_t count) {
    if (!m_project)
        return;
    const std::int32_t start = m_first ? m_project->GetNowTick() : m_lastEnd;
    // The end is worked out in samples and turned back to ticks. At 100 samples per tick, start 10
    // and count 512 give sample 1512 and end tick 15, where the next window starts.
    const std::int32_t end =
        m_project->SamplesToTicks(std::int64_t{m_project->TicksToSamples(start)} + count);
    seqpkt::PlayPacket& request = *m_request;
    // Flags not stored below stay 0, so a rendered window is neither a relocation nor a loop end.
    std::memset(request.bytes(), 0, seqpkt::kRecords);
    request.store32(seqpkt::kStartTick, static_cast<std::uint32_t>(start));
    request.store32(seqpkt::kEndTick, static_cast<std::uint32_t>(end));
    request.store16(seqpkt::kStartFlag, m_first ? 1 : 0);
    m_lastStart = start;
    m_lastEnd = end;
    m_first = false;
    m_pump.PumpPlayback(&request, m_project, true);
}

bool CSoftSynthPump::IsRangeSilent(std::int32_t startSample, std::int32_t count) {
    if (!m_project)
        return true;
    const std::int32_t from = m_project->SamplesToTicks(startSample);
    // Converting the end sample itself, not the length, makes adjacent ranges share a boundary
    // tick, which belongs to the later one.
    const std::int32_t to = m_project->SamplesToTicks(std::int64_t{startSample} + count);
    return !m_pump.HasEventsIn(from, to);
}
