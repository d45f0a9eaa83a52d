// CAudioSource: the one audio source node of a project's graph, so far its
// streaming state: playing flag, render position, the stream clocks (streamed
// total and streamed-since-start), the lead over the engine clock, the
// discontinuity flag and the disk reader's position bookkeeping. Its render
// round only tries the topology lock and renders a silent round when the user
// interface holds it. Stream edits and seeks run on the user-interface thread
// under the topology lock; the render round runs on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/graph/disk_reader.h"
#include "audio/graph/mix_schedule.h"
#include "audio/graph/nodes/audio_processor.h"
#include "audio/graph/track_stream.h"
#include "interfaces/audio_source.h"

class CAudDocument;
class CLoopRemixStream;
class CTopologyManager;
class IRenderEngine;

class CAudioSource final : public CAudioProcessor, public IAudioSource, public IMixStreamSource {
public:
    // Told once, with the engine time, that playback really started (after
    // any pre-roll). Called on the rendering thread; must not block.
    using StartNoticeSink = void (*)(void* context, std::int32_t engineTime);
    // Bytes the disk reader reads in one go; scrubbing aims its reads by it.
    static constexpr std::int32_t kDiskReadBlockBytes = 49152;

    // A source for the topology (not owned), taking the topology's
    // document; E_POINTER for a null out, E_INVALIDARG for a null topology,
    // E_OUTOFMEMORY.
    static HRESULT Create(CTopologyManager* topology, CAudioSource** source);
    ~CAudioSource() override;

    // ---- Streams (user-interface thread, under the topology's edit guard).
    HRESULT AddStream(std::int32_t kind, std::int32_t trackId, std::int32_t* streamId) override;
    HRESULT GetOutputIdForTrack(std::int32_t trackId, std::int32_t* id) override;
    HRESULT GetTargetBusId(std::int32_t id, std::int32_t* busId) override;
    HRESULT SetLoopStreamMuted(std::int32_t id, BOOL muted) override;
    // Loop remix streams by output id: E_UNEXPECTED when the id names no
    // loop remix stream. Names and event lists change under the topology
    // lock, so that they never overlap a round. The event list is a
    // std::vector<CAudEvent*> whose events the stream takes over.
    HRESULT SetLoopSourceName(std::int32_t id, const WCHAR* name) override;
    HRESULT GetLoopSourceName(std::int32_t id, std::u16string* name) override;
    HRESULT SetLoopEventList(std::int32_t id, void* eventList, std::int32_t mark) override;
    HRESULT GetLoopOffset(std::int32_t id, std::int64_t* offset) override;
    // The enabled loop remix streams with a source name: the loops that play
    // and share the gain.
    std::int32_t CountLoopStreams() const;
    HRESULT Resync() override;
    HRESULT SetPreroll(BOOL on, std::int64_t length) override;
    BOOL IsPrerollOver() override { return m_prerollOn.load() ? FALSE : TRUE; }

    // E_UNEXPECTED for null or for a document whose topology is not this
    // source's; forgets every stream's cached track.
    HRESULT SetDocument(CAudDocument* document);
    CAudDocument* GetDocument() const { return m_document.load(); }
    CTopologyManager* GetTopology() const { return m_topology; }
    // The largest end time of the streams' tracks that are not archived.
    std::int32_t ComputeEndTime();
    std::int32_t GetEndTime() const { return m_endTime.load(); }
    std::int32_t GetStreamCount() const { return static_cast<std::int32_t>(m_streams.size()); }
    CBaseAudioStream* GetStream(std::int32_t index) const;
    // The position of the track stream (kind 0) of a track id; -1 when none.
    std::int32_t FindTrackStream(std::int32_t trackId) const;
    // Recomputes every stream's active flag: its track bus's output 0 is
    // connected.
    void UpdateActiveStreams();
    // Looping: the engine loops and is not scrubbing.
    bool IsLooping(std::int32_t* loopStart, std::int32_t* loopEnd) const;
    // Playback starts at the render position (moved back by the pre-roll
    // length while pre-roll is on): the disk reader's positions, window marks
    // and flags are reset, the cache emptied and two passes run.
    HRESULT StartStreaming() override;
    // The render engine's end test: 1 while the node runs and some enabled,
    // active track stream (not the special track's) is before the end time
    // (raised to *limit; *limit is raised to it), with *end at its position.
    BOOL IsRenderPending(std::int32_t* end, std::int32_t* limit);
    std::int64_t GetPrerollLength() const { return m_prerollLength.load(); }
    std::int64_t GetPrerollExcess() const { return m_prerollExcess.load(); }
    // The number of times Pause prepared the streams' formats.
    std::int32_t GetPreparedCount() const { return m_prepared.load(); }

