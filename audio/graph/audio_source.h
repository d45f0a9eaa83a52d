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

#include "audio/graph/nodes/audio_processor.h"
#include "interfaces/audio_source.h"

class CTopologyManager;

// The relocation "no song position" marker shared by the edit guard and
// the disk reader.
inline constexpr std::int32_t NO_RELOCATE = static_cast<std::int32_t>(0x80000000u);

// The read-ahead window of the source's disk reader: where the next read
// starts and how far the read data reaches. Only its relocation is kept so
// far; the reads themselves belong to the render engine's disk thread.
class CDiskReader {
public:
    // Moves the reader after a relocation: `position` is the song position
    // (NO_RELOCATE: none, the window moves by `shift` only).
    void RequestRelocate(std::int32_t shift, std::int32_t position);

    std::int32_t blockSize = 0;
    std::int32_t readPosition = 0;
    std::int32_t olderReadPosition = 0;
    std::int32_t windowEnd = 0;
    std::int32_t nextWindowEnd = 0;
    std::uint32_t relocationRequested = 0;
    std::uint32_t relocationHasPosition = 0;
    std::uint32_t busy = 0;
    std::int32_t relocationShift = 0;
    std::int32_t relocationPosition = NO_RELOCATE;
};

class CAudioSource final : public CAudioProcessor, public IAudioSource {
public:
    // A source for the topology (not owned); E_POINTER for a null out or
    // topology, E_OUTOFMEMORY.
    static HRESULT Create(CTopologyManager* topology, CAudioSource** source);
    ~CAudioSource() override;

    std::int32_t GetNodeId() const { return m_nodeId; }
    void SetNodeId(std::int32_t id) { m_nodeId = id; }

    // Moves every stream to a song position (samples) and marks a
    // discontinuity; takes the topology lock (recursive, so an edit guard's
    // holder may call it).
    HRESULT Seek(std::int32_t position);
    using CAudioProcessor::GetState;
    // The playing flag. E_POINTER for null.
    HRESULT GetState(BOOL* playing);
    // A change resets streamed-since-start, clears the reader's busy flag and
    // sets the discontinuity flag to the new value.
    void SetState(BOOL playing);

    // IAudioSource. The round tries the topology lock once and never waits:
    // held by an edit, the round is silent.
    HRESULT RenderAudioRound(BOOL input, std::int32_t frames) override;
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return m_playing.load(); }
    BOOL HasPendingDiskReads() override { return FALSE; }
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

    // Rounds rendered with the graph and rounds rendered silent because the
    // lock was held.
    std::int64_t GetRenderedRounds() const { return m_renderedRounds.load(); }
    std::int64_t GetSilentRounds() const { return m_silentRounds.load(); }

private:
    explicit CAudioSource(CTopologyManager* topology);
    // lead = streamed total - engine time, kept when not negative; skipped
    // during an edit unless an update was asked for.
    void UpdateLead();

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
};
