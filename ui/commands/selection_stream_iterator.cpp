/*
 * Walks the selected streams of one project in track order, filtered by a mode. The constructor
 * sorts the entries by track position into two maps, and Next hands out the ordinary streams
 * first, then the reserved envelopes. Next also checks each entry against the selection's sets
 * again, so entries may leave during the walk.
 */
#include "interfaces/stream_track.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "ui/commands/selection.h"

CSelectedStreamIterator::CSelectedStreamIterator(CSeq* seq, const CDict<CStream*, CEvtSel*>& sets,
                                                 int mode)
    : m_sets(sets), m_mode(mode) {
    for (int i = 0; i < sets.GetCount(); ++i) {
        CStream* stream = sets.GetKeyAt(i);
        // Streams of another project are left out; a null project gives an empty walk.
        if (!seq || stream->GetGrandParent() != static_cast<CBaseSeqCont*>(seq))
            continue;
        IStreamTrack* track = stream->GetTrack();
        // A stream without a track gets -1 and so sorts first: positions 2, -1, 0 come out as -1,
        // 0, 2.
        const std::int32_t position = track ? seq->GetTrackIndex(track->GetTrackId()) : -1;
        // multimap keeps equal keys in insertion order.
        (IsReservedEnvelope(stream) ? m_reserved : m_ordinary).emplace(position, std::make_pair(stream, sets.GetAt(i)));
    }
    m_ordinaryAt = m_ordinary.begin();
    m_reservedAt = m_reserved.begin();
}

bool CSelectedStreamIterator::Keeps(CStream* stream) const {
    const std::int32_t cls = stream->GetStreamClass();
    // Frozen audio clips are dropped in every mode but 5, which reaches the default below and
    // keeps everything.
    if (cls == CStream::kClassAudio && m_mode != 5) {
        CClip* clip = stream->GetClipPtr();
        if (clip && (clip->GetFlags() & CClip::kFrozen))
            return false;
    }
    switch (m_mode) {
        case 1:
            return cls == CStream::kClassMidi;
        case 2:
            return cls == CStream::kClassAudio;
        case 3:
            return cls != CStream::kClassAutomation;
        case 4:
            return cls == CStream::kClassAutomation;
        default:
            return true;
    }
}

bool CSelectedStreamIterator::Next(CStream** stream, CEvtSel** set) {
    for (;;) {
        std::pair<CStream*, CEvtSel*> entry;
        if (m_ordinaryAt != m_ordinary.end())
            entry = (m_ordinaryAt++)->second;
        else if (m_reservedAt != m_reserved.end())
            entry = (m_reservedAt++)->second;
        else
            return false;
        CStream* s = entry.first;
        // The lookup uses the pointer only as a key and runs before Keeps, so a stream no longer
        // listed is not dereferenced. A stream listed with a different set is skipped too.
        CEvtSel* next = nullptr;
        // A stream whose entry went away meanwhile is skipped.
        if (!m_sets.Lookup(s, &next) || next != entry.second || !Keeps(s))
            continue;
        if (stream)
            *stream = s;
        if (set)
            *set = next;
        return true;
    }
}
