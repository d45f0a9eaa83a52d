// CTrack: one track of a project sequence, the middle level of the container
// tree (sequence, track, stream). It holds its identity, its placement in the
// sequence's track map and its event streams, which it owns; its strip and
// connections come with their own code. User-interface thread, inside the
// edit bracket; the stream list is changed under the track's busy guard.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/stream_track.h"
#include "model/seq/base_seq_cont.h"

class CSeq;
class CStream;

class CTrack final : public CBaseSeqCont, public IStreamTrack {
public:
    // The id of the special track: one per project, counted after all
    // ordinary tracks.
    static constexpr std::int32_t kSpecialId = 2047;

    // A new track on the sequence's time server with `id` as its index,
    // entered in the sequence's track map (an id already there keeps its
    // track). Null for a negative id, a null sequence or when the track
    // cannot be made or entered. `port` is the strip's output port (negative
    // for audio); `created` is for the track's audio side.
    static CTrack* CreateTrack(CSeq* seq, std::int32_t id, std::int32_t port, std::int32_t created);
    // Takes the track out of its sequence, destroys its streams (last to
    // first) and deletes it.
    static void DestroyTrack(CTrack* track);

    BOOL IsSpecial() const { return m_special; }
    CSeq* GetSeq() const { return m_seq; }
    // The cached total of events of all streams; -1 when stale.
    std::int32_t GetCachedEventCount() const { return m_eventCount; }

    // IStreamTrack.
    CBaseSeqCont* GetTrackContainer() override { return this; }
    ITimeConvert* GetProjectConverter() override;
    CSeqContSpinWords* GetBusyWords() override { return &m_spinWords; }
    ISeqAudBridge* GetSeqAudBridge() override;
    IStreamProject* GetStreamProject() override;
    std::int32_t GetTrackId() override { return m_index; }
    bool IsSpecialTrack() override { return m_special != 0; }
    // Not the special track, and its strip plays no MIDI port (the port
    // given at creation is negative).
    bool IsAudioTrack() override { return !m_special && m_port < 0; }
    std::uint32_t GetStateWord(int number) override;
    // Inserts at index (-1 or past the end appends); always 1.
    int AddStream(std::int32_t index, CStream* stream) override;
    void RemoveStream(CStream* stream) override;
    void RemoveStreamAt(std::int32_t index) override;
    std::int32_t GetStreamCount() override { return static_cast<std::int32_t>(m_streams.size()); }
    CStream* GetStreamAt(std::int32_t index) override;
    void InvalidateTotalEventCount() override { m_eventCount = -1; }

private:
    explicit CTrack(ITimeConvert* converter) : CBaseSeqCont(converter) {}
    ~CTrack() = default;

    CSeq* m_seq = nullptr;
    BOOL m_special = 0;
    std::int32_t m_port = 0;
    std::int32_t m_eventCount = -1;
    std::vector<CStream*> m_streams;  // owned; destroyed by DestroyTrack
};
