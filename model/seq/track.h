// CTrack: one track of a project sequence, the middle level of the container
// tree (sequence, track, stream). For now only its identity and placement in
// the sequence's track map; its strip, streams and connections come with
// their own code. User-interface thread, inside the edit bracket.
#pragma once

#include <cstdint>

#include "model/seq/base_seq_cont.h"

class CSeq;

class CTrack final : public CBaseSeqCont {
public:
    // The id of the special track: one per project, counted after all
    // ordinary tracks.
    static constexpr std::int32_t kSpecialId = 2047;

    // A new track on the sequence's time server with `id` as its index,
    // entered in the sequence's track map (an id already there keeps its
    // track). Null for a negative id, a null sequence or when the track
    // cannot be made or entered. `port` and `created` are for the track's
    // strip and audio side.
    static CTrack* CreateTrack(CSeq* seq, std::int32_t id, std::int32_t port, std::int32_t created);
    // Takes the track out of its sequence and deletes it.
    static void DestroyTrack(CTrack* track);

    BOOL IsSpecial() const { return m_special; }

private:
    explicit CTrack(ITimeConvert* converter) : CBaseSeqCont(converter) {}
    ~CTrack() = default;

    BOOL m_special = 0;
};