    // ---- The node's processor operations.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) override;
    HRESULT RemoveOutputStream(std::int32_t id) override;
    HRESULT SetOutputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT EnableOutput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT AddInputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveInputStream(std::int32_t) override { return E_NOTIMPL; }
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetInputChannels(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetInputChannels(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT IsInputDisabled(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT EnableInput(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }

    std::int32_t GetNodeId() const { return m_nodeId; }
    void SetNodeId(std::int32_t id) { m_nodeId = id; }

    // Moves every stream to a song position (samples) and marks a
    // discontinuity; takes the topology lock (recursive, so an edit guard's
    // holder may call it).
    HRESULT Seek(std::int32_t position) override;
    using CAudioProcessor::GetState;
    // The playing flag. E_POINTER for null.
    HRESULT GetState(BOOL* playing);
    // A change resets streamed-since-start, clears the reader's busy flag and
    // sets the discontinuity flag to the new value.
    void SetState(BOOL playing);

    // IAudioSource. The round tries the topology lock once and never waits:
    // held by an edit, the round is silent (the hardware renderer gets
    // silence, positions still advance, the next free round is flagged a
    // discontinuity). `prefill` is set while priming the devices; frames 0
    // (or below) take the count carried from a split round, else one block.
    HRESULT RenderAudioRound(BOOL prefill, std::int32_t frames) override;
    // One round's passes over the streams: 1 when no stream was active.
    HRESULT StreamSources(BOOL prefill, std::int32_t count, BOOL silent);
    // Fills one stream's sample and pushes it into the stream's bus; the
    // push hands follow-on work to `schedule` when given. A disabled bus
    // input is no error.
    HRESULT DeliverStream(std::int32_t index, std::int32_t count, std::int32_t adjustment,
                          BOOL discontinuity, BOOL atLoopEnd, CMixSchedule* schedule);
    // A worker's delivery of a posted stream (words from PostStream).
    HRESULT DeliverStream(const std::int64_t (&round)[4], CMixSchedule* schedule) override;
    // Fills the device buffers ahead of playback (real time only).
    HRESULT Prime() override;
    // The schedule whose workers deliver streams (null: the engine's, when
    // it started one, else the rendering thread alone). Set while no round runs.
    void SetMixSchedule(CMixSchedule* schedule);
    CMixSchedule* GetMixSchedule() const { return m_schedule.load(); }
    // Runs queued work here until none is left; E_UNEXPECTED without a schedule.
    HRESULT DrainMixSchedule();
    // The listener told when playback really starts after a pre-roll; without
    // one the engine's own start listener is told.
    void SetStartNoticeSink(StartNoticeSink sink, void* context);
    std::int32_t GetCarriedCount() const { return m_carried.load(); }
    bool IsPrerollClosing() const { return m_prerollClosing.load(); }
    bool IsStartNoticePending() const { return m_startNoticePending.load(); }
    std::int32_t GetPrerollOrigin() const { return m_prerollOrigin.load(); }
    // A round failed: the engine must stop. Cleared when streaming starts.
    bool IsRenderFailed() const { return m_renderFailed.load(); }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return m_playing.load(); }
    // Read-ahead waits for the render engine's disk thread.
    BOOL HasPendingDiskReads() override;

    // ---- What the render engine drives (its threads, not the audio thread's
    // round). A project's document is the one the topology keeps; the engine
    // may hand another face of it, which changes nothing.
    HRESULT AttachDocument(IAudioDocument* document) override;
    // The transport plays through the source: its streams run.
    void SetTransportFlag(BOOL on) override { SetState(on); }
    // The disk thread's work: pending read-ahead passes and relocations
    // until none is left; E_FAIL once a round or a read failed.
    HRESULT DoDiskWork() override;
    // An offline render's progress: the frames streamed since the start
    // position, which only grow, loops included.
    HRESULT CatchUpOfflineRender(std::int64_t* done, std::int64_t* total) override;
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;

    // Streaming fields the render round and the edit guard share.
    std::int32_t GetLead() const { return m_lead.load(); }
    void SetLead(std::int32_t lead) { m_lead.store(lead); }
    std::int32_t GetRenderPosition() const { return m_renderPosition.load(); }
    std::int32_t GetStreamedTotal() const { return m_streamedTotal.load(); }
    void SetStreamedTotal(std::int32_t total) { m_streamedTotal.store(total); }
    std::int32_t GetStreamedSinceStart() const { return m_streamedSinceStart.load(); }
    void SetStreamedSinceStart(std::int32_t count) { m_streamedSinceStart.store(count); }
    BOOL GetDiscontinuity() const { return m_discontinuity.load(); }
    void SetDiscontinuity(BOOL on) { m_discontinuity.store(on ? 1 : 0); }
    // Raised (0 to 1) by an edit so that the next round recomputes the lead
    // although an edit is in progress; the round lowers it (1 to 0).
    std::atomic<std::int32_t>& LeadUpdateRequest() { return m_leadUpdateRequest; }
    CDiskReader& GetDiskReader() { return m_diskReader; }
    std::int32_t ComputeDiskSlotCount() override { return m_diskReader.ComputeSlotCount(); }

    // Rounds rendered with the graph and rounds rendered silent because the
    // lock was held.
    std::int64_t GetRenderedRounds() const { return m_renderedRounds.load(); }
    std::int64_t GetSilentRounds() const { return m_silentRounds.load(); }

    // Live track meters let go of their fixed buffer, reset and lose their
    // clock (at Stop, and when the graph's meter formats are refreshed).
    void ReleaseMeters();
    // Clears the accumulated levels of every track stream's meter clients;
    // the first failure is recorded and returned.
    HRESULT ResetMeterAccumulators();
    // The level meter of the track stream of a track (created on first
    // use); null when the source has no stream for it or it has no meter.
    CVUMeterServer* GetTrackMeter(std::int32_t trackId);

private:
    // The loop remix stream of an output id; null for any other.
    CLoopRemixStream* FindLoopStream(std::int32_t id);
    explicit CAudioSource(CTopologyManager* topology);
    // lead = streamed total - engine time, kept when not negative; skipped
    // during an edit unless an update was asked for.
    void UpdateLead();
    HRESULT DeliverStreamAt(std::int32_t index, std::int32_t position, std::int32_t count,
                            std::int32_t adjustment, BOOL discontinuity, BOOL atLoopEnd,
                            CMixSchedule* schedule);
    // Delivers the pass's streams that no other thread has claimed yet, one
    // at a time, until none is left; the first failure.
    HRESULT DeliverUnclaimedStreams(const std::int64_t (&round)[4], CMixSchedule* schedule);
    // The disk reader's read-ahead trigger at the end of a round.
    void TriggerReadAhead(IRenderEngine* engine, bool scrubbing);
    HRESULT Fail(HRESULT hr, bool markFailed);
    CMixSchedule* RoundSchedule() const;
    // Seek, or while an edit holds the lock only the render position.
    HRESULT SeekInRound(std::int32_t position, BOOL silent);

    std::vector<std::unique_ptr<CBaseAudioStream>> m_streams;
    std::atomic<std::int32_t> m_endTime{0};
    std::atomic<CAudDocument*> m_document{nullptr};
    std::atomic<BOOL> m_prerollOn{FALSE};
    std::atomic<std::int64_t> m_prerollLength{0};
    std::atomic<std::int64_t> m_prerollExcess{0};
    std::atomic<std::int32_t> m_prerollOrigin{0};
    std::atomic<std::int32_t> m_prepared{0};
    CTopologyManager* m_topology;
    std::int32_t m_nodeId = 0;
    std::atomic<BOOL> m_playing{FALSE};
    std::atomic<std::int32_t> m_renderPosition{0};
    std::atomic<std::int32_t> m_streamedTotal{0};
    std::atomic<std::int32_t> m_streamedSinceStart{0};
    std::atomic<std::int32_t> m_lead{0};
    std::atomic<std::int32_t> m_leadUpdateRequest{0};
    std::atomic<BOOL> m_discontinuity{FALSE};
    CDiskReader m_diskReader;
    std::atomic<std::int64_t> m_renderedRounds{0};
    std::atomic<std::int64_t> m_silentRounds{0};
    std::atomic<std::int32_t> m_carried{0};
    std::atomic<double> m_lastScrubRate{1.0};
    std::atomic<bool> m_prerollClosing{false};
    std::atomic<bool> m_startNoticePending{false};
    std::atomic<bool> m_renderFailed{false};
    std::atomic<CMixSchedule*> m_schedule{nullptr};
    std::atomic<StartNoticeSink> m_startSink{nullptr};
    std::atomic<void*> m_startContext{nullptr};
    // A pass shared with mix workers gives each of its threads a block of
    // neighbouring streams of its own, the same from round to round, so that
    // a stream, its bus and the mixer inputs it feeds stay in one core's cache.
    // A thread claims runs from the front of its block; one done with its own
    // takes runs from the back of another's. Front and back share one word.
    struct alignas(64) ClaimBlock {
        std::atomic<std::uint64_t> span{0};  // front << 32 | back
    };
    static constexpr std::int32_t kClaimBlocks = 32;
    // Claims up to a run from block `b`, from its front or its back; false
    // when it is empty.
    bool ClaimFrom(std::int32_t b, bool front, std::int32_t* begin, std::int32_t* end);
    std::unique_ptr<ClaimBlock[]> m_claimBlocks{new ClaimBlock[kClaimBlocks]};
    // Threads sharing the current pass (set before the pass is posted,
    // read-only while it runs).
    std::atomic<std::int32_t> m_claimThreads{1};
};
