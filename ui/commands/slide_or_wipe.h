// CCmdSlideOrWipe: the undoable step that makes room for pasted material on
// a set of tracks. It either wipes a region (removes what lies in it,
// trimming or splitting clips at its edges) or slides everything from a time
// on later by an amount (moving clips and splitting the one that straddles
// the time). It runs as the first step of a paste. User-interface thread.
#pragma once

#include <cstdint>

#include "foundation/containers/ptr_set.h"
#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CSeq;

class CCmdSlideOrWipe final : public CCommand, public IForEachStream, public IForEachTrack {
public:
    // `thru` ends the wiped region; a slide passes the project's end plus one
    // tick. Without `slideBy` (or with a zero one) the command wipes.
    // maySplitClips lets clips be trimmed and split at the edges; without
    // it the events inside the existing clips are edited.
    CCmdSlideOrWipe(CSeq* seq, const CXTime& from, const CXTime& thru, const CXTime* slideBy,
                    BOOL maySplitClips);
    ~CCmdSlideOrWipe() override;

    std::uint32_t GetCommandId() override { return static_cast<std::uint32_t>(-1); }
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    // One stream of a treated track: 0 or 1 go on, 2 stops.
    int OnStream(CSelection* selection, CStream* stream);
    // The track's streams are sorted again once its streams are done.
    int OnTrack(CSelection* selection, CTrack* track);
    int Visit(CSelection* selection, CStream* stream) override {
        return OnStream(selection, stream);
    }
    int Visit(CSelection* selection, CTrack* track) override { return OnTrack(selection, track); }

    // The ids of the tracks to treat; the caller fills them before running.
    CSet<std::int32_t>& Tracks() { return m_tracks; }
    const CXTime& GetFrom() const { return m_from; }
    const CXTime& GetThru() const { return m_thru; }
    const CXTime& GetSlideBy() const { return m_slideBy; }

private:
    bool IsWipe() const { return m_slideBy.IsZero(); }
    bool MaySplit(CStream* stream) const;
    // Every stream of the clip joins the processed streams.
    void MarkClipProcessed(CStream* stream);
    // A copy of the stream's clip with private data on the same track; its
    // new streams are reported to the journal and count as processed.
    CStream* DuplicateClip(CStream* stream, bool reportToJournal);
    // The stream and, for a MIDI or audio stream, every other stream of its
    // clip leave the project.
    void RemoveWithClip(CStream* stream);
    void DropAndDestroy(CStream* stream);
    void Wipe(CStream* stream, const CXTime& lo, const CXTime& hi, const CXTime& offset);
    int Slide(CStream* stream, const CXTime& lo, const CXTime& hi, const CXTime& offset);
    void WipeTrackEnvelope(CStream* stream);
    void SlideTrackEnvelope(CStream* stream);

    CXTime m_from;
    CXTime m_thru;
    CXTime m_slideBy;
    CSet<std::int32_t> m_tracks;
    BOOL m_maySplitClips;
    // The streams already treated in this run (a clip's streams are treated
    // together).
    CSet<CStream*> m_processed;
    CSelection* m_working = nullptr;  // during DoIt only
};
